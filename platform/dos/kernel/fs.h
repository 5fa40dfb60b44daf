// The DOS file layer: the drive table (removable, fixed, network, SUBST drives mapped to host
// folders), current drive and directories, DOS paths resolved safely inside a drive's folder,
// files and directories with DOS attributes, times and error numbers, find first/next with the
// state in the caller's record, and the system file table with access and sharing modes.
//
// Host mapping
//   A drive is a host folder. A host entry shows under DOS only when its name is a valid 8.3
//   name (any case): it is listed upper-cased; other host names (long names, names with
//   blanks or bytes above 7Fh, reserved device names) are not visible. Of two host names that
//   fold to one DOS name, the first in byte order is the one DOS sees. New names are created
//   upper-cased. Listings are in DOS name order ("." and ".." first), so they are
//   deterministic.
//   Attributes and the DOS time set through a handle are kept in a sidecar file ".kvattr" in
//   each folder, which is never listed. A host file without a sidecar entry has the archive
//   attribute and the time of its host modification time in local time (2-second steps).
//
// Safety
//   A DOS path is resolved component by component as DOS resolves it: "." and ".." are taken
//   inside the DOS tree (".." above the root is "path not found"), every component must be a
//   valid 8.3 name, and host lookups go through the drive's folder listing only, so no path
//   reaches outside the drive's host folder. Reserved device names (CON, NUL, PRN, AUX, COMn,
//   LPTn, CLOCK$) name the device in every directory and never become host files.
//
// Sharing (DOS with file sharing loaded)
//   Compatibility mode opens of one owner (PSP) coexist; a compatibility open and any other
//   owner's open conflict; a compatibility read of a read-only file counts as deny write.
//   Otherwise an open is refused (error 32) when its access is denied by an existing open's
//   sharing mode or its own sharing mode denies an existing open's access.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/kernel/errors.h"
#include "platform/dos/kernel/localtime.h"
#include "platform/dos/kernel/names.h"

namespace dos {

// --- Types ---------------------------------------------------------------------------------

constexpr int kMaxDrives = 26;

enum class DriveKind : uint8_t { kNone, kRemovable, kFixed, kNetwork, kSubst };

struct DriveConfig {
  DriveKind kind = DriveKind::kNone;
  std::string host_dir;            // the folder; for a removable drive the inserted disk
                                   // (empty: no disk in the drive)
  std::string label;               // volume label, up to 11 characters ("" for none)
  uint32_t serial = 0;             // volume serial number (69h); 0: one made from the drive
                                   // letter and the label, so it is the same on every run
  bool read_only = false;          // creating, writing, deleting refused with error 5
  std::string subst_path;          // kSubst: the DOS path it stands for ("C:\WORK")
  // Free-space figures as 36h reports them (DOS-sized: at most 65535 clusters). Writes that
  // grow files take clusters from free_clusters; a drive with 0 free is full.
  uint16_t sectors_per_cluster = 8;
  uint16_t bytes_per_sector = 512;
  uint16_t total_clusters = 65000;
  uint16_t free_clusters = 60000;
};

// File attributes.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// Open modes (AL of 3Dh): access in bits 0..2, sharing in bits 4..6, bit 7 no inheritance.
constexpr uint8_t kAccessRead = 0x00;
constexpr uint8_t kAccessWrite = 0x01;
constexpr uint8_t kAccessReadWrite = 0x02;
constexpr uint8_t kShareCompat = 0x00;
constexpr uint8_t kShareDenyAll = 0x10;
constexpr uint8_t kShareDenyWrite = 0x20;
constexpr uint8_t kShareDenyRead = 0x30;
constexpr uint8_t kShareDenyNone = 0x40;
constexpr uint8_t kOpenNoInherit = 0x80;

// The owner of opens made by "another program" (a test holding a file).
constexpr uint16_t kOtherProgram = 0xFFFF;

// A DOS path resolved to its drive and host place.
struct ResolvedPath {
  int drive = 0;                   // 0 = A:
  std::string dos_path;            // "C:\DIR\FILE.TXT", upper case
  std::string host_path;           // inside the drive's folder
  std::string host_dir;            // the folder holding the last component
  FcbName last{};                  // last component (blank for the root)
  Device device = Device::kNone;   // a reserved device name
  bool exists = false;
  bool is_dir = false;
  bool is_root = false;
};

// Where a DOS time comes from for one directory entry.
struct EntryMeta {
  uint8_t attr = kAttrArchive;     // without the directory bit
  bool has_time = false;           // a DOS time was set and the host file is unchanged since
  uint16_t date = 0, time = 0;
  int64_t host_mtime_ns = 0;       // the host modification time when the DOS time was kept
};

// --- The file layer ----------------------------------------------------------------------------

class Fs {
 public:
  // tz and now_unix_s give local time for file times; both outlive the Fs.
  Fs(const TimeZone* tz, std::function<int64_t()> now_unix_s);
  ~Fs();
  Fs(const Fs&) = delete;
  Fs& operator=(const Fs&) = delete;

  // --- Drives ------------------------------------------------------------------------------
  void SetDrive(int drive, DriveConfig cfg);
  const DriveConfig& Drive(int drive) const { return drives_[drive]; }
  DriveConfig& MutableDrive(int drive) { return drives_[drive]; }
  bool DriveExists(int drive) const;
  // Swaps the disk of a removable drive (host_dir "" takes it out); the drive's current
  // directory goes back to the root.
  void InsertDisk(int drive, std::string host_dir, std::string label);
  // Makes `drive` a SUBST drive for an existing directory (a DOS path on another drive).
  DosErr Subst(int drive, std::string_view dos_path);
  int HighestDrive() const;        // the highest existing drive, -1 for none

