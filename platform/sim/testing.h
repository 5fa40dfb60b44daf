// Seeds for scenario tests: a test takes its seed from KV_SEED when set (to rerun a
// failure), else from its own default, and prints the seed when it fails.
#pragma once

#include <cstdint>
#include <string>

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

// Runs a shell command (a scenario runner, say) and collects its standard output.
struct CommandResult {
  int status = -1;          // exit status; -1 when it did not exit normally or could not start
  std::string out;
};
CommandResult RunCommand(const std::string& command);

}  // namespace sim::testing
