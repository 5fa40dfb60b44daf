// Encoded paths, their components, wildcard and date matching, rules, and the common root.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/util/rule.h"

KV_PROGRAM_BEGIN
namespace {

// Readable encoded paths: "<n>" stands for the code 01 n.
std::string E(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<' && i + 2 < s.size() && s[i + 2] == '>') {
      out += '\x01';
      out += static_cast<char>(s[i + 1] - '0');
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The readable form back, for failure messages.
std::string R(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x01' && i + 1 < s.size()) {
      out += '<';
      out += static_cast<char>('0' + s[++i]);
      out += '>';
    } else {
      out += s[i];
    }
  }
  return out;
}

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

ZNT_tDateTime Date(int years, int month, int day, int hours = 0, int minutes = 0,
                   int seconds = 0) {
  ZNT_tDateTime d;
  d.years = static_cast<int16_t>(years);
  d.month = static_cast<int16_t>(month);
  d.day = static_cast<int16_t>(day);
  d.hours = static_cast<int16_t>(hours);
  d.minutes = static_cast<int16_t>(minutes);
  d.seconds = static_cast<int16_t>(seconds);
  return d;
}

// A rule record: flags, date condition, the pattern (readable form) and date values.
std::vector<uint8_t> Rule(uint16_t flags, const std::string& pattern, uint16_t cond = 0,
                          const std::vector<ZNT_tDateTime>& values = {}) {
  const std::string pat = E(pattern);
  const size_t len1 = pat.size() + 1;
  const size_t len2 = values.size() * kZNT_DateTimeSize;
  std::vector<uint8_t> r(kRULE_HeaderSize + len1 + len2, 0);
  Put16(r, kRULE_OffFlags, flags);
  Put16(r, kRULE_OffDateCond, cond);
  Put16(r, kRULE_OffLen1, static_cast<uint16_t>(len1));
  Put16(r, kRULE_OffLen2, static_cast<uint16_t>(len2));
  std::memcpy(r.data() + kRULE_HeaderSize, pat.c_str(), len1);
  for (size_t i = 0; i < values.size(); ++i)
    DT_Store(&values[i], r.data() + kRULE_HeaderSize + len1 + i * kZNT_DateTimeSize);
  return r;
}

// --- Encoding and decoding -----------------------------------------------------------------

TEST(EncodedPath, Encode) {
  struct Case { const char* station; const char* text; int16_t kind; const char* want; };
  const Case cases[] = {
      {"WS1", "d:\\Dos\\*.BAT", kRULE_KindFile, "WS1<8>D<2>dos<3><7>.bat"},
      {"WS1", "d:\\", kRULE_KindVolume, "WS1<8>D<2>"},   // already ends with a code
      {"WS1", "d:", kRULE_KindVolume, "WS1<8>D<2>"},
      {"WS1", "d:/dos", kRULE_KindDir, "WS1<8>D<2>dos<3>"},
      {"WS1", "d:\\dos\\", kRULE_KindDir, "WS1<8>D<2>dos<3>"},
      {"WS1", "c:\\a?b", kRULE_KindFile, "WS1<8>C<2>a<6>b"},
      {"WS1", "dos\\sub", kRULE_KindDir, "WS1<8>dos<3>sub<3>"},   // no volume
      {"", "*.TMP", kRULE_KindFile, "<8><7>.tmp"},
      {"WS1", "", kRULE_KindDir, "WS1<8>"},
      {"WS1", "d:\\x\\*", kRULE_KindDir, "WS1<8>D<2>x<3><7>"},    // ends with a wildcard code
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(RULE_EncodePath(c.station, c.text, c.kind, out, sizeof out), 0) << c.text;
    EXPECT_EQ(R(out), c.want) << c.text;
  }
}

