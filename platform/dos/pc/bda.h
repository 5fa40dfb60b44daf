// Addresses in low memory that the BIOS keeps and programs read or write directly: the BIOS
// data area at 0040:0000 (offsets below), video memory, and the BIOS's own segment.
// All multi-byte fields are little-endian; sizes are noted beside each offset.
#pragma once

#include <cstdint>

namespace dos {

constexpr uint16_t kBdaSeg = 0x0040;
constexpr uint16_t kBiosSeg = 0xF000;
constexpr uint16_t kColorVideoSeg = 0xB800;
constexpr uint16_t kMonoVideoSeg = 0xB000;

// --- BIOS data area offsets (segment 0040h) --------------------------------------------------
constexpr uint16_t kBdaComPorts = 0x0000;      // 4 words
constexpr uint16_t kBdaLptPorts = 0x0008;      // 3 words
constexpr uint16_t kBdaEquipment = 0x0010;     // word, as INT 11h returns it
constexpr uint16_t kBdaMemoryKb = 0x0013;      // word, conventional memory in KB
constexpr uint16_t kBdaShiftFlags = 0x0017;    // byte: bit 2 Ctrl, bit 3 Alt, bits 0/1 Shift
constexpr uint16_t kBdaShiftFlags2 = 0x0018;   // byte
constexpr uint16_t kBdaKbdHead = 0x001A;       // word: offset (from 0040h) of the next key
constexpr uint16_t kBdaKbdTail = 0x001C;       // word: offset where the next key is stored
constexpr uint16_t kBdaKbdBuffer = 0x001E;     // 16 words: the default buffer
constexpr uint16_t kBdaVideoMode = 0x0049;     // byte
constexpr uint16_t kBdaColumns = 0x004A;       // word
constexpr uint16_t kBdaPageSize = 0x004C;      // word, bytes of one page
constexpr uint16_t kBdaPageStart = 0x004E;     // word, offset of the active page
constexpr uint16_t kBdaCursorPos = 0x0050;     // 8 words (low byte column, high byte row)
constexpr uint16_t kBdaCursorEnd = 0x0060;     // byte: cursor end line
constexpr uint16_t kBdaCursorStart = 0x0061;   // byte: cursor start line (bit 5: hidden)
constexpr uint16_t kBdaActivePage = 0x0062;    // byte
constexpr uint16_t kBdaCrtcPort = 0x0063;      // word: 3D4h colour, 3B4h mono
constexpr uint16_t kBdaModeSelect = 0x0065;    // byte
constexpr uint16_t kBdaPalette = 0x0066;       // byte
constexpr uint16_t kBdaTicks = 0x006C;         // dword: ticks since midnight
constexpr uint16_t kBdaMidnight = 0x0070;      // byte: non-zero once midnight has passed
constexpr uint16_t kBdaBreak = 0x0071;         // byte: bit 7 set by Ctrl-Break
constexpr uint16_t kBdaResetFlag = 0x0072;     // word
constexpr uint16_t kBdaFixedDisks = 0x0075;    // byte
constexpr uint16_t kBdaKbdStart = 0x0080;      // word: offset of the buffer's first word
constexpr uint16_t kBdaKbdEnd = 0x0082;        // word: offset just past the buffer
constexpr uint16_t kBdaRowsLess1 = 0x0084;     // byte: text rows - 1
constexpr uint16_t kBdaCharHeight = 0x0085;    // word: scan lines per character
constexpr uint16_t kBdaEgaInfo = 0x0087;       // byte
constexpr uint16_t kBdaEgaSwitches = 0x0088;   // byte
constexpr uint16_t kBdaVgaFlags = 0x0089;      // byte

constexpr uint32_t kTicksPerDay = 0x1800B0;    // the tick count goes back to 0 here

}  // namespace dos
