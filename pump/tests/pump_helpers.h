// Small helpers of the pump's tests: readable encoded paths and rule records.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/util/rule_record.h"

namespace pumptest {

// Readable encoded paths: "<n>" stands for the code 01 n.
inline std::string E(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<' && i + 2 < s.size() && s[i + 2] == '>') {
      out += '\x01';
      out += static_cast<char>(s[i + 1] - '0');
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The readable form back.
inline std::string R(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x01' && i + 1 < s.size()) {
      out += '<';
      out += static_cast<char>('0' + s[++i]);
      out += '>';
    } else {
      out += s[i];
    }
  }
  return out;
}

// A rule record with a pattern given in the readable form (empty: no part 1).
inline std::vector<uint8_t> Rule(uint16_t flags, const std::string& readable, uint16_t len3 = 0) {
  const std::string p = E(readable);
  const uint16_t len1 = p.empty() ? 0 : static_cast<uint16_t>(p.size() + 1);
  std::vector<uint8_t> r(10 + len1 + len3, 0);
  r[0] = static_cast<uint8_t>(flags);
  r[1] = static_cast<uint8_t>(flags >> 8);
  r[4] = static_cast<uint8_t>(len1);
  r[5] = static_cast<uint8_t>(len1 >> 8);
  r[8] = static_cast<uint8_t>(len3);
  r[9] = static_cast<uint8_t>(len3 >> 8);
  if (len1) std::memcpy(r.data() + 10, p.c_str(), len1);
  return r;
}

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace pumptest
