// The job database upgrade on files built in the previous layout: the field maps byte for
// byte (every unlisted byte zero), the switch inversion and the detail flags, the template
// sets moved behind the other records, and the results with the files left as they were on
// every failure.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "setup/jdb_layout.h"
#include "setup/kvsetup.h"

namespace kvsetup {
namespace {

using jdb::Get16;
using jdb::Get32;

// The step of 7 shares no factor with 256, so any 256 bytes in a row are all different. A field
// copied from a wrong offset therefore shows up unless it is off by a multiple of 256. The seed
// shifts the values, so records can be told apart.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 31 + 1) & 0xFF);
  return s;
}
void Put16(std::string& s, size_t at, uint16_t v) { jdb::Put16(reinterpret_cast<uint8_t*>(&s[at]), v); }
void Put32(std::string& s, size_t at, uint32_t v) { jdb::Put32(reinterpret_cast<uint8_t*>(&s[at]), v); }
uint32_t At32(const std::string& s, size_t at) { return Get32(reinterpret_cast<const uint8_t*>(&s[at])); }

// A record is a 14-byte head followed by its body: the mark, the id at 4, the type at 8 and the
// length at 10. The length counts the body only, so the next record starts 14 bytes plus that
// length further on.
std::string Record(uint32_t id, uint16_t type, const std::string& body) {
  std::string r = "DBSS" + std::string(10, '\0');
  Put32(r, 4, id);
  Put16(r, 8, type);
  Put32(r, 10, static_cast<uint32_t>(body.size()));
  return r + body;
}

// A detail record body of `size` bytes with these flags at 364.
std::string Detail(uint16_t flags, size_t size = 366) {
  std::string b = Pattern(size, 9);
  // The flags take bytes 364 and 365, so a body under 366 bytes has no room for them. The case
  // with 365 bytes relies on this.
  if (size >= 366) Put16(b, 364, flags);
  return b;
}

std::string OldJobPart(uint16_t type, uint32_t detail_id, int seed) {
  // The fields that steer the conversion are written over the pattern: the job type at 8, the
  // flags at 12 and the detail record's id at 82. The other bytes stay patterned so that each copy
  // can be traced.
  std::string p = Pattern(150, seed);
  Put16(p, 8, type);
  Put32(p, 82, detail_id);
  Put32(p, 12, 0x00000101);   // the type part's flags
  return p;
}

// A template set's body is a 12-byte head, with the number of jobs at 8, and then the job records
// without gaps.
std::string OldSet(const std::vector<std::string>& jobs) {
  std::string b(12, '\0');
  Put32(b, 0, 2);
  Put32(b, 8, static_cast<uint32_t>(jobs.size()));
  for (const std::string& j : jobs) b += j;
  return b;
}

std::string OldJobRecord(uint16_t type, uint32_t detail, int seed) {
  // The 382 bytes are the 150-byte job part and 232 bytes with another seed, so a copy that takes
  // bytes from the wrong part is noticed.
  std::string r = Pattern(382, seed + 100);
  const std::string part = OldJobPart(type, detail, seed);
  r.replace(0, 150, part);
  return r;
}

// The set count at 84 is passed in and not counted from the records, so a case can make the two
// disagree.
std::string Dbs(const std::vector<std::string>& records, int32_t sets) {
  std::string h(100, '\0');
  std::memcpy(h.data(), "DBSH", 4);
  Put32(h, 84, static_cast<uint32_t>(sets));
  for (const std::string& r : records) h += r;
  return h;
}

struct Move {
  size_t from, size, to;
};
// Every byte of `n` is either copied from `o` by a move or zero; `skip` regions are checked
// by the case itself.
void ExpectMoves(const std::string& o, const std::string& n, const std::vector<Move>& moves,
                 const std::vector<std::pair<size_t, size_t>>& skip) {
  // The caller must have checked the size of the new record first, since the moves index it
  // directly. Bytes that neither a move nor a skip covers have to be zero, so leftovers from the
  // old layout are caught.
  std::vector<bool> covered(n.size(), false);
  for (const Move& m : moves) {
    for (size_t i = 0; i < m.size; ++i) {
      ASSERT_EQ(n[m.to + i], o[m.from + i]) << "new byte " << m.to + i << " from " << m.from + i;
      covered[m.to + i] = true;
    }
  }
  for (const auto& [at, size] : skip) {
    for (size_t i = 0; i < size; ++i) covered[at + i] = true;
  }
  for (size_t i = 0; i < n.size(); ++i) {
    if (!covered[i]) ASSERT_EQ(n[i], '\0') << "unlisted new byte " << i;
  }
}

// The type part at 12 grows from 64 to 128 bytes, so all that stood behind it moves up by 64: 76
// goes to 140, 78 to 142 and 102 to 166. The part ends at 166 + 48 = 214 instead of 150.
const std::vector<Move> kJobPartMoves = {{0, 4, 0}, {4, 4, 4}, {8, 2, 8}, {10, 2, 10}, {76, 2, 140}, {78, 24, 142},
                                         {102, 48, 166}};

// The details carry the flags 7, 2 and 0, so the cases show which bits the lookup adds to the
// job's own 0x101. For type 20, detail flag 2 alone sets bit 18. Type 24 gets bit 1 from flags 7
// and nothing from flags 0. Type 3 names id 999, which no record has, and must still convert.
TEST(JobDatabaseUpgrade, TypePartsByJobType) {
  const std::string dbs = Dbs({Record(5, 3, Detail(0x7)), Record(6, 3, Detail(0x2)), Record(7, 3, Detail(0x0))}, 0);
  const std::string detail7 = Detail(0x7);
  struct Case {
    uint16_t type;
    uint32_t detail;
    uint32_t flags;           // the new flags
    std::vector<Move> type_moves;   // within the type part, old -> new
    bool detail_path;
  };
  const std::vector<Case> cases = {
      {0, 5, 0x00000101u | (1u << 17) | (1u << 18) | (1u << 13), {{4, 14, 4}}, true},
      {4, 7, 0x00000101u, {{4, 14, 4}}, true},
      {20, 6, 0x00000101u | (1u << 18), {{4, 14, 4}}, true},
      {24, 5, 0x00000101u | (1u << 1), {{4, 8, 4}}, false},
      {24, 7, 0x00000101u, {{4, 8, 4}}, false},
      {3, 999, 0x00000101u, {{4, 60, 4}}, false},   // copied unchanged, no lookup
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    const std::string old = OldJobPart(c.type, c.detail, c.type);
    std::string n;
    ASSERT_EQ(JDB_ConvertJobPart(old, dbs, &n), 0);
    ASSERT_EQ(n.size(), 214u);
    EXPECT_EQ(At32(n, 12), c.flags);
    std::vector<Move> moves = kJobPartMoves;
    // The moves in a case are relative to the type part, so 12 is added on both sides.
    for (const Move& m : c.type_moves) moves.push_back({12 + m.from, m.size, 12 + m.to});
    std::vector<std::pair<size_t, size_t>> skip = {{12, 4}};
    if (c.detail_path) {
      // The types that use the detail record take 80 bytes from its offset 248. They land at 30,
      // right behind the 14 bytes moved to 16.
      EXPECT_EQ(n.substr(30, 80), Detail(c.detail == 5 ? 0x7 : c.detail == 6 ? 0x2 : 0).substr(248, 80));
      skip.push_back({30, 80});
    }
    ExpectMoves(old, n, moves, skip);
  }
}

TEST(JobDatabaseUpgrade, StateRecordAndSwitch) {
  const std::string dbs = Dbs({Record(5, 3, Detail(0))}, 0);
  // The switch changes its sense: 0 becomes 1, and any other value, 2 and 0xFFFFFFFF included,
  // becomes 0. Simply flipping the lowest bit would turn 2 into 3.
  for (const auto& [was, now] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {0, 1}, {2, 0}, {0xFFFFFFFF, 0}}) {
    std::string old = Pattern(1472, 3);
    old.replace(8, 150, OldJobPart(9, 5, 4));
    Put32(old, 1276, was);
    std::string n;
    ASSERT_EQ(JDB_ConvertStateRecord(old, dbs, &n), 0);
    ASSERT_EQ(n.size(), 1536u);
    EXPECT_EQ(At32(n, 1340), now) << "switch " << was;
    // The record also grows by 64, from 1472 to 1536. Some old bytes are not carried over, such as
    // 158 to 165, so their new places at 222 to 229 must be zero.
    std::vector<Move> moves = {{166, 32, 230}, {210, 2, 274}, {212, 12, 276}, {228, 12, 292}, {244, 512, 308},
                               {756, 512, 820}, {1268, 4, 1332}, {1272, 4, 1336}, {1280, 192, 1344}};
    for (const Move& m : kJobPartMoves) moves.push_back({8 + m.from, m.size, 8 + m.to});
    moves.push_back({8 + 12, 64, 8 + 12});   // type 9: the type part unchanged
    ExpectMoves(old, n, moves, {{1340, 4}});
  }
}

