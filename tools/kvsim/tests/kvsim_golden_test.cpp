// Every scenario run is a pure function of its seed and inputs: the runs in golden/runs.txt,
// recorded once, give the same output, captures and screenshots byte for byte, however the
// turn is handed between the machines' threads and however busy the host is.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/testing.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

uint64_t Fnv1a64(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

struct GoldenRun {
  std::string name, args;
  std::vector<std::string> files;   // "name:size:digest"
};

std::vector<GoldenRun> Runs() {
  std::ifstream in(std::string(KV_GOLDEN_DIR) + "/runs.txt");
  std::vector<GoldenRun> runs;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t a = line.find('|'), b = line.find('|', a + 1);
    GoldenRun r{Trim(line.substr(0, a)), Trim(line.substr(a + 1, b - a - 1)), {}};
    std::istringstream files(line.substr(b + 1));
    for (std::string f; files >> f;) r.files.push_back(f);
    runs.push_back(r);
  }
  return runs;
}

TEST(KvsimGolden, EveryRecordedRunRepeatsByteForByte) {
  const std::vector<GoldenRun> runs = Runs();
  ASSERT_GE(runs.size(), 6u);
  for (const GoldenRun& r : runs) {
    SCOPED_TRACE("kvsim " + r.args);
    const sim::testing::TempFolder temp;
    const auto got = sim::testing::RunCommand("cd '" + temp.path() + "' && '" KVSIM_PATH "' " + r.args + " 2>&1");
    ASSERT_EQ(got.status, 0) << got.out;
    EXPECT_EQ(got.out, ReadFile(std::string(KV_GOLDEN_DIR) + "/" + r.name + ".out"));
    for (const std::string& f : r.files) {
      const size_t c1 = f.find(':');
      const std::string bytes = ReadFile(temp.File(f.substr(0, c1)));
      char digest[40];
      std::snprintf(digest, sizeof digest, "%zu:%016llx", bytes.size(),
                    static_cast<unsigned long long>(Fnv1a64(bytes)));
      EXPECT_EQ(digest, f.substr(c1 + 1)) << f.substr(0, c1);
    }
  }
}

}  // namespace
