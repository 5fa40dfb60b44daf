// NODEPREP's message labels and built-in texts, the field names of its texts, and the
// scrambling of its message file. Plain constant data: the program builds its table from it,
// and the distribution build writes the message file from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nodeprep_texts {

// Counts the five empty rows too, so an index from 0 to 99 is inside the table but may still lead
// to a row of null pointers.
constexpr int kStringCount = 100;
// A label of 29 characters and its NUL fill a buffer of 30, the size the scanner test passes to
// GET_NEXT_LABEL. The configuration test shows the limit from the other side: a label of 30
// characters is refused with NP_kStringLength.
constexpr int kMaxLabel = 29;   // characters of a label

// The byte every character of the message file is combined with (but the last, a line feed).
constexpr uint8_t kScrambleByte = 0xA5;

// One row of the table. A row with a label and an empty text, such as USAGE_PATH1, is a real
// message that a message file can fill. Only a null label marks an empty row.
struct Entry {
  const char* label;   // nullptr for the empty entries 85 to 89
  // Null in the same rows as the label, so test the label before reading through this pointer.
  // Fields still stand in angle brackets here; PARSE_STRINGS turns them into conversions in the
  // program's own table.
  const char* text;
};

// Indexes the program prints by.
enum : int {
  // Each value is the position of the row with the same label in kEntries, so CANT_MAKE_DIR = 50
  // has to stay the fifty-first row. A row inserted or removed in the middle shifts all later
  // positions, and a message would then print another row's text. The empty rows 85 to 89 hold
  // their places for the same reason: they keep CONFIG_SCREEN_TITLE at 90.
  SIGNON = 0, COPYRIGHT = 1, MODIFYING_FILE = 5, BACKUP_CREATED = 6, UPDATE_SUCCESS = 8,
  INSTALL_INCOMPLETE = 14, PRESS_ENTER = 16, NEWLINE = 18, CMDLINE_SWITCH = 19,
  ANGLE_BRACKET_ERR = 20, FORMAT_STRING_ERR = 21, INSUFFICIENT_MEM = 22, FOPEN_ERROR = 23,
  FREAD_ERROR = 24, SYNTAX_ERROR = 25, UNKNOWN_LABEL = 26, UNEXPECTED_EOF = 27,
  STRING_LEN_ERR = 28, CMDLINE_SYNTAX = 31, NO_HARD_DISK = 32, EARLY_OS_VERS = 33,
  DEST_PATH = 34, INVALID_DEST_PATH = 42, GETTING_BOOT_DRIVE = 43, COPY_ERROR = 44,
  CANT_MAKE_DIR = 50, FILE_TOO_BIG = 51, CANT_BACKUP = 52, USAGE = 53, USAGE_QUIET1 = 62,
  USAGE_QUIET2 = 63, USAGE_PAUSE1 = 64, USAGE_PAUSE2 = 65, USAGE_HELP1 = 68, USAGE_HELP2 = 69,
  DOMAIN_TOO_LONG = 73, GETTING_FIXED_DISKS = 75, DOS_ERROR = 76, FWRITE_ERROR = 77,
};

