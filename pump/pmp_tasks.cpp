// The engine's task threads: backup (type 1), restore and compare (types 2 and 3) and the data
// potential (type 5). They see their stream only through pmp_StreamRequest and STM_Commit, by
// the end's id, so that a stream destroyed under a task is found gone (2592), never touched.
//
// The backup stream is a sequence of 512-byte units: record chains (a head and its records)
// and a file's data units between its header and its trailer. A restore reads it item by
// item: a file's data units are consumed by its DATA count, uninterpreted, so that in-band
// messages ("PUMP_MSG") and heads are recognised only between items and file contents can
// never redirect a restore or forge an item.
#include <cstdio>
#include <cstring>

#include "common/threads/os_thread.h"
#include "common/util/checksum.h"
#include "common/util/clock.h"
#include "common/util/datetime.h"
#include "common/util/lst.h"
#include "common/util/rule.h"
#include "common/util/stream_hdr.h"
#include "platform/dos/crt/crt.h"
#include "pump/lfs.h"
#include "pump/lfs_dos.h"
#include "pump/pmp_engine.h"
#include "pump/pmp_rules.h"
#include "pump/pmp_tasks.h"
#include "pump/stm_stream.h"

// Runs an operation's work between StartTask and EndTask. On the backup side ProcessRules hands
// each rule to BackupRule, which enumerates items into op->item and either adds them to totals or
// sends them out through WriteUnit, parent directories first. On the retrieve side RetrieveTask
// gathers one item's record chain into op->item, then RetrieveFile or RetrieveDir applies it to
// the disk. Both sides share op->state: Commit and pmp_StreamRequest raise the abort or ended bit
// there, and the loops look at it to stop. A reserved unit has to be committed before the next one
// is asked for, and a file's data units have to be used up before the next head is looked for.
KV_PROGRAM_BEGIN

