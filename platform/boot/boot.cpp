// The machines' boot descriptions (see boot.h).
#include "platform/boot/boot.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/dos/kernel/stub_format.h"
#include "platform/dos/pc/screen.h"
#include "platform/dos/shell/command.h"
#include "platform/netware/client/diag.h"
#include "platform/netware/client/ipx_entry.h"
#include "platform/netware/client/login.h"
#include "platform/netware/client/shell.h"
#include "platform/winlibs/progman.h"

namespace boot {

namespace fsys = std::filesystem;

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// The entry of `dir` named `name` without regard to case, else `name` in upper case.
fsys::path Entry(const fsys::path& dir, const std::string& name) {
  std::error_code ec;
  // With the error code, a folder that does not exist looks empty instead of throwing, and the
  // upper-case name is returned. WriteFile relies on this to name new files and folders.
  for (const fsys::directory_entry& e : fsys::directory_iterator(dir, ec)) {
    if (SameName(e.path().filename().string(), name)) return e.path();
  }
  return dir / UpperText(name);
}

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string WinIni(const WindowsWorkstationSettings& s) {
  std::string text = "[windows]\r\n";
  if (!s.load.empty()) text += "load=" + s.load + "\r\n";
  if (!s.run.empty()) text += "run=" + s.run + "\r\n";
  // The extra text goes in unchanged right after the [windows] lines, so its lines belong to that
  // section until it opens one of its own.
  return text + s.win_ini_more;
}

}  // namespace

std::string JoinDos(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out + std::string(name);
}

// --- Workstations ---------------------------------------------------------------------------------

Workstation::Workstation(sim::World& world, net::Internetwork* inet, DosWorkstationSettings settings) {
  Start(world, inet, std::move(settings), nullptr);
}

// Adds the Windows parts to the DOS settings, then hands them to Start as for a DOS workstation.
// Whatever is in d.files is written by Start; WIN.INI and the two directories come after it,
// because HostPath needs the drive folders that Start records.
Workstation::Workstation(sim::World& world, net::Internetwork* inet, WindowsWorkstationSettings settings) {
  DosWorkstationSettings& d = settings.dos;
  if (d.autoexec.empty()) d.autoexec = "WIN\r\n";
  const std::string win_ini = JoinDos(settings.win.settings.windows_dir, "WIN.INI");
  const bool keep_win_ini = settings.load.empty() && settings.run.empty() && settings.win_ini_more.empty();
  bool among_files = false;   // then that one is WIN.INI
  for (const auto& f : d.files) among_files = among_files || UpperText(f.first) == UpperText(win_ini);
  // SYSTEM.INI's shell, unless a SYSTEM.INI comes among the files.
  const std::string system_ini = JoinDos(settings.win.settings.windows_dir, "SYSTEM.INI");
  bool system_ini_among = false;
  for (const auto& f : d.files) system_ini_among = system_ini_among || UpperText(f.first) == UpperText(system_ini);
  if (settings.program_manager_shell) {
    // The program entry supplies two halves: Start writes a stub at this path, and the
    // registration runs during the boot. A shell already named in the settings is kept, though
    // PROGMAN.EXE still goes on the disk.
    d.programs.push_back(Program{JoinDos(settings.win.settings.windows_dir, "PROGMAN.EXE"), "PROGMAN",
                                 win::RegisterProgramManager});
    if (settings.shell.empty()) settings.shell = "PROGMAN.EXE";
  }
  if (!system_ini_among && !settings.shell.empty())
    d.files.push_back({system_ini, "[boot]\r\nshell=" + settings.shell + "\r\n"});
  const win::WinConfig win = settings.win;
  Start(world, inet, std::move(settings.dos), &win);
  // WIN.INI, unless the disk has one that the settings leave as it is.
  const std::string host_win_ini = HostPath(win_ini);
  // WIN.INI is written unless the files brought one, its drive has no host folder, or the settings
  // ask for nothing and one already exists. With no settings and no such file, one holding only
  // the [windows] line is created.
  if (!among_files && !host_win_ini.empty() && !(keep_win_ini && fsys::exists(host_win_ini))) {
    if (!WriteFile(win_ini, WinIni(settings))) status_ = "could not write " + win_ini;
  }
  for (const std::string& dir : {settings.win.settings.windows_dir, settings.win.settings.system_dir}) {
    const std::string host = HostPath(dir);
    std::error_code ec;
    if (!host.empty()) fsys::create_directories(host, ec);
  }
}

Workstation::~Workstation() {
  client_.reset();
  // Only a folder made by Start is deleted; one the caller named in drive_c stays. The error code
  // keeps a failed removal from throwing out of the destructor.
  if (own_drive_c_) {
    std::error_code ec;
    fsys::remove_all(drive_c_, ec);
  }
}

