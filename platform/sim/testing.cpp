#include "platform/sim/testing.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace sim::testing {

uint64_t TestSeed(uint64_t fallback) {
  const char* env = std::getenv("KV_SEED");
  if (env == nullptr || *env == '\0') return fallback;
  return std::strtoull(env, nullptr, 0);
}

SeedTrace::SeedTrace(uint64_t seed) : seed_(seed) {}

SeedTrace::~SeedTrace() {
  if (::testing::Test::HasFailure())
    std::fprintf(stderr, "[  SEED    ] seed %llu (rerun with KV_SEED=%llu)\n",
                 static_cast<unsigned long long>(seed_), static_cast<unsigned long long>(seed_));
}

CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) r.out += buf;
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace sim::testing
