// The console's preferences (see prf_prefs.h).
#include "admin/shell/prf_prefs.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/shl_state.h"
#include "platform/win16/kernel.h"
#include "platform/win16/profile.h"
#include "platform/xvt/xvt.h"
#include "tsiface/adm_media.h"

// Keeps the console's settings in two copies of one packed block, a working copy that the program
// changes and an as-read copy of what the INI file holds, so that saving can find the keys that
// differ. Reading fills both, the server first, then the keys stored under that server, then those
// under its database, since those section names are built from values already read. Saving
// compares the copies field by field, and a failed write leaves the difference in place for the
// next attempt. Job options come from a third copy; the date and time texts follow the working
// one.
KV_PROGRAM_BEGIN
namespace {

// --- Field access by offset (the block is packed) -------------------------------------------------
uint32_t Get32(const PRF_tBlock* b, size_t off) {
  // The copy through memcpy is needed because a field of a packed block may lie at an address that
  // is not a multiple of 4.
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(b) + off, 4);
  return v;
}
void Set32(PRF_tBlock* b, size_t off, uint32_t v) { std::memcpy(reinterpret_cast<uint8_t*>(b) + off, &v, 4); }

// No field can have this offset, so it marks a missing one; it must be tested before it reaches
// Get32 or Set32, which would add it to the block's address.
constexpr size_t kNone = SIZE_MAX;
// The backup options are a structure inside the block, so two offsets add up to the field's place.
constexpr size_t kBackupBits = offsetof(PRF_tBlock, backup) + offsetof(PRF_tBackupArea, bits);
constexpr size_t kBackupDefaults = offsetof(PRF_tBlock, backup) + offsetof(PRF_tBackupArea, defaults);

// A flag key: the option bit in `bits`, its "default" bit in `defaults` (kNone: no such bits).
struct Flag {
  const char* section;
  const char* key;
  uint32_t bit;
  bool yes;                          // the default
  // Offsets from the start of a PRF_tBlock, which lets one routine serve flags that live in
  // different words of the block.
  size_t bits, defaults;
};

// The order matters: 12 backup rows, then 8 restore rows, then 2 compare rows. Reading and writing
// find the groups by position, so a new row must go into its own group and the count below must
// grow with it.
const Flag kFlags[] = {
    {"BackupOptions", "Incremental partial backups", 0x80, true, kBackupBits, kBackupDefaults},
    {"BackupOptions", "Use archive bit", 0x100, false, kBackupBits, kBackupDefaults},
    {"BackupOptions", "AutoCompare", 0x2, true, kBackupBits, kBackupDefaults},
    {"BackupOptions", "QuickCompare", 0x4, false, kBackupBits, kBackupDefaults},
    {"BackupOptions", "WaitBusyFile", 0x8, false, kBackupBits, kBackupDefaults},
    {"BackupOptions", "RetryBusyFile", 0x10, false, kBackupBits, kBackupDefaults},
    {"BackupOptions", "IncludeBindery", 0x1000, true, kBackupBits, kBackupDefaults},
    {"BackupOptions", "IncludeDatabase", 0x400, false, kBackupBits, kBackupDefaults},
    {"BackupOptions", "AppendToLastMedia", 0x20000, true, kBackupBits, kBackupDefaults},
    {"BackupOptions", "UnCatlgMedIsEmpty", 0x2000, false, kBackupBits, kBackupDefaults},
    {"BackupOptions", "Use hardware compression", 0x4000, true, kBackupBits, kBackupDefaults},
    {"BackupOptions", "Treat open files as busy", 0x10000, true, kBackupBits, kBackupDefaults},
    {"RestoreOptions", "Trustees", 0x1, true, offsetof(PRF_tBlock, restore_bits), offsetof(PRF_tBlock, restore_defaults)},
    {"RestoreOptions", "NameSpaces", 0x2, true, offsetof(PRF_tBlock, restore_bits), offsetof(PRF_tBlock, restore_defaults)},
    {"RestoreOptions", "ExcludeDatabase", 0x100, true, offsetof(PRF_tBlock, restore_bits), offsetof(PRF_tBlock, restore_defaults)},
    {"RestoreOptions", "ExcludeBindery", 0x400, true, offsetof(PRF_tBlock, restore_bits), offsetof(PRF_tBlock, restore_defaults)},
    {"RestoreOptions", "ReadOnly", 0x4, false, offsetof(PRF_tBlock, restore_bits), offsetof(PRF_tBlock, restore_defaults)},
    {"RestoreOptions", "Overwrite", 0x10, false, offsetof(PRF_tBlock, restore_bits), offsetof(PRF_tBlock, restore_defaults)},
    {"RestoreOptions", "Rename", 0x8, false, offsetof(PRF_tBlock, restore_bits), offsetof(PRF_tBlock, restore_defaults)},
    {"RestoreOptions", "RestoreEarliest", 0x80000000u, false, offsetof(PRF_tBlock, restore_bits), offsetof(PRF_tBlock, restore_defaults)},
    {"CompareOptions", "WaitBusyFile", 0x1, false, offsetof(PRF_tBlock, compare_bits), offsetof(PRF_tBlock, compare_defaults)},
    {"CompareOptions", "CompareEarliest", 0x80000000u, false, offsetof(PRF_tBlock, compare_bits), offsetof(PRF_tBlock, compare_defaults)},
};
constexpr int kBackupFlags = 12, kRestoreFlags = 8, kCompareFlags = 2;

