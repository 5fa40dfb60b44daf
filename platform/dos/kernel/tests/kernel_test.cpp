// INT 21h on an installed kernel: critical errors through INT 24h with the critical-error flag,
// InDOS and INT 28h while console input waits, the version setting and the directory entry
// sizes it picks, the logical-drive count, free space, volume labels and commit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/dos/kernel/find_record.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/dos/kernel/stub_format.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace dos {
namespace {

namespace fsys = std::filesystem;

constexpr uint16_t kNameOff = 0x0200;   // scratch inside the primary PSP's block
constexpr uint16_t kDtaOff = 0x0300;

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvdoskrXXXXXX";
    root_ = ::mkdtemp(tmpl);
    fsys::create_directories(root_ + "/c");
    fsys::create_directories(root_ + "/floppy");
    std::ofstream(root_ + "/c/DATA.TXT") << "data";
    std::ofstream(root_ + "/floppy/SETUP.EXE") << "setup";
    cfg_.drives[2].kind = DriveKind::kFixed;
    cfg_.drives[2].host_dir = root_ + "/c";
    cfg_.drives[2].label = "KVDISK";
    cfg_.drives[0].kind = DriveKind::kRemovable;   // no disk in A:
  }
  void TearDown() override { fsys::remove_all(root_); }

  // The body runs as the primary process of a freshly installed kernel.
  void OnDos(const std::function<void(Pc&)>& body) {
    sim::testing::SeedTrace trace(sim::testing::TestSeed(1));
    sim::World w(sim::WorldConfig{.seed = trace.seed()});
    sim::Machine* m = w.AddMachine({.name = "pc"});
    bool done = false;
    m->Spawn("main", [&] {
      Pc* pc = PowerOn(*m, {});
      KernelInstall(*pc, cfg_);
      psp_ = CreatePrimaryProcess("C:\\COMMAND.COM", {"PATH=C:\\"});
      body(*pc);
      KernelRemove();
      PowerOff();
      done = true;
    });
    w.RunUntil([&] { return done; }, sim::Sec(600));
    ASSERT_TRUE(done);
  }

  // INT 21h with a name at DS:DX.
  Regs Call(uint16_t ax, const std::string& name = "", uint16_t cx = 0) {
    Regs r;
    r.ax = ax;
    r.cx = cx;
    ThisPc()->mem().WriteString(psp_, kNameOff, name);
    r.ds = psp_;
    r.dx = kNameOff;
    Int21(r);
    return r;
  }

  std::string root_;
  DosConfig cfg_;
  uint16_t psp_ = 0;
};

// What one INT 24h saw.
struct CritCall {
  uint8_t crit_flag = 0;
  uint8_t ah = 0, drive = 0, error = 0;
};

