// The local file system: paths, files, attributes and space (see lfs.h; the walker is in
// lfs_walk.cpp).
#include "pump/lfs.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/threads/os_thread.h"
#include "common/util/stream_hdr.h"
#include "platform/dos/crt/crt.h"
#include "pump/lfs_dos.h"

// Turns encoded names into DOS paths and gives the pump's tasks handles to the files behind them.
// LFS_OpenFile decodes the name, settles for a restore what becomes of an existing target, and
// puts a record on the engine's list; the read, write and close calls find that record by its
// handle. Attribute, directory and free-space calls go to the DOS services instead of the C run
// time. They carry paths through a transfer block, so LFS_Init must run first, on each thread that
// uses them, because the block's state is thread_local.
KV_PROGRAM_BEGIN

namespace {

namespace crt = dos::crt;

constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;

// Any kind other than volume or directory is encoded as a file.
int16_t RuleKind(int16_t kind) {
  switch (kind) {
    case LFS_kKindVolume: return kRULE_KindVolume;
    case LFS_kKindDir: return kRULE_KindDir;
    default: return kRULE_KindFile;
  }
}

// The drive number (1 = A:) of a DOS path, 0 when it names none.
int DriveOf(const char* path) {
  // "c:\x" gives 'C' - 'A' + 1 = 3. The casts keep characters above 127 from reaching the ctype
  // calls as negative values.
  if (path[0] != '\0' && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    return std::toupper(static_cast<unsigned char>(path[0])) - 'A' + 1;
  }
  // LFS_VolumeExists turns 0 into "no volume", while LFS_FreeSpace passes it on and DOS then
  // answers for the current drive.
  return 0;
}

bool DriveExists(const char* path) { return LFS_VolumeExists(path) == 1; }

// Any DOS error counts as absent, not only "file not found". A directory counts as existing, since
// the attribute call answers for it too.
bool Exists(const char* path) {
  uint16_t attr = 0;
  return LFS_DosGetAttr(path, &attr) == 0;
}

// The cast from node to record relies on links being the first member of LFS_tOpenFile. The
// critical section covers only the search, so the returned record is valid just until
// LFS_CloseFile frees it.
LFS_tOpenFile* FindFile(uint32_t handle) {
  pmp_tEngine* e = pmp_Engine();
  if (e == nullptr) return nullptr;
  LFS_tOpenFile* found = nullptr;
  OS_BeginCritical();
  for (LST_tNode* n = nullptr; LST_Iterate(&e->files, &n);) {
    auto* f = reinterpret_cast<LFS_tOpenFile*>(n);
    if (f->handle == handle) {
      found = f;
      break;
    }
  }
  OS_EndCritical();
  return found;
}

// The mapping of a failed open by the run time's error number.
int16_t OpenFailure(const pmp_tOperation* op, const char* path, int err) {
  // The run time reports a missing file and a missing drive alike, so the drive is probed to tell
  // them apart.
  if (err == crt::kENOENT) return DriveExists(path) ? PMP_kNotFound : PMP_kNoVolume;
  if (err == crt::kEACCES) {
    if (!DriveExists(path)) return PMP_kNoVolume;
    // Only a restore can meet a full disk; a file held open elsewhere is busy whatever the
    // free space of its drive.
    if (op->type == PMP_kTypeRestore) {
      // A failed query gives -1 and must not pass for a full disk, hence the lower bound.
      const int64_t clusters = LFS_FreeSpace(path, 1);
      if (clusters >= 0 && clusters <= 2) return PMP_kDiskFull;
    }
    return PMP_kBusyFile;
  }
  if (err == crt::kEINVAL) return PMP_kReadFailed;
  return PMP_kFileSystem;
}

// The restore's decisions for a target that exists; 0 when it may be written.
int16_t ExistingTarget(pmp_tOperation* op, char* path) {
  const uint32_t opt = op->params.options;
  // The unique name is tried before the overwrite option, so it wins when both are set. It changes
  // path in place, and the caller then opens the new name.
  if (opt & PMP_kOptUniqueName) return pmp_UniqueName(path);
  if (!(opt & PMP_kOptOverwrite)) return PMP_kTargetExists;
  uint16_t attr = 0;
  // A target whose attributes cannot be read is left for the open itself to judge.
  if (LFS_DosGetAttr(path, &attr) != 0) return 0;
  if ((attr & 0x02) && !(opt & PMP_kOptHidden)) return PMP_kAccessDenied;
  if ((attr & 0x04) && !(opt & PMP_kOptSystem)) return PMP_kAccessDenied;
  if (attr & 0x10) return PMP_kAccessDenied;   // a directory is no file to replace
  // Read-only comes last because clearing it changes the file on disk; by now no other attribute
  // can still refuse the target.
  if (attr & 0x01) {
    if (!(opt & PMP_kOptClearReadOnly)) return PMP_kAccessDenied;
    if (LFS_ClearReadOnly(path) != 0) return PMP_kAccessDenied;
  }
  return 0;
}

}  // namespace

