// The Select Files criteria and the selection rule they make. The criteria are kept for the
// console's run (closing the dialog keeps them); the rule is the selection rule record of the
// tagging module: a 10-byte header of five 16-bit words (flags, date mask, text length,
// date-time bytes, 0), the text (the path in the encoded form followed by the pattern in
// encoded form, NUL-terminated), then the From and, for the two-date comparisons, the To
// date-time (18 bytes each, weekday, day of year and daylight flag filled in).
//
// Nothing here needs a window: the dialog (rst_select.h) reads its controls into the
// criteria and asks for the rule; a refused rule comes back as the warning to show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/util/datetime.h"
#include "common/util/rule_record.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// Actions of the dialog's buttons.
constexpr int RST_kActionTag = 0, RST_kActionList = 1, RST_kActionCount = 2, RST_kActionUntag = 3;

// Name pattern kinds (list 15).
constexpr int16_t RST_kPatternAny = 0, RST_kPatternBegins = 1, RST_kPatternEnds = 2, RST_kPatternMatches = 3;
// Date kinds (list 20).
constexpr int16_t RST_kDateAny = 0, RST_kDateAccessed = 1, RST_kDateBackedUp = 2, RST_kDateCreated = 3,
                  RST_kDateModified = 4;
// Comparisons (list 21).
constexpr int16_t RST_kAfter = 0, RST_kBefore = 1, RST_kBetween = 2, RST_kNotBetween = 3, RST_kNotOn = 4,
                  RST_kOn = 5, RST_kOnOrAfter = 6, RST_kOnOrBefore = 7;

// The rule's words are the selection rule record's (common/util/rule_record.h). The date
// mask's wildcard bits (kRULE_Ignore...) are the time-entry controls' state bits.
constexpr uint16_t RST_kNoDateMask = kRULE_IgnoreYear | kRULE_IgnoreMonth | kRULE_IgnoreDay | kRULE_IgnoreHour |
                                     kRULE_IgnoreMinute | kRULE_IgnoreSecond;
constexpr uint16_t RST_kNoTimeMask = kRULE_IgnoreHour | kRULE_IgnoreMinute | kRULE_IgnoreSecond;
static_assert(RST_kNoDateMask == 0x3F00 && RST_kNoTimeMask == 0x0700);

constexpr size_t RST_kPatternMax = 132;

struct RST_tCriteria {
  bool all_clients = true;
  std::string client;               // the chosen client's name (display text)
  bool all_volumes = true;
  std::string volume;               // the chosen volume's name (display text, without ":")
  std::string path;                 // edit 12
  bool subdirs = false;
  int16_t pattern_kind = RST_kPatternAny;
  std::string pattern;              // edit 16, at most 132 bytes
  bool match_files = true, match_directories = false;
  int16_t date_kind = RST_kDateAny;
  int16_t comparison = RST_kAfter;
  ZNT_tDateTime from{}, to{};
  uint16_t from_date_state = 0, from_time_state = 0, to_date_state = 0, to_time_state = 0;
  bool check_times = false;
  bool dates_initialised = false;   // From and To were set to the date-time of the first opening
};

// The console's criteria (one per machine).
RST_tCriteria* RST_Criteria();

// What the rule depends on besides the criteria.
struct RST_tRuleEnv {
  bool dates_enabled = false;       // the dialog's derived flags after the client kind limits
  bool times_enabled = false;
  bool seconds_pref = false;        // file times shown in seconds
  std::string database_path;        // the server's database directory, encoded ("" none)
};

struct RST_tRule {
  std::vector<uint8_t> record;
  std::string path;                 // encoded: the path and the pattern (the text without its NUL)
  std::string status;               // the status bar text for the action
};

// Builds the rule for an action; "" with *out filled, or the warning to show.
std::string RST_BuildSelectRule(const RST_tCriteria& c, int action, const RST_tRuleEnv& env, RST_tRule* out);

// Pieces of the rule (tests).
// The pattern's display form by kind ("*.*", "text*", "*.text", as typed); "" when refused.
std::string RST_PatternText(int16_t kind, const std::string& pattern);
// The date checks of the comparison (times: the From and To times are checked); "" or the
// warning. Without the seconds preference the seconds count as wildcarded.
std::string RST_CheckDates(const RST_tCriteria& c, bool times, bool seconds_pref);
// Word 1 of the rule.
uint16_t RST_DateMask(const RST_tCriteria& c, bool dates, bool times, bool seconds_pref);
// Dates and times as the chosen client's node type allows them for a date kind.
void RST_ClientKindLimits(int node_type, int16_t date_kind, bool* dates, bool* times);
// The client kind of a node type: its pump type of the same O/S (a passive client's type less
// 20, a TSA client's less 40; an expanded row's odd type counts as the even one), else t.
int RST_ClientKind(int node_type);

KV_PROGRAM_END
