// "kvsim nodeprep" (see kvsim_nodeprep.h).
#include "nodeprep/kvsim_nodeprep.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "nodeprep/install.h"
#include "platform/boot/boot.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/dos/kernel/stub_format.h"
#include "platform/dos/pc/pc.h"
#include "platform/dos/pc/screen.h"
#include "platform/net/internetwork.h"
#include "platform/sim/world.h"
#include "setup/dist/distribution.h"
#include "tools/kvsim/args.h"

namespace nodeprep {
namespace {

namespace fs = std::filesystem;

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x00000010);

bool Shows(const dos::Pc* pc, const char* text) {
  return pc != nullptr && dos::ScreenDump(*pc).find(text) != std::string::npos;
}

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
  Put(np / "PUMP" / "DOS" / "KVTSR.EXE", dos::MakeStub("KVTSR"));
  Put(np / "PUMP" / "DOS" / "KVPUMPD.EXE", dos::MakeStub("KVPUMPD"));
  Put(np / "PUMP" / "WIN" / "KVPUMPW.EXE", dos::MakeStub("KVPUMPW"));
  Put(np / "PUMP" / "WIN" / "SYSTEM" / "VIPX.386", "Virtual IPX driver\r\n");
}

}  // namespace

int RunNodePrep(NodePrepRun* run) {
  char tmpl[] = "/tmp/kvsim-nodeprep-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    run->failure = "no folder for the server's volume";
    return 1;
  }
  const fs::path root = tmpl;
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{root};
  fs::create_directories(root / "sys");
  InstallOnServer(root / "sys");

  sim::World world(sim::WorldConfig{.seed = run->seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet);
  if (!run->capture.empty() && inet.StartCapture(run->capture) != net::Status::kOk) {
    run->failure = "the capture could not be written to " + run->capture;
    return 1;
  }
  boot::FileServerSettings ss{.networks = {kNet}};
  ss.config.volumes = {{"SYS", (root / "sys").string()}};
  ss.config.users = {{"ANN", "", {}}};
  ss.config.login_script = "Remark: Startup command for the NodePrep program\r\nRemark: \r\n"
                           "#SYS:\\KESKV\\NODEPREP\\NODEPREP.EXE\r\n";
  boot::FileServerMachine server(inet, ss);
  if (!server.ok()) {
    run->failure = "the file server did not start: " + server.status();
    return 1;
  }
  // The grant KVSetup makes when it installs NODEPREP: every user may read and find the
  // program and the pump files it copies.
  {
    nw::FileServer& fs = server.server();
    uint32_t everyone = 0;
    if (fs.bindery().GetObjectId(nw::kServerCaller, "EVERYONE", nw::kOtUserGroup, &everyone) != nw::kBinderyOk ||
        fs.sessions().AddTrustee(nw::kServerCaller, "SYS", "KESKV\\NODEPREP", everyone,
                                 nw::kRightRead | nw::kRightFileScan) != 0) {
      run->failure = "EVERYONE could not be granted the NODEPREP directory";
      return 1;
    }
  }
  dos::Pc* pc = nullptr;
  boot::DosWorkstationSettings s;
  s.name = "ws1";
  s.network = kNet;
  s.node = 0x1B0001;
  s.server = &server.server();
  s.netware_shell = true;
  s.autoexec = "@ECHO OFF\r\nF:\r\nLOGIN ANN\r\nC:\r\n";
  s.programs = {NodePrepProgram()};
  s.on_boot = [&pc] { pc = dos::ThisPc(); };
  boot::Workstation ws(world, &inet, s);
  if (!ws.ok()) {
    run->failure = "the workstation did not boot: " + ws.status();
    return 1;
  }
  // The user agrees to the copy, then to the AUTOEXEC.BAT change.
  world.RunUntil([&] { return Shows(pc, "Do you want to do this? (Y or N)") || ws.finished(); }, sim::Sec(120));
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
  inet.StopCapture();
  run->autoexec = ws.ReadFile("C:\\AUTOEXEC.BAT");
  run->pumps_landed = !ws.ReadFile("C:\\KESKV\\DOS\\KVTSR.EXE").empty() &&
                      !ws.ReadFile("C:\\KESKV\\DOS\\KVPUMPD.EXE").empty();
  if (!run->pumps_landed) {
    run->failure = "the pump files are not in C:\\KESKV\\DOS";
    return 1;
  }
  if (run->autoexec.find("C:\\KESKV\\DOS\\KVTSR\r\n") == std::string::npos) {
    run->failure = "AUTOEXEC.BAT does not start the DOS pump";
    return 1;
  }
  return 0;
}

int KvsimNodePrepMain(int argc, char** argv) {
  NodePrepRun run;
  kvsim::Options opts("kvsim nodeprep",
                      "a DOS workstation logs in, the system login script runs NODEPREP, and the\n"
                      "DOS pump lands on C: with its start command in AUTOEXEC.BAT");
  opts.Seed(&run.seed);
  opts.OutputFile("--screenshot", "a PNG of the workstation's screen after NODEPREP", &run.screenshot);
  opts.OutputFile("--capture", "write every frame to this pcap file", &run.capture);
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
  const int status = RunNodePrep(&run);
  std::printf("kvsim nodeprep: seed %" PRIu64 "\n%s\n", run.seed, run.screen.c_str());
  if (status == 0) {
    std::printf("C:\\AUTOEXEC.BAT:\n%s\n", run.autoexec.c_str());
    std::printf("The pumps are on C:\\KESKV\\DOS and AUTOEXEC.BAT starts KVTSR; the restart with the\n"
                "resident program is not part of this run yet.\n");
  } else {
    std::fprintf(stderr, "kvsim nodeprep: %s (seed %" PRIu64 ")\n", run.failure.c_str(), run.seed);
  }
  return status;
}

}  // namespace nodeprep
