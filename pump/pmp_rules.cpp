// Selection rules and the exclude file (see pmp_rules.h).
#include "pump/pmp_rules.h"

#include <cstring>

#include "platform/dos/crt/crt.h"
#include "pump/lfs.h"

// Decides whether an encoded name is selected, from two kinds of area: the engine's exclusions,
// filled from the exclude file, and the rules each operation owns. Both hold records back to back,
// a header followed by three parts whose lengths stand in the header, so an area can only be
// walked from its start. The exclude file is parsed twice, first to count bytes and then to store
// records. Decisions ask the exclusions first, and no rule of an operation can bring back a name
// they hide.
KV_PROGRAM_BEGIN

namespace {

uint16_t Len1(const uint8_t* r) { return PMP_Get16(r + kRULE_OffLen1); }
uint16_t Flags(const uint8_t* r) { return PMP_Get16(r + kRULE_OffFlags); }

// The pattern of a record, or "" when it has none (or it is not terminated inside part 1).
const char* PatternOf(const uint8_t* r) {
  const uint16_t n = Len1(r);
  const uint8_t* p = r + kRULE_HeaderSize;
  if (n == 0 || std::memchr(p, 0, n) == nullptr) return "";
  return reinterpret_cast<const char*>(p);
}

// Calls `visit` for each sound record of an area, in order, until it returns false.
template <typename Visit>
void ForEachRule(const uint8_t* area, uint32_t used, Visit visit) {
  // A record is visited only if its header and all its parts lie within the used bytes; the first
  // that does not ends the walk, since the next start is unknown. A length of 0 must stop it too,
  // or the offset would never advance.
  uint32_t off = 0;
  while (off + kRULE_HeaderSize <= used) {
    const uint16_t len = pmp_RuleLength(area + off);
    if (len <= kRULE_HeaderSize || off + len > used) return;
    if (!visit(area + off)) return;
    off += len;
  }
}

void AddExclusion(const uint8_t* record, uint16_t length, bool first_pass) {
  pmp_tEngine* e = pmp_Engine();
  if (!first_pass) {
    // The file may have changed since the first pass: never write past the area.
    if (e->exclusions == nullptr || e->exclusion_bytes + length > e->exclusion_capacity) return;
    std::memcpy(e->exclusions + e->exclusion_bytes, record, length);
  }
  // In the first pass this is a running total, in the second the offset of the next write.
  e->exclusion_bytes += length;
}

// The next line of the file into line (at most PMP_kExcludeLineMax characters, cut at CR
// or LF); the rest of a longer line is read and dropped. False at the end of the file.
bool NextLine(dos::crt::FILE* f, char* line) {
  if (dos::crt::fgets(line, PMP_kExcludeLineMax + 1, f) == nullptr) return false;
  const size_t n = std::strlen(line);
  // A line of exactly PMP_kExcludeLineMax characters comes here too; the loop then reads just its
  // line end. Without the loop the tail of a long line would be parsed as a line of its own.
  if (n == static_cast<size_t>(PMP_kExcludeLineMax) && line[n - 1] != '\n') {
    char rest[64];
    while (dos::crt::fgets(rest, sizeof rest, f) != nullptr) {
      if (std::strchr(rest, '\n') != nullptr) break;
    }
  }
  line[std::strcspn(line, "\r\n")] = '\0';
  return true;
}

}  // namespace

// The whole header must be readable at rule. A record without parts yields 0, not the header's
// size, and the walkers take that as the end. Part lengths 20, 0 and 8 yield the header plus 28.
uint16_t pmp_RuleLength(const uint8_t* rule) {
  const uint16_t parts = static_cast<uint16_t>(PMP_Get16(rule + kRULE_OffLen1) +
                                               PMP_Get16(rule + kRULE_OffLen2) +
                                               PMP_Get16(rule + kRULE_OffLen3));
  if (parts == 0) return 0;
  return static_cast<uint16_t>(kRULE_HeaderSize + parts);
}

// --- The exclude file ---------------------------------------------------------------------------

