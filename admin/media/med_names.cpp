// Media names and prompt texts (med_names.h).
#include "admin/media/med_names.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "admin/shell/err_report.h"

// Parses the 128-byte three-part media names and builds the four texts of a prompt alert. Take
// does the bounds-checked split that MED_SplitMediaName and MED_FormatMediaName copy from, while
// MED_GetMediaNamePart makes its own, looser walk. MED_GetPromptTexts turns the data block into
// two display names and a drive through NameAt, finds the prompt's row in kPrompts and has Expand
// fill its placeholders. No state is kept between calls.
KV_PROGRAM_BEGIN

namespace {

// The three parts of a name, each within the 128 bytes; false for a name that is not closed
// by the NUL after its medium's NUL.
struct Parts {
  // The pointers lead into the caller's buffer, so a Parts is usable only while that buffer lives.
  // The lengths leave out the NULs.
  const char* set;
  size_t set_len;
  const char* subset;
  size_t subset_len;
  const char* medium;
  size_t medium_len;
};

// Fills *p only on success. With set SET, an empty subset and medium M1, the parts start at 0, 4
// and 5, their NULs are at 3, 4 and 7, and the closing NUL must be at 8.
bool Take(const char* name, Parts* p) {
  if (name == nullptr) return false;
  size_t at = 0;
  const char* starts[3];
  size_t lengths[3];
  for (int i = 0; i < 3; ++i) {
    if (at >= MED_kNameSize) return false;
    starts[i] = name + at;
    const size_t len = strnlen(name + at, MED_kNameSize - at);
    if (at + len >= MED_kNameSize) return false;   // no NUL inside the buffer
    lengths[i] = len;
    at += len + 1;
  }
  // A medium whose NUL is byte 127 leaves the position at 128, so the range test must come before
  // the read. Four NULs in 128 bytes limit the three lengths to 124 together.
  if (at >= MED_kNameSize || name[at] != 0) return false;
  *p = Parts{starts[0], lengths[0], starts[1], lengths[1], starts[2], lengths[2]};
  return true;
}

// Needs max + 1 bytes at `out`. They are all cleared first, so a short part is NUL-padded and a
// long one stays terminated: a 60-character set is cut to 54 and byte 54 remains 0.
void CopyCut(char* out, const char* from, size_t len, size_t max) {
  const size_t n = len < max ? len : max;
  std::memset(out, 0, max + 1);
  std::memcpy(out, from, n);
}

}  // namespace

// Either output may be null when the caller wants just the other part. A malformed name leaves
// both untouched; an empty subset is valid and gives 55 zero bytes.
int16_t MED_SplitMediaName(const char* name, char* set, char* subset) {
  Parts p;
  if (!Take(name, &p)) return MED_kMalformed;
  if (set != nullptr) CopyCut(set, p.set, p.set_len, MED_kSetChars);
  if (subset != nullptr) CopyCut(subset, p.subset, p.subset_len, MED_kSetChars);
  return 0;
}

// Each part is cut to its own limit before joining, which is what keeps the result within
// MED_kDisplaySize. `text` is written only on success.
int16_t MED_FormatMediaName(const char* name, char* text) {
  Parts p;
  if (!Take(name, &p) || text == nullptr) return MED_kMalformed;
  std::string s(p.set, p.set_len < MED_kSetChars ? p.set_len : MED_kSetChars);
  s += ' ';
  // An empty subset drops its separator too, so SET and M1 give "SET M1" with one space.
  if (p.subset_len > 0) {
    s.append(p.subset, p.subset_len < MED_kSetChars ? p.subset_len : MED_kSetChars);
    s += ' ';
  }
  s.append(p.medium, p.medium_len < MED_kMediumChars ? p.medium_len : MED_kMediumChars);
  std::memcpy(text, s.c_str(), s.size() + 1);
  return 0;
}

