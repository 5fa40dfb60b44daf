// The "kvsim admin" scenario (see kvsim_admin.h).
#include "admin/shell/kvsim_admin.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "admin/shell/att_attach.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/install.h"
#include "netlib/nlstart/install.h"
#include "peers/tapeserver/service.h"
#include "platform/boot/boot.h"
#include "platform/display/display.h"
#include "platform/display/watch.h"
#include "platform/net/internetwork.h"
#include "platform/sim/world.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/script.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"
#include "tools/kvsim/args.h"

namespace kvadmin {

int KvsimAdminMain(int argc, char** argv) {
  uint64_t seed = 1;
  std::string shot;
  kvsim::WindowChoice window;
  bool attach = false;
  kvsim::Options opts("kvsim admin",
                      "the console on a Windows workstation on the network of the file server with the\n"
                      "Tape Server stand-in: WIN starts KVAdmin from the workstation's disk, and its task\n"
                      "window is written to FILE as PNG (the Attach dialog in front, or with --attach the\n"
                      "console attached as the supervisor); with a window, a person uses the console until\n"
                      "they exit it or close the window");
  opts.Seed(&seed);
  opts.Flag("--attach", "press OK in the Attach dialog first: attached to the stand-in as the supervisor", &attach);
  opts.OutputFile("--screenshot", "the PNG file to write (needed without --window)", &shot);
  opts.Windows(&window, {"console"});
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
  if (!window.window && shot.empty()) {
    std::fprintf(stderr, "kvsim admin: --screenshot: missing (see kvsim admin --help)\n");
    return 2;
  }
  if (window.window) {
    if (const std::string why = display::Unavailable(); !why.empty()) {
      std::fprintf(stderr, "kvsim admin: --window: %s\n", why.c_str());
      return 2;
    }
  }

  constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
  sim::World world(sim::WorldConfig{.seed = seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet);
  boot::FileServerSettings fss;
  fss.networks = {kNet};
  fss.services = {tapeserver::StandInService(nullptr)};
  boot::FileServerMachine server(inet, fss);
  if (!server.ok()) {
    std::fprintf(stderr, "kvsim admin: %s\n", server.status().c_str());
    return 1;
  }
  bool written = false, ended = false;
  boot::WindowsWorkstationSettings s;
  s.dos.name = "console";
  s.dos.network = kNet;
  s.dos.node = 0x1C0001;
  s.dos.server = &server.server();
  s.dos.programs = netlib::NetworkLibraryPrograms();
  s.dos.programs.push_back(KvAdminProgram());
  s.load = "NLSTART.EXE";
  s.run = "C:\\KV\\KVADMIN.EXE";
  s.win.on_started = [&] {
    // The console is up once its bars and the start-up picture are there.
    bool up = win::WaitFromOutside(
        [] { return GUI_ToolBar() != 0 && GUI_StatusBar() != 0 && GUI_SplashState() == -1 && ATT_OpenCount() > 0; },
        sim::Sec(120));
    if (up && attach) {
      // As a person attaches: OK in the Attach dialog, the supervisor chosen, no password.
      up = ATT_Dialog() != 0;
      if (up) win::RunScript(win::Script().Wait(200).Click(1));
      up = up && win::WaitFromOutside([] { return SHL_IsAttached() && win::ScriptFinished(); }, sim::Sec(120));
      if (!up) std::fprintf(stderr, "kvsim admin: --attach: the console did not attach\n");
    }
    if (up && !shot.empty()) {
      const win::DWORD from = win::GetTickCount();
      win::WaitFromOutside([&] { return win::GetTickCount() - from >= 300; }, sim::Sec(10));
      win::PaintAllNow();
      written = win::WriteScreenshot(shot);
    }
    // With a window the person works until they exit the console.
    if (up && window.window) win::WaitFromOutside([] { return win::GetModuleHandle("KVADMIN") == 0; }, sim::Sec(86400 * 365));
    const win::HWND task = win::GetModuleHandle("KVADMIN") != 0 && SHL_State()->task != 0
                               ? xvt::NativeHandle(SHL_State()->task)
                               : win::FindWindow(nullptr, "Kestrova KV Administrator");
    // Attached, the console asks before it exits.
    if (task != 0 && attach && SHL_IsAttached()) win::RunScript(win::Script().Wait(100).Answer("Yes"));
    if (task != 0) win::PostMessage(task, win::WM_CLOSE, 0, 0);
    ended = win::WaitFromOutside([] { return win::GetModuleHandle("KVADMIN") == 0; }, sim::Sec(120));
    if (win::SessionRunning()) win::EndSession();
  };
  boot::Workstation ws(world, &inet, std::move(s));
  if (!ws.ok()) {
    std::fprintf(stderr, "kvsim admin: %s\n", ws.status().c_str());
    return 1;
  }
  display::Watch watch(window.on, static_cast<int>(window.scale));
  std::string error;
  if (!watch.Open(world, {{"console", &ws.machine()}}, &error)) {
    std::fprintf(stderr, "kvsim admin: --window: %s\n", error.c_str());
    return 1;
  }
  world.RunUntil([&] { return ws.finished() || watch.closed(); },
                 world.Now() + (window.window ? sim::Sec(86400 * 365) : sim::Sec(600)));
  const bool closed = watch.closed();
  watch.CloseAll();
  if (shot.empty()) return closed || ended ? 0 : 1;
  if (!written) {
    std::fprintf(stderr, "kvsim admin: cannot write '%s'\n", shot.c_str());
    return 2;
  }
  std::printf("screenshot written to %s\n", shot.c_str());
  return ended || closed ? 0 : 1;
}

}  // namespace kvadmin
