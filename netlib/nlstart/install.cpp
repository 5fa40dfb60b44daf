// The installation helper (see install.h).
#include "netlib/nlstart/install.h"

#include <string>
#include <vector>

#include "platform/sim/world.h"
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

std::vector<boot::Program> NetworkLibraryPrograms(const std::string& dir) {
  // The one callback registers both images, so the NLSTART.EXE entry carries nullptr and nothing
  // is registered twice.
  return {{boot::JoinDos(dir, "NLTRANS.DLL"), "NLTRANS",
           [] {
             nltrans::NLTRANS_RegisterModule();
             nlstart::NLSTART_RegisterModule();
           }},
          {boot::JoinDos(dir, "NLSTART.EXE"), "NLSTART", nullptr}};
}

boot::WindowsWorkstationSettings NetworkLibraryWorkstation() {
  boot::WindowsWorkstationSettings s;
  s.load = "NLSTART.EXE";
  s.dos.programs = NetworkLibraryPrograms();
  return s;
}

std::string RunUnderLoader(const std::string& command_line, const std::string& module,
                           sim::Nanos limit) {
  const std::vector<win::StartedProgram>& started = win::LastWinRun().started;
  // A start result of 32 or less is an error code by the Windows convention. Entry 0 is taken to
  // be the loader, so NLSTART.EXE has to come first among the programs WIN.INI starts.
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
  // If the launcher task did not get as far as WinExec within 60 seconds, result still holds its
  // initial 0, so that timeout is reported here as a failed start too.
  if (result <= 32) return module + " did not start";
  // The module handle drops to 0 once the program's module is unloaded, which stands for its end.
  if (!win::WaitFromOutside([&] { return win::GetModuleHandle(module.c_str()) == 0; }, limit)) {
    return module + " did not end";
  }
  return "";
}

bool RunOneWorkstation(uint64_t seed, boot::WindowsWorkstationSettings settings,
                       const std::function<void(boot::Workstation& ws)>& operate, sim::Nanos limit) {
  sim::World world(sim::WorldConfig{.seed = seed});
  net::Internetwork inet(&world);
  if (settings.dos.network.IsZero()) settings.dos.network = kNetwork;
  if (settings.dos.node == 0) settings.dos.node = 0x1B0001;
  inet.AddNetwork(settings.dos.network);
  boot::Workstation* self = nullptr;
  // The callback reaches the workstation through self, because it must be in settings before they
  // are moved into the constructor. self is set before RunUntil drives the world.
  settings.win.on_started = [&] {
    operate(*self);
    if (win::SessionRunning()) win::EndSession();
  };
  boot::Workstation ws(world, &inet, std::move(settings));
  if (!ws.ok()) return false;
  self = &ws;
  world.RunUntil([&] { return ws.finished(); }, limit);
  return ws.finished();
}

std::string ReadTextFile(win::DosSide& dos, const std::string& path) {
  std::string content, text;
  // A failed read gives the same "" as an empty file, so a caller cannot tell them apart.
  if (dos.ReadFile(path, &content, nullptr) != 0) return "";
  // Dropping the carriage returns turns "a\r\nb" into "a\nb".
  for (char c : content)
    if (c != '\r') text += c;
  return text;
}

}  // namespace netlib
