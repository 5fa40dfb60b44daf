// The "kvsim admin" scenario (see kvsim_admin.h).
#include "admin/shell/kvsim_admin.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "admin/shell/att_attach.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/install.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/trees/tree_node.h"
#include "admin/trees/pump_world.h"
#include "netlib/nlstart/install.h"
#include "peers/tapeserver/console_jobs.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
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
#include "setup/kvsim_script.h"
#include "tools/kvsim/args.h"

namespace kvadmin {

namespace {

// What the pump's C: holds in a scripted run: a few folders and files to browse and tag.
bool WritePumpDisk(const std::string& c) {
  namespace fs = std::filesystem;
  struct File {
    const char* path;
    const char* text;
  };
  constexpr File kFiles[] = {
      {"AUTOEXEC.BAT", "@ECHO OFF\r\n"},
      {"DOCS/REPORT.TXT", "The quarter's report.\r\n"},
      {"DOCS/LETTER.TXT", "Dear customer,\r\n"},
      {"DOCS/PLANS/SPRING.TXT", "Plant the beans.\r\n"},
      {"DOCS/PLANS/AUTUMN.TXT", "Harvest the beans.\r\n"},
      {"GAMES/CHESS.EXE", "MZ"},
      {"WORK/LEDGER.DAT", "0000"},
  };
  std::error_code ec;
  for (const File& f : kFiles) {
    const fs::path p = fs::path(c) / f.path;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream(p, std::ios::binary) << f.text;
    if (!fs::exists(p)) return false;
  }
  return true;
}

}  // namespace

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
  opts.OutputFile("--screenshot",
                  "the PNG file to write (needed without --window); with --script the screen at"
                  "\n                         the script's first screenshot step, or at its end when it has none",
                  &shot);
  std::string script_path;
  kvsetup::OperatorScript script;
  opts.Text("--script", "FILE",
            "an operator's steps at the console (see setup/kvsim_script.h), with a"
            "\n                         pump's workstation (WS1PUMP, a few folders and files on its C:) on the network",
            &script_path, [&script](const std::string& v, std::string* why) {
              return kvsetup::ReadOperatorScript(v, &script, why);
            });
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
  // With a script: the pump's workstation and the stand-in's store in a folder of the run,
  // removed at the end; the store made before, so that the console finds its database known.
  struct Folder {
    std::string path;
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  } work;
  tapeserver::TapeServerConfig config;
  if (!script_path.empty()) {
    char tmpl[] = "/tmp/kvsimadminXXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
      std::fprintf(stderr, "kvsim admin: no folder for the pump's workstation\n");
      return 1;
    }
    work.path = tmpl;
    if (!WritePumpDisk(work.path + "/C")) {
      std::fprintf(stderr, "kvsim admin: cannot write %s\n", work.path.c_str());
      return 1;
    }
    config.store_path = work.path + "/kvtape.db";
    tapeserver::Store made(config.store_path);
  }
  tapeserver::TapeServer* tape = nullptr;
  fss.services = {tapeserver::StandInService(&tape, config)};
  boot::FileServerMachine server(inet, fss);
  if (!server.ok()) {
    std::fprintf(stderr, "kvsim admin: %s\n", server.status().c_str());
    return 1;
  }
  // Declared after the file server: its job runner uses the stand-in until it goes.
  PumpWorld pump;
  const bool scripted = !script_path.empty();
  if (scripted) {
    // The Tape Server's file drive, found by a device scan: its device set is what media sets
    // of type FILE and backups choose.
    tape->AddDrive(3, 1, "DISK");
    tape->ScanDrives();
    // A media set and a device set for the backups the script submits.
    tapeserver::AddDiskMediaAndDevices(*tape);
    // The pump's E: takes what a script restores elsewhere.
    std::error_code made_e;
    std::filesystem::create_directories(work.path + "/E", made_e);
    if (const std::string e = pump.Start(world, inet, server.server(), *tape, work.path + "/C", work.path, work.path + "/E");
        !e.empty()) {
      std::fprintf(stderr, "kvsim admin: %s\n", e.c_str());
      return 1;
    }
  }
  std::string failure;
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
    if (up && scripted) {
      // The operator's steps, once the pump serves; the screen at the first screenshot step.
      up = pump.WaitReady(sim::Sec(900));
      if (!up) failure = "the pump's workstation did not start serving";
      for (size_t i = 0; up && i < script.segments.size(); ++i) {
        win::RunScript(script.segments[i]);
        if (!win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(3600))) {
          failure = "the script did not finish";
        } else {
          failure = win::ScriptFailure();
        }
        if (!failure.empty()) break;
        // A segment before a screenshot step, or the whole script when it has none.
        const bool last = i + 1 == script.segments.size();
        if (!written && !shot.empty() && (!last || script.segments.size() == 1)) {
          win::PaintAllNow();
          written = win::WriteScreenshot(shot);
          if (!written) break;
        }
      }
      up = up && failure.empty();
      pump.Finish();
    }
    if (up && !shot.empty() && !written) {
      const win::DWORD from = win::GetTickCount();
      win::WaitFromOutside([&] { return win::GetTickCount() - from >= 300; }, sim::Sec(10));
      win::PaintAllNow();
      written = win::WriteScreenshot(shot);
    }
    // With a window the person works until they exit the console.
    if (up && window.window) win::WaitFromOutside([] { return win::GetModuleHandle("KVADMIN") == 0; }, sim::Sec(86400 * 365));
    // A scripted operation is given up before the console exits (Yes when it asks).
    if (scripted && win::GetModuleHandle("KVADMIN") != 0 && SHL_OperationWindow() != 0) {
      win::RunScript(win::Script().Wait(100).Answer("Yes"));
      win::PostMessage(xvt::NativeHandle(SHL_OperationWindow()), win::WM_CLOSE, 0, 0);
      win::WaitFromOutside([] { return SEL_TreeState()->network_window == 0 && win::ScriptFinished(); }, sim::Sec(120));
    }
    const win::HWND task = win::GetModuleHandle("KVADMIN") != 0 && SHL_State()->task != 0
                               ? xvt::NativeHandle(SHL_State()->task)
                               : win::FindWindow(nullptr, "Kestrova KV Administrator");
    // Attached, the console asks before it exits.
    // (and, with a backup whose tags changed, gives it up when asked)
    if (task != 0 && SHL_IsAttached()) win::RunScript(win::Script().Wait(100).Answer("Yes").Wait(100).Answer("Yes"));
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
  world.RunUntil([&] { return (ws.finished() && pump.Done()) || watch.closed(); },
                 world.Now() + (window.window ? sim::Sec(86400 * 365) : sim::Sec(scripted ? 3600 : 600)));
  const bool closed = watch.closed();
  watch.CloseAll();
  pump.Finish();
  if (!failure.empty()) {
    std::fprintf(stderr, "kvsim admin: --script: %s\n", failure.c_str());
    return 1;
  }
  if (shot.empty()) return closed || ended ? 0 : 1;
  if (!written) {
    std::fprintf(stderr, "kvsim admin: cannot write '%s'\n", shot.c_str());
    return 2;
  }
  std::printf("screenshot written to %s\n", shot.c_str());
  return ended || closed ? 0 : 1;
}

}  // namespace kvadmin
