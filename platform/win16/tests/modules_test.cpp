// Modules, DLLs, WinExec and the start of Windows from WIN.INI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/profile.h"
#include "platform/win16/startup.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

// Test records live in plain globals: the tasks run on the machine's thread, not the test's.
struct Start {
  HINSTANCE inst, prev;
  std::string cmd;
  int show;
  HTASK task;
};
// PumpMain appends one record per start, so the order here is the order in which tasks began. The
// globals outlive a test, so each test that reads records clears them first.
std::vector<Start> g_starts;
std::vector<std::string> g_lib_log;
// Holds the heap size LibMain was last given, which lets a test see that the image's heap_size
// reaches the entry.
WORD g_heap_seen = 0;

LRESULT PumpProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The 3 comes back as wParam of WM_QUIT, which ends the GetMessage loop and becomes PumpMain's
  // return value.
  if (msg == WM_DESTROY) PostQuitMessage(3);
  return DefWindowProc(h, msg, wp, lp);
}

// A program in the manner of the system's: registers its class only without a previous
// instance, creates its window, runs its loop.
int PumpMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
  // Recorded before the check of prev, so an instance that stops at once is counted too.
  g_starts.push_back(Start{inst, prev, cmd, show, GetCurrentTask()});
  if (prev) return 0;   // a second instance finds the first and stops
  WNDCLASS wc;
  wc.lpfnWndProc = PumpProc;
  wc.hInstance = inst;
  wc.lpszClassName = "BLDWPUMP";
  if (!RegisterClass(&wc)) return 1;
  HWND w = CreateWindow("BLDWPUMP", "Kestrova KV Client Pump", WS_OVERLAPPEDWINDOW, 0, 0, 9, 9, 0, 0, inst,
                        nullptr);
  ShowWindow(w, show);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return m.wParam;
}

int ReturnVersion(BYTE* major, BYTE* minor, BYTE* rev, BYTE* beta) {
  *major = 4; *minor = 1; *rev = 0; *beta = 0;
  return 0;
}
// Logs "init" even when it is about to fail. A zero heap returns 0, which is how a test makes the
// load fail.
int LibMain(HINSTANCE, WORD, WORD heap, LPSTR) {
  g_heap_seen = heap;
  g_lib_log.push_back("init");
  return heap == 0 ? 0 : 1;
}
int Wep(int code) {
  g_lib_log.push_back("wep" + std::to_string(code));
  return 1;
}

// Ties module names to the code above; a load still needs a stub file on the DOS side. Calling it
// again with another heap size changes what later loads see.
void RegisterImages(WORD heap) {
  ModuleImage pump;
  pump.entry = "KVPUMPW";
  pump.win_main = PumpMain;
  RegisterModuleImage(pump);
  ModuleImage dll;
  dll.entry = "NWIPXSPX";
  dll.is_dll = true;
  dll.lib_main = LibMain;
  dll.wep = Wep;
  dll.heap_size = heap;
  // One function is exported twice, as 1003 without a name and as 1 with one, so lookups by name
  // and by ordinal can be compared for the same address.
  dll.exports = {{1003, "", reinterpret_cast<FARPROC>(ReturnVersion)},
                 {1, "ReturnVersion", reinterpret_cast<FARPROC>(ReturnVersion)}};
  RegisterModuleImage(dll);
}

TEST(WinExec, MissingProgramsAndPaths) {
  RunWindows([&](WinEnv& env) {
    RegisterImages(1024);
    env.dos.AddFile("C:\\TOOLS\\BROKEN.EXE", "MZ not a stub");
    RunAsTask([&] {
      // Results up to 32 are error codes: 2 is file not found, 3 path not found and 11 a bad
      // program format.
      EXPECT_EQ(WinExec("nlstart.exe", SW_SHOWMINIMIZED), 2);
      EXPECT_EQ(WinExec("C:\\NODIR\\NLSTART.EXE", SW_SHOWNORMAL), 3);
      EXPECT_EQ(WinExec("C:\\TOOLS\\BROKEN.EXE", SW_SHOWNORMAL), 11);
      EXPECT_EQ(WinExec("", SW_SHOWNORMAL), 2);
    });
  });
}

