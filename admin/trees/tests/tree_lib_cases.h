// Helpers shared by the population and tagging tests: encoded paths written with readable codes.
#pragma once

#include <string>

namespace kvadmin::testing {

// "WS1<8>C<2>docs<3>a.txt" with <N> for the code byte N after 01h, and <?>, <=>, <>>, <<> for
// the printable codes.
inline std::string Enc(const std::string& readable) {
  std::string out;
  for (size_t i = 0; i < readable.size(); ++i) {
    if (readable[i] == '<' && i + 2 < readable.size() && readable[i + 2] == '>') {
      const char c = readable[i + 1];
      out += '\x01';
      out += (c >= '0' && c <= '9') ? static_cast<char>(c - '0') : c;
      i += 2;
      continue;
    }
    out += readable[i];
  }
  return out;
}

inline std::string Readable(const std::string& encoded) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '\x01' && i + 1 < encoded.size()) {
      const char c = encoded[++i];
      out += '<';
      out += (c >= 0 && c <= 9) ? static_cast<char>('0' + c) : c;
      out += '>';
      continue;
    }
    out += encoded[i];
  }
  return out;
}

}  // namespace kvadmin::testing
