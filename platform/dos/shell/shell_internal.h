// What the interpreter's command files share: its PSP and scratch buffers, output through
// handle 1, typed lines, and the file and directory commands (file_commands.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos::shell {

// Scratch buffers inside the interpreter's PSP block (it has 100h paragraphs).
constexpr uint16_t kOutBuf = 0x0200;     // 256 bytes of output
constexpr uint16_t kLineBuf = 0x0300;    // 0Ah buffer
constexpr uint16_t kPathBuf = 0x0400;    // ASCIIZ names
constexpr uint16_t kPathBuf2 = 0x0480;
constexpr uint16_t kTailBuf = 0x0500;    // command tail for EXEC
constexpr uint16_t kParamBlock = 0x0580; // EXEC parameter block
constexpr uint16_t kIoBuf = 0x0600;      // 2 KB for reading and copying files
constexpr uint16_t kIoBufLen = 0x0800;
constexpr uint16_t kFindBuf = 0x0E00;    // the interpreter's own DTA for find first/next
constexpr uint16_t kInfoBuf = 0x0E40;    // 69h's disk information

uint16_t Psp();
// Text to standard output (handle 1, so redirection applies).
void Print(std::string_view s);
// A line typed at the keyboard through DOS buffered input (0Ah), without its CR.
std::string ReadTypedLine();
// "C:\DIR" of the current drive.
std::string CurrentDirText();

// DIR, TYPE, COPY, DEL/ERASE, REN/RENAME, MD/MKDIR, RD/RMDIR, VOL, DATE, TIME. False when
// `word` is none of them.
bool RunFileCommand(const std::string& word, const std::string& args);

}  // namespace dos::shell
