// The setup scenario (see kvsim_setup.h). It plays the operator and the destination screens:
// the server and directory are chosen and queued as the screens do, then the gauge runs.
#include "setup/kvsim_setup.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/shell.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/world.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"
#include "setup/dist/distribution.h"
#include "setup/install.h"
#include "setup/kvsetup.h"
#include "setup/kvsim_script.h"
#include "tools/kvsim/args.h"

namespace kvsetup {
namespace {

namespace fs = std::filesystem;
// The internetwork, the file server and the workstation must all use this one number to reach each
// other.
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);

// A file that cannot be opened gives an empty string, so the report then shows its heading with
// nothing below it.
std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the body as a task of its own while the caller waits outside, up to an hour of simulated
// time. True means only that the body ran to its end; a body with a result to report must set a
// captured variable, as Operate does with chosen.
bool InTask(const std::function<void()>& body) {
  bool ended = false;
  win::StartTask("operator", [&] {
    body();
    ended = true;
  });
  return win::WaitFromOutside([&] { return ended; }, sim::Sec(3600));
}

// Text beyond 511 characters is cut off, which limits what BoxSays can find.
std::string TextOf(win::HWND w) {
  char t[512] = {};
  win::GetWindowText(w, t, sizeof t);
  return t;
}

// The message is the text of a child control, not of the box itself, so the direct children are
// searched for the part. A box that is absent or hidden counts as not saying it.
bool BoxSays(const std::string& part) {
  const win::HWND w = win::FindWindow(nullptr, "KV Setup");
  if (w == 0 || !win::IsWindowVisible(w)) return false;
  for (win::HWND c = win::GetWindow(w, win::GW_CHILD); c; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    if (TextOf(c).find(part) != std::string::npos) return true;
  }
  return false;
}

bool Up(const char* caption) {
  const win::HWND w = win::FindWindow(nullptr, caption);
  return w != 0 && win::IsWindowVisible(w);
}

// Waits for the script last given to RunScript and returns "" on success, so callers can pass any
// other text straight on as their own failure.
std::string Finish() {
  if (!win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(600))) return "the script did not finish";
  return win::ScriptFailure();
}

