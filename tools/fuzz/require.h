// What a fuzz target asserts beyond not crashing: a failed requirement names itself and
// aborts, so that libFuzzer keeps the input and the runner prints it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define KV_REQUIRE(condition)                                                         \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "requirement failed: %s (%s:%d)\n", #condition, __FILE__, \
                   __LINE__);                                                         \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)
