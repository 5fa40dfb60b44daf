// The walker: volumes, listings and whole trees through the DOS services of a booted
// workstation whose drives are folders of the run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/util/datetime.h"
#include "common/util/stream_hdr.h"
#include "pump/lfs.h"
#include "pump/lfs_dos.h"
#include "pump/pmp_engine.h"
#include "pump/pmp_item.h"
#include "pump/tests/pump_helpers.h"
#include "pump/tests/pump_world.h"

// Runs item enumerations inside a booted test workstation and checks what the walk delivers, in
// what order and with which end code. A test lays out drives and files on the host, puts the
// enumeration in the world's body and calls Run; results come out through captured locals, so they
// are checked after Run returns. Listings go through Browse, which opens an operation, drains it
// and closes it. The last two tests work on a handle themselves, one for path headers, one for
// refused rules.
KV_PROGRAM_BEGIN
namespace {

using pumptest::E;
using pumptest::Get16;
using pumptest::R;
using pumptest::Rule;

// Copied out of the packed buffer, which the next fetch overwrites. In readable names <2> follows
// a drive letter and <3> a directory name.
struct Item {
  uint16_t kind = 0;
  uint16_t flags = 0;
  std::string name;   // readable
  ZNT_tDateTime modified, backup;
};

// Every item of an enumeration with `rule`, and the result that ended it.
std::vector<Item> Browse(const std::vector<uint8_t>& rule, int16_t* end = nullptr) {
  uint32_t h = 0;
  EXPECT_EQ(pmp_OpenOperation(nullptr, &h, PMP_kTypeEnumerate, nullptr), 0);
  std::vector<Item> items;
  uint8_t buf[512];
  int16_t len = 0;
  int16_t r = pmp_ItemGetFirst(h, rule.data(), static_cast<uint32_t>(rule.size()), &len, buf);
  // The cap stops a walk that never ends; r is then still 0, so the caller gets 0 as the end code
  // and the check on len is skipped.
  while (r == 0 && items.size() < 1000) {
    Item it;
    it.kind = Get16(buf + PMP_kItemOffKind);
    it.flags = Get16(buf + PMP_kItemOffFlags);
    it.name = R(reinterpret_cast<const char*>(buf + PMP_kItemOffName));
    // The stored length counts the terminating zero, so a name of n encoded bytes reports n + 1,
    // but an empty name reports 0, not 1.
    EXPECT_EQ(Get16(buf + PMP_kItemOffNameLen), it.name.size() ? E(it.name).size() + 1 : 0);
    EXPECT_EQ(len, PMP_kItemOffName + Get16(buf + PMP_kItemOffNameLen));
    DT_Load(buf + PMP_kItemOffModified, &it.modified);
    DT_Load(buf + PMP_kItemOffBackup, &it.backup);
    items.push_back(it);
    r = pmp_ItemGetNext(h, &len, buf);
  }
  if (r != 0) {
    EXPECT_EQ(len, 0);
  }
  if (end) *end = r;
  EXPECT_EQ(pmp_CloseOperation(h), 0);
  return items;
}

std::vector<std::string> Names(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& i : items) out.push_back(i.name);
  return out;
}

// Drives count from A as 0, so 3 is D, 7 is H and 25 is Z. C is expected without being added here.
// The network drive E, the substituted F (5) and the removable A must not appear, and the gaps
// between letters must not end the walk.
TEST(Walker, VolumesFromCToZWithoutRemoteSubstitutedOrMissingDrives) {
  pumptest::PumpWorld w;
  w.AddDrive(3, dos::DriveKind::kFixed, "D");
  w.AddDrive(4, dos::DriveKind::kNetwork, "E");
  w.on_boot = [] {
    // SUBST acts on the running DOS kernel, so it waits for the boot hook. A failed ASSERT_EQ
    // leaves just this lambda, not the test.
    ASSERT_EQ(dos::KernelFs().Subst(5, "C:\\KV"), 0);
    dos::RefreshDosTables();
  };
  w.AddDrive(7, dos::DriveKind::kFixed, "H");
  w.AddDrive(25, dos::DriveKind::kFixed, "Z");
  w.AddDrive(0, dos::DriveKind::kRemovable, "A");
  std::vector<Item> items;
  int16_t end = 0;
  w.setup.body = [&] { items = Browse(Rule(0x0025, "WS1PUMP<8>"), &end); };
  w.Run();
  EXPECT_EQ(Names(items), (std::vector<std::string>{"WS1PUMP<8>C<2>", "WS1PUMP<8>D<2>",
                                                    "WS1PUMP<8>H<2>", "WS1PUMP<8>Z<2>"}))
      << "seed " << w.seed();
  for (const Item& i : items) EXPECT_EQ(i.kind, PMP_kItemVolume);
  EXPECT_EQ(end, PMP_kNoMore);
}

