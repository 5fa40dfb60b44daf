// The parameter table, configuration pairs (per task and global), the configuration file
// "vorura.cfg" next to the library's own file, and the per-task error detail.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netlib/nltrans/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"

KV_PROGRAM_BEGIN
namespace nlw {
namespace {

constexpr int32_t kMax = 2147483647;
constexpr int kMaxPointers = 38;
constexpr int kMaxEntries = 19;
constexpr size_t kLineChars = 127;

struct Row {
  const char* key;
  uint16_t flags;
  int32_t value, minimum, maximum;
};
constexpr Row kRows[kParamCount] = {
    {"conn_pool_size", 0x46, 16, 1, 32}, {"numconn", 0x45, 16, 1, 32},
    {"actmin", 0x06, 500, 0, kMax},      {"actmax", 0x06, 5000, 0, kMax},
    {"actinc", 0x06, 100, 1, kMax},      {"noactmin", 0x06, 5000, 0, kMax},
    {"noactmax", 0x06, 50000, 0, kMax},  {"noactinc", 0x06, 100, 1, kMax},
    {"deftmout", 0x05, 50000, 0, kMax},  {"numasync", 0x06, 3, 3, 10},
    {"keepalive", 0x06, 0, 0, 1},        {"acctimout", 0x05, 60, 0, kMax},
    {"retrycnt", 0x05, 20, 0, kMax},     {"nopost", 0x06, 1, 0, 1},
    {"numlisten", 0x06, 2, 0, 32},       {"contimout", 0x05, 60, 0, kMax},
    {"seltimout", 0x05, -1, 0, kMax},    {"anytask", 0x06, 0, 0, 1},
    {"transport", 0x09, 0, 0, 0},
};
struct Alias {
  const char* alias;
  const char* key;
};
constexpr Alias kAliases[] = {
    {"rectimout", "acctimout"}, {"watchdog", "keepalive"}, {"numserv", "numlisten"}};

bool Numeric(const Param& p) { return (p.flags & kFlagNumeric) != 0; }

// The first given pair that names one of the two rows: its value's pointer index.
int FirstPairNaming(const std::vector<int>& rows_given, int a, int b) {
  for (size_t i = 0; i < rows_given.size(); ++i) {
    if (rows_given[i] == a || rows_given[i] == b) return static_cast<int>(2 * i + 1);
  }
  return -1;
}

}  // namespace

ParamTable DefaultParams() {
  ParamTable t{};
  for (int i = 0; i < kParamCount; ++i) {
    t[i].flags = kRows[i].flags;
    t[i].value = kRows[i].value;
    t[i].minimum = kRows[i].minimum;
    t[i].maximum = kRows[i].maximum;
    t[i].saved = kRows[i].value;
  }
  return t;
}

int FindParam(const char* key) {
  if (!key) return -1;
  // Folded on a copy: callers pass literals.
  std::string k(key);
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Alias& a : kAliases) {
    if (k == a.alias) k = a.key;
  }
  for (int i = 0; i < kParamCount; ++i) {
    if (k == kRows[i].key) return i;
  }
  return -1;
}

