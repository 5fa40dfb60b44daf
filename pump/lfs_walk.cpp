// The walker: volumes and directory trees, depth first, each directory before its contents
// (see lfs.h).
//
// The walk of an operation keeps a stack of DOS find records, one per level entered, and the
// DOS path of the directory whose entries the top record lists. The level counter counts the
// levels entered below a directory that a full-tree rule (flags 0x0004 and 0x0008) selected:
// inside them every entry is delivered. A level raises the counter only when it was entered
// from such a directory, and lowers it again when it is left, so a selected directory that is
// empty or cannot be listed leaves the counter as it was.
#include <cstdio>
#include <cstring>

#include "common/util/datetime.h"
#include "common/util/stream_hdr.h"
#include "pump/lfs.h"
#include "pump/lfs_dos.h"
#include "pump/pmp_item.h"
#include "pump/pmp_rules.h"

// Hands out one volume, directory or file per call, as an item for an enumeration and as a stream
// header chain for other operation types. pmp_EnumFirst stores the rule, derives the first DOS
// search from it and opens a level. pmp_EnumNext carries on from the current entry, going below it
// or on to the next one, until SelectItem accepts an entry and Deliver writes it. When the rule
// names no drive, LFS_ListVolume supplies the next volume after each tree. The position lives in
// the operation, so pmp_EnumFirst must run before pmp_EnumNext.
KV_PROGRAM_BEGIN

