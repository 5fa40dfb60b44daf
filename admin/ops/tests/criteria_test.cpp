// The Select Files rule, the redirection checks and the database names on their own (no
// machine): the rule's bytes for tables of criteria, its refusals, what the rule matcher the
// Tape Server uses selects with it, the client kind limits, the redirection check matrix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "admin/ops/rst_criteria.h"
#include "admin/ops/rst_dialogs.h"
#include "admin/ops/rst_redirect.h"
#include "admin/trees/tests/tree_lib_cases.h"
#include "common/util/rule.h"

namespace kvadmin {
namespace {

using testing::Enc;
using testing::Readable;

// Reads a 16-bit value stored low byte first, so the bytes 0x63 0x02 give 0x0263. It does no
// bounds check, so the record must be known to hold at least at + 2 bytes.
uint16_t Word(const std::vector<uint8_t>& r, size_t at) { return static_cast<uint16_t>(r[at] | (r[at + 1] << 8)); }

// Takes a calendar date as people write it and stores the year from 1900 and the month from 0: 1
// March 2026 becomes years 126, month 2, day 1. Weekday, day of the year and daylight flag are not
// set here; a test that needs them must have them worked out separately.
ZNT_tDateTime Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  ZNT_tDateTime d;
  d.years = static_cast<int16_t>(year - 1900);
  d.month = static_cast<int16_t>(month - 1);
  d.day = static_cast<int16_t>(day);
  d.hours = static_cast<int16_t>(hour);
  d.minutes = static_cast<int16_t>(minute);
  d.seconds = static_cast<int16_t>(second);
  return d;
}

// Criteria on a client's volume and path (the default: every client).
RST_tCriteria On(const std::string& client, const std::string& volume = "", const std::string& path = "") {
  // An empty client or volume name turns on the matching "all" flag. The path is passed on exactly
  // as given, with its case and its leading or trailing slashes, so that the rule builder's own
  // tidying is put to the test.
  RST_tCriteria c;
  c.all_clients = client.empty();
  c.client = client;
  c.all_volumes = volume.empty();
  c.volume = volume;
  c.path = path;
  return c;
}

// Works on its own copy of the criteria, so several cases can be derived from one shared base
// without changing it.
RST_tCriteria WithPattern(RST_tCriteria c, int16_t kind, const std::string& pattern) {
  c.pattern_kind = kind;
  c.pattern = pattern;
  return c;
}

// The second date matters only to the two "between" comparisons, whose rules carry 36 date bytes;
// the others carry a single date of 18 bytes.
RST_tCriteria WithDates(RST_tCriteria c, int16_t date_kind, int16_t comparison, ZNT_tDateTime from,
                        ZNT_tDateTime to = ZNT_tDateTime{}) {
  c.date_kind = date_kind;
  c.comparison = comparison;
  c.from = from;
  c.to = to;
  return c;
}

// Dates reach a rule only when the environment enables them. An environment written as {} in the
// tables leaves them off, and a date kind set in the criteria is then ignored.
RST_tRuleEnv Dates(bool times = false, bool seconds = false) {
  RST_tRuleEnv env;
  env.dates_enabled = true;
  env.times_enabled = times;
  env.seconds_pref = seconds;
  return env;
}

// --- The rule's bytes -------------------------------------------------------------------------------

struct BytesCase {
  const char* name;
  RST_tCriteria criteria;
  int action;
  RST_tRuleEnv env;
  // The first two words of the record. The mask describes the date test: component bits in its
  // high byte, comparison and date kind in its low byte.
  uint16_t flags, mask;
  const char* text;          // readable
  // 0 without a date test, 18 for one date, 36 for a pair.
  uint16_t date_bytes;
  // Null where the status text is not checked for the row.
  const char* status;
};

TEST(SelectFilesRule, BytesForEachKindOfCriteria) {
  // Tagged and listed in two rows below. Tagging gives flags 0x2D and listing gives 0x25: the bit
  // 0x08, which takes in the contents of matched directories, is left out of a list.
  RST_tCriteria dirs = On("WS1", "C", "docs");
  dirs.match_files = false;
  dirs.match_directories = true;
  // Shared by three rows that differ only in their environment, which decides how much of 10:30
  // and 18:00 is compared: hours and minutes, seconds as well, or no time at all.
  RST_tCriteria times = WithDates(On("WS1", "C"), RST_kDateCreated, RST_kBetween, Date(2026, 3, 1, 10, 30),
                                  Date(2026, 3, 9, 18, 0));
  times.check_times = true;
  RST_tCriteria wild_day = WithDates(On("WS1", "C"), RST_kDateAccessed, RST_kOn, Date(2026, 3, 1));
  // 0x0800 marks the day as a wildcard. With the time bits 0x0700 it makes the mask's high byte
  // 0x0F, and "on" (0x10) with the accessed date (0x04) completes 0x0F14.
  wild_day.from_date_state = 0x0800;
  // In the flags, 0x01 is missing only for untag, 0x02 stands for files, 0x04 for directories,
  // 0x40 for a date test and 0x200 for a reversed one. "After" is stored as not "on or before", so
  // both have mask 0x0721, and only the flags 0x263 and 0x63 tell them apart. In the mask's low
  // byte 0x10 is on, 0x20 on or before, 0x40 on or after and 0x80 between; 1, 2, 4 and 8 are
  // modified, created, accessed and backed up. The high byte holds the components left out: 0x3F00
  // is all six, 0x0700 the time.
  const BytesCase cases[] = {
      {"every client, any name", On(""), RST_kActionTag, {}, 0x33, 0x3F00, "<8><7>.<7>", 0, "Tag \\...\\*.*"},
      {"a client's volumes, untag", On("WS1"), RST_kActionUntag, {}, 0x32, 0x3F00, "WS1<8><7>.<7>", 0,
       "Untag WS1\\...\\*.*"},
      {"a path, begins with", WithPattern(On("WS1", "c", "\\Docs/Plans\\"), RST_kPatternBegins, "Rep"),
       RST_kActionTag, {}, 0x23, 0x3F00, "WS1<8>C<2>docs<3>plans<3>rep<7>", 0, "Tag WS1\\C:\\docs\\plans\\rep*"},
      {"ends with, no dot doubled", WithPattern(On("WS1", "C", "docs"), RST_kPatternEnds, ".TXT"), RST_kActionList,
       {}, 0x23, 0x3F00, "WS1<8>C<2>docs<3><7>.txt", 0, "List WS1\\C:\\docs\\*.txt"},
      {"ends with", WithPattern(On("WS1", "C"), RST_kPatternEnds, "exe"), RST_kActionCount, {}, 0x23, 0x3F00,
       "WS1<8>C<2><7>.exe", 0, "Count WS1\\C:\\*.exe"},
      {"matches: a run of wildcards counts once", WithPattern(On("WS1", "C"), RST_kPatternMatches, "a*?*b?"),
       RST_kActionTag, {}, 0x23, 0x3F00, "WS1<8>C<2>a<7>b<6>", 0, "Tag WS1\\C:\\a*?*b?"},
      {"an empty pattern is any name", WithPattern(On("WS1", "C"), RST_kPatternBegins, ""), RST_kActionTag, {}, 0x23,
       0x3F00, "WS1<8>C<2><7>.<7>", 0, "Tag WS1\\C:\\*.*"},
      {"directories with their contents", dirs, RST_kActionTag, {}, 0x2D, 0x3F00, "WS1<8>C<2>docs<3><7>.<7>", 0,
       "Tag WS1\\C:\\docs\\*.*\\..."},
      {"directories listed without contents", dirs, RST_kActionList, {}, 0x25, 0x3F00, "WS1<8>C<2>docs<3><7>.<7>",
       0, "List WS1\\C:\\docs\\*.*"},
      {"modified after, times not checked",
       WithDates(On("WS1", "C"), RST_kDateModified, RST_kAfter, Date(2026, 3, 1, 10, 0)), RST_kActionTag, Dates(),
       0x263, 0x0721, "WS1<8>C<2><7>.<7>", 18, "Tag WS1\\C:\\*.*"},
      {"backed up before", WithDates(On("WS1", "C"), RST_kDateBackedUp, RST_kBefore, Date(2026, 3, 1)),
       RST_kActionTag, Dates(), 0x263, 0x0748, "WS1<8>C<2><7>.<7>", 18, nullptr},
      {"created between with times, seconds ignored", times, RST_kActionTag, Dates(true), 0x63, 0x0182,
       "WS1<8>C<2><7>.<7>", 36, nullptr},
      {"seconds shown: seconds compared", times, RST_kActionTag, Dates(true, true), 0x63, 0x0082,
       "WS1<8>C<2><7>.<7>", 36, nullptr},
      {"times checked but not enabled", times, RST_kActionTag, Dates(false), 0x63, 0x0782, "WS1<8>C<2><7>.<7>", 36,
       nullptr},
      {"not between", WithDates(On("WS1", "C"), RST_kDateModified, RST_kNotBetween, Date(2026, 3, 1), Date(2026, 4, 1)),
       RST_kActionUntag, Dates(), 0x262, 0x0781, "WS1<8>C<2><7>.<7>", 36, nullptr},
      {"on a wildcarded day", wild_day, RST_kActionTag, Dates(), 0x63, 0x0F14, "WS1<8>C<2><7>.<7>", 18, nullptr},
      {"not on", WithDates(On("WS1", "C"), RST_kDateModified, RST_kNotOn, Date(2026, 3, 1)), RST_kActionTag, Dates(),
       0x263, 0x0711, "WS1<8>C<2><7>.<7>", 18, nullptr},
      {"on or after", WithDates(On("WS1", "C"), RST_kDateModified, RST_kOnOrAfter, Date(2026, 3, 1)), RST_kActionTag,
       Dates(), 0x63, 0x0741, "WS1<8>C<2><7>.<7>", 18, nullptr},
      {"on or before", WithDates(On("WS1", "C"), RST_kDateModified, RST_kOnOrBefore, Date(2026, 3, 1)),
       RST_kActionTag, Dates(), 0x63, 0x0721, "WS1<8>C<2><7>.<7>", 18, nullptr},
      {"a date kind without dates enabled", WithDates(On("WS1", "C"), RST_kDateModified, RST_kOn, Date(2026, 3, 1)),
       RST_kActionTag, {}, 0x23, 0x3F00, "WS1<8>C<2><7>.<7>", 0, nullptr},
  };
  for (const BytesCase& k : cases) {
    SCOPED_TRACE(k.name);
    RST_tRule rule;
    // A failed assertion leaves the whole test, so later rows are not run; going on would mean
    // reading a record that was never built.
    ASSERT_EQ(RST_BuildSelectRule(k.criteria, k.action, k.env, &rule), "");
    const std::vector<uint8_t>& r = rule.record;
    // The header is five words. This check has to come before the Word calls, which would
    // otherwise read past the end of a short record.
    ASSERT_GE(r.size(), 10u);
    EXPECT_EQ(Word(r, 0), k.flags);
    EXPECT_EQ(Word(r, 2), k.mask);
    const std::string text = Enc(k.text);
    // The stored length counts the closing zero byte, hence the 1 added here and again in the
    // total size.
    EXPECT_EQ(Word(r, 4), text.size() + 1);
    EXPECT_EQ(Word(r, 6), k.date_bytes);
    EXPECT_EQ(Word(r, 8), 0);
    // Header, text with its zero byte and dates must fill the record exactly. Checking this first
    // also makes sure the text lies inside the record before it is read as a C string.
    ASSERT_EQ(r.size(), 10 + text.size() + 1 + k.date_bytes);
    // The text starts right after the ten header bytes and is read up to its zero byte, so the
    // dates behind it do not get into the comparison. It is turned back into the readable form to
    // make a failure legible.
    EXPECT_EQ(Readable(std::string(reinterpret_cast<const char*>(r.data()) + 10)), k.text);
    if (k.status != nullptr) EXPECT_EQ(rule.status, k.status);
  }
}

// The criteria carry only date and time, so the derived fields checked here must have been filled
// in while the rule was built.
TEST(SelectFilesRule, DateTimesCarryTheirWeekdayDayOfYearAndDaylightFlag) {
  const RST_tCriteria c = WithDates(On("WS1", "C"), RST_kDateModified, RST_kBetween, Date(2026, 3, 1, 9, 0),
                                    Date(2026, 7, 4, 12, 0));
  RST_tRule rule;
  ASSERT_EQ(RST_BuildSelectRule(c, RST_kActionTag, Dates(), &rule), "");
  // "Between" puts two dates of 18 bytes each at the very end of the record, From first, so they
  // can be found from the end whatever the length of the text.
  const size_t at = rule.record.size() - 36;
  ZNT_tDateTime from, to;
  DT_Load(rule.record.data() + at, &from);
  DT_Load(rule.record.data() + at + 18, &to);
  EXPECT_EQ(from.day, 1);
  EXPECT_EQ(from.yearday, 59);   // 1 March 2026 (0 = 1 January)
  EXPECT_EQ(from.weekday, 0);    // a Sunday
  EXPECT_EQ(from.dst, 0);
  // The days before July 2026 come to 31 + 28 + 31 + 30 + 31 + 30 = 181, and 4 July is three days
  // further on, counting from 0.
  EXPECT_EQ(to.yearday, 184);
  EXPECT_EQ(to.weekday, 6);      // a Saturday
  // The two dates lie on either side of the change to daylight time, so a flag worked out once and
  // used for both would fail one of the checks.
  EXPECT_EQ(to.dst, 1);
}

// --- Refusals ------------------------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  RST_tCriteria criteria;
  int action;
  RST_tRuleEnv env;
  // Compared as the whole text, so any change of wording in the rule builder has to be made here
  // too.
  const char* warning;
};

