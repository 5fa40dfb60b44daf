// Stream header records: the file example's 93-byte chain, building and searching, and
// walks over hostile chains that must stay inside the buffer and end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/util/stream_hdr.h"
#include "common/util/stream_wire.h"

using namespace common_stream_testprog;

namespace {

// The encoded path of D:\DOC\A.TXT on the station WS1.
const char kPath[] = "WS1\x01\x08" "D\x01\x02" "doc\x01\x03" "a.txt";

// An appended record of its fixed length, built as the pumps build them.
std::vector<uint8_t> Record(const char* type, uint16_t length) {
  // STH_BuildRecord writes a whole 32-byte head, so the scratch buffer must be at least that large
  // even when the wanted record is shorter. With 18 bytes for a DOS1 record the build would return
  // STH_kNoRoom.
  std::vector<uint8_t> r(std::max<size_t>(length, STH_kHeadSize));
  EXPECT_EQ(STH_BuildRecord(r.data(), static_cast<uint32_t>(r.size()), nullptr, type), 0);
  // The build stored 32 as the length, so the record's own length has to replace it before the
  // resize cuts the bytes to match. DOS1 keeps its first 18 bytes, while PUMP with 52 keeps the 32
  // built ones and 20 zeros after them.
  STH_Put16(r.data(), STH_kOffLength, length);
  r.resize(length);
  return r;
}

// The 24 bytes are the 12-byte prefix, a 32-bit kind and a 64-bit byte count. The kind is stored
// unchecked, so a test can ask for values such as 3 that have no bit in the head.
std::vector<uint8_t> Data(uint32_t kind, uint64_t bytes) {
  std::vector<uint8_t> r = Record(STH_kTypeData, STH_kDataSize);
  STH_Put32(r.data(), STH_kOffDataKind, kind);
  STH_Put64(r.data(), STH_kOffDataBytes, bytes);
  return r;
}

// Its 18 bytes are the 12-byte prefix, a 32-bit time and 16 bits of attributes.
std::vector<uint8_t> Dos1(uint32_t time_s, uint16_t attributes) {
  std::vector<uint8_t> r = Record(STH_kTypeDos1, STH_kDos1Size);
  STH_Put32(r.data(), STH_kOffDos1Time, time_s);
  STH_Put16(r.data(), STH_kOffDos1Attributes, attributes);
  return r;
}

// The type is the four bytes after the 4-byte magic and has no terminator, hence the explicit
// length. A missing record gives the text "null", so the tables below can expect it like any type.
std::string Type(const uint8_t* record) {
  return record == nullptr ? "null" : std::string(reinterpret_cast<const char*>(record) + 4, 4);
}

// A 512-byte stream unit holding the example's chain.
struct FileChain {
  // The head must be built first, because each added record changes the head's length, count and
  // type bits. The lengths run 32 + 19 for the name with its terminator = 51, then + 18 for DOS1 =
  // 69, then + 24 for DATA = 93. The checks are EXPECT because a fatal ASSERT returns a value and
  // does not compile in a constructor.
  FileChain() : unit(512, 0) {
    EXPECT_EQ(STH_BuildRecord(head(), size(), kPath, "ZQFH"), 0);
    EXPECT_EQ(STH_AddRecord(head(), size(), Dos1(760000000, 0x20).data()), 0);
    EXPECT_EQ(STH_AddRecord(head(), size(), Data(STH_kDataKindFile, 600).data()), 0);
  }
  uint8_t* head() { return unit.data(); }
  uint32_t size() const { return static_cast<uint32_t>(unit.size()); }
  // The returned record pointers point into this buffer, so resizing it would invalidate them.
  std::vector<uint8_t> unit;
};

TEST(StreamHeader, FileExampleChainIs93Bytes) {
  FileChain c;
  uint8_t* h = c.head();
  // Magic, type and the little-endian chain length come first. The length in the head covers the
  // whole chain, 93, and not just the head's own 51 bytes.
  const uint8_t prefix[] = {0xCC, 0x33, 0x54, 0x4D, 'Z', 'Q', 'F', 'H', 93, 0, 5, 0};
  EXPECT_EQ(std::memcmp(h, prefix, sizeof prefix), 0);
  EXPECT_EQ(STH_Get16(h, STH_kOffNameLength), 19);
  EXPECT_EQ(std::memcmp(h + STH_kOffName, kPath, 19), 0);
  // Two type bits are set, one for DOS1 and one for DATA. The kinds field below has the single bit
  // of the file kind.
  EXPECT_EQ(STH_Get32(h, STH_kOffRecordTypes), 0x21u);
  EXPECT_EQ(STH_Get32(h, STH_kOffDataKinds), 0x01u);
  EXPECT_EQ(STH_Count(h), 2);
  EXPECT_EQ(STH_Get32(h, STH_kOffTime), 0u);
  EXPECT_EQ(STH_Get32(h, STH_kOffItemFlags), 0u);

  // The first record starts right after the name, at 51, and the next one at 51 + 18 = 69, with no
  // padding between them.
  EXPECT_EQ(STH_GetRecord(h, c.size(), 0), h + 51);
  EXPECT_EQ(STH_GetRecord(h, c.size(), 1), h + 51 + 18);
  EXPECT_EQ(STH_GetRecord(h, c.size(), 2), nullptr) << "n equal to the count";
  EXPECT_EQ(STH_FindRecord(h, c.size(), STH_kTypeDos1), h + 51);
  EXPECT_EQ(STH_FindRecord(h, c.size(), STH_kTypeTrlr), nullptr);
  EXPECT_EQ(STH_Get32(STH_FindRecord(h, c.size(), STH_kTypeDos1), STH_kOffDos1Time),
            760000000u);
  EXPECT_EQ(STH_FindData(h, c.size(), 1), h + 69);
  EXPECT_EQ(STH_FindData(h, c.size(), 2), nullptr);
  EXPECT_EQ(STH_DataTotal(h, c.size()), 600u);
  EXPECT_EQ(STH_HasEmptyData(h, c.size()), 0);
  // The unit is 512 bytes and the chain only 93: a buffer longer than the chain is valid.
  EXPECT_EQ(STH_CheckChain(h, c.size()), STH_kOk);

  // Iteration ends exactly at the chain's length, the bytes after it being zero.
  uint8_t* pos = nullptr;
  // A null position starts the walk, and each call moves it to the record it returns. At the end
  // it is null again, so one more call with it would start over.
  EXPECT_EQ(Type(STH_NextRecord(h, c.size(), &pos)), "DOS1");
  EXPECT_EQ(Type(STH_NextRecord(h, c.size(), &pos)), "DATA");
  EXPECT_EQ(STH_NextRecord(h, c.size(), &pos), nullptr);
  EXPECT_EQ(pos, nullptr);
}

TEST(StreamHeader, RecordWithoutANameIs32Bytes) {
  uint8_t buf[64];
  // The fill is not zero, so any byte that the build fails to clear shows up in the loop below.
  std::memset(buf, 0xEE, sizeof buf);
  ASSERT_EQ(STH_BuildRecord(buf, sizeof buf, nullptr, "PPDN"), 0);
  EXPECT_EQ(STH_Length(buf), 32);
  EXPECT_EQ(STH_Get16(buf, STH_kOffNameLength), 0);
  for (size_t i = STH_kPrefixSize; i < STH_kOffNameLength; ++i) EXPECT_EQ(buf[i], 0) << i;
  ASSERT_EQ(STH_AddRecord(buf, sizeof buf, Data(2, 7).data()), 0);
  EXPECT_EQ(STH_GetRecord(buf, sizeof buf, 0), buf + 32);

  // One byte less than a bare head needs.
  uint8_t pos_buf[31];
  EXPECT_EQ(STH_BuildRecord(pos_buf, sizeof pos_buf, nullptr, "PPDN"), STH_kNoRoom);
  uint8_t named[40];
  EXPECT_EQ(STH_BuildRecord(named, sizeof named, "12345678", "ZQDH"), STH_kNoRoom)
      << "32 + 9 bytes in 40";
  // Seven characters and the terminator make 8, so 32 + 8 fills the 40 bytes exactly. The
  // eight-character name above needs 41.
  EXPECT_EQ(STH_BuildRecord(named, sizeof named, "1234567", "ZQDH"), 0);
  EXPECT_EQ(STH_Length(named), 40);
}

TEST(StreamHeader, DataKindsSetTheirBitsOnlyForPowersOfTwo) {
  struct Case {
    uint32_t kind;
    uint32_t kind_bits;
  };
  // Kinds 1, 2, 4, 8 and 16 set the bit of their own value. 0 and 3 are not single bits and set
  // none; 32 and 0x80000000 are single bits but get none either.
  const Case cases[] = {{1, 0x01}, {2, 0x02}, {4, 0x04}, {8, 0x08}, {16, 0x10},
                        {0, 0},    {3, 0},    {32, 0},   {0x80000000u, 0}};
  for (const Case& c : cases) {
    uint8_t buf[128] = {};
    ASSERT_EQ(STH_BuildRecord(buf, sizeof buf, nullptr, "ZQFH"), 0);
    ASSERT_EQ(STH_AddRecord(buf, sizeof buf, Data(c.kind, 1000).data()), 0);
    EXPECT_EQ(STH_Get32(buf, STH_kOffRecordTypes), STH_kBitData) << c.kind;
    EXPECT_EQ(STH_Get32(buf, STH_kOffDataKinds), c.kind_bits) << c.kind;
    // Without a kind bit the data functions see no data.
    EXPECT_EQ(STH_DataTotal(buf, sizeof buf), c.kind_bits ? 1000u : 0u) << c.kind;
    // The search by kind does not depend on the kind bits. A record of kind 3 adds nothing to the
    // total, yet a search for kind 3 returns it.
    EXPECT_NE(STH_FindData(buf, sizeof buf, c.kind), nullptr) << c.kind;
  }
}

TEST(StreamHeader, EveryRecordTypeSetsItsBitAndUnknownTypesNone) {
  uint8_t buf[512] = {};
  ASSERT_EQ(STH_BuildRecord(buf, sizeof buf, "WS1\x01\x08", "ZQPH"), 0);
  const struct {
    const char* type;
    uint16_t length;
  } records[] = {{"DOS1", 18}, {"NW23", 22}, {"NWMC", 16}, {"PUMP", 52},
                 {"TRLR", 40}, {"DATA", 24}, {"NWNS", 20}, {"ABCD", 14}};
  for (const auto& r : records) {
    ASSERT_EQ(STH_AddRecord(buf, sizeof buf, Record(r.type, r.length).data()), 0) << r.type;
  }
  // Seven known types give the seven bits of 0x7F. ABCD sets none but is still counted and
  // reachable by its number, 7.
  EXPECT_EQ(STH_Get32(buf, STH_kOffRecordTypes), 0x7Fu);
  EXPECT_EQ(STH_Count(buf), 8);
  EXPECT_EQ(Type(STH_GetRecord(buf, sizeof buf, 7)), "ABCD");
  EXPECT_EQ(Type(STH_FindRecord(buf, sizeof buf, "NWNS")), "NWNS");
  EXPECT_EQ(STH_CheckChain(buf, sizeof buf), STH_kOk);
}

TEST(StreamHeader, SeveralDataRecordsAddUpAndAnEmptyOneShows) {
  uint8_t buf[256] = {};
  ASSERT_EQ(STH_BuildRecord(buf, sizeof buf, "WS1\x01\x08", "ZQFH"), 0);
  ASSERT_EQ(STH_AddRecord(buf, sizeof buf, Data(1, 0x1'0000'0005ull).data()), 0);
  ASSERT_EQ(STH_AddRecord(buf, sizeof buf, Dos1(0, 0).data()), 0);
  ASSERT_EQ(STH_AddRecord(buf, sizeof buf, Data(2, 0).data()), 0);
  ASSERT_EQ(STH_AddRecord(buf, sizeof buf, Data(4, 100).data()), 0);
  EXPECT_EQ(STH_Get32(buf, STH_kOffDataKinds), 0x07u);
  // The first size, 0x100000005, contributes only 5, so the sum is 5 + 0 + 100. The record itself
  // keeps all 64 bits, as the STH_Get64 check shows.
  EXPECT_EQ(STH_DataTotal(buf, sizeof buf), 105u) << "the low 32 bits of each size";
  EXPECT_EQ(STH_HasEmptyData(buf, sizeof buf), 1);
  EXPECT_EQ(STH_Get64(STH_FindData(buf, sizeof buf, 1), STH_kOffDataBytes), 0x1'0000'0005ull);
  // The walk by type passes over the DOS1 record that lies between the DATA records, so it yields
  // three of the four.
  uint8_t* pos = nullptr;
  int found = 0;
  while (STH_FindNext(buf, sizeof buf, &pos, STH_kTypeData) != nullptr) ++found;
  EXPECT_EQ(found, 3);
}

TEST(StreamHeader, AddingChecksTheRoomAndTheRecord) {
  std::vector<uint8_t> buf(51 + 18 + 23, 0);  // one byte short of the DATA record
  ASSERT_EQ(STH_BuildRecord(buf.data(), static_cast<uint32_t>(buf.size()), kPath, "ZQFH"), 0);
  ASSERT_EQ(STH_AddRecord(buf.data(), static_cast<uint32_t>(buf.size()), Dos1(1, 2).data()), 0);
  // The whole buffer is compared, head included: a refused record must not leave a changed length,
  // count or type bit behind.
  const std::vector<uint8_t> before = buf;
  EXPECT_EQ(STH_AddRecord(buf.data(), static_cast<uint32_t>(buf.size()), Data(1, 600).data()),
            STH_kNoRoom);
  EXPECT_EQ(buf, before) << "nothing written";
  std::vector<uint8_t> stub = Record("DATA", STH_kDataSize);
  // A length of 0 would fit the 23 bytes left, so this refusal comes from the check of the record
  // and not from the check for room.
  STH_Put16(stub.data(), STH_kOffLength, 0);
  EXPECT_EQ(STH_AddRecord(buf.data(), static_cast<uint32_t>(buf.size()), stub.data()),
            STH_kBadChain);
  EXPECT_EQ(buf, before);
}

// --- Hostile chains --------------------------------------------------------------------------

// The example chain, altered, in a buffer of exactly `size` bytes (so that the sanitizer
// catches any read past it).
struct HostileCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*alter)(std::vector<uint8_t>& chain);
  size_t size;              // 0: the chain's 93 bytes
  const char* first;        // STH_GetRecord(0)
  const char* second;       // STH_GetRecord(1)
  const char* data;         // STH_FindRecord("DATA")
  int iterated;             // records STH_NextRecord yields
  int16_t check;
};