namespace {

// Fields of a DOS find record.
constexpr size_t kRecAttr = 0x15;
// Time and date are DOS's packed 16-bit words, which DT_FromDos unpacks.
constexpr size_t kRecTime = 0x16;
constexpr size_t kRecDate = 0x18;
constexpr size_t kRecSize = 0x1A;
// The name is null-terminated and runs to the end of the 43-byte record.
constexpr size_t kRecName = 0x1E;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrDir = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// Null when the operation stands on no entry: after a reset, after a volume item, or at the end of
// the walk.
uint8_t* Cur(pmp_tOperation* op) { return op->cur >= 0 ? op->stack[op->cur] : nullptr; }
const char* NameOf(const uint8_t* rec) { return reinterpret_cast<const char*>(rec + kRecName); }
bool IsDir(const uint8_t* rec) { return (rec[kRecAttr] & kAttrDir) != 0; }
uint16_t RuleFlags(const pmp_tOperation* op) { return PMP_Get16(op->enum_rule + kRULE_OffFlags); }
// Both flags are needed; either one alone does not select a whole tree.
bool FullTree(const pmp_tOperation* op) {
  const uint16_t f = RuleFlags(op);
  return (f & kRULE_FlagDirs) && (f & kRULE_FlagBelow);
}
bool Recursive(const pmp_tOperation* op) { return (RuleFlags(op) & kRULE_FlagRecursive) != 0; }

// a + "\" + b (+ c), cut to the path size; false when it does not fit.
bool Join(char* out, const char* a, const char* b, const char* c = "") {
  // snprintf returns the length it wanted to write, so a result of PMP_kPathSize or more means
  // that the path was cut.
  const int n = std::snprintf(out, PMP_kPathSize, "%s\\%s%s", a, b, c);
  return n >= 0 && static_cast<size_t>(n) < PMP_kPathSize;
}

// "C:\A" becomes "C:", and "C:" becomes empty, which tells NextEntry that the walk has left the
// volume.
void CutLast(char* path) {
  char* s = std::strrchr(path, '\\');
  if (s != nullptr) {
    *s = '\0';
  } else {
    path[0] = '\0';
  }
}

// A null pattern continues the search kept in rec. Skipping names that begin with a dot keeps "."
// and ".." from leading the walk in circles.
bool FindSkippingDots(uint8_t* rec, const char* pattern) {
  int err = pattern ? LFS_DosFindFirst(pattern, LFS_kFindAttr, rec) : LFS_DosFindNext(rec);
  while (err == 0 && NameOf(rec)[0] == '.') err = LFS_DosFindNext(rec);
  return err == 0;
}

// path is a search pattern, not a directory: "C:\A\*.*" leaves "C:\A" in cur_path. On failure
// depth and cur_path stay as they were, so the caller can go on with the level above.
int16_t OpenLevel(pmp_tOperation* op, const char* path, bool fresh) {
  if (fresh) LFS_ResetWalk(op);
  if (std::strlen(path) >= static_cast<size_t>(LFS_kMaxListPath)) return PMP_kNotFound;
  if (op->depth >= static_cast<int16_t>(PMP_kDirDepth)) return PMP_kNotFound;
  uint8_t* rec = op->stack[op->depth];
  if (!FindSkippingDots(rec, path)) return PMP_kNotFound;
  // The slot may hold the mark of an earlier level at this depth; pmp_EnumNext sets it again when
  // this one raises the counter.
  op->stack_raised[op->depth] = 0;
  op->cur = op->depth++;
  std::strncpy(op->cur_path, path, sizeof op->cur_path - 1);
  CutLast(op->cur_path);
  return 0;
}

// Moves to the next entry of the deepest level, leaving each level that has run out. When "C:\A"
// is done, cur_path becomes "C:" and the search of the root resumes; when that ends too, the path
// is empty and the walk is over.
int16_t NextEntry(pmp_tOperation* op) {
  if (op->depth == 0) PMP_Log("BUG!!! Attempt to POP too many DIR's\n");
  while (op->depth > 0) {
    if (FindSkippingDots(op->stack[op->depth - 1], nullptr)) {
      op->cur = static_cast<int16_t>(op->depth - 1);
      return 0;
    }
    --op->depth;
    // Undoes the raise made on entering this level, so the entries above it are judged by the rule
    // again.
    if (op->stack_raised[op->depth] && op->level > 0) --op->level;
    CutLast(op->cur_path);
    if (op->cur_path[0] == '\0') break;
  }
  op->depth = 0;
  op->cur = -1;
  op->walk_ended = 1;
  return PMP_kNotFound;
}

// The DOS path and the encoded name of the current entry.
bool EntryPaths(pmp_tOperation* op, const uint8_t* rec, char* dos_path, char* encoded) {
  // dos_path must hold PMP_kPathSize bytes and encoded twice that.
  if (!Join(dos_path, op->cur_path, NameOf(rec))) return false;
  return LFS_CanonPath(0, dos_path, encoded, 2 * PMP_kPathSize,
                       IsDir(rec) ? LFS_kKindDir : LFS_kKindFile) == 0;
}

void EntryDates(const uint8_t* rec, RULE_tItemDates* dates, ZNT_tDateTime* backup) {
  ZNT_tDateTime mod;
  DT_FromDos(&mod, PMP_Get16(rec + kRecDate), PMP_Get16(rec + kRecTime));
  ZNT_tDateTime last = mod;
  // The archive bit means changed since the last backup, so the backup date is put just before the
  // modification: 10:30:20 gives 10:30:19, and 10:30:00 gives 10:29:00. Without the bit the two
  // dates are equal.
  if (rec[kRecAttr] & kAttrArchive) {
    if (last.seconds > 0) {
      --last.seconds;
    } else if (last.minutes > 0) {
      --last.minutes;
    } else if (last.hours > 0) {
      --last.hours;
    } else {
      --last.day;
    }
  }
  *dates = RULE_tItemDates{};
  dates->date[0] = mod;
  dates->date[3] = last;
  dates->present[0] = 1;
  dates->present[3] = 1;
  if (backup) *backup = last;
}

// Whether the current entry is selected; *no_descend (may be null) is set for a directory that
// an exclusion refused and below which no include rule lies.
bool SelectItem(pmp_tOperation* op, uint8_t* no_descend) {
  // The tests run from general to specific, and the first that decides ends the matter. Exclusions
  // therefore refuse entries even inside a fully selected tree.
  if (no_descend) *no_descend = 0;
  const uint8_t* rec = Cur(op);
  if (rec == nullptr) return false;
  const bool dir = IsDir(rec);
  // Other operation types, enumeration among them, ignore the skip-system and archive-only
  // options.
  const uint32_t opt =
      (op->type == PMP_kTypeBackup || op->type == PMP_kTypePotential) ? op->params.options : 0;
  if ((rec[kRecAttr] & kAttrSystem) && (opt & PMP_kOptSkipSystem)) return false;
  char dos_path[PMP_kPathSize];
  char encoded[2 * PMP_kPathSize];
  if (!EntryPaths(op, rec, dos_path, encoded)) return false;
  if (!dir && LFS_IsSwapFile(encoded)) return false;
  RULE_tItemDates dates;
  EntryDates(rec, &dates, nullptr);
  bool verdict_done = false;
  if (op->mode & PMP_kModeExclusions) {
    int16_t matched = 0;
    if (pmp_RuleVerdict(op, encoded, &dates, &matched) == 0) {
      // An excluded directory is still entered when pmp_HasExactInclude answers yes for it, since
      // something below may be wanted.
      if (dir && matched && no_descend && !pmp_HasExactInclude(op, encoded)) *no_descend = 1;
      return false;
    }
    verdict_done = true;
  }
  // For files the archive bit alone decides from here on, ahead of the tree level and the rule's
  // flags; directories go on to the tests below.
  if ((opt & PMP_kOptArchiveOnly) && !dir) return (rec[kRecAttr] & kAttrArchive) != 0;
  // Inside a fully selected tree the rule's flags no longer matter.
  if (op->level > 0) return true;
  const uint16_t rf = RuleFlags(op);
  if (!(rf & (dir ? kRULE_FlagDirs : kRULE_FlagFiles))) return false;
  if (op->rules_used == 0) return true;
  // With no exclusions, no one-walk mode and no date flag, the DOS search that found the entry is
  // match enough.
  if (!(op->mode & (PMP_kModeExclusions | PMP_kModeOneWalk)) && !(rf & kRULE_FlagDate)) {
    return true;
  }
  if (op->mode & PMP_kModeOneWalk) {
    // The verdict was already asked for above and was not a refusal, so it is not asked twice.
    if (verdict_done) return true;
    int16_t matched = 0;
    return pmp_RuleVerdict(op, encoded, &dates, &matched) == 1;
  }
  return RULE_Match(op->enum_rule, encoded, &dates) == 1;
}

// Uses a find record of its own, so the searches on the operation's stack are not disturbed.
bool HasSubdirectory(const char* dos_path) {
  char pattern[PMP_kPathSize];
  if (!Join(pattern, dos_path, "*.*")) return false;
  uint8_t rec[PMP_kDirEntrySize];
  for (int err = LFS_DosFindFirst(pattern, kAttrDir, rec); err == 0; err = LFS_DosFindNext(rec)) {
    // A DOS search with the directory attribute returns plain files as well, so the bit is tested
    // on each entry.
    if ((rec[kRecAttr] & kAttrDir) && NameOf(rec)[0] != '.') return true;
  }
  return false;
}

// The comparison is case-sensitive and counts on DOS giving names in upper case. At least one
// character must precede the extension.
bool IsExecutable(const char* name) {
  const size_t n = std::strlen(name);
  if (n <= 4) return false;
  const char* ext = name + n - 4;
  return std::strcmp(ext, ".EXE") == 0 || std::strcmp(ext, ".COM") == 0 ||
         std::strcmp(ext, ".BAT") == 0;
}

// A record of the stream header chain: the prefix and `size` bytes in all.
void PutPrefix(uint8_t* rec, const char* type, uint16_t size) {
  // rec must hold size bytes; fields not set below or by the caller stay zero.
  std::memset(rec, 0, size);
  PMP_Put16(rec + STH_kOffMagicLow, STH_kMagicLow);
  PMP_Put16(rec + STH_kOffMagicHigh, STH_kMagicHigh);
  std::memcpy(rec + STH_kOffType, type, STH_kTypeSize);
  PMP_Put16(rec + STH_kOffLength, size);
  PMP_Put16(rec + STH_kOffVersion, STH_kVersion);
}

// The stream header chain of an entry: a "ZQDH" or "ZQFH" head, DOS1 and, for a file, DATA.
int16_t WriteItemHeader(const uint8_t* rec, const char* encoded, uint8_t* out, int16_t* length) {
  const bool dir = IsDir(rec);
  // The head record must come first, because STH_AddRecord appends to the chain it starts.
  if (STH_BuildRecord(out, PMP_kItemBufferSize, encoded, dir ? "ZQDH" : "ZQFH") != STH_kOk) {
    return PMP_kBadArgument;
  }
  ZNT_tDateTime mod;
  DT_FromDos(&mod, PMP_Get16(rec + kRecDate), PMP_Get16(rec + kRecTime));
  const int32_t when = DT_ToTime(&mod);
  PMP_Put32(out + STH_kOffTime, static_cast<uint32_t>(when));
  uint8_t dos1[STH_kDos1Size];
  PutPrefix(dos1, STH_kTypeDos1, STH_kDos1Size);
  PMP_Put32(dos1 + STH_kOffDos1Time, static_cast<uint32_t>(when));
  PMP_Put16(dos1 + STH_kOffDos1Attributes, rec[kRecAttr]);
  if (STH_AddRecord(out, PMP_kItemBufferSize, dos1) != STH_kOk) return PMP_kBadArgument;
  // Only files carry a DATA record; LFS_OpenFile reads its size field as the expected size when it
  // restores.
  if (!dir) {
    uint8_t data[STH_kDataSize];
    PutPrefix(data, STH_kTypeData, STH_kDataSize);
    PMP_Put32(data + STH_kOffDataKind, STH_kDataKindFile);
    PMP_Put32(data + STH_kOffDataBytes, PMP_Get32(rec + kRecSize));
    if (STH_AddRecord(out, PMP_kItemBufferSize, data) != STH_kOk) return PMP_kBadArgument;
  }
  *length = static_cast<int16_t>(STH_Length(out));
  return 0;
}

// The item of the current entry into op->item, then to out.
int16_t Deliver(pmp_tOperation* op, int16_t* length, uint8_t* out) {
  const uint8_t* rec = Cur(op);
  const bool dir = IsDir(rec);
  // Remembered for the next pmp_EnumNext, which enters this directory as a full tree and raises
  // the level counter.
  op->descend_full = (dir && FullTree(op)) ? 1 : 0;
  char dos_path[PMP_kPathSize];
  char encoded[2 * PMP_kPathSize];
  if (!EntryPaths(op, rec, dos_path, encoded)) return PMP_kBadArgument;
  const char* name = pmp_Engine()->pump_name ? pmp_Engine()->pump_name : "";
  uint8_t* item = op->item;
  std::memset(item, 0, sizeof op->item);
  int16_t len = 0;
  if (op->type == PMP_kTypeEnumerate) {
    RULE_tItemDates dates;
    ZNT_tDateTime backup;
    EntryDates(rec, &dates, &backup);
    DT_Store(&dates.date[0], item + PMP_kItemOffModified);
    DT_Store(&backup, item + PMP_kItemOffBackup);
    // The presence bytes 0 and 3 stand for the modification and backup dates, matching the slots
    // that EntryDates fills.
    item[PMP_kItemOffPresent] = 1;
    item[PMP_kItemOffPresent + 3] = 1;
    PMP_Put32(item + PMP_kItemOffSize, PMP_Get32(rec + kRecSize));
    PMP_Put16(item + PMP_kItemOffKind, dir ? PMP_kItemDir : PMP_kItemFile);
    // Read-only, hidden and system keep their DOS bit values; the other flags are the engine's
    // own.
    uint16_t flags = rec[kRecAttr] & 0x07;
    if (dir && HasSubdirectory(dos_path)) flags |= PMP_kItemHasSubdir;
    if (!dir && IsExecutable(NameOf(rec))) flags |= PMP_kItemExecutable;
    if (rec[kRecAttr] & kAttrArchive) flags |= PMP_kItemArchive;
    PMP_Put16(item + PMP_kItemOffFlags, flags);
    // The stored length includes the terminator.
    const size_t n = std::strlen(encoded) + 1;
    PMP_Put16(item + PMP_kItemOffNameLen, static_cast<uint16_t>(n));
    std::memcpy(item + PMP_kItemOffName, encoded, n);
    len = static_cast<int16_t>(PMP_kItemOffName + n);
    if (dir) {
      PMP_Trace("Dir:  %s>%s\n", name, dos_path);
    } else {
      PMP_Trace("File: %s>%s\n", name, dos_path);
    }
  } else {
    const int16_t r = WriteItemHeader(rec, encoded, item, &len);
    if (r != 0) return r;
    if (dir) {
      // A potential run logs its directories only while tracing is on.
      if (op->type != PMP_kTypePotential || PMP_TraceOn()) PMP_Log("Dir:  %s>%s\n", name, dos_path);
    } else {
      PMP_Trace("File: %s>%s\n", name, dos_path);
    }
  }
  std::memcpy(out, item, static_cast<size_t>(len));
  *length = len;
  return 0;
}

}  // namespace

