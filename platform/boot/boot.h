// Machines booted as their users boot them: one description per machine kind, each taking its
// settings from one small struct, so that a scenario or a test states only what differs.
//
//   DOS workstation      a PC with DOS; C: (and any further drive) on a host folder; the NetWare
//                        client's DOS side (the IPX driver's register-level entry, the
//                        IPX diagnostics responder) when the machine is on a network; the programs of the settings installed as
//                        files on their disks; AUTOEXEC.BAT run by the command interpreter,
//                        then the prompt.
//   Windows workstation  the DOS workstation whose AUTOEXEC.BAT starts WIN: Windows runs over
//                        the DOS machine's INT 21h with a PSP per task, and starts the programs
//                        of WIN.INI's load= and run= lines from C:\WINDOWS\WIN.INI after
//                        the shell of SYSTEM.INI (Program Manager when asked for).
//   file server          routing, bindery and SAP; further services (the Tape Server stand-in)
//                        plug in through a hook, so that the platform depends on no peer.
//
// Everything a description installs is a file on a disk: a program is its stub file (naming a
// registered entry) at the path the settings give, and the entry is registered on the machine
// before DOS boots, so the machine finds, starts, copies or misses it as a user's would.
//
// Threading: the objects are built, inspected and destroyed from the controller while the
// world does not run; a workstation goes before its world and internetwork (declare it after
// them). Hooks in the settings run on the machine's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/kernel/fs.h"
#include "platform/dos/pc/pc.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/world.h"
#include "platform/win16/startup.h"

namespace boot {

// --- Settings -------------------------------------------------------------------------------------

// Files put on a disk before the machine boots: DOS path ("C:\WINDOWS\VORURA.CFG"), content.
using Files = std::vector<std::pair<std::string, std::string>>;

// A program or library on a disk: its stub file at `path` names `entry`; `registration`
// (on the machine's thread, after DOS is installed and before AUTOEXEC.BAT) registers the
// entry, as dos::RegisterProgram or win::RegisterModuleImage do; it may be empty when another
// program's registration covers this one too (a library and its loader registered together).
struct Program {
  std::string path;
  std::string entry;
  std::function<void()> registration;
};

// A drive's free-space figures as DOS reports them (at most 65535 clusters); the free bytes
// are free clusters x sectors per cluster x bytes per sector. Files that grow take clusters.
struct DiskSpace {
  uint16_t sectors_per_cluster = 8;
  uint16_t bytes_per_sector = 512;
  uint16_t total_clusters = 65000;
  uint16_t free_clusters = 60000;
};

// A drive besides C:. An empty host folder on a removable drive is a drive with no disk in it.
struct Drive {
  char letter = 'D';
  dos::DriveKind kind = dos::DriveKind::kFixed;
  std::string host_dir{};
  std::string label{};
  bool read_only = false;
};

struct DosWorkstationSettings {
  std::string name = "ws1";
  // The network card: its network and node. A zero network: no card and no NetWare client.
  net::NetworkNumber network{};
  uint64_t node = 0;
  // The NetWare client. With a server set, its bindery calls go to that file server.
  nw::ClientSettings client;
  const nw::FileServer* server = nullptr;
  // The NetWare shell loads at boot (before AUTOEXEC.BAT): it attaches to the server and maps
  // the first network drive (F:) to SYS:LOGIN, and LOGIN.EXE runs there. The server's volumes
  // become the client's redirector table.
  bool netware_shell = false;
  // C:'s host folder; empty: a folder made for this machine, removed with it.
  std::string drive_c;
  std::vector<Drive> drives;
  std::string autoexec;             // AUTOEXEC.BAT's text; empty: C: keeps what it has
  Files files;
  std::vector<Program> programs;
  dos::PcConfig pc;
  uint8_t dos_major = 5, dos_minor = 0;
  // Runs on the machine once DOS and the client are up, before AUTOEXEC.BAT.
  std::function<void()> on_boot;
  // Checked before each prompt: true ends the interpreter (the machine stays on: its other
  // fibers and interrupts go on). Empty: the interpreter ends at its first prompt.
  std::function<bool()> stop;
};

struct WindowsWorkstationSettings {
  DosWorkstationSettings dos;       // an empty AUTOEXEC.BAT becomes "WIN"
  win::WinConfig win;               // WIN's settings and its operator (on_started)
  // WIN.INI's [windows] lines, and any further text of the file after them. With all three
  // empty, a WIN.INI already on the disk stays as it is; a WIN.INI among the files replaces
  // this one.
  std::string load;
  std::string run;
  std::string win_ini_more;
  // SYSTEM.INI's [boot] shell= line: the program that runs as the session's shell (Windows
  // ends when it ends). Empty: no shell, unless program_manager_shell; a SYSTEM.INI among the
  // files replaces the one written from these.
  std::string shell;
  // Program Manager (PROGMAN.EXE in the Windows directory) installed and, unless `shell`
  // names another program, made the shell.
  bool program_manager_shell = false;
};

// A service started on the file server: what it runs (the file server machine keeps it and
// ends it before the server), or what went wrong.
struct RunningService {
  std::shared_ptr<void> service;
  std::string failure;            // "" when it started
};
using ServerService = std::function<RunningService(net::Internetwork& inet, nw::FileServer& server)>;

struct FileServerSettings {
  std::string name = "FS1";
  // One port per network, the server's node on each (`nodes[i]`, else `node`).
  std::vector<net::NetworkNumber> networks{};
  uint64_t node = 1;
  std::vector<uint64_t> nodes{};
  nw::FileServerConfig config{};    // the rest (bindery folder, SAP, advertising); its name
                                    // and ports come from the fields above when left empty
  std::vector<ServerService> services{};
};

// --- Machines -------------------------------------------------------------------------------------

class Workstation {
 public:
  // Adds the machine to `world` (its card on `inet` when the settings name a network, which
  // needs `inet`), writes its disks and starts its boot. Check ok().
  Workstation(sim::World& world, net::Internetwork* inet, DosWorkstationSettings settings);
  Workstation(sim::World& world, net::Internetwork* inet, WindowsWorkstationSettings settings);
  ~Workstation();
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  bool ok() const { return status_.empty(); }
  const std::string& status() const { return status_; }
  sim::Machine& machine() const { return *machine_; }
  nw::ClientStack* client() const { return client_.get(); }
  const std::string& drive_c() const { return drive_c_; }