// One level only: SUB and X.COM lie below DOS and must not appear, nor may the swap file under
// either spelling.
TEST(Walker, ListingOfARootDirectory) {
  pumptest::PumpWorld w;
  w.AddDrive(3, dos::DriveKind::kFixed, "D");
  w.MkDir("D/DOS/SUB");
  w.MkDir("D/EMPTY");
  w.Put("D/A.TXT", "abc");
  w.Put("D/B.EXE", "MZ");
  w.Put("D/WIN386.SWP", "swap");
  w.Put("D/win386.swp", "");   // the same name to DOS
  w.Put("D/DOS/X.COM", "");
  // Local times with seconds 10 and with seconds 0 (the machine's zone is UTC).
  auto at = [&](const std::string& rel, int64_t unix_s) {
    const auto t = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(unix_s)));
    std::filesystem::last_write_time(w.Host(rel), t);
  };
  at("D/A.TXT", 1000000010);     // 2001-09-09 01:46:50 -> seconds 50
  at("D/B.EXE", 1000000020);     // 01:47:00
  std::vector<Item> items;
  w.setup.body = [&] {
    // Replaces the whole attribute byte, so the archive bit that a new file carries, as A.TXT
    // shows, is gone from B.EXE.
    LFS_DosSetAttr("D:\\B.EXE", 0x01);   // read-only, no archive bit
    items = Browse(Rule(0x0027, "WS1PUMP<8>D<2>"));
  };
  w.Run();
  ASSERT_EQ(Names(items), (std::vector<std::string>{"WS1PUMP<8>D<2>a.txt", "WS1PUMP<8>D<2>b.exe",
                                                    "WS1PUMP<8>D<2>dos<3>", "WS1PUMP<8>D<2>empty<3>"}))
      << "seed " << w.seed();
  const Item& a = items[0];
  EXPECT_EQ(a.kind, PMP_kItemFile);
  EXPECT_EQ(a.flags, PMP_kItemArchive);
  EXPECT_EQ(a.modified.seconds, 50);
  EXPECT_EQ(a.backup.seconds, 49) << "archived: one second earlier";
  EXPECT_EQ(a.backup.minutes, a.modified.minutes);
  const Item& b = items[1];
  EXPECT_EQ(b.flags, PMP_kItemReadOnly | PMP_kItemExecutable);
  EXPECT_EQ(b.backup.minutes, b.modified.minutes) << "no archive bit: the same date";
  EXPECT_EQ(items[2].kind, PMP_kItemDir);
  EXPECT_EQ(items[2].flags & PMP_kItemHasSubdir, PMP_kItemHasSubdir);
  EXPECT_EQ(items[3].flags & PMP_kItemHasSubdir, 0);
}

// 1000000020 is 01:47:00. With seconds at 0 a whole minute comes off, giving 01:46:00 and not
// 01:46:59, so the minute count has to be compared as well.
TEST(Walker, ArchivedAtWholeMinuteGoesBackOneMinute) {
  pumptest::PumpWorld w;
  w.Put("C/T/F.TXT", "x");
  std::filesystem::last_write_time(
      w.Host("C/T/F.TXT"),
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1000000020))));
  std::vector<Item> items;
  w.setup.body = [&] { items = Browse(Rule(0x0023, "WS1PUMP<8>C<2>t<3>")); };
  w.Run();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].modified.seconds, 0);
  EXPECT_EQ(items[0].backup.seconds, 0);
  EXPECT_EQ(items[0].backup.minutes, items[0].modified.minutes - 1);
}