// The table in its order (index 0 to 99).
inline constexpr Entry kEntries[kStringCount] = {
    {"SIGNON", "Quillet Ambrine Workstation Installation v<VERSION>"},
    {"COPYRIGHT", "Kestrova KV Workstation Installer. All rights reserved."},
    {"ALREADY_INSTALLED", "The workstation software is already installed."},
    {"INSTALLING_OS", "Installing the <OS> workstation software..."},
    {"INSTALL_SUCCESS", "Installation successful."},
    {"MODIFYING_FILE", "Modifying file:  <FILE>..."},
    {"BACKUP_CREATED", "A backup copy of the old <FILE> file was created called <BACKUP>."},
    {"UPDATING_OS", "Updating the <OS> workstation software..."},
    {"UPDATE_SUCCESS", "Update successful."},
    {"REBOOT_NOTICE", "Restart the workstation for the changes to take effect."},
    {"CREATING_FILE", "Creating file:  <FILE>..."},
    {"MANUAL_CHANGE_NOTE", "Make the change to <FILE> by hand."},
    {"INSUFFICIENT_DISK", "NODEPREP ERROR - Not enough disk space (<SPACE> bytes needed)."},
    {"NO_EFFECT_NOTICE", "The changes take effect the next time the workstation starts."},
    {"INSTALL_INCOMPLETE", "Quillet Ambrine Workstation installation was NOT successful."},
    {"INSTALL_COMPLETE", "Quillet Ambrine Workstation installation complete."},
    {"PRESS_ENTER", "Press [ENTER] to continue"},
    {"CMDLINE_ERROR", "NODEPREP ERROR - Command line error."},
    {"NEWLINE", " "},
    {"CMDLINE_SWITCH", "NODEPREP ERROR - Unknown switch (<SWITCH>), use /h for help"},
    {"ANGLE_BRACKET_ERR", "NODEPREP ERROR - String number %s missing closing '>'."},
    {"FORMAT_STRING_ERR", "NODEPREP ERROR - String number %s unknown field \\<%s>."},
    {"INSUFFICIENT_MEM", "NODEPREP ERROR - Insufficient Memory."},
    {"FOPEN_ERROR", "NODEPREP ERROR - Can't open file %s."},
    {"FREAD_ERROR", "NODEPREP ERROR - Reading file '%s'."},
    {"SYNTAX_ERROR", "NODEPREP ERROR - Syntax error on line %d in file '%s'."},
    {"UNKNOWN_LABEL", "NODEPREP ERROR - Unknown label (%s) on line %d in file '%s'."},
    {"UNEXPECTED_EOF", "NODEPREP ERROR - Unexpected EOF on line %d in file '%s'."},
    {"STRING_LEN_ERR", "NODEPREP ERROR - String too long on line %d in file '%s'."},
    {"UNKNOWN_PARAM", "NODEPREP ERROR - Unknown parameter (<STRING>)."},
    {"CMDLINE_QUOTE_ERR", "NODEPREP ERROR - Missing quote on the command line."},
    {"CMDLINE_SYNTAX", "NODEPREP ERROR - Invalid command line syntax: '%s'."},
    {"NO_HARD_DISK", "No hard disk found, installation not required."},
    {"EARLY_OS_VERS", "NODEPREP ERROR - <OS> version must be >= <OS_VERSION>; version <OS_VERSION> found."},
    {"DEST_PATH", "NODEPREP ERROR - Destination drive specification not allowed, line <LINE> in file <FILE>."},
    {"NEWER_VERSION", "A newer version is already installed."},
    {"INSTALLING_INI", "Installing <NODEPREP.INI>..."},
    {"UPDATING_INI", "Updating <NODEPREP.INI>..."},
    {"UNKNOWN_OS_VERS", "NODEPREP ERROR - Unknown operating system version."},
    {"NO_VERS_SECTION", "NODEPREP ERROR - No version section in <FILE>."},
    {"NO_VERSION", "NODEPREP ERROR - No version in <FILE>."},
    {"GETTING_DISKFREE", "NODEPREP ERROR - Getting free disk space of drive <DRIVE>"},
    {"INVALID_DEST_PATH", "NODEPREP ERROR - NODEPREP destination path is invalid: '<DIRECTORY>'."},
    {"GETTING_BOOT_DRIVE", "NODEPREP ERROR - Determining workstation boot drive."},
    {"COPY_ERROR", "NODEPREP ERROR - Copying <FILE> to <FILE>."},
    {"MKDIR_ERROR", "NODEPREP ERROR - Making directory <DIRECTORY>."},
    {"GETTING_DRIVE_ERR", "NODEPREP ERROR - Getting a drive."},
    {"NO_DRIVES_AVAIL", "NODEPREP ERROR - No drive letters available."},
    {"CANT_PARSE_PATH", "NODEPREP ERROR - Can't parse path <DIRECTORY>."},
    {"CANT_MAP_DRIVE", "NODEPREP ERROR - Can't map drive <DRIVE>"},
    {"CANT_MAKE_DIR", "NODEPREP ERROR - Can't create directory: <DIRECTORY>."},
    {"FILE_TOO_BIG", "NODEPREP ERROR - File '<FILE>' is greater than 65535 bytes."},
    {"CANT_BACKUP", "NODEPREP ERROR - Can't backup file '<FILE>'."},
    {"USAGE", "USAGE:    <NODEPREP_NAME> {/switches}"},
    {"USAGE_PATH1", ""}, {"USAGE_PATH2", ""}, {"USAGE_PATH3", ""}, {"USAGE_PATH4", ""},
    {"USAGE_WG1", ""}, {"USAGE_WG2", ""}, {"USAGE_WG3", ""}, {"USAGE_WG4", ""},
    {"USAGE_QUIET1", "/Q              Quiet mode.  Does not send any status messages to the screen."},
    {"USAGE_QUIET2", ""},
    {"USAGE_PAUSE1", "/P              Disables the user prompt on error messages."},
    {"USAGE_PAUSE2", ""},
    {"USAGE_CHECK1", ""}, {"USAGE_CHECK2", ""},
    {"USAGE_HELP1", "/?              Displays this help screen."},
    {"USAGE_HELP2", ""},
    {"IPX_NOT_LOADED", "NODEPREP ERROR - IPX is not loaded."},
    {"SHELL_NOT_LOADED", "NODEPREP ERROR - The NetWare shell is not loaded."},
    {"LOGIN_ERR", "NODEPREP ERROR - Not logged in."},
    {"DOMAIN_TOO_LONG", "NODEPREP ERROR - Workgroup name on command line is too long (<INTEGER> maximum)."},
    {"BOOT_NOT_FIXED", "NODEPREP ERROR - The boot drive is not a fixed disk."},
    {"GETTING_FIXED_DISKS", "NODEPREP ERROR - Getting fixed disk count."},
    {"DOS_ERROR", "DOS error number = <CODE>."},
    {"FWRITE_ERROR", "NODEPREP ERROR - Writing file <FILE>."},
    {"NEWER_FILE", "<FILE> is newer than the file to install."},
    {"SCAN_BINDERY_ERR", "NODEPREP ERROR - Scanning the bindery (<HEXCODE>)."},
    {"NO_WG_FOUND", "NODEPREP ERROR - No workgroup found."},
    {"TOO_MANY_WG", "NODEPREP ERROR - Too many workgroups."},
    {"DEFAULT_CONN_ERR", "NODEPREP ERROR - No default connection."},
    {"PATH_DOESNT_EXIST", "NODEPREP ERROR - Path <DIRECTORY> does not exist."},
    {"NO_FILES_FOUND", "NODEPREP ERROR - No files found in <DIRECTORY>."},
    {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr},
    {"CONFIG_SCREEN_TITLE", "Workstation configuration"},
    {"CFG_SCRN_NOT_INSTALLED", "Not installed"},
    {"CFG_SCRN_INI_VERS", "INI version:  <INI_VERSION>"},
    {"CFG_SCRN_INI_LOC", "INI location: <DIRECTORY>"},
    {"CFG_SCRN_DOS_VERS", "DOS version:  <WKS_VERSION>"},
    {"CFG_SCRN_DOS_LOC", "DOS location: <DIRECTORY>"},
    {"CFG_SCRN_OS2_VERS", "OS/2 version: <WKS_VERSION>"},
    {"CFG_SCRN_OS2_LOC", "OS/2 location: <DIRECTORY>"},
    {"CFG_SCRN_DOMAIN", "Workgroup:    <STRING>"},
    {"CFG_SCRN_SYSTEM", "System:       <STRING>"},
};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == kStringCount);