TEST(WinExec, FindsTheProgramByTheSearchOrderAndGivesPreviousInstance) {
  g_starts.clear();
  RunWindows([&](WinEnv& env) {
    RegisterImages(1024);
    env.dos.AddFile("C:\\WINDOWS\\SYSTEM\\KVPUMPW.EXE", MakeStubFile("kvpumpw"));
    env.dos.AddFile("C:\\WINDOWS\\KVPUMPW.EXE", MakeStubFile("KVPUMPW"));   // found first
    HWND found = 0;
    UINT inst1 = 0, inst2 = 0;
    RunAsTask([&] {
      inst1 = WinExec("kvpumpw -r /W", SW_SHOWMINIMIZED);
      ASSERT_GT(inst1, 32);
      // The new task has run to its first yield: its window is there already.
      found = FindWindow("BLDWPUMP", nullptr);
      EXPECT_NE(found, 0);
      EXPECT_TRUE(IsIconic(found));
      char path[144];
      // The length leaves out the ending NUL: "C:\WINDOWS\" is 11 characters and "KVPUMPW.EXE"
      // another 11.
      EXPECT_EQ(GetModuleFileName(inst1, path, sizeof path), 22);
      EXPECT_STREQ(path, "C:\\WINDOWS\\KVPUMPW.EXE");
      EXPECT_EQ(GetModuleFileName(inst1, path, 8), 7);   // cut to the buffer
      EXPECT_STREQ(path, "C:\\WIND");
      EXPECT_NE(GetModuleHandle("KvPumpW.exe"), 0);
      // Another path to the same module name still counts as a second instance, so PumpMain gets
      // the first one's handle as prev and returns at once.
      inst2 = WinExec("C:\\WINDOWS\\SYSTEM\\KVPUMPW.EXE", SW_SHOWNORMAL);
      ASSERT_GT(inst2, 32);
      EXPECT_EQ(GetModuleUsage(inst1), 1);   // the second instance ran to its end already
    });
    // Must hold before the records are indexed; an ASSERT inside the task's lambda leaves only
    // that lambda.
    ASSERT_EQ(g_starts.size(), 2u);
    EXPECT_EQ(g_starts[0].prev, 0);
    EXPECT_EQ(g_starts[0].cmd, "-r /W");
    EXPECT_EQ(g_starts[0].show, SW_SHOWMINIMIZED);
    EXPECT_EQ(g_starts[1].prev, g_starts[0].inst);
    EXPECT_EQ(g_starts[1].cmd, "");
    EXPECT_NE(g_starts[1].task, g_starts[0].task);
    EXPECT_EQ(GetWindowTask(found), g_starts[0].task);
    // The second instance has ended; closing the window ends the first and its module.
    RunAsTask([&] { SendMessage(found, WM_CLOSE, 0, 0); });
    ASSERT_TRUE(WaitFromOutside([&] { return TaskCount() == 0; }, sim::Sec(10)));
    EXPECT_EQ(GetModuleHandle("KVPUMPW"), 0);
    EXPECT_FALSE(IsTask(g_starts[0].task));
  });
}

