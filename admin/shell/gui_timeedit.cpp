// The time-entry control's text (see gui_timeedit.h).
#include "admin/shell/gui_timeedit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

KV_PROGRAM_BEGIN
namespace {

enum PartKind { kYear, kMonth, kDay, kHours, kMinutes, kSeconds };

struct Part {
  PartKind kind;
  uint16_t shown_flag, any_bit;
};

constexpr Part kParts[] = {
    {kYear, GUI_kTimeYear, GUI_kAnyYear},         {kMonth, GUI_kTimeMonth, GUI_kAnyMonth},
    {kDay, GUI_kTimeDay, GUI_kAnyDay},            {kHours, GUI_kTimeHours, GUI_kAnyHours},
    {kMinutes, GUI_kTimeMinutes, GUI_kAnyMinutes}, {kSeconds, GUI_kTimeSeconds, GUI_kAnySeconds},
};

bool IsDate(const GUI_tTimeForm& f) { return (f.flags & 0x07) != 0; }

// The parts in display order.
std::vector<Part> Order(const GUI_tTimeForm& f) {
  if (IsDate(f)) {
    switch (f.date_order) {
      case 1: return {kParts[kDay], kParts[kMonth], kParts[kYear]};
      case 2: return {kParts[kYear], kParts[kMonth], kParts[kDay]};
      default: return {kParts[kMonth], kParts[kDay], kParts[kYear]};
    }
  }
  return {kParts[kHours], kParts[kMinutes], kParts[kSeconds]};
}

bool Shown(const GUI_tTimeForm& f, const Part& p) {
  if (!(f.flags & p.shown_flag)) return false;
  if (p.kind == kSeconds && (f.flags & GUI_kTimeSecondsByPref)) return f.seconds_pref;
  return true;
}

bool TwelveHour(const GUI_tTimeForm& f) { return (f.flags & GUI_kTime12Hour) && f.twelve_hour && !IsDate(f); }

int16_t* Field(ZNT_tDateTime* v, PartKind k) {
  switch (k) {
    case kYear: return &v->years;
    case kMonth: return &v->month;
    case kDay: return &v->day;
    case kHours: return &v->hours;
    case kMinutes: return &v->minutes;
    default: return &v->seconds;
  }
}

int Shown2(const ZNT_tDateTime& v, PartKind k) {
  ZNT_tDateTime c = v;
  const int n = *Field(&c, k);
  return ((k == kMonth ? n + 1 : n) % 100 + 100) % 100;
}

bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The length of an "am"/"pm" marker at `s` (a leading or trailing part of either, followed by
// a blank or the end), 0 for none; *pm tells which.
int Marker(const char* s, bool* pm) {
  static constexpr struct {
    const char* text;
    bool pm;
  } kMarks[] = {{"am", false}, {"a", false}, {"m", false}, {"pm", true}, {"p", true}};
  for (const auto& m : kMarks) {
    const size_t n = std::strlen(m.text);
    bool same = true;
    for (size_t i = 0; i < n && same; ++i)   // a mismatch (or the text's end) stops the reading
      if (std::tolower(static_cast<unsigned char>(s[i])) != m.text[i]) same = false;
    if (same && (s[n] == '\0' || s[n] == ' ')) {
      *pm = m.pm;
      return static_cast<int>(n);
    }
  }
  return 0;
}

}  // namespace

std::string GUI_FormatTimeText(const GUI_tTimeForm& f, const ZNT_tDateTime& v, uint16_t state) {
  const char sep = IsDate(f) ? f.date_sep : f.time_sep;
  const bool twelve = TwelveHour(f) && (f.flags & GUI_kTimeHours) && !(state & GUI_kAnyHours);
  std::string out;
  for (const Part& p : Order(f)) {
    if (!Shown(f, p)) continue;
    out += sep;
    if (state & p.any_bit) {
      out += (f.allowed & p.any_bit) ? "*" : "00";
      continue;
    }
    int n = Shown2(v, p.kind);
    if (p.kind == kHours && twelve) n = (v.hours + 11) % 12 + 1;
    char two[8];
    std::snprintf(two, sizeof two, "%02d", n);
    out += two;
  }
  if (twelve) out += v.hours < 12 ? " am" : " pm";
  if (!out.empty()) out.erase(0, 1);
  return out;
}

bool GUI_ParseTimeText(const GUI_tTimeForm& f, const char* text, ZNT_tDateTime* value, uint16_t* state) {
  ZNT_tDateTime copy = *value;
  uint16_t st = *state;
  const char sep = IsDate(f) ? f.date_sep : f.time_sep;
  const char* s = text;
  const auto blanks = [&] {
    while (*s == ' ') ++s;
  };
  bool year_typed = false;
  for (const Part& p : Order(f)) {
    blanks();
    st = static_cast<uint16_t>(st & ~p.any_bit);
    if (!Shown(f, p)) {
      if (f.allowed & p.any_bit) st |= p.any_bit;
      continue;
    }
    if (*s == '*') {
      if (!(f.allowed & p.any_bit)) return false;
      st |= p.any_bit;
      ++s;
    } else {
      int n = 0, digits = 0;
      while (digits < 2 && Digit(*s)) {
        n = n * 10 + (*s++ - '0');
        ++digits;
      }
      *Field(&copy, p.kind) = static_cast<int16_t>(n);
      if (p.kind == kYear) year_typed = true;
    }
    if (Digit(*s) || *s == '*') return false;
    blanks();
    if (*s == sep) ++s;
  }
  if (TwelveHour(f)) {
    copy.hours = static_cast<int16_t>(copy.hours % 12);
    blanks();
    bool pm = false;
    if (const int n = Marker(s, &pm); n > 0) {
      s += n;
      if (pm && !(st & GUI_kAnyHours)) copy.hours = static_cast<int16_t>(copy.hours + 12);
    }
  }
  blanks();
  if (*s != '\0') return false;
  if (IsDate(f)) {
    if (copy.month >= 1 && (f.flags & GUI_kTimeMonth) && !(st & GUI_kAnyMonth)) --copy.month;
    // Two digits: 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079.
    if (year_typed && !(st & GUI_kAnyYear)) copy.years = static_cast<int16_t>(copy.years < 80 ? copy.years + 100 : copy.years);
  }
  *value = copy;
  *state = st;
  return true;
}

bool GUI_SpinTimeText(const GUI_tTimeForm& f, std::string* text, int* sel_start, int* sel_end, int step) {
  std::string& t = *text;
  const int len = static_cast<int>(t.size());
  const char sep = IsDate(f) ? f.date_sep : f.time_sep;
  int a = std::max(0, std::min(*sel_start, len)), b = std::max(a, std::min(*sel_end, len));
  const auto digit_at = [&](int i) { return i >= 0 && i < len && Digit(t[static_cast<size_t>(i)]); };
  if (a < b && t[static_cast<size_t>(a)] == sep) ++a;
  if (a < b && t[static_cast<size_t>(b - 1)] == sep) --b;
  if (a == b) {
    if (digit_at(a) && !digit_at(a - 1)) {
      b = a + 1;
      if (digit_at(b)) ++b;
    } else if (digit_at(a - 1)) {
      b = a;
      --a;
      if (digit_at(a - 1)) --a;
    } else {
      // An "am" or "pm" that ends at the caret or begins there.
      const auto marker = [&](int i) {
        if (i < 0 || i + 2 > len) return false;
        const char c0 = static_cast<char>(std::tolower(static_cast<unsigned char>(t[static_cast<size_t>(i)])));
        const char c1 = static_cast<char>(std::tolower(static_cast<unsigned char>(t[static_cast<size_t>(i + 1)])));
        return (c0 == 'a' || c0 == 'p') && c1 == 'm';
      };
      if (marker(a - 2)) {
        b = a;
        a -= 2;
      } else if (marker(a)) {
        b = a + 2;
      } else {
        return false;
      }
    }
  }
  const std::string sel = t.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
  if (sel.size() == 2 && std::tolower(static_cast<unsigned char>(sel[1])) == 'm' &&
      (std::tolower(static_cast<unsigned char>(sel[0])) == 'a' || std::tolower(static_cast<unsigned char>(sel[0])) == 'p')) {
    const bool upper = std::isupper(static_cast<unsigned char>(sel[0])) != 0;
    const char flip = std::tolower(static_cast<unsigned char>(sel[0])) == 'a' ? 'p' : 'a';
    t[static_cast<size_t>(a)] = upper ? static_cast<char>(std::toupper(flip)) : flip;
    *sel_start = a;
    *sel_end = b;
    return true;
  }
  if (sel.empty() || !Digit(sel[0])) return false;
  // The part's range by its position among the shown parts.
  int position = 0;
  for (int i = 0; i < a; ++i)
    if (t[static_cast<size_t>(i)] == sep) ++position;
  std::vector<Part> shown;
  for (const Part& p : Order(f))
    if (Shown(f, p)) shown.push_back(p);
  if (position >= static_cast<int>(shown.size())) return false;
  const PartKind kind = shown[static_cast<size_t>(position)].kind;
  int lo = 0, hi = 59;
  bool years = false;
  switch (kind) {
    case kDay: lo = 1, hi = 31; break;
    case kMonth: lo = 1, hi = 12; break;
    case kYear: lo = 0, hi = 99, years = true; break;
    case kHours:
      if (TwelveHour(f)) {
        lo = 1, hi = 12;
      } else {
        lo = 0, hi = 23;
      }
      break;
    default: break;
  }
  const auto wrap = [&](int n, int min, int max) {
    if (n < min && step < 0) return max;
    if (n > max && step > 0) return min;
    return n;
  };
  if (sel.size() >= 2) {
    int n = (sel[0] - '0') * 10 + (Digit(sel[1]) ? sel[1] - '0' : 0);
    if (years) {
      // 1980 to 2079 in order: 79 steps up to 80 and 80 down to 79.
      int order = (n + 20) % 100 + step;
      order = (order % 100 + 100) % 100;
      n = (order + 80) % 100;
    } else {
      n = wrap(n + step, lo, hi);
    }
    char two[8];
    std::snprintf(two, sizeof two, "%02d", n);
    t.replace(static_cast<size_t>(a), 2, two);
    b = a + 2;
  } else if (digit_at(b)) {
    const int n = wrap(sel[0] - '0' + step, lo / 10, hi / 10);
    t[static_cast<size_t>(a)] = static_cast<char>('0' + n);
  } else {
    const int n = wrap(sel[0] - '0' + step, 0, 9);
    t[static_cast<size_t>(a)] = static_cast<char>('0' + n);
  }
  *sel_start = a;
  *sel_end = b;
  return true;
}

KV_PROGRAM_END
