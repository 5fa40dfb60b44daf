// Tree population's own parts, without a machine: client type codes and labels, the browse
// reply's checks, session node names, the local backup date, the library selection; and the
// tag rule and redirection records. The trees filled from the stand-in are in sel_tag_test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "admin/trees/sel_redirect.h"
#include "admin/trees/tests/tree_lib_cases.h"
#include "admin/trees/tree_fill.h"
#include "admin/trees/tree_lib.h"
#include "admin/trees/tree_node.h"

namespace kvadmin {
namespace {

using testing::Enc;
using testing::Readable;

// Drives the functions behind the trees directly, on hand-built bytes and tables, and compares
// what comes back. Small builders write browse replies and session records at fixed byte offsets,
// which lets one case give a wrong length or leave a name unended while the rest stays valid.
// Paths are written with readable codes, encoded before a call and decoded again for comparison.
// The library selection is state shared by the calls on it, so that test clears it at both ends
// and each of its steps builds on the ones before. The level reader gets its answers from scripted
// callbacks, which makes repeated and failing list calls repeatable.
TEST(TreeClientTypes, NodeTypesAndLabelsOfClientWords) {
  struct Case {
    uint16_t word;
    int type;
    const char* label;          // of the client type
    const char* group_label;    // of its group (type - 62), plural
  };
  const Case cases[] = {
      {0x0001, 68, "MS-DOS Client Pump", "MS-DOS Client Pumps"},
      {0x0007, 80, "Windows Client Pump", "Windows Client Pumps"},
      {0x000B, 66, "Misc. Client Pump", "Misc. Client Pumps"},          // past the O/S codes
      {0x0082, 90, "Netware 3.x Passive Client", "Netware 3.x Passive Clients"},
      {0x0042, 110, "Netware 3.x TSA Client", "Netware 3.x TSA Clients"},
      {0x00C2, 106, "Misc. TSA Client", "Misc. TSA Clients"},           // TSA first; 0x82 is no O/S code
      {0x004A, 126, "NDS TSA Client", "NDS TSA Clients"},
      {0x0049, 124, "Netware 4.x TSA Client", "Netware 4.x TSA Clients"},
  };
  for (const Case& c : cases) {
    const int type = TREE_ClientNodeType(c.word);
    // A failure prints the word in hexadecimal, the form in which the table above gives it.
    EXPECT_EQ(type, c.type) << std::hex << c.word;
    char label[64];
    TREE_FormatClientType(label, sizeof label, type, false);
    EXPECT_STREQ(label, c.label) << type;
    // The group's type comes from the client's by taking off 62: 68 asks for the label of 6, and
    // 126 for that of 64. The last argument chooses the plural.
    TREE_FormatClientType(label, sizeof label, type - 62, true);
    EXPECT_STREQ(label, c.group_label) << type;
  }
  char label[64];
  TREE_FormatClientType(label, sizeof label, 200, false);   // out of range: entry 0
  EXPECT_STREQ(label, "Misc. Client Pump");
}

// A reply buffer as the browse fills it.
std::vector<uint8_t> ItemReply(const std::string& path, uint16_t kind, size_t declared_length) {
  // Five bytes of header, 90 of fixed fields, the path from byte 95 and one zero byte after it. A
  // path of 14 bytes makes a buffer of 110.
  std::vector<uint8_t> b(5 + 90 + path.size() + 1, 0);
  // The first byte is 1 for an item. ClientReply leaves it 0, and the parser is expected to report
  // a client there.
  b[0] = 1;
  b[5 + 84] = static_cast<uint8_t>(kind);
  // The declared length is written low byte first and is independent of the path really stored, so
  // a case can declare more than it holds.
  b[5 + 88] = static_cast<uint8_t>(declared_length);
  b[5 + 89] = static_cast<uint8_t>(declared_length >> 8);
  std::memcpy(b.data() + 95, path.data(), path.size());
  return b;
}

// The client counterpart of ItemReply: 5 bytes of header and a record of 106. The name field is
// the record's first 80 bytes. A shorter name is ended by the zero fill, while one of 80 bytes or
// more fills the field and leaves no end inside it.
std::vector<uint8_t> ClientReply(const std::string& name, uint16_t state) {
  std::vector<uint8_t> b(5 + 106, 0);
  std::memcpy(b.data() + 5, name.data(), std::min<size_t>(name.size(), 80));
  b[5 + 80] = static_cast<uint8_t>(state);
  // The type word and the first address byte get fixed values, 7 and 0xAA, which the test reads
  // back to show that each field is taken from its own offset.
  b[5 + 82] = 0x07;
  b[5 + 94] = 0xAA;
  return b;
}

// With the 14-byte path the item's buffer is 110 bytes and the path ends at 109. Declaring 54
// bytes would reach 149, past what came; receiving 99 bytes stops four bytes into the path; a
// capacity of 109 is one less than was built. Each of these must be refused, as the parser may not
// read by the declared length alone.
TEST(TreeBrowseReply, LengthsAreCheckedAgainstWhatCameAndTheBuffer) {
  const std::string path = Enc("WS1<8>C<2>docs<3>");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t received;    // 0: all of bytes
    size_t capacity;    // 0: bytes.size()
    bool ok;
  };
  std::vector<uint8_t> inner_nul = ItemReply(path, 2, path.size());
  // Byte 98 is the 01h that follows "WS1". Zeroing it would end a C string after three characters
  // while the declared length still says 14.
  inner_nul[95 + 3] = 0;
  // State 0 puts a zero byte directly after the 80-byte name. The refusal expected below shows
  // that an end found past the field does not count.
  std::vector<uint8_t> unended_client = ClientReply(std::string(80, 'N'), 0);
  const Case cases[] = {
      {"an item", ItemReply(path, 2, path.size()), 0, 0, true},
      {"a name length past the bytes received", ItemReply(path, 2, path.size() + 40), 0, 0, false},
      {"a name length past the buffer", ItemReply(path, 2, path.size()), 0, 95 + path.size(), false},
      {"fewer bytes received than the path", ItemReply(path, 2, path.size()), 95 + 4, 0, false},
      {"a zero inside the path", inner_nul, 0, 0, false},
      {"an empty path", ItemReply("", 2, 0), 0, 0, false},
      {"a record shorter than its fields", std::vector<uint8_t>(60, 1), 0, 0, false},
      {"a client", ClientReply(Enc("WS1<8>"), 6), 0, 0, true},
      {"a client name without its end in 80 bytes", unended_client, 0, 0, false},
      {"a client record cut short", ClientReply("WS1", 0), 50, 0, false},
  };
  for (const Case& c : cases) {
    TREE_tBrowseReply r;
    // Zero stands for "the whole buffer" in both columns, so this table cannot express a reply of
    // no bytes at all.
    const size_t received = c.received != 0 ? c.received : c.bytes.size();
    const size_t capacity = c.capacity != 0 ? c.capacity : c.bytes.size();
    EXPECT_EQ(TREE_ParseBrowseReply(c.bytes.data(), received, capacity, &r), c.ok) << c.what;
  }
  TREE_tBrowseReply r;
  const std::vector<uint8_t> item = ItemReply(path, 2, path.size());
  ASSERT_TRUE(TREE_ParseBrowseReply(item.data(), item.size(), item.size(), &r));
  EXPECT_FALSE(r.client);
  EXPECT_EQ(r.item.path, path);
  const std::vector<uint8_t> client = ClientReply(Enc("WS1<8>"), 6);
  // The same result is used for the second parse, so the call has to turn the client flag from
  // false to true and fill the client's fields.
  ASSERT_TRUE(TREE_ParseBrowseReply(client.data(), client.size(), client.size(), &r));
  EXPECT_TRUE(r.client);
  EXPECT_EQ(r.c.name, "WS1") << "the client code is cut off";
  EXPECT_EQ(r.c.state, 6);
  EXPECT_EQ(r.c.type_word, 7);
  EXPECT_EQ(r.c.address[0], 0xAA);
}

// The name is what remains of the item's path once the parent's path is taken off the front and a
// closing separator code off the end. "WS1<8>C<2>docs<3>" below "WS1<8>C<2>" leaves "docs<3>" and
// so "docs"; "a.txt" has no code to lose. The item must start with the whole parent path and have
// something left after both cuts.
TEST(TreeBrowseReply, AnItemsNameIsItsPathBelowTheParent) {
  struct Case {
    const char* item;
    const char* parent;
    bool ok;
    const char* name;
  };
  const Case cases[] = {
      {"WS1<8>C<2>", "WS1<8>", true, "C"},
      {"WS1<8>C<2>docs<3>", "WS1<8>C<2>", true, "docs"},
      {"WS1<8>C<2>docs<3>a.txt", "WS1<8>C<2>docs<3>", true, "a.txt"},
      {"WS2<8>C<2>docs<3>a.txt", "WS1<8>C<2>docs<3>", false, ""},   // not below the level asked for
      {"WS1<8>C<2>", "WS1<8>C<2>", false, ""},                      // the parent itself
      {"WS1<8>C<2><3>", "WS1<8>C<2>", false, ""},                   // nothing left without the code
      {"WS1<8>", "WS1<8>C<2>", false, ""},
  };
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(TREE_ItemName(Enc(c.item), Enc(c.parent), &name), c.ok) << c.item;
    // The name is compared only after success; a refused item says nothing about what the string
    // then holds.
    if (c.ok) EXPECT_EQ(name, c.name) << c.item;
  }
}