// The operator's part: returns "" or what went wrong.
std::string Operate(boot::Workstation* ws, const std::string& disks, const std::string& screenshot) {
  // The installer needs a supervisor login before it starts. The password must match the one
  // KvsimSetupMain gives the server.
  if (!InTask([] { nw::nwnetapi::LoginToFileServer("SUPERVISOR", 1, "Secret"); })) return "the login did not end";
  win::StartTask("start", [] { win::WinExec("C:\\TEMP\\KVSETUP.EXE A:\\KVSetup.EXE", win::SW_SHOWNORMAL); });
  // startup_checks leaves -1 for 0 or 1 when the checks end, so the wait stops on either result
  // and the second test tells a refusal from a pass.
  if (!win::WaitFromOutside([] { return INS_S().startup_checks >= 0; }, sim::Sec(600)) || INS_S().startup_checks != 1) {
    return "the start-up checks did not pass";
  }
  // chosen starts false, so each early return in the task below is reported as a failed
  // preparation.
  bool chosen = false, done = false;
  InTask([&] {
    INS_tState& s = INS_S();
    if (NWS_SelectServer(0, "FS1") != 0) return;
    std::string volume, dir, dest, system;
    if (NWS_ParseServerPath(0, "SYS:\\KESKV", &volume, &dir) != 0) return;
    if (NWS_ResolveSystemDir(volume, "SYS:\\KESKV", &dest, &system) != 0) return;
    // These fields stand in for the screens' choices and must be set before the install task
    // starts, which builds its queue from server_system and server_dir.
    s.server_dir = dest;
    s.server_volume = volume;
    s.server_subdir = dir;
    s.server_system = system;
    s.sys_drive = NWS_S().sys_drive;
    // The base directory comes first because the other two calls build on it; the chain stops at
    // the first failure.
    chosen = INS_PrepareDir(0, dest.c_str()) == 0 && INS_CreateServerDirs(0, dest.c_str()) == 0 &&
             INS_CreateNodePrepDirs(0, dest.c_str()) == 0;
  });
  if (!chosen) return "the destination could not be prepared";
  // Three floppy prompts (disks 3, 1 and 2, in the queue's order), each answered after the
  // disk asked for is in the drive.
  win::RunScript(win::Script().Wait(30000).Answer("OK").Wait(30000).Answer("OK").Wait(30000).Answer("OK"));
  // The gauge holds its task until the installation ends, so it gets one of its own and this
  // function stays free to change disks and answer questions. done is set once the gauge has
  // returned.
  win::StartTask("install", [&done] {
    INS_tState& s = INS_S();
    // i carries the position in the queue from one call to the next, and INS_EndQueue closes the
    // queue there.
    int i = 0;
    INS_QueueTapeServer(&i, s.server_system.c_str(), s.server_dir.c_str());
    INS_QueueNodePrep(&i, s.server_dir.c_str());
    INS_EndQueue(i);
    INS_ShowInstallGauge(0);
    done = true;
  });
  // The order must match the prompts. Disk 1 is in the drive at boot but gives way to disk 3, so
  // it has to be put in again. The 30 seconds before each OK leave time for the change.
  for (int disk : {3, 1, 2}) {
    const std::string want = "Please insert floppy number " + std::to_string(disk);
    if (!win::WaitFromOutside([&] { return BoxSays(want); }, sim::Sec(600))) return "no prompt for disk " + std::to_string(disk);
    ws->InsertDisk('A', disks + "/" + kvdist::DiskLabel(disk), kvdist::DiskLabel(disk));
  }
  if (std::string f = Finish(); !f.empty()) return f;
  // Each system file: modify (a look in Notepad declined).
  for (int edit = 0; edit < 2; ++edit) {
    if (!win::WaitFromOutside([] { return Up("System File Modification"); }, sim::Sec(600))) return "no ASKMODIFY";
    // Taken while the first question is still up, before the script below closes it; the redraw
    // brings the picture up to date.
    if (edit == 0 && !screenshot.empty()) {
      win::RedrawScreen();
      if (!win::WriteScreenshot(screenshot)) return "cannot write " + screenshot;
    }
    win::RunScript(win::Script().Click(win::IDOK).Wait(30000).Answer("No"));
    if (std::string f = Finish(); !f.empty()) return f;
  }
  if (!win::WaitFromOutside([] { return Up("Fast Setup Complete"); }, sim::Sec(600))) return "no completion";
  win::RunScript(win::Script().Click(win::IDOK));
  if (std::string f = Finish(); !f.empty()) return f;
  if (!win::WaitFromOutside([&] { return done; }, sim::Sec(600))) return "the gauge did not end";
  // Posted rather than sent, so this call does not wait for the installer to close; the module's
  // disappearance then shows that it has ended.
  win::PostMessage(INS_S().main, win::WM_COMMAND, SUI_kCmdExit, 0);
  if (!win::WaitFromOutside([] { return win::GetModuleHandle("KVSETUP") == 0; }, sim::Sec(600))) return "KVSetup did not end";
  return "";
}

// The person at the drive: the disk a floppy prompt asks for goes into drive A:.
struct DiskHand {
  boot::Workstation* ws;
  std::string disks;
  // Must agree with the disk KvsimSetupMain puts in drive A: at boot, since Watch ignores a prompt
  // for the disk it believes is there.
  int inserted = 1;
  // Called at every poll of the script wait. A prompt for disk 3 inserts it once; later polls see
  // inserted at 3 and leave the drive alone while the box is still up. Answering the box is left
  // to the script.
  void Watch() {
    for (int disk = 1; disk <= 3; ++disk) {
      if (disk != inserted && BoxSays("Please insert floppy number " + std::to_string(disk))) {
        ws->InsertDisk('A', disks + "/" + kvdist::DiskLabel(disk), kvdist::DiskLabel(disk));
        inserted = disk;
      }
    }
  }
};

