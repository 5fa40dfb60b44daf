// The Select Files criteria and their rule (see rst_criteria.h).
#include "admin/ops/rst_criteria.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "admin/trees/sel_redirect.h"
#include "admin/trees/tree_node.h"

// Turns the choices of a file selection dialog into a binary rule record, an encoded path and a
// line of status text. RST_BuildSelectRule drives the work: it refuses unsuitable characters,
// encodes the path and pattern, writes the status, checks the dates and the database directory,
// and lays out the bytes last. Refusals are returned as text to show, and "" means success.
// EffectiveState is shared by the date checks and the stored mask, so what was checked is what the
// rule carries. The criteria live in one thread-local object; the other functions work on their
// arguments alone.
KV_PROGRAM_BEGIN
namespace {

// Each thread has its own copy, starting from the defaults, and a pointer from RST_Criteria is
// good for as long as the thread that asked for it lives.
thread_local RST_tCriteria t_criteria;

// Indexed by the action number, so the order must follow the RST_kAction constants.
const char* const kActionNames[] = {"Tag", "List", "Count", "Untag"};
// Wildcard bits from the year down, with their names.
constexpr uint16_t kComponentBits[] = {kRULE_IgnoreYear, kRULE_IgnoreMonth, kRULE_IgnoreDay,
                                       kRULE_IgnoreHour, kRULE_IgnoreMinute, kRULE_IgnoreSecond};
// Runs parallel to kComponentBits and to the field list in CompareUnmasked; all three must keep
// the same order.
const char* const kComponentNames[] = {"year", "month", "day", "hour", "minute", "second"};

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 7Fh would give where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Ordinary text into the encoded form: a byte 01h is escaped; with wildcards, '*' (with the
// '*' and '?' after it) and '?' become their codes.
void AppendText(std::string* out, const std::string& text, bool wildcards) {
  // With wildcards, "a*?b" becomes a, one any-run code, b: the '?' is swallowed by the run. "?*"
  // keeps both codes, since a run starts at '*'.
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (wildcards && c == '*') {
      while (i < text.size() && (text[i] == '*' || text[i] == '?')) ++i;
      *out += TREE_kEsc;
      *out += TREE_kCodeAnyRun;
      // The inner loop has already moved i past the run; the step at the end would skip a
      // character.
      continue;
    }
    if (wildcards && c == '?') {
      *out += TREE_kEsc;
      *out += TREE_kCodeAnyChar;
    } else if (c == TREE_kEsc) {
      *out += TREE_kEsc;
      *out += TREE_kCodeLiteral01;
    } else {
      *out += c;
    }
    ++i;
  }
}

bool TwoDates(int16_t comparison) { return comparison == RST_kBetween || comparison == RST_kNotBetween; }

// The wildcard state the rule carries: the From date's, and the From time's when times are
// checked (seconds ignored unless file times are shown in seconds), else every time part.
uint16_t EffectiveState(uint16_t date_state, uint16_t time_state, bool times, bool seconds_pref) {
  const uint16_t date = static_cast<uint16_t>(date_state & (kRULE_IgnoreYear | kRULE_IgnoreMonth | kRULE_IgnoreDay));
  // With times off, all three time parts are wildcarded (0700h), whatever the time controls hold.
  if (!times) return static_cast<uint16_t>(date | RST_kNoTimeMask);
  uint16_t time = static_cast<uint16_t>(time_state & RST_kNoTimeMask);
  if (!seconds_pref) time |= kRULE_IgnoreSecond;
  return static_cast<uint16_t>(date | time);
}

// A date-time with its weekday, day of the year and daylight flag filled in.
ZNT_tDateTime Completed(const ZNT_tDateTime& in) {
  // Works on a copy, so the criteria keep the values as they were entered.
  ZNT_tDateTime d = in;
  d.yearday = DT_YearDay(&d);
  d.weekday = DT_WeekDay(&d);
  d.dst = DT_IsDst(&d);
  return d;
}

// The fields compared from the year down, skipping the wildcarded ones: negative, 0, positive.
int CompareUnmasked(const ZNT_tDateTime& a, const ZNT_tDateTime& b, uint16_t wild) {
  // The first unmasked difference decides. With the month wildcarded, 2024-05-10 against
  // 2024-03-20 skips the month and compares day 10 with 20, giving -1. If all parts are wildcarded
  // the result is 0.
  const int16_t ZNT_tDateTime::*fields[] = {&ZNT_tDateTime::years, &ZNT_tDateTime::month, &ZNT_tDateTime::day,
                                            &ZNT_tDateTime::hours, &ZNT_tDateTime::minutes, &ZNT_tDateTime::seconds};
  for (size_t i = 0; i < 6; ++i) {
    if (wild & kComponentBits[i]) continue;
    if (a.*fields[i] != b.*fields[i]) return a.*fields[i] < b.*fields[i] ? -1 : 1;
  }
  return 0;
}

// Low byte first, whatever the host's byte order: 3F00h is stored as 00 3F. The vector must
// already reach at + 2 bytes.
void Put16(std::vector<uint8_t>* v, size_t at, uint16_t value) {
  (*v)[at] = static_cast<uint8_t>(value & 0xFF);
  (*v)[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The comparator and negation of a comparison.
void Comparator(int16_t comparison, uint16_t* comparator, bool* negated) {
  // The record has no strict comparators, so "after" is stored as not on-or-before and "before" as
  // not on-or-after. The default takes RST_kOnOrBefore and any unknown value.
  switch (comparison) {
    case RST_kAfter: *comparator = kRULE_DateOnOrBefore, *negated = true; break;
    case RST_kBefore: *comparator = kRULE_DateOnOrAfter, *negated = true; break;
    case RST_kBetween: *comparator = kRULE_DateBetween, *negated = false; break;
    case RST_kNotBetween: *comparator = kRULE_DateBetween, *negated = true; break;
    case RST_kNotOn: *comparator = kRULE_DateEqual, *negated = true; break;
    case RST_kOn: *comparator = kRULE_DateEqual, *negated = false; break;
    case RST_kOnOrAfter: *comparator = kRULE_DateOnOrAfter, *negated = false; break;
    default: *comparator = kRULE_DateOnOrBefore, *negated = false; break;
  }
}

uint16_t KindBits(int16_t date_kind) {
  // RST_kDateAny falls to the default and sets no kind bit.
  switch (date_kind) {
    case RST_kDateAccessed: return kRULE_DateThird;
    case RST_kDateBackedUp: return kRULE_DateFourth;
    case RST_kDateCreated: return kRULE_DateSecond;
    case RST_kDateModified: return kRULE_DateFirst;
    default: return 0;
  }
}

}  // namespace

RST_tCriteria* RST_Criteria() { return &t_criteria; }

// For example 87 is made even, 86, and gives 66; 107 becomes 106 and also gives 66. The pair 126
// and 127 lies outside both ranges and yields 126. Values outside 66 to 127 come back unchanged.
int RST_ClientKind(int t) {
  // Client types are 66 + 2 x the O/S code, + 20 for a passive client, + 40 for a TSA client;
  // the odd type is the expanded row of the even one. The limits follow the O/S.
  if (t >= 66 && t <= 127) t &= ~1;
  if (t >= 86 && t <= 105) return t - 20;
  if (t >= 106 && t <= 125) return t - 40;
  return t;
}

// Both flags are input and output: they can be cleared here but are not set, so the caller must
// give them their starting values. Node type 89 becomes 88, then kind 68; with the access date
// both flags go off. For that group RST_kDateAny is not the modification date either, so it clears
// them too.
void RST_ClientKindLimits(int node_type, int16_t date_kind, bool* dates, bool* times) {
  const int kind = RST_ClientKind(node_type);
  switch (kind) {
    case 68:
    case 74:
    case 80:
    case 82:
      // Only the modification date is kept by these clients.
      if (date_kind != RST_kDateModified) *dates = *times = false;
      break;
    case 70:
    case 84:
    case 126:
      // The last access has a date but no time.
      if (date_kind == RST_kDateAccessed) *times = false;
      break;
    case 78:
      if (date_kind == RST_kDateBackedUp) *dates = *times = false;
      break;
    default: break;
  }
  // Keeps the rule that times are not enabled without dates, even when the caller passes dates as
  // false.
  if (!*dates) *times = false;
}

// An empty pattern means any name, whatever the kind. For RST_kPatternEnds both "txt" and ".txt"
// give "*.txt". Typed wildcards stay in: beginning with "ab*" gives "ab**", which AppendText folds
// into one run.
std::string RST_PatternText(int16_t kind, const std::string& pattern) {
  switch (kind) {
    case RST_kPatternBegins:
      if (pattern.empty()) return "*.*";
      return pattern + "*";
    case RST_kPatternEnds:
      if (pattern.empty()) return "*.*";
      return pattern[0] == '.' ? "*" + pattern : "*." + pattern;
    case RST_kPatternMatches:
      if (pattern.empty()) return "*.*";
      return pattern;
    default: return "*.*";
  }
}

std::string RST_CheckDates(const RST_tCriteria& c, bool times, bool seconds_pref) {
  const uint16_t from = EffectiveState(c.from_date_state, c.from_time_state, times, seconds_pref);
  const uint16_t to = EffectiveState(c.to_date_state, c.to_time_state, times, seconds_pref);
  const bool on = c.comparison == RST_kOn || c.comparison == RST_kNotOn;
  if (TwoDates(c.comparison)) {
    // The rule has one date mask, taken from the From state, so a different To state could not be
    // stored.
    if (from != to) return "Wildcards in From and To dates/times must be the same";
    // Equal values are refused as well. With seconds not shown, 10:15:05 and 10:15:40 count as
    // equal.
    if (CompareUnmasked(c.from, c.to, from) >= 0) return "FROM date/time must be earlier than TO date/time";
  }
  if (!on) {
    // Outside On and Not On, a wildcarded part needs the next smaller one wildcarded too: a
    // wildcarded month with a given day is refused. With times off the hour is already wildcarded,
    // so a wildcarded day passes.
    for (size_t i = 0; i + 1 < 6; ++i) {
      if ((from & kComponentBits[i]) && !(from & kComponentBits[i + 1])) {
        char text[96];
        std::snprintf(text, sizeof text, "A wildcarded %s without a wildcarded %s may only be specified with On or Not On",
                      kComponentNames[i], kComponentNames[i + 1]);
        return text;
      }
    }
    // Past the loop, a wildcarded year means all six parts are wildcarded and nothing is left to
    // compare.
    if (from & kRULE_IgnoreYear) return "A wildcarded year may only be specified with On or Not On";
  } else {
    // On and Not On accept any mix of wildcards as long as one part remains. With times off that
    // must be the year, month or day.
    if ((from & RST_kNoDateMask) == RST_kNoDateMask) return "Some component of date and/or time must be specified";
  }
  return "";
}

uint16_t RST_DateMask(const RST_tCriteria& c, bool dates, bool times, bool seconds_pref) {
  // Without dates the mask is 3F00h alone, with no comparator or kind bits.
  if (!dates) return RST_kNoDateMask;
  uint16_t comparator = 0;
  // The negation has no place in this word; RST_BuildSelectRule puts it into the flags.
  bool negated = false;
  Comparator(c.comparison, &comparator, &negated);
  return static_cast<uint16_t>(comparator | KindBits(c.date_kind) |
                               EffectiveState(c.from_date_state, c.from_time_state, times, seconds_pref));
}

// *out is cleared first, and its record and path are filled after the last check, so they stay
// empty on every refusal. The status is written earlier and is already set when the dates or the
// database directory are refused.
std::string RST_BuildSelectRule(const RST_tCriteria& c, int action, const RST_tRuleEnv& env, RST_tRule* out) {
  *out = RST_tRule{};
  // The name pattern and the path field: no characters that would change what they name.
  for (const char ch : {'/', ':', '\\'}) {
    // With RST_kPatternAny the typed pattern is not used, so leftover text in it must not cause a
    // refusal.
    if (c.pattern_kind != RST_kPatternAny && c.pattern.find(ch) != std::string::npos) {
      char text[64];
      std::snprintf(text, sizeof text, "A %c character is not allowed in the name", ch);
      return text;
    }
  }
  const bool with_path = !c.all_clients && !c.all_volumes;
  if (with_path) {
    for (const char ch : {'*', ':', '?'}) {
      if (c.path.find(ch) != std::string::npos) {
        char text[64];
        std::snprintf(text, sizeof text, "A %c character is not allowed in the path", ch);
        return text;
      }
    }
  }

  // The path: client, volume and the path field's components, each with its code.
  std::string path, shown;
  if (!c.all_clients) {
    AppendText(&path, c.client, false);
    shown = c.client;
  }
  // The client code is written even for all clients; the name before it is then empty.
  path += TREE_kEsc;
  path += TREE_kCodeClient;
  if (!c.all_clients && !c.all_volumes) {
    AppendText(&path, Upper(c.volume), false);
    path += TREE_kEsc;
    path += TREE_kCodeVolume;
    shown += "\\" + Upper(c.volume) + ":";
    size_t i = 0;
    // Runs of separators and a trailing one yield no empty components. Client "SRV", volume "sys"
    // and path "/Docs//Old\" give SRV, SYS, docs and old, each followed by its code, and
    // "SRV\SYS:\docs\old" for display.
    while (i < c.path.size()) {
      while (i < c.path.size() && (c.path[i] == '/' || c.path[i] == '\\')) ++i;
      size_t j = i;
      while (j < c.path.size() && c.path[j] != '/' && c.path[j] != '\\') ++j;
      if (j > i) {
        const std::string component = Lower(c.path.substr(i, j - i));
        AppendText(&path, component, false);
        path += TREE_kEsc;
        path += TREE_kCodeDirectory;
        shown += "\\" + component;
      }
      i = j;
    }
  }
  const std::string pattern_text = Lower(RST_PatternText(c.pattern_kind, c.pattern));
  std::string pattern;
  AppendText(&pattern, pattern_text, true);

  // For all clients or all volumes the path stops above the directories, so the rule is recursive
  // regardless of the box.
  const bool subdirs = c.subdirs || c.all_clients || c.all_volumes;
  const bool dates = env.dates_enabled;
  const bool times = dates && env.times_enabled && c.check_times;

  // The status text: "Tag CLIENT\VOL:\dir\...\*.*\...", a doubled "\" shown once.
  char status[600];
  // The mask keeps the index within the four names. Text beyond 599 bytes is cut from the status;
  // the record is built from path and not affected. For all clients and any name, tagging files
  // shows "Tag \...\*.*".
  std::snprintf(status, sizeof status, "%s %s%s\\%s%s", kActionNames[action & 3], shown.c_str(),
                subdirs ? "\\..." : "", pattern_text.c_str(),
                c.match_directories && action != RST_kActionList ? "\\..." : "");
  std::string s = status;
  for (size_t at; (at = s.find("\\\\")) != std::string::npos;) s.erase(at, 1);
  out->status = s;

  if (dates) {
    std::string refused = RST_CheckDates(c, times, env.seconds_pref);
    if (!refused.empty()) return refused;
  }

  uint16_t flags = kRULE_FlagPattern;
  if (c.match_files) flags |= kRULE_FlagFiles;
  if (c.match_directories) {
    flags |= kRULE_FlagDirs;
    // Listing takes a matched directory without what lies below it, and the status text leaves out
    // the closing "\..." for the same reason.
    if (action != RST_kActionList) flags |= kRULE_FlagBelow;
  }
  if (subdirs) flags |= kRULE_FlagRecursive;
  size_t date_count = 0;
  if (dates) {
    flags |= kRULE_FlagDate;
    uint16_t comparator = 0;
    bool negated = false;
    Comparator(c.comparison, &comparator, &negated);
    if (negated) flags |= kRULE_FlagDateInverted;
    date_count = TwoDates(c.comparison) ? 2 : 1;
  }
  // List and Count rules are built as including rules too; Untag is the one action without this
  // flag.
  if (action != RST_kActionUntag) flags |= kRULE_FlagInclude;

  const std::string text = path + pattern;
  // The database directory itself, or what lies in it, is only listed.
  if (!env.database_path.empty() && action != RST_kActionList && SEL_BeginsWith(path, env.database_path)) {
    return "Operation not allowed on Database directory";
  }
  std::vector<uint8_t>& r = out->record;
  // Zero filling supplies the NUL after the text and gives Put16 its room. A text of 20 bytes with
  // two dates takes 10 + 20 + 1 + 36 = 67 bytes.
  r.assign(kRULE_HeaderSize + text.size() + 1 + kZNT_DateTimeSize * date_count, 0);
  Put16(&r, kRULE_OffFlags, flags);
  Put16(&r, kRULE_OffDateCond, RST_DateMask(c, dates, times, env.seconds_pref));
  // The stored length counts the NUL, so 20 bytes of text are stored as 21, and the dates start
  // right behind it.
  Put16(&r, kRULE_OffLen1, static_cast<uint16_t>(text.size() + 1));
  Put16(&r, kRULE_OffLen2, static_cast<uint16_t>(kZNT_DateTimeSize * date_count));
  Put16(&r, kRULE_OffLen3, 0);
  std::memcpy(r.data() + kRULE_HeaderSize, text.data(), text.size());
  if (date_count > 0) {
    // Dates are stored whole, wildcarded parts included; the date mask tells which parts to
    // ignore. To follows directly after From.
    const ZNT_tDateTime from = Completed(c.from);
    DT_Store(&from, r.data() + kRULE_HeaderSize + text.size() + 1);
    if (date_count > 1) {
      const ZNT_tDateTime to = Completed(c.to);
      DT_Store(&to, r.data() + kRULE_HeaderSize + text.size() + 1 + kZNT_DateTimeSize);
    }
  }
  out->path = text;
  return "";
}

KV_PROGRAM_END
