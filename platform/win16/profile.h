// Profiles (WIN.INI and private .INI files): a text engine over the lines of a profile, and
// the Windows calls that run it over files of the DOS side.
//
// Reading
//   - A line whose first non-blank character is "[" opens a section; its name runs to the
//     first "]" (to the end of the line when there is none), blanks around it dropped.
//   - Within a section, a line holding "=" is a key: the key is the text before the first "=",
//     the value the text after it, each without the blanks (spaces, tabs) around it; a value
//     that begins and ends with a double quote loses both quotes.
//   - Lines beginning with ";" (after blanks), lines without "=" and lines before the first
//     section are ignored. Lines end in LF; a CR before the LF is dropped.
//   - Section and key names match without regard to case (ANSI upper case); values come
//     back as stored, case kept.
//   - The first section of a name wins, and the first key of a name within it; later
//     sections of the same name are not searched.
//   - A missing file, section or key gives the default; a key present with an empty value
//     gives "" and not the default.
//   - The string result is cut to size - 1 characters and always NUL-terminated; the count
//     of characters copied is returned. With a null key, the names of the section's keys come
//     back, each NUL-terminated, with one more NUL after the last.
//   - The integer calls skip leading blanks and read the leading decimal digits (16 bits,
//     wrapping); a value without leading digits, a negative one included, gives 0; a missing
//     key gives the default.
// Writing
//   - A key that exists (the first of its name in the first section of its name) has its
//     line replaced in place by "key=value" CR LF; every other line stays byte for byte.
//   - A missing key is added after the last non-blank line of its section; a missing section
//     is added at the end of the file, "[section]" CR LF then "key=value" CR LF; a missing file
//     is created. A last line without a line end gets CR LF before anything is added after it
//     (one that ends in a lone CR gets the LF only).
//   - A null value removes the key's line; a null key removes the section, header and lines.
//   - Refused (FALSE, the file untouched): a section or key name holding "]", CR or LF, a
//     value holding CR or LF, so that no outside text can add lines to a profile.
//   - The change is on the disk when the call returns; FALSE when the file cannot be written
//     or a failure is injected (Settings::profile_write_fails).
// Files: a name without a drive or directory is in the Windows directory; names are found
// without regard to case (by the DOS side). The WIN.INI calls are the private calls on the
// Windows directory's WIN.INI.
#pragma once

#include <string>
#include <string_view>

#include "platform/win16/types.h"

namespace win {

// --- The text engine ---------------------------------------------------------------------------------
// The value of `key` in `section`; false when the section or the key is missing.
bool ProfileFind(std::string_view text, std::string_view section, std::string_view key,
                 std::string* value);
// The key names of the first section of that name, each followed by a NUL.
std::string ProfileKeys(std::string_view text, std::string_view section);
// The integer reading of a value (see above).
UINT ProfileInt(std::string_view value);
// True when the names and value may be written (see "Refused" above); key and value may be null.
bool ProfileWritable(std::string_view section, const char* key, const char* value);
// Applies a write to the text; false (text unchanged) when refused.
bool ProfileWrite(std::string* text, std::string_view section, const char* key,
                  const char* value);

// --- The Windows calls ---------------------------------------------------------------------------------
int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                            int size, LPCSTR file);
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int default_value, LPCSTR file);
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, int size);
UINT GetProfileInt(LPCSTR section, LPCSTR key, int default_value);
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);
// The DOS path a profile name stands for.
std::string ProfilePath(std::string_view file);

}  // namespace win
