// The local file system: opening files per operation type and option, unique names, missing
// directories, attributes, and the restore targets that are refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/threads/os_thread.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/win16/kernel.h"
#include "pump/lfs.h"
#include "pump/lfs_dos.h"
#include "common/util/stream_hdr.h"
#include "pump/pmp_engine.h"
#include "pump/tests/pump_helpers.h"
#include "pump/tests/pump_world.h"

// Opens files through LFS_OpenFile in a PumpWorld whose drive C is a host directory, filled with
// w.Put and inspected with w.Read or std::filesystem. Most tests go through OpenFor, which opens
// an operation, tries one file and closes both, so that only the result code and the state of the
// disk remain. E encodes the readable paths: WS1PUMP<8>C<2>u<3>a.txt stands for C:\U\A.TXT, with
// <2> after the drive and <3> between directories. Calls into the pump or DOS run inside
// setup.body, and results are mostly compared after w.Run().
KV_PROGRAM_BEGIN
namespace {

using pumptest::E;

// Opens `path` (readable encoded) for an operation of `type` with `options`; closes it again
// when it opened. The result of the open.
int16_t OpenFor(int16_t type, uint32_t options, const std::string& path, uint32_t size = 0,
                bool sized = false) {
  uint32_t h = 0;
  EXPECT_EQ(pmp_OpenOperation(nullptr, &h, type, nullptr), 0);
  pmp_tOperation* op = pmp_FindOperation(h);
  // Written straight into the operation, and before the open, which takes its options from there.
  op->params.options = options;
  uint8_t header[128] = {};
  if (sized) {
    // A file head with one DATA record of kind 1.
    STH_BuildRecord(header, sizeof header, "x", "ZQFH");
    uint8_t data[24] = {0xCC, 0x33, 0x54, 0x4D, 'D', 'A', 'T', 'A', 24, 0, 5, 0, 1, 0, 0, 0};
    // The file size sits at offset 16 of the 24-byte record; it is what the open compares with the
    // free space.
    PMP_Put32(data + 16, size);
    STH_AddRecord(header, sizeof header, data);
  }
  uint32_t file = 0;
  const int16_t r = LFS_OpenFile(op, &file, sized ? header : nullptr, sizeof header, E(path).c_str());
  if (r == 0) {
    EXPECT_NE(file, 0u);
    EXPECT_EQ(file >> 16, PMP_kHandleHigh);
    EXPECT_EQ(LFS_CloseFile(file), 0);
  } else {
    EXPECT_EQ(file, 0u);
  }
  // Without this close the next OpenFor would be refused as busy, since only one operation other
  // than a browse may be open.
  pmp_CloseOperation(h);
  return r;
}

uint16_t Attr(const char* path) {
  uint16_t a = 0xFFFF;
  // The call's result is dropped. If it leaves the value alone, 0xFFFF has the archive bit set and
  // fails a check that the bit is clear.
  LFS_DosGetAttr(path, &a);
  return a;
}

// An existing target needs the overwrite option, and each protecting attribute needs its own
// option on top. The attribute values are DOS bits: 0x20 archive, 0x01 read-only, 0x02 hidden,
// 0x04 system, so 0x21 is an archive file that is also read-only.
TEST(LocalFiles, RestoreOpenMatrix) {
  pumptest::PumpWorld w;
  // RO and RO2 are separate files so that the refused one can be shown intact and the accepted one
  // truncated.
  for (const char* f : {"PLAIN", "RO", "RO2", "HID", "SYS"}) w.Put(std::string("C/R/") + f + ".TXT", "old");
  struct Case {
    const char* name;
    uint16_t attr;
    uint32_t options;
    int16_t want;
  };
  const Case cases[] = {
      {"plain.txt", 0x20, 0, PMP_kTargetExists},
      {"plain.txt", 0x20, PMP_kOptOverwrite, 0},
      {"ro.txt", 0x21, PMP_kOptOverwrite, PMP_kAccessDenied},
      {"ro2.txt", 0x21, PMP_kOptOverwrite | PMP_kOptClearReadOnly, 0},
      {"hid.txt", 0x22, PMP_kOptOverwrite, PMP_kAccessDenied},
      {"hid.txt", 0x22, PMP_kOptOverwrite | PMP_kOptHidden, 0},
      {"sys.txt", 0x24, PMP_kOptOverwrite, PMP_kAccessDenied},
      {"sys.txt", 0x24, PMP_kOptOverwrite | PMP_kOptSystem, 0},
      {"new.txt", 0, 0, 0},
  };
  std::vector<int16_t> got;
  w.setup.body = [&] {
    for (const Case& c : cases) {
      // Set again before each case, so a case does not depend on what an earlier open did to the
      // file. A zero marks new.txt, which does not exist yet.
      if (c.attr) LFS_DosSetAttr(("C:\\R\\" + std::string(c.name)).c_str(), c.attr);
      got.push_back(OpenFor(PMP_kTypeRestore, c.options, std::string("WS1PUMP<8>C<2>r<3>") + c.name));
    }
  };
  w.Run();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], cases[i].want) << cases[i].name << " options " << cases[i].options;
  }
  EXPECT_EQ(w.Read("C/R/RO2.TXT"), "") << "replaced: truncated by the open";
  EXPECT_EQ(w.Read("C/R/RO.TXT"), "old");
  EXPECT_TRUE(std::filesystem::exists(w.Host("C/R/NEW.TXT")));
}

