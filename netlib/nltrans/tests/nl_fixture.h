// Runs NLTRANS on one Windows workstation booted from DOS with its NetWare client, on a seed:
// the body runs as the loader task; `files` are put on the disk before the machine boots.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "netlib/nlstart/install.h"
#include "netlib/nltrans/nltrans.h"
#include "platform/boot/boot.h"
#include "platform/netware/client/stack.h"
#include "platform/sim/testing.h"
#include "platform/win16/kernel.h"
#include "platform/win16/tests/strict.h"

namespace nltrans::testing {

using Files = boot::Files;

inline constexpr net::NetworkNumber kNet = netlib::kNetwork;

// One Windows workstation with the NetWare client; `body` runs as the loader task.
inline void RunLoader(const std::function<void(nw::ClientStack&)>& body,
               nw::ClientSettings client = {}, win::Settings settings = {}, const Files& files = {}) {
  const uint64_t seed = sim::testing::TestSeed(7);
  sim::testing::SeedTrace trace(seed);
  boot::WindowsWorkstationSettings s;
  s.dos.client = client;
  s.dos.files = files;
  s.win.settings = settings;
  bool done = false;
  const bool strict = win::testing::StrictWanted();
  win::testing::StrictVerdict verdict;
  const bool finished = netlib::RunOneWorkstation(seed, s, [&](boot::Workstation& ws) {
    const win::testing::StrictCounts start =
        strict ? win::testing::BeginStrict() : win::testing::StrictCounts{};
    bool ended = false;
    win::StartTask("loader", [&] {
      body(*ws.client());
      ended = true;
    });
    EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(3600)));
    if (strict) verdict = win::testing::EndStrict(start);
    done = true;
  });
  EXPECT_TRUE(finished && done);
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