// Marks date and time components as wildcards: 0x2000 year, 0x1000 month, 0x0800 day, 0x0400 hour,
// 0x0200 minute, 0x0100 second. A whole date is thus 0x3800 and a whole time 0x0700. All four
// states and check_times are overwritten, so a check_times set earlier is lost unless it is passed
// again.
RST_tCriteria Wild(RST_tCriteria c, uint16_t from_date, uint16_t from_time, uint16_t to_date = 0,
                   uint16_t to_time = 0, bool check_times = false) {
  c.from_date_state = from_date;
  c.from_time_state = from_time;
  c.to_date_state = to_date;
  c.to_time_state = to_time;
  c.check_times = check_times;
  return c;
}

TEST(SelectFilesRule, RefusedCriteria) {
  RST_tRuleEnv database;
  // The directory in its encoded form, closing separator included. The rows that use it vary the
  // case and go one level deeper, since the ban covers everything below the directory and ignores
  // case.
  database.database_path = Enc("FS1<8>SYS<2>kv<3>db<3>");
  const RST_tCriteria base = On("WS1", "C");
  // The dates are the wrong way round on purpose: From is 9 March and To is 1 March.
  const RST_tCriteria between = WithDates(base, RST_kDateModified, RST_kBetween, Date(2026, 3, 9), Date(2026, 3, 1));
  const RST_tCriteria after = WithDates(base, RST_kDateModified, RST_kAfter, Date(2026, 3, 1, 10, 0));
  const RST_tCriteria on = WithDates(base, RST_kDateModified, RST_kOn, Date(2026, 3, 1, 10, 0));
  // For before and after, a wildcard is refused while a finer component still counts, as a
  // wildcarded month with a fixed day has no place in an order of dates. Wildcarding year, month
  // and day together passes that test but leaves nothing to compare, so it gets a warning of its
  // own. What counts depends on the environment too: 8:00 and 9:00 on the same day are equal while
  // times are not checked, and a wildcarded minute is refused only when seconds are shown.
  const RefusalCase cases[] = {
      {"a colon in the name", WithPattern(base, RST_kPatternMatches, "a:b"), RST_kActionTag, {},
       "A : character is not allowed in the name"},
      {"a slash in the name", WithPattern(base, RST_kPatternBegins, "a/b"), RST_kActionTag, {},
       "A / character is not allowed in the name"},
      {"a backslash in the name", WithPattern(base, RST_kPatternEnds, "a\\b"), RST_kActionList, {},
       "A \\ character is not allowed in the name"},
      {"a question mark in the path", On("WS1", "C", "docs?"), RST_kActionTag, {},
       "A ? character is not allowed in the path"},
      {"an asterisk in the path", On("WS1", "C", "do*cs"), RST_kActionCount, {},
       "A * character is not allowed in the path"},
      {"a colon in the path", On("WS1", "C", "d:\\docs"), RST_kActionTag, {},
       "A : character is not allowed in the path"},
      {"the database directory tagged", On("FS1", "SYS", "kv\\db"), RST_kActionTag, database,
       "Operation not allowed on Database directory"},
      {"inside the database directory, untagged", On("FS1", "sys", "KV\\DB\\logs"), RST_kActionUntag, database,
       "Operation not allowed on Database directory"},
      {"the database directory counted", On("FS1", "SYS", "kv\\db"), RST_kActionCount, database,
       "Operation not allowed on Database directory"},
      {"between, From later than To", between, RST_kActionTag, Dates(),
       "FROM date/time must be earlier than TO date/time"},
      {"between, From equal to To",
       WithDates(base, RST_kDateModified, RST_kBetween, Date(2026, 3, 1, 8, 0), Date(2026, 3, 1, 9, 0)),
       RST_kActionTag, Dates(), "FROM date/time must be earlier than TO date/time"},
      {"not between, wildcards differ",
       Wild(WithDates(base, RST_kDateModified, RST_kNotBetween, Date(2026, 3, 1), Date(2026, 3, 9)), 0x2000, 0),
       RST_kActionTag, Dates(), "Wildcards in From and To dates/times must be the same"},
      {"after a wildcarded year", Wild(after, 0x2000, 0), RST_kActionTag, Dates(),
       "A wildcarded year without a wildcarded month may only be specified with On or Not On"},
      {"after a wildcarded month", Wild(after, 0x1000, 0), RST_kActionTag, Dates(),
       "A wildcarded month without a wildcarded day may only be specified with On or Not On"},
      {"after a wildcarded day, times checked", Wild(after, 0x0800, 0, 0, 0, true), RST_kActionTag, Dates(true),
       "A wildcarded day without a wildcarded hour may only be specified with On or Not On"},
      {"before a wildcarded hour", Wild(WithDates(base, RST_kDateModified, RST_kBefore, Date(2026, 3, 1)), 0, 0x0400,
                                        0, 0, true),
       RST_kActionTag, Dates(true), "A wildcarded hour without a wildcarded minute may only be specified with On or Not On"},
      {"seconds shown: a wildcarded minute", Wild(after, 0, 0x0200, 0, 0, true), RST_kActionTag, Dates(true, true),
       "A wildcarded minute without a wildcarded second may only be specified with On or Not On"},
      {"after a wildcarded year, month and day", Wild(after, 0x3800, 0), RST_kActionTag, Dates(),
       "A wildcarded year may only be specified with On or Not On"},
      {"on, every component wildcarded", Wild(on, 0x3800, 0x0700, 0, 0, true), RST_kActionTag, Dates(true),
       "Some component of date and/or time must be specified"},
      {"on, the date wildcarded and times not checked", Wild(on, 0x3800, 0), RST_kActionTag, Dates(),
       "Some component of date and/or time must be specified"},
  };
  for (const RefusalCase& k : cases) {
    SCOPED_TRACE(k.name);
    RST_tRule rule;
    EXPECT_EQ(RST_BuildSelectRule(k.criteria, k.action, k.env, &rule), k.warning);
    // A refusal must leave no half-built record behind that a caller could send by mistake.
    EXPECT_TRUE(rule.record.empty());
  }
}

