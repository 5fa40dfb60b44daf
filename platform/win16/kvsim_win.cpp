// The "kvsim win" scenario (see kvsim_win.h): a Windows workstation boots DOS from a C: drive
// made for the run, its AUTOEXEC.BAT runs WIN, and Windows starts the demo from WIN.INI's run= line; when the
// demo has ended Windows exits back to the DOS prompt.
#include "platform/win16/kvsim_win.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/boot/boot.h"
#include "platform/display/workstation.h"
#include "platform/win16/controls/controls.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/script_demo.h"
#include "platform/win16/startup.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "tools/kvsim/args.h"

namespace win {

namespace {

// Runs a simulated Windows workstation in one of two ways: a logged run on virtual time, or a
// notepad shown live in a host window. Both hand the boot layer a stub program and a callback that
// registers its module image, let AUTOEXEC.BAT run WIN, and have Windows start the program from
// the run= line. The logged run advances the world until the workstation finishes, then prints the
// DOS screen and judges the result. Its verdict rests on the timer count below, which is
// thread_local and so has to be copied out by the stop callback before the exit code is worked
// out.
thread_local int t_timer_count = 0;

// Formats with Windows' own wvsprintf and prefixes the machine's tick count, so it has to be
// called from code running inside the session.
void Say(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  wvsprintf(buf, format, ap);
  va_end(ap);
  std::printf("[%6lu ms] %s\n", static_cast<unsigned long>(GetTickCount()), buf);
}

// The window ends its own program: the fifth timer message destroys it, WM_DESTROY posts the quit
// message, and that ends the loop in DemoMain.
LRESULT DemoProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: Say("WM_CREATE"); return 0;
    case WM_TIMER:
      Say("WM_TIMER id %u", wp);
      // The count is raised before the test, so exactly five ticks are logged. KvsimWinMain
      // expects this same number, and the two must change together.
      if (++t_timer_count == 5) DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      Say("WM_DESTROY");
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

// If the class cannot be registered, the return comes before any timer exists. The count then
// stays 0 and the whole run is reported as failed.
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
  // With no timer procedure the ticks arrive as WM_TIMER in DemoProc. At 1000 ms each, the five of
  // them keep the program up for about five seconds of machine time.
  Say("SetTimer -> %u", SetTimer(w, 1, 1000, nullptr));
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  // GetMessage returned 0 for WM_QUIT, whose wParam is the value given to PostQuitMessage. It
  // becomes the program's exit code.
  Say("WM_QUIT %u", m.wParam);
  return m.wParam;
}


// --- The notepad a person uses in the window ------------------------------------------------------

constexpr int kPadEditId = 100;

// Reports what the person does as lines on standard output. Each line is flushed at once, so a
// script reading through a pipe sees it while the window is still open.
LRESULT PadProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      CreateWindow("Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 16, 16, 400, 24, h,
                   static_cast<HMENU>(kPadEditId), 0, nullptr);
      return 0;
    case WM_COMMAND:
      // In 16-bit Windows WM_COMMAND carries the control's id in wParam, its window handle in the
      // low word of lParam and the notification code in the high word.
      if (wp == kPadEditId && HIWORD(lp) == EN_SETFOCUS) {
        std::printf("notepad: the edit line has the focus\n");
        std::fflush(stdout);
      }
      if (wp == kPadEditId && HIWORD(lp) == EN_CHANGE) {
        char text[256];
        // Reads the whole line again on each change, cut to 255 characters and the closing zero.
        GetWindowText(static_cast<HWND>(LOWORD(lp)), text, sizeof text);
        std::printf("edit: %s\n", text);
        std::fflush(stdout);
      }
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

// Has no timer to end it, so it runs until its window is destroyed, either by the person or as
// Windows closes.
int PadMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
  WNDCLASS wc;
  wc.lpfnWndProc = PadProc;
  wc.hInstance = inst;
  wc.lpszClassName = "KVWPAD";
  if (!RegisterClass(&wc)) return 1;
  HWND w = CreateWindow("KVWPAD", "Kestrova KV notepad", WS_OVERLAPPEDWINDOW, 40, 40, 480, 200, 0, 0, inst,
                        nullptr);
  ShowWindow(w, show);
  // Printed only after ShowWindow, so whoever waits for this line can count on the window having
  // been shown.
  std::printf("notepad: up\n");
  std::fflush(stdout);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return m.wParam;
}