// Skips set and subset by their NULs without calling Take, so it does not ask for the closing NUL:
// a name that MED_SplitMediaName refuses can still yield its medium here.
int16_t MED_GetMediaNamePart(const char* name, char* medium) {
  if (name == nullptr || medium == nullptr) return MED_kMalformed;
  const size_t set_len = strnlen(name, MED_kNameSize);
  if (set_len >= MED_kNameSize) return MED_kMalformed;
  const size_t sub_at = set_len + 1;
  if (sub_at >= MED_kNameSize) return MED_kMalformed;
  const size_t sub_len = strnlen(name + sub_at, MED_kNameSize - sub_at);
  // The subset may take 108 bytes with its NUL, so 107 characters pass and 108 are malformed. The
  // second test refuses a subset that runs to the end of the buffer unterminated.
  if (sub_len + 1 > 108 || sub_at + sub_len >= MED_kNameSize) return MED_kMalformed;
  const size_t at = sub_at + sub_len + 1;
  const size_t len = at < MED_kNameSize ? strnlen(name + at, MED_kNameSize - at) : 0;
  // The subset's NUL may be the last byte, which puts the medium at 128, outside the buffer. The
  // source then falls back to the start of the name with length 0, so the medium comes out empty
  // and nothing is read past the end.
  CopyCut(medium, name + (at < MED_kNameSize ? at : 0), at < MED_kNameSize ? len : 0, MED_kMediumChars);
  return 0;
}

namespace {

// The args strings work by position: letter i supplies placeholder ~(i+1). "2D" puts the second
// name in ~1 and the drive in ~2.
struct PromptRow {
  uint32_t number;
  const char* message;
  const char* message_args;   // a letter per placeholder: 1 N1, 2 N2, D the drive
  const char* question;
  const char* question_args;
  const char* confirmation;
  const char* alternative;
};

constexpr char kAppendable[] = "Please insert a cataloged Kestrova KV cartridge which may be appended.";
constexpr char kFormatAs[] = "Format the cartridge with the name '~1'?";
constexpr char kReallyFormat[] = "Do you really want to format the cartridge in the drive?";
constexpr char kAnother[] = "Do you want to insert another cartridge?";
constexpr char kUncataloged[] = "The cartridge, '~1', in drive ~2 is uncataloged.";
constexpr char kUnknown[] = "The cartridge in drive ~1 is unknown.";
constexpr char kNoCartridge[] = "Drive ~1 does not contain a cartridge.";
constexpr char kInsertToFormat[] = "Please insert a cartridge to be formatted with the name '~1'.";
constexpr char kClearProtection[] = "Reinsert the cartridge after clearing the write protection.";
constexpr char kFinished[] = "Are you really finished importing?";

// Rows are found by their number, not their index, so gaps such as 16 to 29 are harmless. Message
// and question number their placeholders separately: in row 15 ~1 is the second name in the
// message but the first name in the question.
constexpr PromptRow kPrompts[] = {
    {1, "Please insert cartridge '~1' into drive ~2.", "1D", "", "", "", ""},
    {2, kUnknown, "D", kFormatAs, "1", kReallyFormat, kAnother},
    {3, kUnknown, "D", kAppendable, "", "", ""},
    {4, kUncataloged, "2D", kFormatAs, "1", kReallyFormat, kAnother},
    {5, kUncataloged, "2D", kAppendable, "", "", ""},
    {6, "Append data to cartridge '~1' in drive ~2?", "2D", "", "",
     "Do you really want to append data to the cartridge in the drive?", kAnother},
    {7, "The cartridge in drive ~1 is empty.", "D", kAppendable, "", "", ""},
    {8, kNoCartridge, "D", kInsertToFormat, "1", "", ""},
    {9, kNoCartridge, "D", kAppendable, "", "", ""},
    {10, "Cartridge '~1' in drive ~2 is write protected.", "2D", kClearProtection, "", "", ""},
    {11, "Cartridge '~1' in drive ~2 is cataloged.", "2D", "Delete '~1' and format it with the name '~2'?", "21",
     "Do you really want to delete the cartridge and rename it?", kAnother},
    {12, "Cartridge '~1' is in drive ~2.", "2D", kInsertToFormat, "1", "", ""},
    {13, kAppendable, "", "", "", "", ""},
    {14, "The cartridge to be formatted in drive ~1 is write protected.", "D", kClearProtection, "", "", ""},
    {15, "The client-submitted job may NOT delete and overwrite the cataloged cartridge, '~1', in drive ~2.", "2D",
     "Insert an empty or uncataloged cartridge that may be formatted with the name '~1'.", "1", "", ""},
    {30,
     "The first session on cartridge '~1' begins on another non-imported cartridge.  You must first import the "
     "previous cartridge(s) to catalog the session.",
     "2", "Skip the first session and import the other sessions on the cartridge?", "",
     "Do you really want to import the other sessions on the cartridge?", "Do you want to import the previous cartridge?"},
    {31,
     "The last session on cartridge '~1' in drive ~2 spans to another cartridge.  You must import cartridge '~3' to "
     "catalog this session.",
     "2D1", "Import the next cartridge?", "", "Have you inserted the next cartridge?", kFinished},
    {32, "Please insert cartridge '~1' into drive ~2.", "2D", "", "", "Have you inserted the cartridge?", kFinished},
    {33,
     "The last session on cartridge '~1' spans to a cartridge already imported as, '~2'.  To import this session you "
     "must delete both cartridges and reimport them in order.",
     "21", "Do you want to delete the cartridges and start the import over?", "",
     "Do you really want to delete the cartridges and restart the import?", kFinished},
    {34, "The session spans from cartridge '~1'.", "1", "Please insert cartridge '~1' into drive '~2'.", "1D",
     "Have you inserted the cartridge?", "Do you really want to cancel the import?"},
};

// A name of the data block shown as text; a malformed or missing one shows as "".
std::string NameAt(const uint8_t* data, size_t size, size_t at) {
  // The whole 128 bytes must lie inside the block. A 200-byte block therefore gives the first
  // name, but the second, at 128, would end at 256 and shows as empty.
  if (data == nullptr || at + MED_kNameSize > size) return "";
  char text[MED_kDisplaySize] = {};
  if (MED_FormatMediaName(reinterpret_cast<const char*>(data + at), text) != 0) return "";
  return text;
}

// Handles at most three placeholders; a letter other than 1 or 2 selects the drive.
void Expand(char* out, const char* templ, const char* args, const std::string& n1, const std::string& n2,
            const std::string& drive) {
  // Slots without a letter keep an empty string, so the formatter gets three valid pointers
  // whatever the row uses. The pointers borrow from the caller's strings, which outlive the call.
  const char* texts[3] = {"", "", ""};
  for (int i = 0; i < 3 && args[i] != 0; ++i)
    texts[i] = args[i] == '1' ? n1.c_str() : args[i] == '2' ? n2.c_str() : drive.c_str();
  ERR_FormatText(out, MED_kPromptTextSize, templ, ERR_tTexts(texts, 3));
}

}  // namespace