// The number takes over the extension from the right and widens as needed: with A.TXT and A.TX1 to
// A.TX9 taken, the next is A.T10. Missing extension characters are filled with zeros, so B gives
// B.000 and C.T gives C.T00. A free name stays as it is.
TEST(LocalFiles, UniqueNamesAndMissingDirectories) {
  pumptest::PumpWorld w;
  w.Put("C/U/A.TXT", "");
  for (int i = 1; i <= 9; ++i) w.Put("C/U/A.TX" + std::to_string(i), "");
  w.Put("C/U/B", "");
  w.Put("C/U/C.T", "");
  std::vector<std::string> names;
  int16_t deep = -1;
  w.setup.body = [&] {
    for (const char* p : {"C:\\U\\A.TXT", "C:\\U\\B", "C:\\U\\C.T", "C:\\U\\FREE.TXT"}) {
      // Full path size, because the name is changed in place and can grow, as B does to B.000.
      char path[PMP_kPathSize];
      std::strcpy(path, p);
      EXPECT_EQ(pmp_UniqueName(path), 0) << p;
      names.push_back(path);
    }
    // Neither directory exists beforehand; the open has to make NEW and then SUB inside it.
    deep = OpenFor(PMP_kTypeRestore, 0, "WS1PUMP<8>C<2>new<3>sub<3>f.txt");
  };
  w.Run();
  EXPECT_EQ(names, (std::vector<std::string>{"C:\\U\\A.T10", "C:\\U\\B.000", "C:\\U\\C.T00",
                                             "C:\\U\\FREE.TXT"}));
  EXPECT_EQ(deep, 0);
  EXPECT_TRUE(std::filesystem::exists(w.Host("C/NEW/SUB/F.TXT"))) << "directories made";
}

// Overwrite is not given, so without the unique-name option this open would end in
// PMP_kTargetExists. With it the data goes to A.TX1.
TEST(LocalFiles, RestoreUnderUniqueNameKeepsTheTarget) {
  pumptest::PumpWorld w;
  w.Put("C/U/A.TXT", "keep");
  int16_t r = -1;
  w.setup.body = [&] { r = OpenFor(PMP_kTypeRestore, PMP_kOptUniqueName, "WS1PUMP<8>C<2>u<3>a.txt"); };
  w.Run();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(w.Read("C/U/A.TXT"), "keep");
  EXPECT_TRUE(std::filesystem::exists(w.Host("C/U/A.TX1")));
}