// Builds a 134-byte record with the description in bytes 0 to 79, the number at 80, the date at
// 84, the type at 122 and a 16-bit word at 130. The numbers are copied in the machine's own byte
// order. A description of 80 bytes or more leaves no zero inside its field.
std::vector<uint8_t> SessionRecord(const char* description, uint32_t number, ZNT_tDateTime at, uint32_t type,
                                   int16_t word130) {
  std::vector<uint8_t> r(134, 0);
  std::memcpy(r.data(), description, std::min<size_t>(std::strlen(description), 80));
  std::memcpy(r.data() + 80, &number, 4);
  DT_Store(&at, r.data() + 84);
  std::memcpy(r.data() + 122, &type, 4);
  std::memcpy(r.data() + 130, &word130, 2);
  return r;
}

// Takes a calendar date and stores it as the structure counts: years from 1900 and months from 0,
// so March 2000 becomes year 100, month 2. The daylight-saving value is passed through unchecked,
// which lets a test hand in 7 as a flag that was never computed.
ZNT_tDateTime At(int year, int month, int day, int h, int m, int s, int dst) {
  ZNT_tDateTime t{};
  t.years = static_cast<int16_t>(year - 1900);
  t.month = static_cast<int16_t>(month - 1);
  t.day = static_cast<int16_t>(day);
  t.hours = static_cast<int16_t>(h);
  t.minutes = static_cast<int16_t>(m);
  t.seconds = static_cast<int16_t>(s);
  t.dst = static_cast<int16_t>(dst);
  return t;
}

