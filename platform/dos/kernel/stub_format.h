// Program stub files: what a program file (.EXE, .COM) on an emulated disk holds. The file
// names a registered entry point; EXEC reads the file and runs that entry, so copying,
// renaming and deleting program files behave as on a real disk.
//
// Format (ASCII lines, each ending in CR LF):
//   "KVDOSPRG"           magic, the first 8 bytes of the file
//   "ENTRY=<name>"       the registered entry (RegisterProgram), case-insensitive
//   "MEM=<paragraphs>"   optional, decimal: memory the program block gets (default 4096)
// Anything after these lines is ignored (installers may pad files to a real size).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

constexpr std::string_view kStubMagic = "KVDOSPRG";
constexpr uint16_t kStubDefaultParas = 4096;   // 64 KB
static_assert(kStubMagic.size() == 8);

struct Stub {
  std::string entry;                // upper case
  uint16_t paragraphs = kStubDefaultParas;
};

std::string MakeStub(std::string_view entry, uint16_t paragraphs = kStubDefaultParas);
bool ParseStub(std::string_view content, Stub* out);

}  // namespace dos
