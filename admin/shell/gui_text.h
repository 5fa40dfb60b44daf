// Texts between the console and its controls: the console keeps its texts in the OEM
// character set (the DOS names of the network); a control with an ANSI font gets and gives
// ANSI, one with an OEM font (the password field, the client lists) the OEM text unchanged.
#pragma once

#include <cstddef>
#include <string>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

bool GUI_IsOemControl(xvt::WINDOW ctl);
// A copy of an OEM text in the ANSI set.
std::string GUI_ToAnsi(std::string text);
// A missing control reads as an empty text. The result is cut to size - 1 and terminated.
void GUI_GetControlText(xvt::WINDOW window, int id, char* buffer, size_t size);
void GUI_SetControlText(xvt::WINDOW window, int id, const char* text);
// `ansi`: the caller's text is ANSI already (added) or wanted in ANSI (read).
bool GUI_ListAdd(xvt::WINDOW list, int position, const char* text, bool ansi);
void GUI_ListGetItem(xvt::WINDOW list, int index, char* buffer, size_t size, bool ansi);

KV_PROGRAM_END
