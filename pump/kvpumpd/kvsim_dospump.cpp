// "kvsim dospump" (see kvsim_dospump.h).
#include "pump/kvpumpd/kvsim_dospump.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/boot/boot.h"
#include "platform/dos/pc/pc.h"
#include "platform/dos/pc/screen.h"
#include "platform/net/internetwork.h"
#include "platform/sim/world.h"
#include "pump/kvpumpd/dos_job.h"
#include "pump/kvpumpd/install.h"
#include "tools/kvsim/args.h"

namespace kvpumpd {
namespace {

// Drives the DOS pump from the command line inside a simulated world. KvsimDosPumpMain parses the
// options into a DosPumpRun and picks one of two paths: RunDosPump boots a single workstation and
// follows the pump by reading its text screen, while RunJobs builds a sample drive and leaves the
// session to RunDosJob. Both return 0 or 1 and leave the reason for a failure as text in their run
// structure. RunDosPump advances simulated time until a condition holds or a limit passes, so each
// wait is followed by a second test of its condition.
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x00000010);

// A null pc counts as "not shown", so this can serve as a wait condition before the boot hook has
// set the pointer.
bool Shows(const dos::Pc* pc, const char* text) {
  return pc != nullptr && dos::ScreenDump(*pc).find(text) != std::string::npos;
}

}  // namespace