uint16_t pmp_ParseExcludeLine(const char* line, uint8_t* record, bool first_pass) {
  // One record buffer serves every line. Clearing the header keeps the second and third lengths at
  // 0, so that the record's length counts the pattern alone.
  std::memset(record, 0, kRULE_HeaderSize);
  uint16_t flags = PMP_kExcludeFlags;
  char text[PMP_kExcludeLineMax + 1];
  std::strncpy(text, line, sizeof text - 1);
  text[sizeof text - 1] = '\0';
  const bool wild = std::strpbrk(text, "*?") != nullptr;
  // The switches are read before the text is cut at the first slash; cut first, the search would
  // find nothing. "C:\TEMP\*.TMP /E" leaves the path "C:\TEMP\*.TMP" and adds the recursive flag.
  // Other letters are ignored.
  if (char* slash = std::strchr(text, '/')) {
    for (char* s = slash; (s = std::strchr(s, '/')) != nullptr; ++s) {
      const char o = s[1];
      if (o == 'D' || o == 'd') flags |= kRULE_FlagDirs;
      if (o == 'E' || o == 'e') flags |= kRULE_FlagRecursive;
    }
    *slash = '\0';
  }
  char path[PMP_kExcludeLineMax + 1];
  size_t n = 0;
  // Drops spaces everywhere, not just at the ends: "C:\MY DIR" becomes "C:\MYDIR". A line of
  // spaces or of switches alone ends up empty and gives no record.
  for (const char* s = text; *s; ++s)
    if (*s != ' ') path[n++] = *s;
  path[n] = '\0';
  if (n == 0) return 0;
  int16_t kind = LFS_kKindFile;
  // A path without wildcards is looked up, and the line is dropped if that fails. Anything but a
  // file gets the directory and below flags without a switch. A wildcard path is not looked up and
  // counts as a file.
  if (!wild) {
    if (LFS_PathKind(path, &kind) != 0) return 0;
    if (kind != LFS_kKindFile) flags |= kRULE_FlagDirs | kRULE_FlagBelow;
  }
  char* pattern = reinterpret_cast<char*>(record + kRULE_HeaderSize);
  std::memset(pattern, 0, PMP_kPathSize);
  if (LFS_CanonPath(0, path, pattern, PMP_kPathSize, kind) != 0) return 0;
  PMP_Put16(record + kRULE_OffFlags, flags);
  // The length includes the terminating zero, which PatternOf requires inside part 1: a pattern of
  // 12 characters is stored as 13.
  PMP_Put16(record + kRULE_OffLen1, static_cast<uint16_t>(std::strlen(pattern) + 1));
  const uint16_t length = pmp_RuleLength(record);
  if (!first_pass && pmp_Engine()->exclusions != nullptr) PMP_Trace("Hiding %s\n", line);
  AddExclusion(record, length, first_pass);
  return length;
}

int16_t pmp_ReadExcludeFile() {
  pmp_tEngine* e = pmp_Engine();
  auto* record = static_cast<uint8_t*>(PMP_Alloc(PMP_kEnumRuleSize));
  if (record == nullptr) return -1;
  const PMP_tHooks* h = PMP_Hooks();
  char path[PMP_kPathSize] = {};
  std::snprintf(path, sizeof path, "%s%s", h->program_dir ? h->program_dir : "",
                PMP_kExcludeFileName);
  dos::crt::FILE* f = dos::crt::fopen(path, "rt");
  if (f == nullptr) {
    PMP_Log("All Files Available For Backup.\n");
    PMP_Free(record);
    return 0;
  }
  PMP_Log("Exclude File Enabled.\n");
  PMP_Trace("Processing local exclude file: %s\n", path);
  char line[PMP_kExcludeLineMax + 1];
  // Pass 1 adds up the record lengths, the area is allocated at that size, and pass 2 fills it.
  // Records of 30 and 42 bytes make an area of 72. Both passes must parse the same lines in the
  // same order.
  for (int pass = 1; pass <= 2; ++pass) {
    const bool first = pass == 1;
    e->exclusion_bytes = 0;
    dos::crt::fseek(f, 0, 0);
    // The exclude file's own path goes first, as if it were a line of the file, so the file hides
    // itself.
    pmp_ParseExcludeLine(path, record, first);
    while (NextLine(f, line)) {
      if (line[0] != '\0') pmp_ParseExcludeLine(line, record, first);
    }
    if (first) {
      if (e->exclusion_bytes != 0) {
        e->exclusions = static_cast<uint8_t*>(PMP_Alloc(e->exclusion_bytes));
        if (e->exclusions != nullptr) e->exclusion_capacity = e->exclusion_bytes;
      }
      // Nothing to hide, or no memory for it: the count goes back to 0 to agree with the missing
      // area, and the result is still 0.
      if (e->exclusions == nullptr) {
        e->exclusion_bytes = 0;
        break;
      }
    }
  }
  dos::crt::fclose(f);
  PMP_Free(record);
  return 0;
}

