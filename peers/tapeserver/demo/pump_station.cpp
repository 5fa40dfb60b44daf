// The pump's workstation: DOS, Windows, KVPumpW (pump_station.h).
#include "peers/tapeserver/demo/pump_station.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "netlib/nlstart/install.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/dos/shell/command.h"
#include "platform/netware/client/stack.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"

// KVPumpW's image, registered inside its own program build.
namespace kvpumpw {
void KVPUMPW_RegisterModule();
}  // namespace kvpumpw

namespace tapeserver::demo {
namespace {

namespace fs = std::filesystem;

// Missing parent directories are made first, so nested paths may be written in any order. An
// existing file is replaced whole. An error from the directories or from the stream gives false.
bool Put(const std::string& path, const std::string& content) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream f(path, std::ios::binary);
  f << content;
  return !ec && f.good();
}

// KVPump.CFG: format word 0x0101, the name, the 32 password bytes as stored, no server.
std::string PumpConfig() {
  // The whole record starts as zeros, so whatever is not set below reads as empty. The name begins
  // at byte 2 and the stored password fills bytes 50 to 81.
  std::string c(130, '\0');
  c[0] = 1;
  c[1] = 1;
  // The terminator is left out of the copy because the zero fill supplies it: "WS1PUMP" takes
  // bytes 2 to 8 and byte 9 ends it.
  std::memcpy(c.data() + 2, kPumpName, sizeof kPumpName - 1);
  const auto stored = PumpStoredPassword();
  std::memcpy(c.data() + 50, stored.data(), stored.size());
  return c;
}

// A field of KVPumpW's status dialog ("" when not there).
std::string PumpField(int id) {
  char text[128] = {};
  const win::HWND w = PumpWindow();
  // The fields belong to the dialog, which is the main window's first child, so the lookup goes
  // from main window to child to control id. Without a main window the zeroed buffer is returned
  // as an empty string.
  if (w != 0) win::GetWindowText(win::GetDlgItem(win::GetWindow(w, win::GW_CHILD), id), text, sizeof text);
  return text;
}

}  // namespace

// The name takes part in the scrambling, so changing kPumpName changes these bytes too. The
// configuration file and a registration agree only while both come from this function.
std::array<uint8_t, 32> PumpStoredPassword() { return TapeServer::ScramblePassword(kPumpPassword, kPumpName); }

// The writes are chained with &&, so the first one that fails keeps the later files from being
// written, and the result is false.
bool PreparePumpSystem(const std::string& sys) {
  bool ok = Put(sys + "/AUTOEXEC.BAT", "@ECHO OFF\r\nWIN\r\n") &&
            Put(sys + "/WINDOWS/WIN.INI", "[windows]\r\nload=NLSTART.EXE\r\nrun=D:\\KV\\KVPUMPW.EXE\r\n") &&
            Put(sys + "/WINDOWS/SYSTEM.INI", "[boot]\r\nshell=\r\n") &&
            Put(sys + "/KV/KVPUMPW.EXE", win::MakeStubFile("KVPUMPW")) && Put(sys + "/KV/KVPUMP.CFG", PumpConfig());
  std::error_code ec;
  fs::create_directories(sys + "/WINDOWS/SYSTEM", ec);
  // Each network library program gets a stub file under the last part of its DOS path:
  // "D:\WINDOWS\X.EXE" is written as WINDOWS/X.EXE. The directory passed here must match the one
  // AddPumpStation uses when it registers the same programs.
  for (const boot::Program& p : netlib::NetworkLibraryPrograms("D:\\WINDOWS"))
    ok = ok && Put(sys + "/WINDOWS/" + p.path.substr(p.path.rfind('\\') + 1), win::MakeStubFile(p.entry));
  return ok && !ec;
}

// Defined here because the header only forward-declares nw::ClientStack, and destroying the
// unique_ptr needs the complete type.
PumpStation::~PumpStation() = default;

