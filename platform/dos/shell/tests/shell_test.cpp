// Scenario tests of a booted DOS machine: AUTOEXEC.BAT, the prompt, programs, a resident
// program, Ctrl-Break, INT 28h, drives in IOCTL and the current-directory structure, PAUSE and
// "Terminate batch job (Y/N)?", the interpreter's answer to critical errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/kernel/stub_format.h"
#include "platform/dos/pc/bda.h"
#include "platform/dos/pc/screen.h"
#include "platform/dos/shell/command.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace dos {
namespace {

namespace fsys = std::filesystem;

// Prints a '$' string from the program's own PSP memory.
void Say(uint16_t psp, const std::string& s) {
  ThisPc()->mem().WriteString(psp, 0x0100, s + "$");
  Regs r;
  r.ax = 0x0900;
  r.ds = psp;
  r.dx = 0x0100;
  Int21(r);
}

class DosMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvdosshXXXXXX";
    root_ = ::mkdtemp(tmpl);
    fsys::create_directories(root_ + "/c/bin");
    fsys::create_directories(root_ + "/c/work");
    fsys::create_directories(root_ + "/net");
  }
  void TearDown() override { fsys::remove_all(root_); }

  void File(const std::string& rel, const std::string& text) {
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }

  // Boots, runs AUTOEXEC.BAT, types `keys` at the prompt and stops once they are used up.
  void Run(const std::string& keys, const std::function<void(Pc&)>& setup = nullptr,
           const std::function<void(Pc&)>& after_autoexec = nullptr, int prompts = -1) {
    if (prompts < 0) prompts = static_cast<int>(std::count(keys.begin(), keys.end(), '\r'));
    int prompt_calls = 0;
    sim::testing::SeedTrace trace(sim::testing::TestSeed(1));
    sim::World w(sim::WorldConfig{.seed = trace.seed()});
    sim::Machine* m = w.AddMachine({.name = "pc"});
    bool finished = false;
    m->Spawn("command", [&] {
     {
      BootConfig cfg;
      cfg.dos.drives[2].kind = DriveKind::kFixed;
      cfg.dos.drives[2].host_dir = root_ + "/c";
      cfg.dos.drives[6].kind = DriveKind::kNetwork;
      cfg.dos.drives[6].host_dir = root_ + "/net";
      Pc* pc = Boot(*m, cfg);
      if (setup) setup(*pc);
      ShellOptions opts;
      opts.after_autoexec = [&, pc] {
        if (after_autoexec) after_autoexec(*pc);
        pc->InjectText(keys);
      };
      opts.stop = [&] { return prompt_calls++ >= prompts; };   // one prompt per line typed
      ShellRun(opts);
      screen_ = ScreenDump(*pc);
      exit_code_ = LastExitCode();
      finished = true;
     }
      m->Exit();
    });
    w.RunUntil([&] { return finished; }, sim::Sec(600));
    ASSERT_TRUE(finished) << screen_;
  }

  bool Shows(const std::string& text) const { return screen_.find(text) != std::string::npos; }

  std::string root_;
  std::string screen_;
  uint16_t exit_code_ = 0;
};

TEST_F(DosMachine, AutoexecBatchRunsProgramsFromPathAndBuildsTheEnvironment) {
  File("c/autoexec.bat",
       "@ECHO OFF\r\nREM set up\r\nREM \r\n\r\nSET TEMP=C:\\WORK\r\nset temp2=x\r\nSET TEMP=C:\\TMP\r\n"
       "PATH C:\\BIN\r\nGOTO skip\r\nECHO not shown\r\n:skip\r\nHELLO one  two\r\nECHO done\r\n");
  File("c/bin/hello.exe", MakeStub("HELLO"));
  std::vector<std::string> seen_env, seen_argv;
  std::string seen_path, seen_tail;
  Run("nosuch\r", [&](Pc&) {
    RegisterProgram("hello", [&](const ProgramArgs& a) {
      seen_argv = a.argv;
      seen_tail = a.tail;
      seen_env = ReadEnvironment(ThisPc()->mem().Read16(a.psp, kPspEnv), &seen_path);
      Say(a.psp, "Hello from HELLO\r\n");
      return 0x107;   // only the low byte reaches DOS
    });
  });
  EXPECT_TRUE(Shows("Hello from HELLO")) << screen_;
  EXPECT_TRUE(Shows("done")) << screen_;
  EXPECT_FALSE(Shows("not shown")) << screen_;
  EXPECT_TRUE(Shows("Bad command or file name")) << screen_;
  EXPECT_EQ(seen_path, "C:\\BIN\\HELLO.EXE");
  EXPECT_EQ(seen_argv, (std::vector<std::string>{"C:\\BIN\\HELLO.EXE", "one", "two"}));
  EXPECT_EQ(seen_tail, " one  two");
  // SET moves a changed variable to the end and upper-cases its name.
  EXPECT_EQ(seen_env, (std::vector<std::string>{"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G", "TEMP2=x",
                                                "TEMP=C:\\TMP", "PATH=C:\\BIN"}));
  EXPECT_EQ(exit_code_, 0x07);
}