// A small file system with a write that can be made to fail.
struct Files {
  std::map<std::string, std::string> f;
  std::string fail_write;   // a path whose write fails
  // The functions hold a pointer to this object, so it must outlive the JDB_tFiles it returns.
  JDB_tFiles Bind() {
    JDB_tFiles b;
    b.read = [this](const std::string& p, std::string* out) {
      auto it = f.find(p);
      if (it == f.end()) return -1;
      *out = it->second;
      return 0;
    };
    b.write = [this](const std::string& p, const std::string& bytes) {
      // Half of the bytes are stored before the failure is reported, as a full disk might leave
      // them. The upgrade has to remove that stump, or the comparison of the files fails.
      f[p] = bytes.substr(0, bytes.size() / 2);
      if (p == fail_write) return -2;
      f[p] = bytes;
      return 0;
    };
    b.remove = [this](const std::string& p) { return f.erase(p) ? 0 : -1; };
    b.rename = [this](const std::string& a, const std::string& b2) {
      // A rename onto an existing name fails, so the old file must be removed before its
      // replacement can take the name.
      if (!f.count(a) || f.count(b2)) return -1;
      f[b2] = f[a];
      f.erase(a);
      return 0;
    };
    return b;
  }
};

// The old file has two 32-bit values, the second being the group count. Each group is its own
// record count and then its records, so an empty group is just a zero count.
std::string OldJbm(const std::vector<std::vector<std::string>>& groups) {
  std::string j(8, '\0');
  Put32(j, 0, 0xA1B2C3D4);
  Put32(j, 4, static_cast<uint32_t>(groups.size()));
  for (const auto& g : groups) {
    std::string n(4, '\0');
    Put32(n, 0, static_cast<uint32_t>(g.size()));
    j += n;
    for (const std::string& r : g) j += r;
  }
  return j;
}