int16_t LFS_Init() {
  LFS_DosInit();
  return 0;
}

int16_t LFS_Shutdown() {
  LFS_DosShutdown();
  return 0;
}

// --- Paths -------------------------------------------------------------------------------------------

int16_t LFS_CanonPath(uint32_t operation, const char* dos_path, char* out, size_t out_size,
                      int16_t kind) {
  // Operation 0 means that no operation is involved and skips the lookup.
  if (operation != 0 && pmp_FindOperation(operation) == nullptr) return PMP_kNoOperation;
  const pmp_tEngine* e = pmp_Engine();
  // The zeroed buffer and the copy of one byte less keep the name terminated when it is cut.
  char name[PMP_kNameSize] = {};
  if (e != nullptr && e->pump_name != nullptr) std::strncpy(name, e->pump_name, sizeof name - 1);
  return RULE_EncodePath(name, dos_path, RuleKind(kind), out, out_size) == 0 ? 0
                                                                             : PMP_kBadArgument;
}

int16_t LFS_DecodePath(uint32_t operation, const char* encoded, char* out, size_t out_size) {
  if (operation != 0 && pmp_FindOperation(operation) == nullptr) return PMP_kNoOperation;
  // Without a station part the whole text is decoded. With "PC" 01 08 "C" 01 02, rest ends up at
  // the "C".
  const char* rest = encoded;
  for (const char* p = encoded; *p; ++p) {
    if (p[0] != kRULE_Esc) continue;
    if (p[1] == kRULE_CodeStation) {
      rest = p + 2;
      break;
    }
    // A lone escape at the end has no code byte; stepping over it would carry p past the
    // terminator.
    if (p[1] == 0) break;
    // Escape and code are skipped as a pair, so a code byte is not taken for the start of another
    // escape.
    ++p;
  }
  return RULE_DecodePath(rest, out, out_size) == 0 ? 0 : PMP_kBadArgument;
}

int16_t LFS_CheckRestorePath(const char* encoded) {
  const char* p = encoded;
  // The station part.
  for (;; ++p) {
    // Unlike LFS_DecodePath, a restore insists on a station part.
    if (*p == '\0') return PMP_kBadArgument;
    if (p[0] == kRULE_Esc && p[1] == kRULE_CodeStation) break;
    if (p[0] == kRULE_Esc && p[1] != 0) ++p;
  }
  // The test that follows reads p[1] and p[2] only after the byte before them has matched, so it
  // stays within a short string.
  p += 2;
  // One drive letter.
  if (!std::isalpha(static_cast<unsigned char>(p[0])) || p[1] != kRULE_Esc ||
      p[2] != kRULE_CodeVolume) {
    return PMP_kBadArgument;
  }
  p += 3;
  // Components: plain names separated by 01 03.
  char comp[PMP_kPathSize];
  // For "A" 01 03 "B" the loop checks "A" at the separator and "B" at the terminator.
  size_t n = 0;
  for (;; ++p) {
    const bool end = *p == '\0';
    const bool sep = p[0] == kRULE_Esc && p[1] == kRULE_CodeDir;
    if (end || sep) {
      comp[n] = '\0';
      // An empty component is refused between separators but allowed at the end, so a bare volume
      // passes.
      if (n == 0 && !end) return PMP_kBadArgument;
      if (std::strcmp(comp, ".") == 0 || std::strcmp(comp, "..") == 0 ||
          std::strcmp(comp, "...") == 0) {
        return PMP_kBadArgument;
      }
      if (end) break;
      n = 0;
      // Together with the loop's own step this passes both bytes of the separator.
      ++p;
      continue;
    }
    if (p[0] == kRULE_Esc) return PMP_kBadArgument;   // wildcards and levels name no file
    if (*p == '\\' || *p == '/' || *p == ':') return PMP_kBadArgument;
    // One byte stays reserved for the terminator written at the next separator.
    if (n + 1 >= sizeof comp) return PMP_kBadArgument;
    comp[n++] = *p;
  }
  char dos_path[PMP_kPathSize];
  // Only the outcome counts here: it proves that the decoded path fits. LFS_OpenFile decodes again
  // into its own record.
  if (LFS_DecodePath(0, encoded, dos_path, sizeof dos_path) != 0) return PMP_kBadArgument;
  return 0;
}