TEST(TreeSessions, NodeNamesAndTypes) {
  TREE_tSession s;
  const std::vector<uint8_t> night = SessionRecord("Nightly", 42, At(1999, 12, 31, 23, 59, 58, 0), 1, 0);
  ASSERT_TRUE(TREE_ParseSession(night.data(), &s));
  // The name joins set, cartridge, a ten-digit number, the date as yymmdd, the time as hhmmss with
  // the flag digit behind it, and the description. 23:59:58 with flag 0 therefore reads 2359580.
  const std::string name = TREE_FormatSessionName("WEEK", "TAPE1", s);
  EXPECT_EQ(Readable(name), "WEEK<>>TAPE1<=>0000000042<<>991231\t2359580\tNightly");
  EXPECT_EQ(TREE_SessionNumber(name), 42u);
  // The date key drops the flag digit: 2359580 in the name gives 235958.
  EXPECT_EQ(TREE_SessionDateKey(name), "991231\t235958");
  // Daylight saving: the hour one up and the flag digit after the time.
  const std::vector<uint8_t> summer = SessionRecord("Noon", 7, At(2000, 7, 4, 12, 0, 0, 1), 2, 0);
  ASSERT_TRUE(TREE_ParseSession(summer.data(), &s));
  EXPECT_EQ(Readable(TREE_FormatSessionName("", "T", s)), "<>>T<=>0000000007<<>000704\t1300001\tNoon");
  // A flag that was never computed is computed from the date first.
  const std::vector<uint8_t> unknown = SessionRecord("Jan", 8, At(2000, 1, 10, 9, 0, 0, 7), 1, 0);
  ASSERT_TRUE(TREE_ParseSession(unknown.data(), &s));
  EXPECT_EQ(Readable(TREE_FormatSessionName("A", "T", s)), "A<>>T<=>0000000008<<>000110\t0900000\tJan");

  // A description that fills its 80 bytes without an end is not used.
  std::vector<uint8_t> unended = night;
  std::memset(unended.data(), 'D', 80);
  EXPECT_FALSE(TREE_ParseSession(unended.data(), &s));

  // Seen again on a second cartridge: one name listing both, each once.
  const std::string on_two = TREE_MergeSessionNames(name, Enc("WEEK<>>TAPE2<=>0000000042<<>x"));
  EXPECT_EQ(Readable(on_two), "WEEK<>>TAPE1<>>TAPE2<=>0000000042<<>991231\t2359580\tNightly");
  // The second cartridge is already listed, so a repeated merge must return the name unchanged. In
  // both merges the date and description stay those of the first name, not the "x" of the second.
  EXPECT_EQ(TREE_MergeSessionNames(on_two, Enc("WEEK<>>TAPE2<=>0000000042<<>x")), on_two);
  EXPECT_EQ(TREE_SessionCartridges(on_two), (std::vector<std::string>{"TAPE1", "TAPE2"}));


  struct TypeCase {
    uint32_t type;
    int16_t word130;
    int node_type;
  };
  // The word at 130 is varied for type 0 alone, where 0 gives 168 and 1 gives 169. Type 9, outside
  // the 0 to 4 tried before it, gives 169 even with the word at 0.
  const TypeCase types[] = {{1, 0, 165}, {2, 0, 167}, {3, 0, 167}, {4, 0, 168}, {0, 0, 168}, {0, 1, 169}, {9, 0, 169}};
  for (const TypeCase& c : types) {
    // Only two fields are set and no record is parsed, so the node type has to follow from these
    // two.
    TREE_tSession rec;
    rec.type = c.type;
    rec.word130 = c.word130;
    EXPECT_EQ(TREE_SessionNodeType(TREE_SessionType(rec)), c.node_type) << c.type << "/" << c.word130;
  }
}

