/*
 * Gives tests a repeatable seed, a scratch folder and the output of shell commands. The seed and
 * folder helpers do their reporting in destructors, where they ask GoogleTest whether the current
 * test has failed.
 */
#include "platform/sim/testing.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace sim::testing {

uint64_t TestSeed(uint64_t fallback) {
  const char* env = std::getenv("KV_SEED");
  if (env == nullptr || *env == '\0') return fallback;
  // Base 0 reads 0x10 as 16 and 010 as 8; text that is no number gives 0, not the fallback.
  return std::strtoull(env, nullptr, 0);
}

SeedTrace::SeedTrace(uint64_t seed) : seed_(seed) {}

SeedTrace::~SeedTrace() {
  if (::testing::Test::HasFailure())
    std::fprintf(stderr, "[  SEED    ] seed %llu (rerun with KV_SEED=%llu)\n",
                 static_cast<unsigned long long>(seed_), static_cast<unsigned long long>(seed_));
}

TempFolder::TempFolder() {
  std::string tmpl = ::testing::TempDir();
  if (!tmpl.empty() && tmpl.back() != '/') tmpl += '/';
  tmpl += "kv_test_XXXXXX";
  // mkdtemp replaces the Xs in place, so tmpl then holds the real path.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::fprintf(stderr, "sim::testing: cannot make a folder from %s\n", tmpl.c_str());
    std::abort();
  }
  path_ = tmpl;
}

TempFolder::~TempFolder() {
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  if (::testing::Test::HasFailure() || set("KV_KEEP_TEMP") || set("KV_KEEP_CAPTURE")) {
    std::fprintf(stderr, "[  FILES   ] kept in %s\n", path_.c_str());
    return;
  }
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) r.out += buf;
  const int st = pclose(p);
  // A command ended by a signal gives -1, but the output read so far is kept.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace sim::testing