// Counterparts of the refusals, each close to the limit: if a check is made stricter than
// intended, a row here fails while the refusal test still passes.
TEST(SelectFilesRule, AcceptedEdgesOfTheDateChecks) {
  RST_tRuleEnv database;
  database.database_path = Enc("FS1<8>SYS<2>kv<3>db<3>");
  const RST_tCriteria base = On("WS1", "C");
  const RST_tCriteria after = WithDates(base, RST_kDateModified, RST_kAfter, Date(2026, 3, 1, 10, 0));
  // Listing the database directory is allowed although counting it is refused. The folder kv\dbx
  // is accepted because the protected path ends in a separator after db, so sharing the first
  // letters is not enough. In the row with only the seconds given, 0x3800 and 0x0600 wildcard
  // everything but the seconds, and that one component is enough for "on".
  struct Accepted {
    const char* name;
    RST_tCriteria criteria;
    int action;
    RST_tRuleEnv env;
  } cases[] = {
      {"the database directory listed", On("FS1", "SYS", "kv\\db"), RST_kActionList, database},
      {"a folder beside the database directory", On("FS1", "SYS", "kv\\dbx"), RST_kActionTag, database},
      {"on a wildcarded year", Wild(WithDates(base, RST_kDateModified, RST_kOn, Date(2026, 3, 1)), 0x2000, 0),
       RST_kActionTag, Dates()},
      {"after a wildcarded day, times not checked", Wild(after, 0x0800, 0), RST_kActionTag, Dates()},
      {"after a wildcarded minute, seconds hidden", Wild(after, 0, 0x0200, 0, 0, true), RST_kActionTag, Dates(true)},
      {"on, only the seconds given", Wild(WithDates(base, RST_kDateModified, RST_kOn, Date(2026, 3, 1)), 0x3800, 0x0600,
                                          0, 0, true),
       RST_kActionTag, Dates(true, true)},
      {"between the same wildcards",
       Wild(WithDates(base, RST_kDateModified, RST_kBetween, Date(2026, 3, 1), Date(2026, 3, 9)), 0, 0, 0, 0),
       RST_kActionTag, Dates()},
  };
  for (const Accepted& k : cases) {
    SCOPED_TRACE(k.name);
    RST_tRule rule;
    EXPECT_EQ(RST_BuildSelectRule(k.criteria, k.action, k.env, &rule), "");
    EXPECT_FALSE(rule.record.empty());
  }
}

