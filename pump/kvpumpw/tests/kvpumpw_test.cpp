// KVPumpW on a Windows workstation with the file server, started from WIN.INI's run= line or
// by a person (WinExec): the SPX and loader checks, KVPump.CFG's cases and the Pump Parameters
// dialog, single instance, the switches, the log list, the status line and the exit, and
// screenshots of the window and its dialogs. A failing test prints its seed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/util/pwd.h"
#include "netlib/nlstart/install.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/startup.h"
#include "platform/win16/tests/strict.h"
#include "platform/win16/user.h"
#include "pump/kvpumpw/install.h"
#include "pump/kvpumpw/kvpumpw.h"
#include "pump/pcp_xfer.h"
#include "pump/pmp_engine.h"

namespace kvpumpw {
namespace {

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
constexpr char kExe[] = "C:\\KV\\KVPUMPW.EXE";

// KVPump.CFG's bytes: format word, name, password bytes as stored, server.
std::string ConfigBytes(const std::string& name, const std::string& password, const std::string& server,
                        uint16_t format = 0x0101) {
  // Zero filling leaves the unused tail of both fields as zero bytes, so a short name is
  // terminated, and equal arguments give equal bytes. The copy stops at the field's size, so a
  // text that filled the field would have no terminator.
  pmp_tConfig c{};
  std::memcpy(c.name, name.data(), std::min(name.size(), sizeof c.name));
  std::memcpy(c.server, server.data(), std::min(server.size(), sizeof c.server));
  uint8_t bytes[130];
  // The name must be in place first, because it is the key for the scrambling. Done earlier, the
  // password would be keyed by an empty name and would not match the one stored under this name.
  WPUMP_ScramblePassword(password.c_str(), c.name, c.password);
  WPUMP_EncodeConfig(&c, bytes);
  // The format word goes over the first two bytes after the encoding, low byte first, so 0x0102
  // becomes 02 01. Put in before WPUMP_EncodeConfig, it could be overwritten by it.
  bytes[0] = static_cast<uint8_t>(format);
  bytes[1] = static_cast<uint8_t>(format >> 8);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Declared ahead because PumpWs::Run waits with it, while its definition stands with the other
// helpers below.
void Pass(win::DWORD ms);

// One workstation (C: on a folder of the run) with the network library and KVPUMPW.EXE in
// C:\KV, and the file server.
class PumpWs {
 public:
  // The seed goes to the world that Run builds and into the failure texts. mkdtemp replaces the
  // X's in tmpl in place. When it fails, root_ is left empty, which fails the test here and keeps
  // the destructor from removing a folder it did not make.
  PumpWs() : seed_(sim::testing::TestSeed(22)), trace_(seed_) {
    char tmpl[] = "/tmp/kvpumpwXXXXXX";
    root_ = ::mkdtemp(tmpl) ? tmpl : "";
    EXPECT_FALSE(root_.empty());
    std::filesystem::create_directories(root_ + "/C/KV");
  }
  ~PumpWs() {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }
  // The path is relative to the run's folder, and drive C: is its subfolder C, so
  // "C/KV/KVPUMP.CFG" is C:\KV\KVPUMP.CFG to the program. The temporary stream is closed at the
  // end of the statement, so the bytes are on the disk before Run starts.
  void Put(const std::string& rel, const std::string& content) {
    std::ofstream(Host(rel), std::ios::binary) << content;
  }
  // A file that does not exist reads as an empty string, the same as an empty file. The test of
  // the cancelled dialog relies on this to show that nothing was written.
  std::string Read(const std::string& rel) const {
    std::ifstream f(Host(rel), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // WIN.INI's run= line ("" none: the body starts the pump itself); load= starts the loader.
  std::string run = std::string(kExe);
  // These switches are read when Run builds the workstation, so a test sets them before calling
  // it. load_loader starts NLSTART.EXE with Windows, loader_on_disk decides whether the program
  // exists there at all, and spx whether the client has SPX.
  bool load_loader = true;
  bool loader_on_disk = true;
  bool spx = true;

  // Builds the network, the file server and the workstation, and runs `body` from on_started once
  // Windows is up. The body runs outside a task there, which is why the helpers wait with
  // WaitFromOutside and go through InTask. An ASSERT that fails in the body leaves just the body,
  // so the clean-up after it still runs.
  void Run(const std::function<void()>& body) {
    sim::World world({.seed = seed_});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    boot::FileServerMachine server(inet, fss);
    ASSERT_TRUE(server.ok()) << server.status();
    boot::WindowsWorkstationSettings s;
    s.dos.name = "ws1";
    s.dos.network = kNet;
    s.dos.node = 0x1B0001;
    s.dos.server = &server.server();
    s.dos.drive_c = Host("C");
    s.dos.client.spx.installed = spx;
    s.dos.programs = netlib::NetworkLibraryPrograms();
    // This takes the last program off the list, so it has to come before the pump is added. After
    // that line it would remove the pump and leave the loader.
    if (!loader_on_disk) s.dos.programs.pop_back();   // NLSTART.EXE
    s.dos.programs.push_back(KvPumpWProgram(kExe));
    s.load = load_loader ? "NLSTART.EXE" : "";
    s.run = run;
    if (s.load.empty() && s.run.empty()) s.win_ini_more = "\n";
    bool done = false;
    win::testing::StrictVerdict verdict;
    s.win.on_started = [&] {
      // The loader finishes its own start first (its blocks are its own, not the pump's).
      if (load_loader && spx) {
        // Up to 60 simulated seconds for the loader's window, then two more for the rest of its
        // start. Without SPX this wait is skipped, so such a body cannot count on the loader
        // having a window.
        EXPECT_TRUE(win::WaitFromOutside([] { return win::FindWindow("NLSTART", nullptr) != 0; }, sim::Sec(60)));
        Pass(2000);
      }
      const win::testing::StrictCounts start = win::testing::BeginStrict();
      body();
      // Whatever the body left running ends before the strict verdict.
      if (win::GetModuleHandle("KVPUMPW") != 0) {
        const win::HWND w = win::FindWindow("BLDWPUMP", nullptr);
        if (w != 0) win::PostMessage(w, win::WM_COMMAND, WPUMP_kCmdExit, 0);
        EXPECT_TRUE(PumpEnded());
      }
      // A loader the pump started goes too, so what it holds is not counted as the pump's.
      if (!load_loader && win::FindWindow("NLSTART", "Vezuze NetWare SPX RPC") != 0) {
        win::PostMessage(win::FindWindow("NLSTART", nullptr), win::WM_CLOSE, 0, 0);
        EXPECT_TRUE(win::WaitFromOutside([] { return win::GetModuleHandle("NLSTART") == 0; }, sim::Sec(60)));
      }
      // The verdict is kept outside the callback and judged once the world has stopped, since the
      // session is still up at this point.
      verdict = win::testing::EndStrict(start);
      done = true;
      // Ending the session lets the workstation finish, which is what RunUntil waits for. A
      // session that the body already ended is left alone.
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(world, &inet, std::move(s));
    ASSERT_TRUE(ws.ok()) << ws.status();
    // The limit is 36000 simulated seconds, ten hours, far above the waits inside a body. A hang
    // therefore shows up as `done` still being false, with the seed in the message, and not as a
    // test that runs on.
    world.RunUntil([&] { return ws.finished(); }, world.Now() + sim::Sec(36000));
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_;
    // With an empty run= line the pump started inside the counted stretch, so what it takes and
    // gives back must balance exactly. Otherwise its start lies before the count and its exit
    // inside it: three fonts made earlier and deleted now count as -3, so zero or less is
    // accepted.
    if (run.empty()) {
      EXPECT_TRUE(verdict.Clean()) << verdict.Describe() << "seed " << seed_;
    } else {
      // Started by WIN before the check began: what the pump took then is given back during it.
      EXPECT_TRUE(verdict.invalid_calls.empty() && verdict.gdi_objects_left <= 0 && verdict.global_blocks_left <= 0)
          << verdict.Describe() << "seed " << seed_;
    }
  }

  // A module handle of 0 means that no instance is loaded. That is also true before the first
  // start, so after a WinExec it tells something only once the start is known to have worked.
  static bool PumpEnded() {
    return win::WaitFromOutside([] { return win::GetModuleHandle("KVPUMPW") == 0; }, sim::Sec(120));
  }

 private:
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  std::string root_;
};

// Runs `body` as a Windows task of its own and waits for its end, for calls such as SendMessage
// and WinExec that belong in a task. The lambda holds references to the caller's locals, which is
// fine because the caller stays here until it has ended.
void InTask(const std::function<void()>& body) {
  bool ended = false;
  win::StartTask("body", [&] {
    body();
    ended = true;
  });
  EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(3600)));
}

// Gives back WinExec's result, where values above 32 mean the program started and lower ones are
// error codes. If the task never got to the call, the 0 set here reads as a failure as well.
win::UINT Start(const std::string& args) {
  win::UINT r = 0;
  const std::string line = args.empty() ? std::string(kExe) : std::string(kExe) + " " + args;
  InTask([&] { r = win::WinExec(line.c_str(), win::SW_SHOWNORMAL); });
  return r;
}

win::HWND Main() { return win::FindWindow("BLDWPUMP", nullptr); }

std::string Text(win::HWND w) {
  char text[256] = {};
  win::GetWindowText(w, text, sizeof text);
  return text;
}

// The fields and the log list are items of the main window's first child and not of the main
// window itself, so Field and LogLines look them up through this handle.
win::HWND Layout() { return win::GetWindow(Main(), win::GW_CHILD); }
std::string Field(int id) { return Text(win::GetDlgItem(Layout(), id)); }

// Reads the list from index 0, the oldest line, to the newest. If the list box cannot be asked,
// the count is LB_ERR, which is -1, so the loop does not run and the result is empty. Callers
// therefore assert that there are lines before looking at them.
std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  InTask([&] {
    const win::HWND list = win::GetDlgItem(Layout(), WPUMP_kLogList);
    const int n = static_cast<int>(win::SendMessage(list, win::LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char line[512] = {};
      win::SendMessage(list, win::LB_GETTEXT, static_cast<win::WPARAM>(i), static_cast<win::LPARAM>(win::FarPtrFrom(line)));
      lines.push_back(line);
    }
  });
  return lines;
}

// Waits until the pump runs under `name`: its title names it.
bool Running(const std::string& name) {
  // The title alone is not enough, since tests read the fields straight afterwards: the child with
  // the fields must exist and its name field must be filled. The title has the bare name even on a
  // read-only pump, where the field adds "(read-only)", so callers pass the name without it.
  return win::WaitFromOutside(
      [&] {
        return Main() != 0 && Text(Main()) == "Kestrova KV Client Pump - " + name && Layout() != 0 &&
               !Field(WPUMP_kFieldName).empty();
      },
      sim::Sec(120));
}

void Pass(win::DWORD ms) {
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 it
  // gives 0x200, which is 512 ms. Comparing against start + ms would go wrong there.
  const win::DWORD start = win::GetTickCount();
  win::WaitFromOutside([&] { return win::GetTickCount() - start >= ms; }, sim::Sec(3600));
}

// Runs a script to its end and demands that no step failed. The ASSERT leaves just this function,
// so the caller goes on after a timeout. Where a box is raised by something outside the script,
// tests call win::RunScript themselves beforehand and do not wait yet.
void RunSteps(const win::Script& script) {
  win::RunScript(script);
  ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(120)));
  EXPECT_EQ(win::ScriptFailure(), "");
}

// "#32770" is the window class Windows gives to dialog boxes, so the caption is what tells them
// apart. The result is 0 while no such dialog is open.
win::HWND DialogTitled(const char* caption) { return win::FindWindow("#32770", caption); }

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Without KV_SCREENSHOT_DIR the result is an empty string, and the callers take that as a sign to
// write no picture.
std::string Screenshot(const char* name) {
  const char* dir = std::getenv("KV_SCREENSHOT_DIR");
  return dir ? std::string(dir) + "/" + name : std::string();
}

// --- KVPump.CFG at start ----------------------------------------------------------------------

TEST(KvPumpW, ConfigFileCasesAtStart) {
  const std::string name47(47, 'N');
  struct Case {
    const char* what;
    std::string file;        // "" no file
    bool dialog;             // the Pump Parameters dialog opens
    std::string name;        // the name the pump runs with
  };
  const std::string good = ConfigBytes("WS1PUMP", "secret", "FS1");
  // A file that is absent, one byte short of its 130, of another format or without a name leads to
  // the dialog. The last two rows go straight to running, one of them with 47 characters, the
  // longest name the dialog's edit lets in.
  const Case cases[] = {
      {"missing", "", true, "newpump"},
      {"129 bytes", good.substr(0, 129), true, "newpump"},
      {"bad format word", ConfigBytes("WS1PUMP", "secret", "FS1", 0x0102), true, "newpump"},
      {"empty name", ConfigBytes("", "secret", "FS1"), true, "newpump"},
      {"good", good, false, "WS1PUMP"},
      {"47-character name", ConfigBytes(name47, "secret", ""), false, name47},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PumpWs w;
    if (!c.file.empty()) w.Put("C/KV/KVPUMP.CFG", c.file);
    w.Run([&] {
      // Either window ends this wait, so it shows first that the pump came up at all. Which way it
      // went is then decided below, by the wait for the dialog or by the name it runs under.
      ASSERT_TRUE(win::WaitFromOutside([] { return DialogTitled("Pump Parameters") != 0 || Layout() != 0; },
                                       sim::Sec(120)));
      if (c.dialog) {
        ASSERT_TRUE(win::WaitFromOutside([] { return DialogTitled("Pump Parameters") != 0; }, sim::Sec(120)));
        // The typing starts in the name edit and Tab goes on to the password and then the server.
        // All three are typed in lower case, so the file check after the run can show which of
        // them gets upper-cased.
        RunSteps(win::Script().Type("newpump").Key(win::VK_TAB).Type("pw9").Key(win::VK_TAB).Type("fs1").Click(win::IDOK));
      }
      ASSERT_TRUE(Running(c.name)) << Text(Main());
      EXPECT_EQ(Field(WPUMP_kFieldName), c.name);
      const std::vector<std::string> log = LogLines();
      ASSERT_FALSE(log.empty());
      EXPECT_TRUE(Contains(log, "Registering PUMP as " + c.name));
      EXPECT_EQ(Field(WPUMP_kFieldStatus), "Idle");
      EXPECT_EQ(Field(WPUMP_kFieldLastBackup), "No Backups have completed yet.");
      if (c.dialog) {
        EXPECT_EQ(Field(WPUMP_kFieldServer), "fs1");
        EXPECT_TRUE(Contains(log, "This pump's preferred server: fs1"));
        // No "next time" message: there was no name before.
        for (const win::MessageBoxRecord& b : win::MessageBoxLog()) EXPECT_EQ(b.text.find("next time"), std::string::npos);
        // The password is neither in the log list nor in the debug output.
        for (const std::string& l : log) EXPECT_EQ(l.find("PW9"), std::string::npos) << l;
        // The debug output is searched for the password both as typed and in upper case, the form
        // that goes into the file.
        for (const std::string& l : win::DebugLog()) {
          EXPECT_EQ(l.find("PW9"), std::string::npos) << l;
          EXPECT_EQ(l.find("pw9"), std::string::npos) << l;
        }
      } else {
        // A configuration without a server is shown as <NONE>. The 47-character case was written
        // with an empty server for this.
        EXPECT_EQ(Field(WPUMP_kFieldServer), c.name == "WS1PUMP" ? "FS1" : "<NONE>");
      }
    });
    if (c.dialog) {
      // Written: 130 bytes, the name and server in upper case as typed... as typed, the
      // password upper-cased and scrambled keyed by the name.
      const std::string file = w.Read("C/KV/KVPUMP.CFG");
      // The expected bytes come from the same scrambling and encoding functions the pump library
      // offers. This checks which texts the dialog hands on and how the file is laid out, not the
      // scrambling itself.
      EXPECT_EQ(file, ConfigBytes("newpump", "PW9", "fs1"));
    } else {
      EXPECT_EQ(w.Read("C/KV/KVPUMP.CFG"), c.file) << "the file is left as it was";
    }
  }
}

TEST(KvPumpW, ParametersDialogWantsANameAndCancelWithoutOneEnds) {
  PumpWs w;
  w.Run([&] {
    ASSERT_TRUE(win::WaitFromOutside([] { return DialogTitled("Pump Parameters") != 0; }, sim::Sec(120)));
    if (!Screenshot("kvpumpw_parameters.png").empty()) {
      EXPECT_TRUE(win::WriteScreenshot(Screenshot("kvpumpw_parameters.png")));
    }
    // The edits' limits: 47, 32 and 47 characters; the password edit hides its text.
    const win::HWND d = DialogTitled("Pump Parameters");
    const std::string long_text(60, 'x');
    // Sixty characters go beyond each of the three limits, so the lengths read back are the limits
    // themselves: 47, 32 and 47.
    RunSteps(win::Script().Type(long_text).Key(win::VK_TAB).Type(long_text).Key(win::VK_TAB).Type(long_text));
    EXPECT_EQ(Text(win::GetDlgItem(d, WPUMP_kEditName)).size(), 47u);
    EXPECT_EQ(Text(win::GetDlgItem(d, WPUMP_kEditPassword)).size(), 32u);
    EXPECT_EQ(Text(win::GetDlgItem(d, WPUMP_kEditServer)).size(), 47u);
    EXPECT_NE(win::GetWindowLong(win::GetDlgItem(d, WPUMP_kEditPassword), win::GWL_STYLE) & win::ES_PASSWORD, 0);
    // An empty name is refused and the dialog stays; Cancel then leaves no name: the pump ends.
    InTask([&] { win::SetDlgItemText(d, WPUMP_kEditName, ""); });
    // OK with an empty name raises a message box, which Answer closes by its own OK button. The
    // short wait afterwards lets the dialog take up again before it is looked for.
    RunSteps(win::Script().Click(win::IDOK).Answer("OK").Wait(50));
    ASSERT_FALSE(win::MessageBoxLog().empty());
    EXPECT_EQ(win::MessageBoxLog().back().text, "Please enter a valid pump name.");
    EXPECT_EQ(win::MessageBoxLog().back().caption, "KVPumpW");
    EXPECT_NE(DialogTitled("Pump Parameters"), 0);
    RunSteps(win::Script().Click(win::IDCANCEL));
    EXPECT_TRUE(PumpWs::PumpEnded());
  });
  EXPECT_EQ(w.Read("C/KV/KVPUMP.CFG"), "") << "nothing written after a cancel";
}

// --- The checks -------------------------------------------------------------------------------

TEST(KvPumpW, WithoutSpxOneBoxAndTheProgramEnds) {
  PumpWs w;
  w.spx = false;
  // The file is a good one, so the missing SPX is the one reason left for the pump to stop before
  // its window opens.
  w.Put("C/KV/KVPUMP.CFG", ConfigBytes("WS1PUMP", "secret", ""));
  w.Run([&] {
    ASSERT_TRUE(PumpWs::PumpEnded());
    std::vector<win::MessageBoxRecord> ours;
    // The box log covers the whole session, in which the loader is started too, so just the boxes
    // with the pump's own caption are counted.
    for (const win::MessageBoxRecord& b : win::MessageBoxLog())
      if (b.caption == "KVPumpW Error") ours.push_back(b);
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0].text,
              "Could not initialize SPX.  Before continuing, insure that:\n\n"
              "  1.  The IPX/SPX driver is v3.10 or above (IPX or IPXODI)\n"
              "  2.  The Netware Workstation Shell is loaded (NETX or VLM)\n"
              "  3.  The VIPX.386 driver is loaded in SYSTEM.INI");
    EXPECT_EQ(ours[0].style & win::MB_ICONMASK, win::MB_ICONEXCLAMATION);
    EXPECT_EQ(Main(), 0);
  });
}