TEST(Modules, LoadLibraryExportsUsageEntryAndWep) {
  g_lib_log.clear();
  RunWindows([&](WinEnv& env) {
    RegisterImages(2048);
    env.dos.AddFile("C:\\WINDOWS\\SYSTEM\\NWIPXSPX.DLL", MakeStubFile("NWIPXSPX"));
    RunAsTask([&] {
      // A registered image with its file in place is not yet a loaded module.
      EXPECT_EQ(GetModuleHandle("nwipxspx"), 0);
      EXPECT_EQ(LoadLibrary("NWNETAPI.DLL"), 2);
      HINSTANCE a = LoadLibrary("nwipxspx.dll");
      ASSERT_GT(a, 32);
      EXPECT_EQ(g_heap_seen, 2048);
      // The second load shares the instance and only raises the usage count; LibMain does not run
      // again, as the log shows below.
      HINSTANCE b = LoadLibrary("NWIPXSPX");
      EXPECT_EQ(a, b);
      EXPECT_EQ(GetModuleUsage(a), 2);
      HMODULE m = GetModuleHandle("NWIPXSPX.DLL");
      EXPECT_NE(m, 0);
      using RV = int (*)(BYTE*, BYTE*, BYTE*, BYTE*);
      auto rv = reinterpret_cast<RV>(GetProcAddress(m, "returnversion"));
      ASSERT_NE(rv, nullptr);
      BYTE v[4];
      rv(&v[0], &v[1], &v[2], &v[3]);
      EXPECT_EQ(v[0], 4);
      EXPECT_EQ(reinterpret_cast<RV>(GetProcAddress(a, WORD{1003})), rv);
      // An ordinal may also travel in the name pointer, as a small number in place of an address.
      EXPECT_EQ(GetProcAddress(a, reinterpret_cast<LPCSTR>(1)), reinterpret_cast<FARPROC>(ReturnVersion));
      EXPECT_EQ(GetProcAddress(a, "SPXInitialize"), nullptr);
      // Usage falls from 2 to 1, so Wep stays silent; the next call brings it to 0 and runs Wep
      // with code 0.
      FreeLibrary(b);
      EXPECT_EQ(g_lib_log, (std::vector<std::string>{"init"}));
      FreeLibrary(a);
      EXPECT_EQ(g_lib_log, (std::vector<std::string>{"init", "wep0"}));
      EXPECT_EQ(GetModuleHandle("NWIPXSPX"), 0);
      // A reference the task still holds goes when the task ends.
      ASSERT_GT(LoadLibrary("NWIPXSPX.DLL"), 32);
    });
    EXPECT_EQ(GetModuleHandle("NWIPXSPX"), 0);
    // The last load logged "init" after the earlier "wep0", so a "wep0" at the end must come from
    // the task's end.
    EXPECT_EQ(g_lib_log.back(), "wep0");
    // An entry that fails with heap size 0 fails the load.
    RegisterImages(0);
    RunAsTask([&] {
      EXPECT_LE(LoadLibrary("NWIPXSPX.DLL"), 32);
      EXPECT_EQ(GetModuleHandle("NWIPXSPX"), 0);
    });
  });
}

TEST(Startup, WinIniRunStartsAProgramAtWindowsStart) {
  g_starts.clear();
  sim::World world(sim::WorldConfig{.seed = sim::testing::TestSeed(1)});
  sim::testing::SeedTrace trace(world.seed());
  sim::Machine* m = world.AddMachine(sim::MachineConfig{.name = "ws1"});
  MemoryDos dos;
  dos.AddDirectory("C:\\WINDOWS\\SYSTEM");
  dos.AddFile("C:\\KV\\KVPUMPW.EXE", MakeStubFile("KVPUMPW"));
  // Exactly one program should start: the empty load= gives none, the blanks around the Run value
  // are trimmed, and the second run= loses to the first.
  dos.AddFile("C:\\WINDOWS\\win.ini", "[Windows]\r\nload=\r\nRun= C:\\KV\\KVPUMPW.EXE  \r\nrun=other.exe\r\n");
  bool done = false;
  // The body runs only while RunUntil below drives the world, and it uses this function's locals
  // by reference. If an ASSERT leaves it early, done stays false and the test fails after the time
  // limit.
  m->Spawn("win", [&] {
    RegisterImages(1024);
    auto started = StartWindows(*m, Settings{}, &dos);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_GT(started[0].result, 32);
    EXPECT_TRUE(WaitFromOutside([] { return FindWindow("BLDWPUMP", nullptr) != 0; }, sim::Sec(5)));
    EXPECT_TRUE(IsWindowVisible(FindWindow("BLDWPUMP", nullptr)));
    EXPECT_TRUE(ExitWindows());
    EXPECT_FALSE(SessionRunning());
    done = true;
  });
  world.RunUntil([&] { return done; }, sim::Sec(60));
  EXPECT_TRUE(done);
  ASSERT_EQ(g_starts.size(), 1u);
  EXPECT_EQ(g_starts[0].show, SW_SHOWNORMAL);
  EXPECT_EQ(g_starts[0].cmd, "");
}

}  // namespace
}  // namespace win

#include "platform/win16/kvsim_win.h"

namespace win {
namespace {

TEST(Startup, KvsimWinScenarioRunsItsProgramFromRun) {
  char arg0[] = "win";   // as kvsim calls it: argv[0] is the scenario's name
  // The closing null follows the convention for argv and is not counted in the 1 passed as argc.
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(KvsimWinMain(1, argv), 0);
}

}  // namespace
}  // namespace win
