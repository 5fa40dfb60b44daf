// Sweeps of a short session at the prompt of a DOS workstation booted from its description:
// each file call and each DOS memory allocation fails in turn, and every time the session ends at its prompt with a message on the screen,
// no handle left open, no memory block lost, no half-written file left, no dead handler
// called.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/boot/boot.h"
#include "platform/dos/shell/tests/typed_session.h"
#include "platform/fault/sweep.h"
#include "platform/sim/testing.h"

namespace {

namespace fsys = std::filesystem;
using namespace dos;

const std::string kReadme = "Kestrova KV\r\n" + std::string(3000, 'r') + "\r\n";
constexpr uint16_t kOutBytes = 3000;

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void Say(uint16_t psp, const std::string& s) {
  ThisPc()->mem().WriteString(psp, 0x0100, s + "$");
  Regs r;
  r.ax = 0x0900;
  r.ds = psp;
  r.dx = 0x0100;
  Int21(r);
}

// MEMFILE: takes a memory block, writes OUT.DAT from it in two writes, gives the block back.
// Every failure is reported and undone.
int MemFile(const ProgramArgs& a) {
  Regs r;
  r.ax = 0x4800;
  r.bx = 0x0100;
  Int21(r);
  if (r.Carry()) {
    Say(a.psp, "MEMFILE: not enough memory\r\n");
    return 1;
  }
  const uint16_t block = r.ax;
  ThisPc()->mem().Fill(block, 0, kOutBytes, 'm');
  ThisPc()->mem().WriteString(a.psp, 0x0200, "C:\\OUT.DAT");
  Regs c;
  c.ax = 0x3C00;
  c.cx = 0;
  c.ds = a.psp;
  c.dx = 0x0200;
  Int21(c);
  int code = 0;
  if (c.Carry()) {
    Say(a.psp, "MEMFILE: cannot create OUT.DAT\r\n");
    code = 2;
  } else {
    const uint16_t h = c.ax;
    for (uint16_t part = 0; part < 2 && code == 0; ++part) {
      Regs w;
      w.ax = 0x4000;
      w.bx = h;
      w.cx = kOutBytes / 2;
      w.ds = block;
      w.dx = static_cast<uint16_t>(part * (kOutBytes / 2));
      Int21(w);
      if (w.Carry() || w.ax != kOutBytes / 2) {
        Say(a.psp, "MEMFILE: cannot write OUT.DAT\r\n");
        code = 3;
      }
    }
    Regs x;
    x.ax = 0x3E00;
    x.bx = h;
    Int21(x);
    if (code) {
      Regs d;
      d.ax = 0x4100;
      d.ds = a.psp;
      d.dx = 0x0200;
      Int21(d);
    }
  }
  Regs f;
  f.ax = 0x4900;
  f.es = block;
  Int21(f);
  return code;
}

// The largest free DOS memory block, in paragraphs.
uint16_t LargestFree() {
  Regs r;
  r.ax = 0x4800;
  r.bx = 0xFFFF;
  Int21(r);
  return r.bx;
}

class DosSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvdossweepXXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fsys::remove_all(root_); }

  // One run of the session on a DOS workstation booted from its description, with `plan`
  // armed at the first prompt; "" when it ended cleanly.
  std::string Session(const fault::Plan& plan, fault::Report* report, uint64_t seed) {
    fsys::remove_all(root_ + "/c");
    fsys::create_directories(root_ + "/c/work");
    std::ofstream(root_ + "/c/readme.txt", std::ios::binary) << kReadme;
    std::ofstream(root_ + "/c/work/plan.doc", std::ios::binary) << "plan";
    dos::testing::Typist typist(
        "copy readme.txt work\rtype work\\readme.txt > typed.out\rmemfile\rdir > list.txt\rren list.txt list.old\r"
        "md new\rrd new\rdel work\\*.doc\r");
    size_t open_before = 0, open_after = 0;
    uint16_t free_before = 0, free_after = 0;
    size_t dead_calls = 0;
    bool typing = false;
    sim::World world(sim::WorldConfig{.seed = seed});
    boot::DosWorkstationSettings ws_settings;
    ws_settings.drive_c = root_ + "/c";
    ws_settings.autoexec = "@ECHO OFF\r\n";
    ws_settings.pc.text_rows = 50;
    ws_settings.programs.push_back({"C:\\MEMFILE.EXE", "MEMFILE", [] { RegisterProgram("MEMFILE", MemFile); }});
    ws_settings.stop = [&] {
      Pc* pc = ThisPc();
      if (!typing) {   // the first prompt: a clean screen, the baseline, the plan, the typist
        typing = true;
        Regs cls;
        cls.ax = 0x0003;
        pc->Int(0x10, cls);
        open_before = KernelFs().OpenCount();
        free_before = LargestFree();
        fault::Arm(plan);
        typist.Start(sim::ThisMachine(), pc);
        return false;
      }
      if (!typist.Done(pc)) return false;
      fault::Disarm();
      *report = fault::Stats();
      open_after = KernelFs().OpenCount();
      free_after = LargestFree();
      dead_calls = pc->Faults().size();
      return true;
    };
    boot::Workstation ws(world, nullptr, std::move(ws_settings));
    if (!ws.ok()) return "the workstation did not boot: " + ws.status();
    world.RunUntil([&] { return ws.finished(); }, sim::Sec(600));
    dos::testing::TypedResult r;
    r.finished = ws.finished();
    r.screen = dos::testing::ScreenText(ws.screen());
    std::string problem;
    auto fail = [&](const std::string& what) { problem += what + "; "; };
    if (!r.finished) return "the session did not get back to its prompt\n" + r.screen;
    if (open_after != open_before) fail("files left open: " + std::to_string(open_after - open_before));
    if (free_after != free_before) fail("memory lost: " + std::to_string(free_before - free_after) + " paragraphs");
    if (dead_calls) fail("calls to dead handlers");
    // A copy is whole or absent; so is the program's file.
    const std::string copy = root_ + "/c/work/README.TXT", out = root_ + "/c/OUT.DAT";
    if (fsys::exists(copy) && Slurp(copy) != kReadme) fail("a half copy of README.TXT");
    if (fsys::exists(out) && Slurp(out) != std::string(kOutBytes, 'm')) fail("a half-written OUT.DAT");
    // Messages of a redirected command are in its file.
    std::string seen = r.screen;
    for (const char* f : {"/c/LIST.TXT", "/c/LIST.OLD", "/c/TYPED.OUT"}) {
      if (fsys::exists(root_ + f)) seen += Slurp(root_ + f);
    }
    if (report->fired) {
      static const char* const kMessages[] = {
          "Access denied", "File not found", "Insufficient disk space", "Unable to create directory",
          "Invalid path, not directory", "File creation error", "Duplicate file name or file not found",
          "Program too big to fit in memory", "MEMFILE: ", "Invalid directory", "Drive not ready", "Sharing violation",
          "Write fault error"};
      bool said = false;
      for (const char* m : kMessages) said = said || seen.find(m) != std::string::npos;
      if (!said) fail("no message on the screen");
    } else if (r.screen.find("MEMFILE:") != std::string::npos || r.screen.find("Access denied") != std::string::npos) {
      fail("an error without a fault");
    }
    if (!problem.empty()) problem += "\nscreen:\n" + r.screen;
    return problem;
  }

  std::string root_;
};