std::string StateRecord(uint16_t type, uint32_t detail, int seed) {
  std::string r = Pattern(1472, seed);
  r.replace(8, 150, OldJobPart(type, detail, seed));
  return r;
}

const char* kDir = "G:\\KESKV\\DBASES";
const std::string kJbm = std::string(kDir) + "\\KesKV.JBM", kDbs = std::string(kDir) + "\\KesKV.DBS",
                  kJbt = std::string(kDir) + "\\KesKV.JBT";

TEST(JobDatabaseUpgrade, AWholeDatabase) {
  Files fs;
  const std::string other = Record(5, 3, Detail(0x1));
  const std::string set1 = Record(40, 17, OldSet({OldJobRecord(0, 5, 1), OldJobRecord(9, 0, 2)}));
  const std::string set2 = Record(41, 17, OldSet({OldJobRecord(24, 5, 3)}));
  // The sets stand on both sides of the other record, so the upgrade really has to reorder the
  // file.
  fs.f[kDbs] = Dbs({set1, other, set2}, 2);
  // 43 records in one group: more than one 64 KB block of the original program held.
  std::vector<std::string> big;
  // Converted, the group takes 43 x 1536 = 66048 bytes, just over 65536, although the old records
  // took only 63296.
  for (int i = 0; i < 43; ++i) big.push_back(StateRecord(9, 0, i));
  fs.f[kJbm] = OldJbm({{StateRecord(0, 5, 1)}, big, {}});
  ASSERT_EQ(JDB_Upgrade(fs.Bind(), kDir, "KesKV", 0x12345678), 0);
  EXPECT_FALSE(fs.f.count(kJbt));
  const std::string& j = fs.f[kJbm];
  // The sum is the new 512-byte header, the two old values, three group counts and 1 + 43 + 0
  // records.
  ASSERT_EQ(j.size(), 512 + 8 + 3 * 4 + 44 * 1536u);
  EXPECT_EQ(j.substr(0, 10), std::string("JBMHEADER\0", 10));
  EXPECT_EQ(Get16(reinterpret_cast<const uint8_t*>(&j[10])), 11000);
  EXPECT_EQ(At32(j, 14), 0x12345678u);
  EXPECT_EQ(At32(j, 512), 0xA1B2C3D4u);
  EXPECT_EQ(At32(j, 516), 3u);
  EXPECT_EQ(At32(j, 520), 1u);
  // The first count at 520 is followed by one record, so the second count is at 524 + 1536. After
  // 43 more records the third is at 528 + 44 x 1536.
  EXPECT_EQ(At32(j, 524 + 1536), 43u);
  EXPECT_EQ(At32(j, 528 + 44 * 1536), 0u);
  // The .DBS: the other record first, the converted sets behind it in their order, the count kept.
  const std::string& d = fs.f[kDbs];
  EXPECT_EQ(At32(d, 84), 2u);
  ASSERT_EQ(d.substr(100, other.size()), other);
  size_t at = 100 + other.size();
  for (const auto& [id, n] : std::vector<std::pair<uint32_t, uint32_t>>{{40, 2}, {41, 1}}) {
    EXPECT_EQ(d.substr(at, 4), "DBSS");
    EXPECT_EQ(At32(d, at + 4), id);
    // Each job record grows from 382 to 446 bytes, so set 40 with two jobs has a body of 2 x 446 +
    // 12 = 904.
    EXPECT_EQ(At32(d, at + 10), n * 446 + 12);
    EXPECT_EQ(At32(d, at + 14 + 8), n);
    at += 14 + n * 446 + 12;
  }
  EXPECT_EQ(at, d.size());
  // A job record: the job part, 32 bytes from 158 to 222, 192 from 190 to 254, 214..221 zero.
  const std::string old_rec = OldJobRecord(9, 0, 2);
  std::string rec;
  // This job is of type 9 with detail id 0, which no record has, so its conversion cannot depend
  // on a lookup.
  ASSERT_EQ(JDB_ConvertJobRecord(old_rec, d, &rec), 0);
  const size_t second = 100 + other.size() + 14 + 12 + 446;
  EXPECT_EQ(d.substr(second, 446), rec);
  EXPECT_EQ(rec.substr(222, 32), old_rec.substr(158, 32));
  EXPECT_EQ(rec.substr(254, 192), old_rec.substr(190, 192));
  EXPECT_EQ(rec.substr(214, 8), std::string(8, '\0'));
  // A second run finds the header and changes nothing.
  const auto before = fs.f;
  // The last argument differs from the first run's, so a header written again would show.
  EXPECT_EQ(JDB_Upgrade(fs.Bind(), kDir, "KesKV", 1), 0);
  EXPECT_EQ(fs.f, before);
}

