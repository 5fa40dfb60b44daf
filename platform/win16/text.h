// KEYBOARD's character-set conversions and USER's text helpers: ANSI (code page 1252) to OEM
// (code page 437) and back with our own tables, ANSI case mapping, lstrcmpi, wsprintf.
//
// Conversions: bytes below 80h stay as they are; an upper-half character with an exact
// counterpart in the other code page takes it; one without takes its nearest look-alike (the
// letter without its accent, a line-drawing character as "+", "-" or "|", a shade as "#"),
// else "_". So OEM -> ANSI -> OEM gives back exactly the characters with exact counterparts.
//
// wsprintf: %[-][0][#][width][.precision][l|F|N]type with types d i u x X c s and %%; "l"
// reads a 32-bit argument, otherwise an argument is taken as 16 bits (as Win16 pushes it);
// "F" and "N" (far, near) are accepted and change nothing, so "%Fs" is a string. The output is
// cut at 1024 characters including the NUL, as Windows does.
#pragma once

#include <cstdarg>

#include "platform/win16/types.h"

namespace win {

// --- Code pages -------------------------------------------------------------------------------------
void AnsiToOem(LPCSTR source, LPSTR target);          // may be the same buffer
void OemToAnsi(LPCSTR source, LPSTR target);
void AnsiToOemBuff(LPCSTR source, LPSTR target, UINT length);
void OemToAnsiBuff(LPCSTR source, LPSTR target, UINT length);
BYTE AnsiToOemChar(BYTE c);
BYTE OemToAnsiChar(BYTE c);
// The Unicode code point of a code page character (1252 for ANSI, 437 for OEM); 0 undefined.
uint16_t AnsiCodePoint(BYTE c);
uint16_t OemCodePoint(BYTE c);

// --- Case -------------------------------------------------------------------------------------------
LPSTR AnsiUpper(LPSTR text);                          // in place; returns text
LPSTR AnsiLower(LPSTR text);
UINT AnsiUpperBuff(LPSTR text, UINT length);
UINT AnsiLowerBuff(LPSTR text, UINT length);
BYTE AnsiUpperChar(BYTE c);
BYTE AnsiLowerChar(BYTE c);
BOOL IsCharUpper(char c);
BOOL IsCharLower(char c);
BOOL IsCharAlpha(char c);

// --- Strings ------------------------------------------------------------------------------------------
int lstrcmp(LPCSTR a, LPCSTR b);
int lstrcmpi(LPCSTR a, LPCSTR b);                     // by ANSI upper case
int lstrlen(LPCSTR s);
LPSTR lstrcpy(LPSTR dst, LPCSTR src);
LPSTR lstrcat(LPSTR dst, LPCSTR src);

// --- Formatting ----------------------------------------------------------------------------------------
int wsprintf(LPSTR out, LPCSTR format, ...);
int wvsprintf(LPSTR out, LPCSTR format, va_list args);

}  // namespace win