TEST_F(DosMachine, ResidentProgramHooksVectorsAndAnswersItsInstallCheck) {
  File("c/autoexec.bat", "@ECHO OFF\r\nC:\\BIN\\TOYTSR\r\n");
  File("c/bin/toytsr.com", MakeStub("TOYTSR"));
  int ticks = 0, idles = 0;
  FarPtr hook2f;
  Regs check;
  uint16_t tsr_psp = 0;
  Run("", [&](Pc&) {
    RegisterProgram("TOYTSR", [&](const ProgramArgs& a) {
      Pc* pc = ThisPc();
      tsr_psp = a.psp;
      FarPtr old2f = pc->GetVector(0x2F), old1c = pc->GetVector(0x1C), old28 = pc->GetVector(0x28);
      hook2f = pc->RegisterHandler(a.psp, [old2f](Regs& r) {
        if (r.ax == 0x5453 && r.bx == 0) {
          r.ax = 0x4B56;   // installed
          return;
        }
        ThisPc()->CallFar(old2f, r);
      }, a.psp);
      pc->SetVector(0x2F, hook2f);
      pc->SetVector(0x1C, pc->RegisterHandler(a.psp, [&, old1c](Regs& r) { ++ticks; ThisPc()->CallFar(old1c, r); }, a.psp));
      pc->SetVector(0x28, pc->RegisterHandler(a.psp, [&, old28](Regs& r) { ++idles; ThisPc()->CallFar(old28, r); }, a.psp));
      Regs r;
      r.ax = 0x3100;
      r.dx = 0x20;   // keep 512 bytes
      Int21(r);
      return 1;      // not reached
    });
  }, [&](Pc& pc) {
    check.ax = 0x5453;
    check.bx = 0;
    pc.Int(0x2F, check);
    Regs other;
    other.ax = 0x1600;   // not ours: the chain's end leaves AL at 00h
    pc.Int(0x2F, other);
    EXPECT_EQ(other.al(), 0x00);
    pc.InjectText("xyzzy\r", sim::Ms(500));   // the prompt waits half a second for it
  }, 1);
  EXPECT_EQ(check.ax, 0x4B56);
  EXPECT_EQ(exit_code_ >> 8, 3);   // ended resident
  EXPECT_GT(ticks, 0);
  EXPECT_GT(idles, 0);             // INT 28h while the interpreter waits at its prompt
  EXPECT_NE(tsr_psp, 0);
  EXPECT_TRUE(Shows("Bad command or file name")) << screen_;
}

TEST_F(DosMachine, CtrlBreakAbortsTheTypedLine) {
  File("c/autoexec.bat", "@ECHO OFF\r\n");
  File("c/bin/hello.exe", MakeStub("HELLO"));
  int runs = 0;
  Run("", [&](Pc&) { RegisterProgram("HELLO", [&](const ProgramArgs&) { ++runs; return 0; }); },
      [&](Pc& pc) {
        pc.InjectText("C:\\BIN\\HEL");
        pc.InjectCtrlBreak(sim::Ms(200));
        pc.InjectText("C:\\BIN\\HELLO\r", sim::Ms(400));
      }, 2);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(Shows("^C")) << screen_;
  EXPECT_FALSE(Shows("Bad command")) << screen_;
}

TEST_F(DosMachine, RemoteAndSubstDrivesInIoctlAndTheDirectoryStructure) {
  File("c/autoexec.bat", "@ECHO OFF\r\n");
  struct Seen { bool ok; uint16_t dx; };
  Seen c{}, g{}, h{}, q{};
  uint16_t flags_g = 0, flags_h = 0, entry_c_flags = 0;
  std::string path_h;
  Run("", nullptr, [&](Pc& pc) {
    ASSERT_EQ(KernelFs().Subst(7, "C:\\WORK"), kErrNone);
    RefreshDosTables();
    auto ioctl = [&](uint8_t drive) {
      Regs r;
      r.ax = 0x4409;
      r.bx = drive;
      pc.Int(0x21, r);
      return Seen{!r.Carry(), r.dx};
    };
    c = ioctl(3);
    g = ioctl(7);
    h = ioctl(8);
    q = ioctl(17);
    Regs r;
    r.ax = 0x5200;
    pc.Int(0x21, r);
    FarPtr cds = pc.mem().ReadFar(r.es, static_cast<uint16_t>(r.bx + 0x16));
    auto entry = [&](int d) { return static_cast<uint16_t>(cds.off + d * 88); };
    entry_c_flags = pc.mem().Read16(cds.seg, static_cast<uint16_t>(entry(2) + 0x43));
    flags_g = pc.mem().Read16(cds.seg, static_cast<uint16_t>(entry(6) + 0x43));
    flags_h = pc.mem().Read16(cds.seg, static_cast<uint16_t>(entry(7) + 0x43));
    path_h = pc.mem().ReadString(cds.seg, entry(7));
    EXPECT_EQ(pc.mem().Read16(r.es, static_cast<uint16_t>(r.bx - 2)), kFirstMcbSeg);
  });
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.dx & 0x1000, 0);
  EXPECT_TRUE(g.ok);
  EXPECT_EQ(g.dx & 0x1000, 0x1000);   // remote
  EXPECT_TRUE(h.ok);
  EXPECT_EQ(h.dx & 0x8000, 0x8000);   // SUBST
  EXPECT_FALSE(q.ok);                 // no drive Q:
  EXPECT_EQ(entry_c_flags, 0x4000);
  EXPECT_EQ(flags_g & 0x8000, 0x8000);
  EXPECT_EQ((flags_h >> 8) & 0x10, 0x10);   // bit 4 of the byte at 44h
  EXPECT_EQ(path_h, "C:\\WORK");
}

