/*
 * Writes and reads the text header of a program stub. ParseStub fills a local Stub and copies it
 * out only on success, so a failed parse leaves the caller's value alone.
 */
#include "platform/dos/kernel/stub_format.h"

#include <cctype>

namespace dos {

std::string MakeStub(std::string_view entry, uint16_t paragraphs) {
  std::string s(kStubMagic);
  s += "\r\nENTRY=";
  for (char c : entry) s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  s += "\r\n";
  // ParseStub starts from the same default, so leaving the line out loses nothing.
  if (paragraphs != kStubDefaultParas) s += "MEM=" + std::to_string(paragraphs) + "\r\n";
  return s;
}

bool ParseStub(std::string_view content, Stub* out) {
  if (content.substr(0, kStubMagic.size()) != kStubMagic) return false;
  Stub s;
  size_t i = kStubMagic.size();
  if (content.substr(i, 2) == "\r\n") i += 2;
  bool have_entry = false;
  while (i < content.size()) {
    size_t e = content.find("\r\n", i);
    if (e == std::string_view::npos) e = content.size();
    std::string_view line = content.substr(i, e - i);
    // For a last line without CR LF this goes past the end and so stops the loop.
    i = e + 2;
    if (line.substr(0, 6) == "ENTRY=") {
      s.entry.clear();
      for (char c : line.substr(6)) s.entry += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      have_entry = !s.entry.empty();
    } else if (line.substr(0, 4) == "MEM=") {
      unsigned long v = 0;
      for (char c : line.substr(4)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
        // Checked after each digit, so v cannot overflow however long the number is; 65536 rejects
        // the whole stub.
        if (v > 0xFFFF) return false;
      }
      s.paragraphs = static_cast<uint16_t>(v);
    } else if (!line.empty() && line != std::string_view()) {
      break;
    }
    if (line.empty()) break;
  }
  if (!have_entry) return false;
  *out = s;
  return true;
}

}  // namespace dos