// --- What the rule selects, by the Tape Server's own rule matcher ----------------------------------------

struct MatchCase {
  const char* name;
  RST_tCriteria criteria;
  RST_tRuleEnv env;
  // Encoded before it is passed to the matcher, which works on the same separators as the rule's
  // text.
  const char* path;          // readable
  // The only date the item is given, so the date criteria in this test all use the modification
  // date.
  ZNT_tDateTime modified;
  bool selected;
};

// Passes each built rule straight to the matcher, so builder and matcher must agree on the
// record's layout and the meaning of its bits, which the byte tests alone cannot show.
TEST(SelectFilesRule, TheServersMatcherSelectsWhatTheCriteriaSay) {
  const RST_tCriteria txt_everywhere = WithPattern(On(""), RST_kPatternEnds, "txt");
  const RST_tCriteria docs_only = On("WS1", "C", "docs");
  const RST_tCriteria spr = WithPattern(On("WS1", "C", "docs"), RST_kPatternBegins, "spr");
  // Differs from spr only in subdirs. Both are tried on the same file in docs\plans, so the
  // different outcome can come only from that flag.
  RST_tCriteria spr_below = spr;
  spr_below.subdirs = true;
  const RST_tCriteria rep = WithPattern(On("WS1", "C", "docs"), RST_kPatternBegins, "rep");
  // The 10:00 here and in the "before" criteria must have no effect, as their rows do not check
  // times: a file changed at 23:00 on 1 March is not "after", and one changed at 0:00 that day is
  // not "before".
  const RST_tCriteria after = WithDates(On("WS1", "C", "docs"), RST_kDateModified, RST_kAfter, Date(2026, 3, 1, 10, 0));
  const RST_tCriteria before = WithDates(On("WS1", "C", "docs"), RST_kDateModified, RST_kBefore, Date(2026, 3, 1, 10, 0));
  // Both end days belong to the range. As whole days are compared, a file changed at 17:00 on 10
  // March is still inside.
  const RST_tCriteria between = WithDates(On("WS1", "C", "docs"), RST_kDateModified, RST_kBetween, Date(2026, 3, 1),
                                          Date(2026, 3, 10));
  const RST_tCriteria not_between = WithDates(On("WS1", "C", "docs"), RST_kDateModified, RST_kNotBetween,
                                              Date(2026, 3, 1), Date(2026, 3, 10));
  // 0x2000 leaves the year out, so 1 March 2019 fits a rule written with 2026 while 2 March 2019
  // does not.
  const RST_tCriteria any_year = Wild(WithDates(On("WS1", "C", "docs"), RST_kDateModified, RST_kOn, Date(2026, 3, 1)),
                                      0x2000, 0);
  RST_tCriteria timed = WithDates(On("WS1", "C", "docs"), RST_kDateModified, RST_kOnOrAfter, Date(2026, 3, 1, 10, 30));
  // Comparing times takes both this flag and an environment that enables times; with only one of
  // them 10:15 and 10:45 would count alike.
  timed.check_times = true;
  const char* const report = "WS1<8>C<2>docs<3>report.txt";
  const MatchCase cases[] = {
      {"any client, a text file deep down", txt_everywhere, {}, "WS9<8>D<2>a<3>b<3>notes.txt", Date(2026, 1, 1), true},
      {"any client, not a program", txt_everywhere, {}, "WS1<8>C<2>games<3>chess.exe", Date(2026, 1, 1), false},
      {"one folder: its file", docs_only, {}, report, Date(2026, 1, 1), true},
      {"one folder: not its subfolder's file", spr, {}, "WS1<8>C<2>docs<3>plans<3>spring.txt", Date(2026, 1, 1),
       false},
      {"one folder: not another client's", docs_only, {}, "WS2<8>C<2>docs<3>report.txt", Date(2026, 1, 1), false},
      {"with subfolders: the subfolder's file", spr_below, {}, "WS1<8>C<2>docs<3>plans<3>spring.txt",
       Date(2026, 1, 1), true},
      {"begins with", rep, {}, report, Date(2026, 1, 1), true},
      {"begins with: another name", rep, {}, "WS1<8>C<2>docs<3>letter.txt", Date(2026, 1, 1), false},
      {"after: the next day", after, Dates(), report, Date(2026, 3, 2), true},
      {"after: later the same day, times not checked", after, Dates(), report, Date(2026, 3, 1, 23, 0), false},
      {"after: the day before", after, Dates(), report, Date(2026, 2, 28), false},
      {"before: the day before", before, Dates(), report, Date(2026, 2, 28, 23, 59), true},
      {"before: the same day", before, Dates(), report, Date(2026, 3, 1, 0, 0), false},
      {"between: inside", between, Dates(), report, Date(2026, 3, 5), true},
      {"between: the last day", between, Dates(), report, Date(2026, 3, 10, 17, 0), true},
      {"between: the day after", between, Dates(), report, Date(2026, 3, 11), false},
      {"not between: inside", not_between, Dates(), report, Date(2026, 3, 5), false},
      {"not between: outside", not_between, Dates(), report, Date(2026, 2, 5), true},
      {"on 1 March of any year", any_year, Dates(), report, Date(2019, 3, 1, 8, 0), true},
      {"on 1 March of any year: 2 March", any_year, Dates(), report, Date(2019, 3, 2), false},
      {"on or after 10:30: 10:45", timed, Dates(true), report, Date(2026, 3, 1, 10, 45), true},
      {"on or after 10:30: 10:15", timed, Dates(true), report, Date(2026, 3, 1, 10, 15), false},
  };
  for (const MatchCase& k : cases) {
    SCOPED_TRACE(k.name);
    RST_tRule rule;
    ASSERT_EQ(RST_BuildSelectRule(k.criteria, RST_kActionTag, k.env, &rule), "");
    RULE_tItemDates dates;
    // Slot 0 holds the modification date, and the present mark set below tells the matcher that
    // this date exists.
    dates.date[0] = k.modified;
    // Date leaves these three fields unset, so they are worked out from the date itself before the
    // matcher sees it.
    dates.date[0].yearday = DT_YearDay(&dates.date[0]);
    dates.date[0].weekday = DT_WeekDay(&dates.date[0]);
    dates.date[0].dst = DT_IsDst(&dates.date[0]);
    dates.present[0] = 1;
    // Only a return value of 1 counts as selected. The matcher gets the record without its length
    // and so has to rely on the sizes in the header.
    EXPECT_EQ(RULE_Match(rule.record.data(), Enc(k.path).c_str(), &dates) == 1, k.selected);
  }
}

