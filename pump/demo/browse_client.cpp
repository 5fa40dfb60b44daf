// BROWSE (see browse_client.h).
#include "pump/demo/browse_client.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/util/datetime.h"
#include "platform/win16/kernel.h"
#include "pump/pmp_client.h"
#include "pump/pmp_item.h"

// Runs a browse of one pump as a program of its own. Registration leaves the caller's setup in a
// per-thread pointer, where the entry point picks it up, runs the browse and writes the collected
// log to disk in one piece. The browse makes two passes: the first gathers the encoded volume
// names, the second uses each name as the pattern of a new rule. Counts and the first error go
// back through the setup, which the caller owns and must keep alive until the program has ended.
KV_PROGRAM_BEGIN

namespace {

// The entry point has no parameter for the setup, so it must run on the thread that registered the
// module; on another thread this is null and the program returns 1.
thread_local BROWSE_tSetup* t_setup = nullptr;

constexpr char kLogFile[] = "C:\\BROWSE.LOG";

void Line(std::string* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string* log, const char* format, ...) {
  char line[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  *log += line;
  *log += "\r\n";
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A rule record: include, the given flags, a pattern.
int16_t MakeRule(uint8_t* out, uint16_t flags, const char* pattern) {
  // The length at offset 4 is low byte first and counts the terminating zero: "AB" stores 3 and
  // the record is 13 bytes long. `out` must have room for 10 + n bytes.
  const size_t n = std::strlen(pattern) + 1;
  std::memset(out, 0, 10);
  out[0] = static_cast<uint8_t>(flags);
  out[1] = static_cast<uint8_t>(flags >> 8);
  out[4] = static_cast<uint8_t>(n);
  out[5] = static_cast<uint8_t>(n >> 8);
  std::memcpy(out + 10, pattern, n);
  return static_cast<int16_t>(10 + n);
}

// The last component of an encoded name as text, and its depth below the volume.
void Describe(const char* encoded, char* name, size_t size, int* depth) {
  *depth = 0;
  const char* start = encoded;
  const char* end = encoded + std::strlen(encoded);
  bool dir = false;
  // Byte 1 starts a two-byte marker; 3 after it ends a directory, 2 or 8 restarts the depth. "C" 1
  // 2 "DIR" 1 3 "A.TXT" gives depth 1.
  for (const char* p = encoded; *p; ++p) {
    if (p[0] == 1 && p[1] != 0) {
      if (p[1] == 3) ++*depth;
      if (p[1] == 2 || p[1] == 8) *depth = 0;
      ++p;
    }
  }
  if (end - encoded >= 3 && end[-2] == 1 && end[-1] == 2) {
    std::snprintf(name, size, "%c:", end[-3]);
    return;
  }
  // A directory's own closing marker is dropped, so that its name is the last component and its
  // depth that of its siblings: "C" 1 2 "DIR" 1 3 gives "DIR\" at depth 0.
  if (end - encoded >= 2 && end[-2] == 1 && end[-1] == 3) {
    dir = true;
    end -= 2;
    --*depth;
  }
  for (const char* p = encoded; p < end; ++p) {
    if (p[0] == 1 && p[1] != 0) {
      if (p + 2 <= end) start = p + 2;
      ++p;
    }
  }
  std::snprintf(name, size, "%.*s%s", static_cast<int>(end - start), start, dir ? "\\" : "");
  for (char* c = name; *c; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
}

bool Failed(BROWSE_tSetup* s, std::string* log, const char* call, int16_t r) {
  if (r == 0) return false;
  // Later failures are logged but do not replace the first. Callers filter out the normal end of a
  // list before coming here.
  if (s->last_result == 0) s->last_result = r;
  Line(log, "%s -> %d (0x%04X)", call, r, static_cast<uint16_t>(r));
  return true;
}

int WinMain(win::HINSTANCE, win::HINSTANCE, win::LPSTR, int) {
  std::string log;
  const int status = t_setup ? BROWSE_Run(t_setup, &log) : 1;
  NL_RESET();
  if (t_setup) t_setup->ended = true;
  // Written after a failed run too, so the log shows how far it got; an existing file is replaced.
  const win::HFILE f = win::_lcreat(kLogFile, 0);
  if (f != win::HFILE_ERROR) {
    win::_lwrite(f, log.data(), static_cast<win::UINT>(log.size()));
    win::_lclose(f);
  }
  return status;
}

}  // namespace

int BROWSE_Run(BROWSE_tSetup* s, std::string* log) {
  const RPC_tAddrDesc pump{12, s->pump};
  char name[48] = {};
  int16_t r = rPMP_GetName(pump, name);
  if (Failed(s, log, "rPMP_GetName", r)) return 1;
  Line(log, "pump %.47s", name);
  // The volumes: a rule with only the station part.
  NL_tConnId conn = -1;
  uint32_t handle = 0;
  r = rPMP_OpenItemGetFirst(pump, &conn, &handle, s->password, 4);
  if (Failed(s, log, "rPMP_OpenItemGetFirst", r)) return 1;
  uint8_t rule[160];
  char pattern[64];
  std::snprintf(pattern, sizeof pattern, "%.47s\x01\x08", name);
  int16_t rule_len = MakeRule(rule, 0x0025, pattern);
  uint8_t item[512];
  int16_t len = 0;
  char volumes[26][64] = {};
  int count = 0;
  for (r = rPMP_ItemGetFirst(&conn, handle, rule_len, rule, &len, item); r == 0;
       r = rPMP_ItemGetNext(&conn, handle, &len, item)) {
    const char* v = reinterpret_cast<const char*>(item + PMP_kItemOffName);
    // The name is copied because the next call reuses `item`. Volumes past the 26th are still
    // counted and logged, but their trees are not listed.
    if (count < 26) std::snprintf(volumes[count++], sizeof volumes[0], "%.63s", v);
    char text[64];
    int depth = 0;
    Describe(v, text, sizeof text, &depth);
    ++s->volumes;
    if (!s->quiet) Line(log, "volume %s", text);
  }
  // An error in mid-list does not return: the operation is still closed, and the final status
  // reports the failure through `last_result`.
  if (r != PMP_kNoMore) Failed(s, log, "rPMP_ItemGetNext", r);
  Failed(s, log, "rPMP_ItemGetFinished", rPMP_ItemGetFinished(&conn, handle));
  Failed(s, log, "rPMP_Close", rPMP_Close(pump, handle));
  // Each volume's tree, depth first.
  for (int i = 0; i < count; ++i) {
    r = rPMP_OpenItemGetFirst(pump, &conn, &handle, s->password, 4);
    if (Failed(s, log, "rPMP_OpenItemGetFirst", r)) return 1;
    rule_len = MakeRule(rule, 0x003F, volumes[i]);
    char vol[64];
    int depth = 0;
    Describe(volumes[i], vol, sizeof vol, &depth);
    if (!s->quiet) Line(log, "tree of %s", vol);
    for (r = rPMP_ItemGetFirst(&conn, handle, rule_len, rule, &len, item); r == 0;
         r = rPMP_ItemGetNext(&conn, handle, &len, item)) {
      ++s->entries;
      if (s->quiet) continue;
      char text[160];
      Describe(reinterpret_cast<const char*>(item + PMP_kItemOffName), text, sizeof text, &depth);
      ZNT_tDateTime when;
      DT_Load(item + PMP_kItemOffModified, &when);
      char date[40];
      // Years count from 1900 and months from 0: 99 and 0 print as 1999-01.
      std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", 1900 + when.years, when.month + 1,
                    when.day, when.hours, when.minutes);
      const bool dir = Get16(item + PMP_kItemOffKind) == PMP_kItemDir;
      const uint32_t size = static_cast<uint32_t>(item[76] | (item[77] << 8) | (item[78] << 16) |
                                                  (static_cast<uint32_t>(item[79]) << 24));
      char what[16];
      if (dir) {
        std::snprintf(what, sizeof what, "<DIR>");
      } else {
        std::snprintf(what, sizeof what, "%lu", static_cast<unsigned long>(size));
      }
      // Indent and name share 30 columns, so sizes line up: depth 3 takes 6 + 24. The name field
      // never goes below 12, so from depth 10 (20 + 12) the columns move right.
      Line(log, "  %*s%-*s %10s  %s", 2 * depth, "", 30 - 2 * depth > 12 ? 30 - 2 * depth : 12, text,
           what, date);
    }
    if (r != PMP_kNoMore) Failed(s, log, "rPMP_ItemGetNext", r);
    Failed(s, log, "rPMP_CloseItemGetNext", rPMP_CloseItemGetNext(&conn, handle));
  }
  Line(log, "%d volumes, %d entries", s->volumes, s->entries);
  return s->last_result == 0 ? 0 : 1;
}

void BROWSE_RegisterModule(BROWSE_tSetup* setup) {
  t_setup = setup;
  win::ModuleImage m;
  m.entry = "BROWSE";
  m.module_name = "BROWSE";
  m.win_main = &WinMain;
  m.imports = {"NLTRANS.DLL"};
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