TEST(JobDatabaseUpgrade, ResultsLeaveTheFilesAsTheyWere) {
  const std::string good_dbs = Dbs({Record(5, 3, Detail(0)), Record(40, 17, OldSet({OldJobRecord(4, 5, 1)}))}, 1);
  const std::string good_jbm = OldJbm({{StateRecord(4, 5, 1)}});
  std::string other_version = std::string("JBMHEADER\0", 10) + std::string(502, '\0');
  Put16(other_version, 10, 10000);
  std::string bad_record = good_dbs;
  // This changes the last letter of the first record's DBSS mark, which follows the 100-byte file
  // header.
  bad_record[100 + 3] = 'X';
  struct Case {
    const char* what;
    std::string dbs, jbm;   // "-" absent
    std::string fail_write;
    int result;
  };
  // Result 1 covers an absent file and an unknown header version, 4 a detail or group that cannot
  // be read whole, 5 a failed write, 7 a wrong mark and 8 a set count that does not match. In the
  // group case the file needs 8 + 4 + 1472 = 1484 bytes but is cut to 1000.
  const std::vector<Case> cases = {
      {"no .DBS", "-", good_jbm, "", 1},
      {"no .JBM", good_dbs, "-", "", 1},
      {"another version", good_dbs, other_version, "", 1},
      {"G = 0: header, two values, the .DBS still converted", good_dbs, OldJbm({}), "", 0},
      {"detail missing", good_dbs, OldJbm({{StateRecord(4, 6, 1)}}), "", 4},
      {"detail one byte short", Dbs({Record(5, 3, Detail(0, 365)), Record(40, 17, OldSet({}))}, 1), good_jbm, "", 4},
      {"group count beyond the file", good_dbs, OldJbm({{StateRecord(4, 5, 1)}}).substr(0, 1000), "", 4},
      {"DBSH wrong", "XBSH" + good_dbs.substr(4), good_jbm, "", 7},
      {"DBSS wrong", bad_record, OldJbm({}), "", 7},
      {"two sets counted, three held",
       Dbs({Record(5, 3, Detail(0)), Record(40, 17, OldSet({})), Record(41, 17, OldSet({})), Record(42, 17, OldSet({}))}, 2),
       good_jbm, "", 8},
      {".JBT cannot be written", good_dbs, good_jbm, kJbt, 5},
      {".DBS copy cannot be written", good_dbs, good_jbm, std::string(kDir) + "\\KesKV.DBT", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files fs;
    if (c.dbs != "-") fs.f[kDbs] = c.dbs;
    if (c.jbm != "-") fs.f[kJbm] = c.jbm;
    fs.fail_write = c.fail_write;
    const auto before = fs.f;
    EXPECT_EQ(JDB_Upgrade(fs.Bind(), kDir, "KesKV", 7), c.result);
    if (c.result == 0) {
      EXPECT_EQ(fs.f[kJbm].size(), 520u);
      // The detail record takes 14 + 366 bytes, so this is the length field of the set behind it:
      // one job of 446 bytes and the 12-byte head.
      EXPECT_EQ(At32(fs.f[kDbs], 100 + 14 + 366 + 10), 446u + 12);
      EXPECT_EQ(fs.f.size(), 2u);
    } else if (c.fail_write == kJbt) {
      // The .DBS was replaced first; the .JBM stays old and a rerun completes it alone.
      EXPECT_EQ(fs.f[kJbm], before.at(kJbm));
      // Two files mean that the half-written .JBT is gone as well.
      EXPECT_EQ(fs.f.size(), 2u);
      const std::string converted = fs.f[kDbs];
      fs.fail_write.clear();
      EXPECT_EQ(JDB_Upgrade(fs.Bind(), kDir, "KesKV", 7), 0);
      // The rerun has to see that the sets are already in the new layout, or it would convert them
      // twice.
      EXPECT_EQ(fs.f[kDbs], converted);
      EXPECT_EQ(fs.f[kJbm].substr(0, 9), "JBMHEADER");
    } else {
      // Comparing the whole map also shows that no working copy was left behind and no absent file
      // was created.
      EXPECT_EQ(fs.f, before);
    }
  }
}

TEST(DestinationTexts, ThousandsAndMegabytes) {
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"0", "0"}, {"999", "999"}, {"1000", "1,000"}, {"123456", "123,456"}, {"1234567", "1,234,567"},
           {"123456789", "123,456,789"}, {"1234567890", "1,234,567,890"}, {"123456789012", "123,456,789,012"},
           {"1234567890123", "1,234,567,890,123"}}) {
    char text[32];
    std::strcpy(text, in.c_str());
    // The commas go in within the same buffer, so it needs room for them: 13 digits grow to 17
    // characters and the terminator.
    SUI_FormatThousands(text);
    EXPECT_EQ(std::string(text), out);
  }
  // Tenths are cut and not rounded: 5000000 bytes are about 4.77 MB and show as 4.7, and one byte
  // under 2 MB still shows 1.9.
  for (const auto& [bytes, out] : std::vector<std::pair<int32_t, std::string>>{
           {0, "0.0 MB"}, {1048576 + 524287, "1.4 MB"}, {1048576 + 524288, "1.4 MB"}, {2 * 1048576 - 1, "1.9 MB"},
           {1048575, "0.9 MB"}, {5000000, "4.7 MB"}}) {
    char text[32];
    SUI_FormatMegabytes(text, bytes, 0);
    EXPECT_EQ(std::string(text), out) << bytes;
  }
}

}  // namespace
}  // namespace kvsetup