TEST(EncodedPath, EncodeNeverWritesPastItsOutput) {
  const std::string want = E("WS1<8>D<2>dos<3><7>.bat");
  for (size_t size = 1; size <= want.size() + 1; ++size) {
    std::vector<char> buf(size + 8, '#');
    const int16_t rc = RULE_EncodePath("WS1", "d:\\Dos\\*.BAT", kRULE_KindFile, buf.data(), size);
    EXPECT_EQ(rc, size == want.size() + 1 ? 0 : kRULE_ErrBadPath) << size;
    EXPECT_LT(std::strlen(buf.data()), size);
    for (size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << size;
  }
}

TEST(EncodedPath, Decode) {
  struct Case { const char* enc; int16_t rc; const char* text; };
  const Case cases[] = {
      {"WS1<8>D<2>dos<3><7>.bat", 0, "WS1\\D:\\dos\\*.bat"},
      {"D<2>dos<3><7>.bat", 0, "D:\\dos\\*.bat"},   // the station part removed by the caller
      {"a<6>b<9>", 0, "a?b..."},
      {"ab<4>c", kRULE_ErrBadPath, "ab"},           // not a code of the table
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(RULE_DecodePath(E(c.enc).c_str(), out, sizeof out), c.rc) << c.enc;
    EXPECT_STREQ(out, c.text) << c.enc;
  }
  char out[64];
  EXPECT_EQ(RULE_DecodePath("ab\x01", out, sizeof out), kRULE_ErrBadPath);   // cut-off code
  EXPECT_STREQ(out, "ab");
  char small[5];
  EXPECT_EQ(RULE_DecodePath(E("WS1<8>D<2>").c_str(), small, sizeof small), kRULE_ErrBadPath);
  EXPECT_STREQ(small, "WS1\\");
}

TEST(EncodedPath, SeparatorsAndComponents) {
  const std::string p = E("WS1<8>D<2>dos<3>sub<3>auto.bat");
  EXPECT_EQ(RULE_FindSeparator(p.c_str()) - p.c_str(), 16);   // the last 01 03
  const std::string vol = E("WS1<8>D<2>auto.bat");
  EXPECT_EQ(RULE_FindSeparator(vol.c_str()) - vol.c_str(), 6);   // else the last 01 02
  const std::string st = E("WS1<8>x<8>");
  EXPECT_EQ(RULE_FindSeparator(st.c_str()) - st.c_str(), 3);     // else the first 01 08
  EXPECT_EQ(RULE_FindSeparator(E("a<7>b").c_str()), nullptr);

  EXPECT_EQ(RULE_IsFilePattern(E("WS1<8>D<2>dos<3><7>.bat").c_str()), 1);
  EXPECT_EQ(RULE_IsFilePattern(E("WS1<8>D<2>dos<3>").c_str()), 0);
  EXPECT_EQ(RULE_IsFilePattern(E("WS1<8>D<2>x<3><7>").c_str()), 0);

  const std::string wild = E("a<7>b<3>c");
  EXPECT_EQ(RULE_NextComponent(wild.c_str()) - wild.c_str(), 6);   // the wildcard is passed over
  EXPECT_EQ(RULE_NextComponent(E("abc").c_str()), nullptr);

  struct Part { std::string text; int16_t kind; };
  std::vector<Part> parts;
  const char* pos = p.c_str();
  int16_t len = 0, kind = 0;
  for (;;) {
    RULE_SplitComponent(&pos, &len, &kind);
    if (!pos) break;
    parts.push_back({std::string(pos, static_cast<size_t>(len)), kind});
  }
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].text, "D");
  EXPECT_EQ(parts[0].kind, kRULE_SepVolume);
  EXPECT_EQ(parts[1].text, "dos");
  EXPECT_EQ(parts[1].kind, kRULE_SepDir);
  EXPECT_EQ(parts[2].text, "sub");
  EXPECT_EQ(parts[3].text, "auto.bat");
  EXPECT_EQ(parts[3].kind, kRULE_SepNone);
  EXPECT_EQ(len, 0);
}

// --- Component matching --------------------------------------------------------------------

TEST(MatchComponent, Wildcards) {
  struct Case { const char* pattern; const char* path; int16_t r; };
  const Case cases[] = {
      {"<7>.", "readme", 0},          {"<7>.", "readme.txt", 1},
      {"<7>.<7>", "readme", 0},       {"<7>.<7>", "readme.txt", 0},
      {"<7>.bat", "auto.bat", 0},     {"<7>.bat", "auto.txt", 1},
      {"<7>.bat", "a.b.bat", 1},      // the first dot decides
      {"<7>", "anything", 0},         {"<7>", "", 0},
      {"a<6>", "ab", 0},              {"a<6>", "a", 1},    // "?" is not the end
      {"a<6>c", "a<3>c", 1},          // nor a separator
      {"AUTO.BAT", "auto.bat", 0},    // without regard to case
      {"auto", "autoexec", 1},        {"auto", "auto<3>x", 0},
      {"auto", "auto<2>", 1},         // only 01 03 may follow the matched bytes
      {"d<2>", "d<2>", 0},            {"d<2>", "dx", 1},   // a code needs the escape
      {"d<2>", "d<2>x", 1},
  };
  for (const Case& c : cases) {
    const std::string q = E(c.pattern), p = E(c.path);
    EXPECT_EQ(RULE_MatchComponent(q.c_str(), p.c_str(), static_cast<int>(q.size()), nullptr), c.r)
        << c.pattern << " vs " << c.path;
  }
}

