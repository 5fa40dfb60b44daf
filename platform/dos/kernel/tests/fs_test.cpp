// The file layer: drives over host folders, safe paths, find first/next, sharing, times,
// attributes, free space, removable disks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/dos/kernel/find_record.h"
#include "platform/dos/kernel/fs.h"

namespace dos {
namespace {

namespace fsys = std::filesystem;

// Gives each test a fresh host tree with C: on its "c" folder and A: as a removable drive without
// a disk. The "outside" folder lies beside "c", so a path that climbed out of the drive would find
// a real file there. Time comes from now_s_, which tests move by hand.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/kvdosfsXXXXXX";
    root_ = ::mkdtemp(tmpl);
    fsys::create_directories(root_ + "/c/dir/sub");
    fsys::create_directories(root_ + "/a1");
    fsys::create_directories(root_ + "/outside");
    Touch("c/autoexec.bat", "@ECHO OFF\r\n");
    Touch("c/dir/one.txt", "1");
    Touch("c/dir/two.txt", "22");
    Touch("c/dir/three.doc", "333");
    Touch("c/Long File Name.txt", "x");
    Touch("outside/secret.txt", "s");
    ASSERT_TRUE(ParseTz("EST5EDT", &tz_));
    fs_ = std::make_unique<Fs>(&tz_, [this] { return now_s_; });
    DriveConfig c;
    c.kind = DriveKind::kFixed;
    c.host_dir = root_ + "/c";
    c.label = "KVDISK";
    fs_->SetDrive(2, c);
    DriveConfig a;
    a.kind = DriveKind::kRemovable;
    fs_->SetDrive(0, a);
    fs_->SetCurrentDrive(2);
  }
  void TearDown() override { fsys::remove_all(root_); }

  void Touch(const std::string& rel, const std::string& text) {
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }
  std::string Name(const uint8_t* rec) { return reinterpret_cast<const char*>(rec + kFindName); }
  // Any error ends the loop, so an empty result does not tell a failed search from one without
  // matches; tests that care about the error call FindFirst themselves.
  std::vector<std::string> All(const char* pattern, uint8_t attr) {
    std::vector<std::string> out;
    uint8_t rec[kFindRecordSize];
    for (DosErr e = fs_->FindFirst(pattern, attr, rec); e == kErrNone; e = fs_->FindNext(rec)) {
      out.push_back(Name(rec));
    }
    return out;
  }

  std::string root_;
  TimeZone tz_;
  // As Unix time this is 27 May 1994 00:53:20 UTC, inside daylight time for the zone set above.
  int64_t now_s_ = 770'000'000;
  // Declared after tz_ and now_s_, so it is destroyed before them; it was given the address of the
  // one and a clock that reads the other.
  std::unique_ptr<Fs> fs_;
};

TEST_F(FsTest, PathsStayInsideTheDrive) {
  ResolvedPath rp;
  // The current directory is the root, so a single ".." already climbs too far. In the next path
  // the first ".." only undoes DIR and the second is the one refused.
  EXPECT_EQ(fs_->Resolve("..\\OUTSIDE\\SECRET.TXT", false, &rp), kErrPathNotFound);
  EXPECT_EQ(fs_->Resolve("\\DIR\\..\\..\\OUTSIDE", false, &rp), kErrPathNotFound);
  // A host absolute path is a DOS path on the current drive.
  ASSERT_EQ(fs_->Resolve("/tmp/x", false, &rp), kErrPathNotFound);
  // Mixes forward slashes, lower case, "." and "..": SUB is entered and left again, so the DOS
  // path comes out as C:\DIR\ONE.TXT while the host path keeps the host's own case.
  ASSERT_EQ(fs_->Resolve("c:/dir/./sub/../one.txt", false, &rp), kErrNone);
  EXPECT_EQ(rp.dos_path, "C:\\DIR\\ONE.TXT");
  EXPECT_TRUE(rp.exists);
  EXPECT_EQ(rp.host_path, root_ + "/c/dir/one.txt");
  // Device names are devices everywhere and never become host files.
  int h;
  ASSERT_EQ(fs_->Create("C:\\DIR\\CON.TXT", 0, 1, false, &h), kErrNone);
  EXPECT_EQ(fs_->DeviceOf(h), Device::kCon);
  EXPECT_FALSE(fsys::exists(root_ + "/c/dir/CON.TXT"));
  EXPECT_EQ(fs_->Close(h), kErrNone);
  // The first close gave the handle up, so using it again must be an error.
  EXPECT_EQ(fs_->Close(h), kErrInvalidHandle);
  // Q: was never set up, while A: exists but is empty, and the two cases have different error
  // numbers.
  EXPECT_EQ(fs_->Resolve("Q:\\X", false, &rp), kErrPathNotFound);
  EXPECT_EQ(fs_->Resolve("A:\\X", false, &rp), kErrNotReady);   // no disk in A:
}

