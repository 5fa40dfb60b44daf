// The ROM BIOS of the emulated PC: default handlers for every vector (INT 08h tick, 09h
// keyboard, 10h video, 11h, 12h, 13h, 16h, 1Ah, 25h/26h; an IRET everywhere else) and the
// video services that the handlers use, callable directly by the DOS console as well.
#pragma once

#include <cstdint>

#include "platform/dos/pc/pc.h"

namespace dos {

// --- Power-on ------------------------------------------------------------------------------
// Fills the BIOS data area from the PC's config, installs the default handlers in F000h and
// sets the start-up video mode (3, or 7 on a monochrome adapter).
void BiosInstall(Pc& pc);

// The address of the BIOS's plain IRET, the default of every vector with no service.
constexpr FarPtr kBiosIret{0xFF53, kBiosSeg};

// --- Video services (what INT 10h does) ------------------------------------------------------
// Mode 0..3 (40 or 80 columns, colour) or 7 (monochrome); others are refused (false).
bool VideoSetMode(Pc& pc, uint8_t mode, bool clear = true);
// Teletype output of one character on the active page: CR, LF (scrolling at the bottom), BS,
// BEL (a beep); any other byte is written with the cell's attribute and the cursor advances.
void VideoTeletype(Pc& pc, uint8_t ch);
// Scrolls the window (rows top..bottom, columns left..right) of the active page up or down by
// `lines` (0: clears it), filling with blanks of `attr`.
void VideoScroll(Pc& pc, bool up, int lines, uint8_t attr, int top, int left, int bottom,
                 int right);
// The cursor of a page: row in the high byte, column in the low byte.
uint16_t VideoCursor(const Pc& pc, uint8_t page);
void VideoSetCursor(Pc& pc, uint8_t page, int row, int col);

// The BEL beep of the console.
constexpr uint32_t kBellHz = 896;
constexpr int64_t kBellNs = 110'000'000;

}  // namespace dos