  int CurrentDrive() const { return current_drive_; }
  DosErr SetCurrentDrive(int drive);
  // The current directory of a drive without drive and leading backslash ("" at the root).
  DosErr GetCurrentDir(int drive, std::string* out) const;
  DosErr ChDir(std::string_view path);   // does not change the current drive

  DosErr FreeSpace(int drive, uint16_t* sectors_per_cluster, uint16_t* free_clusters,
                   uint16_t* bytes_per_sector, uint16_t* total_clusters) const;

  // --- Paths -------------------------------------------------------------------------------
  DosErr Resolve(std::string_view path, bool allow_wild, ResolvedPath* out) const;

  // --- Names ---------------------------------------------------------------------------------
  DosErr GetAttr(std::string_view path, uint8_t* attr) const;
  DosErr SetAttr(std::string_view path, uint8_t attr);
  DosErr Delete(std::string_view path);
  DosErr Rename(std::string_view from, std::string_view to);
  DosErr MkDir(std::string_view path);
  DosErr RmDir(std::string_view path);
  // The whole content of a file, read-only, for EXEC (no handle, no sharing entry).
  DosErr ReadWhole(std::string_view path, std::string* content, std::string* dos_path) const;

  // --- Find first / next ---------------------------------------------------------------------
  // record: the caller's 43-byte find record (find_record.h).
  DosErr FindFirst(std::string_view pattern, uint8_t attr, std::span<uint8_t> record);
  DosErr FindNext(std::span<uint8_t> record);

  // --- Open files (system file table indices) --------------------------------------------------
  DosErr Open(std::string_view path, uint8_t mode, uint16_t owner, int* sft);
  // 3Ch (truncate an existing file) or, with must_be_new, 5Bh.
  DosErr Create(std::string_view path, uint8_t attr, uint16_t owner, bool must_be_new, int* sft);
  // A device (CON, NUL) opened as a file; used for the standard handles.
  int OpenDevice(Device d, uint16_t owner);
  bool IsOpen(int sft) const;
  Device DeviceOf(int sft) const;            // kNone for a file
  DosErr Read(int sft, std::span<uint8_t> out, size_t* n);
  // Count 0 sets the file's size to the position. On a full drive the count is short.
  DosErr Write(int sft, std::span<const uint8_t> in, size_t* n);
  DosErr Seek(int sft, uint8_t whence, int32_t offset, uint32_t* pos);
  DosErr Commit(int sft);
  DosErr GetFileTime(int sft, uint16_t* date, uint16_t* time) const;
  DosErr SetFileTime(int sft, uint16_t date, uint16_t time);
  void AddRef(int sft);                      // a duplicated or inherited handle
  DosErr Close(int sft);                     // drops one reference; error 6 when not open
  uint8_t OpenMode(int sft) const;
  int OpenDrive(int sft) const;              // the drive of an open file (-1: a device)
  size_t OpenCount() const;

  // --- Another program (tests) ---------------------------------------------------------------
  // Opens `path` as another program would hold it; Close(token) lets it go.
  DosErr HoldFile(std::string_view path, uint8_t mode, int* token) {
    return Open(path, mode, kOtherProgram, token);
  }

  // --- Lower layer -------------------------------------------------------------------------------
  // A pure sharing decision, for tests: may an open (access2, share2, owner2) join an existing
  // one (access1, share1, owner1) on a file with the given read-only attribute?
  static bool ShareAllows(uint8_t mode1, uint16_t owner1, uint8_t mode2, uint16_t owner2,
                          bool read_only_file);
  // The DOS time shown for a host modification time.
  void HostTimeToDos(int64_t mtime_ns, uint16_t* date, uint16_t* time) const;
  struct DirEntry;                 // one visible entry of a host folder (fs.cpp)

 private:
  struct OpenFile {
    bool used = false;
    int refs = 0;
    int fd = -1;
    Device device = Device::kNone;
    int drive = 0;
    std::string host_path, host_dir;
    FcbName name{};
    uint8_t mode = 0;
    uint16_t owner = 0;
    uint32_t pos = 0;
    bool read_only_file = false;
    bool written = false;
    bool time_set = false;
    uint16_t date = 0, time = 0;
  };
  struct Search {
    std::string host_dir;
    int drive = 0;
    bool root = false;
    FcbName pattern{};
  };
  DosErr CheckReady(int drive) const;
  DosErr CheckShare(const std::string& host_path, uint8_t mode, uint16_t owner, bool ro) const;
  bool AnyOpen(const std::string& host_path) const;
  int NewSft();
  uint32_t ClusterBytes(int drive) const;
  void TakeClusters(int drive, uint64_t old_size, uint64_t new_size);
  uint64_t RoomFor(int drive, uint64_t old_size) const;   // bytes the file may grow to

  const TimeZone* tz_;
  std::function<int64_t()> now_unix_s_;
  DriveConfig drives_[kMaxDrives];
  std::string cwd_[kMaxDrives];      // per drive, "DIR\SUB" without leading backslash
  int current_drive_ = 2;
  std::vector<OpenFile> sft_;
  std::vector<Search> searches_;
  std::map<std::string, uint16_t> search_ids_;
};

}  // namespace dos