// These have no "default" bits, so their keys are written as "yes" or "no" and nothing else.
const Flag kScreenFlags[] = {
    {"ScreenPreferences", "ToolBar", PRF_kToolBar, true, offsetof(PRF_tBlock, screen_bits), kNone},
    {"ScreenPreferences", "StatusBar", PRF_kStatusBar, true, offsetof(PRF_tBlock, screen_bits), kNone},
    {"ScreenPreferences", "MenuHelp", PRF_kMenuHelp, true, offsetof(PRF_tBlock, screen_bits), kNone},
    {"ScreenPreferences", "ToolHelp", PRF_kToolHelp, true, offsetof(PRF_tBlock, screen_bits), kNone},
    {"ScreenPreferences", "FileSeconds", PRF_kFileSeconds, false, offsetof(PRF_tBlock, screen_bits), kNone},
};
const Flag kViewFlags[] = {
    {"ViewOptions", "ShowExpand", PRF_kShowExpand, true, offsetof(PRF_tBlock, view_bits), kNone},
    {"ViewOptions", "SortBackwards", PRF_kSortBackwards, false, offsetof(PRF_tBlock, view_bits), kNone},
};
// Both offsets are kNone, so ReadFlag and WriteFlags must not be given this table. The bits belong
// to client_types, a 16-bit field, and are read and written by loops of their own.
const Flag kClientTypeFlags[] = {
    {"Register Clients Options", "Kestrova KV Pumps", 1, true, kNone, kNone},
    {"Register Clients Options", "NetWare TSA", 2, true, kNone, kNone},
    {"Register Clients Options", "Remote file server", 4, true, kNone, kNone},
};

// The index is a sum of bits: 1 for size, 2 for date, 4 for time, 8 for attr. Index 11 is 1 + 2 +
// 8, "size+date+attr"; 0 is the bare name and 15 is "all". The order therefore cannot change
// freely.
const char* const kFileFormats[] = {"name", "size", "date", "size+date", "time", "size+time", "date+time",
                                    "size+date+time", "attr", "size+attr", "date+attr", "size+date+attr",
                                    "time+attr", "size+time+attr", "date+time+attr", "all"};
// In this and the next three tables the index is the value kept in the block, so moving an entry
// changes the meaning of values already held there.
const char* const kSortFormats[] = {"name", "type", "size", "modifyDate", "createDate", "accessDate", "backupDate"};
const char* const kClientFormats[] = {"names", "os", "groups"};
const char* const kSourceFormats[] = {"recent", "all", "selected"};
const char* const kSortKeys[] = {"Agent", "Operating System", "Client Name"};

constexpr char kDefaultServer[] = "DefaultTapeServer";
constexpr char kScreen[] = "ScreenPreferences";
constexpr char kView[] = "ViewOptions";
constexpr char kRegister[] = "Register Clients Options";

int16_t ServerDatabaseId(NL_tConnId* conn, const char* name, uint32_t* id) { return ADM_GetDataBaseID(conn, name, id); }
int16_t ServerDatabases(NL_tConnId* conn, uint32_t start, uint32_t* count, char* names, uint32_t names_capacity,
                        uint32_t* ids, uint32_t ids_capacity) {
  return ADM_GetDataBasesList(conn, start, count, names, names_capacity, ids, ids_capacity);
}
// Each thread has its own pair of calls, starting with the real server calls; PRF_SetDatabaseCalls
// changes the pair of the calling thread alone.
thread_local PRF_tDatabaseCalls t_db{&ServerDatabaseId, &ServerDatabases};

// Does not test the record, so callers must first make sure that PRF_Record() is not null.
PRF_tBlock* B(int n) { return &PRF_Record()->block[n]; }

