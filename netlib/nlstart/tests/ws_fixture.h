// One Windows workstation with the NetWare client and the network library installed in
// C:\WINDOWS, on a seed: the body runs on a fiber that is no task, starts NLSTART from the disk
// as a person or a program would, and watches it from outside.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "netlib/nlstart/install.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/stack.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/tests/strict.h"
#include "platform/win16/user.h"

namespace nlstart_test {

using Files = std::vector<std::pair<std::string, std::string>>;

inline constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);

struct Workstation {
  sim::Machine* machine = nullptr;
  nw::ClientStack* client = nullptr;
  win::MemoryDos* dos = nullptr;
};

// `files` go on the disk before Windows starts (VORURA.CFG beside NLTRANS.DLL, say).
inline void RunWorkstation(const std::function<void(Workstation&)>& body, nw::ClientSettings client = {},
                           win::Settings settings = {}, const Files& files = {}) {
  const uint64_t seed = sim::testing::TestSeed(11);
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
  nw::InstallClient(stack.get());
  const bool strict = win::testing::StrictWanted();
  win::testing::StrictVerdict verdict;
  m->Spawn("test", [&] {
    ASSERT_EQ(netlib::InstallNetworkLibrary(dos), 0);
    win::StartSession(*m, settings, &dos);
    const win::testing::StrictCounts start = strict ? win::testing::BeginStrict() : win::testing::StrictCounts{};
    Workstation ws{m, stack.get(), &dos};
    body(ws);
    if (strict) verdict = win::testing::EndStrict(start);
    win::EndSession();
    done = true;
  });
  world.RunUntil([&] { return done; }, sim::Sec(36000));
  win::testing::ExpectStrictClean(verdict);
  EXPECT_TRUE(done) << "the test body did not finish";
}

// Runs `body` as a task of its own and waits until it has ended.
inline void InTask(const std::function<void()>& body) {
  bool ended = false;
  win::StartTask("body", [&] {
    body();
    ended = true;
  });
  EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(3600)));
}

// WinExec "NLSTART.EXE <args>" from a task; its result (> 32: started).
inline win::UINT StartLoader(const std::string& args) {
  win::UINT result = 0;
  const std::string line = args.empty() ? "NLSTART.EXE" : "NLSTART.EXE " + args;
  InTask([&] { result = win::WinExec(line.c_str(), win::SW_SHOWNORMAL); });
  return result;
}

inline win::HWND LoaderWindow() { return win::FindWindow("NLSTART", nullptr); }

// Waits until the loader's task has ended and its module is gone.
inline bool LoaderEnded() {
  return win::WaitFromOutside([] { return LoaderWindow() == 0 && win::GetModuleHandle("NLSTART") == 0; },
                              sim::Sec(60));
}

// Lets the tasks run for `ms` of machine time.
inline void Pass(win::DWORD ms) {
  const win::DWORD start = win::GetTickCount();
  win::WaitFromOutside([&] { return win::GetTickCount() - start >= ms; }, sim::Sec(3600));
}

}  // namespace nlstart_test