TEST_F(KernelTest, CriticalErrorFlagIsSetWhileInt24RunsAndTheAnswerDecidesTheCall) {
  std::vector<CritCall> seen;
  std::deque<uint8_t> answers;
  bool insert_on_retry = false;
  uint16_t child_exit = 0;
  bool child_went_on = false;
  std::ofstream(root_ + "/c/ABORTS.EXE") << MakeStub("ABORTS");
  OnDos([&](Pc& pc) {
    Regs sda = Call(0x5D06);
    ASSERT_FALSE(sda.Carry());
    const FarPtr crit{sda.si, sda.ds};
    pc.SetVector(0x24, pc.RegisterHandler(0x1000, [&](Regs& r) {
      seen.push_back({pc.mem().Read8(crit.seg, crit.off), r.ah(), r.al(), static_cast<uint8_t>(r.di)});
      uint8_t a = answers.empty() ? 3 : answers.front();
      if (!answers.empty()) answers.pop_front();
      if (a == 1 && insert_on_retry) KernelFs().InsertDisk(0, root_ + "/floppy", "KVWIN_1");
      r.set_al(a);
    }));

    // Fail: the call returns error 83, and the flag is down again afterwards.
    answers = {3};
    Regs r = Call(0x3D00, "A:\\SETUP.EXE");
    EXPECT_TRUE(r.Carry());
    EXPECT_EQ(r.ax, kErrFailOnInt24);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].crit_flag, 1);
    EXPECT_EQ(seen[0].ah & 0x81, 0x00);   // a disk, reading
    EXPECT_EQ(seen[0].drive, 0);
    EXPECT_EQ(seen[0].error, 0x02);       // drive not ready
    EXPECT_EQ(pc.mem().Read8(crit.seg, crit.off), 0);

    // Writing is told apart; retry asks again until the answer is fail.
    answers = {1, 1, 3};
    r = Call(0x3C00, "A:\\NEW.DAT");
    EXPECT_EQ(r.ax, kErrFailOnInt24);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].ah & 0x01, 0x01);

    // Retry after the disk went in: the call succeeds.
    answers = {1};
    insert_on_retry = true;
    r = Call(0x3D00, "A:\\SETUP.EXE");
    EXPECT_FALSE(r.Carry()) << r.ax;
    EXPECT_EQ(seen.size(), 5u);
    Regs c;
    c.ax = 0x3E00;
    c.bx = r.ax;
    Int21(c);
    KernelFs().InsertDisk(0, "", "");

    // Abort ends a program with "critical error" as the way it ended.
    RegisterProgram("ABORTS", [&](const ProgramArgs&) {
      answers = {2};
      Call(0x3D00, "A:\\SETUP.EXE");
      child_went_on = true;
      return 0;
    });
    pc.mem().WriteString(psp_, 0x0280, "");
    pc.mem().Write16(psp_, 0x0240, 0);
    pc.mem().WriteFar(psp_, 0x0242, FarPtr{0x0280, psp_});
    Regs x;
    x.ax = 0x4B00;
    pc.mem().WriteString(psp_, kNameOff, "C:\\ABORTS.EXE");
    x.ds = psp_;
    x.dx = kNameOff;
    x.es = psp_;
    x.bx = 0x0240;
    Int21(x);
    EXPECT_FALSE(x.Carry());
    child_exit = LastExitCode();
  });
  EXPECT_FALSE(child_went_on);
  EXPECT_EQ(child_exit >> 8, 2);
}

TEST_F(KernelTest, Int28ComesRepeatedlyWithInDosSetWhileConsoleInputWaits) {
  int idles = 0;
  uint8_t indos_in_idle = 0, crit_in_idle = 0xFF, indos_in_video = 0, indos_after = 0xFF;
  bool file_ok_in_idle = false;
  uint16_t psp_in_idle = 0;
  OnDos([&](Pc& pc) {
    Regs q = Call(0x3400);
    const FarPtr indos{q.bx, q.es};
    Regs sda = Call(0x5D06);
    FarPtr old28 = pc.GetVector(0x28), old10 = pc.GetVector(0x10);
    pc.SetVector(0x28, pc.RegisterHandler(0x1000, [&, old28](Regs& r) {
      if (++idles == 3) {
        indos_in_idle = pc.mem().Read8(indos.seg, indos.off);
        crit_in_idle = pc.mem().Read8(sda.ds, sda.si);
        // DOS takes file functions inside INT 28h (a task using files while another waits).
        Regs o = Call(0x3D00, "C:\\DATA.TXT");
        Regs c;
        c.ax = 0x3E00;
        c.bx = o.ax;
        Int21(c);
        file_ok_in_idle = !o.Carry() && !c.Carry();
        psp_in_idle = Call(0x6200).bx;
      }
      pc.CallFar(old28, r);
    }));
    pc.SetVector(0x10, pc.RegisterHandler(0x1000, [&, old10](Regs& r) {
      if (r.ah() == 0x0E) indos_in_video = pc.mem().Read8(indos.seg, indos.off);
      pc.CallFar(old10, r);
    }));
    pc.InjectText("x", sim::Sec(1));
    Regs k = Call(0x0800);
    EXPECT_EQ(k.al(), 'x');
    Regs d;
    d.ax = 0x0200;
    d.dx = '!';
    Int21(d);
    indos_after = pc.mem().Read8(indos.seg, indos.off);
  });
  EXPECT_GE(idles, 10);   // about one a tick for a second
  EXPECT_EQ(indos_in_idle, 1);
  EXPECT_EQ(crit_in_idle, 0);
  EXPECT_TRUE(file_ok_in_idle);
  EXPECT_EQ(psp_in_idle, psp_);
  EXPECT_EQ(indos_in_video, 1);   // DOS's own output happens inside the call
  EXPECT_EQ(indos_after, 0);
}