TEST_F(FsTest, ListingsAreUpperCaseEightThreeAndHideTheSidecar) {
  // Done before the listings, so that anything stored beside the files to hold attributes would
  // show up in the exact lists below.
  ASSERT_EQ(fs_->SetAttr("DIR\\ONE.TXT", kAttrArchive | kAttrReadOnly), kErrNone);
  // 37h asks for read-only, hidden, system, directory and archive entries, all but the volume
  // label. "Long File Name.txt" is in this folder too but does not fit 8.3, so it is not listed.
  // The root has no "." and ".." entries, unlike DIR below.
  EXPECT_EQ(All("*.*", 0x37), (std::vector<std::string>{"AUTOEXEC.BAT", "DIR"}));
  EXPECT_EQ(All("C:\\DIR\\*.*", 0x10),
            (std::vector<std::string>{".", "..", "ONE.TXT", "SUB", "THREE.DOC", "TWO.TXT"}));
  EXPECT_EQ(All("DIR\\*.TXT", 0), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
  uint8_t rec[kFindRecordSize];
  // A directory without a match and a directory that does not exist are told apart by the error.
  EXPECT_EQ(fs_->FindFirst("DIR\\*.XYZ", 0, rec), kErrFileNotFound);
  EXPECT_EQ(fs_->FindFirst("NODIR\\*.*", 0, rec), kErrPathNotFound);
  // Volume label only with 08h, from the root.
  EXPECT_EQ(All("C:\\*.*", kAttrVolume), (std::vector<std::string>{"KVDISK"}));
}

TEST_F(FsTest, TwoInterleavedSearchesAndACopyResume) {
  uint8_t a[kFindRecordSize], b[kFindRecordSize];
  std::vector<std::string> seen_a, seen_b;
  ASSERT_EQ(fs_->FindFirst("DIR\\*.*", 0, a), kErrNone);
  seen_a.push_back(Name(a));
  ASSERT_EQ(fs_->FindFirst("DIR\\T*.*", 0, b), kErrNone);
  seen_b.push_back(Name(b));
  uint8_t saved[kFindRecordSize];
  // Programs may copy a find record and go on from the copy, so a plain byte copy must be enough
  // to resume. This one is taken after ONE.TXT, hence THREE.DOC is expected from it later.
  std::memcpy(saved, a, sizeof a);
  while (fs_->FindNext(a) == kErrNone) {
    seen_a.push_back(Name(a));
    // The shorter search runs out during this loop, and its end must not disturb the longer one.
    // Attribute 0 keeps the directory SUB out of both.
    if (fs_->FindNext(b) == kErrNone) seen_b.push_back(Name(b));
  }
  EXPECT_EQ(seen_a, (std::vector<std::string>{"ONE.TXT", "THREE.DOC", "TWO.TXT"}));
  EXPECT_EQ(seen_b, (std::vector<std::string>{"THREE.DOC", "TWO.TXT"}));
  EXPECT_EQ(fs_->FindNext(a), kErrNoMoreFiles);
  // The saved copy resumes where it was, after the other searches ended.
  ASSERT_EQ(fs_->FindNext(saved), kErrNone);
  EXPECT_EQ(Name(saved), "THREE.DOC");
  // A file deleted behind the search does not make it skip the next one.
  ASSERT_EQ(fs_->Delete("DIR\\TWO.TXT"), kErrNone);
  ASSERT_EQ(fs_->FindFirst("DIR\\*.*", 0, a), kErrNone);
  // The listing was ONE.TXT, THREE.DOC; this delete moves THREE.DOC into first place. A search
  // that only counted positions in a fresh listing would look at the second place and miss it.
  ASSERT_EQ(fs_->Delete("DIR\\ONE.TXT"), kErrNone);
  ASSERT_EQ(fs_->FindNext(a), kErrNone);
  EXPECT_EQ(Name(a), "THREE.DOC");
}

TEST_F(FsTest, SharingModeConflicts) {
  // One pair of opens of the same file: access and sharing bits with the opening program for each,
  // and whether the second open succeeds.
  struct Case { uint8_t first; uint16_t owner1; uint8_t second; uint16_t owner2; bool ok; };
  const uint8_t R = kAccessRead, W = kAccessWrite, RW = kAccessReadWrite;
  // Outside compatibility mode, both directions have to agree: neither open may use an access the
  // other denies. In the fifth case the first reads and denies reading, the second writes and
  // denies nothing, so both fit. In the sixth the newcomer denies writing, but a writer is already
  // there. Compatibility mode goes by owner instead: the same program may open again, another may
  // not.
  const Case cases[] = {
      {R | kShareDenyWrite, 1, R | kShareDenyWrite, 2, true},
      {R | kShareDenyWrite, 1, W | kShareDenyNone, 2, false},
      {R | kShareDenyNone, 1, RW | kShareDenyNone, 1, true},
      {RW | kShareDenyAll, 1, R | kShareDenyNone, 1, false},    // within one program too
      {R | kShareDenyRead, 1, W | kShareDenyNone, 2, true},
      {W | kShareDenyNone, 1, R | kShareDenyWrite, 2, false},   // denies an existing writer
      {RW | kShareCompat, 1, RW | kShareCompat, 1, true},
      {RW | kShareCompat, 1, RW | kShareCompat, 2, false},
      {R | kShareCompat, 1, R | kShareDenyNone, 2, false},
  };
  for (const Case& c : cases) {
    int h1, h2;
    ASSERT_EQ(fs_->Open("DIR\\ONE.TXT", c.first, c.owner1, &h1), kErrNone);
    DosErr e = fs_->Open("DIR\\ONE.TXT", c.second, c.owner2, &h2);
    EXPECT_EQ(e, c.ok ? kErrNone : kErrSharingViolation)
        << std::hex << int(c.first) << " then " << int(c.second);
    // h2 holds a handle only after a successful open. Both are closed so that the next case starts
    // with the file unused.
    if (e == kErrNone) fs_->Close(h2);
    fs_->Close(h1);
  }
  // Another program holds the file exclusively: opens, deletes and renames are refused until
  // it lets go.
  int token, h;
  // Stands in for a program that is not running here; the token is released with Close like an
  // ordinary handle.
  ASSERT_EQ(fs_->HoldFile("DIR\\TWO.TXT", RW | kShareDenyAll, &token), kErrNone);
  EXPECT_EQ(fs_->Open("DIR\\TWO.TXT", R | kShareDenyNone, 1, &h), kErrSharingViolation);
  EXPECT_EQ(fs_->Delete("DIR\\TWO.TXT"), kErrSharingViolation);
  EXPECT_EQ(fs_->Create("DIR\\TWO.TXT", 0, 1, false, &h), kErrSharingViolation);
  ASSERT_EQ(fs_->Close(token), kErrNone);
  EXPECT_EQ(fs_->Delete("DIR\\TWO.TXT"), kErrNone);
  // Also shows that the refused opens above left no entry behind.
  EXPECT_EQ(fs_->OpenCount(), 0u);
}

TEST_F(FsTest, ErrorNumbersAsDosGivesThem) {
  int h;
  EXPECT_EQ(fs_->Open("NOFILE.TXT", 0, 1, &h), kErrFileNotFound);
  EXPECT_EQ(fs_->Open("NODIR\\F.TXT", 0, 1, &h), kErrPathNotFound);
  EXPECT_EQ(fs_->Open("DIR", 0, 1, &h), kErrAccessDenied);           // directories do not open
  // The low bits hold the access code, and 7 is none of read, write or read-write.
  EXPECT_EQ(fs_->Open("DIR\\ONE.TXT", 0x07, 1, &h), kErrInvalidAccess);
  // From here on ONE.TXT is read-only, so the three refusals that follow come from the attribute
  // and not from sharing.
  ASSERT_EQ(fs_->SetAttr("DIR\\ONE.TXT", kAttrReadOnly), kErrNone);
  EXPECT_EQ(fs_->Open("DIR\\ONE.TXT", kAccessWrite, 1, &h), kErrAccessDenied);
  EXPECT_EQ(fs_->Create("DIR\\ONE.TXT", 0, 1, false, &h), kErrAccessDenied);
  EXPECT_EQ(fs_->Delete("DIR\\ONE.TXT"), kErrAccessDenied);
  EXPECT_EQ(fs_->SetAttr("DIR\\ONE.TXT", kAttrDirectory), kErrAccessDenied);
  // The fourth argument asks for a new file only, so an existing one is an error instead of being
  // truncated.
  EXPECT_EQ(fs_->Create("DIR\\TWO.TXT", 0, 1, true, &h), kErrFileExists);
  // Renaming onto an existing name reports access denied, not the file-exists error that Create
  // gives above.
  EXPECT_EQ(fs_->Rename("DIR\\THREE.DOC", "DIR\\TWO.TXT"), kErrAccessDenied);
  EXPECT_EQ(fs_->MkDir("NODIR\\NEW"), kErrPathNotFound);
  EXPECT_EQ(fs_->MkDir("DIR"), kErrAccessDenied);
  EXPECT_EQ(fs_->RmDir("DIR"), kErrAccessDenied);                    // not empty
  // Makes SUB the current directory so that removing it is refused for that reason, although it is
  // empty. After the change back to the root the same call succeeds.
  ASSERT_EQ(fs_->ChDir("DIR\\SUB"), kErrNone);
  EXPECT_EQ(fs_->RmDir("C:\\DIR\\SUB"), kErrCurrentDirectory);
  ASSERT_EQ(fs_->ChDir("\\"), kErrNone);
  EXPECT_EQ(fs_->RmDir("C:\\DIR\\SUB"), kErrNone);
  EXPECT_EQ(fs_->RmDir("C:\\DIR\\SUB"), kErrPathNotFound);
  uint8_t attr = 0;
  ASSERT_EQ(fs_->GetAttr("DIR", &attr), kErrNone);
  EXPECT_EQ(attr, kAttrDirectory);
  ASSERT_EQ(fs_->GetAttr("dir\\one.txt", &attr), kErrNone);
  // An exact match: SetAttr replaced the whole attribute byte, and the refused attempt to set the
  // directory bit changed nothing.
  EXPECT_EQ(attr, kAttrReadOnly);
}

TEST_F(FsTest, FileTimesInLocalTimeWithTwoSecondSteps) {
  // 4 July 1994 12:30:10 EDT, set through the handle and kept over the close.
  const uint16_t date = static_cast<uint16_t>((14 << 9) | (7 << 5) | 4);
  // The last field counts two-second steps, so 5 stands for 10 seconds.
  const uint16_t time = static_cast<uint16_t>((12 << 11) | (30 << 5) | 5);
  int h;
  ASSERT_EQ(fs_->Open("DIR\\ONE.TXT", kAccessWrite, 1, &h), kErrNone);
  uint32_t pos;
  ASSERT_EQ(fs_->Seek(h, 2, 0, &pos), kErrNone);   // appended: content not changed
  ASSERT_EQ(fs_->SetFileTime(h, date, time), kErrNone);
  ASSERT_EQ(fs_->Close(h), kErrNone);
  uint8_t rec[kFindRecordSize];
  ASSERT_EQ(fs_->FindFirst("DIR\\ONE.TXT", 0, rec), kErrNone);
  // The record stores words low byte first, and << binds tighter than |, so this joins the two
  // bytes.
  EXPECT_EQ(rec[kFindDate] | rec[kFindDate + 1] << 8, date);
  EXPECT_EQ(rec[kFindTime] | rec[kFindTime + 1] << 8, time);
  // The host file carries the same instant: 16:30:10 UTC.
  struct stat st;
  ASSERT_EQ(::stat((root_ + "/c/dir/one.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, static_cast<time_t>(773'339'410));
  // A file written and closed takes the machine's time of the close.
  now_s_ = 773'339'411;   // an odd second shows as the even one below
  // Close stamps the file at 12:30:11 local time. 11 / 2 packs as 5, which is why the checks below
  // can reuse date and time from above.
  ASSERT_EQ(fs_->Create("NEW.TXT", 0, 1, false, &h), kErrNone);
  size_t n;
  const uint8_t data[] = {'h', 'i'};
  ASSERT_EQ(fs_->Write(h, data, &n), kErrNone);
  uint16_t d2, t2;
  ASSERT_EQ(fs_->Close(h), kErrNone);
  ASSERT_EQ(fs_->Open("NEW.TXT", 0, 1, &h), kErrNone);
  ASSERT_EQ(fs_->GetFileTime(h, &d2, &t2), kErrNone);
  EXPECT_EQ(d2, date);
  EXPECT_EQ(t2, time);
  fs_->Close(h);
  uint8_t attr;
  ASSERT_EQ(fs_->GetAttr("NEW.TXT", &attr), kErrNone);
  // Created with attribute 0, yet the file reports the archive bit.
  EXPECT_EQ(attr, kAttrArchive);
  // A time set and then overwritten by a write is not kept.
  ASSERT_EQ(fs_->Open("NEW.TXT", kAccessWrite, 1, &h), kErrNone);
  // 21h unpacks to 1 January 1980, far enough from the clock that keeping it by mistake would be
  // plain.
  ASSERT_EQ(fs_->SetFileTime(h, 0x21, 0), kErrNone);
  ASSERT_EQ(fs_->Write(h, data, &n), kErrNone);
  // The clock moves between the write and the close, so the result shows which of the two sets the
  // time. One hour more is one step in the hour field, which starts at bit 11.
  now_s_ += 3600;
  ASSERT_EQ(fs_->Close(h), kErrNone);
  ASSERT_EQ(fs_->FindFirst("NEW.TXT", 0, rec), kErrNone);
  EXPECT_EQ(rec[kFindTime] | rec[kFindTime + 1] << 8, time + (1 << 11));
}

TEST_F(FsTest, FullDriveGivesShortWritesAndTruncateGivesSpaceBack) {
  DriveConfig& c = fs_->MutableDrive(2);
  // Clusters of 512 bytes with two of them free leave room for exactly 1024 bytes, so the
  // 2000-byte write below is cut there.
  c.sectors_per_cluster = 1;
  c.bytes_per_sector = 512;
  c.free_clusters = 2;
  int h;
  ASSERT_EQ(fs_->Create("BIG.DAT", 0, 1, false, &h), kErrNone);
  std::vector<uint8_t> buf(2000, 'x');
  size_t n;
  ASSERT_EQ(fs_->Write(h, buf, &n), kErrNone);
  EXPECT_EQ(n, 1024u);   // short, without an error
  ASSERT_EQ(fs_->Write(h, buf, &n), kErrNone);
  EXPECT_EQ(n, 0u);
  uint16_t spc, avail, bps, total;
  ASSERT_EQ(fs_->FreeSpace(2, &spc, &avail, &bps, &total), kErrNone);
  EXPECT_EQ(avail, 0);
  uint32_t pos;
  ASSERT_EQ(fs_->Seek(h, 0, 100, &pos), kErrNone);
  ASSERT_EQ(fs_->Write(h, {}, &n), kErrNone);   // count 0: cut the file at the position
  fs_->Close(h);
  EXPECT_EQ(fsys::file_size(root_ + "/c/BIG.DAT"), 100u);
  ASSERT_EQ(fs_->FreeSpace(2, &spc, &avail, &bps, &total), kErrNone);
  // The remaining 100 bytes still occupy one whole cluster, so one of the two comes back.
  EXPECT_EQ(avail, 1);
  EXPECT_EQ(fs_->FreeSpace(5, &spc, &avail, &bps, &total), kErrInvalidDrive);
}

TEST_F(FsTest, RemovableDisksSwapWithLabelsAndSubstDrives) {
  uint8_t rec[kFindRecordSize];
  EXPECT_EQ(fs_->FindFirst("A:\\*.*", kAttrVolume, rec), kErrNotReady);
  // The file is written to the host folder before the folder is inserted as the disk.
  Touch("a1/setup.exe", "stub");
  fs_->InsertDisk(0, root_ + "/a1", "KVWIN_1");
  ASSERT_EQ(fs_->FindFirst("A:\\*.*", kAttrVolume, rec), kErrNone);
  EXPECT_EQ(Name(rec), "KVWIN_1");
  // Attribute 0 lists the file but not the label that the search before it found.
  EXPECT_EQ(All("A:\\*.*", 0), (std::vector<std::string>{"SETUP.EXE"}));
  fs_->InsertDisk(0, "", "");
  EXPECT_EQ(fs_->FindFirst("A:\\*.*", 0, rec), kErrNotReady);
  // Drives count from 0 for A:, so 5 is F:, and its root shows the contents of C:\DIR.
  ASSERT_EQ(fs_->Subst(5, "C:\\DIR"), kErrNone);
  EXPECT_EQ(fs_->Drive(5).subst_path, "C:\\DIR");
  EXPECT_EQ(All("F:\\*.DOC", 0), (std::vector<std::string>{"THREE.DOC"}));
  // A substituted drive counts as well, although C: was the highest one set up by the fixture.
  EXPECT_EQ(fs_->HighestDrive(), 5);
}

}  // namespace
}  // namespace dos
