// The turn between machine threads on a loaded host: three machines that hand the turn to
// each other thousands of times still finish, in the same order, when the whole world and a
// busy loop share one CPU, or when the world moves its threads between CPUs; and a machine
// that waits costs no step until its next event.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace sim {
namespace {

// A ring of machines passing a token: each event on one machine raises the next on its
// neighbours (one drawn from the seed) a microsecond later, so every step hands the turn to another thread.
std::vector<int> PassTheToken(World& w, int machines, int passes) {
  std::vector<Machine*> ring;
  for (int i = 0; i < machines; ++i) ring.push_back(w.AddMachine({.name = "m" + std::to_string(i)}));
  std::vector<int> order;
  Rng rng = w.MakeRng("ring");
  std::function<void(int)> pass = [&](int at) {
    order.push_back(at);
    if (static_cast<int>(order.size()) == passes) return;
    const int next = (at + 1 + static_cast<int>(rng.Below(machines - 1))) % machines;
    ring[next]->Raise([&pass, next] { pass(next); }, 1000);
  };
  ring[0]->Raise([&pass] { pass(0); });
  w.RunUntilQuiet(Sec(60));
  return order;
}

bool PinToCpu(pthread_t t, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(t, sizeof set, &set) == 0;
}

TEST(HandOver, AWorldSharingOneCpuWithABusyLoopStillEndsInTheSameOrder) {
  std::vector<int> alone;
  {
    World w({.seed = 3});
    alone = PassTheToken(w, 3, 5000);
    EXPECT_GE(w.HandOverCount(), 5000u);
  }
  ASSERT_EQ(alone.size(), 5000u);

  cpu_set_t before;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &before)) ++cpu;
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });
  ASSERT_TRUE(PinToCpu(busy.native_handle(), cpu));
  ASSERT_TRUE(PinToCpu(pthread_self(), cpu));   // the machines' threads inherit it
  std::vector<int> pinned;
  {
    World w({.seed = 3});
    pinned = PassTheToken(w, 3, 5000);
  }
  stop = true;
  busy.join();
  pthread_setaffinity_np(pthread_self(), sizeof before, &before);
  EXPECT_EQ(pinned, alone);
}

// A world that hands the turn over often enough to put its threads together on one CPU, and
// later to try them spread again, runs in the same order as one that the host keeps on one CPU.
TEST(HandOver, MovingTheThreadsBetweenCpusKeepsTheOrder) {
  const uint64_t seed = testing::TestSeed(5);
  testing::SeedTrace trace(seed);
  constexpr int kPasses = 90'000;   // past the first placement and the first trial
  std::vector<int> placed;
  {
    World w({.seed = seed});
    placed = PassTheToken(w, 3, kPasses);
  }
  ASSERT_EQ(placed.size(), static_cast<size_t>(kPasses));

  cpu_set_t before;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &before)) ++cpu;
  ASSERT_TRUE(PinToCpu(pthread_self(), cpu));
  std::vector<int> one_cpu;
  {
    World w({.seed = seed});
    one_cpu = PassTheToken(w, 3, kPasses);
  }
  pthread_setaffinity_np(pthread_self(), sizeof before, &before);
  EXPECT_EQ(placed, one_cpu);
}

}  // namespace
}  // namespace sim