TEST(StreamHeader, HostileChainsStayInsideTheBufferAndEnd) {
  // The numbers 51 + 8 and 69 + 8 are the length fields of the two records. A record's length
  // locates its successor, so a bad one ends the walk there: 11 is below the 12-byte prefix, and
  // 69 + 25 = 94 passes the chain's 93. An oversized chain length or count leaves both records
  // reachable, since the buffer and the chain end still bound the walk, and only STH_CheckChain
  // objects. With a count of 0 nothing is yielded although the bytes are there, and the check
  // accepts it.
  const HostileCase cases[] = {
      {"sound", [](std::vector<uint8_t>&) {}, 0, "DOS1", "DATA", "DATA", 2, STH_kOk},
      {"first record length 0", [](std::vector<uint8_t>& c) { STH_Put16(c.data(), 51 + 8, 0); },
       0, "null", "null", "null", 0, STH_kBadChain},
      {"first record length 11",
       [](std::vector<uint8_t>& c) { STH_Put16(c.data(), 51 + 8, 11); }, 0, "null", "null",
       "null", 0, STH_kBadChain},
      {"second record length 0",
       [](std::vector<uint8_t>& c) { STH_Put16(c.data(), 69 + 8, 0); }, 0, "DOS1", "null",
       "null", 1, STH_kBadChain},
      {"second record past the chain",
       [](std::vector<uint8_t>& c) { STH_Put16(c.data(), 69 + 8, 25); }, 0, "DOS1", "null",
       "null", 1, STH_kBadChain},
      {"first record 0xFFFF long",
       [](std::vector<uint8_t>& c) { STH_Put16(c.data(), 51 + 8, 0xFFFF); }, 0, "null", "null",
       "null", 0, STH_kBadChain},
      {"chain length beyond the buffer",
       [](std::vector<uint8_t>& c) { STH_Put16(c.data(), STH_kOffLength, 0xFFFF); }, 0, "DOS1",
       "DATA", "DATA", 2, STH_kBadChain},
      {"buffer ends inside the DATA record", [](std::vector<uint8_t>&) {}, 80, "DOS1", "null",
       "null", 1, STH_kBadChain},
      {"chain length ends inside the DATA record",
       [](std::vector<uint8_t>& c) { STH_Put16(c.data(), STH_kOffLength, 80); }, 0, "DOS1",
       "null", "null", 1, STH_kBadChain},
      {"chain length below the head",
       [](std::vector<uint8_t>& c) { STH_Put16(c.data(), STH_kOffLength, 12); }, 0, "null",
       "null", "null", 0, STH_kBadChain},
      {"name length past the buffer",
       [](std::vector<uint8_t>& c) { STH_Put16(c.data(), STH_kOffNameLength, 0xFFF0); }, 0,
       "null", "null", "null", 0, STH_kBadChain},
      {"second record without the magic", [](std::vector<uint8_t>& c) { c[69] = 0; }, 0, "DOS1",
       "null", "null", 1, STH_kBadChain},
      {"count above the records",
       [](std::vector<uint8_t>& c) { STH_Put16(c.data(), STH_kOffCount, 60000); }, 0, "DOS1",
       "DATA", "DATA", 2, STH_kBadChain},
      {"count 0", [](std::vector<uint8_t>& c) { STH_Put16(c.data(), STH_kOffCount, 0); }, 0,
       "null", "null", "null", 0, STH_kOk},
      {"buffer smaller than a head", [](std::vector<uint8_t>&) {}, 31, "null", "null", "null", 0,
       STH_kBadChain},
  };
  for (const HostileCase& c : cases) {
    FileChain fc;
    std::vector<uint8_t> chain(fc.unit.begin(), fc.unit.begin() + 93);
    // The alterations write at fixed offsets, up to byte 78, without looking at the size. They
    // therefore run on the full 93 bytes, before the cut to 80 or 31.
    c.alter(chain);
    chain.resize(c.size ? c.size : 93);
    uint8_t* h = chain.data();
    const auto size = static_cast<uint32_t>(chain.size());
    EXPECT_EQ(Type(STH_GetRecord(h, size, 0)), c.first) << c.name;
    EXPECT_EQ(Type(STH_GetRecord(h, size, 1)), c.second) << c.name;
    EXPECT_EQ(Type(STH_FindRecord(h, size, STH_kTypeData)), c.data) << c.name;
    // The limit of 100 in the loop turns a walk that never ends into a failed count instead of a
    // hung test.
    int iterated = 0;
    uint8_t* pos = nullptr;
    while (STH_NextRecord(h, size, &pos) != nullptr && iterated < 100) ++iterated;
    EXPECT_EQ(iterated, c.iterated) << c.name;
    EXPECT_EQ(STH_CheckChain(h, size), c.check) << c.name;
    // The data functions end too, and see only sound records.
    const bool data_found = std::string(c.data) == "DATA";
    // The head's kind bit stays set in each case, so a total of 0 comes from the walk not reaching
    // the DATA record.
    EXPECT_EQ(STH_DataTotal(h, size), data_found && size >= 32 ? 600u : 0u) << c.name;
    // A record that is broken or cut off is not reported as empty data.
    EXPECT_EQ(STH_HasEmptyData(h, size), 0) << c.name;
  }
}

