// Three-part media names (parts, display text, malformed names, names cut within their
// bounds) and the prompt texts of the alert dialog, without a machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "admin/media/med_info.h"
#include "admin/media/med_names.h"

namespace kvadmin {
namespace {

// A 128-byte name of its parts, closed by the extra NUL (or not, when `closed` is false).
std::vector<char> Name(const std::string& set, const std::string& subset, const std::string& medium,
                       bool closed = true) {
  // The filler is deliberately not zero: in a zeroed buffer the bytes after the medium would close
  // the name even when `closed` is false.
  std::vector<char> n(MED_kNameSize, 'x');
  // Adding the character '\0' keeps each NUL inside the string, where a "\0" literal would add
  // nothing. "Sales", "Week1" and "Tape3" take 6 bytes each with their NULs, so the closing NUL
  // lands at offset 18.
  std::string all = set + '\0' + subset + '\0' + medium + '\0';
  if (closed) all += '\0';
  // Parts too long for the field are cut at its end, which can also drop the closing NUL.
  std::memcpy(n.data(), all.data(), std::min(all.size(), n.size()));
  return n;
}

TEST(MediaNames, PartsAndDisplayText) {
  // A null `shown`, `split_set` or `part` marks a value cut to its limit; the checks below then
  // compare with `s54` and `m20`.
  struct Case {
    std::string set, subset, medium;
    bool closed;
    int16_t result;
    const char *shown, *split_set, *split_subset, *part;
  };
  // The limits leave room for the NUL: 54 characters in a 55-byte set or subset, 20 in a 21-byte
  // medium. The 60 and 25 character inputs exceed them but still fit the 128-byte name, so they
  // are shortened and not refused.
  const std::string s60(60, 'S'), s54(54, 'S'), m25(25, 'M'), m20(20, 'M');
  const Case cases[] = {
      {"Sales", "Week1", "Tape3", true, 0, "Sales Week1 Tape3", "Sales", "Week1", "Tape3"},
      {"Sales", "", "Tape3", true, 0, "Sales Tape3", "Sales", "", "Tape3"},
      {s60, "W", m25, true, 0, nullptr, nullptr, "W", nullptr},   // cut: checked below
      {"Sales", "Week1", "Tape3", false, MED_kMalformed, "", "", "", "Tape3"},
  };
  for (const Case& c : cases) {
    const std::vector<char> n = Name(c.set, c.subset, c.medium, c.closed);
    char shown[MED_kDisplaySize] = "untouched";
    char set[55] = {}, subset[55] = {}, part[21] = {};
    EXPECT_EQ(MED_FormatMediaName(n.data(), shown), c.result) << c.set;
    EXPECT_EQ(MED_SplitMediaName(n.data(), set, subset), c.result) << c.set;
    // Expected to succeed for the unclosed name too: extracting the medium needs the NULs that end
    // the three parts, not the extra one after them.
    EXPECT_EQ(MED_GetMediaNamePart(n.data(), part), 0) << c.set;
    if (c.result != 0) {
      EXPECT_STREQ(shown, "untouched") << "a malformed name leaves the output as it was";
      continue;
    }
    // An empty subset brings no second blank, hence "Sales Tape3". The cut name shows as 54 + 3 +
    // 20 = 77 characters.
    EXPECT_STREQ(shown, c.shown ? c.shown : (s54 + " W " + m20).c_str());
    EXPECT_STREQ(set, c.split_set ? c.split_set : s54.c_str());
    EXPECT_STREQ(subset, c.split_subset);
    EXPECT_STREQ(part, c.part ? c.part : m20.c_str());
  }
  // A null name must be reported as malformed without touching the outputs, which are null here as
  // well.
  EXPECT_EQ(MED_SplitMediaName(nullptr, nullptr, nullptr), MED_kMalformed);
  EXPECT_EQ(MED_FormatMediaName(nullptr, nullptr), MED_kMalformed);
}

TEST(MediaNames, NamesAreReadWithinTheirBuffer) {
  // No NUL anywhere: every routine stays inside the 128 bytes and refuses the name.
  std::vector<char> full(MED_kNameSize, 'A');
  char shown[MED_kDisplaySize] = {}, set[55] = {}, part[21] = {};
  EXPECT_EQ(MED_FormatMediaName(full.data(), shown), MED_kMalformed);
  EXPECT_EQ(MED_SplitMediaName(full.data(), set, nullptr), MED_kMalformed);
  EXPECT_EQ(MED_GetMediaNamePart(full.data(), part), MED_kMalformed);
  // A subset of 107 characters (108 with its NUL) still gives the medium's part; one more
  // is refused.
  for (size_t len : {size_t{107}, size_t{108}}) {
    std::vector<char> n(MED_kNameSize, 0);
    // The set is "S" with its NUL at offset 1, so the subset starts at offset 2. With 107
    // characters its NUL is at 109 and the medium starts at 110, leaving 18 bytes; with 108 only
    // 17 are left.
    n[0] = 'S';
    std::memset(n.data() + 2, 'B', std::min(len, MED_kNameSize - 3));
    std::memset(part, 'z', sizeof part);
    EXPECT_EQ(MED_GetMediaNamePart(n.data(), part), len == 107 ? 0 : MED_kMalformed) << len;
  }
}

TEST(MediaNames, PromptTexts) {
  std::vector<uint8_t> data(512, 0);
  // The first name is the cartridge asked for, the second the one found in the drive; prompts 11
  // and 31 show both in one set of texts.
  const std::vector<char> n1 = Name("Sales", "", "Tape3"), n2 = Name("Sales", "Week1", "Old");
  std::memcpy(data.data(), n1.data(), n1.size());
  std::memcpy(data.data() + 128, n2.data(), n2.size());
  std::strcpy(reinterpret_cast<char*>(data.data()) + MED_kPromptDrive, "DAT0");
  struct Case {
    uint32_t prompt;
    const char *message, *question, *confirmation, *alternative;
  };
  const Case cases[] = {
      {1, "Please insert cartridge 'Sales Tape3' into drive DAT0.", "", "", ""},
      {6, "Append data to cartridge 'Sales Week1 Old' in drive DAT0?", "",
       "Do you really want to append data to the cartridge in the drive?", "Do you want to insert another cartridge?"},
      {11, "Cartridge 'Sales Week1 Old' in drive DAT0 is cataloged.",
       "Delete 'Sales Week1 Old' and format it with the name 'Sales Tape3'?",
       "Do you really want to delete the cartridge and rename it?", "Do you want to insert another cartridge?"},
      {31,
       "The last session on cartridge 'Sales Week1 Old' in drive DAT0 spans to another cartridge.  You must import "
       "cartridge 'Sales Tape3' to catalog this session.",
       "Import the next cartridge?", "Have you inserted the next cartridge?", "Are you really finished importing?"},
      {34, "The session spans from cartridge 'Sales Tape3'.", "Please insert cartridge 'Sales Tape3' into drive 'DAT0'.",
       "Have you inserted the cartridge?", "Do you really want to cancel the import?"},
      {16, "Prompt number 16 is undefined", "", "", ""},
  };
  for (const Case& c : cases) {
    // Left uninitialised in each round, so the empty strings expected above also require that the
    // call writes all four texts, even for an undefined prompt.
    char m[MED_kPromptTextSize], q[MED_kPromptTextSize], f[MED_kPromptTextSize], a[MED_kPromptTextSize];
    MED_GetPromptTexts(c.prompt, data.data(), data.size(), m, q, f, a);
    EXPECT_STREQ(m, c.message) << c.prompt;
    EXPECT_STREQ(q, c.question) << c.prompt;
    EXPECT_STREQ(f, c.confirmation) << c.prompt;
    EXPECT_STREQ(a, c.alternative) << c.prompt;
  }
  // A malformed first name shows as empty text; a block too short for the names gives none.
  std::memset(data.data(), 'A', 128);
  char m[MED_kPromptTextSize], q[MED_kPromptTextSize], f[MED_kPromptTextSize], a[MED_kPromptTextSize];
  MED_GetPromptTexts(1, data.data(), data.size(), m, q, f, a);
  EXPECT_STREQ(m, "Please insert cartridge '' into drive DAT0.");
  // The vector still holds 512 bytes; only the size passed says 100, less than one 128-byte name.
  // The drive name comes out empty, which leaves the two blanks in the expected text.
  MED_GetPromptTexts(8, data.data(), 100, m, q, f, a);
  EXPECT_STREQ(m, "Drive  does not contain a cartridge.");
}

// The texts and figures the media windows' rows are made of.
TEST(MediaNames, ClientTypesFormatsAndTheCapacityBar) {
  // In these cases the codes with bit 0x40 set give a TSA text, known or not: 0x42 and 0x82 differ
  // only in their upper bits. As a 16-bit value, -1 has that bit too.
  const std::pair<int16_t, const char*> types[] = {
      {0x42, "NetWare 3.x TSA"}, {0x8C, "Unknown OS Type"}, {0x82, "NetWare 3.x"}, {0x07, "Windows"},
      {0x40, "Unknown OS TSA"},  {0x4B, "Unknown OS TSA"},  {0x0A, "NetWare NDS"}, {-1, "Unknown OS TSA"}};
  for (const auto& [type, text] : types) EXPECT_STREQ(MED_ClientTypeText(type), text) << type;
  // Codes 0 and 1 share a name, and a code outside the known ones gives an empty string, not an
  // error.
  const std::pair<int16_t, const char*> formats[] = {{0, "Kestrova KV"}, {1, "Kestrova KV"}, {4, "SIDF"},
                                                     {6, "Microsoft"},   {7, ""},            {-1, ""}};
  for (const auto& [code, text] : formats) EXPECT_STREQ(MED_FormatName(code), text) << code;
  struct Bar {
    uint64_t capacity, used;
    int percent;
  };
  // Percent still free: (1000 - 250) / 1000 gives 75. Zero capacity must not divide, and 300 used
  // of 100 must give 0 where an unsigned subtraction would wrap. In the last case, multiplying
  // 2^61 by 100 first would overflow 64 bits.
  const Bar bars[] = {{0, 0, 0}, {1000, 250, 75}, {1000, 1000, 0}, {1000, 0, 100}, {100, 300, 0},
                      {uint64_t{1} << 62, uint64_t{1} << 61, 50}};
  for (const Bar& b : bars) EXPECT_EQ(MED_RemainingPercent(b.capacity, b.used), b.percent) << b.capacity << "/" << b.used;
}

}  // namespace
}  // namespace kvadmin