// Leaves cur_path, level and walk_ended alone, so pmp_EnumFirst can call it after decoding the
// path.
void LFS_ResetWalk(pmp_tOperation* op) {
  op->depth = 0;
  op->cur = -1;
}

int16_t LFS_ListVolume(pmp_tOperation* op, int16_t* length, uint8_t* out) {
  *length = 0;
  for (;;) {
    LFS_ResetWalk(op);
    op->walk_ended = 0;
    op->descend_full = 0;
    // The drive is advanced before the checks, so each continue tries the next one and a later
    // call resumes after the volume delivered here.
    const uint16_t drive = op->next_drive++;
    if (drive > 26) return PMP_kNoMore;
    if (LFS_DosIsSubst(drive)) continue;
    bool remote = false;
    // A drive whose query fails is passed over like a remote one.
    if (LFS_DosIsRemote(drive, &remote) != 0 || remote) continue;
    ++op->volumes_listed;
    // Drive 3 gives 'A' + 3 - 1, which is "C:".
    std::snprintf(op->drive_text, sizeof op->drive_text, "%c:", 'A' + drive - 1);
    // With no current entry and "C:" as the path, the next pmp_EnumNext opens "C:\*.*" if the rule
    // goes deeper.
    std::snprintf(op->cur_path, sizeof op->cur_path, "%s", op->drive_text);
    std::strcpy(op->name_pattern, "*");
    std::strcpy(op->ext_pattern, ".*");
    // The volume's first level is not marked as raised, so the counter stays above zero for the
    // whole volume.
    if (FullTree(op)) op->level = 1;
    char encoded[2 * PMP_kPathSize];
    if (LFS_CanonPath(0, op->drive_text, encoded, sizeof encoded, LFS_kKindVolume) != 0) {
      return PMP_kBadArgument;
    }
    uint8_t* item = op->item;
    std::memset(item, 0, sizeof op->item);
    int16_t len = 0;
    if (op->type == PMP_kTypeEnumerate) {
      const size_t n = std::strlen(encoded) + 1;
      PMP_Put16(item + PMP_kItemOffKind, PMP_kItemVolume);
      PMP_Put16(item + PMP_kItemOffNameLen, static_cast<uint16_t>(n));
      std::memcpy(item + PMP_kItemOffName, encoded, n);
      len = static_cast<int16_t>(PMP_kItemOffName + n);
    } else {
      if (STH_BuildRecord(item, PMP_kItemBufferSize, encoded, "ZQVH") != STH_kOk) {
        return PMP_kBadArgument;
      }
      len = static_cast<int16_t>(STH_Length(item));
    }
    PMP_Log("Vol:  %c\n", op->drive_text[0]);
    std::memcpy(out, item, static_cast<size_t>(len));
    *length = len;
    return 0;
  }
}

