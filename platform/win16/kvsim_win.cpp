// The "kvsim win" scenario (see kvsim_win.h): a Windows workstation boots DOS from a C: drive
// made for the run, its AUTOEXEC.BAT runs WIN, and Windows starts the demo from WIN.INI's run= line; when the
// demo has ended Windows exits back to the DOS prompt.
#include "platform/win16/kvsim_win.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/boot/boot.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/script_demo.h"
#include "platform/win16/startup.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "tools/kvsim/args.h"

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

int KvsimWinMain(int argc, char** argv) {
  uint64_t seed = 1;
  std::string screenshot;
  kvsim::Options opts("kvsim win",
                      "starts Windows and a small program from WIN.INI's run= line that logs its messages");
  opts.Seed(&seed);
  opts.OutputFile("--screenshot", "instead, a dialog demo's screen as a PNG file", &screenshot);
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
  if (!screenshot.empty()) {
    const int rc = KvsimWinScreenshot(screenshot.c_str());   // script_demo.h
    if (rc != 0) std::fprintf(stderr, "kvsim win: the screenshot was not written to %s\n", screenshot.c_str());
    return rc;
  }
  boot::WindowsWorkstationSettings s;
  s.dos.autoexec = "@ECHO OFF\r\nPATH C:\\KV\r\nWIN\r\nECHO Back at the DOS prompt.\r\n";
  s.dos.files = {{"C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\nshell=\r\n"}};
  s.dos.programs = {{"C:\\KV\\KVWDEMO.EXE", "KVWDEMO", [] {
    ModuleImage demo;
    demo.entry = "KVWDEMO";
    demo.win_main = DemoMain;
    RegisterModuleImage(demo);
  }}};
  s.run = "C:\\KV\\KVWDEMO.EXE";
  int timers = 0;
  s.dos.stop = [&] {   // after AUTOEXEC.BAT
    timers = t_timer_count;
    return true;
  };
  sim::World world(sim::WorldConfig{.seed = seed});
  boot::Workstation ws(world, nullptr, s);
  if (!ws.ok()) {
    std::fprintf(stderr, "kvsim win: %s\n", ws.status().c_str());
    return 1;
  }
  world.RunUntil([&] { return ws.finished(); }, sim::Sec(120));
  if (!ws.finished()) {
    std::fprintf(stderr, "kvsim win: Windows did not end within 120 s of virtual time\n");
    return 1;
  }
  const WinRun& run = ws.win_run();
  const std::string& screen = ws.screen();
  for (const StartedProgram& p : run.started) std::printf("run=%s -> %u\n", p.name.c_str(), p.result);
  // The DOS screen's text rows, up to the last one that holds anything.
  std::vector<std::string> rows;
  for (size_t i = 0; (i = screen.find('|', i)) != std::string::npos;) {
    const size_t e = screen.find('|', i + 1);
    if (e == std::string::npos) break;
    std::string row = screen.substr(i + 1, e - i - 1);
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
    i = screen.find('\n', e);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::printf("--- DOS screen ---\n");
  for (const std::string& r : rows) std::printf("%s\n", r.c_str());
  return run.ended && timers == 5 ? 0 : 1;
}

}  // namespace win