// --- Client kind limits ---------------------------------------------------------------------------------

TEST(SelectFilesRule, ClientKindsLimitDatesAndTimes) {
  // The limits depend on client type and date kind together: type 70 allows a time for the created
  // date but not for the accessed one. Where the date is not allowed, the time is not allowed
  // either.
  struct Limit {
    int type;
    int16_t date_kind;
    bool dates, times;
  } cases[] = {
      {80, RST_kDateModified, true, true},    // a Windows pump keeps only the modification date
      {80, RST_kDateCreated, false, false},   {81, RST_kDateAccessed, false, false},   // expanded row
      {68, RST_kDateBackedUp, false, false},  {102, RST_kDateCreated, false, false},  // a passive Windows NT client
      {70, RST_kDateAccessed, true, false},   // NetWare 3.x: an access date without a time
      {70, RST_kDateCreated, true, true},     {110, RST_kDateAccessed, true, false},  // a NetWare 3.x TSA client
      {126, RST_kDateAccessed, true, false},  {78, RST_kDateBackedUp, false, false},  // Unix keeps no backup date
      {78, RST_kDateModified, true, true},    {66, RST_kDateCreated, true, true},
  };
  for (const Limit& k : cases) {
    SCOPED_TRACE(std::to_string(k.type) + "/" + std::to_string(k.date_kind));
    // Both start as true, so an expected false shows that the call really cleared the value.
    bool dates = true, times = true;
    RST_ClientKindLimits(k.type, k.date_kind, &dates, &times);
    EXPECT_EQ(dates, k.dates);
    EXPECT_EQ(times, k.times);
  }
}