// The size counts the ending zero, so 16 gives at most 15 characters of text. The string is then
// cut at the first zero, which makes plain comparisons with == work.
std::string ReadText(const char* section, const char* key, const char* def, size_t size) {
  std::string buf(size, '\0');
  win::GetPrivateProfileString(section, key, def, buf.data(), static_cast<int>(size), PRF_kIniFile);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// A text key into a field of blocks 4 and 0.
void ReadTextKey(const char* section, const char* key, size_t off, size_t size) {
  const std::string v = ReadText(section, key, "", size);
  for (int b : {PRF_kAsRead, PRF_kWorking}) {
    char* f = reinterpret_cast<char*>(B(b)) + off;
    // The whole field is cleared first, because later comparisons cover all its bytes: leftovers
    // of a longer old name behind the new one would look like a change.
    std::memset(f, 0, size);
    // At most size - 1 bytes are copied, so the last byte stays zero and the text is always
    // terminated.
    std::memcpy(f, v.data(), std::min(v.size(), size - 1));
  }
}

// The text is compared exactly, case included. "yes" and "no" set or clear the option bit and
// clear the default bit; "default" clears the option bit and sets the default bit where there is
// one. Any other text leaves the table's default, as a missing key does.
void ReadFlag(const Flag& f) {
  const std::string v = ReadText(f.section, f.key, f.yes ? "yes" : "no", 16);
  for (int b : {PRF_kAsRead, PRF_kWorking}) {
    PRF_tBlock* blk = B(b);
    uint32_t bits = Get32(blk, f.bits) & ~f.bit;
    uint32_t defs = f.defaults != kNone ? Get32(blk, f.defaults) & ~f.bit : 0;
    // Gives the result for text that matches none of the three words; the branches below override
    // it.
    if (f.yes) bits |= f.bit;
    if (v == "yes") {
      bits |= f.bit;
      defs &= ~f.bit;
    } else if (v == "no") {
      bits &= ~f.bit;
      defs &= ~f.bit;
    } else if (v == "default") {
      bits &= ~f.bit;
      if (f.defaults != kNone) defs |= f.bit;
    }
    Set32(blk, f.bits, bits);
    if (f.defaults != kNone) Set32(blk, f.defaults, defs);
  }
}

// A single yes/no key.
uint8_t ReadYesNo(const char* section, const char* key, bool def) {
  const std::string v = ReadText(section, key, def ? "yes" : "no", 16);
  if (v == "yes") return 1;
  if (v == "no") return 0;
  // Text that is neither word counts as a missing key.
  return def ? 1 : 0;
}

// Returns the index of the name in the file, compared exactly. A missing key reads as names[def]
// and an unknown name ends at def too, so the result is a valid index as long as def is one.
int ReadList(const char* section, const char* key, const char* const* names, int count, int def) {
  const std::string v = ReadText(section, key, names[def], 32);
  for (int i = 0; i < count; ++i)
    if (v == names[i]) return i;
  return def;
}

// A missing key reads as empty text, which PRF_ParseNumber turns into def.
int32_t ReadNumber(const char* section, const char* key, int32_t def) {
  return PRF_ParseNumber(ReadText(section, key, "", 32).c_str(), def);
}

// Sets a field of blocks 0 and 4 by its offset (the block is packed: no member pointers).
template <typename T>
void BothAt(size_t off, T value) {
  // The number of bytes comes from T, so T must be the field's exact type; a wider one would
  // overwrite the neighbouring field. PRF_BOTH takes the type from the field itself for this
  // reason.
  std::memcpy(reinterpret_cast<uint8_t*>(B(PRF_kAsRead)) + off, &value, sizeof value);
  std::memcpy(reinterpret_cast<uint8_t*>(B(PRF_kWorking)) + off, &value, sizeof value);
}
#define PRF_BOTH(field, value) BothAt<decltype(PRF_tBlock::field)>(offsetof(PRF_tBlock, field), (value))
template <typename T>
T GetAt(const PRF_tBlock* b, size_t off) {
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(b) + off, sizeof v);
  return v;
}

// "Server:<name>" and "DataBase:<server>:<database>" from bounded copies of the names.
std::string Bounded(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }
std::string ServerSection(const PRF_tBlock* b) { return "Server:" + Bounded(b->tape_server, sizeof b->tape_server); }
std::string DatabaseSection(const PRF_tBlock* b) {
  return "DataBase:" + Bounded(b->tape_server, sizeof b->tape_server) + ":" + Bounded(b->database, sizeof b->database);
}

// Stops at the ending zero or at size, whichever comes first, and changes the text in place.
void Upper(char* s, size_t size) {
  for (size_t i = 0; i < size && s[i] != '\0'; ++i) s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
}

// The server's database when the name is empty or unknown (see the header).
void ChooseDatabase() {
  // The attached server is used without a test; PRF_ReadPreferences calls this only when there is
  // one. The results go into the working block alone, so a name that was changed here differs from
  // the as-read one and is written at the next save.
  SHL_tAttachedServer* as = SHL_State()->attached;
  PRF_tBlock* w = B(PRF_kWorking);
  NL_tConnId* conn = PCP_GetServerConn(&as->address);
  if (w->database[0] != '\0') {
    char name[128] = {};
    // At most 127 bytes are copied into a zeroed buffer, so the name passed to the server has an
    // ending zero even if the field has none.
    std::memcpy(name, w->database, strnlen(w->database, sizeof name - 1));
    uint32_t id = 0;
    // A result of 0 means that the server knows the name. Otherwise control falls through to the
    // list, just as for an empty name.
    if (t_db.get_id(conn, name, &id) == 0) {
      w->database_id = id;
      Upper(w->database, sizeof w->database);
      return;
    }
  }
  // Two asked for, so that "exactly one" can be told from "several".
  char names[2 * 128] = {};
  uint32_t ids[2] = {};
  uint32_t count = 2;
  const int16_t rc = t_db.get_list(conn, 0, &count, names, 2, ids, 2);
  // No database, several databases and a failed call all end here. The name and id in the working
  // block stay as they were, and the user gets the warning.
  if (rc != 0 || count != 1) {
    GUI_WarningBox("Unable to get names of databases from server");
    return;
  }
  std::memset(w->database, 0, sizeof w->database);
  std::memcpy(w->database, names, strnlen(names, sizeof w->database - 1));
  Upper(w->database, sizeof w->database);
  w->database_id = ids[0];
}

// --- Writing --------------------------------------------------------------------------------------