TEST_F(DosSweep, EveryFileCallAndEveryAllocationFailingInTurnGivesACleanError) {
  sim::testing::SeedTrace trace(sim::testing::TestSeed(1));
  struct Case {
    const char* name;
    fault::Plan plan;
    uint32_t at_least;   // watched calls the clean run makes
  };
  const Case cases[] = {
      {"file calls, access denied", fault::Plan{.sites = fault::kFileCalls, .seed = trace.seed()}, 20},
      {"file calls, sharing violation", fault::Plan{.sites = fault::kFileCalls, .seed = trace.seed(), .error = kErrSharingViolation}, 20},
      {"writes cut to nothing (a full disk)",
       fault::Plan{.sites = fault::Bit(fault::Site::kDosWrite), .seed = trace.seed(), .short_bytes = 0}, 8},
      {"DOS memory", fault::Plan{.sites = fault::Bit(fault::Site::kDosAlloc), .seed = trace.seed()}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fault::SweepResult r = fault::Sweep(c.plan, [&](const fault::Plan& p, fault::Report* rep) {
      return Session(p, rep, trace.seed());
    });
    EXPECT_TRUE(r.finished);
    EXPECT_GE(r.faulted_runs, c.at_least);
  }
}

// A disk gone under a call: the call meets "Abort, Retry, Fail?" for its own drive and
// direction; a retry (the disk back) lets it go on, a fail gives the command its error.
TEST_F(DosSweep, ADiskGoneMeetsTheCriticalErrorQuestion) {
  sim::testing::SeedTrace trace(sim::testing::TestSeed(1));
  struct Case {
    const char* name;
    fault::Site site;
    const char* keys;
    const char* shown;
    bool copied;
  };
  const Case cases[] = {
      {"an open, retried", fault::Site::kDosOpen, "type readme.txt\rrrem\r",
       "Not ready reading drive C\nAbort, Retry, Fail?r\nthe text\n", false},
      {"a write on D:, failed", fault::Site::kDosWrite, "copy readme.txt d:\rfrem\r",
       "Not ready writing drive D\nAbort, Retry, Fail?f\n", false},
      {"a write on D:, retried", fault::Site::kDosWrite, "copy readme.txt d:\rrrem\r",
       "Not ready writing drive D\nAbort, Retry, Fail?r\n        1 file(s) copied\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fsys::remove_all(root_ + "/c");
    fsys::remove_all(root_ + "/d");
    fsys::create_directories(root_ + "/c");
    fsys::create_directories(root_ + "/d");
    std::ofstream(root_ + "/c/autoexec.bat", std::ios::binary) << "@ECHO OFF\r\n";
    std::ofstream(root_ + "/c/readme.txt", std::ios::binary) << "the text\r\n";
    fault::Report rep;
    const fault::Plan plan{.sites = fault::Bit(c.site), .nth = 1, .seed = trace.seed(), .error = kErrNotReady};
    dos::testing::TypedSession s;
    s.cfg.dos.drives[2].kind = DriveKind::kFixed;
    s.cfg.dos.drives[2].host_dir = root_ + "/c";
    s.cfg.dos.drives[3].kind = DriveKind::kRemovable;
    s.cfg.dos.drives[3].host_dir = root_ + "/d";
    s.keys = c.keys;
    s.before_typing = [&](Pc&) { fault::Arm(plan); };
    s.after_typing = [&](Pc&) {
      rep = fault::Stats();
      fault::Disarm();
    };
    const dos::testing::TypedResult r = dos::testing::RunTyped(s, trace.seed());
    ASSERT_TRUE(r.finished) << r.screen;
    EXPECT_EQ(rep.fired, 1u);
    EXPECT_NE(r.screen.find(c.shown), std::string::npos) << r.screen;
    EXPECT_EQ(fsys::exists(root_ + "/d/README.TXT"), c.copied);
    if (c.copied) {
      EXPECT_EQ(Slurp(root_ + "/d/README.TXT"), "the text\r\n");
    }
  }
}

}  // namespace