TEST_F(KernelTest, VersionIsASettingAndPicksTheDirectoryEntrySize) {
  struct Case {
    uint8_t major, minor;
    uint16_t entry;
  };
  const Case cases[] = {{3, 10, 81}, {3, 30, 81}, {4, 0, 88}, {5, 0, 88}, {10, 20, 88}, {20, 30, 88}};
  OnDos([&](Pc& pc) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
      SetVersion(c.major, c.minor);
      Regs v = Call(0x3000);
      EXPECT_EQ(v.al(), c.major);
      EXPECT_EQ(v.ah(), c.minor);
      Regs l = Call(0x5200);
      FarPtr cds = pc.mem().ReadFar(l.es, static_cast<uint16_t>(l.bx + 0x16));
      auto at = [&](int drive) { return static_cast<uint16_t>(cds.off + drive * c.entry); };
      EXPECT_EQ(pc.mem().ReadString(cds.seg, at(2)), "C:\\");
      EXPECT_EQ(pc.mem().Read16(cds.seg, static_cast<uint16_t>(at(2) + 0x43)), 0x4000);
      EXPECT_EQ(pc.mem().Read16(cds.seg, static_cast<uint16_t>(at(3) + 0x43)), 0x0000);   // no D:
      EXPECT_EQ(pc.mem().ReadString(cds.seg, at(25)), "Z:\\");
    }
  });
}

TEST_F(KernelTest, SelectDriveReportsLastdriveButNeverFewerDrivesThanThereAre) {
  struct Case {
    int lastdrive;
    int extra_drive;   // a network drive, -1 for none
    uint8_t want;
  };
  const Case cases[] = {{0, -1, 5}, {0, 6, 7}, {3, -1, 3}, {3, 6, 7}, {26, -1, 26}, {40, -1, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "LASTDRIVE " << c.lastdrive << " drive " << c.extra_drive);
    cfg_.lastdrive = c.lastdrive;
    cfg_.drives[6] = {};
    if (c.extra_drive >= 0) {
      cfg_.drives[c.extra_drive].kind = DriveKind::kNetwork;
      cfg_.drives[c.extra_drive].host_dir = root_ + "/c";
    }
    uint8_t count = 0, current = 0, lol_last = 0;
    OnDos([&](Pc& pc) {
      Regs r;
      r.ax = 0x0E00;
      r.dx = 0;   // A:
      Int21(r);
      count = r.al();
      current = Call(0x1900).al();
      Regs l = Call(0x5200);
      lol_last = pc.mem().Read8(l.es, static_cast<uint16_t>(l.bx + 0x21));
    });
    EXPECT_EQ(count, c.want);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(lol_last, c.want);
  }
}

TEST_F(KernelTest, FreeSpaceLabelsAndCommitThroughInt21) {
  cfg_.drives[2].sectors_per_cluster = 4;
  cfg_.drives[2].bytes_per_sector = 512;
  cfg_.drives[2].total_clusters = 65535;
  cfg_.drives[2].free_clusters = 10;
  cfg_.drives[3].kind = DriveKind::kFixed;   // D:, full and without a label
  cfg_.drives[3].host_dir = root_ + "/floppy";
  cfg_.drives[3].free_clusters = 0;
  OnDos([&](Pc& pc) {
    auto free_space = [&](uint8_t drive) {
      Regs r;
      r.ax = 0x3600;
      r.dx = drive;
      Int21(r);
      return r;
    };
    Regs c = free_space(3);
    EXPECT_EQ(c.ax, 4);
    EXPECT_EQ(c.bx, 10);
    EXPECT_EQ(c.cx, 512);
    EXPECT_EQ(c.dx, 65535);
    EXPECT_EQ(free_space(0).dx, 65535);   // the current drive
    EXPECT_EQ(free_space(4).bx, 0);       // D: is full
    EXPECT_EQ(free_space(5).ax, 0xFFFF);  // no E:

    Regs dta;
    dta.ax = 0x1A00;
    dta.ds = psp_;
    dta.dx = kDtaOff;
    Int21(dta);
    Regs f = Call(0x4E00, "C:\\*.*", kAttrVolume);
    ASSERT_FALSE(f.Carry());
    EXPECT_EQ(pc.mem().Read8(psp_, kDtaOff + kFindAttr), kAttrVolume);
    EXPECT_EQ(pc.mem().ReadString(psp_, kDtaOff + kFindName), "KVDISK");
    EXPECT_TRUE(Call(0x4F00).Carry());   // only the label
    f = Call(0x4E00, "D:\\*.*", kAttrVolume);
    EXPECT_TRUE(f.Carry());
    EXPECT_EQ(f.ax, kErrFileNotFound);   // find first finds nothing: 2 (find next: 18)

    Regs o = Call(0x3D02, "C:\\DATA.TXT");
    ASSERT_FALSE(o.Carry());
    Regs m;
    m.ax = 0x6800;
    m.bx = o.ax;
    Int21(m);
    EXPECT_FALSE(m.Carry());
    Regs cl;
    cl.ax = 0x3E00;
    cl.bx = o.ax;
    Int21(cl);
    m.ax = 0x6800;
    m.bx = o.ax;
    Int21(m);
    EXPECT_TRUE(m.Carry());
    EXPECT_EQ(m.ax, kErrInvalidHandle);
  });
}