// --- The redirection checks -----------------------------------------------------------------------------

RST_tRedirectFacts Facts(const char* source, const char* target, int source_flags, int target_flags) {
  RST_tRedirectFacts f;
  f.source = Enc(source);
  f.target = Enc(target);
  // A name is a bare client when its first <8> is also its end: in "WS1<8>" it is found at 3, and
  // 3 + 3 is the length 6. For an empty name the search fails and the sum wraps round to 2, which
  // differs from the length 0, so the answer is false.
  f.source_client = Readable(f.source).find("<8>") + 3 == Readable(f.source).size();
  f.target_client = Readable(f.target).find("<8>") + 3 == Readable(f.target).size();
  // An encoded separator is two bytes, the first of them 1. A name whose last byte but one is not
  // 1 therefore ends in plain text and is a file. The test for empty must come first, or the index
  // would wrap.
  f.source_file = !f.source.empty() && f.source[f.source.size() - 2] != '\x01';
  f.target_file = !f.target.empty() && f.target[f.target.size() - 2] != '\x01';
  f.source_flags = source_flags;
  f.target_flags = target_flags;
  // The name is cut at the first marker and keeps its case; an empty target gives an empty name.
  f.target_client_name = std::string(target).substr(0, std::string(target).find('<'));
  return f;
}