TEST(MatchComponent, StopPositions) {
  const std::string p = E("dos<3>sub<3>x");
  const char* stop = nullptr;
  // "*" stops on the escape byte of the path's next separator.
  EXPECT_EQ(RULE_MatchComponent(E("<7><3>").c_str(), p.c_str(), 1, &stop), 0);
  EXPECT_EQ(stop - p.c_str(), 3);
  // Bytes matched up to the escape of a separator stop on its code byte.
  const std::string q = E("dos<3>");
  EXPECT_EQ(RULE_MatchComponent(q.c_str(), p.c_str(), 4, &stop), 0);
  EXPECT_EQ(stop - p.c_str(), 4);
  // A difference stops where it is.
  EXPECT_EQ(RULE_MatchComponent(E("dox").c_str(), p.c_str(), 3, &stop), 1);
  EXPECT_EQ(stop - p.c_str(), 2);
}

// --- Dates ---------------------------------------------------------------------------------

TEST(DateCompare, MasksSkipFields) {
  const ZNT_tDateTime a = Date(94, 5, 1, 0, 0, 30), b = Date(94, 5, 1, 0, 0, 0);
  EXPECT_EQ(RULE_DateBefore(&a, &b, 0), 0);
  EXPECT_EQ(RULE_DateBefore(&b, &a, 0), 1);
  EXPECT_EQ(RULE_DateBefore(&a, &b, kRULE_IgnoreSecond), 1);
  EXPECT_EQ(RULE_DateBefore(&a, &a, 0), 1);   // on or before
  const ZNT_tDateTime c = Date(93, 11, 31, 23, 59, 59);
  EXPECT_EQ(RULE_DateBefore(&c, &b, 0), 1);
  EXPECT_EQ(RULE_DateBefore(&c, &b, kRULE_IgnoreYear), 0);   // December after June
  EXPECT_EQ(RULE_DateEqual(&a, &b, 0), 0);
  EXPECT_EQ(RULE_DateEqual(&a, &b, kRULE_IgnoreSecond), 1);
  const ZNT_tDateTime d = Date(80, 5, 1, 7, 8, 9);
  EXPECT_EQ(RULE_DateEqual(&b, &d, kRULE_IgnoreYear | kRULE_IgnoreHour | kRULE_IgnoreMinute |
                                       kRULE_IgnoreSecond), 1);
  EXPECT_EQ(RULE_DateEqual(&b, &d, kRULE_IgnoreYear | kRULE_IgnoreHour | kRULE_IgnoreMinute), 0);
}

RULE_tItemDates Dated(const ZNT_tDateTime& first) {
  RULE_tItemDates d;
  d.date[0] = first;
  d.present[0] = 1;
  d.date[3] = Date(94, 0, 1);
  d.present[3] = 1;
  return d;
}