// The refused names hold dot-only parts, DOS separators or a colon inside a part, a drive of two
// letters or none, control codes, an empty directory part, or no WS1PUMP<8> prefix. Each must fail
// as a bad argument before anything is created.
TEST(LocalFiles, RestoreTargetsOutsideTheirDriveAreRefused) {
  pumptest::PumpWorld w;
  // Two parts of 70 characters become a path of 144 with the drive and separators.
  const std::string long_name = "WS1PUMP<8>C<2>" + std::string(70, 'a') + "<3>" + std::string(70, 'b');
  const char* refused[] = {
      "WS1PUMP<8>C<2>..<3>x.txt",   "WS1PUMP<8>C<2>a<3>.<3>x.txt", "WS1PUMP<8>C<2>...<3>x.txt",
      "WS1PUMP<8>C<2>a\\b.txt",     "WS1PUMP<8>C<2>a/b.txt",       "WS1PUMP<8>C<2>d:x.txt",
      "WS1PUMP<8>CC<2>x.txt",       "WS1PUMP<8><2>x.txt",          "WS1PUMP<8>C<2>a<9><3>x.txt",
      "WS1PUMP<8>C<2>a<3><3>x.txt", "C<2>x.txt",                   "WS1PUMP<8>C<2><7>.txt",
  };
  std::vector<int16_t> got;
  int16_t too_long = 0;
  w.setup.body = [&] {
    // Overwrite is on, so a refusal cannot be put down to an existing target.
    for (const char* p : refused) got.push_back(OpenFor(PMP_kTypeRestore, PMP_kOptOverwrite, p));
    too_long = OpenFor(PMP_kTypeRestore, PMP_kOptOverwrite, long_name);
  };
  w.Run();
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], PMP_kBadArgument) << refused[i];
  EXPECT_EQ(too_long, PMP_kBadArgument);
  // Where the first name would land if its <2>..<3> part climbed out of the drive's directory.
  EXPECT_FALSE(std::filesystem::exists(w.root() + "/X.TXT"));
}

TEST(LocalFiles, RestoreMeetsTheFreeSpace) {
  pumptest::PumpWorld w;
  // 10 clusters of 4096 bytes free.
  w.on_boot = [] { dos::KernelFs().MutableDrive(2).free_clusters = 10; };
  int16_t equal = -1, above = -1, unknown = -1;
  w.setup.body = [&] {
    // Asked of the pump instead of assuming 40960, since it may report less than the ten clusters
    // hold; the limit cases are then exact to the byte.
    const auto free_bytes = static_cast<uint32_t>(LFS_FreeSpace("C:\\", 2));
    EXPECT_GT(free_bytes, 0u);
    EXPECT_LE(free_bytes, 40960u);
    above = OpenFor(PMP_kTypeRestore, 0, "WS1PUMP<8>C<2>big.txt", free_bytes + 1, true);
    equal = OpenFor(PMP_kTypeRestore, 0, "WS1PUMP<8>C<2>eq.txt", free_bytes, true);
    // No header is passed, so the open has no size to compare and goes ahead.
    unknown = OpenFor(PMP_kTypeRestore, 0, "WS1PUMP<8>C<2>any.txt");
  };
  w.Run();
  EXPECT_EQ(equal, 0) << "a file as large as the free space fits";
  EXPECT_EQ(above, PMP_kDiskFull);
  EXPECT_EQ(unknown, 0);
}

// A backup open first denies writers, which fails while another holder has write access, and then
// tries again allowing all sharing. The second try helps only if the holder itself denies nothing,
// so SHARED opens and HELD stays busy.
TEST(LocalFiles, BackupOpensOfBusyMissingAndDenied) {
  pumptest::PumpWorld w;
  w.Put("C/B/HELD.TXT", "x");
  w.Put("C/B/SHARED.TXT", "x");
  // A full disk does not make a busy file "disk full".
  w.on_boot = [] { dos::KernelFs().MutableDrive(2).free_clusters = 0; };
  struct Result {
    int16_t held, held_compare, shared_one, shared_two, missing, no_drive;
  } r{};
  w.setup.body = [&] {
    int token1 = 0, token2 = 0;
    ASSERT_EQ(dos::KernelFs().HoldFile("C:\\B\\HELD.TXT", dos::kAccessReadWrite | dos::kShareDenyAll, &token1), 0);
    ASSERT_EQ(dos::KernelFs().HoldFile("C:\\B\\SHARED.TXT", dos::kAccessReadWrite | dos::kShareDenyNone, &token2), 0);
    r.held = OpenFor(PMP_kTypeBackup, 0, "WS1PUMP<8>C<2>b<3>held.txt");
    r.held_compare = OpenFor(PMP_kTypeCompare, 0, "WS1PUMP<8>C<2>b<3>held.txt");
    // This option leaves out the second try, so the same file that opens on the next line is busy
    // here.
    r.shared_one = OpenFor(PMP_kTypeBackup, PMP_kOptOneAttempt, "WS1PUMP<8>C<2>b<3>shared.txt");
    r.shared_two = OpenFor(PMP_kTypeBackup, 0, "WS1PUMP<8>C<2>b<3>shared.txt");
    r.missing = OpenFor(PMP_kTypeBackup, 0, "WS1PUMP<8>C<2>b<3>none.txt");
    r.no_drive = OpenFor(PMP_kTypeBackup, 0, "WS1PUMP<8>Q<2>none.txt");
    dos::KernelFs().Close(token1);
    dos::KernelFs().Close(token2);
  };
  w.Run();
  EXPECT_EQ(r.held, PMP_kBusyFile);
  EXPECT_EQ(r.held_compare, PMP_kBusyFile);
  EXPECT_EQ(r.shared_one, PMP_kBusyFile) << "one attempt denying writers";
  EXPECT_EQ(r.shared_two, 0) << "the second attempt allows all sharing";
  EXPECT_EQ(r.missing, PMP_kNotFound);
  EXPECT_EQ(r.no_drive, PMP_kNoVolume);
}

