// "kvsim browse" (see kvsim_browse.h).
#include "pump/demo/kvsim_browse.h"

#include <stdlib.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "netlib/nlstart/install.h"
#include "platform/boot/boot.h"
#include "platform/display/display.h"
#include "platform/dos/shell/command.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"

#include "pump/kvpumpw/install.h"
// Runs a pump and its browsing client against each other in one simulated world and reports what
// the client saw. KvsimBrowseMain turns the command line into a BrowseRun, makes a sample folder
// for C: when none is named, calls RunBrowse and prints the results left in the struct. RunBrowse
// puts the pump on ws1 and the client on ws2, which keep step through its local flags: ws1 raises
// serving, ws2 waits for that, runs the client and raises stop, and ws1 then saves its log and
// ends the pump. The flags are captured by reference, so they must outlive both machines' work.
#define KV_PROGRAM_NS browse
#include "pump/demo/browse_client.h"
#include "tools/kvsim/args.h"
#undef KV_PROGRAM_NS

namespace pumpdemo {
namespace {

namespace fs = std::filesystem;

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x00000010);
// RunBrowse spells this node and kNet out again, byte by byte, in the client's address; a change
// here has to be made there too.
constexpr uint64_t kPumpNode = 0x1B0001;
constexpr uint64_t kClientNode = 0x1B0002;
constexpr char kPumpName[] = "WS1PUMP";
constexpr char kPassword[] = "kv-pump-password";   // the demo's own

// Parent folders are made first, so callers may name files in any order. Binary mode keeps each
// \r\n exactly as given.
void Put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

bool MakeSampleTree(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return false;
  Put(dir + "/AUTOEXEC.BAT", "@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS\r\n");
  Put(dir + "/CONFIG.SYS", "FILES=30\r\nBUFFERS=20\r\n");
  Put(dir + "/DOS/EDIT.COM", std::string(413, 'e'));
  Put(dir + "/DOS/MEM.EXE", std::string(32150, 'm'));
  Put(dir + "/DOS/README.TXT", "Read me.\r\n");
  Put(dir + "/WORK/LETTERS/MOTHER.TXT", "Dear mother,\r\n");
  Put(dir + "/WORK/LETTERS/BANK.TXT", "Dear sir,\r\n");
  Put(dir + "/WORK/BUDGET.WK1", std::string(2048, 'b'));
  // The file exists only so that Put creates its parent folder; removing it again leaves EMPTY as
  // a directory with nothing in it.
  Put(dir + "/WORK/EMPTY/.keep", "");
  fs::remove(dir + "/WORK/EMPTY/.keep");
  Put(dir + "/WIN386.SWP", std::string(4096, 's'));   // a swap file: never listed
  return true;
}

int RunBrowse(BrowseRun* run) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/kvbrowseXXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    run->failure = "no folder for the run";
    return 1;
  }
  const std::string sys = std::string(tmpl) + "/D";
  Put(sys + "/AUTOEXEC.BAT", "@ECHO OFF\r\nWIN\r\n");
  Put(sys + "/WINDOWS/WIN.INI", "[windows]\r\nload=NLSTART.EXE\r\nrun=D:\\KV\\KVPUMPW.EXE\r\n");
  Put(sys + "/WINDOWS/SYSTEM.INI", "[boot]\r\nshell=\r\n");
  fs::create_directories(sys + "/WINDOWS/SYSTEM");
  const boot::Program pump = kvpumpw::KvPumpWProgram("D:\\KV\\KVPUMPW.EXE");
  Put(sys + "/KV/KVPUMPW.EXE", win::MakeStubFile(pump.entry));
  Put(sys + "/KV/KVPUMP.CFG", kvpumpw::KvPumpWConfigFile(kPumpName, kPassword));

  sim::World world(sim::WorldConfig{.seed = run->seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet);
  boot::FileServerMachine server(inet, boot::FileServerSettings{.networks = {kNet}});
  if (!server.ok()) {
    run->failure = "the file server did not start: " + server.status();
    fs::remove_all(tmpl);
    return 1;
  }
  nw::ClientSettings cs;
  cs.has_server = true;
  const net::IpxAddress sa = server.server().Address(0);
  cs.server = nw::IpxAddress{sa.network.b, sa.node.b, 0};

  // The pump's workstation: DOS with C: on the host folder and D: for the system, then WIN,
  // whose WIN.INI starts KVPumpW. It boots from D: so that nothing is written into the host
  // folder of C:.
  bool stop = false, serving = false, pump_ended = false;
  const std::vector<boot::Program> library = netlib::NetworkLibraryPrograms("D:\\WINDOWS");
  // The stub gets the last part of the program's path as its name. For a path without a backslash
  // rfind gives npos, npos + 1 wraps to 0, and the whole path is used.
  for (const boot::Program& p : library) Put(sys + "/WINDOWS/" + p.path.substr(p.path.rfind('\\') + 1), win::MakeStubFile(p.entry));
  bool ws1_done = false;
  sim::Machine* ws1 = world.AddMachine(sim::MachineConfig{.name = "ws1"});
  net::Interface* if1 = inet.Attach(ws1, kNet, net::Node::FromU64(kPumpNode));
  // InstallClient takes only the raw pointer, so the stack is owned out here, where it lasts for
  // the whole run, and not inside the spawned task.
  auto stack1 = std::make_unique<nw::ClientStack>(inet, *if1, cs);
  nw::InstallClient(stack1.get());
  ws1->Spawn("command", [&] {
    dos::BootConfig boot;
    // Drives are indexed from A: as 0, so 2 is C: and 3 is D:; boot_drive below uses the same
    // numbering.
    boot.dos.drives[2].kind = dos::DriveKind::kFixed;
    boot.dos.drives[2].host_dir = run->drive_c;
    boot.dos.drives[3].kind = dos::DriveKind::kFixed;
    boot.dos.drives[3].host_dir = sys;
    boot.dos.boot_drive = 3;
    boot.env = {"COMSPEC=D:\\COMMAND.COM", "PROMPT=$P$G"};
    dos::Boot(*ws1, boot);
    for (const boot::Program& p : library) {
      if (p.registration) p.registration();
    }
    pump.registration();
    win::WinConfig wc;
    // Windows ends once the pump has been told to exit and has ended, and the machine gets
    // back to its prompt. The pump's state is read here, on its own machine.
    wc.on_started = [&] {
      // The single = is meant: each poll stores the pump's state in serving, which ws2 is waiting
      // on. Testing stop as well lets this wait end when the client has already given up.
      win::WaitFromOutside([&] { return (serving = kvpumpw::KvPumpWServing()) || stop; }, sim::Sec(72000));
      win::WaitFromOutside([&] { return stop; }, sim::Sec(72000));
      // The log is copied before the pump is told to exit, so lines it writes while exiting are
      // not part of pump_log.
      for (const std::string& line : kvpumpw::KvPumpWLog()) run->pump_log += line + "\n";
      if (run->trace != 0) {
        for (const std::string& line : win::DebugLog()) run->pump_log += "debug: " + line + "\n";
      }
      if (!kvpumpw::KvPumpWExit(sim::Sec(600))) run->failure = "the pump did not end";
      // Set even when the exit timed out, because the main loop waits for this flag; the failure
      // text already records what went wrong.
      pump_ended = true;
      if (win::SessionRunning()) win::EndSession();
    };
    wc.settings.windows_dir = "D:\\WINDOWS";
    wc.settings.system_dir = "D:\\WINDOWS\\SYSTEM";
    win::InstallWin(wc);
    dos::ShellOptions opts;
    opts.stop = [] { return true; };
    dos::ShellRun(opts);
    ws1_done = true;
  });

  // The client's workstation, booted from its description.
  browse::BROWSE_tSetup client;
  // Four bytes of network, six of node and two of socket, high byte first: 00000010 is kNet,
  // 0000001B0001 is kPumpNode, and 8539 is the socket.
  const uint8_t address[12] = {0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0x01, 0x85, 0x39};
  std::memcpy(client.pump, address, 12);
  const std::string stored = kvpumpw::KvPumpWStoredPassword(kPumpName, kPassword);
  // The client is given the stored form of the password, not the plain text. Taking the smaller of
  // the two sizes keeps the copy inside both buffers.
  std::memcpy(client.password, stored.data(), std::min(stored.size(), sizeof client.password));
  client.quiet = run->quiet;
  bool client_done = false;
  sim::Nanos started_v = 0, ended_v = 0;
  std::chrono::steady_clock::time_point started_w, ended_w;
  boot::WindowsWorkstationSettings c = netlib::NetworkLibraryWorkstation();
  c.dos.name = "ws2";
  c.dos.network = kNet;
  c.dos.node = kClientNode;
  c.dos.server = &server.server();
  browse::BROWSE_tSetup* cp = &client;
  c.dos.programs.push_back({"C:\\WINDOWS\\BROWSE.EXE", "BROWSE", [cp] { browse::BROWSE_RegisterModule(cp); }});
  c.win.on_started = [&] {
    // Two cases end up here as a failure: 600 virtual seconds pass with neither flag set, or the
    // pump ends without ever having served.
    if (!win::WaitFromOutside([&] { return serving || pump_ended; }, sim::Sec(600)) || !serving) {
      run->failure = "the pump did not start serving";
    } else {
      started_v = world.Now();
      started_w = std::chrono::steady_clock::now();
      const std::string failure = netlib::RunUnderLoader("BROWSE.EXE", "BROWSE");
      // Assigned only when there is something to say, so a good run of the client does not wipe
      // out a failure noted earlier.
      if (!failure.empty()) run->failure = failure;
      ended_v = world.Now();
      ended_w = std::chrono::steady_clock::now();
      run->client_log = netlib::ReadTextFile(win::Dos(), "C:\\BROWSE.LOG");
    }
    // Raised on both branches; without it ws1 would sit in its waits for up to 72000 virtual
    // seconds after the client is done.
    stop = true;
    client_done = true;
    if (win::SessionRunning()) win::EndSession();
  };
  boot::Workstation ws2(world, &inet, c);
  if (!ws2.ok()) {
    run->failure = "ws2: " + ws2.status();
    fs::remove_all(tmpl);
    return 1;
  }
  if (run->watch) {
    std::string error;
    if (!run->watch->Open(world, {{"ws1", ws1}, {"ws2", &ws2.machine()}}, &error)) {
      run->failure = "--window: " + error;
      run->watch->CloseAll();
      fs::remove_all(tmpl);
      return 1;
    }
  }
  auto closed = [&] { return run->watch && run->watch->closed(); };
  // All four conditions are needed: the client can be done while the pump is still exiting, and
  // each machine still has to get out of Windows and its shell after that.
  world.RunUntil([&] { return (client_done && pump_ended && ws1_done && ws2.finished()) || closed(); },
                 sim::Sec(72000));
  if (closed()) run->failure = "the window was closed: the run stopped before its end";
  if (run->watch) run->watch->CloseAll();   // before the world goes
  fs::remove_all(tmpl);
  run->volumes = client.volumes;
  run->entries = client.entries;
  // Both times stay 0 when the client never started, so the difference is 0 then as well.
  run->virtual_ns = ended_v - started_v;
  run->wall_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(ended_w - started_w).count();
  if (!run->failure.empty()) return 1;
  if (!pump_ended) run->failure = "the pump did not stop";
  // The client's last result is looked at only when nothing else failed, so the first cause is the
  // one reported.
  if (run->failure.empty() && client.last_result != 0) {
    run->failure = "a call failed (" + std::to_string(client.last_result) + ")";
  }
  return run->failure.empty() ? 0 : 1;
}

