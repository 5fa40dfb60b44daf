// Helpers for tests: seeds for scenario tests (a test takes its seed from KV_SEED when set,
// to rerun a failure, else from its own default, and prints the seed when it fails), a
// folder of the test's own for the files it writes, and running a command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim::testing {

// The seed for this test: KV_SEED from the environment, or `fallback`.
uint64_t TestSeed(uint64_t fallback);

// While alive, a failing test prints "seed N (rerun with KV_SEED=N)".
class SeedTrace {
 public:
  explicit SeedTrace(uint64_t seed);
  ~SeedTrace();
  uint64_t seed() const { return seed_; }

 private:
  uint64_t seed_;
};

// A folder made for this test run (mkdtemp under the test's temporary folder), so that
// runs of the suite side by side never share a file name. Removed with its contents when
// it goes out of scope, unless the test failed or KV_KEEP_TEMP (or KV_KEEP_CAPTURE) is set: then its path is
// printed and it stays for a look.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Runs a shell command (a scenario runner, say) and collects its standard output.
struct CommandResult {
  int status = -1;          // exit status; -1 when it did not exit normally or could not start
  std::string out;
};
CommandResult RunCommand(const std::string& command);

}  // namespace sim::testing