// --- Files ---------------------------------------------------------------------------------------------

int16_t LFS_OpenFile(pmp_tOperation* op, uint32_t* handle, uint8_t* header, uint32_t header_size,
                     const char* encoded) {
  *handle = 0;
  pmp_tEngine* e = pmp_Engine();
  auto* f = static_cast<LFS_tOpenFile*>(PMP_Alloc(sizeof(LFS_tOpenFile)));
  if (f == nullptr) return PMP_kNoMemory;
  f->operation = op->handle;
  f->dos_handle = -1;
  const bool restore = op->type == PMP_kTypeRestore;
  int16_t r = restore ? LFS_CheckRestorePath(encoded) : 0;
  if (r == 0) r = LFS_DecodePath(0, encoded, f->path, sizeof f->path);
  if (r != 0) {
    PMP_Free(f);
    return r;
  }
  // Kept apart from expected because 0 is a valid size.
  bool sized = false;
  uint32_t expected = 0;
  if (header != nullptr) {
    if (const uint8_t* d = STH_FindData(header, header_size, STH_kDataKindFile)) {
      expected = PMP_Get32(d + STH_kOffDataBytes);
      sized = true;
    }
  }
  int fd = -1;
  int err = 0;
  if (restore) {
    if (Exists(f->path)) {
      r = ExistingTarget(op, f->path);
    } else if (sized) {
      // Space is checked up front only for a new target. A failed query (-1) does not stop the
      // restore.
      const int64_t free_bytes = LFS_FreeSpace(f->path, 2);
      if (free_bytes >= 0 && free_bytes < static_cast<int64_t>(expected)) r = PMP_kDiskFull;
    }
    // The first failure makes the missing directories and the second attempt uses them. If
    // LFS_MakeDirs fails, its code ends the loop and is returned in place of the open error.
    for (int attempt = 0; r == 0 && attempt < 2; ++attempt) {
      fd = crt::sopen(f->path, crt::O_RDWR | crt::O_CREAT | crt::O_TRUNC | crt::O_BINARY,
                      crt::SH_DENYRW);
      if (fd >= 0) break;
      err = crt::Errno();
      if (attempt == 0) r = LFS_MakeDirs(op, f->path);
    }
  } else {
    // The first attempt denies writing to others; the second denies nothing, so a file that
    // another program holds open for writing can still be read. PMP_kOptOneAttempt gives up that
    // fallback.
    const int attempts = (op->params.options & PMP_kOptOneAttempt) ? 1 : 2;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      fd = crt::sopen(f->path, crt::O_RDONLY | crt::O_BINARY,
                      attempt == 0 ? crt::SH_DENYWR : crt::SH_DENYNO);
      if (fd >= 0) break;
      err = crt::Errno();
    }
  }
  if (r == 0 && fd < 0) r = OpenFailure(op, f->path, err);
  if (r != 0) {
    if (fd >= 0) crt::close(fd);
    PMP_Free(f);
    return r;
  }
  f->dos_handle = static_cast<int16_t>(fd);
  // The handle is assigned and the filled record linked in one critical section, so a search
  // cannot meet a record without its handle. From here LFS_CloseFile frees it.
  OS_BeginCritical();
  f->handle = pmp_NextHandle(&e->next_file);
  LST_AddTail(&e->files, &f->links);
  OS_EndCritical();
  *handle = f->handle;
  return 0;
}

