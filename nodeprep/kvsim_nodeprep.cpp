// "kvsim nodeprep" (see kvsim_nodeprep.h).
#include "nodeprep/kvsim_nodeprep.h"

#include <array>
#include <atomic>
#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "nodeprep/install.h"
#include "peers/tapeserver/jobs.h"
#include "peers/tapeserver/pump_finder.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
#include "platform/boot/boot.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/dos/kernel/stub_format.h"
#include "platform/dos/pc/pc.h"
#include "platform/dos/pc/screen.h"
#include "platform/net/internetwork.h"
#include "platform/sim/world.h"
#include "pump/kvpumpd/install.h"
#include "setup/dist/distribution.h"
#include "tools/kvsim/args.h"

namespace nodeprep {
namespace {

namespace fs = std::filesystem;

// Plays an installation through on one simulated network: a workstation logs in to a file server
// and takes the pump files, then a second boot from the same folder brings up the resident
// program, which is asked to start the pump for a backup, a restore and a compare. RunNodePrep
// keeps the stages in that order because each needs the files or the screen the one before left.
// It steers the machines by running the world until a text shows and then typing the answer.
// Results and the reason for a failure collect in NodePrepRun, which KvsimNodePrepMain prints.
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x00000010);

constexpr uint64_t kNode = 0x1B0001;
// The boot layer keeps a machine in the world once it has run, so the restart is a second
// machine booting from the same C: folder, with a card of its own.
constexpr uint64_t kRestartNode = 0x1B0002;
constexpr char kPumpDir[] = "C:\\KESKV\\DOS";

// Shot("a.png", "pump") gives "a-pump.png"; a name without a dot gets "-pump" at its end.
std::string Shot(const std::string& base, const char* stage) {
  const size_t dot = base.rfind('.');
  return dot == std::string::npos ? base + "-" + stage : base.substr(0, dot) + "-" + stage + base.substr(dot);
}

// A null pc counts as not showing, so a wait may begin before on_boot has set the pointer.
bool Shows(const dos::Pc* pc, const char* text) {
  return pc != nullptr && dos::ScreenDump(*pc).find(text) != std::string::npos;
}

// A host folder's tree: relative path (directories end in "/") to content; the folder's
// attribute files are the disk layer's own and left out.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // With the error_code forms a folder that can't be opened or read on ends the walk instead of
  // throwing, and the map keeps what was gathered so far.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename() == ".kvattr") continue;
    const std::string rel = fs::relative(it->path(), dir).string();
    if (it->is_directory()) {
      out[rel + "/"] = "";
    } else {
      std::ifstream f(it->path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
  }
  return out;
}

// Makes the parent folders first, so callers may write files in whatever order they like.
void Put(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// SYS:\KESKV\NODEPREP as KVSetup leaves it: the program, its configuration with the source
// directories KVSetup adds, the message file and the pump directories.
void InstallOnServer(const fs::path& sys) {
  const fs::path np = sys / "KESKV" / "NODEPREP";
  Put(np / "NODEPREP.EXE", dos::MakeStub("NODEPREP"));
  Put(np / "NODEPREP.CFG", kvdist::NodePrepConfig() + "SRC_DOS_DIR = SYS:\\KESKV\\NODEPREP\\PUMP\\DOS\r\n" +
                               "SRC_WIN_DIR = SYS:\\KESKV\\NODEPREP\\PUMP\\WIN\r\n");
  Put(np / "NODEPREP.TXT", MessageFile());
  // The DOS pump's programs, as stubs naming their entries (registered at each boot).
  Put(np / "PUMP" / "DOS" / "KVTSR.EXE", dos::MakeStub("KVTSR"));
  Put(np / "PUMP" / "DOS" / "KVPUMPD.EXE", dos::MakeStub("KVPUMPD"));
  Put(np / "PUMP" / "WIN" / "KVPUMPW.EXE", dos::MakeStub("KVPUMPW"));
  Put(np / "PUMP" / "WIN" / "SYSTEM" / "VIPX.386", "Virtual IPX driver\r\n");
}

}  // namespace

// Returns 0 on success, or 1 with run->failure set; what earlier stages stored in run stays there
// for the report.
int RunNodePrep(NodePrepRun* run) {
  char tmpl[] = "/tmp/kvsim-nodeprep-XXXXXX";
  // mkdtemp writes the unique name over the X's, so tmpl has to be a writable array.
  if (mkdtemp(tmpl) == nullptr) {
    run->failure = "no folder for the server's volume";
    return 1;
  }
  const fs::path root = tmpl;
  // Declared ahead of the world and the machines, so it is destroyed after them and the folders go
  // once nothing uses them. The error code keeps a failed removal from throwing out of the
  // destructor.
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{root};
  // sys is the server's volume and c the workstation's disk; e receives the restored files and
  // media is handed to the job runner.
  fs::create_directories(root / "sys");
  fs::create_directories(root / "c");
  fs::create_directories(root / "e");
  fs::create_directories(root / "media");
  InstallOnServer(root / "sys");

  sim::World world(sim::WorldConfig{.seed = run->seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet);
  // Ends the capture on every way out, before inet itself is destroyed. It also runs when no
  // capture was asked for.
  struct StopCapture {
    net::Internetwork& inet;
    ~StopCapture() { inet.StopCapture(); }
  } stop_capture{inet};
  if (!run->capture.empty() && inet.StartCapture(run->capture) != net::Status::kOk) {
    run->failure = "the capture could not be written to " + run->capture;
    return 1;
  }
  tapeserver::TapeServer* ts = nullptr;
  // The service gets the address of ts and fills it as the server comes up, which is why a null ts
  // below counts as a failed start.
  boot::FileServerSettings ss{.networks = {kNet}, .services = {tapeserver::StandInService(&ts)}};
  ss.config.volumes = {{"SYS", (root / "sys").string()}};
  ss.config.users = {{"ANN", "", {}}};
  // In a login script # runs a DOS program and waits for it, so NODEPREP asks its questions while
  // LOGIN is still active.
  ss.config.login_script = "Remark: Startup command for the NodePrep program\r\nRemark: \r\n"
                           "#SYS:\\KESKV\\NODEPREP\\NODEPREP.EXE\r\n";
  boot::FileServerMachine server(inet, ss);
  if (!server.ok() || ts == nullptr) {
    run->failure = "the file server did not start: " + server.status();
    return 1;
  }
  // The grant KVSetup makes when it installs NODEPREP: every user may read and find the
  // program and the pump files it copies.
  {
    // Within this block fs is the server and hides the filesystem alias of the same name.
    nw::FileServer& fs = server.server();
    uint32_t everyone = 0;
    if (fs.bindery().GetObjectId(nw::kServerCaller, "EVERYONE", nw::kOtUserGroup, &everyone) != nw::kBinderyOk ||
        fs.sessions().AddTrustee(nw::kServerCaller, "SYS", "KESKV\\NODEPREP", everyone,
                                 nw::kRightRead | nw::kRightFileScan) != 0) {
      run->failure = "EVERYONE could not be granted the NODEPREP directory";
      return 1;
    }
  }
  // The pump files on the server are stubs naming the DOS pump's programs; each boot registers
  // their entries (and only the entries: the files on C: are the ones NODEPREP copied).
  auto register_pumps = [] {
    kvpumpd::KvPumpDProgram(kPumpDir + std::string("\\KVPUMPD.EXE")).registration();
    kvpumpd::KvTsrProgram(kPumpDir + std::string("\\KVTSR.EXE")).registration();
  };
  // on_boot points this at the machine that has just booted. The callback holds it by reference
  // and s serves both boots, so it is declared outside either of them.
  dos::Pc* pc = nullptr;
  boot::DosWorkstationSettings s;
  s.name = "ws1";
  s.network = kNet;
  s.node = kNode;
  s.server = &server.server();
  s.netware_shell = true;
  s.drive_c = (root / "c").string();
  s.autoexec = "@ECHO OFF\r\nF:\r\nLOGIN ANN\r\nC:\r\n";
  s.programs = {NodePrepProgram()};
  s.on_boot = [&pc, register_pumps] {
    pc = dos::ThisPc();
    register_pumps();
  };
  {
    // The inner block ends this machine before the second one boots from the same folder.
    boot::Workstation ws(world, &inet, s);
    if (!ws.ok()) {
      run->failure = "the workstation did not boot: " + ws.status();
      return 1;
    }
    // The user agrees to the copy, then to the AUTOEXEC.BAT change.
    world.RunUntil([&] { return Shows(pc, "Do you want to do this? (Y or N)") || ws.finished(); }, sim::Sec(120));
    // The wait also ends when the workstation finishes or 120 simulated seconds pass, so the
    // screen is looked at again to tell which it was.
    if (!Shows(pc, "Do you want to do this?")) {
      run->failure = "NODEPREP did not ask to copy the pump files";
      if (pc) run->screen = dos::ScreenDump(*pc);
      return 1;
    }
    pc->InjectText("y");
    world.RunUntil([&] { return Shows(pc, "(B)ackup - Modify the backup copy") || ws.finished(); }, sim::Sec(120));
    if (!Shows(pc, "(B)ackup")) {
      run->failure = "NODEPREP did not ask to modify AUTOEXEC.BAT";
      run->screen = dos::ScreenDump(*pc);
      return 1;
    }
    // The answer is y and not b because the check below wants the change in AUTOEXEC.BAT itself,
    // not in the backup copy.
    pc->InjectText("y");
    world.RunUntil([&] { return ws.finished(); }, sim::Sec(120));
    run->screen = ws.finished() ? ws.screen() : dos::ScreenDump(*pc);
    if (!ws.finished()) {
      run->failure = "the workstation did not come back to its prompt";
      return 1;
    }
    if (!run->screenshot.empty() && !dos::SaveScreenshot(*pc, run->screenshot)) {
      run->failure = "the screenshot could not be written to " + run->screenshot;
      return 1;
    }
    run->autoexec = ws.ReadFile("C:\\AUTOEXEC.BAT");
    run->pumps_landed = !ws.ReadFile("C:\\KESKV\\DOS\\KVTSR.EXE").empty() &&
                        !ws.ReadFile("C:\\KESKV\\DOS\\KVPUMPD.EXE").empty();
    if (!run->pumps_landed) {
      run->failure = "the pump files are not in C:\\KESKV\\DOS";
      return 1;
    }
    // The CR LF in the pattern demands that the line ends right after KVTSR; a command with
    // options behind it would not match.
    if (run->autoexec.find("C:\\KESKV\\DOS\\KVTSR\r\n") == std::string::npos) {
      run->failure = "AUTOEXEC.BAT does not start the DOS pump";
      return 1;
    }
  }  // the workstation is switched off

  // The restart: the same C:, AUTOEXEC.BAT as NODEPREP left it. The login runs NODEPREP again
  // (nothing left to do), then KVTSR starts and, with no KVPump.CFG yet, asks for the pump's
  // parameters.
  pc = nullptr;
  // Stays false until the jobs are over, so the shell keeps its prompt for KVTSR and the pump to
  // work from.
  std::atomic<bool> stop_shell{false};
  // Cleared so that the boot does not put the first text over the file NODEPREP changed.
  s.autoexec.clear();
  // The restore goes to a folder of its own, so the files it brings back cannot be mistaken for
  // the originals on C:.
  s.drives = {boot::Drive{.letter = 'E', .host_dir = (root / "e").string()}};
  s.stop = [&stop_shell] { return stop_shell.load(); };
  s.node = kRestartNode;
  boot::Workstation ws(world, &inet, s);
  if (!ws.ok()) {
    run->failure = "the workstation did not boot again: " + ws.status();
    return 1;
  }
  const struct {
    const char* prompt;
    std::string answer;
  } answers[] = {{"Enter Pump Name: ", run->pump_name + "\r"},
                 {"Enter Pump Password: ", run->pump_password + "\r"},
                 {"Enter Pump Preferred Server: ", "FS1\r"}};
  // The prompts are listed in the order KVTSR asks them; each wait looks for one prompt, and a
  // missing one ends the run with its text in the failure.
  for (const auto& a : answers) {
    world.RunUntil([&] { return Shows(pc, a.prompt) || ws.finished(); }, sim::Sec(120));
    if (!Shows(pc, a.prompt)) {
      run->failure = std::string("KVTSR did not ask \"") + a.prompt + "\"";
      if (pc) run->resident_screen = dos::ScreenDump(*pc);
      return 1;
    }
    pc->InjectText(a.answer);
    // Gives the program a second to take in the answer before the next prompt is looked for.
    world.RunFor(sim::Sec(1));
  }
  world.RunUntil([&] { return Shows(pc, "DOS TSR loaded") || ws.finished(); }, sim::Sec(60));
  // pc is not null here, since the three prompts were read through it.
  run->resident_screen = dos::ScreenDump(*pc);
  if (!Shows(pc, "DOS TSR loaded")) {
    run->failure = "KVTSR did not stay resident";
    return 1;
  }
  world.RunFor(sim::Sec(1));
  run->resident_screen = dos::ScreenDump(*pc);
  if (!run->screenshot.empty()) dos::SaveScreenshot(*pc, Shot(run->screenshot, "resident"));
  const std::string config = ws.ReadFile("C:\\KESKV\\DOS\\KVPUMP.CFG");
  // The password copied further down lies at bytes 50 to 81 (2 + 48 = 50, then 32 bytes), so this
  // size check also keeps that copy inside the file.
  if (config.size() != 130) {
    run->failure = "KVTSR did not write KVPump.CFG";
    return 1;
  }

  // The stand-in finds the resident program by SAP and sends the start request; KVTSR types
  // KVPumpD's command at the prompt and the pump comes up.
  std::atomic<bool> start_sent{false};
  ts->ipx().machine().Spawn("start", [&] {
    std::vector<tapeserver::FoundPump> pumps;
    // At the PC's 18.2 ticks a second, 182 ticks are ten seconds, so the search gives up after
    // 2184 ticks, about two minutes.
    const uint64_t until = ts->ipx().machine().Ticks() + 182 * 12;
    while ((pumps = tapeserver::SapPumps(*ts)).empty() && ts->ipx().machine().Ticks() < until)
      ts->ipx().RelinquishControl();
    if (!pumps.empty()) run->found_pump = pumps[0].sap_name;
    if (!pumps.empty()) tapeserver::IdentifyPump(*ts, tapeserver::kMsgStartIdentify, &pumps[0]);
    // Set whether or not a pump was found, so the wait ends either way and the empty name tells
    // the failure.
    start_sent = true;
  });
  world.RunUntil([&] { return start_sent.load(); }, sim::Sec(300));
  if (run->found_pump.empty()) {
    run->failure = "the stand-in found no pump advertised";
    return 1;
  }
  world.RunUntil([&] { return Shows(pc, "Status:           Idle"); }, sim::Sec(120));
  if (!Shows(pc, "Status:           Idle")) {
    run->failure = "the start request did not bring the pump up";
    run->resident_screen = dos::ScreenDump(*pc);
    return 1;
  }
  if (!run->screenshot.empty()) dos::SaveScreenshot(*pc, Shot(run->screenshot, "pump"));

  // The stand-in backs C: up, restores the session into E: and compares it there.
  tapeserver::Store store(":memory:");
  tapeserver::JobRunner runner(*ts, store, (root / "media").string());
  std::array<uint8_t, 32> password{};
  // KVPump.CFG keeps the scrambled password after the format word and the 48-byte name.
  std::memcpy(password.data(), config.data() + 50, password.size());
  // The runner gets the password as the file stores it, still scrambled.
  runner.SetPassword(password);
  std::atomic<bool> jobs_done{false};
  ts->ipx().machine().Spawn("jobs", [&] {
    // The search is made afresh: KVPumpD now runs in place of the resident program, so the earlier
    // answer may no longer hold.
    std::vector<tapeserver::FoundPump> pumps;
    const uint64_t until = ts->ipx().machine().Ticks() + 182 * 12;
    while ((pumps = tapeserver::SapPumps(*ts)).empty() && ts->ipx().machine().Ticks() < until)
      ts->ipx().RelinquishControl();
    tapeserver::FoundPump found;
    if (pumps.empty()) {
      run->failure = "the started pump is not advertised";
    } else {
      found = pumps[0];
      // The plain identify request goes to a pump that is already up, unlike the start request
      // before. The name in the record it fills becomes the station of the jobs.
      if (!tapeserver::IdentifyPump(*ts, tapeserver::kMsgIdentify, &found)) {
        run->failure = "the pump does not answer the identify request";
      } else {
        run->identified_as = found.record.name;
      }
    }
    // An empty failure doubles as the sign that the pump was found and identified.
    if (run->failure.empty()) {
      tapeserver::RunSpec spec;
      spec.pump = found.rpc;
      spec.station = run->identified_as;
      spec.volume = "C";
      spec.kind = tapeserver::RunKind::kBackup;
      run->backup = runner.RunJob(runner.Submit(spec));
      // Restore and compare need the session of a good backup; without one they are skipped and
      // their results keep their initial values.
      if (run->backup.ok) {
        spec.session_id = run->backup.session_id;
        // The pieces are joined with + because a hex escape takes in every hex digit after it:
        // "\x08E" would be read as one number and lose the drive letter.
        spec.redirect = run->identified_as + "\x01\x08" + "E" + "\x01\x02";
        spec.kind = tapeserver::RunKind::kRestore;
        run->restore = runner.RunJob(runner.Submit(spec));
        // The session and the redirection are still in spec, so the compare reads the files on E:
        // and not those on C:.
        spec.kind = tapeserver::RunKind::kCompare;
        run->compare = runner.RunJob(runner.Submit(spec));
      }
    }
    jobs_done = true;
  });
  world.RunUntil([&] { return jobs_done.load(); }, sim::Sec(7200));
  if (!jobs_done) {
    run->failure = "the jobs did not end";
    return 1;
  }
  // A failed backup passes this point, as its result is in run->backup; it is reported at the end,
  // after the trees and the last screen are taken.
  if (!run->failure.empty()) return 1;
  run->drive_c_tree = Tree(root / "c");
  run->restored_tree = Tree(root / "e");
  // Started by KVTSR, the pump quits once idle and KVTSR is resident again.
  world.RunUntil([&] { return Shows(pc, "Last backup occurred at"); }, sim::Sec(600));
  // Taken before the Return is typed below, so the final check judges the screen as the pump left
  // it.
  run->end_screen = dos::ScreenDump(*pc);
  if (!run->screenshot.empty()) dos::SaveScreenshot(*pc, Shot(run->screenshot, "end"));
  // The flag is set first, so it is already true when the Return gives the shell a line to act on.
  stop_shell = true;
  pc->InjectText("\r");
  world.RunUntil([&] { return ws.finished(); }, sim::Sec(60));
  if (!run->backup.ok) {
    run->failure = "the backup failed: " + run->backup.outcome;
    return 1;
  }
  if (run->end_screen.find("Last backup occurred at") == std::string::npos) {
    run->failure = "the pump did not hand back to KVTSR when idle";
    return 1;
  }
  return 0;
}

int KvsimNodePrepMain(int argc, char** argv) {
  NodePrepRun run;
  kvsim::Options opts("kvsim nodeprep",
                      "a DOS workstation logs in, the system login script runs NODEPREP, and the\n"
                      "DOS pump lands on C: with its start command in AUTOEXEC.BAT; after a restart KVTSR\n"
                      "is resident and the Tape Server stand-in backs the workstation up through it");
  opts.Seed(&run.seed);
  opts.OutputFile("--screenshot", "PNGs: FILE after NODEPREP, its -resident, -pump and -end variants after the restart",
                  &run.screenshot);
  opts.OutputFile("--capture", "write every frame to this pcap file", &run.capture);
  // Any result other than kRun means that the command ends here, with that value as its exit code.
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
  const int status = RunNodePrep(&run);
  // The seed and the first boot's screen are printed after a failure too, so the run can be
  // repeated and the last state seen.
  std::printf("kvsim nodeprep: seed %" PRIu64 "\n%s\n", run.seed, run.screen.c_str());
  if (status == 0) {
    std::printf("C:\\AUTOEXEC.BAT:\n%s\n", run.autoexec.c_str());
    std::printf("After the restart:\n%s\n", run.resident_screen.c_str());
    std::printf("The stand-in found %s (identified as %s).\n", run.found_pump.c_str(), run.identified_as.c_str());
    std::printf("Backup:  %s\nRestore: %s\nCompare: %s\n%s\n", run.backup.outcome.c_str(),
                run.restore.outcome.c_str(), run.compare.outcome.c_str(), run.end_screen.c_str());
  } else {
    std::fprintf(stderr, "kvsim nodeprep: %s (seed %" PRIu64 ")\n", run.failure.c_str(), run.seed);
  }
  return status;
}

}  // namespace nodeprep