struct Writer {
  // Turns false at the first failure and stays false, so PRF_WritePreferences can go on with the
  // remaining keys and still report the failure at the end.
  bool ok = true;
  // Writes one key; refuses names that would leave their line or section and values with line
  // ends. A refused or failed write counts as a failure.
  bool Put(const std::string& section, const char* key, const std::string& value) {
    // A line end in a value would start a new line in the INI file, and a "]" in a server or
    // database name would close the section heading early. Such a key is refused before the file
    // is touched.
    const bool safe = PRF_SafeName(section.c_str()) && PRF_SafeName(key) &&
                      value.find_first_of("\r\n") == std::string::npos;
    const bool done = safe && win::WritePrivateProfileString(section.c_str(), key, value.c_str(), PRF_kIniFile);
    if (!done) ok = false;
    return done;
  }
};

// Compares a field of blocks 0 and 4; when it differs, block 4 takes it and the key is
// written; a failed write puts block 4's old value back.
template <typename Fn>
void WriteField(Writer&, size_t off, size_t size, Fn write) {
  uint8_t* now = reinterpret_cast<uint8_t*>(B(PRF_kWorking)) + off;
  uint8_t* read = reinterpret_cast<uint8_t*>(B(PRF_kAsRead)) + off;
  if (std::memcmp(now, read, size) == 0) return;
  // Holds the largest field written this way, the 128-byte database name; a longer field needs a
  // larger buffer here.
  uint8_t old[128];
  std::memcpy(old, read, size);
  std::memcpy(read, now, size);
  // With the old value back, the two blocks still differ in this field, so the next save tries the
  // key again.
  if (!write()) std::memcpy(read, old, size);
}

std::string Text(const char* field, size_t size) { return Bounded(field, size); }

void WriteFlags(Writer& w, const Flag* flags, int n) {
  for (int i = 0; i < n; ++i) {
    const Flag& f = flags[i];
    const PRF_tBlock* now = B(PRF_kWorking);
    PRF_tBlock* read = B(PRF_kAsRead);
    // Both words are masked to this flag's bit, so a change in another flag of the same word does
    // not cause this key to be written.
    const uint32_t nb = Get32(now, f.bits) & f.bit, rb = Get32(read, f.bits) & f.bit;
    const uint32_t nd = f.defaults != kNone ? Get32(now, f.defaults) & f.bit : 0;
    const uint32_t rd = f.defaults != kNone ? Get32(read, f.defaults) & f.bit : 0;
    if (nb == rb && nd == rd) continue;
    // The default bit wins: when it is set, the key becomes "default" whatever the option bit
    // holds.
    const char* v = nd ? "default" : nb ? "yes" : "no";
    if (w.Put(f.section, f.key, v)) {
      // Reached only after a successful write, and it moves this one bit. Flags whose keys failed
      // keep their difference while others in the same word are settled.
      Set32(read, f.bits, (Get32(read, f.bits) & ~f.bit) | nb);
      if (f.defaults != kNone) Set32(read, f.defaults, (Get32(read, f.defaults) & ~f.bit) | nd);
    }
  }
}

std::string Num(long v) { return std::to_string(v); }

}  // namespace

// --- Pieces ---------------------------------------------------------------------------------------

int32_t PRF_ParseNumber(const char* text, int32_t def) {
  const auto first = static_cast<unsigned char>(text != nullptr ? text[0] : 0);
  // Null, empty text and text starting with a blank, a control character or a byte of 128 and
  // above give def. Other text that does not start with a number gives 0, not def: "abc" is 0,
  // while "12abc" is 12.
  if (first <= 32 || first >= 128) return def;
  const char* p = text;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // The limit is applied after each digit, so v never grows beyond ten times the limit plus 9
    // and cannot overflow its 64 bits. "99999999999" gives 2147483647, and with a minus sign
    // -2147483647.
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;   // a value too long for the field stops growing
  }
  return static_cast<int32_t>(negative ? -v : v);
}

bool PRF_ParseServerAddress(const char* text, uint8_t out[12]) {
  uint8_t bytes[12] = {};
  const size_t len = std::strlen(text);
  for (size_t i = 0; i < 12; ++i) {
    // Each number starts at a fixed place, 4 characters after the one before: three digits and a
    // separator. In "000,017,255" byte 1 is read from position 4 and gives 17. The separator
    // itself is not checked, and numbers written without leading zeros would shift the places.
    const size_t at = 4 * i;
    if (at >= len) break;   // the text ended: the rest stays 0
    int v = 0;
    for (size_t k = at; k < len && text[k] >= '0' && text[k] <= '9'; ++k) {
      v = v * 10 + (text[k] - '0');
      // Returns before out is touched, so the caller keeps what it had there.
      if (v > 255) return false;
    }
    bytes[i] = static_cast<uint8_t>(v);
  }
  std::memcpy(out, bytes, 12);
  return true;
}

// Refuses null as well as names with a line end or "]"; an empty name passes.
bool PRF_SafeName(const char* name) { return name != nullptr && std::strpbrk(name, "\r\n]") == nullptr; }

void PRF_SetDatabaseCalls(PRF_tDatabaseCalls calls) {
  // A null entry brings back the real server call, so passing two nulls undoes an earlier
  // replacement.
  t_db.get_id = calls.get_id ? calls.get_id : &ServerDatabaseId;
  t_db.get_list = calls.get_list ? calls.get_list : &ServerDatabases;
}