// Names are in order within a directory, and a directory's whole subtree comes before its next
// sibling: a, all below it, then c.txt, then d. EMPTY is created before B2.TXT yet listed after
// it, so creation order plays no part.
TEST(Walker, WholeTreeDepthFirstEachDirectoryBeforeItsContents) {
  pumptest::PumpWorld w;
  w.Put("C/KV/KVPUMP.EXL", "C:\\TREE\\SKIP\r\n");
  w.Put("C/TREE/A/A1.TXT", "");
  w.Put("C/TREE/A/B/B1.TXT", "");
  w.MkDir("C/TREE/A/B/EMPTY");
  w.Put("C/TREE/A/B/B2.TXT", "");
  w.Put("C/TREE/C.TXT", "");
  w.Put("C/TREE/SKIP/HIDDEN.TXT", "");      // excluded by the exclude file, and below it
  w.Put("C/TREE/SPART.PAR", "");            // a swap file
  w.Put("C/TREE/386SPART.PAR", "");
  // A path of 70 characters or more is not listed; the walk goes on.
  const std::string deep = "C/TREE/D/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD";
  w.Put(deep + "/LOST.TXT", "");
  std::vector<Item> items;
  w.setup.body = [&] { items = Browse(Rule(0x003F, "WS1PUMP<8>C<2>tree<3>")); };
  w.Run();
  std::vector<std::string> want = {
      "WS1PUMP<8>C<2>tree<3>",
      "WS1PUMP<8>C<2>tree<3>a<3>",
      "WS1PUMP<8>C<2>tree<3>a<3>a1.txt",
      "WS1PUMP<8>C<2>tree<3>a<3>b<3>",
      "WS1PUMP<8>C<2>tree<3>a<3>b<3>b1.txt",
      "WS1PUMP<8>C<2>tree<3>a<3>b<3>b2.txt",
      "WS1PUMP<8>C<2>tree<3>a<3>b<3>empty<3>",
      "WS1PUMP<8>C<2>tree<3>c.txt",
      "WS1PUMP<8>C<2>tree<3>d<3>",
  };
  // The seventh level is listed from C:\TREE\D\DDDDDDDD..\*.* (67 characters); the listing of
  // its own contents would take 76 and is refused.
  std::string p = "WS1PUMP<8>C<2>tree<3>d<3>";
  for (int i = 0; i < 7; ++i) want.push_back(p += "dddddddd<3>");
  EXPECT_EQ(Names(items), want) << "seed " << w.seed();
}

TEST(Walker, RecursiveRuleDescendsWithoutTheFullTreeFlags) {
  pumptest::PumpWorld w;
  w.Put("C/W/X.BAT", "");
  w.Put("C/W/Y.TXT", "");
  w.Put("C/W/S/Z.BAT", "");
  std::vector<Item> items;
  // This rule does not deliver the start directory w itself, unlike the full-tree rule above, and
  // s is followed by its own z.bat before the files beside it.
  w.setup.body = [&] { items = Browse(Rule(0x0037, "WS1PUMP<8>C<2>w<3><7>.<7>")); };
  w.Run();
  EXPECT_EQ(Names(items), (std::vector<std::string>{"WS1PUMP<8>C<2>w<3>s<3>", "WS1PUMP<8>C<2>w<3>s<3>z.bat",
                                                    "WS1PUMP<8>C<2>w<3>x.bat", "WS1PUMP<8>C<2>w<3>y.txt"}));
}

TEST(Walker, AnEmptySelectedDirectoryDoesNotSelectItsSiblings) {
  // A rule for directories and all below them, but not for files: a file is delivered only
  // inside a selected directory. The empty directory A is selected but cannot be entered; the
  // file X.TXT beside it lies below no selected directory.
  pumptest::PumpWorld w;
  w.MkDir("C/R/A");
  w.Put("C/R/B/F.TXT", "");
  w.Put("C/R/X.TXT", "");
  std::vector<Item> items;
  w.setup.body = [&] { items = Browse(Rule(0x002D, "WS1PUMP<8>C<2>r<3><7>.<7>")); };
  w.Run();
  // X.TXT sorts last, so the walk meets it after both directories; finding it here would mean that
  // a selection had outlived its directory.
  EXPECT_EQ(Names(items), (std::vector<std::string>{"WS1PUMP<8>C<2>r<3>a<3>", "WS1PUMP<8>C<2>r<3>b<3>",
                                                    "WS1PUMP<8>C<2>r<3>b<3>f.txt"}))
      << "seed " << w.seed();
}