TEST(DateRules, ConditionsAndInversion) {
  const ZNT_tDateTime june1 = Date(94, 5, 1);
  const ZNT_tDateTime june30 = Date(94, 5, 30, 23, 59, 59);
  const std::string path = "WS1<8>D<2>dos<3>a.txt";
  struct Case { uint16_t cond; std::vector<ZNT_tDateTime> values; ZNT_tDateTime item; int16_t r; };
  const Case cases[] = {
      {0x0341, {june1}, Date(94, 5, 1, 0, 0, 30), 1},    // on or after, minutes/seconds ignored
      {0x0041, {june1}, Date(94, 5, 1, 0, 0, 30), 1},
      {0x0041, {june1}, Date(94, 4, 31, 23, 59, 59), 0},
      {0x0021, {june1}, Date(94, 4, 31, 23, 59, 59), 1},  // on or before
      {0x0011, {june1}, Date(94, 5, 1, 0, 0, 30), 0},     // equal
      {0x0111, {june1}, Date(94, 5, 1, 0, 0, 30), 1},
      {0x0081, {june1, june30}, Date(94, 5, 15), 1},      // between, inclusive
      {0x0081, {june1, june30}, june30, 1},
      {0x0081, {june1, june30}, Date(94, 6, 1), 0},
      {0x0081, {june1}, Date(94, 5, 15), -1},             // between needs two values
      {0x0031, {june1}, Date(94, 5, 15), -1},             // no such comparison
      {0x0043, {june1}, Date(94, 5, 15), -1},             // no such date selector
      {0x0042, {june1}, Date(94, 5, 15), -1},             // second date not present
      {0x0048, {june1}, Date(94, 5, 15), 0},              // fourth date: 1 January 1994
      {0x0041, {}, Date(94, 5, 15), -1},                  // no date value at all
  };
  for (const Case& c : cases) {
    const RULE_tItemDates dates = Dated(c.item);
    const auto rule = Rule(0x0063, "WS1<8>D<2>dos<3><7>.<7>", c.cond, c.values);
    EXPECT_EQ(RULE_MatchDate(rule.data(), &dates), c.r) << std::hex << c.cond;
    const auto inverted = Rule(0x0263, "WS1<8>D<2>dos<3><7>.<7>", c.cond, c.values);
    EXPECT_EQ(RULE_Match(rule.data(), E(path).c_str(), &dates), c.r == 1 ? 1 : 0) << std::hex << c.cond;
    EXPECT_EQ(RULE_Match(inverted.data(), E(path).c_str(), &dates), c.r == 0 ? 1 : 0) << std::hex << c.cond;
  }
}

TEST(DateRules, YearZeroAndMissingDates) {
  const auto rule = Rule(0x0063, "WS1<8>D<2>dos<3><7>.<7>", 0x0341, {Date(94, 5, 1)});
  const auto inverted = Rule(0x0263, "WS1<8>D<2>dos<3><7>.<7>", 0x0341, {Date(94, 5, 1)});
  const std::string path = E("WS1<8>D<2>dos<3>a.txt");
  RULE_tItemDates never = Dated(Date(0, 0, 0));   // no backup has completed
  EXPECT_EQ(RULE_Match(rule.data(), path.c_str(), &never), 0);
  EXPECT_EQ(RULE_Match(inverted.data(), path.c_str(), &never), 1);
  EXPECT_EQ(RULE_Match(rule.data(), path.c_str(), nullptr), 0);
  EXPECT_EQ(RULE_Match(inverted.data(), path.c_str(), nullptr), 0);
}

TEST(DateRules, ItemDatesFromTheirStoredForm) {
  uint8_t raw[kRULE_ItemDatesSize] = {};
  const ZNT_tDateTime d = Date(94, 5, 1, 12);
  DT_Store(&d, raw + 3 * kZNT_DateTimeSize);
  raw[kRULE_OffPresent + 3] = 1;
  RULE_tItemDates dates;
  RULE_LoadItemDates(raw, &dates);
  EXPECT_EQ(dates.date[3].years, 94);
  EXPECT_EQ(dates.date[3].hours, 12);
  EXPECT_EQ(dates.present[3], 1);
  EXPECT_EQ(dates.present[0], 0);
}

// --- Rules ---------------------------------------------------------------------------------

