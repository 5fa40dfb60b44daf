// Simulator speed: fiber switches per second and simulated events per second.
#include <benchmark/benchmark.h>

#include "platform/sim/world.h"

namespace {

// Two fibers of one machine yielding to each other: each iteration is one switch away from a
// fiber and one back through the root.
void BM_FiberSwitch(benchmark::State& state) {
  sim::World w;
  sim::Machine* m = w.AddMachine({.name = "pc"});
  const int64_t rounds = 1'000'000;
  for (int i = 0; i < 2; ++i)
    m->Spawn("yielder", [m, rounds] {
      for (int64_t k = 0; k < rounds; ++k) m->Yield();
    });
  uint64_t before = 0;
  for (auto _ : state) {
    before = m->SwitchCount();
    w.RunUntilQuiet();
    benchmark::DoNotOptimize(m->SwitchCount());
  }
  state.counters["switches/s"] = benchmark::Counter(
      double(m->SwitchCount() - before), benchmark::Counter::kIsIterationInvariantRate);
  (void)before;
}
BENCHMARK(BM_FiberSwitch)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A direct fiber-to-fiber transfer, bypassing the root.
void BM_FiberTransfer(benchmark::State& state) {
  sim::World w;
  sim::Machine* m = w.AddMachine({.name = "pc"});
  const int64_t rounds = 1'000'000;
  sim::Fiber* a = nullptr;
  sim::Fiber* b = nullptr;
  bool a_done = false;
  a = m->Spawn("a", [&] {
    for (int64_t k = 0; k < rounds; ++k) m->Transfer(b);
    a_done = true;
    m->Wake(b);
  });
  b = m->Spawn("b", [&] {
    while (!a_done) m->Transfer(a);
  });
  uint64_t before = m->SwitchCount();
  for (auto _ : state) w.RunFor(sim::Sec(1));
  state.counters["switches/s"] = benchmark::Counter(double(m->SwitchCount() - before),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FiberTransfer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Events one machine raises for itself: the scheduler keeps the turn on the same thread.
void BM_EventsOneMachine(benchmark::State& state) {
  sim::World w;
  sim::Machine* m = w.AddMachine({.name = "pc"});
  int64_t n = 0;
  const int64_t target = state.range(0);
  std::function<void()> tick = [&] {
    if (++n < target) m->Raise(tick, sim::kNsPerUs);
  };
  for (auto _ : state) {
    n = 0;
    m->Raise(tick, 0);
    w.RunUntilQuiet();
  }
  state.counters["events/s"] =
      benchmark::Counter(double(target), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EventsOneMachine)->Arg(200'000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Events bouncing between machines: every event hands the turn to another OS thread.
void BM_EventsAcrossMachines(benchmark::State& state) {
  sim::World w;
  const int machines = int(state.range(0));
  std::vector<sim::Machine*> ms;
  for (int i = 0; i < machines; ++i) {
    sim::MachineConfig config;
    config.name = std::to_string(i);
    config.name.insert(0, 1, 'm');   // (a string literal + to_string trips a gcc 12 warning)
    ms.push_back(w.AddMachine(config));
  }
  int64_t n = 0;
  const int64_t target = 100'000;
  std::function<void(int)> hop = [&](int i) {
    if (++n >= target) return;
    int next = (i + 1) % machines;
    ms[next]->Raise([&, next] { hop(next); }, sim::kNsPerUs);
  };
  for (auto _ : state) {
    n = 0;
    ms[0]->Raise([&] { hop(0); });
    w.RunUntilQuiet();
  }
  state.counters["events/s"] =
      benchmark::Counter(double(target), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EventsAcrossMachines)->Arg(2)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// World events (the network's own work, such as routing) never leave the turn's thread.
void BM_WorldEvents(benchmark::State& state) {
  sim::World w;
  int64_t n = 0;
  const int64_t target = 1'000'000;
  std::function<void()> step = [&] {
    if (++n < target) w.After(sim::kNsPerUs, step);
  };
  for (auto _ : state) {
    n = 0;
    w.After(0, step);
    w.RunUntilQuiet();
  }
  state.counters["events/s"] =
      benchmark::Counter(double(target), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WorldEvents)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
