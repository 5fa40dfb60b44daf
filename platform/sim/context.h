// Execution contexts: the bare stack switch under the machine's fibers. A context is a stack
// and a saved stack pointer; switching saves the callee-saved registers of the running
// context and resumes another. The switch is annotated for AddressSanitizer so that it
// follows the change of stack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

struct Context {
  void* sp = nullptr;                // saved stack pointer while not running
  void* stack_base = nullptr;        // lowest address of the stack (nullptr: a thread's own)
  size_t stack_size = 0;
  void* asan_fake_stack = nullptr;   // sanitizer bookkeeping across a switch
  const void* asan_bottom = nullptr; // the stack's bounds as the sanitizer knows them
  size_t asan_size = 0;
};

using ContextEntry = void (*)(void* arg);

// Allocates a stack of at least `bytes` (rounded to pages, with a guard page below) and
// prepares `ctx` so that the first switch into it calls entry(arg). The entry must never
// return; it ends by switching away for good.
bool ContextInit(Context& ctx, size_t bytes, ContextEntry entry, void* arg);

// Frees the stack of a context that is not running and will not run again.
void ContextFree(Context& ctx);

// Saves the running context into `from` and resumes `to`. Returns when something switches
// back to `from`. `from_ends` says `from` will never be resumed (its sanitizer state is
// dropped).
void ContextSwitch(Context& from, Context& to, bool from_ends = false);

// The first call of a new context's entry, before anything else runs on its stack.
void ContextStarted(Context& self);

}  // namespace sim