TEST(RuleMatch, PatternsAndFlags) {
  struct Case { uint16_t flags; const char* pattern; const char* path; int16_t r; };
  const Case cases[] = {
      // A file pattern in one directory; with 0x0010 at any depth below it.
      {0x0023, "WS1<8>D<2>dos<3><7>.bat", "WS1<8>D<2>dos<3>auto.bat", 1},
      {0x0023, "WS1<8>D<2>dos<3><7>.bat", "WS1<8>D<2>dos<3>sub<3>x.bat", 0},
      {0x0023, "WS1<8>D<2>dos<3><7>.bat", "WS1<8>D<2>dos<3>auto.txt", 0},
      {0x0033, "WS1<8>D<2>dos<3><7>.bat", "WS1<8>D<2>dos<3>sub<3>x.bat", 1},
      {0x0033, "WS1<8>D<2>dos<3><7>.bat", "WS1<8>D<2>dos<3>sub<3>x.txt", 0},
      {0x0023, "WS1<8>D<2>dos<3><7>.bat", "ws1<8>d<2>DOS<3>auto.bat", 1},   // any case
      {0x0023, "WS1<8>D<2>dos<3><7>.bat", "WS2<8>D<2>dos<3>auto.bat", 0},
      {0x0023, "WS1<8>D<2>dos<3><7>.bat", "WS1<8>C<2>dos<3>auto.bat", 0},
      {0x0025, "WS1<8>D<2>dos<3><7>.bat", "WS1<8>D<2>dos<3>auto.bat", 0},   // directories only
      // A directory pattern covering everything below it (0x0008), and the directory itself.
      {0x002F, "WS1<8>D<2>dos<3>", "WS1<8>D<2>dos<3>", 1},
      {0x002F, "WS1<8>D<2>dos<3>", "WS1<8>D<2>dos<3>a<3>b<3>c.txt", 1},
      {0x002F, "WS1<8>D<2>dos<3>", "WS1<8>D<2>dos<3>sub<3>", 1},
      {0x002F, "WS1<8>D<2>dos<3>", "WS1<8>D<2>dosx<3>a.txt", 0},
      {0x002F, "WS1<8>D<2>dos<3>", "WS1<8>D<2>dos", 0},
      {0x002F, "WS1<8>D<2>dos<3>", "WS1<8>D<2>", 0},
      {0x0027, "WS1<8>D<2>dos<3>", "WS1<8>D<2>dos<3>a.txt", 0},   // no 0x0008: not the files
      {0x0027, "WS1<8>D<2>dos<3>", "WS1<8>D<2>dos<3>sub<3>", 1},  // but its directories
      // A named directory: the name at level 2 for a file in it.
      {0x0023, "WS1<8>D<2>dos<3>sub", "WS1<8>D<2>dos<3>sub<3>x.bat", 1},
      {0x0023, "WS1<8>D<2>dos<3>sub", "WS1<8>D<2>dos<3>sub<3>deep<3>x.bat", 0},
      {0x002B, "WS1<8>D<2>dos<3>sub", "WS1<8>D<2>dos<3>sub<3>deep<3>x.bat", 1},
      {0x0025, "WS1<8>D<2>dos<3>sub", "WS1<8>D<2>dos<3>sub<3>", 1},
      {0x0023, "WS1<8>D<2>dos<3>auto.bat", "WS1<8>D<2>dos<3>autoexec.bat", 0},
      // Any station.
      {0x002C, "<8>", "WS1<8>D<2>dos<3>a.txt", 1},
      {0x0022, "<8>", "WS1<8>D<2>dos<3>a.txt", 1},
      {0x0022, "<8>", "WS1<8>D<2>dos<3>", 0},
      {0x0024, "<8>", "WS1<8>D<2>dos<3>", 1},
      {0x0024, "<8>", "WS1<8>D<2>dos<3>a.txt", 0},
      {0x0023, "<8>D<2>dos<3><7>.bat", "WS9<8>D<2>dos<3>a.bat", 1},
      {0x0023, "<8><7>.tmp", "WS1<8>C<2>x<3>y<3>a.tmp", 1},   // a name only: in any directory
      {0x0023, "<8><7>.tmp", "WS1<8>C<2>x<3>y<3>a.txt", 0},
      // Without separators nothing is decided.
      {0x002F, "WS1<8>D<2>dos<3>", "plain", 0},
      {0x002F, "dos", "WS1<8>D<2>dos<3>", 0},
      {0x002F, "", "WS1<8>D<2>dos<3>", 0},
  };
  for (const Case& c : cases) {
    const auto rule = Rule(c.flags, c.pattern);
    EXPECT_EQ(RULE_Match(rule.data(), E(c.path).c_str(), nullptr), c.r)
        << std::hex << c.flags << " " << c.pattern << " vs " << c.path;
  }
}

TEST(RuleMatch, PatternOutsideItsPartIsNoMatch) {
  auto rule = Rule(0x002F, "WS1<8>D<2>dos<3>");
  Put16(rule, kRULE_OffLen1, 0);   // part 1 absent: the bytes after the header are no pattern
  EXPECT_EQ(RULE_Match(rule.data(), E("WS1<8>D<2>dos<3>").c_str(), nullptr), 0);
  rule = Rule(0x002F, "WS1<8>D<2>dos<3>");
  Put16(rule, kRULE_OffLen1, 4);   // not terminated inside part 1
  EXPECT_EQ(RULE_Match(rule.data(), E("WS1<8>D<2>dos<3>").c_str(), nullptr), 0);
}

