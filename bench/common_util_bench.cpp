// Rule matching speed: 10,000 encoded paths against 20 selection rules, as a pump's walker
// tests every item it meets against an operation's rules.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/util/rule.h"

namespace prog = common_util_benchprog;

namespace {

// Stores the low byte first, so 0x0341 becomes 41 03. It overwrites in place: v must already hold
// at + 2 bytes.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

// Paths and rule patterns both go through here with the same client name, so they can match. The
// result ends at the first NUL in the buffer.
std::string Encode(const std::string& dos_path, int16_t kind) {
  char out[256];
  prog::RULE_EncodePath("WS1", dos_path.c_str(), kind, out, sizeof out);
  return out;
}

// Lays out a zeroed header followed by the pattern and its NUL. The first length counts that NUL,
// so a 10-character pattern stores 11.
std::vector<uint8_t> Rule(uint16_t flags, const std::string& pattern) {
  std::vector<uint8_t> r(prog::kRULE_HeaderSize + pattern.size() + 1, 0);
  Put16(r, prog::kRULE_OffFlags, flags);
  Put16(r, prog::kRULE_OffLen1, static_cast<uint16_t>(pattern.size() + 1));
  std::memcpy(r.data() + prog::kRULE_HeaderSize, pattern.c_str(), pattern.size() + 1);
  return r;
}

struct Workload {
  std::vector<std::string> paths;
  std::vector<std::vector<uint8_t>> rules;
  std::vector<prog::RULE_tItemDates> dates;
};

Workload Make() {
  Workload w;
  const char* dirs[] = {"dos", "windows", "windows\\system", "kv", "data\\projects\\alpha",
                        "data\\projects\\beta", "users\\ann\\mail", "temp", "games\\old", "src"};
  const char* exts[] = {"bat", "exe", "dll", "txt", "doc", "tmp", "ini", "c", "h", "bak"};
  for (int i = 0; i < 10000; ++i) {
    std::string p = std::string(i % 3 == 0 ? "c:\\" : "d:\\") + dirs[i % 10];
    // Multiples of 7 become directories, 1429 of the 10,000; i = 21 gives c:\windows\sub8.
    if (i % 7 == 0) {
      w.paths.push_back(Encode(p + "\\sub" + std::to_string(i % 13), 1));
    } else {
      // Dividing by 10 first lets the extension vary independently of the directory; with i % 10 a
      // directory would see one extension only. i = 123 gives c:\kv\file123.dll.
      p += "\\file" + std::to_string(i) + "." + exts[(i / 10) % 10];
      w.paths.push_back(Encode(p, 0));
    }
  }
  struct R { uint16_t flags; const char* path; int16_t kind; };
  const R rules[] = {
      {0x002F, "c:\\dos", 1},          {0x0023, "d:\\dos\\*.bat", 0},
      {0x0033, "c:\\windows\\*.ini", 0}, {0x0023, "d:\\windows\\system\\*.dll", 0},
      {0x002F, "d:\\kv", 1},           {0x0033, "c:\\*.tmp", 0},
      {0x0022, "d:\\temp\\*.*", 0},     {0x0033, "d:\\data\\*.doc", 0},
      {0x002F, "c:\\users\\ann", 1},   {0x0023, "c:\\src\\file?.c", 0},
      {0x0033, "d:\\src\\*.h", 0},      {0x0025, "c:\\games\\old", 0},
      {0x002F, "d:\\data\\projects\\beta", 1}, {0x0023, "c:\\kv\\*.exe", 0},
      {0x0033, "d:\\*.bak", 0},         {0x0023, "c:\\temp\\*.", 0},
      {0x002F, "c:\\", 2},             {0x0033, "d:\\users\\*.txt", 0},
      {0x0023, "c:\\windows\\system\\file1*.dll", 0}, {0x0063, "d:\\dos\\*.*", 0},
  };
  for (const R& r : rules) w.rules.push_back(Rule(r.flags, Encode(r.path, r.kind)));
  // The last rule carries a date condition: on or after 1 June 1994, minutes and seconds ignored.
  auto& dated = w.rules.back();
  Put16(dated, prog::kRULE_OffDateCond, 0x0341);
  prog::ZNT_tDateTime june1;
  june1.years = 94;
  // Months count from 0 here, days from 1.
  june1.month = 5;
  june1.day = 1;
  // The date goes right behind the pattern's NUL. The old size is kept because the resize changes
  // it, and data() is taken after the resize since the bytes may move.
  const size_t at = dated.size();
  dated.resize(at + prog::kZNT_DateTimeSize);
  prog::DT_Store(&june1, dated.data() + at);
  Put16(dated, prog::kRULE_OffLen2, prog::kZNT_DateTimeSize);
  w.dates.resize(w.paths.size());
  for (size_t i = 0; i < w.dates.size(); ++i) {
    // A DOS date holds the year since 1980 from bit 9, the month from bit 5 and the day below.
    // 0x1C00 is 1994, so items fall on the first of January to December, at 12:00; i = 5 gives
    // 0x1CC1, 1 June.
    prog::DT_FromDos(&w.dates[i].date[0], static_cast<uint16_t>(0x1C00 + (i % 12 + 1) * 32 + 1),
                     0x6000);
    w.dates[i].present[0] = 1;
  }
  return w;
}

void BM_RuleMatch10kPaths20Rules(benchmark::State& state) {
  const Workload w = Make();
  int64_t matched = 0;
  for (auto _ : state) {
    // Reset per pass, so the counter reports one pass's matches, not a total that grows with the
    // iterations.
    matched = 0;
    // Tests all 200,000 pairs without stopping at a path's first match.
    for (size_t i = 0; i < w.paths.size(); ++i)
      for (const auto& r : w.rules)
        matched += prog::RULE_Match(r.data(), w.paths[i].c_str(), &w.dates[i]);
    benchmark::DoNotOptimize(matched);
  }
  state.counters["matches"] = static_cast<double>(matched);
  state.counters["paths/s"] = benchmark::Counter(static_cast<double>(w.paths.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["tests/s"] = benchmark::Counter(
      static_cast<double>(w.paths.size() * w.rules.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RuleMatch10kPaths20Rules)->Unit(benchmark::kMillisecond);

}  // namespace
