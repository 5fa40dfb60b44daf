// Where the DOS kernel keeps what programs read by address, and the layouts of those
// structures: PSP, memory control block, environment, List of Lists, current-directory
// structure, swappable data area. Byte order: little-endian; far pointers offset then segment.
#pragma once

#include <cstdint>

namespace dos {

// --- Segments --------------------------------------------------------------------------------
constexpr uint16_t kSdaSeg = 0x0080;        // swappable data area: 00h critical-error flag,
constexpr uint16_t kSdaCritErr = 0x0000;    //   01h InDOS (34h points here)
constexpr uint16_t kSdaInDos = 0x0001;
constexpr uint16_t kSdaSize = 0x0080;
constexpr uint16_t kLolSeg = 0x0090;        // List of Lists at 0090:0026
constexpr uint16_t kLolOff = 0x0026;
constexpr uint16_t kCdsSeg = 0x00A0;        // 26 entries of 81 or 88 bytes
constexpr uint16_t kDosCodeSeg = 0x0200;    // DOS's own interrupt handlers
constexpr uint16_t kFirstMcbSeg = 0x0300;

// --- List of Lists (offsets from ES:BX of 52h) -------------------------------------------------
constexpr int kLolFirstMcb = -2;            // word: segment of the first memory block
constexpr uint16_t kLolFirstDpb = 0x00;     // far pointer
constexpr uint16_t kLolFirstSft = 0x04;     // far pointer
constexpr uint16_t kLolCds = 0x16;          // far pointer to the current-directory structure
constexpr uint16_t kLolBlockDevices = 0x20; // byte
constexpr uint16_t kLolLastDrive = 0x21;    // byte

// --- Current-directory structure entry ---------------------------------------------------------
constexpr uint16_t kCdsPath = 0x00;         // 67 bytes, ASCIIZ "C:\DIR"
constexpr uint16_t kCdsPathLen = 67;
constexpr uint16_t kCdsFlags = 0x43;        // word
constexpr uint16_t kCdsDpb = 0x45;          // far pointer
constexpr uint16_t kCdsRootOffset = 0x4F;   // word: offset of the root's backslash
constexpr uint16_t kCdsEntrySizeV3 = 81;    // DOS before 4
constexpr uint16_t kCdsEntrySizeV4 = 88;    // from DOS 4
constexpr uint16_t kCdsNetwork = 0x8000;
constexpr uint16_t kCdsPhysical = 0x4000;
constexpr uint16_t kCdsJoin = 0x2000;
constexpr uint16_t kCdsSubst = 0x1000;      // bit 4 of the byte at 44h
static_assert(kCdsRootOffset + 2 == kCdsEntrySizeV3);

// --- Memory control block (16 bytes, one paragraph before the block) ------------------------------
constexpr uint16_t kMcbType = 0x00;         // 'M' another follows, 'Z' the last
constexpr uint16_t kMcbOwner = 0x01;        // word: owner PSP, 0 free, 0008h DOS
constexpr uint16_t kMcbSize = 0x03;         // word: paragraphs, without the header
constexpr uint16_t kMcbName = 0x08;         // 8 bytes, the owner's name (DOS 4+)
constexpr uint16_t kMcbOwnerDos = 0x0008;

// --- Program segment prefix (256 bytes) -------------------------------------------------------------
constexpr uint16_t kPspInt20 = 0x00;        // CD 20
constexpr uint16_t kPspMemTop = 0x02;       // word: segment past the program's memory
constexpr uint16_t kPspInt22 = 0x0A;        // far: terminate address
constexpr uint16_t kPspInt23 = 0x0E;        // far: Ctrl-Break address
constexpr uint16_t kPspInt24 = 0x12;        // far: critical-error address
constexpr uint16_t kPspParent = 0x16;       // word
constexpr uint16_t kPspJft = 0x18;          // 20 bytes: handle -> system file, FFh closed
constexpr uint16_t kPspEnv = 0x2C;          // word: environment segment
constexpr uint16_t kPspJftSize = 0x32;      // word
constexpr uint16_t kPspJftPtr = 0x34;       // far pointer to the handle table
constexpr uint16_t kPspPrevPsp = 0x38;      // far
constexpr uint16_t kPspDosCall = 0x50;      // CD 21 CB
constexpr uint16_t kPspFcb1 = 0x5C;
constexpr uint16_t kPspFcb2 = 0x6C;
constexpr uint16_t kPspTail = 0x80;         // byte count, then the tail ending in CR
constexpr uint16_t kPspSize = 0x100;
constexpr uint16_t kJftEntries = 20;
constexpr uint8_t kJftClosed = 0xFF;
static_assert(kPspJft + kJftEntries <= kPspEnv);

}  // namespace dos