NL_tResult ApplyPairs(NL_tConfigPairs pairs, int mode, ParamTable& table) {
  if (!pairs || !pairs[0]) return NL_kBadArgument;
  int count = 0;
  while (pairs[count]) {
    if (++count > kMaxPointers) {
      RecordDetail(kMaxPointers);
      return NL_kBadParamName;
    }
  }
  const uint16_t need = mode == 1 ? kFlagTask : kFlagGlobal;
  std::vector<int> rows;
  for (int p = 0; 2 * p < count; ++p) {
    const int row = FindParam(static_cast<const char*>(pairs[2 * p]));
    if (row < 0 || !(table[row].flags & need) || !pairs[2 * p + 1]) {
      RecordDetail(2 * p);
      return NL_kBadParamName;
    }
    if (Numeric(table[row])) {
      const int32_t v = *static_cast<const int32_t*>(pairs[2 * p + 1]);
      if (v < table[row].minimum || v > table[row].maximum) {
        RecordDetail(2 * p + 1);
        return NL_kBadParamValue;
      }
    }
    rows.push_back(row);
  }
  for (size_t p = 0; p < rows.size(); ++p) {
    Param& r = table[rows[p]];
    if (Numeric(r)) {
      r.value = *static_cast<const int32_t*>(pairs[2 * p + 1]);
    } else {
      r.text = static_cast<const char*>(pairs[2 * p + 1]);
    }
  }
  const Library& g = L();
  struct Cross {
    int a, b;
    bool bad;
  };
  // numconn is a task's key: globally its value follows conn_pool_size once the pairs are
  // applied, so the global table is not held to the numconn of before (held to its default of
  // 16, every global pool under 16 would be refused with 547). A task's own numconn is held
  // to the global pool.
  const Cross checks[] = {
      {kNumConn, kConnPoolSize, mode == 1 && table[kNumConn].value > g.params[kConnPoolSize].value},
      {kActMin, kActMax, table[kActMin].value > table[kActMax].value},
      {kNoActMin, kNoActMax, table[kNoActMin].value > table[kNoActMax].value},
  };
  for (const Cross& c : checks) {
    if (!c.bad) continue;
    const int index = FirstPairNaming(rows, c.a, c.b);
    if (index < 0) continue;   // neither key given in this call: accepted
    RecordDetail(index);
    return NL_kBadParamValue;
  }
  return NL_kOk;
}

NL_tResult ParseConfigText(std::string_view text, std::vector<ConfigEntry>* entries,
                           int* bad_line) {
  entries->clear();
  int line_no = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, std::min(end - pos, kLineChars)));
    pos = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    size_t j = line.find_first_of(" \t", i);
    ConfigEntry e;
    e.line = line_no;
    e.key = line.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (j != std::string::npos) {
      i = line.find_first_not_of(" \t", j);
      if (i != std::string::npos) {
        j = line.find_first_of(" \t", i);
        e.value = line.substr(i, j == std::string::npos ? std::string::npos : j - i);
      }
    }
    if (entries->size() == kMaxEntries) {
      *bad_line = line_no;
      return NL_kBadParamName;
    }
    const int row = FindParam(e.key.c_str());
    if (row >= 0 && (kRows[row].flags & kFlagNumeric)) {
      e.number = static_cast<int32_t>(std::strtol(e.value.c_str(), nullptr, 10));
    }
    entries->push_back(std::move(e));
  }
  return NL_kOk;
}

// Reads "vorura.cfg" from the directory of "nltrans.dll" (as Windows finds it) and applies
// it as the global configuration; no file means no configuration.
NL_tResult ReadConfigFile() {
  win::OFSTRUCT of;
  if (win::OpenFile("nltrans.dll", &of, win::OF_EXIST) == win::HFILE_ERROR) return NL_kOk;
  std::string path(of.szPathName);
  const size_t slash = path.find_last_of("\\:");
  path = path.substr(0, slash == std::string::npos ? 0 : slash + 1) + "vorura.cfg";
  if (path.size() > kLineChars) return NL_kOk;
  const win::HFILE f = win::_lopen(path.c_str(), win::OF_READ);
  if (f == win::HFILE_ERROR) return NL_kOk;
  std::string text;
  char buf[512];
  for (;;) {
    const win::UINT got = win::_lread(f, buf, sizeof buf);
    if (got == static_cast<win::UINT>(win::HFILE_ERROR) || got == 0) break;
    text.append(buf, got);
  }
  win::_lclose(f);

  std::vector<ConfigEntry> entries;
  int bad_line = 0;
  if (ParseConfigText(text, &entries, &bad_line) != NL_kOk) {
    RecordDetail(bad_line);
    return NL_kBadParamName;
  }
  if (entries.empty()) return NL_kOk;
  // The text values live in the library's own store for as long as the configuration does.
  std::vector<std::string>& texts = L().config_texts;
  texts.clear();
  for (const ConfigEntry& e : entries) texts.push_back(e.value);
  std::vector<const void*> pairs;
  for (size_t k = 0; k < entries.size(); ++k) {
    const int row = FindParam(entries[k].key.c_str());
    pairs.push_back(entries[k].key.c_str());
    if (row >= 0 && (kRows[row].flags & kFlagNumeric)) {
      pairs.push_back(&entries[k].number);
    } else {
      pairs.push_back(texts[k].c_str());
    }
  }
  pairs.push_back(nullptr);
  const NL_tResult r = _NL_WIN3_GLOBAL_CONFIG_(pairs.data());
  if (r != 0) {
    int32_t index = 0;
    NL_GETERROR(&index);
    const size_t entry = static_cast<size_t>(index) / 2;
    if (entry < entries.size()) RecordDetail(entries[entry].line);
  }
  return r;
}

}  // namespace nlw