TEST(KvPumpW, LoaderCheckRunningStartedOldOrMissing) {
  struct Case {
    const char* what;
    bool on_disk, loaded, old_window;
    const char* box;         // the box's text, "" none
    const char* caption;
    bool runs;
  };
  const Case cases[] = {
      {"running", true, true, false, "", "", true},
      {"on the disk, started by the pump", true, false, false, "", "", true},
      {"old loader", false, false, true,
       "Using old versions of NLSTART.EXE and\nNLTRANS.DLL.  Update your system with the\nlatest version as soon as possible",
       "KVPumpW Error", true},
      {"missing", false, false, false, "Couldn't find Kelvan SPX Driver", "Kestrova KV", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PumpWs w;
    // The pump is started by the body, because the old loader's window has to exist before the
    // pump looks for it. It also puts the pump's whole life inside the strict count.
    w.run = "";
    w.load_loader = c.loaded;
    w.loader_on_disk = c.on_disk;
    w.Put("C/KV/KVPUMP.CFG", ConfigBytes("WS1PUMP", "secret", ""));
    w.Run([&] {
      win::HWND old = 0;
      bool old_done = false;
      // Plays an old loader with a window of the class NLSTART under the old title, in a task that
      // dispatches messages until WM_QUIT. The task writes to `old` and `old_done`, which are
      // locals here, so the body must not return before old_done is set.
      if (c.old_window) {
        // An old loader's window, as its program leaves it.
        win::StartTask("oldloader", [&] {
          win::WNDCLASS wc;
          wc.lpfnWndProc = &win::DefWindowProc;
          wc.lpszClassName = "NLSTART";
          win::RegisterClass(&wc);
          old = win::CreateWindow("NLSTART", "Netware (SPX) RPC", win::WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, 0, 0, 0, nullptr);
          win::MSG m;
          while (win::GetMessage(&m, 0, 0, 0)) win::DispatchMessage(&m);
          old_done = true;
        });
        ASSERT_TRUE(win::WaitFromOutside([&] { return old != 0; }, sim::Sec(30)));
      }
      // The answer is queued before the start, because the box comes up while the pump is still
      // starting and would otherwise stand there with nobody to close it.
      if (*c.box) win::RunScript(win::Script().Answer("OK"));
      ASSERT_GT(Start(""), 32u);
      if (c.runs) {
        ASSERT_TRUE(Running("WS1PUMP"));
        // In the case where Windows did not start the loader, finding its window proves that the
        // pump did. With an old loader the old window must still be the one there.
        EXPECT_NE(win::FindWindow("NLSTART", c.old_window ? "Netware (SPX) RPC" : "Vezuze NetWare SPX RPC"), 0);
      } else {
        EXPECT_TRUE(PumpWs::PumpEnded());
        EXPECT_EQ(Main(), 0);
      }
      std::vector<win::MessageBoxRecord> boxes = win::MessageBoxLog();
      if (*c.box) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[0].style & win::MB_ICONMASK, win::MB_ICONEXCLAMATION);
      } else {
        EXPECT_TRUE(boxes.empty());
      }
      if (c.old_window) {
        // No library started: the server's start fails, is logged, and the pump goes on.
        EXPECT_TRUE(Contains(LogLines(), "Error initializing RPC Server Thread.  Aborting."));
        const win::HWND m = Main();
        // The pump is ended here and not left to Run's clean-up, so that it is gone before the
        // loader window it found. WM_QUIT then ends that task's message loop, and the wait keeps
        // the locals alive until the task has finished with them.
        win::PostMessage(m, win::WM_COMMAND, WPUMP_kCmdExit, 0);
        EXPECT_TRUE(PumpWs::PumpEnded());
        win::PostMessage(old, win::WM_QUIT, 0, 0);
        EXPECT_TRUE(win::WaitFromOutside([&] { return old_done; }, sim::Sec(30)));
      }
    });
  }
}

