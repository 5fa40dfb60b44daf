// KVPumpD's console on a DOS workstation, driven by keys typed at its screen: the parameter
// prompts and KVPump.CFG, the options, the status the engine's operation list gives, the
// quit and its confirmation, the debug capture, the idle quit with KVTSR present, the quit
// refused while another program holds a vector, and the server that cannot start.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/threads/os_thread.h"
#include "platform/dos/crt/crt.h"
#include "pump/kvpumpd/install.h"
#include "pump/kvpumpd/kvpumpd.h"
#include "pump/kvpumpd/kvtsr.h"
#include "pump/kvpumpd/kvsim_dospump.h"
#include "pump/kvpumpd/tests/dos_run.h"
#include "pump/kvpumpd/tm_kernel.h"
#include "pump/pmp_engine.h"
#include "netlib/nldos/nldos.h"
#include "pump/rpcs_server.h"

namespace kvpumpd {
namespace {

using testing::Bench;

// StartPump plants the configuration under this path and the tests read it back from there. It
// lies in the directory of KVPUMPD.EXE, where the pump looks for it.
constexpr char kCfg[] = "C:\\KV\\KVPUMP.CFG";

// The test's server: reports itself running (opening the operation the test asks for, so that
// the console shows it), writes a debug line every second, and ends on the stop request.
struct ServerPlan {
  int16_t operation_type = 0;   // 0: none
  bool hook_int28 = false;      // another program hooks INT 28h over the kernel
  dos::FarPtr* hooked_from = nullptr;   // where the kernel's handler is noted (the test's)
  bool note_backup = false;     // a backup completes (the engine's hook)
};
// StartPump's boot hook fills this in and TestServerTask reads it later. Being thread-local, it
// reaches the task only if both run on the same host thread.
thread_local ServerPlan t_plan;

// Everything the plan asks for is done before the state becomes running, so an operation, a hooked
// vector or a noted backup is already in place when the server reports itself up. After that the
// task polls for the graceful stop once per second. A stop that arrives during the sleep is
// noticed after one more debug line, and then the ended state is set.
void TestServerTask(void*) {
  if (t_plan.operation_type != 0) {
    uint32_t handle = 0;
    char requester[PMP_kNameSize] = "KVSERVER_0120_TAPE";   // the whole field, as a call carries it
    pmp_OpenOperation(requester, &handle, t_plan.operation_type, nullptr);
  }
  if (t_plan.hook_int28) {
    dos::Pc* pc = dos::ThisPc();
    // The old vector has to be read before the new one is set. Read afterwards, it would be the
    // new handler's own address, and the handler would call itself without end.
    const dos::FarPtr kernel = pc->GetVector(0x28);
    *t_plan.hooked_from = kernel;
    // The handler captures the old address by value because it goes on being called after this
    // block's locals are gone. It passes each call on, so the kernel's INT 28h work continues
    // beneath the hook.
    pc->SetVector(0x28, pc->RegisterHandler(0xC900, [kernel](dos::Regs& r) { dos::ThisPc()->CallFar(kernel, r); }));
  }
  if (t_plan.note_backup && PMP_Hooks()->note_last_backup) PMP_Hooks()->note_last_backup();
  RPCS_SetState(RPCS_kRunning);
  while (RPCS_GetState() != RPCS_kGraceful) {
    OS_Sleep(1000);
    PMP_Debug("server alive\n");
  }
  RPCS_SetState(RPCS_kEnded);
}
// The configuration is ignored, and the thread call's result is handed back as the start result.
int16_t TestServerStart(const pmp_tConfig*) { return OS_CreateThread(&TestServerTask, 1024, nullptr); }
// Returning 0 reports that no thread was made. The console is expected to treat that as a failed
// start, not as success.
int16_t NoThreadStart(const pmp_tConfig*) { return 0; }

struct Pump {
  std::string args;                       // the command line after KVPUMPD
  std::string cfg;                        // KVPump.CFG's bytes; "" none
  DPUMP_tServerStart server = &TestServerStart;
  ServerPlan plan;
  bool tsr = false;
  // Both lists must be set when tsr is true, since the recorder appends to them without a null
  // check. They belong to the test and must live as long as the workstation runs.
  std::vector<uint16_t>* tsr_calls = nullptr;
  std::vector<bool>* tsr_active = nullptr;
  bool network = true;                    // a card and the NetWare client (IPX)
};

// Only the command tail and the configuration are set here. A test changes the other fields on the
// returned copy before it calls StartPump, because the plan and the server start are copied from
// there.
Pump P(std::string args, std::string cfg) {
  Pump p;
  p.args = std::move(args);
  p.cfg = std::move(cfg);
  return p;
}

// Boots a workstation whose AUTOEXEC.BAT starts KVPumpD; the exit code lands in *exit_code.
boot::Workstation& StartPump(Bench& bench, const Pump& p, int* exit_code) {
  // The pointer exit_code is kept and written when KVPumpD's main returns, so it must stay valid
  // until then. The tests start it at -1, which keeps a program that never returned from passing
  // as exit code 0.
  boot::DosWorkstationSettings s;
  // With KVTSR: it is loaded first, then REC.EXE hooks INT 2Fh above it and records every
  // call KVPumpD makes to it with KVTSR's state after the call.
  s.autoexec = std::string("@ECHO OFF\r\n") + (p.tsr ? "C:\\KV\\KVTSR.EXE\r\nC:\\REC.EXE\r\n" : "") +
               "C:\\KV\\KVPUMPD.EXE" + (p.args.empty() ? "" : " " + p.args) + "\r\n";
  if (p.tsr) {
    s.programs.push_back(KvTsrProgram());
    // The pointers are copied out of p so that the nested handlers do not hold a reference to the
    // caller's Pump, which they may outlive.
    std::vector<uint16_t>* calls = p.tsr_calls;
    std::vector<bool>* active = p.tsr_active;
    s.programs.push_back({"C:\\REC.EXE", "REC", [calls, active] {
      dos::RegisterProgram("REC", [calls, active](const dos::ProgramArgs&) {
        dos::Pc* pc = dos::ThisPc();
        const dos::FarPtr prev = pc->GetVector(0x2F);
        pc->SetVector(0x2F, pc->RegisterHandler(0xCC00, [prev, calls, active](dos::Regs& r) {
          // The test is made before the call is passed on, because the handlers below may change
          // AX and BX. Calls with BX 0 are left out, so the install check does not appear in the
          // lists.
          const bool tsr_call = r.ax == 0x5453 && r.bx != 0;
          const uint16_t fn = r.bx;
          dos::ThisPc()->CallFar(prev, r);
          if (tsr_call) {
            // Both lists grow together: entry n of the second is KVTSR's state just after call n
            // of the first.
            calls->push_back(fn);
            active->push_back(TSR_Counters().active);
          }
        }));
        return 0;
      });
    }});
  }
  // An empty string means that no file is created, so a KVPump.CFG of zero length cannot be set up
  // through this field.
  if (!p.cfg.empty()) s.files = {{kCfg, p.cfg}};
  s.programs.push_back({"C:\\KV\\KVPUMPD.EXE", "KVPUMPD", [exit_code] {
    dos::RegisterProgram("KVPUMPD", [exit_code](const dos::ProgramArgs& a) {
      std::vector<const char*> argv;
      // These pointers refer to the strings in a.argv, which outlive the call to DPUMP_Main below.
      for (const std::string& x : a.argv) argv.push_back(x.c_str());
      *exit_code = DPUMP_Main(static_cast<int>(argv.size()), argv.data());
      return *exit_code;
    });
  }});
  // The hook holds its own copy of p, and it sets the plan and the server start before
  // AUTOEXEC.BAT's KVPumpD can use them.
  s.on_boot = [p] {
    t_plan = p.plan;
    DPUMP_SetServerStart(p.server);
  };
  return bench.Boot(s, p.network);
}

// The limit is simulated time. Running out of it gives false rather than a test failure, so
// callers have to assert on the result.
bool Finish(Bench& bench, boot::Workstation& ws, sim::Nanos limit = sim::Sec(60)) {
  bench.world().RunUntil([&] { return ws.finished(); }, limit);
  return ws.finished();
}

TEST(Console, PromptsWriteKVPumpCfgWhenItIsMissingShortOrForced) {
  struct Case {
    const char* what;
    std::string args, cfg;
    bool prompts;
  };
  const std::string good = ConfigFile("FILEPUMP", "PW", "FS9");
  // The size rule is at least 130 bytes: 129 brings the prompts, while 131 is accepted and the
  // extra byte stays in the file. In the wrong format case the bytes 02 01 read as the word 0102h
  // instead of 0101h.
  const Case cases[] = {
      {"missing", "", "", true},
      {"129 bytes", "", good.substr(0, 129), true},
      {"wrong format", "", std::string("\x02\x01", 2) + good.substr(2), true},
      {"131 bytes", "", good + "X", false},
      {"forced with /P", "/P", good, true},
      {"-nw401 changes nothing", "-nw401", good, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench(351);
    int code = -1;
    boot::Workstation& ws = StartPump(bench, P(c.args, c.cfg), &code);
    ASSERT_TRUE(ws.ok()) << ws.status();
    if (c.prompts) {
      ASSERT_TRUE(bench.WaitFor("Pump Name:")) << bench.Screen() << " seed " << bench.seed();
      bench.Type("\r");                                 // empty: asked again
      bench.world().RunFor(sim::Sec(1));
      // The blanks around the name are dropped and the letters raised: " ws2pump  " must appear as
      // WS2PUMP on the screen and in the file.
      bench.Type(" ws2pump  \r");
      bench.world().RunFor(sim::Sec(1));
      // The two remaining answers, password and preferred server, are typed in one go. The file
      // must hold them in capitals too.
      bench.Type("secret\rfs1\r");
      ASSERT_TRUE(bench.WaitFor("Status:           Idle")) << bench.Screen();
      EXPECT_TRUE(bench.Shows("Name:             WS2PUMP")) << bench.Screen();
      EXPECT_TRUE(bench.Shows("Preferred Server: FS1"));
      EXPECT_EQ(ws.ReadFile(kCfg), ConfigFile("WS2PUMP", "SECRET", "FS1"));
    } else {
      ASSERT_TRUE(bench.WaitFor("Status:           Idle")) << bench.Screen() << " seed " << bench.seed();
      EXPECT_TRUE(bench.Shows("Name:             FILEPUMP")) << bench.Screen();
      EXPECT_EQ(ws.ReadFile(kCfg), c.cfg);              // not rewritten
    }
    bench.Type("q");
    ASSERT_TRUE(Finish(bench, ws));
    EXPECT_EQ(code, 0);
  }
}

TEST(Console, NamesFromKVPumpCfgEndWithinTheirFields) {
  Bench bench(364);
  int code = -1;
  std::string cfg = ConfigFile("", "", "");
  // The name field starts at offset 2, right after the format word. Filling it completely leaves
  // no terminator inside it.
  std::memset(&cfg[2], 'N', PMP_kNameSize);                                   // no NUL in the name
  // The server name follows the format word, the name and the password, hence the offset.
  std::memset(&cfg[2 + PMP_kNameSize + PMP_kPasswordSize], 'S', PMP_kNameSize);   // nor the server
  boot::Workstation& ws = StartPump(bench, P("", cfg), &code);
  ASSERT_TRUE(bench.WaitFor("Status:           Idle")) << bench.Screen();
  // The blank after the 47 letters is part of the check: a 48th N, or text running on from the
  // next field, would make the search fail.
  EXPECT_TRUE(bench.Shows("Name:             " + std::string(47, 'N') + " ")) << bench.Screen();
  EXPECT_TRUE(bench.Shows("Preferred Server: " + std::string(47, 'S') + " ")) << bench.Screen();
  bench.Type("q");
  ASSERT_TRUE(Finish(bench, ws));
  EXPECT_EQ(code, 0);
}

TEST(Console, EscapeAtAPromptAndABadOptionEndWithExitCodeOne) {
  {
    Bench bench(352);
    int code = -1;
    // /x is not among the options, so the usage text appears and the program waits for a key. The
    // prompts are not reached even though there is no configuration.
    boot::Workstation& ws = StartPump(bench, P("/x", ""), &code);
    ASSERT_TRUE(bench.WaitFor("Strike any key to exit...")) << bench.Screen();
    EXPECT_TRUE(bench.Shows("Usage:  KVPumpD [options]"));
    EXPECT_TRUE(bench.Shows("(-|/)DEBUG   Activate debug mode."));
    bench.Type(" ");
    ASSERT_TRUE(Finish(bench, ws));
    EXPECT_EQ(code, 1);
  }
  {
    Bench bench(353);
    int code = -1;
    boot::Workstation& ws = StartPump(bench, P("", ""), &code);
    ASSERT_TRUE(bench.WaitFor("Pump Name:")) << bench.Screen();
    bench.Type("\x1b");
    ASSERT_TRUE(bench.WaitFor("Initializing PUMP Names Failed !")) << bench.Screen();
    bench.Type(" ");
    ASSERT_TRUE(Finish(bench, ws));
    EXPECT_EQ(code, 1);
    // Giving up at the first prompt must not leave a partly filled configuration behind, which the
    // next start would read.
    EXPECT_EQ(ws.ReadFile(kCfg), "");
  }
}

TEST(Console, WithoutIpxThePumpSaysSoAndEnds) {
  Bench bench(363);
  int code = -1;
  Pump p = P("", ConfigFile("NOIPX", "", ""));
  p.network = false;
  boot::Workstation& ws = StartPump(bench, p, &code);
  // No key is typed here: unlike the other failures, this one ends without waiting for a
  // keystroke.
  ASSERT_TRUE(Finish(bench, ws)) << bench.Screen();
  EXPECT_EQ(code, 1);
  EXPECT_NE(ws.screen().find("IPX not installed!"), std::string::npos) << ws.screen();
  EXPECT_NE(ws.screen().find("You must run IPX.COM before running"), std::string::npos);
}

// Opens endpoints until NL_OPEN reports an error and leaves them open, so the real server started
// afterwards finds none free. Its thread is still created, so the failure shows only when that
// thread ends. The two starts in the test thus cover a late failure and an immediate one.
int16_t StartAfterTheLibrary(const pmp_tConfig* config) {
  NL_tInitInfo info;
  NL_INIT(&info);
  NL_tConnId id = -1;
  while (NL_OPEN(&id) == 0) {
  }
  return RPCS_StartServer(config);
}

TEST(Console, ServerThatCannotStartEndsWithItsMessageAndExitCodeOne) {
  // The real server finding every endpoint of its network library taken (its nl_open fails,
  // the listener ends at once), and a start that makes no thread at all.
  for (DPUMP_tServerStart start : {static_cast<DPUMP_tServerStart>(&StartAfterTheLibrary), &NoThreadStart}) {
    Bench bench(354);
    int code = -1;
    Pump p = P("", ConfigFile("P", "", ""));
    p.server = start;
    boot::Workstation& ws = StartPump(bench, p, &code);
    ASSERT_TRUE(bench.WaitFor("Error initializing RPC Server Thread.  Aborting.")) << bench.Screen();
    ASSERT_TRUE(bench.WaitFor("Strike any key to exit..."));
    bench.Type(" ");
    ASSERT_TRUE(Finish(bench, ws));
    EXPECT_EQ(code, 1);
  }
}

TEST(Console, StatusFollowsTheOperationListAndQuittingWhileBusyAsks) {
  Bench bench(355);
  int code = -1;
  Pump p = P("/R", ConfigFile("BUSY", "", ""));
  // Type 1 is the operation shown as "Backup In Progress". It is never closed, so the pump stays
  // busy and both attempts to quit must ask.
  p.plan.operation_type = 1;
  boot::Workstation& ws = StartPump(bench, p, &code);
  ASSERT_TRUE(bench.WaitFor("Status:           Backup In Progress")) << bench.Screen();
  EXPECT_TRUE(bench.Shows("Accessed By:      KVSERVER_0120_TAPE"));
  EXPECT_TRUE(bench.Shows("Name:             BUSY (read-only)"));
  EXPECT_TRUE(bench.Shows("Preferred Server: <NONE>"));
  bench.Type("x");                                       // any other key: the command menu
  ASSERT_TRUE(bench.WaitFor("Enter command or <ESC> to cancel>")) << bench.Screen();
  // The count is taken before the key, so earlier beeps do not matter and exactly one new beep is
  // required. Asserting the count also makes sure the list is not empty before back() is used.
  const size_t beeps = bench.pc()->Beeps().size();
  bench.Type("z");                                       // beeps, stays open
  bench.world().RunFor(sim::Sec(1));
  ASSERT_EQ(bench.pc()->Beeps().size(), beeps + 1);
  EXPECT_EQ(bench.pc()->Beeps().back().freq_hz, 1000u);
  EXPECT_TRUE(bench.Shows("Enter command or <ESC> to cancel>"));
  bench.Type("\x1b");
  bench.world().RunFor(sim::Sec(1));
  EXPECT_FALSE(bench.Shows("Enter command")) << bench.Screen();
  bench.Type("r");
  ASSERT_TRUE(bench.WaitFor("Resetting throttle data"));
  bench.Type("q");
  ASSERT_TRUE(bench.WaitFor("The Pump currently is busy!  Quitting")) << bench.Screen();
  // Declining must remove the question and leave the pump running. The second Q then has to ask
  // again instead of remembering the answer.
  bench.Type("n");
  bench.world().RunFor(sim::Sec(2));
  EXPECT_FALSE(bench.Shows("The Pump currently is busy!"));
  EXPECT_FALSE(ws.finished());
  bench.Type("q");
  ASSERT_TRUE(bench.WaitFor("[Y]es, [N]o :"));
  bench.Type("Y");
  ASSERT_TRUE(Finish(bench, ws)) << bench.Screen();
  EXPECT_EQ(code, 0);
}

TEST(Console, DebugCaptureWritesKVPumpDbgWhileOn) {
  Bench bench(356);
  int code = -1;
  boot::Workstation& ws = StartPump(bench, P("/debug", ConfigFile("DBG", "", "")), &code);
  ASSERT_TRUE(bench.WaitFor("Debug Output")) << bench.Screen();
  // Waiting for a server line first proves that debug output is flowing, so an empty capture file
  // could not be blamed on a silent server.
  ASSERT_TRUE(bench.WaitFor("server alive")) << bench.Screen();
  bench.Type("c");
  ASSERT_TRUE(bench.WaitFor("Debug Output - Capturing")) << bench.Screen();
  // The server writes a line each second, so three seconds put some of its lines into the capture.
  bench.world().RunFor(sim::Sec(3));
  bench.Type("c");
  bench.world().RunFor(sim::Sec(1));
  EXPECT_FALSE(bench.Shows("Capturing"));
  const std::string captured = ws.ReadFile("C:\\KVPUMP.DBG");
  EXPECT_NE(captured.find("server alive"), std::string::npos) << captured;
  bench.world().RunFor(sim::Sec(3));
  EXPECT_EQ(ws.ReadFile("C:\\KVPUMP.DBG"), captured);    // nothing after the capture ended
  bench.Type("q");
  ASSERT_TRUE(Finish(bench, ws));
  EXPECT_EQ(code, 0);
}

TEST(Console, IdleQuitOnlyWhenKVTSRStartedThePump) {
  {
    Bench bench(357);
    int code = -1;
    std::vector<uint16_t> calls;
    std::vector<bool> active;
    Pump p = P("", ConfigFile("T", "", ""));
    p.tsr = true;
    p.tsr_calls = &calls;
    p.tsr_active = &active;
    boot::Workstation& ws = StartPump(bench, p, &code);
    ASSERT_TRUE(bench.WaitFor("TSR Present")) << bench.Screen();
    ASSERT_TRUE(bench.WaitFor("Status:           Idle"));
    const sim::Nanos shown = bench.world().Now();
    // The idle quit comes after about two simulated minutes, beyond Finish's default of 60
    // seconds, so a longer limit is given.
    ASSERT_TRUE(Finish(bench, ws, sim::Sec(300)));
    const double idle_s = static_cast<double>(bench.world().Now() - shown) / 1e9;
    // 2160 ticks at 18.2 per second are about 118.7 seconds, so the accepted range is roughly
    // 116.7 to 123.7. The slack below allows for the count having begun before the status was seen
    // on the screen.
    EXPECT_GT(idle_s, 2160 / 18.2 - 2);
    EXPECT_LT(idle_s, 2160 / 18.2 + 5);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(calls, (std::vector<uint16_t>{0x0011, 0x0010}));   // suspend, then resume
    EXPECT_EQ(active, (std::vector<bool>{false, true}));         // KVTSR quiet, then back
  }
  {
    Bench bench(358);
    int code = -1;
    boot::Workstation& ws = StartPump(bench, P("", ConfigFile("T", "", "")), &code);
    ASSERT_TRUE(bench.WaitFor("Status:           Idle")) << bench.Screen();
    EXPECT_FALSE(bench.Shows("TSR Present"));
    // 300 seconds is more than twice the idle limit, so a pump that wrongly applied it without
    // KVTSR would have ended by now.
    bench.world().RunFor(sim::Sec(300));
    EXPECT_FALSE(ws.finished());
    bench.Type("q");
    ASSERT_TRUE(Finish(bench, ws));
  }
}

TEST(Console, QuitIsRefusedWhileAnotherProgramHoldsAVector) {
  Bench bench(359);
  int code = -1;
  // The server task stores the kernel's INT 28h address here, and the test later uses it to play
  // the part of the other program leaving.
  dos::FarPtr kernel_handler{};
  Pump p = P("", ConfigFile("HOOKED", "", ""));
  p.plan.hook_int28 = true;
  p.plan.hooked_from = &kernel_handler;
  boot::Workstation& ws = StartPump(bench, p, &code);
  ASSERT_TRUE(bench.WaitFor("Status:           Idle")) << bench.Screen();
  bench.Type("q");
  ASSERT_TRUE(bench.WaitFor("Another program has hooked an interrupt")) << bench.Screen();
  bench.world().RunFor(sim::Sec(2));
  EXPECT_FALSE(ws.finished());
  // The other program goes away (puts the vector back): the next Q quits.
  bench.pc()->SetVector(0x28, kernel_handler);
  bench.Type("q");
  ASSERT_TRUE(Finish(bench, ws)) << bench.Screen();
  EXPECT_EQ(code, 0);
  // The refused quit and the later one must both leave the machine without a recorded fault, such
  // as a call into a handler whose program has gone.
  EXPECT_TRUE(bench.pc()->Faults().empty());
}

TEST(Console, ACompletedBackupIsShownAndReportedAtTheEnd) {
  Bench bench(362);
  int code = -1;
  Pump p = P("", ConfigFile("B", "", ""));
  p.plan.note_backup = true;
  boot::Workstation& ws = StartPump(bench, p, &code);
  ASSERT_TRUE(bench.WaitFor("Status:           Idle")) << bench.Screen();
  bench.world().RunFor(sim::Sec(1));
  EXPECT_FALSE(bench.Shows("No backups have completed yet.")) << bench.Screen();
  EXPECT_TRUE(bench.Shows("Last backup:      ")) << bench.Screen();
  bench.Type("q");
  ASSERT_TRUE(Finish(bench, ws));
  EXPECT_EQ(code, 0);
  // The line goes to the program's standard output, still open after the kernel closed.
  EXPECT_NE(ws.screen().find("Last backup occurred at "), std::string::npos) << ws.screen();
}

TEST(Console, TicksAndStatusTexts) {
  // 2260 - 100 = 2160, the same number of ticks as the idle quit's limit.
  EXPECT_EQ(DPUMP_TicksSince(100, 2260), 2160);
  // The BIOS tick count restarts at 1800B0h. From 1800A0h that is 10h ticks to midnight, and 10h
  // more after it make 20h.
  EXPECT_EQ(DPUMP_TicksSince(0x1800A0, 0x10), 0x20);   // across midnight
  EXPECT_EQ(DPUMP_TicksSince(5, 5), 0);
  EXPECT_STREQ(DPUMP_StatusText(DPUMP_StatusIndex(0)), "Idle");
  EXPECT_STREQ(DPUMP_StatusText(DPUMP_StatusIndex(5)), "Data Potential In Progress");
  EXPECT_STREQ(DPUMP_StatusText(DPUMP_StatusIndex(6)), "Offline");
  // Numbers outside the known types, above or below, must give a text rather than index past the
  // table.
  EXPECT_STREQ(DPUMP_StatusText(DPUMP_StatusIndex(9)), "Unknown");
  EXPECT_STREQ(DPUMP_StatusText(DPUMP_StatusIndex(-1)), "Unknown");
}

// DosPumpRun carries both directions: the seed and the output paths go in, and the status screen
// and any failure text come back.
TEST(Console, KvsimDosPumpShowsTheStatusScreen) {
  sim::testing::TempFolder dir;
  DosPumpRun run;
  run.seed = sim::testing::TestSeed(360);
  run.screenshot = dir.path() + "/status.png";
  run.capture = dir.path() + "/net.pcap";
  ASSERT_EQ(RunDosPump(&run), 0) << run.failure << " seed " << run.seed;
  EXPECT_NE(run.status_screen.find("Kestrova KV Pump 1.20 (0494)-26"), std::string::npos);
  EXPECT_NE(run.status_screen.find("Command>"), std::string::npos);
  // A size above 1000 bytes is a rough check that a picture was really written, without depending
  // on its exact contents.
  EXPECT_GT(std::filesystem::file_size(run.screenshot), 1000u);
  EXPECT_TRUE(std::filesystem::exists(run.capture));
}

// Reads in binary so that line endings are compared as stored. A file that cannot be opened gives
// an empty string, which then shows up as a mismatch in the comparison.
std::string Golden(const std::string& name) {
  std::ifstream in(std::string(KVPUMPD_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Console, StatusScreensMatchTheirDumps) {
  for (bool debug : {false, true}) {
    DosPumpRun run;
    run.seed = sim::testing::TestSeed(361);
    run.debug = debug;
    ASSERT_EQ(RunDosPump(&run), 0) << run.failure << " seed " << run.seed;
    // The whole screen must match, character for character. On a mismatch the actual screen is
    // printed, so it can be compared with the stored dump.
    EXPECT_EQ(run.status_screen, Golden(debug ? "status_screen_debug.txt" : "status_screen.txt"))
        << run.status_screen;
  }
}

}  // namespace
}  // namespace kvpumpd