// The steps as "ask:..." / "refuse:..." / "store" / "remove", the texts cut to 32 characters.
std::string Steps(const RST_tRedirectFacts& f) {
  // Joining the steps into one string lets a single comparison check their kind, number and order.
  // The cut at 32 characters can fall just after a space, which is why some expected texts have
  // two spaces before the bar.
  std::string out;
  for (const RST_tRedirectStep& s : RST_RedirectSteps(f)) {
    if (!out.empty()) out += " | ";
    switch (s.kind) {
      case RST_kStepAsk: out += "ask:" + s.text.substr(0, 32); break;
      case RST_kStepRefuse: out += "refuse:" + s.text.substr(0, 32); break;
      case RST_kStepStore: out += "store"; break;
      case RST_kStepRemove: out += "remove"; break;
    }
  }
  return out;
}

TEST(Redirection, TheCheckMatrix) {
  // The flag words carry the kind in the low values, with 4 for off-line, 0x10 for an invalid
  // password and 0x20 for read-only added on top. The unknown value 12 contains the bit 4 as well,
  // so it must be recognised before the off-line test; otherwise an unregistered target would
  // bring up the off-line question instead of a refusal.
  constexpr int kPump = 0, kTsa = 1, kNds = 2, kUnknown = 12;
  // This and the next case have the same empty target and differ only in target_text_empty. A
  // field left blank removes the redirection, while text that converts to nothing is refused.
  RST_tRedirectFacts empty = Facts("WS1<8>C<2>docs<3>", "", kPump, kUnknown);
  empty.target_text_empty = true;
  RST_tRedirectFacts nothing = Facts("WS1<8>C<2>docs<3>", "", kPump, kUnknown);
  RST_tRedirectFacts bindery = Facts("FS2<8>SYS<2>", "FS1<8>BINDERY<2>", kTsa, kTsa);
  bindery.target_names_bindery = true;
  RST_tRedirectFacts other_client = Facts("WS1<8>C<2>docs<3>", "WS2<8>C<2>new<3>", kPump, kPump);
  other_client.identity = "WS1";
  // The target is in lower case on purpose: the identity WS1 must be matched without regard to
  // case, or the client would be refused its own directories.
  RST_tRedirectFacts own_client = Facts("WS1<8>C<2>docs<3>", "ws1<8>C<2>new<3>", kPump, kPump);
  own_client.identity = "WS1";
  // A refusal stands alone, and store comes last after any questions. Redirecting to the source
  // itself is stored even with both clients unknown, so that check comes before those on client
  // kinds. A target with an invalid password that is also off-line raises one question, not two,
  // but a question about the source and one about the target can both be asked.
  struct Case {
    const char* name;
    RST_tRedirectFacts facts;
    const char* steps;
  } cases[] = {
      {"an empty target removes the redirection", empty, "remove"},
      {"a file to a directory", Facts("WS1<8>C<2>docs<3>a.txt", "WS2<8>C<2>new<3>", kPump, kPump),
       "refuse:Files can only be redirected to "},
      {"a file to a file", Facts("WS1<8>C<2>docs<3>a.txt", "WS2<8>C<2>new<3>b.txt", kPump, kPump), "store"},
      {"a target that converts to nothing", nothing, "refuse:You must specify a destination"},
      {"the source itself, another case", Facts("WS1<8>C<2>docs<3>", "ws1<8>c<2>DOCS<3>", kUnknown, kUnknown), "store"},
      {"a client to a client", Facts("WS1<8>", "WS2<8>", kPump, kPump), "store"},
      {"a directory to a client", Facts("WS1<8>C<2>docs<3>", "WS2<8>", kPump, kPump),
       "refuse:A volume or directory may not be"},
      {"a client to a directory", Facts("WS1<8>", "WS2<8>C<2>docs<3>", kPump, kPump),
       "refuse:A client may not be redirected t"},
      {"pump to pump", Facts("WS1<8>C<2>", "WS2<8>D<2>", kPump, kPump), "store"},
      {"TSA to pump", Facts("FS2<8>SYS<2>", "WS2<8>D<2>", kTsa, kPump),
       "refuse:Redirection from a TSA client is"},
      {"NDS TSA counts as TSA", Facts("FS2<8>SYS<2>", "WS2<8>D<2>", kNds, kPump),
       "refuse:Redirection from a TSA client is"},
      {"unknown to pump", Facts("OLD<8>C<2>", "WS2<8>D<2>", kUnknown, kPump),
       "ask:Source client is not known, and  | store"},
      {"TSA to TSA", Facts("FS2<8>SYS<2>", "FS1<8>VOL1<2>", kTsa, kTsa), "store"},
      {"TSA to its bindery", bindery, "refuse:Redirection to a TSA bindery is "},
      {"pump to TSA", Facts("WS1<8>C<2>", "FS1<8>VOL1<2>", kPump, kTsa),
       "refuse:Redirection to a TSA client is o"},
      {"unknown to TSA", Facts("OLD<8>C<2>", "FS1<8>VOL1<2>", kUnknown, kTsa),
       "ask:Source client is not known, and  | store"},
      {"to NDS", Facts("FS2<8>SYS<2>", "TREE<8>ORG<2>", kTsa, kNds), "refuse:Redirection to NDS is not allowe"},
      {"to a client not registered", Facts("WS1<8>C<2>", "NEW<8>C<2>", kPump, kUnknown),
       "refuse:The client name you specified is"},
      {"to an offline pump", Facts("WS1<8>C<2>", "WS2<8>C<2>", kPump, kPump | 4),
       "ask:Destination client is off-line.  | store"},
      {"to a read-only pump", Facts("WS1<8>C<2>", "WS2<8>C<2>", kPump, kPump | 0x20),
       "ask:Destination client is read-only. | store"},
      {"invalid password before offline", Facts("WS1<8>C<2>", "WS2<8>C<2>", kPump, kPump | 0x10 | 4),
       "ask:Destination client is registered | store"},
      {"unknown to an offline TSA: two questions", Facts("OLD<8>C<2>", "FS1<8>VOL1<2>", kUnknown, kTsa | 4),
       "ask:Source client is not known, and  | ask:Destination client is off-line.  | store"},
      {"a client identity to another client", other_client, "refuse:Only the Supervisor may redirect"},
      {"a client identity within itself", own_client, "store"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Steps(k.facts), k.steps);
  }
}

