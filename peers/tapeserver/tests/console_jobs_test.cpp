// The runs the stand-in makes of the console's jobs: which jobs it runs, the pump and volume a
// rule set names, the rules it sends that pump, and the run's parameters kept with the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "peers/tapeserver/console_jobs.h"
#include "peers/tapeserver/jobs.h"

namespace tapeserver {
namespace {

// Lays out one rule record: the flags low byte first, two constant bytes, the path length low byte
// first, four zero bytes, then the path and its zero. The length counts that zero, and the path
// starts at offset 10. For kNet, two bytes long, the length word is 3 and the record is 13 bytes.
Blob Rule(uint16_t flags, const std::string& path) {
  const uint16_t n = static_cast<uint16_t>(path.size() + 1);
  Blob r = {static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8), 0x00, 0x3F, static_cast<uint8_t>(n),
            static_cast<uint8_t>(n >> 8), 0, 0, 0, 0};
  r.insert(r.end(), path.begin(), path.end());
  r.push_back(0);
  return r;
}

// A job record is 446 bytes, zero but for the words set here. Type and start mode get just their
// low byte, so arguments of 256 or more would be cut; the flags at 12 fill both bytes, since
// 0x0401 needs them.
Blob Record(uint16_t type, uint16_t start_mode, uint16_t flags = 0) {
  Blob r(446, 0);
  r[8] = static_cast<uint8_t>(type);
  r[10] = static_cast<uint8_t>(start_mode);
  r[12] = static_cast<uint8_t>(flags);
  r[13] = static_cast<uint8_t>(flags >> 8);
  return r;
}

const std::string kNet = "\x01\x08";
// The literals are split after each escape because C and D are hex digits: written in one piece,
// \x08C would be read as a single escape.
const std::string kDocs = "WS1PUMP\x01\x08" "C\x01\x02" "DOCS\x01\x02";
const std::string kGames = "WS1PUMP\x01\x08" "D\x01\x02" "GAMES\x01\x02";
const std::string kOther = "WS2PUMP\x01\x08" "C\x01\x02";

TEST(ConsoleJobs, RunsTakeThePumpTheFirstIncludingRuleNamesAndOnlyItsRules) {
  struct Case {
    const char* what;
    Blob record;
    std::vector<Blob> rules;
    bool runs;
    RunKind kind;
    std::string station, volume;
    // How many of the rules go to the pump. In the first row the two kNet rules name no pump, so
    // of three rules one is sent. In the third row the WS2PUMP rule drops out, while the exclusion
    // below kDocs (0x2C, bit 0 clear) stays, which makes two.
    size_t sent;
  } const cases[] = {
      {"a folder tagged after the network untagged", Record(0, 1, 0x0401),
       {Rule(0x2D, kNet), Rule(0x2C, kNet), Rule(0x2D, kDocs)}, true, RunKind::kBackup, "WS1PUMP", "C", 1},
      {"an estimate", Record(20, 1), {Rule(0x2D, kGames)}, true, RunKind::kEstimate, "WS1PUMP", "D", 1},
      {"another pump's rules are not sent", Record(0, 1),
       {Rule(0x2D, kDocs), Rule(0x2D, kOther), Rule(0x2C, kDocs + "PLANS\x01\x02")}, true, RunKind::kBackup, "WS1PUMP", "C", 2},
      {"an exclusion names no pump to run on", Record(0, 1), {Rule(0x2C, kDocs), Rule(0x2D, kOther)}, true,
       RunKind::kBackup, "WS2PUMP", "C", 1},
      {"only the whole network", Record(0, 1), {Rule(0x2D, kNet)}, true, RunKind::kBackup, "", "C", 0},
      {"a scheduled job stays queued", Record(0, 0), {Rule(0x2D, kDocs)}, false, RunKind::kBackup, "", "", 0},
      {"a repeating job stays queued", Record(0, 2), {Rule(0x2D, kDocs)}, false, RunKind::kBackup, "", "", 0},
      {"a restore is not the runner's", Record(1, 1), {Rule(0x2D, kDocs)}, false, RunKind::kBackup, "", "", 0},
      {"a record cut short", Blob(100, 0), {Rule(0x2D, kDocs)}, false, RunKind::kBackup, "", "", 0},
  };
  for (const Case& c : cases) {
    const auto spec = ConsoleRunSpec(c.record, c.rules);
    // Comparing has_value first means that the rows past the continue below are those which both
    // expect a run and got one.
    ASSERT_EQ(spec.has_value(), c.runs) << c.what;
    if (!spec) continue;
    EXPECT_EQ(spec->kind, c.kind) << c.what;
    EXPECT_EQ(spec->station, c.station) << c.what;
    // The volume counts only together with a pump, so the whole-network row, with its empty
    // station, leaves it unchecked.
    if (!c.station.empty()) EXPECT_EQ(spec->volume, c.volume) << c.what;
    EXPECT_EQ(spec->rules.size(), c.sent) << c.what;
    RunSpec back;
    // The parameters are kept with the job in encoded form, so a run must come back from its
    // encoding with the same rules and options.
    ASSERT_TRUE(DecodeRunSpec(EncodeRunSpec(*spec), &back)) << c.what;
    EXPECT_EQ(back.rules, spec->rules) << c.what;
    EXPECT_EQ(back.options, spec->options) << c.what;
  }
  // An empty rule list still makes a run, and its options are the flag word at 12 of the job
  // record, high byte included.
  EXPECT_EQ(ConsoleRunSpec(Record(0, 1, 0x0401), {})->options, 0x0401u);
}

TEST(ConsoleJobs, ARuleSetSplitsIntoItsRecordsAndStopsAtOneCutShort) {
  const Blob a = Rule(0x2D, kDocs), b = Rule(0x2C, kGames);
  Blob set = a;
  set.insert(set.end(), b.begin(), b.end());
  EXPECT_EQ(SplitRules(set), (std::vector<Blob>{a, b}));
  Blob cut = set;
  // The two records take 29 and 30 bytes, 59 together. Cut to 58, the set has 29 bytes left for
  // the second record, one short of what its length word asks, so the first alone comes back.
  cut.resize(set.size() - 1);
  EXPECT_EQ(SplitRules(cut), std::vector<Blob>{a});
  // Nine bytes cannot hold the ten-byte head of a record. Ten can, but their length word is zero,
  // and that ends the split as well.
  EXPECT_TRUE(SplitRules(Blob(9, 0)).empty());
  EXPECT_TRUE(SplitRules(Blob(10, 0)).empty()) << "a record of no length";
}

// A spec stored before runs carried rules still reads, with none.
TEST(ConsoleJobs, ASpecWithoutRulesStillDecodes) {
  RunSpec s;
  s.station = "WS1PUMP";
  Blob b = EncodeRunSpec(s);
  b.resize(b.size() - 8);   // the rule count and the media prompt, which older specs lack
  RunSpec back;
  // A rule is put in beforehand so that the test can tell a decoder that clears the list from one
  // that leaves it alone.
  back.rules = {Blob{1}};
  ASSERT_TRUE(DecodeRunSpec(b, &back));
  EXPECT_EQ(back.station, "WS1PUMP");
  EXPECT_TRUE(back.rules.empty());
  Blob bad = EncodeRunSpec(s);
  // With no rules stored, the rule count starts exactly eight bytes before the end, so this
  // changes the count and nothing else.
  bad[bad.size() - 8] = 9;   // nine rules announced, none there
  EXPECT_FALSE(DecodeRunSpec(bad, &back));
}

// The media set a job writes to comes from its job media record (a set of type 1 the record
// names at 146), the database from the record's 162; the name ends at its zero or its field.
TEST(ConsoleJobs, TheJobsMediaSetIsTheNameItsMediaRecordHolds) {
  // Builds a zero-filled media record with the name at its start, cut to the record's size. With
  // "AB" and size 3 a single zero follows the name.
  auto media = [](const std::string& name, size_t size = 366) {
    Blob b(size, 0);
    std::memcpy(b.data(), name.data(), std::min(name.size(), size));
    return b;
  };
  struct Case {
    const char* what;
    uint16_t set_type;
    Blob set;
    uint32_t db;
    bool found;
    // The name field is 54 bytes wide, so of sixty letters N the first 54 are expected back.
    std::string name;
    uint32_t want_db;
  } const cases[] = {
      {"a set chosen in database 2", 1, media("PROJECTS"), 2, true, "PROJECTS", 2},
      {"no database in the record: the first", 1, media("PROJECTS"), 0, true, "PROJECTS", 1},
      {"a name of the whole field, no zero", 1, media(std::string(60, 'N')), 1, true, std::string(54, 'N'), 1},
      {"a record shorter than the name field", 1, media("AB", 3), 1, true, "AB", 1},
      {"an empty name", 1, media(""), 1, false, "", 0},
      {"the id names a set of another type", 20, media("PROJECTS"), 1, false, "", 0},
  };
  for (const Case& c : cases) {
    Store store(":memory:");
    const uint32_t set = store.AddSet(c.set_type, c.set);
    Blob record = Record(0, 1);
    // Both ids go in low byte first: the set's at 146 to 149, the database's at 162 to 165.
    for (int i = 0; i < 4; ++i) {
      record[146 + i] = static_cast<uint8_t>(set >> (8 * i));
      record[162 + i] = static_cast<uint8_t>(c.db >> (8 * i));
    }
    const uint32_t job = store.AddJob(JobState::kQueued, {record});
    std::string name;
    uint32_t db = 0;
    ASSERT_EQ(ConsoleJobMediaSet(store, job, &name, &db), c.found) << c.what;
    if (!c.found) continue;
    EXPECT_EQ(name, c.name) << c.what;
    EXPECT_EQ(db, c.want_db) << c.what;
  }
  Store store(":memory:");
  std::string name;
  uint32_t db = 0;
  EXPECT_FALSE(ConsoleJobMediaSet(store, 99, &name, &db)) << "no such job";
  // This record is zero at 146, so it names no set.
  EXPECT_FALSE(ConsoleJobMediaSet(store, store.AddJob(JobState::kQueued, {Record(0, 1)}), &name, &db))
      << "a job without a media record";
}

}  // namespace
}  // namespace tapeserver