// The four outputs must be non-null. `data` may be null or short: the row is still used, with
// empty text for what could not be read.
void MED_GetPromptTexts(uint32_t prompt, const uint8_t* data, size_t data_size, char* message, char* question,
                        char* confirmation, char* alternative) {
  // Cleared up front so that an unknown prompt returns three empty texts beside its message.
  for (char* t : {message, question, confirmation, alternative}) t[0] = 0;
  const std::string n1 = NameAt(data, data_size, 0);
  const std::string n2 = NameAt(data, data_size, MED_kNameSize);
  std::string drive;
  // The drive name may fill the block to its end without a NUL, so its length is bounded by what
  // remains after byte 258. A block of 258 bytes or fewer gives an empty drive.
  if (data != nullptr && data_size > MED_kPromptDrive) {
    const char* d = reinterpret_cast<const char*>(data + MED_kPromptDrive);
    drive.assign(d, strnlen(d, data_size - MED_kPromptDrive));
  }
  for (const PromptRow& row : kPrompts) {
    if (row.number != prompt) continue;
    Expand(message, row.message, row.message_args, n1, n2, drive);
    Expand(question, row.question, row.question_args, n1, n2, drive);
    // These two columns hold no placeholders, so they are copied as they are, with no pass through
    // Expand.
    std::snprintf(confirmation, MED_kPromptTextSize, "%s", row.confirmation);
    std::snprintf(alternative, MED_kPromptTextSize, "%s", row.alternative);
    return;
  }
  std::snprintf(message, MED_kPromptTextSize, "Prompt number %lu is undefined", static_cast<unsigned long>(prompt));
}

KV_PROGRAM_END