// Pairs the word between the angle brackets, without the brackets, with the text that takes its
// place. SIGNON's "v<VERSION>" becomes "v%s" this way.
struct Field {
  const char* name;
  // May carry literal characters or more than one conversion: "%c:" prints a colon after the
  // letter, and "%d.%2d" takes two values. A caller has to pass values to match, so EARLY_OS_VERS
  // needs one text and then four ints, two for each <OS_VERSION>. The kind counts as well: "%ld"
  // needs a long and "%.2f" a double, or NP_Format prints nothing for it.
  const char* conversion;
};

// The field names a text may use in angle brackets and the print conversions they stand for.
inline constexpr Field kFields[] = {
    {"VERSION", "%s"},      {"OS", "%s"},          {"DIRECTORY", "%s"}, {"OS_VERSION", "%d.%2d"},
    {"INI_VERSION", "%.2f"}, {"WKS_VERSION", "%.2f"}, {"FILE", "%s"},     {"BACKUP", "%s"},
    {"NODEPREP.INI", "%s"}, {"SPACE", "%ld"},      {"SWITCH", "%c"},    {"STRING_NUM", "%d"},
    {"FIELD", "%s"},        {"LINE", "%d"},        {"CODE", "%d"},      {"HEXCODE", "%Xh"},
    {"STRING", "%s"},       {"DRIVE", "%c:"},      {"NODEPREP_NAME", "%s"}, {"INTEGER", "%d"},
};

