// Stack allocation and the annotated switch; the switch itself is the few instructions of
// context_switch_x86_64.S.
#include "platform/sim/context.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstdlib>

#if defined(KV_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if !defined(__x86_64__)
#error "the fiber switch is written for x86-64"
#endif
extern "C" void kv_ctx_swap(void** save_sp, void* new_sp);
extern "C" void kv_ctx_entry();

namespace sim {
namespace {

// The context that switched to the running one, so the sanitizer can learn its bounds.
thread_local Context* tl_switch_from = nullptr;

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }


}  // namespace

static void AfterSwitch(Context& self) {
#if defined(KV_ASAN)
  Context* from = tl_switch_from;
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(self.asan_fake_stack, &bottom, &size);
  if (from != nullptr && from->asan_bottom == nullptr) {
    from->asan_bottom = bottom;
    from->asan_size = size;
  }
#else
  (void)self;
#endif
}

bool ContextInit(Context& ctx, size_t bytes, ContextEntry entry, void* arg) {
  const size_t page = PageSize();
  const size_t size = (bytes + page - 1) / page * page;
  void* mem = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mem == MAP_FAILED) return false;
  mprotect(mem, page, PROT_NONE);   // guard page below the stack
  ctx.stack_base = static_cast<char*>(mem) + page;
#if defined(KV_ASAN)
  // A fiber that ended without unwinding leaves its frames poisoned in the shadow memory;
  // a new stack mapped at the same address must start clean.
  __asan_unpoison_memory_region(ctx.stack_base, size);
#endif
  ctx.stack_size = size;
  ctx.asan_bottom = ctx.stack_base;
  ctx.asan_size = size;
  auto* sp = reinterpret_cast<uint64_t*>(static_cast<char*>(ctx.stack_base) + size);
  *--sp = reinterpret_cast<uint64_t>(&kv_ctx_entry);   // return address of the first swap
  *--sp = 0;                                          // rbp
  *--sp = 0;                                          // rbx
  *--sp = reinterpret_cast<uint64_t>(arg);            // r12
  *--sp = reinterpret_cast<uint64_t>(entry);          // r13
  *--sp = 0;                                          // r14
  *--sp = 0;                                          // r15
  *--sp = (uint64_t{0x037F} << 32) | 0x1F80;          // x87 control word, MXCSR
  ctx.sp = sp;
  return true;
}

void ContextSwitch(Context& from, Context& to, bool from_ends) {
  tl_switch_from = &from;
#if defined(KV_ASAN)
  __sanitizer_start_switch_fiber(from_ends ? nullptr : &from.asan_fake_stack, to.asan_bottom,
                                 to.asan_size);
#else
  (void)from_ends;
#endif
  kv_ctx_swap(&from.sp, to.sp);
  AfterSwitch(from);
}
void ContextFree(Context& ctx) {
  if (ctx.stack_base == nullptr) return;
  const size_t page = PageSize();
#if defined(KV_ASAN)
  __asan_unpoison_memory_region(ctx.stack_base, ctx.stack_size);
#endif
  munmap(static_cast<char*>(ctx.stack_base) - page, ctx.stack_size + page);
  ctx = Context{};
}

// Called first thing on a new context's stack.
void ContextStarted(Context& self) { AfterSwitch(self); }

}  // namespace sim