// PAUSE waits for a key; a break there meets "Terminate batch job (Y/N)?", whose answer
// ends the batch file or lets it go on.
TEST_F(DosMachine, PauseInABatchFileAndTheTerminateBatchJobQuestion) {
  struct Case {
    const char* name;
    bool brk;
    char answer;   // to the question
    bool after_runs;
  };
  const Case cases[] = {{"key", false, 0, true}, {"break, yes", true, 'y', false}, {"break, no", true, 'N', true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File("c/autoexec.bat", "@ECHO OFF\r\nECHO before\r\nPAUSE\r\nECHO after\r\n");
    Run("", [&](Pc& pc) {
      if (!c.brk) {
        pc.InjectText("x", sim::Ms(300));
        return;
      }
      pc.InjectCtrlBreak(sim::Ms(300));
      pc.InjectText("q", sim::Ms(500));   // not an answer: the question comes again
      pc.InjectText(std::string(1, c.answer), sim::Ms(700));
    }, nullptr, 0);
    EXPECT_TRUE(Shows("before")) << screen_;
    EXPECT_TRUE(Shows("Press any key to continue . . .")) << screen_;
    EXPECT_EQ(Shows("after"), c.after_runs) << screen_;
    const auto asked = [&] {
      int n = 0;
      for (size_t at = screen_.find("Terminate batch job (Y/N)?"); at != std::string::npos;
           at = screen_.find("Terminate batch job (Y/N)?", at + 1)) ++n;
      return n;
    }();
    EXPECT_EQ(asked, c.brk ? 2 : 0) << screen_;
  }
}

// A program without its own critical-error handler gets the interpreter's: "Abort, Retry,
// Fail?" with the answer typed; fail gives the call an error, abort ends the program.
TEST_F(DosMachine, InterpreterAnswersCriticalErrorsWithAbortRetryFail) {
  struct Case {
    const char* keys;
    int asked;
    bool program_goes_on;
  };
  const Case cases[] = {{"rf", 2, true}, {"xa", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    File("c/autoexec.bat", "@ECHO OFF\r\nC:\\BIN\\READA\r\n");
    File("c/bin/reada.exe", MakeStub("READA"));
    bool went_on = false;
    uint16_t error = 0;
    Run("", [&](Pc& pc) {
      DriveConfig a;
      a.kind = DriveKind::kRemovable;   // no disk in A:
      KernelFs().SetDrive(0, a);
      RefreshDosTables();
      pc.InjectText(c.keys, sim::Ms(300));
      RegisterProgram("READA", [&](const ProgramArgs& args) {
        ThisPc()->mem().WriteString(args.psp, 0x0100, "A:\\SETUP.EXE");
        Regs r;
        r.ax = 0x3D00;
        r.ds = args.psp;
        r.dx = 0x0100;
        Int21(r);
        went_on = true;
        error = r.Carry() ? r.ax : 0;
        return 0;
      });
    }, nullptr, 0);
    EXPECT_TRUE(Shows("Not ready reading drive A")) << screen_;
    int asked = 0;
    for (size_t at = screen_.find("Abort, Retry, Fail?"); at != std::string::npos;
         at = screen_.find("Abort, Retry, Fail?", at + 1)) ++asked;
    EXPECT_EQ(asked, c.asked) << screen_;
    EXPECT_EQ(went_on, c.program_goes_on);
    if (c.program_goes_on) EXPECT_EQ(error, kErrFailOnInt24);
    else EXPECT_EQ(exit_code_ >> 8, 2);   // ended by a critical error
  }
}

}  // namespace
}  // namespace dos