int16_t LFS_ReadFile(uint32_t handle, uint16_t* count, void* buffer) {
  LFS_tOpenFile* f = FindFile(handle);
  const int n = f ? crt::read(f->dos_handle, buffer, *count) : -1;
  // End of file also lands here: zero bytes read is reported as PMP_kReadFailed, so callers must
  // know how much to expect.
  if (n <= 0) {
    *count = 0;
    return PMP_kReadFailed;
  }
  *count = static_cast<uint16_t>(n);
  return 0;
}

int16_t LFS_WriteFile(uint32_t handle, uint16_t* count, const void* buffer) {
  LFS_tOpenFile* f = FindFile(handle);
  if (f == nullptr) {
    *count = 0;
    return PMP_kNoOperation;
  }
  const uint16_t asked = *count;
  const int n = crt::write(f->dos_handle, buffer, asked);
  // Nothing written is a failure only when something was asked for. A partial write returns 0 with
  // the smaller count, which the caller has to compare.
  if (n < 0 || (n == 0 && asked != 0)) {
    *count = 0;
    const int64_t clusters = LFS_FreeSpace(f->path, 1);
    return clusters >= 0 && clusters <= 1 ? PMP_kDiskFull : PMP_kFileSystem;
  }
  *count = static_cast<uint16_t>(n);
  return 0;
}

int16_t LFS_CloseFile(uint32_t handle) {
  LFS_tOpenFile* f = FindFile(handle);
  if (f == nullptr) return PMP_kNoOperation;
  // Unlinking comes before the close and the free, so later searches by handle no longer find the
  // record.
  OS_BeginCritical();
  LST_Remove(&f->links);
  OS_EndCritical();
  crt::close(f->dos_handle);
  PMP_Free(f);
  return 0;
}

// The pointer leads into the open file's record and dies with LFS_CloseFile. After a unique-name
// restore it shows the changed name.
const char* LFS_FilePath(uint32_t handle) {
  const LFS_tOpenFile* f = FindFile(handle);
  return f ? f->path : "";
}

// --- Names, attributes, space ---------------------------------------------------------------------

int16_t LFS_ClearArchive(uint32_t operation, const char* encoded) {
  char path[PMP_kPathSize];
  const int16_t r = LFS_DecodePath(operation, encoded, path, sizeof path);
  if (r != 0) return r;
  uint16_t attr = 0;
  if (const int err = LFS_DosGetAttr(path, &attr)) return static_cast<int16_t>(err);
  // Keeps read-only, hidden and system and drops the rest: 0x23 becomes 0x03.
  return static_cast<int16_t>(LFS_DosSetAttr(path, attr & 0x07));
}

int16_t LFS_ClearReadOnly(const char* dos_path) {
  uint16_t attr = 0;
  if (const int err = LFS_DosGetAttr(dos_path, &attr)) return static_cast<int16_t>(err);
  // Keeps hidden, system and archive: 0x23 becomes 0x22.
  return static_cast<int16_t>(LFS_DosSetAttr(dos_path, attr & 0x26));
}

int16_t LFS_PathKind(const char* dos_path, int16_t* kind) {
  const size_t n = std::strlen(dos_path);
  const bool volume = n == 2 && dos_path[1] == ':';
  const bool root = n == 3 && dos_path[1] == ':' && (dos_path[2] == '\\' || dos_path[2] == '/');
  if (volume || root) {
    // A root has no directory entry to ask for attributes, so the drive is probed instead; 15 is
    // the DOS error for an invalid drive.
    if (!DriveExists(dos_path)) return 15;
    *kind = volume ? LFS_kKindVolume : LFS_kKindDir;
    return 0;
  }
  uint16_t attr = 0;
  if (const int err = LFS_DosGetAttr(dos_path, &attr)) return static_cast<int16_t>(err);
  *kind = (attr & 0x10) ? LFS_kKindDir : LFS_kKindFile;
  return 0;
}

int16_t LFS_VolumeExists(const char* dos_path) {
  const int drive = DriveOf(dos_path);
  if (drive == 0) return 0;
  uint16_t avail = 0, sectors = 0, bytes = 0;
  return LFS_DosFreeSpace(drive, &avail, &sectors, &bytes) == 0 ? 1 : 0;
}