void Workstation::Start(sim::World& world, net::Internetwork* inet, DosWorkstationSettings s,
                        const win::WinConfig* win) {
  // The disks.
  drive_c_ = s.drive_c;
  if (drive_c_.empty()) {
    char tmpl[] = "/tmp/kvbootXXXXXX";
    if (const char* made = ::mkdtemp(tmpl)) {
      drive_c_ = made;
      own_drive_c_ = true;
    } else {
      status_ = "no folder for C:";
    }
  }
  dos::BootConfig cfg;
  cfg.pc = s.pc;
  cfg.dos.version_major = s.dos_major;
  cfg.dos.version_minor = s.dos_minor;
  cfg.dos.drives[2].kind = dos::DriveKind::kFixed;
  cfg.dos.drives[2].host_dir = drive_c_;
  folders_.push_back({'C', drive_c_});
  for (const Drive& d : s.drives) {
    const char letter = Upper(d.letter);
    if (letter < 'A' || letter > 'Z') {
      status_ = std::string("no drive ") + d.letter;
      continue;
    }
    // A setting for C changes the drive set up above, and its folder, recorded later, is the one
    // HostPath picks.
    dos::DriveConfig& dc = cfg.dos.drives[static_cast<size_t>(letter - 'A')];
    dc.kind = d.kind;
    dc.host_dir = d.host_dir;
    dc.label = d.label;
    dc.read_only = d.read_only;
    if (!d.host_dir.empty()) folders_.push_back({letter, d.host_dir});
  }
  // Files are written in order and a later one replaces an earlier one. At the front, this text
  // gives way to an AUTOEXEC.BAT among the files, while the stubs added behind replace a file of
  // the same path.
  if (!s.autoexec.empty()) s.files.insert(s.files.begin(), {"C:\\AUTOEXEC.BAT", s.autoexec});
  for (const Program& p : s.programs) s.files.push_back({p.path, dos::MakeStub(UpperText(p.entry))});
  // This needs the drive folders recorded above, since WriteFile finds the host path through them.
  // A failure does not stop the loop, and status_ keeps the latest one.
  for (const auto& [path, content] : s.files) {
    if (!WriteFile(path, content)) status_ = "could not write " + path;
  }

  // The machine and its card.
  machine_ = world.AddMachine(sim::MachineConfig{.name = s.name});
  // A zero network means a workstation without a card: client_ stays empty, and the boot skips the
  // IPX and NetWare shell steps.
  if (!s.network.IsZero()) {
    net::Interface* iface = inet ? inet->Attach(machine_, s.network, net::Node::FromU64(s.node)) : nullptr;
    if (!iface) {
      status_ = "the network card could not be attached";
    } else {
      nw::ClientSettings cs = s.client;
      if (s.server) {
        const net::IpxAddress a = s.server->Address(0);
        cs.has_server = true;
        cs.server = nw::IpxAddress{a.network.b, a.node.b, 0};
        for (const nw::Volume& v : s.server->volumes())
          cs.volumes.push_back({s.server->name(), v.name, v.folder});
      }
      client_ = std::make_unique<nw::ClientStack>(*inet, *iface, cs);
    }
  }

  // The boot: the client first (fibers spawned later find it bound), then DOS, the client's
  // DOS side, the programs' entries, WIN, the interpreter with AUTOEXEC.BAT.
  sim::Machine* m = machine_;
  nw::ClientStack* client = client_.get();
  // The boot fiber works on copies and does not capture this object. The state is shared with it,
  // so the results it writes at the end have a valid place however long it runs.
  std::shared_ptr<State> state = state_;
  std::vector<Program> programs = std::move(s.programs);
  std::function<void()> on_boot = std::move(s.on_boot);
  std::function<bool()> stop = s.stop ? std::move(s.stop) : [] { return true; };
  const bool has_win = win != nullptr;
  const bool netware_shell = s.netware_shell && client_;
  win::WinConfig win_config = win ? *win : win::WinConfig{};
  m->Spawn("boot", [=] {
    if (client) nw::BindClient(client);
    dos::Pc* pc = dos::Boot(*m, cfg);
    if (client) {
      nw::InstallDosIpx(*client);
      nw::InstallDiagnosticResponder();
    }
    if (netware_shell) {
      // The name matches the stub that FileServerMachine writes as LOGIN.EXE, so a change to one
      // needs the same change to the other.
      dos::RegisterProgram("LOGIN", nw::LoginProgram);
      nw::LoadShell();
    }
    for (const Program& p : programs)
      if (p.registration) p.registration();
    if (has_win) win::InstallWin(win_config);
    if (on_boot) on_boot();
    dos::ShellOptions opts;
    opts.stop = stop;
    dos::ShellRun(opts);
    // The results are taken only after the interpreter returns. The finished flag is set last, so
    // whoever sees it true finds the screen and the WIN result filled in.
    state->screen = dos::ScreenDump(*pc);
    state->win = win::LastWinRun();
    state->finished = true;
  });
}

