// Profiles: the text engine and the calls over files (see profile.h).
#include "platform/win16/profile.h"

#include <cstring>
#include <vector>

#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"

namespace win {

namespace {

// Returns a view into the same characters, so nothing is copied and the result lives only as long
// as the text. Only spaces and tabs go; callers must cut CR and LF first.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One line of a profile: its raw bytes (terminator included) and what it is.
struct Line {
  // Every view here points into the text given to Lines, which must outlive the Line. The raw
  // parts of all lines, joined in order, give that text back exactly; ProfileWrite relies on this
  // to keep untouched lines.
  std::string_view raw;
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string_view name;   // section or key name
  std::string_view value;  // key lines
};

// For example, the line `  Key = "a b" ` gives the name `Key` and the value `a b`. Blank lines,
// comments and lines without "=" stay kOther with empty names, so lookups pass over them while
// ProfileWrite still carries them along.
Line Classify(std::string_view raw) {
  Line l;
  l.raw = raw;
  std::string_view s = raw;
  // LF has to go before CR, because the CR of a CR LF is at the back only once the LF is off. A
  // last line ending in a lone CR loses it as well.
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  std::string_view t = Trim(s);
  if (t.empty() || t.front() == ';') return l;
  if (t.front() == '[') {
    std::string_view n = t.substr(1);
    const size_t close = n.find(']');
    if (close != std::string_view::npos) n = n.substr(0, close);
    l.kind = Line::kSection;
    l.name = Trim(n);
    return l;
  }
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return l;
  l.kind = Line::kKey;
  l.name = Trim(t.substr(0, eq));
  std::string_view v = Trim(t.substr(eq + 1));
  // Runs after the trim, so blanks inside the quotes survive. The size test keeps a value that is
  // one single quote mark from counting as a pair, and only the outer pair is removed.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  l.value = v;
  return l;
}

// Each line keeps its LF: "a\nb" gives "a\n" and "b". Text that ends in LF yields no extra empty
// line, and empty text yields none at all.
std::vector<Line> Lines(std::string_view text) {
  std::vector<Line> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = text.find('\n', i);
    // Moves past the LF, or to the end of the text, so i grows on each turn and the loop ends.
    e = e == std::string_view::npos ? text.size() : e + 1;
    out.push_back(Classify(text.substr(i, e - i)));
    i = e;
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  return internal::UpperAnsi(a) == internal::UpperAnsi(b);
}

// The index range [begin, end) of the first section of that name's lines after its header;
// begin is the header's index + 1. False when missing.
bool FindSection(const std::vector<Line>& lines, std::string_view section, size_t* header,
                 size_t* end) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Line::kSection && SameName(lines[i].name, section)) {
      // Another header of any name ends the range, even one repeating this section's name. An
      // empty section gives *end == *header + 1.
      size_t j = i + 1;
      while (j < lines.size() && lines[j].kind != Line::kSection) ++j;
      *header = i;
      *end = j;
      return true;
    }
  }
  return false;
}

bool Holds(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

}  // namespace

// `value` may be null when only the presence of the key matters, and it is left untouched on
// false.
bool ProfileFind(std::string_view text, std::string_view section, std::string_view key,
                 std::string* value) {
  const std::vector<Line> lines = Lines(text);
  size_t h = 0, end = 0;
  if (!FindSection(lines, section, &h, &end)) return false;
  for (size_t i = h + 1; i < end; ++i) {
    if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) {
      if (value) *value = std::string(lines[i].value);
      return true;
    }
  }
  return false;
}

// Two keys A and B give the four characters "A\0B\0". A name that occurs twice is listed twice; a
// missing section gives an empty string, just like a section without keys.
std::string ProfileKeys(std::string_view text, std::string_view section) {
  const std::vector<Line> lines = Lines(text);
  std::string out;
  size_t h = 0, end = 0;
  if (!FindSection(lines, section, &h, &end)) return out;
  for (size_t i = h + 1; i < end; ++i) {
    if (lines[i].kind == Line::kKey) {
      out.append(lines[i].name);
      out.push_back('\0');
    }
  }
  return out;
}

// "70000" gives 70000 - 65536 = 4464. Unsigned overflow of n is harmless to the result: it wraps
// at 2^32, a multiple of 65536, so the low 16 bits stay right for any number of digits.
UINT ProfileInt(std::string_view value) {
  std::string_view v = value;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  uint32_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return static_cast<UINT>(n & 0xFFFF);
}

// Null key and value skip their checks because they ask for a removal and put no text into the
// profile.
bool ProfileWritable(std::string_view section, const char* key, const char* value) {
  if (section.empty() || Holds(section, "]\r\n")) return false;
  if (key && Holds(key, "]\r\n")) return false;
  if (value && Holds(value, "\r\n")) return false;
  return true;
}