// --- Running ------------------------------------------------------------------------------------

TEST(KvPumpW, SecondStartBringsTheFirstToTheTopAndEnds) {
  PumpWs w;
  w.Put("C/KV/KVPUMP.CFG", ConfigBytes("WS1PUMP", "secret", ""));
  w.Run([&] {
    ASSERT_TRUE(Running("WS1PUMP"));
    const win::HWND first = Main();
    EXPECT_TRUE(win::IsIconic(first)) << "the window starts as an icon";
    ASSERT_GT(Start(""), 32u);
    // Half a second for the second instance to find the first, open its window and end. The usage
    // count below is the number of running instances, so 1 shows that the second one has gone.
    Pass(500);
    EXPECT_EQ(Main(), first);
    EXPECT_FALSE(win::IsIconic(first)) << "opened";
    // One instance left.
    EXPECT_EQ(win::GetModuleUsage(win::GetModuleHandle("KVPUMPW")), 1);
    EXPECT_EQ(Text(first), "Kestrova KV Client Pump - WS1PUMP");
  });
}

TEST(KvPumpW, SwitchesReadOnlyAndWatchdog) {
  struct Case {
    const char* args;
    bool read_only, watchdog;
  };
  // The two switches are independent, and either letter works with a slash or a dash and in either
  // case. The watchdog is on unless switched off, so "/W /r" gives a read-only pump without it,
  // and an unknown "/x" changes nothing.
  const Case cases[] = {{"/R", true, true}, {"-r", true, true}, {"-w", false, false},
                        {"/W /r", true, false}, {"", false, true}, {"/x", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    PumpWs w;
    // As a Program Manager item's command line (WIN.INI's run= takes no arguments).
    w.run = "";
    w.Put("C/KV/KVPUMP.CFG", ConfigBytes("WS1PUMP", "secret", ""));
    w.Run([&] {
      ASSERT_GT(Start(c.args), 32u);
      ASSERT_TRUE(Running("WS1PUMP"));
      const std::string shown = c.read_only ? "WS1PUMP (read-only)" : "WS1PUMP";
      EXPECT_EQ(Field(WPUMP_kFieldName), shown);
      EXPECT_TRUE(Contains(LogLines(), "Registering PUMP as " + shown));
      EXPECT_EQ(PCP_WatchdogOn(), c.watchdog);
      // The engine's open refuses a restore on a read-only pump; a backup opens either way.
      uint32_t handle = 0;
      EXPECT_EQ(pmp_OpenOperation(nullptr, &handle, PMP_kTypeRestore, nullptr), c.read_only ? PMP_kAccessDenied : 0);
      // An opened restore is closed again before the backup is tried. One left open would also
      // make the Exit command in Run's clean-up ask a question that nobody answers.
      if (!c.read_only) {
        EXPECT_EQ(pmp_CloseOperation(handle), 0);
      }
      EXPECT_EQ(pmp_OpenOperation(nullptr, &handle, PMP_kTypeBackup, nullptr), 0);
      EXPECT_EQ(pmp_CloseOperation(handle), 0);
    });
  }
}

TEST(KvPumpW, LogListKeepsTheLastHundredLines) {
  PumpWs w;
  w.Put("C/KV/KVPUMP.CFG", ConfigBytes("WS1PUMP", "secret", ""));
  w.Run([&] {
    ASSERT_TRUE(Running("WS1PUMP"));
    const std::vector<std::string> before = LogLines();
    ASSERT_FALSE(before.empty());
    // A text is cut at its first line end.
    WPUMP_LogMessage("cut %s\nnot shown", "here");
    // Fills the list to exactly 100 lines. With 5 lines at the start, the cut one is the sixth,
    // and i runs from 6 to 99 for 94 more: 5 + 1 + 94 = 100. The next message is then the first to
    // push one out.
    for (size_t i = before.size() + 1; i < 100; ++i) WPUMP_LogMessage("line %zu", i);
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines[0], before[0]);
    EXPECT_EQ(lines[before.size()], "cut here");
    WPUMP_LogMessage("the 101st");
    lines = LogLines();
    ASSERT_EQ(lines.size(), 100u);
    // With a single line at the start, the second oldest is already the cut one, so that is the
    // line which moves to the top.
    EXPECT_EQ(lines[0], before.size() > 1 ? before[1] : "cut here") << "the oldest went";
    EXPECT_EQ(lines.back(), "the 101st");
    win::LRESULT selected = -1;
    InTask([&] { selected = win::SendDlgItemMessage(Layout(), WPUMP_kLogList, win::LB_GETCURSEL, 0, 0); });
    EXPECT_EQ(selected, 99) << "the newest line is selected";
  });
}