// A copy of a zero-terminated string whose terminator is the last byte before a page that
// cannot be read: a read past the terminator faults in any build, not only under a sanitizer.
class GuardedString {
 public:
  explicit GuardedString(const std::string& s) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    map_ = static_cast<char*>(
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (map_ == MAP_FAILED) {
      map_ = nullptr;
      return;
    }
    mprotect(map_ + page_, page_, PROT_NONE);
    str_ = map_ + page_ - (s.size() + 1);
    std::memcpy(str_, s.c_str(), s.size() + 1);
  }
  ~GuardedString() {
    if (map_) munmap(map_, 2 * page_);
  }
  GuardedString(const GuardedString&) = delete;
  GuardedString& operator=(const GuardedString&) = delete;
  const char* c_str() const { return str_; }

 private:
  size_t page_ = 0;
  char* map_ = nullptr;
  char* str_ = nullptr;
};

// A path that ends in a lone escape byte (a DOS name may end in 0x01: the encoder copies it
// through) or in "01 01", against patterns whose directory part holds a "*" that runs to the
// path's end: matching stops at the terminator and is no match.
TEST(RuleMatch, PathEndingInAnEscapeIsReadOnlyUpToItsEnd) {
  char encoded[64];
  ASSERT_EQ(RULE_EncodePath("WS1", "d:\\dos\\x\x01", kRULE_KindFile, encoded, sizeof encoded),
            0);
  ASSERT_EQ(std::string(encoded), E("WS1<8>D<2>dos<3>x") + "\x01");
  struct Case { uint16_t flags; const char* pattern; std::string path; };
  const Case cases[] = {
      {0x0023, "WS1<8>D<2>dos<3><7><3>x", encoded},
      {0x0033, "WS1<8>D<2>dos<3><7><3><7>", encoded},
      {0x002F, "WS1<8>D<2><7><3>a", E("WS1<8>D<2>abc") + "\x01"},
      {0x0023, "<8>D<2><7><3>a", E("WS1<8>D<2>abc") + "\x01"},
      {0x0023, "WS1<8>D<2>dos<3><7><3>x", E("WS1<8>D<2>dos<3>x<1>")},
      {0x003F, "<8>D<2><7><3><7>", E("WS1<8>D<2>x<1>")},
  };
  for (const Case& c : cases) {
    const auto rule = Rule(c.flags, c.pattern);
    const GuardedString path(c.path);
    ASSERT_NE(path.c_str(), nullptr);
    EXPECT_EQ(RULE_Match(rule.data(), path.c_str(), nullptr), 0)
        << std::hex << c.flags << " " << c.pattern << " vs " << R(c.path);
  }
}

// --- Common root ---------------------------------------------------------------------------

TEST(TrimPath, FoldsRulesIntoTheirCommonDirectory) {
  struct Step { const char* pattern; const char* text; };
  const Step steps[] = {
      {"WS1<8>D<2>dos<3><7>.bat", "WS1<8>D<2>dos<3>"},
      {"WS1<8>D<2>dos<3>sub<3>x", "WS1<8>D<2>dos<3>"},
      {"WS1<8>D<2>win<3>a.ini", "WS1<8>D<2>"},
      {"WS1<8>C<2>x", "WS1<8>"},
      {"WS2<8>C<2>x", ""},
      {"WS1<8>D<2>a<3>", "WS1<8>D<2>a<3>"},   // an empty text starts again
  };
  char text[64] = "";
  for (const Step& s : steps) {
    const auto rule = Rule(0x0023, s.pattern);
    EXPECT_EQ(RULE_TrimPath(rule.data(), text, sizeof text), 0);
    EXPECT_EQ(R(text), s.text) << s.pattern;
  }
}

TEST(TrimPath, AnyStationAndSmallBuffers) {
  char text[64];
  std::strcpy(text, E("<8>D<2>").c_str());
  const auto rule = Rule(0x0023, "WS1<8>C<2>x<3>y");
  EXPECT_EQ(RULE_TrimPath(rule.data(), text, sizeof text), 0);
  EXPECT_EQ(R(text), "<8>D<2>");   // a text for any station stays

  char empty[64] = "";
  const auto flat = Rule(0x0023, "abc");
  EXPECT_EQ(RULE_TrimPath(flat.data(), empty, sizeof empty), 0);
  EXPECT_STREQ(empty, "");

  char small[6] = "";
  EXPECT_EQ(RULE_TrimPath(rule.data(), small, sizeof small), kRULE_ErrBadPath);
  EXPECT_STREQ(small, "");
}

}  // namespace
KV_PROGRAM_END