// The operator's part from a script: the steps through the screens, the disks on request.
std::string OperateScript(boot::Workstation* ws, const std::string& disks, const OperatorScript& script,
                          const std::string& screenshot) {
  if (!InTask([] { nw::nwnetapi::LoginToFileServer("SUPERVISOR", 1, "Secret"); })) return "the login did not end";
  // A:\KVSET from the first disk, which starts KVSetup from its copy in TEMP.
  win::StartTask("start", [] { win::WinExec("A:\\KVSET.EXE", win::SW_SHOWNORMAL); });
  if (!win::WaitFromOutside([] { return INS_S().startup_checks >= 0; }, sim::Sec(600)) || INS_S().startup_checks != 1) {
    return "the start-up checks did not pass";
  }
  DiskHand hand{ws, disks};
  bool shot = false;
  for (size_t i = 0; i < script.segments.size(); ++i) {
    win::RunScript(script.segments[i]);
    // The condition also does work: it changes disks while the script runs, because the script
    // itself has no step for that.
    if (!win::WaitFromOutside([&] {
          hand.Watch();
          return win::ScriptFinished();
        }, sim::Sec(7200))) {
      return "the script did not finish";
    }
    if (std::string f = win::ScriptFailure(); !f.empty()) return f;
    const bool last = i + 1 == script.segments.size();
    // Every segment but the last ended at a screenshot step. With one such step there are two
    // segments and the picture is taken after the first; with none, the single segment gives a
    // picture at its end. Later screenshot steps write nothing, as shot is already set.
    if (!screenshot.empty() && !shot && (!last || script.segments.size() == 1)) {
      win::RedrawScreen();
      if (!win::WriteScreenshot(screenshot)) return "cannot write " + screenshot;
      shot = true;
    }
  }
  // Nothing here posts the exit command as Operate does, so the script's own steps must close the
  // installer.
  if (!win::WaitFromOutside([] { return win::GetModuleHandle("KVSETUP") == 0; }, sim::Sec(600))) {
    return "KVSetup did not end after the script";
  }
  return "";
}

}  // namespace