int RunDosPump(DosPumpRun* run) {
  sim::World world(sim::WorldConfig{.seed = run->seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet);
  // Capturing starts before either machine is created, so the frames of their start-up are in the
  // file too.
  if (!run->capture.empty() && inet.StartCapture(run->capture) != net::Status::kOk) {
    run->failure = "the capture could not be written to " + run->capture;
    return 1;
  }
  boot::FileServerMachine server(inet, boot::FileServerSettings{.networks = {kNet}});
  if (!server.ok()) {
    run->failure = "the file server did not start: " + server.status();
    return 1;
  }
  // Declared before the workstation because the boot hook holds a reference to it; it has to
  // outlive ws.
  dos::Pc* pc = nullptr;
  boot::DosWorkstationSettings s;
  s.name = "ws1";
  s.network = kNet;
  s.node = 0x1B0001;
  s.server = &server.server();
  s.autoexec = std::string("@ECHO OFF\r\nC:\\KV\\KVPUMPD") + (run->debug ? " /DEBUG" : "") + "\r\n";
  // With the configuration already beside the program, start-up does not stop at the name and
  // password prompts, which nothing here would answer.
  s.files = {{"C:\\KV\\KVPUMP.CFG", ConfigFile("WS1DOSPUMP", "SECRET", "FS1")}};
  s.programs = {KvPumpDProgram()};
  s.on_boot = [&pc] {
    pc = dos::ThisPc();
  };
  boot::Workstation ws(world, &inet, s);
  if (!ws.ok()) {
    run->failure = "the workstation did not boot: " + ws.status();
    return 1;
  }
  // The text must match the screen exactly, its run of spaces included. A change to the pump's
  // layout makes this wait run its full 120 simulated seconds and fail.
  world.RunUntil([&] { return Shows(pc, "Status:           Idle"); }, sim::Sec(120));
  if (!Shows(pc, "Status:           Idle")) {
    run->failure = "the pump's status screen did not come up";
    if (pc) run->status_screen = dos::ScreenDump(*pc);
    return 1;
  }
  world.RunFor(sim::Sec(2));
  // No simulated time passes between this dump and the screenshot below, so both show the same
  // moment.
  run->status_screen = dos::ScreenDump(*pc);
  if (!run->screenshot.empty() && !dos::SaveScreenshot(*pc, run->screenshot)) {
    run->failure = "the screenshot could not be written to " + run->screenshot;
    return 1;
  }
  pc->InjectText("q");
  // A pump that refuses to quit keeps running, and that ends here as a failure after 60 simulated
  // seconds.
  world.RunUntil([&] { return ws.finished(); }, sim::Sec(60));
  if (!ws.finished()) {
    run->failure = "the pump did not end after Q";
    return 1;
  }
  run->final_screen = ws.screen();
  inet.StopCapture();
  return 0;
}

namespace {

// A small tree for C: a few sizes around the packet and unit boundaries, nested folders.
void SampleTree(const std::string& dir) {
  // Parent folders are made first because opening an ofstream does not create them; binary mode
  // keeps the CR LF bytes as given.
  auto put = [&](const std::string& rel, const std::string& content) {
    const std::filesystem::path p = dir + "/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  };
  put("AUTOEXEC.BAT", "@ECHO OFF\r\n");
  put("EMPTY.TXT", "");
  put("DOS/README.TXT", std::string(511, 'r'));
  put("DOS/UNIT.BIN", std::string(512, 'u'));
  put("DOS/MORE.BIN", std::string(535, 'm'));
  std::string big(30000, 0);
  // Within 256 bytes the odd factor 131 gives each byte a different value, and i >> 8 shifts the
  // pattern by one in the next 256: byte 0 is 0, byte 1 is 131, byte 256 is 1. A piece restored at
  // the wrong offset therefore shows in the compare.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 8));
  put("WORK/BUDGET.WK1", big);
  put("WORK/LETTERS/MOTHER.TXT", "Dear mother,\r\n");
  // Made directly, since put() would leave a file in it.
  std::filesystem::create_directories(dir + "/WORK/EMPTY");
}

// --jobs: the stand-in backs up a sample C:, restores it into E: and compares.
int RunJobs(const DosPumpRun& opts, bool kvtsr) {
  char tmpl[] = "/tmp/kvsimdosjobXXXXXX";
  // mkdtemp writes the chosen name back into tmpl, so root may be copied from it only afterwards.
  if (::mkdtemp(tmpl) == nullptr) {
    std::fprintf(stderr, "kvsim dospump: no folder for the run\n");
    return 1;
  }
  const std::string root = tmpl;
  DosJob job;
  job.seed = opts.seed;
  job.capture = opts.capture;
  job.screenshot = opts.screenshot;
  job.kvtsr = kvtsr;
  job.drive_c = root + "/C";
  job.restore_dir = root + "/E";
  job.server_dir = root + "/S";
  std::filesystem::create_directories(job.server_dir);
  SampleTree(job.drive_c);
  // The result is kept until the end, so a failed run still prints its figures and screen and
  // still has its folder removed.
  const int rc = RunDosJob(&job);
  std::printf("kvsim dospump: seed %" PRIu64 "\npump %s identified as %s\n", opts.seed, job.found_pump.c_str(),
              job.identified_as.c_str());
  auto line = [](const char* what, const tapeserver::RunResult& r) {
    std::printf("%-8s %s: %" PRIu64 " files, %" PRIu64 " bytes%s%s\n", what, r.ok ? "done" : "FAILED", r.files, r.bytes,
                r.outcome.empty() ? "" : " - ", r.outcome.c_str());
  };
  line("backup", job.backup);
  line("restore", job.restore);
  line("compare", job.compare);
  if (kvtsr) {
    std::printf("KVTSR resident, started the pump on request; %s\n",
                job.resumed ? "answering again after the pump quit when idle" : "NOT answering after the pump ended");
  }
  std::printf("%s", job.backup_screen.c_str());
  std::filesystem::remove_all(root);
  if (rc != 0) std::fprintf(stderr, "kvsim dospump: %s (seed %" PRIu64 ")\n", job.failure.c_str(), opts.seed);
  // The whole chain of || is the condition of the ?: here. A job that failed gives 1 even with rc
  // 0, and the resumed test counts only with --kvtsr.
  return rc != 0 || !job.backup.ok || !job.restore.ok || !job.compare.ok || (kvtsr && !job.resumed) ? 1 : 0;
}

}  // namespace

int KvsimDosPumpMain(int argc, char** argv) {
  DosPumpRun run;
  bool jobs = false, kvtsr = false;
  kvsim::Options opts("kvsim dospump",
                      "a DOS workstation starts the DOS pump KVPumpD from AUTOEXEC.BAT and shows\n"
                      "its status screen; Q then ends it");
  opts.Seed(&run.seed);
  opts.Flag("--debug", "start the pump with /DEBUG (the debug window)", &run.debug);
  opts.Flag("--jobs", "the stand-in backs up, restores and compares C: (FILE-backup, FILE-end)", &jobs);
  opts.Flag("--kvtsr",
            "KVTSR is resident instead: the stand-in's start request starts the pump, the jobs run,\n"
            "the pump quits when idle and KVTSR answers again (FILE-resident, FILE-resumed too)",
            &kvtsr);
  opts.OutputFile("--screenshot", "a PNG of the pump's status screen", &run.screenshot);
  opts.OutputFile("--capture", "write every frame to this pcap file", &run.capture);
  // Any value other than kRun is already the exit code, and nothing is simulated.
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
  if (jobs || kvtsr) return RunJobs(run, kvtsr);
  const int status = RunDosPump(&run);
  // Printed before the status is looked at, so a pump that came up with the wrong screen can be
  // seen next to the error text.
  std::printf("kvsim dospump: seed %" PRIu64 "\n%s", run.seed, run.status_screen.c_str());
  if (status != 0) {
    std::fprintf(stderr, "kvsim dospump: %s (seed %" PRIu64 ")\n", run.failure.c_str(), run.seed);
  }
  return status;
}

}  // namespace kvpumpd
