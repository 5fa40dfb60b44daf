// Test helper: tshark's field output of a capture, read as texts and numbers whatever form
// the installed tshark prints a number in (0x05, 0x0005 or 5), so that expectations hold
// the decoded values, not one version's formatting.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace nw::testing {

struct TsharkRow {
  std::vector<std::string> fields;   // in the order asked for; "" when the frame lacks one

  bool Has(size_t i) const { return i < fields.size() && !fields[i].empty(); }
  std::string Text(size_t i) const { return i < fields.size() ? fields[i] : std::string(); }
  // The field as a number: "0x" hexadecimal, else decimal; -1 when missing or not a number.
  int64_t Num(size_t i) const {
    if (!Has(i)) return -1;
    const std::string& s = fields[i];
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    return end && *end == '\0' ? v : -1;
  }
};

// Runs `tshark -r capture [-Y filter] -T fields -e f1 -e f2 ...` (first occurrence of
// each field) and splits its lines. *ok is false when tshark could not run or failed.
inline std::vector<TsharkRow> TsharkFields(const std::string& tshark, const std::string& capture,
                                           const std::vector<std::string>& fields,
                                           const std::string& filter = "", bool* ok = nullptr) {
  std::string cmd = tshark + " -r " + capture;
  if (!filter.empty()) cmd += " -Y '" + filter + "'";
  cmd += " -T fields -E separator=/t -E occurrence=f";
  for (const std::string& f : fields) cmd += " -e " + f;
  cmd += " 2>/dev/null";
  std::vector<TsharkRow> rows;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    if (ok) *ok = false;
    return rows;
  }
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int rc = ::pclose(p);
  if (ok) *ok = rc == 0;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    TsharkRow row;
    size_t f = 0;
    for (;;) {
      const size_t tab = line.find('\t', f);
      row.fields.push_back(line.substr(f, tab == std::string::npos ? std::string::npos : tab - f));
      if (tab == std::string::npos) break;
      f = tab + 1;
    }
    row.fields.resize(fields.size());
    rows.push_back(std::move(row));
  }
  return rows;
}

// tshark prints SPX connection control either as the whole byte (0x50) or as its four flag
// bits shifted down (0x05); both give the byte here.
inline int64_t SpxControlByte(int64_t printed) {
  return printed >= 0 && printed < 0x10 ? printed << 4 : printed;
}

}  // namespace nw::testing