int64_t LFS_FreeSpace(const char* dos_path, int mode) {
  uint16_t avail = 0, sectors = 0, bytes = 0;
  if (LFS_DosFreeSpace(DriveOf(dos_path), &avail, &sectors, &bytes) != 0) return -1;
  if (mode == 1) return avail;
  // The cast comes first so the product is 64 bits wide: 65535 clusters of 128 sectors of 512
  // bytes make 4294901760, too much for a 32-bit int.
  return static_cast<int64_t>(avail) * sectors * bytes;
}

// Overwrites op->work_path. For "C:\A\B\F.TXT" it makes "C:\A" and then "C:\A\B"; the last
// component is taken as the file and is not made.
int16_t LFS_MakeDirs(pmp_tOperation* op, const char* dos_path) {
  std::strncpy(op->work_path, dos_path, sizeof op->work_path - 1);
  op->work_path[sizeof op->work_path - 1] = '\0';
  char* first = std::strchr(op->work_path, '\\');
  if (first == nullptr) return 0;
  for (char* s = std::strchr(first + 1, '\\'); s != nullptr; s = std::strchr(s + 1, '\\')) {
    *s = '\0';
    if (!Exists(op->work_path)) {
      const int err = LFS_DosMkDir(op->work_path);
      if (err != 0) {
        *s = '\\';
        if (!DriveExists(op->work_path)) return PMP_kNoVolume;
        if (err == kDosFileNotFound || err == kDosPathNotFound) return PMP_kNotFound;
        return PMP_kFileSystem;
      }
    }
    *s = '\\';
  }
  return 0;
}

// Only the part after the last directory, volume or station code is compared, without regard to
// case.
int16_t LFS_IsSwapFile(const char* encoded) {
  const char* last = encoded;
  for (const char* p = encoded; *p; ++p) {
    if (p[0] == kRULE_Esc && p[1] != 0) {
      ++p;
      if (*p == kRULE_CodeDir || *p == kRULE_CodeVolume || *p == kRULE_CodeStation) last = p + 1;
    }
  }
  static constexpr const char* kSwap[] = {"WIN386.SWP", "SPART.PAR", "386SPART.PAR"};
  for (const char* s : kSwap) {
    if (strcasecmp(last, s) == 0) return 1;
  }
  return 0;
}

// Works in the caller's buffer, which must hold PMP_kPathSize bytes. "README.TXT" has no trailing
// digits, so it goes to "TX1" up to "TX9", then "T10", and "100" after "T99".
int16_t pmp_UniqueName(char* dos_path) {
  const size_t n = std::strlen(dos_path);
  char* base = std::strrchr(dos_path, '\\');
  base = base ? base + 1 : dos_path;
  // Searching from base keeps a dot in a directory name from being taken for the extension's.
  char* dot = std::strrchr(base, '.');
  if (dot == nullptr) {
    if (n + 4 >= PMP_kPathSize) return PMP_kBadArgument;
    std::strcat(dos_path, ".000");
    dot = std::strrchr(base, '.');
  }
  char* ext = dot + 1;
  size_t el = std::strlen(ext);
  if (el > 3) return PMP_kBadArgument;
  // Short extensions are padded with zeros to three characters: "A.T" becomes "A.T00".
  if (std::strlen(dos_path) + (3 - el) >= PMP_kPathSize) return PMP_kBadArgument;
  while (el < 3) ext[el++] = '0';
  ext[3] = '\0';
  // Digits that already end the extension start the counter and set its width: "X05" gives counter
  // 5 and width 2, so "X06" is next.
  int digits = 0;
  while (digits < 3 && std::isdigit(static_cast<unsigned char>(ext[2 - digits]))) ++digits;
  int counter = 0;
  for (int i = 3 - digits; i < 3; ++i) counter = counter * 10 + (ext[i] - '0');
  int width = digits > 0 ? digits : 1;
  while (Exists(dos_path)) {
    ++counter;
    const int need = counter >= 100 ? 3 : counter >= 10 ? 2 : 1;
    // The width only grows, so each further digit replaces one more letter from the right.
    if (need > width) width = need;
    if (counter > 999) return PMP_kBadArgument;
    // The counter's last `width` digits, zero-padded, end the extension.
    for (int i = 0, v = counter; i < width; ++i, v /= 10) ext[2 - i] = static_cast<char>('0' + v % 10);
  }
  return 0;
}

KV_PROGRAM_END