// Returns 0 for a clean run, 1 when the workstation or the screenshot failed, and 2 when the host
// display cannot be used.
int KvsimWinWindow(int scale, bool host, const std::string& screenshot, const ScreenConfig& screen) {
  // Asked before anything is built, so a host without a display costs no boot.
  if (std::string why = display::Unavailable(); !why.empty()) {
    std::fprintf(stderr, "kvsim win: %s\n", why.c_str());
    return 2;
  }
  boot::WindowsWorkstationSettings s;
  s.dos.name = "ws1";
  s.dos.autoexec = "@ECHO OFF\r\nPATH C:\\KV\r\nWIN\r\n";
  s.dos.files = {{"C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\nshell=\r\n"}};
  // Images are registered per machine and no machine exists yet, so the registration is handed
  // over as a callback. The entry name in the image must match the one given for the stub file.
  s.dos.programs = {{"C:\\KV\\KVWPAD.EXE", "KVWPAD", [] {
    ModuleImage pad;
    pad.entry = "KVWPAD";
    pad.win_main = PadMain;
    RegisterModuleImage(pad);
  }}};
  s.run = "C:\\KV\\KVWPAD.EXE";
  s.win.screen = screen;
  sim::World world(sim::WorldConfig{.seed = 1, .runtime = host ? sim::Runtime::kHost : sim::Runtime::kSimulated});
  boot::Workstation ws(world, nullptr, s);
  if (!ws.ok()) {
    std::fprintf(stderr, "kvsim win: %s\n", ws.status().c_str());
    return 1;
  }
  std::string error;
  // Declared after the world and the workstation, so it is destroyed before them.
  auto window = display::WorkstationWindow::Open(world, ws.machine(), scale, screenshot, &error, screen.width,
                                                 screen.height);
  if (!window) {
    std::fprintf(stderr, "kvsim win: %s\n", error.c_str());
    return 2;
  }
  // Has no time limit: the person decides when to close the window, though Windows may also end
  // first.
  world.RunUntil([&] { return window->done() || ws.finished(); });
  // Windows ends (its programs asked), then DOS ends at its prompt: the machine stops cleanly.
  world.RunUntil([&] { return ws.finished(); }, sim::Sec(30));
  // Closing the window leaves Windows up to 30 s of the world's time to end. A program that
  // refuses to go makes the run fail here.
  if (!ws.finished()) {
    std::fprintf(stderr, "kvsim win: Windows did not end after the window was closed\n");
    return 1;
  }
  if (!window->screenshot_ok()) {
    std::fprintf(stderr, "kvsim win: cannot write %s\n", screenshot.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// Chooses between the window, the dialog screenshot and the logged demo, in that order, so
// --window together with --screenshot means a picture of the workstation.
int KvsimWinMain(int argc, char** argv) {
  uint64_t seed = 1, scale = 1;
  bool window = false, host = false;
  std::string screenshot;
  ScreenConfig display;
  kvsim::Options opts("kvsim win",
                      "starts Windows and a small program from WIN.INI's run= line that logs its messages;\n"
                      "with --window, a notepad on the Windows workstation ws1, its screen in a window of\n"
                      "the host's display (X11 or Wayland) with its keyboard and mouse. 'notepad: up' is\n"
                      "printed once it shows, 'notepad: the edit line has the focus' when it gets it, each\n"
                      "change of the edit line as 'edit: TEXT'. Closing the window ends Windows and the\n"
                      "run. In the simulated world the run is then paced to the wall clock, so it is not\n"
                      "deterministic");
  opts.Seed(&seed);
  opts.OutputFile("--screenshot", "instead, a dialog demo's screen as a PNG file (with --window: the screen as the window closes)", &screenshot);
  opts.Flag("--window", "the workstation's screen in a window, its keyboard and mouse the machine's", &window);
  opts.Number("--scale", "N", "with --window: the window N times the screen's size", &scale, 1, 4);
  opts.Flag("--host", "with --window: the machine on the wall clock as in the host runtime", &host);
  bool screen_given = false;
  opts.Text("--screen", "WxH", "with --window: the workstation's display, 640x480 (the default) or 800x600",
            nullptr, [&](const std::string& v, std::string* why) {
              if (v == "640x480" || v == "800x600") {
                display.width = v == "640x480" ? 640 : 800;
                display.height = v == "640x480" ? 480 : 600;
                // Noted separately because 640x480 is also the default: the size alone would not
                // show that the option was given without --window.
                screen_given = true;
                return true;
              }
              *why = "'" + v + "' is neither 640x480 nor 800x600";
              return false;
            });
  // Any value but kRun means the command line has already settled the outcome, and it is passed on
  // as the exit code.
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
  if (window) return KvsimWinWindow(static_cast<int>(scale), host, screenshot, display);
  if (host || scale != 1 || screen_given) {
    std::fprintf(stderr, "kvsim win: --host, --scale and --screen go with --window\n");
    return 2;
  }
  if (!screenshot.empty()) {
    const int rc = KvsimWinScreenshot(screenshot.c_str());   // script_demo.h
    if (rc != 0) std::fprintf(stderr, "kvsim win: the screenshot was not written to %s\n", screenshot.c_str());
    return rc;
  }
  boot::WindowsWorkstationSettings s;
  // The ECHO after WIN runs only once Windows has returned to DOS, so its line on the printed
  // screen shows the way back worked.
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
  // Captures a local by reference, so that local must outlive the workstation; it is declared
  // before it for this reason.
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
  // The limit is virtual time, far above the demo's five seconds, so reaching it means that
  // something hung.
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
  // Each screen row stands between two bars. "|C:\> |" has them at 0 and 6, the five characters
  // between are taken and the trailing blank is cut, leaving "C:\>".
  for (size_t i = 0; (i = screen.find('|', i)) != std::string::npos;) {
    const size_t e = screen.find('|', i + 1);
    if (e == std::string::npos) break;
    std::string row = screen.substr(i + 1, e - i - 1);
    // For a row of blanks the search gives npos, and npos + 1 wraps to 0, so the row becomes empty
    // and can be dropped from the end below.
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
    // Goes on from the line's end. After the last row this is npos, which makes the next search
    // fail and ends the loop.
    i = screen.find('\n', e);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::printf("--- DOS screen ---\n");
  for (const std::string& r : rows) std::printf("%s\n", r.c_str());
  // Both are needed: Windows must have ended properly and the demo must have seen exactly its five
  // ticks.
  return run.ended && timers == 5 ? 0 : 1;
}

}  // namespace win