// Works on copies: `lines` holds views into *text, so *text may only be replaced at the very end.
// `lines` and `out` share indexes until the first erase or insert, which is why each branch makes
// its positions from `lines` before it changes `out`.
bool ProfileWrite(std::string* text, std::string_view section, const char* key,
                  const char* value) {
  if (!ProfileWritable(section, key, value)) return false;
  const std::vector<Line> lines = Lines(*text);
  std::vector<std::string> out;
  out.reserve(lines.size() + 2);
  for (const Line& l : lines) out.emplace_back(l.raw);
  // A line without its end gets CR LF; one that ends in a lone CR only the LF, so that the CR
  // stays the dropped CR of a CR LF and does not become part of the line's value.
  auto ensure_line_end = [&](size_t i) {
    if (i >= out.size() || (!out[i].empty() && out[i].back() == '\n')) return;
    out[i] += (!out[i].empty() && out[i].back() == '\r') ? "\n" : "\r\n";
  };
  size_t h = 0, end = 0;
  const bool have_section = FindSection(lines, section, &h, &end);
  if (!key) {   // remove the section
    // Everything up to the next header goes, comments and blank lines included. When the section
    // is missing the text is rebuilt unchanged and the call still succeeds.
    if (have_section) out.erase(out.begin() + static_cast<long>(h), out.begin() + static_cast<long>(end));
  } else if (have_section) {
    // `end` stands for "not found", since a real match is always below it.
    size_t found = end;
    for (size_t i = h + 1; i < end; ++i) {
      if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) {
        found = i;
        break;
      }
    }
    if (found < end) {
      // The whole line is rebuilt from the caller's spelling of the key, so old blanks and quotes
      // around the value are lost.
      if (value) out[found] = std::string(key) + "=" + value + "\r\n";
      else out.erase(out.begin() + static_cast<long>(found));
    } else if (value) {
      // Starting at the header puts the first key of an empty section directly below it. Blank
      // lines that separate this section from the next stay behind the new key; comment lines
      // count as non-blank.
      size_t last = h;
      for (size_t i = h + 1; i < end; ++i) {
        if (!Trim(lines[i].raw.substr(0, lines[i].raw.find_first_of("\r\n"))).empty()) last = i;
      }
      ensure_line_end(last);
      out.insert(out.begin() + static_cast<long>(last + 1), std::string(key) + "=" + value + "\r\n");
    }
  } else if (value) {
    if (!out.empty()) ensure_line_end(out.size() - 1);
    out.push_back("[" + std::string(section) + "]\r\n");
    out.push_back(std::string(key) + "=" + value + "\r\n");
  }
  std::string joined;
  for (const std::string& s : out) joined += s;
  *text = std::move(joined);
  return true;
}

// --- Over files -------------------------------------------------------------------------------------------

std::string ProfilePath(std::string_view file) {
  // "A:X.INI" also counts as having a place of its own, because of the colon.
  if (file.find_first_of("\\/:") != std::string_view::npos) return std::string(file);
  std::string dir = internal::S().settings.windows_dir;
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir + std::string(file);
}

namespace {

std::string ReadProfile(LPCSTR file) {
  std::string content;
  internal::Session& s = internal::S();
  if (!s.dos || !file) return content;
  // Any read error leaves empty text, so the reading calls fall back to their defaults.
  if (s.dos->ReadFile(ProfilePath(file), &content, nullptr) != 0) content.clear();
  return content;
}

// With size 5, "abcdef" is stored as "abcd" plus NUL and 4 is returned. A null buffer or a size
// below 1 writes nothing.
int CopyOut(std::string_view v, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const int n = std::min<int>(static_cast<int>(v.size()), size - 1);
  std::memcpy(buffer, v.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

}  // namespace

int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                            int size, LPCSTR file) {
  const std::string text = ReadProfile(file);
  if (!key) {
    // The key names, NUL-separated, a second NUL at the end; cut to fit.
    std::string keys = ProfileKeys(text, section ? section : "");
    if (!buffer || size <= 0) return 0;
    // One byte has room only for a NUL, and size - 2 below would be negative.
    if (size == 1) {
      buffer[0] = '\0';
      return 0;
    }
    // Two bytes are kept back for the closing NULs. Keys A and B with size 10 return 4, separators
    // counted; with size 5 the list is cut to "A\0B" and 3 is returned.
    const int n = std::min<int>(static_cast<int>(keys.size()), size - 2);
    std::memcpy(buffer, keys.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    buffer[n + 1] = '\0';
    return n;
  }
  std::string value;
  if (section && ProfileFind(text, section, key, &value)) return CopyOut(value, buffer, size);
  return CopyOut(default_value ? default_value : "", buffer, size);
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int default_value, LPCSTR file) {
  std::string value;
  if (!section || !key || !ProfileFind(ReadProfile(file), section, key, &value)) {
    return static_cast<UINT>(default_value);
  }
  return ProfileInt(value);
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  internal::Session& s = internal::S();
  if (!section || !file || !s.dos || s.settings.profile_write_fails) return FALSE;
  const std::string path = ProfilePath(file);
  std::string text;
  const int err = s.dos->ReadFile(path, &text, nullptr);
  // Error 2 is DOS's "file not found": the write then starts from empty text and creates the file.
  // Any other error must stop here, or a file that could not be read would be overwritten with
  // only the new entry.
  if (err != 0 && err != 2) return FALSE;
  if (!ProfileWrite(&text, section, key, value)) return FALSE;
  return s.dos->WriteFile(path, text) == 0 ? TRUE : FALSE;
}

int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, int size) {
  // The bare file name makes ProfilePath place it in the Windows directory.
  return GetPrivateProfileString(section, key, default_value, buffer, size, "WIN.INI");
}

UINT GetProfileInt(LPCSTR section, LPCSTR key, int default_value) {
  return GetPrivateProfileInt(section, key, default_value, "WIN.INI");
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
  return WritePrivateProfileString(section, key, value, "WIN.INI");
}

}  // namespace win