// Scrambles or descrambles text in place (the same operation both ways).
inline void Scramble(char* text, size_t n) {
  // Exclusive-or with the same byte undoes itself: a blank, 0x20, becomes 0x85, and 0x85 becomes
  // 0x20 again. The loop goes by n and not by a NUL, because a plain byte of 0xA5 scrambles to
  // zero in the middle of the text.
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(static_cast<uint8_t>(text[i]) ^ kScrambleByte);
}

// The message file for `plain` (entries `LABEL = "text"`): every byte scrambled, then the line
// feed the reader leaves as it is. Empty when a byte would scramble into one the reader's text
// mode changes (carriage return, line feed, Ctrl-Z): such a text cannot be shipped.
inline std::string MessageFile(std::string_view plain) {
  // Scramble works in place, so the caller's view is copied first and stays plain.
  std::string out(plain);
  Scramble(out.data(), out.size());
  for (char c : out) {
    // The check runs on the scrambled bytes. The plain bytes that would turn into these three are
    // 0xA8, 0xAF and 0xBF, all outside ASCII, so a pure ASCII text passes. A plain line feed is no
    // problem, since it scrambles to 0xAF. An empty result can only mean refusal, because success
    // gives at least the final line feed.
    if (c == '\r' || c == '\n' || c == '\x1A') return {};
  }
  // Added after scrambling, so that it stays a real line feed in the file.
  return out + "\n";
}

// The plain text of the message file holding every built-in text (a site's starting point).
inline std::string BuiltInMessageText() {
  // The semicolon makes this first line a comment up to its line feed, so the sample assignment in
  // it is not read as an entry.
  std::string s = "; NODEPREP messages: LABEL = \"text\"; fields in angle brackets.\n";
  for (const Entry& e : kEntries) {
    // Has to come before the appends below: adding a null pointer to a std::string is undefined
    // behaviour, and the text of these rows is null too.
    if (e.label == nullptr) continue;
    s += e.label;
    s += " = \"";
    // An empty text skips the loop and comes out as LABEL = "", so each labelled row appears in
    // the file.
    for (const char* p = e.text; *p; ++p) {
      // An unescaped quote would end the string early when the file is read back. Other
      // characters, a backslash among them, are copied unchanged, so the "\<" in FORMAT_STRING_ERR
      // goes out as it stands.
      if (*p == '"') s += '\\';
      s += *p;
    }
    s += "\"\n";
  }
  // Still plain text, which can be edited; it has to go through MessageFile before the program can
  // read it.
  return s;
}

}  // namespace nodeprep_texts