TEST(KvPumpW, RenameWhileRunningTakesEffectNextTime) {
  PumpWs w;
  w.Put("C/KV/KVPUMP.CFG", ConfigBytes("WS1PUMP", "secret", "FS1"));
  w.Run([&] {
    ASSERT_TRUE(Running("WS1PUMP"));
    InTask([] { win::ShowWindow(Main(), win::SW_RESTORE); });
    // The window was restored from its icon first so that its menu can be used. The typed name
    // replaces the old one, and the server edit is not touched. The file is then expected to hold
    // no server, although the first one named FS1.
    RunSteps(win::Script().Menu("File/Change Pump Parameters").Type("RENAMED").Key(win::VK_TAB).Type("new").Click(win::IDOK).Answer("OK").Wait(50));
    ASSERT_FALSE(win::MessageBoxLog().empty());
    EXPECT_EQ(win::MessageBoxLog().back().text,
              "The new name and password will take effect the next time you start KVPumpW.");
    EXPECT_EQ(win::MessageBoxLog().back().caption, "KVPumpW");
    // The running pump keeps its name; the file has the new one.
    EXPECT_EQ(Text(Main()), "Kestrova KV Client Pump - WS1PUMP");
    EXPECT_EQ(Field(WPUMP_kFieldName), "WS1PUMP");
    EXPECT_STREQ(pmp_Engine()->pump_name, "WS1PUMP");
    EXPECT_EQ(w.Read("C/KV/KVPUMP.CFG"), ConfigBytes("RENAMED", "NEW", ""));
    // The new name is read at the next start, so the running pump has to be gone first. Otherwise
    // the second start would just bring the old one to the top.
    win::PostMessage(Main(), win::WM_COMMAND, WPUMP_kCmdExit, 0);
    ASSERT_TRUE(PumpWs::PumpEnded());
    ASSERT_GT(Start(""), 32u);
    EXPECT_TRUE(Running("RENAMED"));
  });
}