// --- The rule area ---------------------------------------------------------------------------------

int16_t pmp_AppendRule(pmp_tOperation* op, const uint8_t* rule) {
  const uint16_t len = pmp_RuleLength(rule);
  // Added in 32 bits, so the sum cannot wrap. With 4000 of 4096 bytes used, a record of 96 still
  // fits; one of 97 is refused and the area stays as it was.
  if (static_cast<int32_t>(op->rules_used) + len > op->rules_size) return PMP_kNoMemory;
  std::memcpy(op->rules + op->rules_used, rule, len);
  op->rules_used = static_cast<int16_t>(op->rules_used + len);
  return 0;
}

uint8_t* pmp_FindRule(uint8_t* area, int16_t index, int16_t used) {
  // The index counts from 0. The result points into the area itself, so it goes stale once a purge
  // moves the records.
  if (used < static_cast<int16_t>(kRULE_HeaderSize) || index < 0) return nullptr;
  uint8_t* found = nullptr;
  int16_t i = 0;
  ForEachRule(area, static_cast<uint32_t>(used), [&](const uint8_t* r) {
    if (i++ != index) return true;
    found = const_cast<uint8_t*>(r);
    return false;
  });
  return found;
}

int16_t pmp_PurgeIndRule(uint8_t* area, int16_t index, int16_t* used) {
  if (*used < static_cast<int16_t>(kRULE_HeaderSize)) {
    *used = 0;
    return 0;
  }
  uint32_t off = 0;
  uint16_t len = 0;
  for (int16_t i = 0;; ++i) {
    if (off + kRULE_HeaderSize > static_cast<uint32_t>(*used)) break;
    len = pmp_RuleLength(area + off);
    if (len <= kRULE_HeaderSize || off + len > static_cast<uint32_t>(*used)) break;
    if (i == index) {
      const uint32_t after = off + len;
      std::memset(area + off, 0, len);
      // Closes the gap. With records of 20, 30 and 25 bytes, purging index 1 moves the last 25
      // bytes down to offset 20, clears bytes 45 to 74 and leaves 45 used. Later records drop one
      // index, so a purging loop must try the same index again.
      if (after < static_cast<uint32_t>(*used)) {
        std::memmove(area + off, area + after, static_cast<uint32_t>(*used) - after);
        std::memset(area + *used - len, 0, len);
        *used = static_cast<int16_t>(*used - len);
      } else {
        *used = 0;
      }
      return 0;
    }
    off += len;
  }
  // Reached when the walk ended before the index: it was negative or too large, or a record did
  // not fit. The area then counts as empty.
  PMP_Log("[pmp_PurgeIndRule] Bug!!! %d, %d, %d, %d\n", index, *used, len, static_cast<int>(off));
  *used = 0;
  return PMP_kReadFailed;
}

// --- Decisions -------------------------------------------------------------------------------------

int16_t pmp_IsExcludedLocally(const char* encoded) {
  const pmp_tEngine* e = pmp_Engine();
  if (e == nullptr || e->exclusions == nullptr) return 0;
  int16_t hit = 0;
  // The first hit settles it. No dates are passed, since records from the exclude file carry only
  // a pattern.
  ForEachRule(e->exclusions, e->exclusion_bytes, [&](const uint8_t* r) {
    if (RULE_Match(r, encoded, nullptr) == 1) hit = 1;
    return hit == 0;
  });
  return hit;
}

