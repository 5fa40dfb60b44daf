// The "kvsim win" scenario (see kvsim_win.h). The DOS side is the in-memory one until the
// session is started from the DOS machine's own WIN command.
#include "platform/win16/kvsim_win.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"

namespace win {

namespace {

thread_local int t_timer_count = 0;

void Say(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  wvsprintf(buf, format, ap);
  va_end(ap);
  std::printf("[%6lu ms] %s\n", static_cast<unsigned long>(GetTickCount()), buf);
}

LRESULT DemoProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: Say("WM_CREATE"); return 0;
    case WM_TIMER:
      Say("WM_TIMER id %u", wp);
      if (++t_timer_count == 5) DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      Say("WM_DESTROY");
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

int DemoMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
  Say("WinMain instance %04X previous %04X command line \"%s\" show %d", inst, prev, cmd, show);
  WNDCLASS wc;
  wc.lpfnWndProc = DemoProc;
  wc.hInstance = inst;
  wc.lpszClassName = "KVWDEMO";
  if (!RegisterClass(&wc)) return 1;
  HWND w = CreateWindow("KVWDEMO", "Kestrova KV Windows demo", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                        CW_USEDEFAULT, 0, 0, 0, inst, nullptr);
  ShowWindow(w, show);
  Say("SetTimer -> %u", SetTimer(w, 1, 1000, nullptr));
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  Say("WM_QUIT %u", m.wParam);
  return m.wParam;
}

}  // namespace

int KvsimWinMain(int, char**) {
  sim::World world(sim::WorldConfig{.seed = 1});
  sim::Machine* m = world.AddMachine(sim::MachineConfig{.name = "ws1"});
  MemoryDos dos;
  dos.AddDirectory("C:\\WINDOWS\\SYSTEM");
  dos.AddFile("C:\\KV\\KVWDEMO.EXE", MakeStubFile("KVWDEMO"));
  dos.AddFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=\r\nrun=C:\\KV\\KVWDEMO.EXE\r\n");
  bool done = false;
  int rc = 1;
  m->Spawn("win", [&] {
    ModuleImage demo;
    demo.entry = "KVWDEMO";
    demo.win_main = DemoMain;
    RegisterModuleImage(demo);
    std::printf("C:\\>WIN\n");
    for (const StartedProgram& p : StartWindows(*m, Settings{}, &dos)) {
      std::printf("run=%s -> %u\n", p.name.c_str(), p.result);
    }
    WaitFromOutside([] { return TaskCount() == 0; }, sim::Sec(60));
    rc = t_timer_count == 5 ? 0 : 1;
    ExitWindows();
    std::printf("C:\\>\n");
    done = true;
  });
  world.RunUntil([&] { return done; }, sim::Sec(120));
  return done ? rc : 1;
}

}  // namespace win
