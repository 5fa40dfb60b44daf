// The Win16 dialog template: writing and reading (see dialog_template.h).
#include "platform/win16/dialog_template.h"

#include <cstring>
#include <string_view>

namespace win {

namespace {

// Position is part of the format: entry k is written as class byte 0x80 + k and read back by the
// same index, so ListBox at index 3 is 0x83. Reordering would change what existing templates mean,
// and a change in length must also reach the loop limit 6 and the check against 0x85.
constexpr const char* kPredefined[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};

// Folds ASCII a to z only, whatever the locale, so "BUTTON" matches "Button" while bytes above
// 0x7F must be equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Low byte first: 0x1234 goes out as 34 12. PutDword builds on this by writing the low word first.
void PutWord(std::vector<BYTE>& out, WORD v) {
  out.push_back(LOBYTE(v));
  out.push_back(HIBYTE(v));
}
void PutDword(std::vector<BYTE>& out, DWORD v) {
  PutWord(out, LOWORD(v));
  PutWord(out, HIWORD(v));
}
// "#n" is written as a number, anything else as text.
void PutString(std::vector<BYTE>& out, const std::string& s) {
  // A lone "#" or a mixed text such as "#12a" stays text. "#258" becomes FF 02 01.
  if (s.size() > 1 && s[0] == '#' && s.find_first_not_of("0123456789", 1) == std::string::npos) {
    out.push_back(0xFF);
    PutWord(out, static_cast<WORD>(std::stoul(s.substr(1))));
    return;
  }
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

// A cursor whose failure sticks: once a read runs past the end, ok stays false and that read
// yields 0. The decoder can therefore read a run of fields and test ok once at the end.
struct Reader {
  const BYTE* p;
  size_t left;
  bool ok = true;
  BYTE Byte() {
    if (left < 1) { ok = false; return 0; }
    --left;
    return *p++;
  }
  WORD Word() {
    // Two statements, because C++ leaves the evaluation order of the operands of | open and the
    // low byte has to be taken first.
    const BYTE lo = Byte();
    const BYTE hi = Byte();
    return static_cast<WORD>(lo | (hi << 8));
  }
  DWORD Dword() {
    const WORD lo = Word();
    const WORD hi = Word();
    return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
  }
  std::string Text() {
    std::string s;
    while (ok) {
      const BYTE c = Byte();
      // Data that ends before the NUL clears ok, so a partial text is returned but the template is
      // rejected.
      if (!ok || c == 0) break;
      s.push_back(static_cast<char>(c));
    }
    return s;
  }
  std::string String() {
    if (left >= 1 && *p == 0xFF) {
      Byte();
      return "#" + std::to_string(Word());
    }
    return Text();
  }
};

}  // namespace

std::vector<BYTE> EncodeDialogTemplate(const DialogSpec& spec) {
  std::vector<BYTE> out;
  // The bit is only added. A spec that sets DS_SETFONT with an empty face still gets a point size
  // and an empty name, which the decoder expects whenever the bit is on.
  DWORD style = spec.style;
  if (!spec.face.empty()) style |= DS_SETFONT;
  PutDword(out, style);
  out.push_back(static_cast<BYTE>(spec.items.size()));
  PutWord(out, static_cast<WORD>(spec.x));
  PutWord(out, static_cast<WORD>(spec.y));
  PutWord(out, static_cast<WORD>(spec.cx));
  PutWord(out, static_cast<WORD>(spec.cy));
  PutString(out, spec.menu);
  PutString(out, spec.cls);
  PutString(out, spec.caption);
  if (style & DS_SETFONT) {
    PutWord(out, spec.point_size);
    out.insert(out.end(), spec.face.begin(), spec.face.end());
    out.push_back(0);
  }
  for (const DialogItemSpec& it : spec.items) {
    PutWord(out, static_cast<WORD>(it.x));
    PutWord(out, static_cast<WORD>(it.y));
    PutWord(out, static_cast<WORD>(it.cx));
    PutWord(out, static_cast<WORD>(it.cy));
    PutWord(out, it.id);
    PutDword(out, it.style);
    bool coded = false;
    for (BYTE k = 0; k < 6; ++k) {
      if (EqualNoCase(it.cls, kPredefined[k])) {
        out.push_back(static_cast<BYTE>(0x80 + k));
        coded = true;
      }
    }
    if (!coded) {
      out.insert(out.end(), it.cls.begin(), it.cls.end());
      out.push_back(0);
    }
    PutString(out, it.text);
    out.push_back(0);   // no creation data
  }
  return out;
}

bool DecodeDialogTemplate(const BYTE* data, size_t size, DialogSpec* out) {
  if (!data || !out) return false;
  Reader r{data, size};
  // Filled locally, so a failed decode leaves *out as it was.
  DialogSpec d;
  d.style = r.Dword();
  const BYTE count = r.Byte();
  d.x = static_cast<int16_t>(r.Word());
  d.y = static_cast<int16_t>(r.Word());
  d.cx = static_cast<int16_t>(r.Word());
  d.cy = static_cast<int16_t>(r.Word());
  d.menu = r.String();
  d.cls = r.String();
  d.caption = r.String();
  if (d.style & DS_SETFONT) {
    d.point_size = r.Word();
    d.face = r.Text();
  }
  for (int i = 0; i < count && r.ok; ++i) {
    DialogItemSpec it;
    it.x = static_cast<int16_t>(r.Word());
    it.y = static_cast<int16_t>(r.Word());
    it.cx = static_cast<int16_t>(r.Word());
    it.cy = static_cast<int16_t>(r.Word());
    it.id = r.Word();
    it.style = r.Dword();
    // This only peeks, since a byte below 0x80 is the first character of a class name (or its NUL)
    // and must stay for Text.
    if (r.left >= 1 && *r.p >= 0x80) {
      const BYTE k = r.Byte();
      if (k > 0x85) return false;
      it.cls = kPredefined[k - 0x80];
    } else {
      it.cls = r.Text();
    }
    it.text = r.String();
    const BYTE extra = r.Byte();
    // Creation data is stepped over and not kept, so encoding the result again writes a count of
    // 0.
    for (int e = 0; e < extra && r.ok; ++e) r.Byte();
    d.items.push_back(std::move(it));
  }
  if (!r.ok) return false;
  *out = std::move(d);
  return true;
}

}  // namespace win