// Up to 100 characters go into the second and third fields, 50 each, and the first stays empty.
// Longer text starts in the first field with 30 characters: 101 are split into 30, 50 and 21.
TEST(Redirection, TheSourceTextOverThreeFields) {
  // The three letters change exactly where the long text should be cut, so a cut one place off
  // shows up in the fields.
  const std::string s100(100, 'b'), s101 = std::string(30, 'a') + std::string(50, 'b') + std::string(21, 'c');
  struct Case {
    std::string text, f5, f6, f7;
  } cases[] = {
      {"", "", "", ""},
      {std::string(50, 'x'), "", std::string(50, 'x'), ""},
      {std::string(50, 'x') + "y", "", std::string(50, 'x'), "y"},
      {s100, "", s100.substr(0, 50), s100.substr(50)},
      {s101, std::string(30, 'a'), std::string(50, 'b'), std::string(21, 'c')},
  };
  for (const Case& k : cases) {
    std::string f5, f6, f7;
    RST_SplitSourceText(k.text, &f5, &f6, &f7);
    // The length is added to the message because long runs of one letter are hard to tell apart in
    // a failure.
    EXPECT_EQ(f5, k.f5) << k.text.size();
    EXPECT_EQ(f6, k.f6) << k.text.size();
    EXPECT_EQ(f7, k.f7) << k.text.size();
  }
}

// --- Database names -------------------------------------------------------------------------------------

TEST(SelectDatabase, NamesTypedAndListed) {
  // Eight characters pass and nine do not. Hyphen and underscore are accepted, while a space, a
  // dot or a backslash is refused. Accepted names come back in upper case.
  struct Case {
    const char* typed;
    const char* name;   // null: refused
  } cases[] = {
      {"SALES-7", "SALES-7"}, {"ab_1", "AB_1"},  {"12345678", "12345678"}, {"", nullptr},
      {"123456789", nullptr}, {"a b", nullptr},  {"main.db", nullptr},    {"x\\y", nullptr},
      {"abcdefghijk", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    // The starting value shows that a refused name leaves the caller's string untouched.
    std::string name = "unchanged";
    const std::string warning = RST_CheckDatabaseName(k.typed, &name);
    if (k.name == nullptr) {
      EXPECT_EQ(warning, "Database name must be 1-8 alphanumeric characters");
      EXPECT_EQ(name, "unchanged");
    } else {
      EXPECT_EQ(warning, "");
      EXPECT_EQ(name, k.name);
    }
  }
  char listed[128] = {};
  // Of a full path only the last part is shown, in upper case; a name without any path, as in the
  // second call, is shown whole.
  std::strcpy(listed, "SYS:\\KV\\Db\\payroll");
  EXPECT_EQ(RST_DatabaseShownName(listed), "PAYROLL");
  std::strcpy(listed, "main");
  EXPECT_EQ(RST_DatabaseShownName(listed), "MAIN");
}

}  // namespace
}  // namespace kvadmin
