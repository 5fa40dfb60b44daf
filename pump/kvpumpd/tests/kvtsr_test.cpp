// KVTSR on a DOS workstation: its transcripts (install, reinstall, unload, a refused unload, an
// invalid option), its advertising and identify answers on the wire, the multiplex interface
// KVPumpD uses and Windows' broadcasts, and the command typed at the prompt on a start request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/station/pcp_wire.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/client/stack.h"
#include "pump/kvpumpd/install.h"
#include "pump/kvpumpd/kvtsr.h"
#include "pump/kvpumpd/tests/dos_run.h"

namespace kvpumpd {
namespace {

using testing::Bench;

constexpr char kCfg[] = "C:\\KV\\KVPUMP.CFG";

boot::DosWorkstationSettings Settings(const std::string& autoexec, const std::string& cfg) {
  boot::DosWorkstationSettings s;
  s.autoexec = "@ECHO OFF\r\n" + autoexec;
  if (!cfg.empty()) s.files = {{kCfg, cfg}};
  s.programs.push_back(KvTsrProgram());
  return s;
}

TEST(Kvtsr, Transcripts) {
  const std::string cfg = ConfigFile("WSPUMP", "PW", "FS1");
  struct Case {
    const char* what;
    std::string autoexec, cfg;
    std::vector<std::string> shows, hides;
    bool resident;
  };
  const Case cases[] = {
      {"install", "C:\\KV\\KVTSR.EXE /R\r\n", cfg,
       {"Kestrova KV Client TSR", "1.20 (0494)-26", "Kestrova KV DOS TSR loaded. ",
        "       Pump Name: WSPUMP (read-only)", "Preferred Server: FS1",
        "To unload, run \"KVTSR.EXE /U\".", "For help,  run \"KVTSR.EXE /H\"."},
       {"Invalid"}, true},
      {"no preferred server, debug", "C:\\KV\\KVTSR.EXE -d\r\n", ConfigFile("WSPUMP", "", ""),
       {"loaded.  [DEBUG Mode]", "Preferred Server: <NONE>"}, {}, true},
      {"reinstall", "C:\\KV\\KVTSR.EXE\r\nC:\\KV\\KVTSR.EXE /R\r\n", cfg,
       {"KVTSR.EXE is already installed.", "To unload, run \"KVTSR.EXE /U\"."}, {"(read-only)"}, true},
      {"/DEBUG is not an option", "C:\\KV\\KVTSR.EXE /DEBUG\r\n", cfg,
       {"Invalid command line", "Usage:  KVTSR  [options]", "   /U          -  Unload",
        "  When the TSR is loaded, only the /U, /H and /? are valid"},
       {"DOS TSR loaded"}, false},
      {"help", "C:\\KV\\KVTSR.EXE /?\r\n", cfg, {"Usage:  KVTSR  [options]"}, {"Invalid", "DOS TSR loaded"}, false},
      {"unload", "C:\\KV\\KVTSR.EXE\r\nC:\\KV\\KVTSR.EXE /u\r\n", cfg,
       {"Successfully unloaded KVTSR.EXE"}, {}, false},
      {"unload when not loaded", "C:\\KV\\KVTSR.EXE /U\r\n", cfg,
       {"KVTSR.EXE is not currently running."}, {}, false},
      {"unload twice, then load again",
       "C:\\KV\\KVTSR.EXE\r\nC:\\KV\\KVTSR.EXE /U\r\nC:\\KV\\KVTSR.EXE /U\r\nC:\\KV\\KVTSR.EXE\r\n", cfg,
       {"Successfully unloaded", "is not currently running.", "DOS TSR loaded."}, {}, true},
      {"unload after another program hooked INT 28h",
       "C:\\KV\\KVTSR.EXE\r\nC:\\HOOK28.EXE\r\nC:\\KV\\KVTSR.EXE /U\r\nC:\\KV\\KVTSR.EXE\r\n", cfg,
       {"Unable to unload KVTSR.EXE.  Still active.", "KVTSR.EXE is already installed."},
       {"Successfully"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench(401);
    boot::DosWorkstationSettings st = Settings(c.autoexec, c.cfg);
    // A program that hooks INT 28h after KVTSR and leaves its hook in place.
    st.programs.push_back({"C:\\HOOK28.EXE", "HOOK28", [] {
      dos::RegisterProgram("HOOK28", [](const dos::ProgramArgs&) {
        dos::Pc* pc = dos::ThisPc();
        const dos::FarPtr prev = pc->GetVector(0x28);
        pc->SetVector(0x28, pc->RegisterHandler(0xCC00, [prev](dos::Regs& r) {
          dos::ThisPc()->CallFar(prev, r);
        }));
        return 0;
      });
    }});
    boot::Workstation& ws = bench.Boot(st);
    ASSERT_TRUE(ws.ok()) << ws.status();
    bench.world().RunUntil([&] { return ws.finished(); }, sim::Sec(60));
    ASSERT_TRUE(ws.finished()) << "seed " << bench.seed();
    for (const std::string& s : c.shows) EXPECT_NE(ws.screen().find(s), std::string::npos) << s << "\n" << ws.screen() << "seed " << bench.seed();
    for (const std::string& s : c.hides) EXPECT_EQ(ws.screen().find(s), std::string::npos) << s << "\n" << ws.screen();
    EXPECT_TRUE(bench.pc()->Faults().empty()) << bench.pc()->Faults().front().what;
  }
}

}  // namespace
}  // namespace kvpumpd