// Returns the parser's code when it does not ask for a run, 2 when a window is wanted but no
// display is available, 1 when the sample tree or the run failed, and 0 otherwise.
int KvsimBrowseMain(int argc, char** argv) {
  BrowseRun run;
  bool trace = false;
  kvsim::Options opts("kvsim browse",
                      "a Windows workstation over DOS with C: on DIR (a small sample tree when not\n"
                      "given) serves the pump; a client on a second workstation lists its volumes\n"
                      "and trees through procedures 802, 814, 815, 816, 801 and 803");
  opts.Folder("--drive-c", "the serving workstation's C: (default: a sample tree)", &run.drive_c);
  opts.Seed(&run.seed);
  opts.Flag("--trace", "also print the pump's debug output", &trace);
  kvsim::WindowChoice window;
  opts.Windows(&window, {"ws1", "ws2"});
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
  if (window.window) {
    if (const std::string why = display::Unavailable(); !why.empty()) {
      std::fprintf(stderr, "kvsim browse: --window: %s\n", why.c_str());
      return 2;
    }
  }
  display::Watch watch(window.on, static_cast<int>(window.scale));
  if (watch.wanted()) run.watch = &watch;
  if (trace) run.trace = 1;
  std::string sample;
  if (run.drive_c.empty()) {
    char tmpl[] = "/tmp/kvsampleXXXXXX";
    if (::mkdtemp(tmpl) == nullptr || !MakeSampleTree(tmpl)) {
      std::fprintf(stderr, "kvsim browse: no folder for the sample tree\n");
      return 1;
    }
    // A non-empty sample marks the folder as made here. Only then is it removed after the run; a
    // folder named with --drive-c is left alone.
    sample = run.drive_c = tmpl;
  }
  const int status = RunBrowse(&run);
  if (!sample.empty()) fs::remove_all(sample);
  std::printf("kvsim browse: seed %" PRIu64 ", C: is %s, %d volumes, %d entries in %.3f s of virtual time\n",
              run.seed, sample.empty() ? run.drive_c.c_str() : "a sample tree", run.volumes,
              run.entries, static_cast<double>(run.virtual_ns) / 1e9);
  std::printf("--- ws2 (BROWSE.EXE)\n%s", run.client_log.c_str());
  std::printf("--- ws1 (the pump's log)\n%s\n", run.pump_log.c_str());
  // The summary and both logs are printed before this even for a failed run, and the seed is
  // repeated so the same run can be started again.
  if (status != 0) std::fprintf(stderr, "kvsim browse: %s (seed %" PRIu64 ")\n", run.failure.c_str(), run.seed);
  return status;
}

}  // namespace pumpdemo