int16_t pmp_IsExcludedLocallyAsOwn(const char* encoded) {
  const char* rest = encoded;
  // Looks for the end of the station part. The byte after an escape is skipped, so that it is
  // never itself taken for the start of another escape.
  for (const char* p = encoded; *p; ++p) {
    if (p[0] == kRULE_Esc && p[1] == kRULE_CodeStation) {
      rest = p + 2;
      break;
    }
    if (p[0] == kRULE_Esc && p[1] != 0) ++p;
  }
  // Without a station part there is no name to replace, and the path is tested as it stands.
  if (rest == encoded) return pmp_IsExcludedLocally(encoded);
  char own[2 * PMP_kPathSize + PMP_kNameSize + 4];
  const pmp_tEngine* e = pmp_Engine();
  const char* name = e && e->pump_name ? e->pump_name : "";
  const size_t nl = strnlen(name, PMP_kNameSize - 1);
  const size_t rl = std::strlen(rest);
  // Room for the name, the two bytes that end it, the rest and its zero: a name of 8 and a rest of
  // 20 need 31.
  if (nl + 2 + rl + 1 > sizeof own) return 1;   // no such path on this station: refuse it
  std::memcpy(own, name, nl);
  own[nl] = kRULE_Esc;
  own[nl + 1] = kRULE_CodeStation;
  std::memcpy(own + nl + 2, rest, rl + 1);
  return pmp_IsExcludedLocally(own);
}

int16_t pmp_RuleVerdict(pmp_tOperation* op, const char* encoded, const RULE_tItemDates* dates,
                        int16_t* matched) {
  *matched = 0;
  if (pmp_IsExcludedLocally(encoded)) {
    *matched = 1;
    return 0;
  }
  // An operation without rules selects whatever the exclude file does not hide.
  if (op->rules_used == 0) return 1;
  int16_t verdict = 0;
  bool any = false;
  // The walk goes through all rules because the last match wins: an include followed by an exclude
  // that also matches gives 0, the reverse order gives 1.
  ForEachRule(op->rules, static_cast<uint32_t>(op->rules_used), [&](const uint8_t* r) {
    if (RULE_Match(r, encoded, dates) == 1) {
      any = true;
      verdict = (Flags(r) & kRULE_FlagInclude) ? 1 : 0;
    }
    return true;
  });
  // Both this and an exclude return 0, but here matched stays 0. That lets a caller tell a name no
  // rule mentions from one that was ruled out.
  if (!any) return 0;
  *matched = verdict ? 0 : 1;
  return verdict;
}

int16_t pmp_HasExactInclude(pmp_tOperation* op, const char* encoded) {
  if (pmp_IsExcludedLocally(encoded)) return 0;
  const size_t n = std::strlen(encoded);
  int16_t hit = 0;
  ForEachRule(op->rules, static_cast<uint32_t>(op->rules_used), [&](const uint8_t* r) {
    // Compares only as many characters as the name has, so a longer pattern that begins with the
    // name hits too: "AB" is found by the pattern "ABC", but "ABC" is not found by "AB".
    if ((Flags(r) & kRULE_FlagInclude) && std::strncmp(PatternOf(r), encoded, n) == 0) hit = 1;
    return hit == 0;
  });
  return hit;
}

int16_t pmp_IsValidRule(const uint8_t* rule) {
  const uint16_t f = Flags(rule);
  if (!(f & kRULE_FlagInclude)) return 0;
  if (!(f & (kRULE_FlagFiles | kRULE_FlagDirs))) return 0;
  // A rule needs at least one criterion, and below, a pattern or part 3 flag needs its part: a
  // pattern flag with a first length of 0 is refused even if another part has bytes.
  if (!(f & (kRULE_FlagPattern | kRULE_FlagDate | kRULE_FlagPart3))) return 0;
  const uint16_t l1 = Len1(rule), l2 = PMP_Get16(rule + kRULE_OffLen2),
                 l3 = PMP_Get16(rule + kRULE_OffLen3);
  if (l1 == 0 && l2 == 0 && l3 == 0) return 0;
  if ((f & kRULE_FlagPattern) && l1 == 0) return 0;
  if ((f & kRULE_FlagPart3) && l3 == 0) return 0;
  return 1;
}

int16_t pmp_CommonRoot(pmp_tOperation* op, char* out, size_t out_size) {
  if (out_size == 0) return PMP_kBadArgument;
  // RULE_TrimPath works on what the previous include rule left in out, so it must start empty. It
  // stays empty, with result 0, when there is no include rule; the first failure ends the walk and
  // is returned.
  out[0] = '\0';
  int16_t result = 0;
  ForEachRule(op->rules, static_cast<uint32_t>(op->rules_used), [&](const uint8_t* r) {
    if (Flags(r) & kRULE_FlagInclude) result = RULE_TrimPath(r, out, out_size);
    return result == 0;
  });
  return result;
}

KV_PROGRAM_END