TEST(KvPumpW, StatusFollowsTheFirstOperationAndExitAsksWhileOneIsOpen) {
  PumpWs w;
  w.Put("C/KV/KVPUMP.CFG", ConfigBytes("WS1PUMP", "secret", ""));
  w.Run([&] {
    ASSERT_TRUE(Running("WS1PUMP"));
    // The requester's name is passed in a buffer of the engine's full name size, with zero bytes
    // after the text.
    char requester[PMP_kNameSize] = "TSRV1";
    uint32_t handle = 0;
    ASSERT_EQ(pmp_OpenOperation(requester, &handle, PMP_kTypeBackup, nullptr), 0);
    // The status line follows the engine with some delay, so the test waits for the text and does
    // not read it once after the open.
    ASSERT_TRUE(win::WaitFromOutside([] { return Field(WPUMP_kFieldStatus) == "Backup In Progress"; }, sim::Sec(10)));
    EXPECT_EQ(Field(WPUMP_kLabelAccessor), "Accessed by:");
    EXPECT_EQ(Field(WPUMP_kFieldAccessor), "TSRV1");
    if (!Screenshot("kvpumpw_busy.png").empty()) {
      InTask([] { win::ShowWindow(Main(), win::SW_RESTORE); });
      Pass(200);
      EXPECT_TRUE(win::WriteScreenshot(Screenshot("kvpumpw_busy.png")));
    }
    // Exit, the system menu's Close and the window's close with a job: No keeps the pump.
    InTask([] { win::ShowWindow(Main(), win::SW_RESTORE); });
    for (const char* how : {"File/Exit", "System/Close", "WM_CLOSE"}) {
      SCOPED_TRACE(how);
      if (std::string(how) == "WM_CLOSE") {
        // A posted WM_CLOSE is not a script step, so the answer is queued first and the message
        // sent after it. The wait then covers both the box and its answer.
        win::RunScript(win::Script().Answer("No"));
        win::PostMessage(Main(), win::WM_CLOSE, 0, 0);
        ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
        EXPECT_EQ(win::ScriptFailure(), "");
      } else {
        RunSteps(win::Script().Menu(how).Answer("No"));
      }
      Pass(200);
      // After No, both the window and the engine must still be there, which shows that the
      // question comes before anything is shut down.
      ASSERT_NE(Main(), 0);
      EXPECT_NE(pmp_Engine(), nullptr);
      const win::MessageBoxRecord& box = win::MessageBoxLog().back();
      EXPECT_EQ(box.text, "This client has a job in progress. Do you still want to exit?");
      EXPECT_EQ(box.caption, "Kestrova KV");
      EXPECT_EQ(box.style & (win::MB_TYPEMASK | win::MB_ICONMASK), win::MB_YESNO | win::MB_ICONQUESTION);
    }
    // Kinds in turn, then none.
    ASSERT_EQ(pmp_CloseOperation(handle), 0);
    ASSERT_TRUE(win::WaitFromOutside([] { return Field(WPUMP_kFieldStatus) == "Idle"; }, sim::Sec(10)));
    EXPECT_EQ(Field(WPUMP_kLabelAccessor), "");
    EXPECT_EQ(Field(WPUMP_kFieldAccessor), "");
    // Opened without a requester, so the kind of operation appears in the status while the
    // accessor label stays empty.
    ASSERT_EQ(pmp_OpenOperation(nullptr, &handle, PMP_kTypeCompare, nullptr), 0);
    ASSERT_TRUE(win::WaitFromOutside([] { return Field(WPUMP_kFieldStatus) == "Compare In Progress"; }, sim::Sec(10)));
    EXPECT_EQ(Field(WPUMP_kLabelAccessor), "");
    // The last backup noted by the backup task.
    WPUMP_NoteLastBackup();
    ASSERT_TRUE(win::WaitFromOutside([] { return Field(WPUMP_kFieldLastBackup) != "No Backups have completed yet."; },
                                     sim::Sec(10)));
    // The length is checked instead of the text, which depends on the clock: 8 characters of date,
    // 2 spaces and 8 of time make 18.
    EXPECT_EQ(Field(WPUMP_kFieldLastBackup).size(), 18u) << Field(WPUMP_kFieldLastBackup);   // "12/27/26  01:35 pm"
    // Yes ends the pump with the job.
    RunSteps(win::Script().Menu("File/Exit").Answer("Yes"));
    EXPECT_TRUE(PumpWs::PumpEnded());
  });
}

