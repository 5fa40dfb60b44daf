// Runs a test body inside a Windows session on one simulated machine, on a seed, with an
// in-memory DOS side holding C:\WINDOWS and C:\WINDOWS\SYSTEM, in strict mode (strict.h)
// unless a NotStrict is in scope.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/tests/strict.h"
#include "platform/win16/user.h"

namespace win::testing {

struct WinEnv {
  sim::Machine* machine = nullptr;
  MemoryDos dos;
};

// The body runs on a fiber that is no task; it starts tasks and waits for them with
// WaitFromOutside. The session ends after the body.
inline void RunWindows(const std::function<void(WinEnv&)>& body, Settings settings = {},
                       uint64_t default_seed = 1) {
  const uint64_t seed = sim::testing::TestSeed(default_seed);
  sim::testing::SeedTrace trace(seed);
  sim::World world(sim::WorldConfig{.seed = seed});
  WinEnv env;
  env.machine = world.AddMachine(sim::MachineConfig{.name = "ws1"});
  env.dos.AddDirectory("C:\\WINDOWS\\SYSTEM");
  bool done = false;
  const bool strict = StrictWanted();
  StrictVerdict verdict;
  env.machine->Spawn("test", [&] {
    StartSession(*env.machine, settings, &env.dos);
    const StrictCounts start = strict ? BeginStrict() : StrictCounts{};
    body(env);
    if (strict) verdict = EndStrict(start);
    EndSession();
    done = true;
  });
  world.RunUntil([&] { return done; }, sim::Sec(36000));
  EXPECT_TRUE(done) << "the test body did not finish";
  ExpectStrictClean(verdict);
}

// Runs `body` as one task and waits until it has ended.
inline void RunAsTask(const std::function<void()>& body) {
  bool ended = false;
  StartTask("body", [&] {
    body();
    ended = true;
  });
  EXPECT_TRUE(WaitFromOutside([&] { return ended; }, sim::Sec(3600)));
}

// A simple window class whose procedure is `proc`, registered for instance 0.
inline void RegisterTestClass(const char* name, WNDPROC proc) {
  WNDCLASS wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

// Lets `ms` of machine time pass inside a task, polling as a spinning program would.
inline void SpinFor(DWORD ms) {
  const DWORD start = GetTickCount();
  MSG m;
  while (GetTickCount() - start < ms) PeekMessage(&m, GetDesktopWindow(), 0, 0, PM_NOREMOVE);
}

}  // namespace win::testing