int16_t LFS_BuildPathHeader(pmp_tOperation* op, const char* encoded, int16_t* length, uint8_t* out) {
  *length = 0;
  const size_t n = std::strlen(encoded);
  if (n >= 2 && encoded[n - 2] == kRULE_Esc && encoded[n - 1] == kRULE_CodeVolume) {
    if (STH_BuildRecord(out, PMP_kItemBufferSize, encoded, "ZQVH") != STH_kOk) return PMP_kBadArgument;
    *length = static_cast<int16_t>(STH_Length(out));
    return 0;
  }
  char path[PMP_kPathSize];
  if (LFS_DecodePath(0, encoded, path, sizeof path) != 0) return PMP_kBadArgument;
  const size_t pl = std::strlen(path);
  // A DOS search for a path ending in a backslash finds nothing, so the backslash is cut first.
  if (pl > 0 && path[pl - 1] == '\\') path[pl - 1] = '\0';
  uint8_t rec[PMP_kDirEntrySize];
  // The search can also return a plain file of that name, hence the second test.
  if (LFS_DosFindFirst(path, kAttrDir, rec) != 0 || !IsDir(rec)) return PMP_kNotFound;
  (void)op;
  return WriteItemHeader(rec, encoded, out, length);
}

int16_t pmp_EnumFirst(pmp_tOperation* op, const uint8_t* rule, int16_t* length, uint8_t* out) {
  *length = 0;
  if (!pmp_IsValidRule(rule)) return PMP_kBadArgument;
  const uint16_t rlen = pmp_RuleLength(rule);
  // The rule is copied into the operation because later calls read its flags and pattern after the
  // caller's buffer may be gone.
  if (rlen > PMP_kEnumRuleSize) return PMP_kBadArgument;
  std::memset(op->enum_rule, 0, sizeof op->enum_rule);
  std::memcpy(op->enum_rule, rule, rlen);
  op->cur_path[0] = '\0';
  const uint16_t len1 = PMP_Get16(rule + kRULE_OffLen1);
  if (len1 > 0) {
    const char* pattern = reinterpret_cast<const char*>(op->enum_rule + kRULE_HeaderSize);
    // The pattern is decoded as a C string, so its terminator must lie within the stated length.
    if (std::memchr(pattern, 0, len1) == nullptr) return PMP_kBadArgument;
    if (LFS_DecodePath(0, pattern, op->cur_path, sizeof op->cur_path) != 0) return PMP_kBadArgument;
  }
  // The listing starts at C:.
  op->next_drive = 3;
  op->level = 0;
  op->volume_pending = 0;
  op->volumes_listed = 0;
  op->walk_ended = 0;
  op->descend_full = 0;
  LFS_ResetWalk(op);
  std::strcpy(op->name_pattern, "*");
  std::strcpy(op->ext_pattern, ".*");
  const size_t n = std::strlen(op->cur_path);
  // Without a drive the volumes themselves are walked: this call delivers the first, and
  // volume_pending makes pmp_EnumNext fetch the next when a tree is done.
  if (n < 2 || op->cur_path[1] != ':') {
    if (FullTree(op)) op->level = 1;
    op->volume_pending = 1;
    return LFS_ListVolume(op, length, out);
  }
  if (op->cur_path[n - 1] == '\\') {
    if (FullTree(op)) op->level = 1;
    const bool root = n == 3;
    // A full tree at "C:\A\" searches for "C:\A", so the directory itself comes out before its
    // contents. A root cannot be found that way, so "C:\" searches "C:\*.*", as does any directory
    // whose tree is not taken whole.
    if (!root && op->level > 0) {
      std::snprintf(op->work_path, sizeof op->work_path, "%.*s", static_cast<int>(n - 1),
                    op->cur_path);
    } else {
      std::snprintf(op->work_path, sizeof op->work_path, "%s*.*", op->cur_path);
    }
    op->cur_path[n - 1] = '\0';
  } else {
    std::strcpy(op->work_path, op->cur_path);
    const char* last = std::strrchr(op->cur_path, '\\');
    // Without a backslash, as in "C:*.TXT", the name starts right after the drive.
    last = last ? last + 1 : op->cur_path + 2;
    const char* dot = std::strchr(last, '.');
    const size_t name_len = dot ? static_cast<size_t>(dot - last) : std::strlen(last);
    // "C:\DOC\*.TXT" is split into "*" and ".TXT", which pmp_EnumNext puts after each lower
    // directory to search it with the same pattern.
    std::snprintf(op->name_pattern, sizeof op->name_pattern, "%.*s", static_cast<int>(name_len), last);
    std::snprintf(op->ext_pattern, sizeof op->ext_pattern, "%s", dot ? dot : "");
  }
  if (OpenLevel(op, op->work_path, true) != 0) return PMP_kNotFound;
  // The first entry found need not be a selected one; the walk then goes on from it.
  if (SelectItem(op, nullptr)) return Deliver(op, length, out);
  return pmp_EnumNext(op, length, out);
}