using namespace nlw;

NL_tResult _NL_WIN3_GLOBAL_CONFIG_(NL_tConfigPairs pairs) {
  Library& g = L();
  ClearDetail();
  NL_tResult r;
  if (g.configured) {
    r = Version27() ? NL_kConfigured27 : NL_kConfigured23;
  } else if (g.loader != 0) {
    r = NL_kConfigAfterInit;
  } else {
    r = ApplyPairs(pairs, 2, g.params);
    if (r == 0) g.configured = true;
  }
  // The quota rows start afresh only while the library is stopped: once it runs, tasks hold
  // parts of the quota, and a refused call must not hand the whole of it out again.
  if (g.loader == 0) {
    g.params[kNumConn].value = g.params[kConnPoolSize].value;
    for (int row : {kConnPoolSize, kNumConn}) g.params[row].saved = g.params[row].value;
  }
  return r;
}

NL_tResult NL_CONFIG(NL_tConfigPairs pairs) {
  Library& g = L();
  if (!ClearDetail()) return NL_kNoMemory;
  if (g.loader == 0) return NL_kNotLoaded;
  if (!pairs) return NL_kBadArgument;
  const int i = SlotForCaller(true);
  if (i < 0) return NL_kNoMemory;
  TaskSlot& s = g.slots[i];
  if (s.initialised) return NL_kConfigAfterInit;
  if (!s.copy_handle) {
    s.copy_handle = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_ZEROINIT, 380);
    if (!s.copy_handle || !win::GlobalLock(s.copy_handle)) {
      s.copy_handle = 0;
      return NL_kNoMemory;
    }
  }
  ParamTable copy = g.params;
  for (int row : {kConnPoolSize, kNumConn}) {
    copy[row].value = -1;
    copy[row].saved = 0;
  }
  // A pair that fails its own checks leaves the copy as it was; a cross check fails after
  // the values were stored, and they stay.
  const NL_tResult r = ApplyPairs(pairs, 1, copy);
  if (r == 0 || copy[kNumConn].value != -1 || r == NL_kBadParamValue) {
    bool stored = r == 0;
    if (r == NL_kBadParamValue) {
      const int32_t index = s.detail;
      const int row = FindParam(static_cast<const char*>(pairs[index - 1]));
      stored = row >= 0 && *static_cast<const int32_t*>(pairs[index]) >= copy[row].minimum &&
               *static_cast<const int32_t*>(pairs[index]) <= copy[row].maximum;
    }
    if (stored) {
      s.copy = copy;
      s.has_copy = true;
    }
  }
  return r;
}

// --- Error detail ---------------------------------------------------------------------------------

NL_tResult NL_GETERROR(int32_t* detail) {
  if (!detail) return NL_kBadArgument;
  const int i = SlotForCaller(false);
  *detail = i < 0 ? 0 : L().slots[i].detail;
  return NL_kOk;
}

NL_tResult NL_SETERROR(int32_t value) { return RecordDetail(value) ? NL_kOk : NL_kNoMemory; }
NL_tResult _NL_WIN3_SET_ERROR_(int16_t value) { return NL_SETERROR(value); }
int32_t _NL_WIN3_GET_ERROR_() {
  int32_t d = 0;
  NL_GETERROR(&d);
  return d;
}

KV_PROGRAM_END