TEST(Walker, HeadersOfParentDirectoriesAndVolumes) {
  pumptest::PumpWorld w;
  w.MkDir("C/DOS");
  struct Got {
    // Starts at -1 so that a call that never ran cannot pass for a success.
    int16_t r = -1, len = 0;
    std::string type;
    uint16_t attr = 0;
  } dir, vol, missing;
  w.setup.body = [&] {
    uint32_t h = 0;
    ASSERT_EQ(pmp_OpenOperation(nullptr, &h, PMP_kTypeBackup, nullptr), 0);
    pmp_tOperation* op = pmp_FindOperation(h);
    uint8_t out[PMP_kItemBufferSize];
    auto take = [&](const char* path, Got* g) {
      g->r = LFS_BuildPathHeader(op, E(path).c_str(), &g->len, out);
      if (g->r != 0) return;
      g->type.assign(reinterpret_cast<const char*>(out + 4), 4);
      // Without a DOS1 record attr stays 0, and the check for the directory bit 0x10 fails.
      if (uint8_t* d = STH_FindRecord(out, sizeof out, "DOS1")) g->attr = Get16(d + 16);
    };
    take("WS1PUMP<8>C<2>dos<3>", &dir);
    take("WS1PUMP<8>C<2>", &vol);
    take("WS1PUMP<8>C<2>none<3>", &missing);
    pmp_CloseOperation(h);
  };
  w.Run();
  EXPECT_EQ(dir.r, 0);
  EXPECT_EQ(dir.type, "ZQDH");
  EXPECT_EQ(dir.attr & 0x10, 0x10);
  EXPECT_EQ(vol.r, 0);
  EXPECT_EQ(vol.type, "ZQVH");
  EXPECT_EQ(missing.r, PMP_kNotFound);
}

TEST(Walker, RefusedRulesAndMissingStarts) {
  pumptest::PumpWorld w;
  int16_t bad = 0, missing = 0, too_long = 0, next_unstarted = 0;
  w.setup.body = [&] {
    uint32_t h = 0;
    ASSERT_EQ(pmp_OpenOperation(nullptr, &h, PMP_kTypeEnumerate, nullptr), 0);
    uint8_t buf[512];
    int16_t len = 7;
    // Must come before the first ItemGetFirst on this handle, as it tests a fetch with no walk
    // begun. The refusals that follow share the handle, so each has to leave it usable.
    next_unstarted = pmp_ItemGetNext(h, &len, buf);
    const auto not_include = Rule(0x0022, "WS1PUMP<8>");
    bad = pmp_ItemGetFirst(h, not_include.data(), static_cast<uint32_t>(not_include.size()), &len, buf);
    const auto nowhere = Rule(0x0023, "WS1PUMP<8>C<2>nowhere<3>");
    missing = pmp_ItemGetFirst(h, nowhere.data(), static_cast<uint32_t>(nowhere.size()), &len, buf);
    const auto longer = Rule(0x0023, "WS1PUMP<8>C<2>" + std::string(140, 'a'));
    too_long = pmp_ItemGetFirst(h, longer.data(), static_cast<uint32_t>(longer.size()), &len, buf);
    pmp_CloseOperation(h);
  };
  w.Run();
  EXPECT_EQ(next_unstarted, PMP_kNoMore);
  EXPECT_EQ(bad, PMP_kBadArgument);
  EXPECT_EQ(missing, PMP_kNotFound);
  EXPECT_EQ(too_long, PMP_kBadArgument) << "an enumeration rule longer than 154 bytes";
}

}  // namespace
KV_PROGRAM_END