  // The host file of a DOS path on one of the machine's host folders (names found without
  // regard to case; a missing one as DOS would create it in upper case); "" for no such drive.
  std::string HostPath(std::string_view dos_path) const;
  std::string ReadFile(std::string_view dos_path) const;          // "" when missing
  bool WriteFile(std::string_view dos_path, std::string_view content) const;

  // A person (or a script) swapping the disk in a removable drive, at an "insert disk"
  // prompt: the new disk's host folder ("" takes the disk out) and volume label. From the
  // controller; it takes effect at the machine's next turn.
  void InsertDisk(char letter, std::string host_dir, std::string label);
  // Sets a drive's free-space figures (a disk filled or emptied by something outside the
  // machine); from the controller, at the machine's next turn like a disk swap.
  void SetDiskSpace(char letter, DiskSpace space);

  // Once the interpreter has stopped.
  bool finished() const { return state_->finished; }
  const std::string& screen() const { return state_->screen; }   // the text screen then
  const win::WinRun& win_run() const { return state_->win; }      // the last WIN's run

 private:
  struct State {
    bool finished = false;
    std::string screen;
    win::WinRun win;
  };
  void Start(sim::World& world, net::Internetwork* inet, DosWorkstationSettings s,
             const win::WinConfig* win);

  sim::Machine* machine_ = nullptr;
  std::unique_ptr<nw::ClientStack> client_;
  std::string drive_c_;
  bool own_drive_c_ = false;
  std::vector<std::pair<char, std::string>> folders_;   // drive letter, host folder
  std::string status_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class FileServerMachine {
 public:
  // The server on `inet`, then its services in order (stopping at the first that fails).
  FileServerMachine(net::Internetwork& inet, FileServerSettings settings);
  ~FileServerMachine();   // the services go first, newest first
  FileServerMachine(const FileServerMachine&) = delete;
  FileServerMachine& operator=(const FileServerMachine&) = delete;

  bool ok() const { return status_.empty(); }
  const std::string& status() const { return status_; }
  nw::FileServer& server() { return *server_; }
  const nw::FileServer& server() const { return *server_; }
  sim::Machine& machine() const { return *server_->machine(); }

 private:
  std::unique_ptr<nw::FileServer> server_;
  std::vector<std::shared_ptr<void>> services_;
  std::string status_;
};

// The DOS path of `dir` joined with `name` ("C:\WINDOWS" + "WIN.INI").
std::string JoinDos(std::string_view dir, std::string_view name);

}  // namespace boot