void Workstation::InsertDisk(char letter, std::string host_dir, std::string label) {
  const char l = Upper(letter);
  // The host side changes at once, so HostPath can already lead to the new disk while the machine
  // still has the old one. A letter with no recorded folder does not get one here.
  for (auto& [dl, dir] : folders_)
    if (dl == l) dir = host_dir;
  // A hardware event: it reaches the machine at its next delivery point, also while a
  // program polls for the new disk.
  machine_->Raise([l, host_dir, label] { dos::KernelFs().InsertDisk(l - 'A', host_dir, label); }, 0);
}

void Workstation::SetDiskSpace(char letter, DiskSpace space) {
  const char l = Upper(letter);
  if (l < 'A' || l > 'Z') return;
  machine_->Raise([l, space] {
    dos::DriveConfig& d = dos::KernelFs().MutableDrive(l - 'A');
    d.sectors_per_cluster = space.sectors_per_cluster;
    d.bytes_per_sector = space.bytes_per_sector;
    d.total_clusters = space.total_clusters;
    d.free_clusters = space.free_clusters;
  }, 0);
}

std::string Workstation::HostPath(std::string_view dos_path) const {
  if (dos_path.size() < 2 || dos_path[1] != ':') return "";
  const char letter = Upper(dos_path[0]);
  const std::string* folder = nullptr;
  // The loop goes on after a match, so the last folder recorded for a letter wins.
  for (const auto& [l, dir] : folders_)
    if (l == letter) folder = &dir;
  if (!folder) return "";
  fsys::path p = *folder;
  std::string rest(dos_path.substr(2));
  size_t i = 0;
  // Each pass skips separators and takes one name: \WINDOWS\WIN.INI gives WINDOWS, then WIN.INI,
  // each looked up without regard to case in the folder reached so far. A path without a leading
  // backslash is also taken from the drive's root.
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == '\\' || rest[i] == '/')) ++i;
    size_t e = i;
    while (e < rest.size() && rest[e] != '\\' && rest[e] != '/') ++e;
    if (e > i) p = Entry(p, rest.substr(i, e - i));
    i = e;
  }
  return p.string();
}

std::string Workstation::ReadFile(std::string_view dos_path) const {
  const std::string host = HostPath(dos_path);
  return host.empty() ? "" : ReadHost(host);
}

bool Workstation::WriteFile(std::string_view dos_path, std::string_view content) const {
  const std::string host = HostPath(dos_path);
  if (host.empty()) return false;
  std::error_code ec;
  fsys::create_directories(fsys::path(host).parent_path(), ec);
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

// --- The file server --------------------------------------------------------------------------------

FileServerMachine::FileServerMachine(net::Internetwork& inet, FileServerSettings settings) {
  nw::FileServerConfig cfg = settings.config;
  if (cfg.ports.empty()) {
    for (size_t i = 0; i < settings.networks.size(); ++i) {
      // Ports already in the configuration are left alone, and then networks and nodes go unused.
      // Otherwise each network gets a port: with two networks and one entry in nodes, the second
      // port uses settings.node.
      const uint64_t node = i < settings.nodes.size() ? settings.nodes[i] : settings.node;
      cfg.ports.push_back(nw::FileServerPort{settings.networks[i], net::Node::FromU64(node), {}});
    }
  }
  if (!settings.name.empty()) cfg.name = settings.name;
  server_ = std::make_unique<nw::FileServer>(&inet, cfg);
  // The login program on SYS:LOGIN, for workstations with the shell.
  for (const nw::Volume& v : server_->sessions().volumes()) {
    if (v.name != "SYS") continue;
    std::string login_dir;
    if (nw::ResolveVolumeDirectory(v.folder, "LOGIN", &login_dir) &&
        !fsys::exists(login_dir + "/LOGIN.EXE"))
      std::ofstream(login_dir + "/LOGIN.EXE", std::ios::binary) << dos::MakeStub("LOGIN");
  }
  if (!server_->ok()) {
    status_ = "the file server did not start: " + server_->status();
    return;
  }
  for (const ServerService& service : settings.services) {
    RunningService r = service(inet, *server_);
    // A service is kept even when it reports a failure, so the destructor takes it down with the
    // others. An empty failure text means success, and the first failure ends the loop.
    if (r.service) services_.push_back(std::move(r.service));
    status_ = std::move(r.failure);
    if (!status_.empty()) return;
  }
}

// Services go last to first, then the server, because each service was given a reference to it
// when started. A vector's own destruction promises no such order, hence the loop.
FileServerMachine::~FileServerMachine() {
  while (!services_.empty()) services_.pop_back();
  server_.reset();
}

}  // namespace boot
