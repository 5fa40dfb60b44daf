// One Windows workstation booted from DOS, with the NetWare client and the network library
// installed in C:\WINDOWS, on a seed: the body runs as WIN's operator (a fiber that is no task),
// starts NLSTART from the disk as a person or a program would, and watches it from outside.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "netlib/nlstart/install.h"
#include "platform/boot/boot.h"
#include "platform/netware/client/stack.h"
#include "platform/sim/testing.h"
#include "platform/win16/kernel.h"
#include "platform/win16/tests/strict.h"
#include "platform/win16/user.h"

namespace nlstart_test {

using Files = boot::Files;

inline constexpr net::NetworkNumber kNet = netlib::kNetwork;

struct Workstation {
  sim::Machine* machine = nullptr;
  nw::ClientStack* client = nullptr;
  win::DosSide* dos = nullptr;
};

// `files` go on the disk before the machine boots (VORURA.CFG beside NLTRANS.DLL, say).
inline void RunWorkstation(const std::function<void(Workstation&)>& body, nw::ClientSettings client = {},
                           win::Settings settings = {}, const Files& files = {}) {
  const uint64_t seed = sim::testing::TestSeed(11);
  sim::testing::SeedTrace trace(seed);
  boot::WindowsWorkstationSettings s;
  s.dos.client = client;
  s.dos.files = files;
  s.dos.programs = netlib::NetworkLibraryPrograms();
  s.win.settings = settings;
  bool done = false;
  const bool strict = win::testing::StrictWanted();
  win::testing::StrictVerdict verdict;
  const bool finished = netlib::RunOneWorkstation(seed, s, [&](boot::Workstation& ws) {
    const win::testing::StrictCounts start =
        strict ? win::testing::BeginStrict() : win::testing::StrictCounts{};
    Workstation w{&ws.machine(), ws.client(), &win::Dos()};
    body(w);
    if (strict) verdict = win::testing::EndStrict(start);
    done = true;
  });
  EXPECT_TRUE(finished && done) << "the test body did not finish";
  win::testing::ExpectStrictClean(verdict);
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