// Builds the machine, its network interface and the client stack, then spawns the boot sequence as
// the machine's "command" program. Null means the network refused the interface; the machine has
// been added to the world by then. The caller must keep the returned object while that program can
// run, since it works through a plain pointer to it.
std::unique_ptr<PumpStation> AddPumpStation(sim::World& world, net::Internetwork& inet,
                                            const PumpStationSetup& setup) {
  auto st = std::make_unique<PumpStation>();
  nw::ClientSettings cs;
  cs.has_server = true;
  cs.server = setup.file_server;
  st->machine = world.AddMachine(sim::MachineConfig{.name = "ws1"});
  net::Interface* iface = inet.Attach(st->machine, setup.network, net::Node::FromU64(setup.node));
  if (iface == nullptr) return nullptr;
  st->stack = std::make_unique<nw::ClientStack>(inet, *iface, cs);
  nw::InstallClient(st->stack.get());
  PumpStation* station = st.get();
  // The program runs after this function may have returned, so it takes its own copy of the setup
  // instead of the caller's reference.
  const PumpStationSetup s = setup;
  st->machine->Spawn("command", [station, s] {
    dos::BootConfig boot;
    // Drives are counted from A: as 0, so 2 is C:, 3 is D: and 4 is E:.
    boot.dos.drives[2].kind = dos::DriveKind::kFixed;
    boot.dos.drives[2].host_dir = s.drive_c;
    boot.dos.drives[3].kind = dos::DriveKind::kFixed;
    boot.dos.drives[3].host_dir = s.sys_dir;
    if (!s.restore_dir.empty()) {
      boot.dos.drives[4].kind = dos::DriveKind::kFixed;
      boot.dos.drives[4].host_dir = s.restore_dir;
    }
    boot.dos.boot_drive = 3;
    boot.env = {"COMSPEC=D:\\COMMAND.COM", "PROMPT=$P$G"};
    dos::Boot(*station->machine, boot);
    // The images must be registered before the shell runs, because WIN.INI starts them from files
    // that are only stubs.
    for (const boot::Program& p : netlib::NetworkLibraryPrograms("D:\\WINDOWS")) {
      if (p.registration) p.registration();
    }
    kvpumpw::KVPUMPW_RegisterModule();
    win::WinConfig wc;
    // The caller's steps may already have ended Windows, so the session is ended here only if it
    // still runs.
    wc.on_started = [s] {
      if (s.on_windows) s.on_windows();
      if (win::SessionRunning()) win::EndSession();
    };
    wc.settings.windows_dir = "D:\\WINDOWS";
    wc.settings.system_dir = "D:\\WINDOWS\\SYSTEM";
    win::InstallWin(wc);
    dos::ShellOptions opts;
    // Asks the shell to stop as soon as it checks, so that ShellRun returns once the startup batch
    // is over and `done` can be set.
    opts.stop = [] { return true; };
    dos::ShellRun(opts);
    station->done = true;
  });
  return st;
}

std::string PumpStatus() { return PumpField(10013); }

win::HWND PumpWindow() { return win::FindWindow("BLDWPUMP", nullptr); }

// The name field is the sign that startup got far enough to judge. The log is then read once, so a
// failure logged after that moment is not seen.
bool PumpServing(sim::Nanos limit) {
  if (!win::WaitFromOutside([] { return !PumpField(10010).empty(); }, limit)) return false;
  return PumpLog().find("Error initializing RPC Server") == std::string::npos;
}

// A short-lived task inside Windows reads the list box and sets `done`, while the caller waits
// outside for it.
std::string PumpLog() {
  std::string log;
  bool done = false;
  win::StartTask("readlog", [&] {
    const win::HWND w = PumpWindow();
    // Without a window or a list the count stays 0 and the log comes back empty.
    const win::HWND list = w ? win::GetDlgItem(win::GetWindow(w, win::GW_CHILD), 10014) : 0;
    const int n = list ? static_cast<int>(win::SendMessage(list, win::LB_GETCOUNT, 0, 0)) : 0;
    for (int i = 0; i < n; ++i) {
      char line[512] = {};
      win::SendMessage(list, win::LB_GETTEXT, static_cast<win::WPARAM>(i), static_cast<win::LPARAM>(win::FarPtrFrom(line)));
      log += std::string(line) + "\n";
    }
    done = true;
  });
  win::WaitFromOutside([&] { return done; }, sim::Sec(60));
  return log;
}

// The exit command is posted, not sent, so the pump handles it in its own time. Success is judged
// by its module being gone, tested again after the wait, so a pump that was not loaded also counts
// as stopped.
bool StopPump(sim::Nanos limit) {
  if (PumpWindow() != 0) win::PostMessage(PumpWindow(), win::WM_COMMAND, 4001, 0);
  win::WaitFromOutside([] { return win::GetModuleHandle("KVPUMPW") == 0; }, limit);
  return win::GetModuleHandle("KVPUMPW") == 0;
}

}  // namespace tapeserver::demo