PRF_tPreferences* PRF_Record() { return SHL_State()->prefs; }
PRF_tBlock* PRF_Working() { return PRF_Record() ? &PRF_Record()->block[PRF_kWorking] : nullptr; }

// --- Reading --------------------------------------------------------------------------------------

int16_t PRF_ReadPreferences(int level) {
  if (PRF_Record() == nullptr) return ERR_kNoPreferences;
  const bool wait = GUI_FirstWindowPlaced();
  if (wait) xvt::SetCursorKind(xvt::CURSOR_WAIT);
  PRF_tBlock* w = B(PRF_kWorking);
  PRF_tBlock* r = B(PRF_kAsRead);
  if (level <= 0) {
    // Clears values that reading may not set again, such as the database id or the names stored
    // under a server that is no longer known.
    std::memset(w, 0, sizeof *w);
    ReadTextKey(kDefaultServer, "TapeServer", offsetof(PRF_tBlock, tape_server), 48);
    uint8_t address[12] = {};
    // The result can be ignored: a bad address leaves the zeros set above, and both blocks get
    // those.
    PRF_ParseServerAddress(ReadText(kDefaultServer, "ServerAddress", "", 80).c_str(), address);
    std::memcpy(w->server_address, address, 12);
    std::memcpy(r->server_address, address, 12);
  }
  for (int i = 0; i < kBackupFlags + kRestoreFlags + kCompareFlags; ++i) {
    ReadFlag(kFlags[i]);
    // Runs once, after the last backup flag at index 11. A missing key gives 60.
    if (i == kBackupFlags - 1) {
      const int32_t wait_s = ReadNumber("BackupOptions", "WaitBeforeRetry", 60);
      std::memcpy(reinterpret_cast<uint8_t*>(w) + offsetof(PRF_tBlock, backup) + offsetof(PRF_tBackupArea, wait_before_retry), &wait_s, 4);
      std::memcpy(reinterpret_cast<uint8_t*>(r) + offsetof(PRF_tBlock, backup) + offsetof(PRF_tBackupArea, wait_before_retry), &wait_s, 4);
    }
  }
  // ScreenRect: left, top, right, bottom; numbers that are missing leave their fields.
  {
    const std::string v = ReadText(kScreen, "ScreenRect", "", 64);
    const size_t fields[] = {offsetof(PRF_tBlock, rect_left), offsetof(PRF_tBlock, rect_top),
                             offsetof(PRF_tBlock, rect_right), offsetof(PRF_tBlock, rect_bottom)};
    size_t at = 0;
    for (int i = 0; i < 4 && at < v.size(); ++i) {
      const size_t comma = v.find(',', at);
      const std::string part = v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      // The working block's present value is the default, so an empty part keeps it. "10,,300"
      // sets left to 10 and right to 300 and leaves top and bottom. After a read at level 0 the
      // values kept are the zeros of the cleared block.
      BothAt<int16_t>(fields[i], static_cast<int16_t>(PRF_ParseNumber(part.c_str(), GetAt<int16_t>(w, fields[i]))));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  PRF_BOTH(maximized, ReadYesNo(kScreen, "Maximized", true));
  for (const Flag& f : kScreenFlags) ReadFlag(f);
  PRF_BOTH(max_files, ReadNumber(kScreen, "MaxFiles", 200));
  for (const Flag& f : kViewFlags) ReadFlag(f);
  PRF_BOTH(file_format, static_cast<uint8_t>(ReadList(kView, "FileFormat", kFileFormats, 16, 0)));
  PRF_BOTH(sort_format, static_cast<uint8_t>(ReadList(kView, "SortFormat", kSortFormats, 7, 0)));
  PRF_BOTH(client_format, static_cast<uint8_t>(ReadList(kView, "ClientFormat", kClientFormats, 3, 0)));
  PRF_BOTH(source_format, static_cast<uint8_t>(ReadList(kView, "SourceFormat", kSourceFormats, 3, 1)));
  PRF_BOTH(view_session_info, ReadYesNo(kView, "ViewSessionInfo", false));

  // Both tests are needed: the section name is built from the server's name, and ChooseDatabase
  // uses the attached server without testing it.
  const bool server_known = w->tape_server[0] != '\0' && SHL_State()->attached != nullptr;
  if (level < 2 && server_known) {
    const std::string s = ServerSection(w);
    ReadTextKey(s.c_str(), "AttachAs", offsetof(PRF_tBlock, attach_as), 48);
    ReadTextKey(s.c_str(), "DataBase", offsetof(PRF_tBlock, database), 128);
    PRF_BOTH(viewed_log, static_cast<uint32_t>(ReadNumber(s.c_str(), "ViewedLog", 0)));
    const auto streams = static_cast<int16_t>(ReadNumber(s.c_str(), "MaxStreams", 0));
    std::memcpy(reinterpret_cast<uint8_t*>(w) + offsetof(PRF_tBlock, backup) + offsetof(PRF_tBackupArea, max_streams), &streams, 2);
    std::memcpy(reinterpret_cast<uint8_t*>(r) + offsetof(PRF_tBlock, backup) + offsetof(PRF_tBackupArea, max_streams), &streams, 2);
  }
  if (level < 3 && server_known) {
    // Must come before the media set is read, because this may fill in or change the database name
    // that the section name is built from.
    ChooseDatabase();
    if (w->database[0] != '\0') {
      ReadTextKey(DatabaseSection(w).c_str(), "MediaSet", offsetof(PRF_tBlock, media_set), 54);
    }
  }
  PRF_BOTH(primary_sort, static_cast<int16_t>(ReadList(kRegister, "Primary Sort Key", kSortKeys, 3, 0)));
  PRF_BOTH(secondary_sort, static_cast<int16_t>(ReadList(kRegister, "Secondary Sort Key", kSortKeys, 3, 1)));
  PRF_BOTH(show_selected, ReadYesNo(kRegister, "Show selected client types", true));
  uint16_t types = 0;
  // The three answers are gathered in one word; with all keys missing the defaults give 1 + 2 + 4
  // = 7.
  for (const Flag& f : kClientTypeFlags) types |= ReadYesNo(f.section, f.key, f.yes) ? f.bit : 0;
  PRF_BOTH(client_types, types);
  PRF_BOTH(auto_register, ReadYesNo(kRegister, "Auto Register Clients at startup", true));
  // The registration settings count as unchanged.
  std::memcpy(r->registration, w->registration, sizeof w->registration);
  // Fills both blocks with the system's formats, so these never count as changed preferences.
  // After a read at level 0 the separators would be zero bytes without it.
  INTL_ReadIntl();
  if (wait) xvt::SetCursorKind(xvt::CURSOR_ARROW);
  return 0;
}

void INTL_ReadIntl() {
  if (PRF_Record() == nullptr) return;
  // Comes from the Windows profile, not from the console's own INI file. Values outside 0 to 2
  // become 0, month first, so that INTL_FormatDate gets an order it knows.
  int date = static_cast<int>(win::GetProfileInt("Intl", "iDate", 0));
  if (date < 0 || date > 2) date = 0;
  int time = static_cast<int>(win::GetProfileInt("Intl", "iTime", 0));
  if (time != 1) time = 0;
  int zero = static_cast<int>(win::GetProfileInt("Intl", "iTLZero", 0));
  if (zero != 1) zero = 0;
  auto first = [](const char* key, char def) {
    char buf[8] = {};
    win::GetProfileString("Intl", key, "", buf, sizeof buf);
    // Only the first character of a separator is kept, since the block has one byte for each; an
    // empty or missing entry gives the default.
    return buf[0] != '\0' ? buf[0] : def;
  };
  for (int b : {PRF_kWorking, PRF_kAsRead}) {
    PRF_tBlock* blk = B(b);
    blk->date_order = static_cast<uint8_t>(date);
    blk->clock24 = static_cast<uint8_t>(time);
    blk->hour_zero = static_cast<uint8_t>(zero);
  }
  const char seps[5] = {first("sDate", '/'), first("sTime", ':'), first("sList", ','), first("sThousand", ','),
                        first("sDecimal", '.')};
  for (int b : {PRF_kWorking, PRF_kAsRead}) {
    PRF_tBlock* blk = B(b);
    blk->date_sep = seps[0];
    blk->time_sep = seps[1];
    blk->list_sep = seps[2];
    blk->thousand_sep = seps[3];
    blk->decimal_sep = seps[4];
  }
}

// Reads straight from the INI file and leaves the preference blocks alone, so it can be asked
// about any server and works before the record exists. The buffer is emptied first, so a null
// server gives an empty text.
void PRF_ReadAttachAs(const char* server, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  if (server == nullptr) return;
  const std::string s = "Server:" + Bounded(server, SHL_kNameSize);
  win::GetPrivateProfileString(s.c_str(), "AttachAs", "", buffer, static_cast<int>(size), PRF_kIniFile);
}

// --- Writing --------------------------------------------------------------------------------------

int16_t PRF_WritePreferences() {
  if (PRF_Record() == nullptr) return ERR_kNoPreferences;
  Writer w;
  PRF_tBlock* now = B(PRF_kWorking);
  WriteField(w, offsetof(PRF_tBlock, tape_server), 48,
             [&] { return w.Put(kDefaultServer, "TapeServer", Text(now->tape_server, 48)); });
  WriteField(w, offsetof(PRF_tBlock, server_address), 12, [&] {
    std::string s;
    char part[8];
    for (uint8_t byte : now->server_address) {
      // Always three digits, to match the fixed places that PRF_ParseServerAddress reads from.
      // Each part begins with a comma and the first comma is dropped below: bytes 0, 17, 255
      // become "000,017,255".
      std::snprintf(part, sizeof part, ",%03d", byte);
      s += part;
    }
    return w.Put(kDefaultServer, "ServerAddress", s.substr(1));
  });
  WriteFlags(w, kFlags, kBackupFlags);
  WriteField(w, offsetof(PRF_tBlock, backup) + offsetof(PRF_tBackupArea, wait_before_retry), 4, [&] {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<uint8_t*>(now) + offsetof(PRF_tBlock, backup) + offsetof(PRF_tBackupArea, wait_before_retry), 4);
    return w.Put("BackupOptions", "WaitBeforeRetry", Num(v));
  });
  WriteFlags(w, kFlags + kBackupFlags, kRestoreFlags + kCompareFlags);
  WriteFlags(w, kScreenFlags, 5);
  WriteFlags(w, kViewFlags, 2);
  WriteField(w, offsetof(PRF_tBlock, max_files), 4, [&] { return w.Put(kScreen, "MaxFiles", Num(now->max_files)); });
  // The four numbers are compared as one run of 8 bytes from rect_top, so a change in one rewrites
  // the whole key. The text keeps the order left, top, right, bottom that the reader expects.
  WriteField(w, offsetof(PRF_tBlock, rect_top), 8, [&] {
    char s[48];
    std::snprintf(s, sizeof s, "%d,%d,%d,%d", now->rect_left, now->rect_top, now->rect_right, now->rect_bottom);
    return w.Put(kScreen, "ScreenRect", s);
  });
  WriteField(w, offsetof(PRF_tBlock, maximized), 1,
             [&] { return w.Put(kScreen, "Maximized", now->maximized ? "yes" : "no"); });
  WriteField(w, offsetof(PRF_tBlock, view_session_info), 1,
             [&] { return w.Put(kView, "ViewSessionInfo", now->view_session_info ? "yes" : "no"); });
  WriteField(w, offsetof(PRF_tBlock, file_format), 1,
             [&] { return w.Put(kView, "FileFormat", kFileFormats[now->file_format & 15]); });
  WriteField(w, offsetof(PRF_tBlock, sort_format), 1,
             [&] { return w.Put(kView, "SortFormat", kSortFormats[now->sort_format < 7 ? now->sort_format : 0]); });
  WriteField(w, offsetof(PRF_tBlock, client_format), 1, [&] {
    return w.Put(kView, "ClientFormat", kClientFormats[now->client_format < 3 ? now->client_format : 0]);
  });
  WriteField(w, offsetof(PRF_tBlock, source_format), 1, [&] {
    return w.Put(kView, "SourceFormat", kSourceFormats[now->source_format < 3 ? now->source_format : 1]);
  });
  // Without a server name the keys below have no section to go to, so they are skipped.
  if (now->tape_server[0] != '\0') {
    const std::string s = ServerSection(now);
    WriteField(w, offsetof(PRF_tBlock, attach_as), 48, [&] { return w.Put(s, "AttachAs", Text(now->attach_as, 48)); });
    WriteField(w, offsetof(PRF_tBlock, database), 128, [&] { return w.Put(s, "DataBase", Text(now->database, 128)); });
    WriteField(w, offsetof(PRF_tBlock, viewed_log), 4,
               [&] { return w.Put(s, "ViewedLog", Num(static_cast<long>(static_cast<int32_t>(now->viewed_log)))); });
    WriteField(w, offsetof(PRF_tBlock, backup) + offsetof(PRF_tBackupArea, max_streams), 2, [&] {
      int16_t v;
      std::memcpy(&v, reinterpret_cast<uint8_t*>(now) + offsetof(PRF_tBlock, backup) + offsetof(PRF_tBackupArea, max_streams), 2);
      return w.Put(s, "MaxStreams", Num(v));
    });
    if (now->database[0] != '\0') {
      const std::string d = DatabaseSection(now);
      WriteField(w, offsetof(PRF_tBlock, media_set), 54, [&] { return w.Put(d, "MediaSet", Text(now->media_set, 54)); });
    }
  }
  WriteField(w, offsetof(PRF_tBlock, primary_sort), 2,
             [&] { return w.Put(kRegister, "Primary Sort Key", kSortKeys[now->primary_sort >= 0 && now->primary_sort < 3 ? now->primary_sort : 0]); });
  WriteField(w, offsetof(PRF_tBlock, secondary_sort), 2,
             [&] { return w.Put(kRegister, "Secondary Sort Key", kSortKeys[now->secondary_sort >= 0 && now->secondary_sort < 3 ? now->secondary_sort : 1]); });
  WriteField(w, offsetof(PRF_tBlock, show_selected), 1,
             [&] { return w.Put(kRegister, "Show selected client types", now->show_selected ? "yes" : "no"); });
  {
    PRF_tBlock* read = B(PRF_kAsRead);
    for (const Flag& f : kClientTypeFlags) {
      // One word holds three keys, so WriteField would not do here: each bit is compared, written
      // and settled alone, and a failed key leaves just its own bit different.
      if ((now->client_types & f.bit) == (read->client_types & f.bit)) continue;
      if (w.Put(kRegister, f.key, (now->client_types & f.bit) ? "yes" : "no"))
        read->client_types = static_cast<uint16_t>((read->client_types & ~f.bit) | (now->client_types & f.bit));
    }
  }
  WriteField(w, offsetof(PRF_tBlock, auto_register), 1,
             [&] { return w.Put(kRegister, "Auto Register Clients at startup", now->auto_register ? "yes" : "no"); });
  return w.ok ? 0 : ERR_kIniNotWritten;
}

int16_t PRF_SavePreferences(int show) {
  if (PRF_Record() == nullptr) return 0;
  // The block is packed, so it has no filler bytes that could make equal settings look different.
  if (std::memcmp(B(PRF_kWorking), B(PRF_kAsRead), sizeof(PRF_tBlock)) == 0) return 0;
  if (show) xvt::SetCursorKind(xvt::CURSOR_WAIT);
  const int16_t rc = PRF_WritePreferences();
  if (rc == 0) {
    // Also takes over fields that have no key, such as the database id, which would otherwise make
    // the blocks differ at each later save.
    std::memcpy(B(PRF_kAsRead), B(PRF_kWorking), sizeof(PRF_tBlock));
  } else if (show) {
    // On failure the blocks are not made equal as a whole: the keys that were written are settled,
    // the rest still differ and are tried at the next save.
    ERR_Report(rc, ERR_kTitleConfigNotWritten);
  } else {
    // Nobody sees a box now (at quit): the debug output keeps the failure.
    win::OutputDebugString("KVAdmin: kvadmin.ini not written; the changed keys are tried again next time\r\n");
  }
  if (show) xvt::SetCursorKind(xvt::CURSOR_ARROW);
  return rc;
}

void PRF_CopyJobOptions(JBM_tJobInfo* job) {
  if (job == nullptr || PRF_Record() == nullptr) return;
  // The database id comes from the working block, while the options below come from the job block.
  // It is set for job types without options as well.
  job->spec.database_id = B(PRF_kWorking)->database_id;
  const PRF_tBlock* j = B(PRF_kJob);
  char* area = job->spec.options.area;
  switch (job->spec.job_type) {
    case 0:
    // The backup area is copied whole, with its numbers as well as its flags, so the job's area
    // must be at least that large.
    case 20: std::memcpy(area, &j->backup, sizeof j->backup); break;
    case 1:
    case 22:
      std::memcpy(area, &j->restore_bits, 4);
      // The default bits follow directly after the option bits, at byte 4; the rest of the area is
      // left as it was.
      std::memcpy(area + 4, &j->restore_defaults, 4);
      break;
    case 2:
    case 23:
      std::memcpy(area, &j->compare_bits, 4);
      std::memcpy(area + 4, &j->compare_defaults, 4);
      break;
    default: break;
  }
}

// --- Date and time texts ------------------------------------------------------------------------

char* INTL_FormatDate(char* buffer, int year, int month, int day) {
  const PRF_tBlock* b = PRF_Working();
  const char sep = b ? b->date_sep : '/';
  const int order = b ? b->date_order : 0;
  const int y = year % 100, d = day % 100;
  // An all-zero record's date (month 0 + 1) prints month 0.
  const int m = (year == 0 && month == 1 && day == 0) ? 0 : month % 100;
  int a = m, c = d, e = y;
  if (order == 1) a = d, c = m, e = y;
  // For year 95, month 3, day 7 and the separator "/", order 0 gives "03/07/95", order 1
  // "07/03/95" and order 2 "95/03/07".
  if (order == 2) a = y, c = m, e = d;
  // The caller's buffer must hold 16 bytes; the remainders taken above keep each number to two
  // digits.
  std::snprintf(buffer, 16, "%02d%c%02d%c%02d", a, sep, c, sep, e);
  return buffer;
}

// The buffer must hold 24 bytes. A negative second leaves the seconds out. Without preferences the
// result is a 12-hour time with ":" and no leading zero.
char* INTL_FormatTime(char* buffer, int hour, int minute, int second, int flags) {
  const PRF_tBlock* b = PRF_Working();
  const char sep = b ? b->time_sep : ':';
  const bool zero = b && b->hour_zero == 1;
  const bool clock24 = b && b->clock24 == 1;
  hour %= 100;
  minute %= 100;
  char secs[8] = "";
  if (second >= 0) std::snprintf(secs, sizeof secs, "%c%02d", sep, second % 100);
  // This flag prints the hour as given, without am or pm, whatever clock is set. Only the leading
  // zero follows the settings: hour 5, minute 7 is "05:07" or " 5:07".
  if (flags & 1) {
    std::snprintf(buffer, 24, zero ? "%02d%c%02d%s" : "%2d%c%02d%s", hour, sep, minute, secs);
  } else if (clock24) {
    std::snprintf(buffer, 24, "%02d%c%02d%s", hour, sep, minute, secs);
  } else {
    int h12 = hour % 12;
    // Midnight and noon both leave 0 after the division and must show as 12: hour 0 is "12:00 am",
    // hour 12 is "12:00 pm" and hour 13 is " 1:00 pm".
    if (h12 == 0) h12 = 12;
    std::snprintf(buffer, 24, zero ? "%02d%c%02d%s %s" : "%2d%c%02d%s %s", h12, sep, minute, secs,
                  hour < 12 ? "am" : "pm");
  }
  return buffer;
}

char* INTL_FormatDateTime(char* buffer, const ZNT_tDateTime* t) {
  char date[16], time[24];
  // The month in the record counts from 0, and INTL_FormatDate expects it from 1.
  INTL_FormatDate(date, t->years, t->month + 1, t->day);
  INTL_FormatTime(time, t->hours, t->minutes, -1, 0);
  // The buffer must hold 48 bytes. With the default formats an all-zero record gives "00/00/00
  // 12:00 am".
  std::snprintf(buffer, 48, "%s  %s", date, time);
  return buffer;
}

KV_PROGRAM_END
