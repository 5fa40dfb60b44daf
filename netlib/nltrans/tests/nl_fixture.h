// Runs NLTRANS on one Windows workstation with its NetWare client, on a seed: the body runs
// as the loader task; `files` are put on the DOS disk before Windows starts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "netlib/nltrans/nltrans.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/stack.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/tests/strict.h"

namespace nltrans::testing {

using Files = std::vector<std::pair<std::string, std::string>>;

inline constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);

// One Windows workstation with the NetWare client; `body` runs as the loader task.
inline void RunLoader(const std::function<void(nw::ClientStack&)>& body,
               nw::ClientSettings client = {}, win::Settings settings = {}, const Files& files = {}) {
  const uint64_t seed = sim::testing::TestSeed(7);
  sim::testing::SeedTrace trace(seed);
  sim::World world(sim::WorldConfig{.seed = seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet);
  sim::Machine* m = world.AddMachine(sim::MachineConfig{.name = "ws1"});
  net::Interface* iface = inet.Attach(m, kNet, net::Node::FromU64(0x1B0001));
  auto stack = std::make_unique<nw::ClientStack>(inet, *iface, client);
  win::MemoryDos dos;
  dos.AddDirectory("C:\\WINDOWS\\SYSTEM");
  for (const auto& [path, text] : files) dos.AddFile(path, text);
  bool done = false;
  const bool strict = win::testing::StrictWanted();
  win::testing::StrictVerdict verdict;
  nw::InstallClient(stack.get());   // binds the client on the machine before the test runs
  m->Spawn("test", [&] {
    win::StartSession(*m, settings, &dos);
    const win::testing::StrictCounts start = strict ? win::testing::BeginStrict() : win::testing::StrictCounts{};
    bool ended = false;
    win::StartTask("loader", [&] {
      body(*stack);
      ended = true;
    });
    EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(3600)));
    if (strict) verdict = win::testing::EndStrict(start);
    win::EndSession();
    done = true;
  });
  world.RunUntil([&] { return done; }, sim::Sec(36000));
  EXPECT_TRUE(done);
  win::testing::ExpectStrictClean(verdict);
}

// Runs `body` as another task and lets it finish (from inside a task).
inline void AsTask(const std::function<void()>& body) {
  bool ended = false;
  win::StartTask("client", [&] {
    body();
    ended = true;
  });
  while (!ended) win::Yield();
}

}  // namespace nltrans::testing