namespace {

namespace crt = dos::crt;

constexpr uint16_t kUnit = 512;
constexpr uint16_t kAttrReadOnlyHiddenSystem = 0x07;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrDir = 0x10;
constexpr uint16_t kAttrArchive = 0x20;
// Offsets into the record that LFS_DosFindFirst fills, which follows the DOS find-first layout.
constexpr size_t kRecAttr = 0x15;
constexpr size_t kRecTime = 0x16;
constexpr size_t kRecDate = 0x18;
constexpr size_t kRecSize = 0x1A;
// Eight bytes without a terminator, so compare it with memcmp and not as a string. In a message
// unit the code follows at offset 8, kMsgMark at 10 and the payload at 12.
constexpr char kMessage[8] = {'P', 'U', 'M', 'P', '_', 'M', 'S', 'G'};
constexpr uint16_t kMsgTarget = 0x5001;
constexpr uint16_t kMsgOffset = 0x5003;
constexpr uint16_t kMsgMark = 0x504D;

// --- Directory tree of a backup -----------------------------------------------------------------

struct DirNode {
  // Has to stay the first member: list nodes are cast straight to DirNode.
  LST_tNode links;
  LST_tList children;
  int16_t length;
  // Nonzero when the node keeps only its newest child; see WriteParentDirs.
  uint8_t recursive;
  // Grows past the struct: NewNode allocates the extra bytes for the name and its terminator.
  char name[1];
};

// Copies the name, which need not be terminated at `length`. `recursive` is left for the caller to
// set.
DirNode* NewNode(const char* name, int16_t length) {
  auto* n = static_cast<DirNode*>(PMP_Alloc(static_cast<uint32_t>(sizeof(DirNode) + length + 64)));
  if (n == nullptr) return nullptr;
  LST_Init(&n->children);
  n->length = length;
  std::memcpy(n->name, name, static_cast<size_t>(length));
  n->name[length] = '\0';
  return n;
}

// Frees the children before the node. A child is unlinked before it is freed because its list
// links lie inside it.
void FreeTree(DirNode* n) {
  while (!LST_IsEmpty(&n->children)) {
    LST_tNode* c = LST_Head(&n->children);
    LST_Remove(c);
    FreeTree(reinterpret_cast<DirNode*>(c));
  }
  PMP_Free(n);
}

// Matches on length first and then on exact bytes, so "DOS" does not match "DOSX" and case counts.
DirNode* Child(DirNode* n, const char* name, int16_t length) {
  LST_tNode* c = nullptr;
  while (LST_Iterate(&n->children, &c)) {
    auto* d = reinterpret_cast<DirNode*>(c);
    if (d->length == length && std::memcmp(d->name, name, static_cast<size_t>(length)) == 0) return d;
  }
  return nullptr;
}

// Counts the node itself plus its subtree, so a lone root gives 1; with tracing on it also prints
// the names.
int CountTree(const DirNode* n, int depth) {
  if (PMP_TraceOn()) PMP_Trace("%s\n", n->name);
  int count = 1;
  LST_tNode* c = nullptr;
  while (LST_Iterate(&n->children, &c)) count += CountTree(reinterpret_cast<DirNode*>(c), depth + 1);
  return count;
}

// --- Stream access ---------------------------------------------------------------------------------

bool Stopped(const pmp_tOperation* op) { return (op->state & (PMP_kStateAbort | PMP_kStateEnded)) != 0; }

// An abort ends the wait even while the suspended bit is still set, so a suspended task can be
// stopped.
void WaitWhileSuspended(pmp_tOperation* op) {
  while ((op->state & PMP_kStateSuspended) && !(op->state & PMP_kStateAbort)) OS_Sleep(100);
}

// Looks the end up by its id for each call. An over-commit is returned without raising abort; any
// other failure raises it, which is how the callers that ignore the result still come to a stop.
// With n = 0 a reserved unit is given back unconsumed, as RetrieveFile does.
int16_t Commit(pmp_tOperation* op, uint16_t n) {
  STM_tEnd* e = STM_FindEndId(op->params.stream);
  const int16_t r = e ? STM_Commit(e, n) : STM_kNotStream;
  if (r != 0 && r != STM_kOverCommit) op->state |= PMP_kStateAbort;
  return r;
}

// A unit: requested, zeroed, filled by `fill`, committed whole.
template <typename Fill>
int16_t WriteUnit(pmp_tOperation* op, Fill fill) {
  uint16_t len = kUnit;
  uint8_t* p = nullptr;
  int16_t r = pmp_StreamRequest(op, op->params.stream, &len, &p, false);
  if (r != 0) return r;
  // `fill` may write less than a unit, for example the last piece of a chain, and the rest must go
  // out as zeros.
  std::memset(p, 0, kUnit);
  fill(p);
  return Commit(op, kUnit);
}

// Gives an empty string for a record without a name, so callers can search or measure the result
// without a null test.
const char* NameOf(const uint8_t* head) {
  return STH_Get16(head, STH_kOffNameLength) ? reinterpret_cast<const char*>(head + STH_kOffName) : "";
}

// Runs a closing write (a trailer, the end unit) even after an abort: an aborted stream still
// ends with its trailers and the end unit that tells the reader it was aborted.
template <typename Fn>
int16_t Closing(pmp_tOperation* op, Fn fn) {
  // With the bit set, pmp_StreamRequest would give up as soon as the stream has no room. The saved
  // bit is ORed back, so an abort raised inside `fn` survives as well.
  const uint8_t abort = op->state & PMP_kStateAbort;
  op->state &= static_cast<uint8_t>(~PMP_kStateAbort);
  const int16_t r = fn();
  op->state |= abort;
  return r;
}

// A trailer unit of a header: same tag, name and time, trailer flag.
int16_t WriteTrailer(pmp_tOperation* op, const uint8_t* header, const uint8_t* trlr) {
  // Four type bytes plus a terminator, since the tag is passed on as a string. Tag and name have
  // to equal the header's, because IsOwnTrailer recognises the trailer by them.
  char tag[5] = {};
  std::memcpy(tag, header + STH_kOffType, 4);
  return WriteUnit(op, [&](uint8_t* p) {
    STH_BuildRecord(p, kUnit, NameOf(header), tag);
    PMP_Put32(p + STH_kOffTime, PMP_Get32(header + STH_kOffTime));
    PMP_Put32(p + STH_kOffItemFlags, STH_kItemTrailerUnit);
    if (trlr != nullptr) STH_AddRecord(p, kUnit, trlr);
  });
}

// Clears the whole record first, so call it before filling in any field behind the prefix.
void PutPrefix(uint8_t* rec, const char* type, uint16_t size) {
  std::memset(rec, 0, size);
  PMP_Put16(rec + STH_kOffMagicLow, STH_kMagicLow);
  PMP_Put16(rec + STH_kOffMagicHigh, STH_kMagicHigh);
  std::memcpy(rec + STH_kOffType, type, STH_kTypeSize);
  PMP_Put16(rec + STH_kOffLength, size);
  PMP_Put16(rec + STH_kOffVersion, STH_kVersion);
}

// Writes the pump's own unit under the station name (01 08 at its end). The flags decide whether
// it stands as a header (0) or as a trailer.
int16_t WritePumpHeader(pmp_tOperation* op, uint32_t flags) {
  char name[PMP_kNameSize + 4] = {};
  std::snprintf(name, sizeof name, "%s\x01\x08", pmp_Engine()->pump_name);
  return WriteUnit(op, [&](uint8_t* p) {
    STH_BuildRecord(p, kUnit, name, "ZQPH");
    PMP_Put32(p + STH_kOffItemFlags, flags);
    uint8_t pump[52];
    PutPrefix(pump, STH_kTypePump, sizeof pump);
    PMP_Put16(pump + 16, 7);
    STH_AddRecord(p, kUnit, pump);
  });
}

int16_t WriteEndUnit(pmp_tOperation* op, bool aborted) {
  char name[PMP_kNameSize + 4] = {};
  std::snprintf(name, sizeof name, "%s\x01\x08", pmp_Engine()->pump_name);
  uint16_t len = kUnit;
  uint8_t* p = nullptr;
  // Asks for the rest of the chunk, so the granted `len`, not kUnit, is what is cleared and
  // committed below.
  const int16_t r = pmp_StreamRequest(op, op->params.stream, &len, &p, true);
  if (r != 0) return r;
  std::memset(p, 0, len);
  // A grant too short for the record writes what fits; the zeroed rest ends the stream.
  if (len >= STH_kHeadSize + std::strlen(name) + 1) {
    STH_BuildRecord(p, len, name, "PPDN");
    PMP_Put32(p + STH_kOffItemFlags, aborted ? STH_kItemAborted : 0);
  }
  return Commit(op, len);
}

// --- Backup ---------------------------------------------------------------------------------------

struct Walk {
  // Exactly one of `tree` and `totals` is set by the tasks: BackupTask gives a tree, PotentialTask
  // gives totals.
  pmp_tOperation* op;
  DirNode* tree;              // null: counting
  pmp_tPotential* totals;     // null: backing up
};

// Builds the header in op->dir_header and not in op->item, which still holds the item whose
// parents are being written. A path that ends in 01 02 is a volume and gets a bare header; for a
// directory the time and attributes are read from the disk.
int16_t WriteDirHeader(pmp_tOperation* op, const char* path) {
  const size_t n = std::strlen(path);
  const bool volume = n >= 2 && path[n - 2] == 1 && path[n - 1] == 2;
  uint8_t* head = op->dir_header;
  std::memset(head, 0, PMP_kItemBufferSize);
  if (volume) {
    STH_BuildRecord(head, PMP_kItemBufferSize, path, "ZQVH");
  } else {
    char dos[PMP_kPathSize];
    if (LFS_DecodePath(0, path, dos, sizeof dos) != 0) return PMP_kNotFound;
    size_t k = std::strlen(dos);
    // The search needs the directory's own name, without the closing backslash.
    if (k > 0 && dos[k - 1] == '\\') dos[--k] = '\0';
    uint8_t rec[PMP_kDirEntrySize] = {};
    if (LFS_DosFindFirst(dos, kAttrDir | kAttrReadOnlyHiddenSystem, rec) != 0) return PMP_kNotFound;
    STH_BuildRecord(head, PMP_kItemBufferSize, path, "ZQDH");
    ZNT_tDateTime mod;
    DT_FromDos(&mod, PMP_Get16(rec + kRecDate), PMP_Get16(rec + kRecTime));
    const int32_t when = DT_ToTime(&mod);
    // The same time goes into the head and into the DOS1 record; RestoreAttributes reads it from
    // the latter.
    PMP_Put32(head + STH_kOffTime, static_cast<uint32_t>(when));
    uint8_t dos1[STH_kDos1Size];
    PutPrefix(dos1, STH_kTypeDos1, STH_kDos1Size);
    PMP_Put32(dos1 + STH_kOffDos1Time, static_cast<uint32_t>(when));
    PMP_Put16(dos1 + STH_kOffDos1Attributes, rec[kRecAttr]);
    STH_AddRecord(head, PMP_kItemBufferSize, dos1);
  }
  // One unit at most: a shorter chain is followed by the zeros WriteUnit has put there.
  int16_t r = WriteUnit(op, [&](uint8_t* p) { std::memcpy(p, head, STH_Length(head) > kUnit ? kUnit : STH_Length(head)); });
  if (r == 0) r = WriteTrailer(op, head, nullptr);
  return r;
}

// Writes the headers of the item's missing parents, adding them to the tree.
int16_t WriteParentDirs(pmp_tOperation* op, const uint8_t* rule, const uint8_t* head, DirNode* root) {
  // The name is a run of components, each closed by the byte 01 and a code byte; a file's own name
  // comes last and has no such end. The loop walks down the tree along these components, so for a
  // file it stops after the file's directory, while for a directory the last component is the item
  // itself.
  const char* name = NameOf(head);
  const bool is_file = STH_IsType(head, "ZQFH");
  DirNode* at = root;
  const char* comp = name;
  while (true) {
    const char* sep = std::strchr(comp, 1);
    if (sep == nullptr || sep[1] == 0) break;              // not followed by a separator code
    const int16_t clen = static_cast<int16_t>(sep - comp);
    const char* next = sep + 2;
    const bool last = std::strchr(next, 1) == nullptr;     // no escape byte after it
    DirNode* c = Child(at, comp, clen);
    if (c == nullptr) {
      // Below a recursive node just the current branch is kept, so the tree stays as small as the
      // path is deep. The older siblings are forgotten, and one that turned up again would get a
      // second header.
      if (at->recursive) {
        while (!LST_IsEmpty(&at->children)) {
          LST_tNode* o = LST_Head(&at->children);
          LST_Remove(o);
          FreeTree(reinterpret_cast<DirNode*>(o));
        }
      }
      c = NewNode(comp, clen);
      if (c == nullptr) return PMP_kReadFailed;
      // The mark is inherited; otherwise it starts at the last component when the rule has flag
      // 0x08.
      c->recursive = static_cast<uint8_t>(at->recursive ||
                                          (last && (PMP_Get16(rule) & 0x08) != 0));
      LST_AddTail(&at->children, &c->links);
      PMP_Trace("Added %s to %s\n", c->name, at->name);
      if (!is_file && last) return 0;                      // the item's own header follows
      // A station component (01 08) has no header of its own.
      if (sep[1] != 8) {
        // Cleared in full, so the copied prefix, which runs up to and including the separator's
        // code byte, is terminated.
        char path[PMP_kPathSize + 8] = {};
        const size_t plen = static_cast<size_t>(next - name);
        if (plen >= sizeof path) return PMP_kBadArgument;
        std::memcpy(path, name, plen);
        if (const int16_t r = WriteDirHeader(op, path)) return r;
      }
    }
    at = c;
    comp = next;
  }
  return 0;
}

// True when each component that has a separator is in the tree; a file's own name is not looked
// at. A name without any separator gives false.
bool PathInTree(DirNode* root, const char* name) {
  DirNode* at = root;
  const char* comp = name;
  int found = 0;
  while (true) {
    const char* sep = std::strchr(comp, 1);
    if (sep == nullptr || sep[1] == 0) break;
    DirNode* c = Child(at, comp, static_cast<int16_t>(sep - comp));
    if (c == nullptr) return false;
    ++found;
    at = c;
    comp = sep + 2;
  }
  return found > 0;
}

struct FileResult {
  int16_t status;
  // 0x01 the file could not be opened, 0x10 added to it when a retry is allowed, 0x04 the stream
  // failed during the data. Stored in the trailer beside the status.
  uint32_t bits;
  uint32_t checksum;
  // Starts at one unit and grows by a unit for each data unit: a file of 1000 bytes ends at 512 +
  // 2 * 512 = 1536.
  uint32_t bytes;
};

// Sends the data and the trailer of a file whose header chain is already out. When the open fails
// no data unit is written and the trailer comes straight after the header, a case RetrieveFile
// looks for. The status is both stored in the trailer and returned, so BackupRule can queue a busy
// file again.
int16_t BackupFile(pmp_tOperation* op, const uint8_t* head, bool retry) {
  const char* name = NameOf(head);
  const uint32_t size = STH_DataTotal(const_cast<uint8_t*>(head), PMP_kItemBufferSize);
  FileResult fr{0, 0, 0, kUnit};
  int32_t deadline = 0;
  bool has_deadline = false;
  uint8_t attr = 0;
  if (const uint8_t* d1 = STH_FindRecord(const_cast<uint8_t*>(head), PMP_kItemBufferSize, STH_kTypeDos1)) {
    attr = static_cast<uint8_t>(PMP_Get16(d1 + STH_kOffDos1Attributes));
  }
  // System files are not waited for, whatever the option says.
  if ((op->params.options & PMP_kOptWaitBusy) && !(attr & kAttrSystem)) {
    deadline = CLK_CalendarSeconds() + static_cast<int32_t>(op->params.busy_wait);
    has_deadline = true;
  }
  uint32_t fh = 0;
  int16_t r = LFS_OpenFile(op, &fh, const_cast<uint8_t*>(head), PMP_kItemBufferSize, name);
  bool waited = false;
  while (r == PMP_kBusyFile && has_deadline && CLK_CalendarSeconds() < deadline) {
    OS_Sleep(1000);
    // The error record and the file name are put out on the first wait only; later rounds add a
    // dot to the same log line.
    if (!waited) {
      pmp_PutErrorRec(op, 0, 1, 0, nullptr, nullptr, PMP_kErrBusyWait);
      // Moves past each separator in turn, which leaves the last component for the log.
      const char* shown = name;
      for (const char* p = name; *p; ++p) {
        if (*p == 1 && p[1] != 0) shown = p + 2;
      }
      PMP_Log("Waiting on file %s ", shown);
    } else {
      PMP_Log(".");
    }
    waited = true;
    r = LFS_OpenFile(op, &fh, const_cast<uint8_t*>(head), PMP_kItemBufferSize, name);
  }
  if (waited) PMP_Log("\n");
  int16_t stream_failure = 0;
  if (r != 0) {
    fr.status = r;
    fr.bits = 0x01 | (retry ? 0x10 : 0);
  } else {
    // The data: exactly the units the header's DATA size announces, padded when the file ended
    // early and cut when it grew, so that the stream stays aligned with the header.
    uint32_t left = size;
    bool short_read = false;
    while (left > 0 && !(op->state & PMP_kStateAbort)) {
      uint16_t len = kUnit;
      uint8_t* p = nullptr;
      stream_failure = pmp_StreamRequest(op, op->params.stream, &len, &p, false);
      if (stream_failure != 0) break;
      std::memset(p, 0, kUnit);
      // For 1300 bytes this gives 512, 512 and 276. Three whole units are committed, the last one
      // padded with zeros.
      uint16_t want = left < kUnit ? static_cast<uint16_t>(left) : kUnit;
      uint16_t got = want;
      if (!short_read) {
        // A read error counts as nothing read. After the first short read no more reads are tried
        // and the remaining units go out as zeros.
        if (LFS_ReadFile(fh, &got, p) != 0) got = 0;
        if (got < want) short_read = true;
      }
      // The sum covers the whole unit with its padding, and is taken before the commit hands the
      // unit over.
      CHK_Sum32(p, kUnit, 0, &fr.checksum);
      fr.bytes += kUnit;
      left -= want;
      if (Commit(op, kUnit) != 0) {
        stream_failure = STM_kNotStream;
        break;
      }
      OS_Yield();
    }
    // All announced bytes are out, so one more readable byte means the file grew since its header
    // was built. It gets the same failed status as a file that came up short.
    if (stream_failure == 0 && left == 0) {
      uint8_t extra = 0;
      uint16_t one = 1;
      if (LFS_ReadFile(fh, &one, &extra) == 0 && one == 1) short_read = true;   // it grew
    }
    LFS_CloseFile(fh);
    if (stream_failure != 0) {
      fr.status = stream_failure;
      if (fr.bits == 0) fr.bits |= 0x04;
    } else if (short_read) {
      fr.status = PMP_kReadFailed;
    }
  }
  uint8_t trlr[40];
  PutPrefix(trlr, STH_kTypeTrlr, sizeof trlr);
  PMP_Put32(trlr + 12, fr.checksum);
  // Sign-extended to 32 bits, so a negative status keeps its sign in the trailer.
  PMP_Put32(trlr + 16, static_cast<uint32_t>(static_cast<int32_t>(fr.status)));
  PMP_Put32(trlr + 20, fr.bits);
  PMP_Put32(trlr + 24, fr.bytes);
  PMP_Put32(trlr + 32, size);
  Closing(op, [&] { return WriteTrailer(op, head, trlr); });
  // A file that could not be opened, came up short or grew keeps its archive bit, so a backup that
  // goes by this bit still picks it up.
  if (fr.status == 0 && fr.bits == 0 && (op->params.options & PMP_kOptClearArchive)) {
    LFS_ClearArchive(op->handle, name);
  }
  return fr.status;
}

// Queues a busy file as a rule of its own, made of a 10-byte head and the name with its
// terminator, counted in the first part length. 0x8000 marks it as a retry; the low bits are the
// same include, file and pattern flags as PMP_kExcludeFlags. In the rule-by-rule walk ProcessRules
// reaches it after the rules already present. A name too long for the buffer is not queued.
void AddRetryRule(pmp_tOperation* op, const char* name) {
  const size_t n = std::strlen(name) + 1;
  uint8_t rule[PMP_kEnumRuleSize + 160] = {};
  if (10 + n > sizeof rule) return;
  PMP_Put16(rule, 0x8023);
  PMP_Put16(rule + 4, static_cast<uint16_t>(n));
  std::memcpy(rule + 10, name, n);
  pmp_AppendRule(op, rule);
}

// Enumerates the items of one rule and counts or sends each. Running out of items is the normal
// end and gives 0; a failed stream write or enumeration ends the walk with its code.
int16_t BackupRule(Walk* w, const uint8_t* rule) {
  pmp_tOperation* op = w->op;
  int16_t len = static_cast<int16_t>(PMP_kItemBufferSize);
  int16_t r = pmp_EnumFirst(op, rule, &len, op->item);
  if (r != 0) return r;
  // A rule made by AddRetryRule does not lead to another retry, so a file that stays busy cannot
  // keep the loop going.
  const bool retry_allowed = (op->params.options & PMP_kOptRetryBusy) && !(PMP_Get16(rule) & 0x8000);
  while (true) {
    WaitWhileSuspended(op);
    // Without the magic the length and type read below would mean nothing, so the whole operation
    // is stopped.
    if (!STH_HasMagic(op->item)) {
      op->state |= PMP_kStateAbort;
      r = PMP_kReadFailed;
      break;
    }
    if (op->state & PMP_kStateAbort) break;
    OS_Yield();
    const uint16_t chain = STH_Length(op->item);
    if (w->totals != nullptr) {
      pmp_tPotential* t = w->totals;
      // The chain rounded up to units plus one unit for the trailer: a chain of 700 bytes counts
      // 1024 + 512 = 1536. File data is summed separately below.
      t->stream_bytes += static_cast<int32_t>(((chain + kUnit - 1) / kUnit) * kUnit + kUnit);
      if (STH_IsType(op->item, "ZQDH")) ++t->dir_headers;
      if (STH_IsType(op->item, "ZQVH")) ++t->volume_headers;
      if (STH_IsType(op->item, "ZQFH")) {
        ++t->file_headers;
        uint64_t data = (static_cast<uint64_t>(t->data_high) << 32) | t->data_low;
        data += STH_DataTotal(op->item, PMP_kItemBufferSize);
        // The total is a multiple of 512 before each file, so rounding the sum rounds up each
        // file: 100 bytes give 512, another 600 give 1112 and so 1536.
        data = (data + kUnit - 1) / kUnit * kUnit;
        t->data_low = static_cast<uint32_t>(data);
        t->data_high = static_cast<uint32_t>(data >> 32);
      }
    } else {
      // The head's time becomes the moment of the backup. It is set before the chain goes out, and
      // the trailer copies it from the same buffer.
      if (STH_IsType(op->item, "ZQFH")) PMP_Put32(op->item + STH_kOffTime, static_cast<uint32_t>(CLK_CalendarSeconds()));
      if (w->tree != nullptr && !PathInTree(w->tree, NameOf(op->item))) {
        const int16_t pr = WriteParentDirs(op, rule, op->item, w->tree);
        // A failure here is only logged; the item itself is still written.
        if (pr != 0) PMP_Log("Error backing up directory %s, (%xH)\n", NameOf(op->item), pr);
      }
      // The chain, in units.
      int16_t sr = 0;
      // A chain of 700 bytes goes out as 512 and 188 bytes, the second unit filled up with zeros.
      for (uint16_t done = 0; done < chain && sr == 0; done = static_cast<uint16_t>(done + kUnit)) {
        const uint16_t n = chain - done > kUnit ? kUnit : static_cast<uint16_t>(chain - done);
        sr = WriteUnit(op, [&](uint8_t* p) { std::memcpy(p, op->item + done, n); });
        if (chain - done > kUnit) OS_Yield();
      }
      if (sr != 0) {
        r = sr;
        break;
      }
      if (STH_IsType(op->item, "ZQDH")) {
        WriteTrailer(op, op->item, nullptr);
      } else if (STH_IsType(op->item, "ZQFH")) {
        // A file that fails does not end the walk: its status is in its trailer, and just the busy
        // case is acted on here.
        const int16_t fr = BackupFile(op, op->item, retry_allowed);
        if (fr == PMP_kBusyFile && retry_allowed) AddRetryRule(op, NameOf(op->item));
      } else if (STH_IsType(op->item, "ZQVH")) {
        if (WriteTrailer(op, op->item, nullptr) != 0) op->state |= PMP_kStateAbort;
      }
    }
    // Leaves `r` at 0, so a caller learns of an abort from op->state, as BackupTask does, and not
    // from the result.
    if (op->state & PMP_kStateAbort) break;
    len = static_cast<int16_t>(PMP_kItemBufferSize);
    r = pmp_EnumNext(op, &len, op->item);
    if (r == PMP_kNoMore) {
      r = 0;
      break;
    }
    if (r != 0) break;
  }
  LFS_ResetWalk(op);
  return r;
}

// Feeds the rules to BackupRule in one of two ways: a single walk from the common root of all
// include rules, or one walk for each include rule. The second way uses up the include rules of
// the operation as it goes.
int16_t ProcessRules(Walk* w) {
  pmp_tOperation* op = w->op;
  if (op->params.options & PMP_kOptOneWalk) op->mode |= PMP_kModeOneWalk;
  if (op->mode & PMP_kModeOneWalk) {
    auto* rule = static_cast<uint8_t*>(PMP_Alloc(PMP_kPathSize + 16));
    if (rule == nullptr) return PMP_kNoMemory;
    char root[PMP_kPathSize] = {};
    pmp_CommonRoot(op, root, sizeof root);
    if (w->tree) w->tree->recursive = 1;
    int16_t r = 0;
    const size_t n = std::strlen(root);
    // Without a common root nothing is walked and the result is 0.
    if (n > 0 && n + 1 <= PMP_kPathSize) {
      // 0x0023 (include, files, pattern) with 0x0004 (directory rule) and 0x0010 (at any depth).
      PMP_Put16(rule, 0x37);
      PMP_Put16(rule + 4, static_cast<uint16_t>(n + 1));
      std::memcpy(rule + 10, root, n + 1);
      r = BackupRule(w, rule);
    }
    PMP_Free(rule);
    return r;
  }
  if (w->tree) {
    // With no include rule after the first record the tree may forget finished branches. With
    // more, a later walk can come back to a directory already sent, so the nodes are kept and its
    // header is not repeated.
    w->tree->recursive = 1;
    for (int16_t i = 1;; ++i) {
      const uint8_t* rr = pmp_FindRule(op->rules, i, op->rules_used);
      if (rr == nullptr) break;
      if (PMP_Get16(rr) & 0x01) {
        w->tree->recursive = 0;
        break;
      }
    }
  }
  int16_t r = 0;
  int16_t i = 0;
  while (!Stopped(op)) {
    OS_Yield();
    uint8_t* rr = pmp_FindRule(op->rules, i, op->rules_used);
    if (rr == nullptr) break;
    if (PMP_Get16(rr) & 0x01) {
      // BackupRule works on a copy because AddRetryRule can change the rule area during the walk.
      // The rule itself stays in the area until its walk is over.
      uint8_t copy[PMP_kEnumRuleSize + 160] = {};
      const uint32_t rl = 10u + PMP_Get16(rr + 4) + PMP_Get16(rr + 6) + PMP_Get16(rr + 8);
      std::memcpy(copy, rr, rl < sizeof copy ? rl : sizeof copy);
      r = BackupRule(w, copy);
      // The next record moves into index `i`, so `i` advances only past exclude rules, which stay
      // in the area. With include A, exclude X, include B: A runs and is removed, X moves `i` to
      // 1, B runs and is removed, and the search at 1 then finds nothing.
      pmp_PurgeIndRule(op->rules, i, &op->rules_used);
    } else {
      ++i;
    }
  }
  return r;
}

// Clears what an earlier run may have left, so a Stopped test does not end the new one at once.
void StartTask(pmp_tOperation* op) {
  op->state &= static_cast<uint8_t>(~(PMP_kStateEnded | PMP_kStateAbort | PMP_kStateSuspended));
  op->state |= PMP_kStateRunning;
}

// Sets the ended bit before it clears the running one, so results have to be in place before this
// call.
void EndTask(pmp_tOperation* op) {
  op->state |= PMP_kStateEnded;
  op->state &= static_cast<uint8_t>(~PMP_kStateRunning);
  pmp_WaitForClose(op);
}

// Writes the stream in a fixed order: the pump's header and its trailer, the items, a second pump
// trailer, and the end unit. The last two go through Closing, so an aborted backup has them too.
void BackupTask(void* arg) {
  auto* op = static_cast<pmp_tOperation*>(arg);
  StartTask(op);
  const uint32_t stream = op->params.stream;
  // The root's name is just a label for the trace; lookups start among its children.
  DirNode* root = NewNode("/", 1);
  if (root == nullptr) {
    EndTask(op);
    return;
  }
  WritePumpHeader(op, 0);
  WritePumpHeader(op, STH_kItemTrailerUnit);
  Walk w{op, root, nullptr};
  const int16_t walked = ProcessRules(&w);
  // Taken before the closing writes, so it tells how the walk ended and not whether these writes
  // failed.
  const bool aborted = (op->state & PMP_kStateAbort) != 0;
  const int16_t r = Closing(op, [&] { return WritePumpHeader(op, STH_kItemTrailerUnit); });
  // The last backup is noted only for a backup that ended without failure.
  if (r == 0 && walked == 0 && !aborted && PMP_Hooks()->note_last_backup) PMP_Hooks()->note_last_backup();
  PMP_Log("PUMP backup task done. %s (%xH)\n", pmp_Engine()->pump_name, static_cast<uint16_t>(r));
  // The id is compared with the one noted at the start; when the parameters have changed
  // meanwhile, no end unit goes to what may be another stream.
  if (op->params.stream == stream) {
    Closing(op, [&] { return WriteEndUnit(op, aborted); });
  } else {
    PMP_Log("[pmp_BackupTask] Memory trashed!!!  (%xH)\n", static_cast<uint16_t>(r));
  }
  const int nodes = CountTree(root, 0);
  PMP_Trace("Tree size = %d\n", nodes);
  FreeTree(root);
  EndTask(op);
}

// Runs the same walk as a backup, but with totals in place of a tree, so nothing is sent.
void PotentialTask(void* arg) {
  auto* op = static_cast<pmp_tOperation*>(arg);
  StartTask(op);
  pmp_tPotential totals{};
  Walk w{op, nullptr, &totals};
  ProcessRules(&w);
  // The six 32-bit results overwrite the start of the rule area. This has to wait until
  // ProcessRules has finished reading the rules.
  uint8_t* p = op->rules;
  PMP_Put32(p + 0, static_cast<uint32_t>(totals.file_headers));
  PMP_Put32(p + 4, static_cast<uint32_t>(totals.dir_headers));
  PMP_Put32(p + 8, static_cast<uint32_t>(totals.volume_headers));
  PMP_Put32(p + 12, static_cast<uint32_t>(totals.stream_bytes));
  PMP_Put32(p + 16, totals.data_low);
  PMP_Put32(p + 20, totals.data_high);
  EndTask(op);
}

// --- Restore and compare ------------------------------------------------------------------------

// The next unit of the stream (its first 512 bytes), reserved; *p null on failure.
int16_t NextUnit(pmp_tOperation* op, uint8_t** p) {
  // The unit is only reserved: the caller has to Commit it, with kUnit to move on or with 0 to
  // leave it for the next read.
  uint16_t len = kUnit;
  *p = nullptr;
  return pmp_StreamRequest(op, op->params.stream, &len, p, false);
}

// Demands the magic, the same type bytes, the trailer flag and the same name, so that a data unit
// is not taken for a trailer on its magic alone.
bool IsOwnTrailer(const uint8_t* unit, const uint8_t* head) {
  return STH_HasMagic(unit) && std::memcmp(unit + 4, head + 4, 4) == 0 &&
         (PMP_Get32(unit + STH_kOffItemFlags) & STH_kItemTrailerUnit) &&
         STH_Get16(unit, STH_kOffNameLength) == STH_Get16(head, STH_kOffNameLength) &&
         std::strncmp(NameOf(unit), NameOf(head), 400) == 0;
}

// Consumes `units` data units uninterpreted.
int16_t SkipUnits(pmp_tOperation* op, uint32_t units) {
  for (uint32_t i = 0; i < units; ++i) {
    uint8_t* p;
    if (const int16_t r = NextUnit(op, &p)) return r;
    if (const int16_t c = Commit(op, kUnit); c != 0 && c != STM_kOverCommit) return c;
  }
  return 0;
}

// `offset` is the unused start of the first unit. 1000 bytes at offset 100 need (1100 + 511) / 512
// = 3 units, where offset 0 needs 2.
uint32_t UnitsOf(uint32_t size, uint16_t offset) { return (size + offset + kUnit - 1) / kUnit; }

// Takes the values from the DOS1 record or, without one, from the NW23 record. With neither there
// is nothing to set, which counts as success. For a directory just the attributes are set, not the
// time.
int16_t RestoreAttributes(pmp_tOperation* op, const uint8_t* head, const char* dos_path, bool dir) {
  uint8_t* h = const_cast<uint8_t*>(head);
  uint16_t attr = 0;
  int32_t when = 0;
  if (const uint8_t* d = STH_FindRecord(h, PMP_kItemBufferSize, STH_kTypeDos1)) {
    attr = PMP_Get16(d + STH_kOffDos1Attributes);
    when = static_cast<int32_t>(PMP_Get32(d + STH_kOffDos1Time));
  } else if (const uint8_t* n = STH_FindRecord(h, PMP_kItemBufferSize, STH_kTypeNw23)) {
    attr = static_cast<uint16_t>(PMP_Get16(n + STH_kOffNw23Attributes) & STH_kNw23UsedAttributes);
    when = static_cast<int32_t>(PMP_Get32(n + STH_kOffNw23Time));
  } else {
    return 0;
  }
  char path[PMP_kPathSize];
  std::strncpy(path, dos_path, sizeof path - 1);
  path[sizeof path - 1] = '\0';
  size_t k = std::strlen(path);
  // Keeps the backslash of a root such as "D:\", which is three characters long.
  if (k > 3 && path[k - 1] == '\\') path[--k] = '\0';
  if (!dir) {
    ZNT_tDateTime dt;
    DT_FromTime(when, &dt);
    uint16_t date = 0, time = 0;
    DT_ToDos(&dt, &date, &time);
    // The time is set before the attributes, because a file made read-only could no longer be
    // opened for writing.
    const int fd = crt::sopen(path, crt::O_RDWR | crt::O_BINARY, crt::SH_DENYNO);
    if (fd >= 0) {
      crt::setftime(fd, date, time);
      crt::close(fd);
    }
    // A restored file is marked as changed, whatever its header says.
    attr |= kAttrArchive;
  } else {
    // The directory bit cannot be set through the DOS attribute call, so it is taken out.
    attr &= static_cast<uint16_t>(~kAttrDir);
  }
  (void)op;
  return LFS_DosSetAttr(path, attr) == 0 ? 0 : PMP_kFileSystem;
}

// Writes or compares one file and uses up its data units on the way. Even when the target is
// refused, exists or fails midway, the units are read to the end, or the task would look for the
// next head in the middle of file data.
int16_t RetrieveFile(pmp_tOperation* op, const uint8_t* head, const char* target, uint16_t offset,
                     bool compare, uint32_t* mismatch) {
  const uint32_t size = STH_DataTotal(const_cast<uint8_t*>(head), PMP_kItemBufferSize);
  // An empty file has no data units, so a pending offset must not add one: (0 + 100 + 511) / 512
  // would give 1.
  const uint32_t units = UnitsOf(size, size ? offset : 0);
  // A file whose backup could not read it carried no data: its trailer follows its header.
  if (size > 0) {
    uint8_t* p;
    if (const int16_t r = NextUnit(op, &p)) return r;
    const bool none = IsOwnTrailer(p, head);
    // Commits nothing, so the unit that was looked at is read again, as data below or as a trailer
    // by RetrieveTask.
    Commit(op, 0);
    if (none) return PMP_kReadFailed;
  }
  char text[PMP_kPathSize] = {};
  // The test uses the target path, which after a redirect differs from the name in the header.
  int16_t r = pmp_IsExcludedLocally(target) ? PMP_kAccessDenied : 0;
  uint32_t fh = 0;
  if (r == 0) r = LFS_OpenFile(op, &fh, const_cast<uint8_t*>(head), PMP_kItemBufferSize, target);
  if (r == 0) {
    std::strncpy(text, LFS_FilePath(fh), sizeof text - 1);
  } else {
    LFS_DecodePath(0, target, text, sizeof text);
  }
  PMP_Log(compare ? "Comparing file: %s\n" : "Restoring file: %s\n", text);
  if (r == PMP_kTargetExists) {
    pmp_PutErrorRec(op, 0, 1, 0, nullptr, nullptr, PMP_kErrSkipped);
    PMP_Log("File exists, will skip: %s, (%xH)\n", text, static_cast<uint16_t>(PMP_kTargetExists));
    const int16_t s = SkipUnits(op, units);
    // The skip has its own error record, so it is not reported as a failure too; only the end of
    // the stream is passed on.
    return s == STM_kEnded ? s : 0;
  }
  if (r != 0) {
    if (r != PMP_kAccessDenied) PMP_Log(compare ? "Compare Open file err: %s, (%xH)\n" : "Restore Open file err: %s, (%xH)\n", text, static_cast<uint16_t>(r));
    SkipUnits(op, units);
    return r;
  }
  uint32_t left = size;
  uint16_t skip = offset;
  int16_t failure = 0;
  bool differs = false;
  for (uint32_t u = 0; u < units; ++u) {
    uint8_t* p;
    const int16_t sr = NextUnit(op, &p);
    if (sr != 0) {
      failure = sr;
      break;
    }
    const uint16_t room = static_cast<uint16_t>(kUnit - skip);
    // 1000 bytes at offset 100 are taken as 412, 512 and 76.
    const uint16_t n = left < room ? static_cast<uint16_t>(left) : room;
    // After a write error, a read error or a difference the loop goes on, but only to use up the
    // remaining units.
    if (failure == 0 && !differs && n > 0) {
      if (!compare) {
        uint16_t wrote = n;
        const int16_t wr = LFS_WriteFile(fh, &wrote, p + skip);
        // A write that fails and one that comes up short both end as PMP_kDiskFull; the log keeps
        // the original code.
        if (wr != 0 || wrote != n) {
          PMP_Log("Restore write Err: (%xH)\n", static_cast<uint16_t>(wr ? wr : PMP_kDiskFull));
          failure = PMP_kDiskFull;
        }
      } else {
        uint16_t got = n;
        const int16_t rr = LFS_ReadFile(fh, &got, op->compare);
        if (rr != 0) {
          failure = rr;
        } else if (got < n) {
          failure = PMP_kReadFailed;
        } else {
          for (uint16_t i = 0; i < n; ++i) {
            if (op->compare[i] != p[skip + i]) {
              // Counted from 1 over the whole file. In the second unit of 1000 bytes at offset 0
              // `left` is still 488, so its first byte is 1000 - 488 + 0 + 1 = 513.
              PMP_Log("Mis-Compare, byte: %d\n", static_cast<int>(size - left + i + 1));
              *mismatch |= 0x02;
              differs = true;
              break;
            }
          }
        }
      }
    }
    left -= n;
    // The offset applies to the first unit alone.
    skip = 0;
    Commit(op, kUnit);
    if (op->state & PMP_kStateAbort) break;
    OS_Yield();
  }
  char path[PMP_kPathSize];
  // Copied while the handle is still open, since the path is asked for by handle.
  std::strncpy(path, LFS_FilePath(fh), sizeof path - 1);
  path[sizeof path - 1] = '\0';
  LFS_CloseFile(fh);
  if (failure != 0) return failure;
  if (!compare) return RestoreAttributes(op, head, path, false);
  // Differing data ends the compare here, so *mismatch then holds 0x02 without the bits of the
  // checks below.
  if (differs) return PMP_kMisCompare;
  // Size, time and attributes against the header.
  uint8_t rec[PMP_kDirEntrySize] = {};
  if (LFS_DosFindFirst(path, kAttrReadOnlyHiddenSystem, rec) != 0) {
    return LFS_VolumeExists(path) == 1 ? PMP_kNotFound : PMP_kNoVolume;
  }
  // The bits collected in *mismatch are 0x01 size, 0x02 data, 0x04 attributes and 0x08 date or
  // time; RetrieveTask puts them into the error record.
  if (PMP_Get32(rec + kRecSize) != size) *mismatch |= 0x01;
  if (const uint8_t* d = STH_FindRecord(const_cast<uint8_t*>(head), PMP_kItemBufferSize, STH_kTypeDos1)) {
    ZNT_tDateTime dt;
    DT_FromTime(static_cast<int32_t>(PMP_Get32(d + STH_kOffDos1Time)), &dt);
    uint16_t date = 0, time = 0;
    DT_ToDos(&dt, &date, &time);
    // Compared as DOS date and time words, so the header's time is brought to the same two-second
    // steps as the directory entry.
    if (date != PMP_Get16(rec + kRecDate) || time != PMP_Get16(rec + kRecTime)) *mismatch |= 0x08;
    // The archive bit is left out on both sides, since a restore sets it and a backup may clear
    // it.
    const uint16_t want = PMP_Get16(d + STH_kOffDos1Attributes) & ~kAttrArchive & 0xFF;
    if (want != (rec[kRecAttr] & ~kAttrArchive)) *mismatch |= 0x04;
  }
  return *mismatch ? PMP_kMisCompare : 0;
}

// Checks the target for local exclusion first, and for a restore also with LFS_CheckRestorePath,
// before anything is created. A compare goes no further than the path itself.
int16_t RetrieveDir(pmp_tOperation* op, const uint8_t* head, const char* target, bool compare) {
  if (pmp_IsExcludedLocally(target)) return PMP_kAccessDenied;
  char text[PMP_kPathSize] = {};
  if (!compare && LFS_CheckRestorePath(target) != 0) return PMP_kBadArgument;
  if (LFS_DecodePath(0, target, text, sizeof text) != 0) return PMP_kBadArgument;
  if (compare) return 0;
  PMP_Log("Restoring dir: %s\n", text);
  size_t k = std::strlen(text);
  // The path goes to LFS_MakeDirs with a closing backslash; RestoreAttributes takes it off again.
  if (k > 0 && text[k - 1] != '\\' && k + 1 < sizeof text) {
    text[k] = '\\';
    text[k + 1] = '\0';
  }
  if (const int16_t r = LFS_MakeDirs(op, text)) return r;
  return RestoreAttributes(op, head, text, true);
}

// Reads units between items and sorts them. A file or directory head starts an item, a message
// prepares the next item, and anything else, such as trailers, volume heads and the pump's units,
// is consumed without effect.
void RetrieveTask(void* arg) {
  auto* op = static_cast<pmp_tOperation*>(arg);
  StartTask(op);
  op->ring_read = op->ring_write = 0;
  op->ring_full = 0;
  const bool compare = op->type == PMP_kTypeCompare;
  // The pending target and offset hold for one item only and are dropped after it.
  char target[400] = {};
  bool has_target = false;
  uint16_t offset = 0;
  bool has_offset = false;
  int16_t result = 0;
  while (!Stopped(op)) {
    OS_Yield();
    uint32_t mismatch = 0;
    while (((op->state & PMP_kStateSuspended) || op->ring_full) && !(op->state & PMP_kStateAbort)) OS_Yield();
    uint8_t* p = nullptr;
    result = NextUnit(op, &p);
    if (result != 0 || (op->state & PMP_kStateAbort)) break;
    bool item = false;
    bool file = false;
    if (STH_HasMagic(p) && !(PMP_Get32(p + STH_kOffItemFlags) & STH_kItemTrailerUnit)) {
      if (STH_IsType(p, "ZQDH") || STH_IsType(p, "ZQFH")) {
        // The unit is given back by the commit below, so the head has to be copied first. Clearing
        // the buffer keeps records of the previous item out of it.
        std::memset(op->item, 0, PMP_kItemBufferSize);
        std::memcpy(op->item, p, kUnit);
        item = true;
        file = STH_IsType(p, "ZQFH");
      }
    } else if (std::memcmp(p, kMessage, 8) == 0 && PMP_Get16(p + 10) == kMsgMark) {
      const uint16_t code = PMP_Get16(p + 8);
      if (code == kMsgTarget) {
        std::memcpy(target, p + 12, 384);
        // The payload of 384 bytes may fill its field without a terminator.
        target[384] = '\0';
        has_target = true;
      } else if (code == kMsgOffset) {
        const uint32_t off = PMP_Get32(p + 12);
        // The offset has to lie within the first unit: 100 is kept, 512 or more becomes 0.
        offset = static_cast<uint16_t>(off < kUnit ? off : 0);
        has_offset = true;
      }
    }
    // Stricter than Commit itself, which lets an over-commit pass without an abort.
    if (Commit(op, kUnit) != 0 && !(op->state & PMP_kStateAbort)) op->state |= PMP_kStateAbort;
    if (!item) continue;
    // A chain longer than one unit continues in the next.
    const uint16_t chain = STH_Length(op->item);
    // A chain of 700 bytes takes one more unit. The buffer size bounds the copy whatever length
    // the head claims.
    for (uint16_t done = kUnit; done < chain && done < PMP_kItemBufferSize; done = static_cast<uint16_t>(done + kUnit)) {
      uint8_t* q;
      if (NextUnit(op, &q) != 0) break;
      std::memcpy(op->item + done, q, kUnit);
      Commit(op, kUnit);
    }
    const char* tgt = has_target ? target : NameOf(op->item);
    int16_t r;
    if (file) {
      r = RetrieveFile(op, op->item, tgt, has_offset ? offset : 0, compare, &mismatch);
      has_offset = false;
    } else {
      r = RetrieveDir(op, op->item, tgt, compare);
      has_offset = false;   // a directory in between cancels a pending offset
    }
    has_target = false;
    if (r == STM_kEnded) {
      result = r;
      break;
    }
    // A failed item is recorded and the loop goes on with the next one; only the end of the stream
    // leaves it from here.
    if (r != 0) pmp_PutErrorRec(op, r, 1, static_cast<int32_t>(mismatch), nullptr, nullptr, PMP_kErrFailure);
  }
  // Running out of units is how a complete stream ends, so it is logged as 0.
  if (result == STM_kEnded) result = 0;
  PMP_Log("PUMP retrieve task done. %s (%xH)\n", pmp_Engine()->pump_name, static_cast<uint16_t>(result));
  EndTask(op);
}

}  // namespace

