// KVPumpD under failing DOS calls: each memory allocation, open, create, read and write that
// the program makes fails in turn. Every run must end at the prompt with exit code 0 or 1, all
// twelve vectors given back, and no call into a handler of the ended program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/threads/os_thread.h"
#include "platform/fault/fault.h"
#include "platform/fault/sweep.h"
#include "pump/kvpumpd/install.h"
#include "pump/kvpumpd/kvpumpd.h"
#include "pump/kvpumpd/tests/dos_run.h"
#include "pump/kvpumpd/tm_kernel.h"

namespace kvpumpd {
namespace {

using testing::Bench;

constexpr uint8_t kHooked[] = {0x08, 0x09, 0x10, 0x13, 0x16, 0x1C, 0x21, 0x23, 0x24, 0x25, 0x26, 0x28};

// Set on the machine's thread while the program runs: only its own calls are watched.
thread_local bool t_in_pump = false;

std::string RunPump(const fault::Plan& plan, fault::Report* report, uint64_t seed, bool prompt) {
  Bench bench(seed);
  int code = -1;
  std::string vectors;   // what changed across the run
  std::vector<std::string> calls;   // the watched calls, in order
  boot::DosWorkstationSettings s;
  s.autoexec = std::string("@ECHO OFF\r\nC:\\KV\\KVPUMPD.EXE") + (prompt ? " /P" : "") + "\r\n";
  s.files = {{"C:\\KV\\KVPUMP.CFG", ConfigFile("SWEEP", "PW", "FS1")}};
  s.programs.push_back({"C:\\KV\\KVPUMPD.EXE", "KVPUMPD", [&, plan, report] {
    dos::RegisterProgram("KVPUMPD", [&, plan, report](const dos::ProgramArgs& a) {
      dos::Pc* pc = dos::ThisPc();
      std::vector<dos::FarPtr> before;
      for (uint8_t v : kHooked) before.push_back(pc->GetVector(v));
      std::vector<const char*> argv;
      for (const std::string& x : a.argv) argv.push_back(x.c_str());
      fault::Plan p = plan;
      p.match = [&calls](const fault::Call& call) {
        if (t_in_pump) calls.push_back(std::string(fault::SiteName(call.site)) + " " + std::string(call.name));
        return t_in_pump;
      };
      fault::Arm(p);
      t_in_pump = true;
      code = DPUMP_Main(static_cast<int>(argv.size()), argv.data());
      t_in_pump = false;
      *report = fault::Stats();
      fault::Disarm();
      for (size_t i = 0; i < before.size(); ++i) {
        if (!(pc->GetVector(kHooked[i]) == before[i])) vectors += " " + std::to_string(kHooked[i]);
      }
      return code;
    });
  }});
  boot::Workstation& ws = bench.Boot(s);
  if (!ws.ok()) return "no workstation: " + ws.status();
  // Answer whatever the pump shows: its parameters, its command prompt, its key prompt.
  bool typed_params = false;
  for (int step = 0; step < 8 && !ws.finished(); ++step) {
    bench.world().RunUntil([&] {
      return ws.finished() || bench.Shows("Status:") || bench.Shows("Strike any key") ||
             (!typed_params && bench.Shows("Pump Name:"));
    }, sim::Sec(60));
    if (ws.finished()) break;
    if (bench.Shows("Strike any key")) {
      bench.Type(" ");
    } else if (!typed_params && bench.Shows("Pump Name:") && !bench.Shows("Status:")) {
      typed_params = true;
      bench.Type("swept\r");
      bench.world().RunFor(sim::Sec(1));
      bench.Type("pw\rfs1\r");
      continue;
    } else {
      bench.Type("q");
    }
    bench.world().RunFor(sim::Sec(2));
  }
  if (!ws.finished()) {
    std::string failed = plan.nth > 0 && plan.nth <= calls.size() ? calls[plan.nth - 1] : "none";
    failed += " of";
    for (const std::string& c : calls) failed += " [" + c + "]";
    return "the machine did not get back to its prompt (failed call: " + failed + "):\n" + bench.Screen();
  }
  if (code != 0 && code != 1) return "exit code " + std::to_string(code);
  if (!vectors.empty()) return "vectors left hooked:" + vectors;
  if (!bench.pc()->Faults().empty()) return "a call into a dead handler: " + bench.pc()->Faults().front().what;
  return "";
}

TEST(KVPumpDSweep, EveryFailingDosCallEndsCleanly) {
  const uint64_t seed = sim::testing::TestSeed(371);
  for (bool prompt : {false, true}) {
    SCOPED_TRACE(prompt ? "with /P" : "with KVPump.CFG");
    fault::Plan base;
    base.sites = fault::Bit(fault::Site::kDosAlloc) | fault::Bit(fault::Site::kDosOpen) |
                 fault::Bit(fault::Site::kDosCreate) | fault::Bit(fault::Site::kDosRead) |
                 fault::Bit(fault::Site::kDosWrite);
    base.seed = seed;
    const fault::SweepResult r = fault::Sweep(base, [&](const fault::Plan& p, fault::Report* rep) {
      return RunPump(p, rep, seed, prompt);
    }, 200);
    EXPECT_TRUE(r.finished);
    EXPECT_GE(r.faulted_runs, 5u);
  }
}

}  // namespace
}  // namespace kvpumpd