// Returns 0 after a good run, 1 when the run failed and 2 when no working folder could be made;
// otherwise the option parser's own code is passed on.
int KvsimSetupMain(int argc, char** argv) {
  uint64_t seed = 1;
  std::string screenshot;
  kvsim::Options opts("kvsim setup",
                      "KVSetup installs the Tape Server and the Workstation Installer from the distribution disks");
  opts.Seed(&seed);
  std::string script_path;
  OperatorScript script;
  opts.OutputFile("--screenshot",
                  "the screen as a PNG file: at the first system-file question, or with --script at its first "
                  "screenshot step (at its end when it has none)",
                  &screenshot);
  opts.Text("--script", "FILE", "the operator's steps through the setup screens (see setup/kvsim_script.h)",
            &script_path, [&script](const std::string& v, std::string* why) {
              // The script is read during option parsing, so a bad file is refused before any
              // folder or machine is made.
              return ReadOperatorScript(v, &script, why);
            });
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;

  char tmpl[] = "/tmp/kvsim_setup_XXXXXX";
  // mkdtemp writes the folder's real name into tmpl, so root is copied from it only afterwards.
  if (!::mkdtemp(tmpl)) {
    std::fprintf(stderr, "kvsim setup: cannot make a folder for the run\n");
    return 2;
  }
  const std::string root = tmpl;
  // C becomes the workstation's drive C:, sys the server's SYS volume, and disks holds the floppy
  // folders.
  for (const char* d : {"C/TEMP", "C/WINDOWS/SYSTEM", "sys", "disks"}) fs::create_directories(root + "/" + d);
  // From here on an empty failure means all is well so far, and the later stages test it before
  // they go on.
  std::string failure = kvdist::WriteDisks(root + "/disks");
  std::string report;
  if (failure.empty()) {
    // The machines live in this block, so they are gone before their folders are removed below.
    sim::World world({.seed = seed});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    fss.config.volumes = {{"SYS", root + "/sys"}};
    fss.config.supervisor_password = "Secret";
    fss.config.login_script = "MAP F:=SYS:\r\n";
    boot::FileServerMachine server(inet, fss);
    boot::WindowsWorkstationSettings s;
    s.dos.network = kNet;
    s.dos.node = 0x1B0001;
    s.dos.server = &server.server();
    s.dos.netware_shell = true;
    s.dos.drive_c = root + "/C";
    // The label and folder are those of disk 1, which DiskHand counts as already inserted.
    s.dos.drives = {boot::Drive{'A', dos::DriveKind::kRemovable, root + "/disks/KVWIN_1", "KVWIN_1"}};
    s.dos.programs = {KvSetupProgram("C:\\TEMP\\KVSETUP.EXE"), {"C:\\WINDOWS\\SYSTEM\\BWCC.DLL", "BWCC", nullptr},
                      {"C:\\WINDOWS\\NOTEPAD.EXE", "NOTEPAD", nullptr}};
    s.dos.autoexec = "@ECHO OFF\r\nSET TEMP=C:\\TEMP\r\nWIN\r\n";
    // KVSET.EXE is added only for a script run, since OperateScript starts it while Operate starts
    // KVSETUP.EXE directly.
    if (!script_path.empty()) s.dos.programs.push_back(KvSetProgram("A:\\KVSET.EXE"));
    s.win_ini_more = "\n";
    // The callback needs the workstation, but the settings holding it are moved into the
    // constructor first. It therefore captures this pointer by reference, and the pointer is
    // filled in before the world runs.
    boot::Workstation* ws_ptr = nullptr;
    s.win.on_started = [&] {
      failure = script_path.empty() ? Operate(ws_ptr, root + "/disks", screenshot)
                                    : OperateScript(ws_ptr, root + "/disks", script, screenshot);
      // Ending the session after a failure too lets the workstation finish, so the run need not
      // last until its time limit.
      if (win::SessionRunning()) win::EndSession();
    };
    if (!server.ok()) {
      failure = server.status();
    } else {
      boot::Workstation ws(world, &inet, std::move(s));
      ws_ptr = &ws;
      if (!ws.ok()) {
        failure = ws.status();
      } else {
        world.RunUntil([&] { return ws.finished(); }, world.Now() + sim::Sec(36000));
        // An earlier failure is kept, as it is nearer the cause than the timeout.
        if (!ws.finished() && failure.empty()) failure = "the workstation did not end";
      }
    }
    // A script run must leave C:\TEMP empty. If several entries remain, the last one met is named.
    if (failure.empty() && !script_path.empty()) {
      // KVset's working copies are gone again with KVSetup's exit.
      for (const auto& e : fs::directory_iterator(root + "/C/TEMP")) failure = "left in C:\\TEMP: " + e.path().filename().string();
    }
    if (failure.empty()) {
      report += "installed on FS1/SYS:\n";
      for (const char* dir : {"SYSTEM", "KESKV", "KESKV/NODEPREP", "KESKV/NODEPREP/PUMP/DOS", "KESKV/NODEPREP/PUMP/WIN",
                              "KESKV/NODEPREP/PUMP/WIN/SYSTEM"}) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root + "/sys/" + dir)) {
          // Subfolders and names beginning with a period are left out; the subfolders of interest
          // have their own entries in the list above.
          if (e.is_regular_file() && e.path().filename().string()[0] != '.') names.push_back(e.path().filename().string());
        }
        // Directory iteration has no fixed order, so sorting keeps the report the same from run to
        // run.
        std::sort(names.begin(), names.end());
        report += "  " + std::string(dir) + ":";
        for (const std::string& n : names) report += " " + n;
        report += "\n";
      }
      for (const char* file : {"SYSTEM/AUTOEXEC.NCF", "PUBLIC/NET$LOG.DAT", "SYSTEM/KESKV.CFG", "KESKV/NODEPREP/NODEPREP.CFG"}) {
        std::string text = Slurp(root + "/sys/" + file);
        std::string clean;
        // Drops carriage returns, so "A\r\nB" is printed with a plain line feed between the two.
        for (char c : text) {
          if (c != '\r') clean += c;
        }
        report += std::string("--- ") + file + "\n" + clean;
      }
    }
  }
  // With an error code the removal does not throw, and a folder that cannot be deleted leaves the
  // run's result as it was.
  std::error_code ec;
  fs::remove_all(root, ec);
  if (!failure.empty()) {
    // The seed is printed so that the same run can be repeated with it.
    std::fprintf(stderr, "kvsim setup: %s (seed %llu)\n", failure.c_str(), static_cast<unsigned long long>(seed));
    return 1;
  }
  std::fputs(report.c_str(), stdout);
  return 0;
}

}  // namespace kvsetup
