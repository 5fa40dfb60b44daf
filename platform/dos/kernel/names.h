// DOS file names: 8.3 names in the 11-byte blank-padded form the directory uses, case folding
// as DOS folds (code page 437), wildcard matching as DOS matches, and reserved device names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// --- Types ---------------------------------------------------------------------------------

// NAME (8 bytes) then EXT (3 bytes), blank padded, upper case. '?' is a wildcard byte.
using FcbName = std::array<char, 11>;

enum class Device { kNone, kCon, kNul, kPrn, kAux, kClock, kCom, kLpt };

// --- Characters ------------------------------------------------------------------------------

// Upper case as DOS folds names: a..z and the accented letters of code page 437.
uint8_t DosUpper(uint8_t c);
// A byte that may stand in a DOS file name (letters, digits, ! # $ % & ' ( ) - @ ^ _ ` { } ~
// and bytes from 80h).
bool IsNameChar(uint8_t c);

// --- Names -----------------------------------------------------------------------------------

// One path component ("readme.txt", "*.BAT", ".", "..") to the 11-byte form, upper-cased.
// A name longer than 8 or an extension longer than 3 is cut, as DOS cuts it. '*' fills the rest
// of its part with '?' when wild is allowed. False for an empty name, a bad character, or a
// wildcard where none is allowed. "." and ".." give ".          " and "..         ".
bool ToFcbName(std::string_view component, bool allow_wild, FcbName* out);
// "NAME.EXT" ("NAME" when the extension is blank; "." and ".." as they are).
std::string FcbToString(const FcbName& n);
bool HasWild(const FcbName& n);
// DOS matching: each pattern byte '?' matches any byte, blank padding included, so "A?" matches
// "A" and "AB" but not "ABC", and "*" (no extension) only names without an extension.
bool WildMatch(const FcbName& pattern, const FcbName& name);

// A reserved device name (CON, NUL, PRN, AUX, CLOCK$, COM1..4, LPT1..3), in any directory and
// with any extension, as DOS treats them.
Device DeviceOf(const FcbName& n);

}  // namespace dos