// --- Dates -----------------------------------------------------------------------------------

TEST(StreamHeader, DatesConvertWithTheirDerivedFields) {
  struct Case {
    // Years count from 1900 and months from 0, so {94, 6, 4} is 4 July 1994.
    int16_t date[6];
    int16_t yearday, weekday, dst;
  };
  // Yearday counts from 0 and weekday from Sunday as 0. For 4 July the six months before give 181
  // days, and 181 + 4 - 1 = 184. 29 February 2000 gives 31 + 29 - 1 = 59.
  const Case cases[] = {
      {{94, 6, 4, 12, 30, 15}, 184, 1, 1},   // Monday 4 July 1994
      {{94, 0, 15, 8, 0, 0}, 14, 6, 0},      // Saturday 15 January 1994
      {{100, 1, 29, 23, 59, 59}, 59, 2, 0},  // Tuesday 29 February 2000
  };
  for (const Case& c : cases) {
    ZNT_tDateTime dt{};
    STH_DateToTm(c.date, &dt);
    EXPECT_EQ(dt.years, c.date[0]);
    EXPECT_EQ(dt.month, c.date[1]);
    EXPECT_EQ(dt.day, c.date[2]);
    EXPECT_EQ(dt.hours, c.date[3]);
    EXPECT_EQ(dt.minutes, c.date[4]);
    EXPECT_EQ(dt.seconds, c.date[5]);
    EXPECT_EQ(dt.yearday, c.yearday) << c.date[0] << "/" << c.date[1] << "/" << c.date[2];
    EXPECT_EQ(dt.weekday, c.weekday) << c.date[0] << "/" << c.date[1] << "/" << c.date[2];
    EXPECT_EQ(dt.dst, c.dst) << c.date[0] << "/" << c.date[1] << "/" << c.date[2];
    // STH_TmToDate writes a seventh element, always expected as 0, while STH_DateToTm is given
    // only six. The -1 fill proves that the 0 was written; an array of six would be overrun.
    int16_t back[7] = {-1, -1, -1, -1, -1, -1, -1};
    STH_TmToDate(&dt, back);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], c.date[i]) << i;
    EXPECT_EQ(back[6], 0);
  }
  // Calendar seconds go through the local-time conversions (UTC off a machine).
  ZNT_tDateTime epoch{};
  // One day and one hour after the epoch is 2 January 1970, 01:00, when local time is UTC. Another
  // zone would shift the hour and could shift the day.
  STH_TimeToTm(86400 + 3600, &epoch);
  EXPECT_EQ(epoch.years, 70);
  EXPECT_EQ(epoch.day, 2);
  EXPECT_EQ(epoch.hours, 1);
  EXPECT_EQ(STH_TmToTime(&epoch), 86400 + 3600);
}

}  // namespace