// The lowest time field that is not zero goes down by one and the fields below it stay 0: 10:15:00
// becomes 10:14:00, not 10:14:59. At midnight the day itself goes down.
TEST(TreeLocalDates, TheBackupDateOfAnArchivedFileIsOneUnitOlder) {
  struct Case {
    ZNT_tDateTime from;
    ZNT_tDateTime to;
  };
  const Case cases[] = {
      {At(1995, 6, 15, 10, 15, 30, 0), At(1995, 6, 15, 10, 15, 29, 0)},
      {At(1995, 6, 15, 10, 15, 0, 0), At(1995, 6, 15, 10, 14, 0, 0)},    // no borrowing between fields
      {At(1995, 6, 15, 10, 0, 0, 0), At(1995, 6, 15, 9, 0, 0, 0)},
      {At(1995, 6, 15, 0, 0, 0, 0), At(1995, 6, 14, 0, 0, 0, 0)},
      // Day 1 would become day 0: the day before through the calendar.
      {At(2000, 3, 1, 0, 0, 0, 0), At(2000, 2, 29, 0, 0, 0, 0)},
      {At(2000, 1, 1, 0, 0, 0, 0), At(1999, 12, 31, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    ZNT_tDateTime t = c.from;
    TREE_MakeOneUnitOlder(&t);
    // Six fields are flattened into a vector, so one comparison covers them and a failure prints
    // both dates. The daylight-saving flag is left out of the comparison.
    const auto fields = [](const ZNT_tDateTime& d) {
      return std::vector<int>{d.years, d.month, d.day, d.hours, d.minutes, d.seconds};
    };
    EXPECT_EQ(fields(t), fields(c.to)) << c.from.day << " " << c.from.hours << ":" << c.from.minutes << ":"
                                       << c.from.seconds;
  }
}

TEST(TreeLibrarySelection, ChoosingSessionsOnTwoCartridgesAndTakingThemOut) {
  // The selection outlives a single test, so anything chosen earlier has to go before the counts
  // below can hold.
  TREE_LibClear();
  // A session on two cartridges is chosen on both.
  ASSERT_TRUE(TREE_LibSelect("DAILY", "WEEK", "TAPE1", 7, "n7"));
  ASSERT_TRUE(TREE_LibSelect("DAILY", "WEEK", "TAPE2", 7, "n7"));
  ASSERT_TRUE(TREE_LibSelect("DAILY", "WEEK", "TAPE1", 3, Enc("WEEK<>>TAPE1<=>0000000003<<>000101\t0100000\tFirst").c_str()));
  // The totals read below are brought up to date here: three session nodes, as 7 stands on both
  // cartridges, but two distinct numbers, 7 and 3.
  TREE_LibRecount();
  // A null name stops the question at the level above it, and number 0 asks about the cartridge.
  // The states expected in this test are 0 for nothing chosen, 1 for whole, 2 for partly and 3 for
  // whole with exceptions.
  EXPECT_EQ(TREE_LibState(nullptr, nullptr, nullptr, 0), 2) << "some media sets";
  EXPECT_EQ(TREE_LibState("DAILY", nullptr, nullptr, 0), 2);
  EXPECT_EQ(TREE_LibState("DAILY", "WEEK", "TAPE2", 0), 2);
  EXPECT_EQ(TREE_LibState("DAILY", "WEEK", "TAPE2", 7), 1);
  EXPECT_EQ(TREE_LibState("DAILY", "WEEK", "TAPE2", 3), 0);
  EXPECT_EQ(TREE_LibSelection()->session_nodes, 3u);
  EXPECT_EQ(TREE_LibSelection()->distinct, 2u);
  uint32_t numbers[4];
  EXPECT_EQ(TREE_CollectSelectedSessions(numbers, 4, false), 2u);
  // The array starts uninitialised, so the 0 compared in third place must have been written by the
  // call. This closing zero also takes up room: with space for two numbers the call below returns
  // one.
  EXPECT_EQ(std::vector<uint32_t>(numbers, numbers + 3), (std::vector<uint32_t>{3, 7, 0}));
  EXPECT_EQ(TREE_CollectSelectedSessions(numbers, 4, true), 2u);
  EXPECT_EQ(std::vector<uint32_t>(numbers, numbers + 3), (std::vector<uint32_t>{7, 3, 0}));
  EXPECT_EQ(TREE_CollectSelectedSessions(numbers, 2, false), 1u) << "as many as the array holds";
  std::string set, subset, name, description;
  // The description is the part of the node name after its last tab, which is why session 3 was
  // chosen with a full encoded name while "n7" was enough for the other.
  ASSERT_TRUE(TREE_FindSelectedSession(3, &set, &subset, &name, &description));
  EXPECT_EQ(set + "/" + subset + "/" + description, "DAILY/WEEK/First");

  // Taking 7 out of TAPE2 removes the cartridge, which held nothing else.
  TREE_LibDeselect("DAILY", "WEEK", "TAPE2", 7, false);
  EXPECT_EQ(TREE_LibState("DAILY", "WEEK", "TAPE2", 0), 0);
  // Session 7 was taken out of TAPE2 alone; its entry on TAPE1 is separate and stays chosen.
  EXPECT_EQ(TREE_LibState("DAILY", "WEEK", "TAPE1", 7), 1);
  // A level chosen whole becomes "whole with exceptions" when something below it goes.
  ASSERT_TRUE(TREE_LibSelect("WEEKLY", nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(TREE_LibState("WEEKLY", nullptr, nullptr, 0), 1);
  // The session is entered below the set chosen whole so that the next call has something to
  // remove. The set then goes from state 1 to 3.
  ASSERT_TRUE(TREE_LibSelect("WEEKLY", "A", "T9", 11, "n11"));
  TREE_LibDeselect("WEEKLY", "A", "T9", 11, false);
  EXPECT_EQ(TREE_LibState("WEEKLY", nullptr, nullptr, 0), 3);
  // "Others": the first media set of another name goes.
  TREE_LibDeselect("WEEKLY", nullptr, nullptr, 0, true);
  EXPECT_EQ(TREE_LibState("DAILY", nullptr, nullptr, 0), 0);
  // The set named in the call keeps its state, exceptions included.
  EXPECT_EQ(TREE_LibState("WEEKLY", nullptr, nullptr, 0), 3);
  TREE_LibDeselect("WEEKLY", nullptr, nullptr, 0, false);
  EXPECT_EQ(TREE_LibState(nullptr, nullptr, nullptr, 0), 0) << "no media set left";
  TREE_LibClear();
}

// A level whose server answers from a script: the count, then each list call's number of
// entries (-1: the call fails).
struct ScriptedLevel {
  // Returned by the count callback; a value other than 0 stands for a failed call.
  int16_t count_result = 0;
  uint32_t count = 0;
  std::vector<int> lists;
  // Both the number of list calls made and the index of the next scripted answer.
  size_t calls = 0;
};
// The warning callback receives a name and no context pointer, so its count has to live outside
// the test's locals. It is set back to 0 for each case.
thread_local int t_warnings = 0;

TEST(TreeLibraryLevels, CountPlusOneWithDamagedListsAndTheirWarning) {
  struct Case {
    const char* what;
    ScriptedLevel level;
    uint32_t used;
    size_t calls;
    int warnings;
  };
  // With 3 counted, an answer of 2 is asked for again. If 3 follows, it is used quietly; if 1
  // follows, that single entry is used with a warning. With 2 counted, answers of 3, 4 and 5 each
  // grow by one; the reader stops after the third call with no entries and one warning, though the
  // script has more.
  const Case cases[] = {
      {"the count given back", {0, 3, {3}}, 3, 1, 0},
      {"one more than counted: asked again", {0, 3, {4, 4}}, 4, 2, 0},
      {"fewer, then the count: no warning", {0, 3, {2, 3}}, 3, 2, 0},
      {"fewer twice: used with the warning", {0, 3, {2, 1}}, 1, 2, 1},
      {"growing each time: bounded by the entries it had", {0, 2, {3, 4, 5, 6, 7, 8, 9}}, 0, 3, 1},
      {"a failed list call ends the level quietly", {0, 3, {-1}}, 0, 1, 0},
      {"a failed count call", {static_cast<int16_t>(0x8067), 3, {3}}, 0, 0, 0},
      {"a count of 0 lists nothing", {0, 0, {3}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ScriptedLevel level = c.level;
    t_warnings = 0;
    std::vector<uint8_t> out;
    // No case expects 99, so a count left unset by the reader shows up, also where the level comes
    // out empty.
    uint32_t n = 99;
    TREE_ReadLevel(
        "Cartridge",
        [](void* d, uint32_t* count) {
          auto* l = static_cast<ScriptedLevel*>(d);
          *count = l->count;
          // The count has been filled in even when the result is a failure. The failing case
          // reports 3 entries and still expects no list call, so the result must be looked at
          // before the count.
          return l->count_result;
        },
        [](void* d, uint32_t* count, std::vector<uint8_t>* e) {
          auto* l = static_cast<ScriptedLevel*>(d);
          // Calls beyond the script repeat its last answer, so each script needs at least one
          // entry.
          const int given = l->calls < l->lists.size() ? l->lists[l->calls] : l->lists.back();
          ++l->calls;
          if (given < 0) return static_cast<int16_t>(0x8067);
          // The count is used both ways: on entry the number of entries there is room for, on
          // return the number the server has. The loop below writes no more than the room allows,
          // even when the number returned is larger.
          const uint32_t room = *count;
          *count = static_cast<uint32_t>(given);
          for (uint32_t i = 0; i < std::min<uint32_t>(room, *count); ++i) (*e)[i * 128] = static_cast<uint8_t>('a' + i);
          return static_cast<int16_t>(0);
        },
        &level, 128, &out, &n, [](const char* name) {
          EXPECT_STREQ(name, "Cartridge");
          ++t_warnings;
        });
    EXPECT_EQ(n, c.used) << c.what;
    // The buffer has to be cut to the entries used, 128 bytes each: 3 entries make 384 bytes.
    EXPECT_EQ(out.size(), c.used * 128u) << c.what;
    EXPECT_EQ(level.calls, c.calls) << c.what;
    EXPECT_EQ(t_warnings, c.warnings) << c.what;
  }
}

TEST(SelTagRules, RuleRecordsAndWhatAPendingRuleCovers) {
  struct Case {
    const char* path;
    int kind;
    uint8_t flags;
  };
  const Case cases[] = {
      {"WS1<8>C<2>docs<3>", SEL_kRuleBranch + 1, 0x2D}, {"WS1<8>C<2>docs<3>", SEL_kRuleBranch, 0x2C},
      {"WS1<8>C<2>a.txt", SEL_kRuleFile + 1, 0x23},     {"WS1<8>C<2>a.txt", SEL_kRuleFile, 0x22},
      {"", SEL_kRuleNetwork, 0x2D},   // the whole network: the client code alone
  };
  for (const Case& c : cases) {
    const std::string path = Enc(c.path);
    // Adding 1 to the kind sets the lowest bit of the flag byte: 0x2C becomes 0x2D for a branch,
    // 0x22 becomes 0x23 for a file.
    const std::vector<uint8_t> r = SEL_BuildTagRule(path, c.kind);
    const std::string sent = path.empty() ? std::string("\x01\x08") : path;
    // Ten bytes stand before the path and one zero after it. The 14-byte directory path gives 25
    // bytes and a length byte of 15, as the zero is counted. The empty path is sent as two bytes
    // and gives 13.
    ASSERT_EQ(r.size(), 11 + sent.size()) << c.path;
    const std::vector<uint8_t> head = {c.flags, 0x00, 0x00, 0x3F, static_cast<uint8_t>(sent.size() + 1), 0};
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 6), head) << c.path;
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 6, r.begin() + 10), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(std::string(r.begin() + 10, r.end()), sent + '\0');
  }
  // A file rule covers its own path only; a directory rule everything below it; a path
  // shorter than three bytes every path.
  const SEL_tCover file = SEL_CoverOf(Enc("WS1<8>C<2>a.txt"), true);
  EXPECT_TRUE(SEL_Covers(file, Enc("WS1<8>C<2>a.txt")));
  // One character more and one character less than the rule's path must both fail, so a common
  // beginning is not enough for a file rule.
  EXPECT_FALSE(SEL_Covers(file, Enc("WS1<8>C<2>a.txtx")));
  EXPECT_FALSE(SEL_Covers(file, Enc("WS1<8>C<2>a.tx")));
  const SEL_tCover dir = SEL_CoverOf(Enc("WS1<8>C<2>docs<3>"), false);
  EXPECT_TRUE(SEL_Covers(dir, Enc("WS1<8>C<2>docs<3>plans<3>x")));
  EXPECT_TRUE(SEL_Covers(dir, Enc("WS1<8>C<2>docs<3>")));
  EXPECT_FALSE(SEL_Covers(dir, Enc("WS1<8>C<2>")));
  const SEL_tCover all = SEL_CoverOf(Enc("<8>"), false);
  EXPECT_TRUE(SEL_Covers(all, Enc("WS2<8>D<2>")));
  EXPECT_TRUE(SEL_Covers(all, ""));
}

TEST(SelRedirections, AddingEntriesAndWhereEachPathGoes) {
  std::vector<SEL_tRedirection> list;
  const std::string docs = Enc("WS1<8>C<2>docs<3>"), plans = Enc("WS1<8>C<2>docs<3>plans<3>");
  const std::string save = Enc("WS2<8>D<2>save<3>");
  EXPECT_EQ(SEL_AddRedirectionEntry(&list, docs, save, false, false), SEL_kRedirectAdded);
  // Under the covering redirection an empty target keeps the directory where it was.
  EXPECT_EQ(SEL_AddRedirectionEntry(&list, plans, "", false, false), SEL_kRedirectAdded);
  ASSERT_EQ(list.size(), 2u);
  // A path under "plans" lies below both sources, and the table expects the "plans" entry to
  // decide it, so the order of the list matters.
  EXPECT_EQ(list[0].source, plans) << "the more specific source first";
  struct Case {
    const char* path;
    const char* target;
  };
  const Case cases[] = {
      {"WS1<8>C<2>docs<3>a.txt", "WS2<8>D<2>save<3>a.txt"},
      {"WS1<8>C<2>DOCS<3>b.txt", "WS2<8>D<2>save<3>b.txt"},   // sources without regard to case
      {"WS1<8>C<2>docs<3>plans<3>x.txt", "WS1<8>C<2>docs<3>plans<3>x.txt"},
      {"WS1<8>C<2>other<3>y.txt", "WS1<8>C<2>other<3>y.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(Readable(SEL_RedirectEntries(list, Enc(c.path))), c.target) << c.path;

  // A flat entry sends every file of the branch into the target directory.
  std::vector<SEL_tRedirection> flat;
  // The last two arguments are the exact and the flat flag. With flat set, "plans" and "deep"
  // disappear from the result and only the file name follows the target.
  SEL_AddRedirectionEntry(&flat, docs, save, false, true);
  EXPECT_EQ(Readable(SEL_RedirectEntries(flat, Enc("WS1<8>C<2>docs<3>plans<3>deep<3>x.txt"))), "WS2<8>D<2>save<3>x.txt");
  // An exact entry applies to its source alone.
  std::vector<SEL_tRedirection> exact;
  SEL_AddRedirectionEntry(&exact, Enc("WS1<8>C<2>a.txt"), Enc("WS1<8>C<2>b.txt"), true, false);
  EXPECT_EQ(Readable(SEL_RedirectEntries(exact, Enc("WS1<8>C<2>a.txt"))), "WS1<8>C<2>b.txt");
  EXPECT_EQ(Readable(SEL_RedirectEntries(exact, Enc("WS1<8>C<2>a.txt2"))), "WS1<8>C<2>a.txt2");

  // The same source replaces its entry; an empty target, or the source itself, removes it.
  EXPECT_EQ(SEL_AddRedirectionEntry(&flat, Enc("WS1<8>C<2>DOCS<3>"), Enc("WS3<8>E<2>"), false, false), SEL_kRedirectAdded);
  // "DOCS" and "docs" count as the same source, so the list still has one entry, now with the new
  // target.
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(Readable(flat[0].target), "WS3<8>E<2>");
  EXPECT_EQ(SEL_AddRedirectionEntry(&flat, docs, Enc("WS1<8>C<2>Docs<3>"), false, false), SEL_kRedirectRemoved);
  EXPECT_TRUE(flat.empty());
  // Unlike "plans" earlier, this source has no redirection above it and no entry left to remove,
  // so an empty target changes nothing.
  EXPECT_EQ(SEL_AddRedirectionEntry(&flat, docs, "", false, false), SEL_kRedirectNone);

  // The record the server gets: flat, both lengths with their NUL, both paths.
  const std::vector<uint8_t> r = SEL_RedirectionRecord(SEL_tRedirection{"ab", "xyz", false, true});
  // Each length takes two bytes, low byte first: "ab" with its zero is 3, "xyz" with its zero is
  // 4. Six bytes of header and 3 + 4 of text make 13.
  EXPECT_EQ(r, (std::vector<uint8_t>{1, 0, 3, 0, 4, 0, 'a', 'b', 0, 'x', 'y', 'z', 0}));
}

}  // namespace
}  // namespace kvadmin
