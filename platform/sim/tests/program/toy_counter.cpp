// A toy system library: one machine-local counter. Built into two programs (toy_a, toy_b)
// to show that each program build has its own copy of a library's state.
#include "platform/sim/program.h"

KV_PROGRAM_BEGIN

namespace {
thread_local int tl_count = 0;
}  // namespace

// Bumps this program's counter on the calling machine and returns the new value.
int ToyBump() { return ++tl_count; }

KV_PROGRAM_END
