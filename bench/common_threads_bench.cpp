// Thread switches per second of the cooperative thread layer: two threads of a Windows task
// yielding to each other (the main thread suspended, so no message polling in the ring).
#define KV_PROGRAM_NS common_threads_benchprog

#include <benchmark/benchmark.h>

#include "common/threads/os_thread.h"
#include "platform/sim/world.h"
#include "platform/boot/boot.h"
#include "platform/win16/kernel.h"

namespace prog = common_threads_benchprog;

namespace {

struct Ctx {
  benchmark::State* state = nullptr;
  int16_t main_id = 0;
  bool done = false;
};

void Runner(void* p) {
  auto* c = static_cast<Ctx*>(p);
  prog::OS_SuspendThread(c->main_id);
  for (auto _ : *c->state) prog::OS_Yield();   // two switches: here to the spinner and back
  c->done = true;
  prog::OS_ResumeThread(c->main_id);
}

void Spinner(void* p) {
  auto* c = static_cast<Ctx*>(p);
  while (!c->done) prog::OS_Yield();
}

void BM_ThreadSwitch(benchmark::State& state) {
  sim::World world(sim::WorldConfig{.seed = 1});
  Ctx ctx;
  ctx.state = &state;
  // A Windows workstation booted from DOS; the threads run in a task that WIN's operator starts.
  boot::WindowsWorkstationSettings s;
  s.win.on_started = [&] {
    bool ended = false;
    win::StartTask("bench", [&] {
      prog::OS_ResetLayer();
      prog::OS_InitThreads();
      ctx.main_id = prog::OS_GetThreadId();
      prog::OS_CreateThread(&Spinner, 512, &ctx);
      prog::OS_CreateThread(&Runner, 512, &ctx);
      prog::OS_KillAllThreads();
      prog::OS_ResetLayer();
      ended = true;
    });
    win::WaitFromOutside([&] { return ended; });
    win::EndSession();
  };
  boot::Workstation ws(world, nullptr, s);
  world.RunUntil([&] { return ws.finished(); }, sim::Sec(36000));
  state.counters["switches"] =
      benchmark::Counter(2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThreadSwitch)->UseRealTime();

}  // namespace
