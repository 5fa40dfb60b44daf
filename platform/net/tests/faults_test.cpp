// Faults drawn from the seed: each kind at its configured rate, per network and per socket.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "platform/net/internetwork.h"
#include "platform/net/tests/net_test_util.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace net {
namespace {

using net::testing::Arrival;
using net::testing::LogArrivals;
using net::testing::Packet;
using sim::Nanos;

constexpr NetworkNumber kNet = NetworkNumber::FromU32(1);
constexpr int kFrames = 4000;
constexpr Nanos kSpacing = sim::Ms(1);   // far apart: only faults change the order

struct Trial {
  std::vector<Arrival> log;
  Counters net;
  Nanos base_ns = 0;   // transit time of an unhindered frame
};

// kFrames frames from a to b, one a millisecond, seq = index, to `socket`.
Trial SendMany(uint64_t seed, const FaultSettings& net_faults, uint16_t socket,
             const std::map<uint16_t, FaultSettings>& socket_faults = {}) {
  sim::World w({.seed = seed});
  Internetwork inet(&w);
  Interface* a = inet.Attach(w.AddMachine({.name = "a"}), kNet, Node::FromU64(0xA));
  Interface* b = inet.Attach(w.AddMachine({.name = "b"}), kNet, Node::FromU64(0xB));
  inet.SetFaults(kNet, net_faults);
  for (const auto& [s, f] : socket_faults) inet.SetSocketFaults(s, f);
  Trial run;
  LogArrivals(b, &run.log);
  for (int i = 0; i < kFrames; ++i)
    w.At(i * kSpacing, [=] { a->Send(b->node(), Packet(b->Address(socket), a->Address(0x4000), i)); });
  w.RunUntilQuiet();
  run.net = *inet.NetworkCounters(kNet);
  run.base_ns = (30 + 16) * 8 * 100 + 50'000;
  return run;
}

// |observed - n p| within 5 standard deviations of a binomial count.
void ExpectRate(const char* what, double observed, double p, int n = kFrames) {
  const double sd = std::sqrt(n * p * (1 - p));
  EXPECT_NEAR(observed, n * p, 5 * sd + 1) << what << ": p " << p;
}

int CountLate(const Trial& run) {   // frames that arrive after a frame sent later
  int late = 0;
  for (size_t i = 0; i + 1 < run.log.size(); ++i)
    if (run.log[i].seq > run.log[i + 1].seq) ++late;
  return late;
}

TEST(Faults, EachKindAtItsRate) {
  const uint64_t seed = sim::testing::TestSeed(11);
  sim::testing::SeedTrace trace(seed);
  for (double p : {0.05, 0.3}) {
    {
      const Trial r = SendMany(seed, {.drop = p}, 0x4001);
      ExpectRate("drop", kFrames - static_cast<double>(r.log.size()), p);
      EXPECT_EQ(r.net.dropped_fault, kFrames - r.log.size());
      EXPECT_EQ(CountLate(r), 0);
    }
    {
      const Trial r = SendMany(seed, {.duplicate = p}, 0x4001);
      ExpectRate("duplicate", static_cast<double>(r.log.size()) - kFrames, p);
      // A duplicate follows its original straight away.
      int pairs = 0;
      for (size_t i = 0; i + 1 < r.log.size(); ++i)
        if (r.log[i].seq == r.log[i + 1].seq) {
          ++pairs;
          EXPECT_GT(r.log[i + 1].at_ns, r.log[i].at_ns);
        }
      EXPECT_EQ(pairs, static_cast<int>(r.log.size()) - kFrames);
    }
    {
      // Held 1.5 ms, a frame is overtaken by its successor unless that one is held too.
      FaultSettings f{.reorder = p, .reorder_hold_ns = (1500 * sim::kNsPerUs)};
      const Trial r = SendMany(seed, f, 0x4001);
      ASSERT_EQ(r.log.size(), static_cast<size_t>(kFrames));
      ExpectRate("reorder (held)", static_cast<double>(r.net.reordered), p);
      ExpectRate("reorder (overtaken)", CountLate(r), p * (1 - p), kFrames - 1);
    }
    {
      FaultSettings f{.delay = p, .delay_max_ns = (500 * sim::kNsPerUs)};
      const Trial r = SendMany(seed, f, 0x4001);
      ASSERT_EQ(r.log.size(), static_cast<size_t>(kFrames));
      int delayed = 0;
      double extra_sum = 0;
      for (const auto& x : r.log) {
        const Nanos extra = x.at_ns - Nanos(x.seq) * kSpacing - r.base_ns;
        ASSERT_GE(extra, 0);
        ASSERT_LE(extra, (500 * sim::kNsPerUs));
        if (extra > 0) ++delayed;
        extra_sum += static_cast<double>(extra);
      }
      ExpectRate("delay", delayed, p);
      // Uniform extra: the mean of the delayed ones is near half the bound.
      EXPECT_NEAR(extra_sum / std::max(delayed, 1), 250'000.0, 30'000.0);
      EXPECT_EQ(CountLate(r), 0);   // 0.5 ms of jitter cannot pass 1 ms spacing
    }
  }
}

TEST(Faults, PerSocketFaultsHitOnlyTheirSocket) {
  const uint64_t seed = sim::testing::TestSeed(12);
  sim::testing::SeedTrace trace(seed);
  const std::map<uint16_t, FaultSettings> per_socket = {{0x4001, {.drop = 0.25}}};
  const Trial lossy = SendMany(seed, {}, 0x4001, per_socket);
  ExpectRate("socket drop", kFrames - static_cast<double>(lossy.log.size()), 0.25);
  const Trial clean = SendMany(seed, {}, 0x4002, per_socket);
  EXPECT_EQ(clean.log.size(), static_cast<size_t>(kFrames));
  // Network and socket faults add up: drop 0.2 and 0.25 keep 0.8 * 0.75 = 0.6.
  const Trial both = SendMany(seed, {.drop = 0.2}, 0x4001, per_socket);
  ExpectRate("network and socket drop", static_cast<double>(both.log.size()), 0.6);
}

TEST(Faults, SameSeedSameDrawsOtherSeedOthers) {
  const FaultSettings f{.drop = 0.2, .duplicate = 0.1, .reorder = 0.1, .delay = 0.5, .delay_max_ns = (300 * sim::kNsPerUs)};
  auto fingerprint = [&](uint64_t seed) {
    std::vector<std::pair<uint32_t, Nanos>> v;
    for (const auto& x : SendMany(seed, f, 0x4001).log) v.emplace_back(x.seq, x.at_ns);
    return v;
  };
  EXPECT_EQ(fingerprint(5), fingerprint(5));
  EXPECT_NE(fingerprint(5), fingerprint(6));
}

TEST(Faults, TrafficElsewhereDoesNotShiftAStream) {
  // Network 1's draws stay the same when network 2 carries lossy traffic too.
  auto run = [](bool with_other) {
    sim::World w({.seed = 3});
    Internetwork inet(&w);
    Interface* a = inet.Attach(w.AddMachine({.name = "a"}), kNet, Node::FromU64(0xA));
    Interface* b = inet.Attach(w.AddMachine({.name = "b"}), kNet, Node::FromU64(0xB));
    const NetworkNumber other = NetworkNumber::FromU32(2);
    Interface* c = inet.Attach(w.AddMachine({.name = "c"}), other, Node::FromU64(0xC));
    inet.SetFaults(kNet, {.drop = 0.3});
    inet.SetFaults(other, {.drop = 0.3});
    std::vector<Arrival> log;
    LogArrivals(b, &log);
    for (int i = 0; i < 500; ++i) {
      w.At(i * kSpacing, [=] { a->Send(b->node(), Packet(b->Address(1), a->Address(1), i)); });
      if (with_other)
        w.At(i * kSpacing, [=] { c->Send(kBroadcastNode, Packet(c->Address(1), c->Address(1), i)); });
    }
    w.RunUntilQuiet();
    std::vector<uint32_t> seqs;
    for (const auto& x : log) seqs.push_back(x.seq);
    return seqs;
  };
  EXPECT_EQ(run(false), run(true));
}

}  // namespace
}  // namespace net