TEST(KvPumpW, AboutAndTheIdleWindow) {
  PumpWs w;
  w.Put("C/KV/KVPUMP.CFG", ConfigBytes("WS1PUMP", "secret", "FS1"));
  w.Run([&] {
    ASSERT_TRUE(Running("WS1PUMP"));
    InTask([] { win::ShowWindow(Main(), win::SW_RESTORE); });
    Pass(200);
    if (!Screenshot("kvpumpw_idle.png").empty()) {
      EXPECT_TRUE(win::WriteScreenshot(Screenshot("kvpumpw_idle.png")));
    }
    // This script stops at the menu, so that the dialog stays open while its texts are read. A
    // second script closes it with OK.
    win::RunScript(win::Script().Menu("Help/About"));
    ASSERT_TRUE(win::WaitFromOutside([] { return DialogTitled("About") != 0; }, sim::Sec(60)));
    const win::HWND about = DialogTitled("About");
    EXPECT_EQ(Text(win::GetDlgItem(about, 10000)), "Kestrova KV Client Pump");
    EXPECT_EQ(Text(win::GetDlgItem(about, 10001)), "Version 1.20 (0494)-26");
    EXPECT_EQ(Text(win::GetDlgItem(about, 10002)), "Current SPX version: 3.10");
    if (!Screenshot("kvpumpw_about.png").empty()) {
      EXPECT_TRUE(win::WriteScreenshot(Screenshot("kvpumpw_about.png")));
    }
    RunSteps(win::Script().Click(win::IDOK).Wait(100));
    // A dialog that was hidden and one that was destroyed both pass, since a handle of 0 is not
    // visible either.
    EXPECT_TRUE(win::WaitFromOutside([] { return !win::IsWindowVisible(DialogTitled("About")); }, sim::Sec(10)));
    // Help opens the help file beside the program; a failure has its box.
    RunSteps(win::Script().Menu("Help/Help on Pump").Wait(100));
    ASSERT_FALSE(win::WinHelpLog().empty());
    EXPECT_EQ(win::WinHelpLog().back().file, "C:\\KV\\vududud.hlp");
    EXPECT_EQ(win::WinHelpLog().back().command, win::HELP_INDEX);
    win::SetWinHelpFails(true);
    RunSteps(win::Script().Menu("Help/Help on Pump").Answer("OK"));
    EXPECT_EQ(win::MessageBoxLog().back().text, "Error in WinHelp function");
    EXPECT_EQ(win::MessageBoxLog().back().caption, "Error");
    win::SetWinHelpFails(false);
    // The log list fills the client area's lower part.
    win::RECT client, list;
    win::GetClientRect(Main(), &client);
    win::GetWindowRect(win::GetDlgItem(Layout(), WPUMP_kLogList), &list);
    // The sizes are differences, so it does not matter that the list's rectangle is in screen
    // coordinates. A client area of 400 by 300 gives a list of 380 by 105, and one lower than 195
    // gives a height of 0 and not a negative one.
    EXPECT_EQ(list.right - list.left, client.right - 20);
    EXPECT_EQ(list.bottom - list.top, std::max(0, static_cast<int>(client.bottom) - 195))
        << client.right << "x" << client.bottom << " list " << list.left << "," << list.top << "," << list.right << ","
        << list.bottom;
  });
}

}  // namespace
}  // namespace kvpumpw
