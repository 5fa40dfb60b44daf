// The installation helper (see install.h).
#include "netlib/nlstart/install.h"

#include <string>
#include <vector>

#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"

// Each module's registration lives inside its own program build.
namespace nltrans {
void NLTRANS_RegisterModule();
}  // namespace nltrans
namespace nlstart {
void NLSTART_RegisterModule();
}  // namespace nlstart

namespace netlib {

int InstallNetworkLibrary(win::DosSide& dos, const std::string& dir) {
  nltrans::NLTRANS_RegisterModule();
  nlstart::NLSTART_RegisterModule();
  const std::string base = dir.empty() || dir.back() == '\\' ? dir : dir + "\\";
  if (int err = dos.WriteFile(base + "NLTRANS.DLL", win::MakeStubFile("NLTRANS"))) return err;
  return dos.WriteFile(base + "NLSTART.EXE", win::MakeStubFile("NLSTART"));
}

std::string StartLoaderAndRun(sim::Machine& machine, win::DosSide& dos, const std::string& command_line,
                              const std::string& module) {
  const std::vector<win::StartedProgram> started = win::StartWindows(machine, win::Settings{}, &dos);
  if (started.empty() || started[0].result <= 32) {
    return "NLSTART did not start (" +
           (started.empty() ? std::string("nothing in WIN.INI") : std::to_string(started[0].result)) + ")";
  }
  if (!win::WaitFromOutside([] { return win::FindWindow("NLSTART", nullptr) != 0; }, sim::Sec(30))) {
    return "NLSTART has no window";
  }
  win::UINT result = 0;
  bool launched = false;
  win::StartTask("launcher", [&] {
    result = win::WinExec(command_line.c_str(), win::SW_SHOWNORMAL);
    launched = true;
  });
  win::WaitFromOutside([&] { return launched; }, sim::Sec(60));
  if (result <= 32) return module + " did not start";
  if (!win::WaitFromOutside([&] { return win::GetModuleHandle(module.c_str()) == 0; }, sim::Sec(600))) {
    return module + " did not end";
  }
  return "";
}

std::string ReadTextFile(win::MemoryDos& dos, const std::string& path) {
  std::string text;
  for (char c : dos.FileContent(path))
    if (c != '\r') text += c;
  return text;
}

}  // namespace netlib
