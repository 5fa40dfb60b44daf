// What the console's tests share: driving scripted steps from outside the workstation, running a
// body on one of its tasks, a task that keeps the windows a test makes, and golden pictures.
#ifndef KV_ADMIN_SHELL_TESTS_CONSOLE_TESTING_H
#define KV_ADMIN_SHELL_TESTS_CONSOLE_TESTING_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "admin/shell/install.h"
#include "admin/shell/shl_state.h"
#include "netlib/nlstart/install.h"
#include "platform/boot/boot.h"
#include "platform/sim/world.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/script.h"
#include "platform/win16/user.h"
#include "platform/xvt/xvt.h"

namespace kvadmin::console_test {

// The script before has ended (a script replaced while one of its steps waits in a nested loop
// leaves that step reading freed memory).
inline bool Done() { return win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(120)); }

// Starts a script once the one before it has finished.
inline void StartSteps(const win::Script& script) {
  Done();
  win::RunScript(script);
}

// Runs a script to its end; "" or what failed.
inline std::string RunSteps(const win::Script& script) {
  StartSteps(script);
  if (!win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(600))) return "the script did not finish";
  return win::ScriptFailure();
}

// Runs a body on a task of the console's workstation (as a window's handler would be run).
inline void InTask(const std::function<void()>& body) {
  bool ended = false;
  win::StartTask("body", [&] {
    body();
    ended = true;
  });
  EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(3600)));
}

// The console's task window, once the program runs.
inline win::HWND TaskHwnd() {
  if (win::GetModuleHandle("KVADMIN") == 0 || SHL_State()->task == 0) return 0;
  return xvt::NativeHandle(SHL_State()->task);
}

// The console's workstation on `network`, logged in to `server`: NLSTART loaded and KVAdmin run
// from WIN.INI, its C: the host folder `drive_c`.
inline boot::WindowsWorkstationSettings ConsoleWorkstation(net::NetworkNumber network, const nw::FileServer* server,
                                                           const std::string& drive_c,
                                                           const std::string& exe = "C:\\KV\\KVADMIN.EXE") {
  boot::WindowsWorkstationSettings s;
  s.dos.name = "console";
  s.dos.network = network;
  s.dos.node = 0x1C0001;
  s.dos.server = server;
  s.dos.drive_c = drive_c;
  s.dos.programs = netlib::NetworkLibraryPrograms();
  s.dos.programs.push_back(KvAdminProgram(exe));
  s.load = "NLSTART.EXE";
  s.run = exe;
  return s;
}

// Closes the console when it still runs, answering Yes to a question on the way; false when it
// did not end.
inline bool QuitConsole() {
  if (win::GetModuleHandle("KVADMIN") == 0 || TaskHwnd() == 0) return true;
  StartSteps(win::Script().Wait(100).Answer("Yes"));
  win::PostMessage(TaskHwnd(), win::WM_CLOSE, 0, 0);
  return win::WaitFromOutside([] { return win::GetModuleHandle("KVADMIN") == 0; }, sim::Sec(120));
}

// A task that keeps the windows a test makes (Windows destroys a task's windows when it ends)
// and runs the test's steps on its own stack, one at a time; remote calls made through it share
// the connection the task opened.
class Helper {
 public:
  Helper() {
    win::StartTask("helper", [this] {
      while (!stop_) {
        if (job_) {
          job_();
          job_ = nullptr;
          done_ = true;
        }
        win::MSG m;
        while (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) win::DispatchMessage(&m);
      }
      ended_ = true;
    });
  }
  ~Helper() {
    stop_ = true;
    win::WaitFromOutside([this] { return ended_; }, sim::Sec(60));
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  void Do(std::function<void()> job) {
    done_ = false;
    job_ = std::move(job);
    EXPECT_TRUE(win::WaitFromOutside([this] { return done_; }, sim::Sec(3600)));
  }

 private:
  std::function<void()> job_;
  bool done_ = false, stop_ = false, ended_ = false;
};

// A file's bytes (empty when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The two files hold the same bytes, and the first is not empty.
inline bool SameFile(const std::string& a, const std::string& b) {
  const std::string sa = ReadFile(a);
  return !sa.empty() && sa == ReadFile(b);
}

// A picture a test made (`shot`) against its golden picture; with KV_UPDATE_GOLDEN set in the
// environment the golden picture is rewritten from it instead.
inline void ExpectPicture(const std::string& shot, const std::string& golden) {
  namespace fs = std::filesystem;
  if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
    fs::create_directories(fs::path(golden).parent_path());
    fs::copy_file(shot, golden, fs::copy_options::overwrite_existing);
    return;
  }
  EXPECT_TRUE(SameFile(shot, golden)) << "the picture differs from " << golden << "; see " << shot;
}

// The screen as it is now, painted and written to `shot`, against its golden picture.
inline void ExpectScreen(const std::string& shot, const std::string& golden) {
  win::PaintAllNow();
  ASSERT_TRUE(win::WriteScreenshot(shot));
  ExpectPicture(shot, golden);
}

}  // namespace kvadmin::console_test

#endif  // KV_ADMIN_SHELL_TESTS_CONSOLE_TESTING_H