int16_t pmp_EnumNext(pmp_tOperation* op, int16_t* length, uint8_t* out) {
  *length = 0;
  uint8_t no_descend = 0;
  // The verdict on the current directory is not kept between calls, so it is asked again here,
  // only to learn whether the directory may be entered.
  if (const uint8_t* c = Cur(op); c != nullptr && IsDir(c) && !op->descend_full) {
    SelectItem(op, &no_descend);
  }
  char path[PMP_kPathSize];
  bool found = false;
  for (;;) {
    const uint8_t* c = Cur(op);
    // Without one of these the walk stays on the level it opened, and after a volume item it goes
    // straight to the next volume.
    const bool deep = op->level > 0 || Recursive(op) || op->descend_full;
    if (c == nullptr) {
      // No current entry and a walk not yet ended means that a volume was just delivered and its
      // root is still to be opened.
      if (op->walk_ended || !deep || op->cur_path[0] == '\0') break;
      const bool joined = std::snprintf(path, sizeof path, "%s\\%s%s", op->cur_path,
                                        op->name_pattern, op->ext_pattern) < static_cast<int>(sizeof path);
      if (!joined || OpenLevel(op, path, false) != 0) {
        op->walk_ended = 1;
        break;
      }
    } else if (IsDir(c) && !no_descend && deep) {
      const bool joined =
          std::snprintf(path, sizeof path, "%s\\%s\\%s%s", op->cur_path, NameOf(c),
                        op->name_pattern, op->ext_pattern) < static_cast<int>(sizeof path);
      if (joined && OpenLevel(op, path, false) == 0) {
        if (op->descend_full) {
          // OpenLevel has already counted the new level, so its slot is depth - 1. The mark lets
          // NextEntry lower the counter on leaving it.
          op->stack_raised[op->depth - 1] = 1;
          ++op->level;
        }
      } else {
        // An empty, too long or too deep directory is passed over without ending the walk.
        NextEntry(op);
      }
    } else {
      NextEntry(op);
    }
    // Both marks belong to the entry just left and must not carry over to the next one.
    op->descend_full = 0;
    no_descend = 0;
    if (Cur(op) != nullptr) {
      if (SelectItem(op, &no_descend)) {
        found = true;
        break;
      }
    } else if (op->walk_ended) {
      break;
    }
  }
  if (found) return Deliver(op, length, out);
  if (op->volume_pending) {
    const int16_t r = LFS_ListVolume(op, length, out);
    // Any failure to list a further volume ends the enumeration as if no drive were left.
    return r == 0 ? 0 : PMP_kNoMore;
  }
  return PMP_kNoMore;
}

KV_PROGRAM_END