// 69h: the serial number, label and file system type of a drive, in the caller's 25 bytes
// and not one byte past them; a serial the drive does not set is made from its letter and
// label, so it is the same on every run and differs between drives.
TEST_F(KernelTest, DiskSerialNumberAndLabel) {
  cfg_.drives[2].serial = 0x1A2B3C4D;
  cfg_.drives[3].kind = DriveKind::kFixed;
  cfg_.drives[3].host_dir = root_ + "/floppy";
  cfg_.drives[4] = cfg_.drives[3];
  OnDos([&](Pc& pc) {
    auto info = [&](uint8_t drive, uint32_t* serial, std::string* rest) {
      pc.mem().Fill(psp_, 0x200, 32, 0xEE);
      Regs r;
      r.ax = 0x6900;
      r.bx = drive;
      r.ds = psp_;
      r.dx = 0x200;
      Int21(r);
      *serial = pc.mem().Read32(psp_, 0x202);
      rest->clear();
      for (uint16_t i = 6; i < 26; ++i) rest->push_back(static_cast<char>(pc.mem().Read8(psp_, static_cast<uint16_t>(0x200 + i))));
      return r;
    };
    uint32_t serial = 0, d_serial = 0, e_serial = 0;
    std::string rest;
    Regs r = info(3, &serial, &rest);
    ASSERT_FALSE(r.Carry());
    EXPECT_EQ(pc.mem().Read16(psp_, 0x200), 0);   // info level
    EXPECT_EQ(serial, 0x1A2B3C4Du);
    EXPECT_EQ(rest, std::string("KVDISK     FAT16   ") + '\xEE');
    ASSERT_FALSE(info(0, &serial, &rest).Carry());   // the current drive, C:
    EXPECT_EQ(serial, 0x1A2B3C4Du);
    ASSERT_FALSE(info(4, &d_serial, &rest).Carry());
    EXPECT_EQ(rest.substr(0, 11), "NO NAME    ");
    ASSERT_FALSE(info(5, &e_serial, &rest).Carry());
    EXPECT_NE(d_serial, 0u);
    EXPECT_NE(d_serial, e_serial);
    uint32_t again = 0;
    info(4, &again, &rest);
    EXPECT_EQ(again, d_serial);
    r = info(17, &serial, &rest);   // no Q:
    EXPECT_TRUE(r.Carry());
    EXPECT_EQ(r.ax, kErrInvalidDrive);
  });
}

// TRUENAME (60h): the full upper-case path of a name, relative to the drive's current
// directory; a drive without a disk or a missing directory fails.
TEST_F(KernelTest, TruenameGivesTheFullPath) {
  fsys::create_directories(root_ + "/c/KV/SUB");
  OnDos([&](Pc& pc) {
    ASSERT_FALSE(Call(0x3B00, "C:\\KV").Carry());
    struct Case {
      const char* name;
      const char* want;   // "" for a failure
    };
    for (const Case& c : {Case{"data.txt", "C:\\KV\\DATA.TXT"}, Case{"sub\\x.*", "C:\\KV\\SUB\\X.???"},
                          Case{"\\data.txt", "C:\\DATA.TXT"}, Case{"c:\\", "C:\\"},
                          Case{"C:NONE\\X", ""}, Case{"A:\\SETUP.EXE", ""}}) {
      SCOPED_TRACE(c.name);
      pc.mem().WriteString(psp_, kNameOff, c.name);
      Regs r;
      r.ax = 0x6000;
      r.ds = r.es = psp_;
      r.si = kNameOff;
      r.di = kDtaOff;
      Int21(r);
      EXPECT_EQ(r.Carry(), c.want[0] == 0);
      if (!r.Carry()) {
        EXPECT_EQ(pc.mem().ReadString(psp_, kDtaOff, 128), c.want);
      }
    }
  });
}

}  // namespace
}  // namespace dos