// Asks again until the unit is granted, the stream ends or fails, or the operation is aborted. The
// end is looked up anew in each round, because the stream may be destroyed while OS_Yield lets
// other threads run.
int16_t pmp_StreamRequest(pmp_tOperation* op, uint32_t stream, uint16_t* length, uint8_t** ptr,
                          bool rest_of_chunk) {
  while (true) {
    STM_tEnd* e = STM_FindEndId(stream);
    // `length` carries the wish in and the grant out, so the wish is kept and put back before
    // another try.
    const uint16_t want = *length;
    int16_t r = e ? STM_Request(e, rest_of_chunk ? STM_kReqRestOfChunk : 0, length, ptr) : STM_kNotStream;
    if (r == 0) return 0;
    *length = want;
    OS_Yield();
    // Tested only after a request was not granted: a unit that is ready is handed out even after
    // an abort, while any failure is then reported as PMP_kAborted.
    if (op->state & PMP_kStateAbort) return PMP_kAborted;
    if (r == STM_kWouldBlock) continue;
    if (r == STM_kEnded) {
      // The end of the stream sets the ended bit and not abort, so Stopped ends the loops without
      // the operation counting as aborted.
      op->state |= PMP_kStateEnded;
      return r;
    }
    op->state |= PMP_kStateAbort;
    return r;
  }
}

void pmp_RegisterTasks() {
  pmp_SetTask(PMP_kTypeBackup, &BackupTask);
  pmp_SetTask(PMP_kTypeRestore, &RetrieveTask);
  // Restore and compare share one task, which tells them apart by op->type.
  pmp_SetTask(PMP_kTypeCompare, &RetrieveTask);
  pmp_SetTask(PMP_kTypePotential, &PotentialTask);
}

KV_PROGRAM_END