TEST(LocalFiles, AFileAnotherTaskHoldsIsBusy) {
  pumptest::PumpWorld w;
  w.Put("C/B/TASK.TXT", "x");
  int16_t busy = -1, free_again = -1;
  w.setup.body = [&] {
    // Another Windows task (a PSP of its own) holds the file, denying everything.
    bool tried = false, opened = false, release = false;
    // The holder captures the three flags by reference, so it has to leave its loop before the
    // body returns.
    win::StartTask("holder", [&] {
      const win::HFILE f = win::_lopen("C:\\B\\TASK.TXT", win::OF_READWRITE | win::OF_SHARE_EXCLUSIVE);
      opened = f != win::HFILE_ERROR;
      tried = true;
      while (!release) win::Yield();
      if (opened) win::_lclose(f);
    });
    // Waits at most 100 times 50 ms, or 5 s. The tried flag is separate from opened so that a
    // failed open ends the wait at once.
    for (int i = 0; i < 100 && !tried; ++i) OS_Sleep(50);
    ASSERT_TRUE(opened);
    busy = OpenFor(PMP_kTypeBackup, 0, "WS1PUMP<8>C<2>b<3>task.txt");
    release = true;
    // Gives the holder its turn to see release and close the file; until then the second open
    // would still be busy.
    OS_Sleep(200);
    free_again = OpenFor(PMP_kTypeBackup, 0, "WS1PUMP<8>C<2>b<3>task.txt");
  };
  w.Run();
  EXPECT_EQ(busy, PMP_kBusyFile) << "seed " << w.seed();
  EXPECT_EQ(free_again, 0);
}

TEST(LocalFiles, ReadWriteAndClearArchive) {
  pumptest::PumpWorld w;
  w.Put("C/D/F.TXT", "hello");
  std::string read;
  int16_t end = 0, cleared = -1, missing = 0;
  uint16_t before = 0, after = 0;
  w.setup.body = [&] {
    uint32_t h = 0;
    ASSERT_EQ(pmp_OpenOperation(nullptr, &h, PMP_kTypeBackup, nullptr), 0);
    uint32_t f = 0;
    ASSERT_EQ(LFS_OpenFile(pmp_FindOperation(h), &f, nullptr, 0, E("WS1PUMP<8>C<2>d<3>f.txt").c_str()), 0);
    char buf[16];
    uint16_t n = sizeof buf;
    ASSERT_EQ(LFS_ReadFile(f, &n, buf), 0);
    read.assign(buf, n);
    // The count is the buffer size going in and the bytes read coming out, so the first read left
    // 5 here. At the end of the file the read reports PMP_kReadFailed with a count of 0, not
    // success.
    n = sizeof buf;
    end = LFS_ReadFile(f, &n, buf);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(LFS_CloseFile(f), 0);
    // The first close retires the handle, so a second one is told there is no such file.
    EXPECT_EQ(LFS_CloseFile(f), PMP_kNoOperation);
    before = Attr("C:\\D\\F.TXT");
    cleared = LFS_ClearArchive(h, E("WS1PUMP<8>C<2>d<3>f.txt").c_str());
    after = Attr("C:\\D\\F.TXT");
    // A missing file gives the plain DOS code 2, file not found, and not a PMP_ constant.
    missing = LFS_ClearArchive(h, E("WS1PUMP<8>C<2>d<3>none.txt").c_str());
    pmp_CloseOperation(h);
  };
  w.Run();
  EXPECT_EQ(read, "hello");
  EXPECT_EQ(end, PMP_kReadFailed);
  EXPECT_EQ(before & 0x20, 0x20);
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(after & 0x20, 0);
  EXPECT_EQ(missing, 2) << "the DOS error of the attribute call";
}

}  // namespace
KV_PROGRAM_END
