// The time-entry control's text (see gui_timeedit.h).
#include "admin/shell/gui_timeedit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/prf_prefs.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

// Turns a date or a time into editable text and back, and runs the edit controls bound to such a
// text. The text functions need only a GUI_tTimeForm and strings; the control functions build that
// form from an entry and the current preferences, then call them. Entries sit in one list per
// thread, looked up by window and control id. A change event reads the text into the caller's
// value, losing the focus writes the value back as tidy text, and a press on an arrow steps the
// text, whose change event then updates the value.
KV_PROGRAM_BEGIN
namespace {

enum PartKind { kYear, kMonth, kDay, kHours, kMinutes, kSeconds };

struct Part {
  PartKind kind;
  uint16_t shown_flag, any_bit;
};

// Indexed by PartKind, so the rows must stay in the order of the enum.
constexpr Part kParts[] = {
    {kYear, GUI_kTimeYear, GUI_kAnyYear},         {kMonth, GUI_kTimeMonth, GUI_kAnyMonth},
    {kDay, GUI_kTimeDay, GUI_kAnyDay},            {kHours, GUI_kTimeHours, GUI_kAnyHours},
    {kMinutes, GUI_kTimeMinutes, GUI_kAnyMinutes}, {kSeconds, GUI_kTimeSeconds, GUI_kAnySeconds},
};

// One date part is enough to make the form a date; Order then leaves out the time parts even if
// their flags are set.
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
  // Seconds under the preference need both their own flag and seconds_pref.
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
  // Months are stored from 0, so 0 shows as 1. A year of 105 shows as 5, and the second remainder
  // keeps a negative number in 0 to 99: -3 gives 97.
  return ((k == kMonth ? n + 1 : n) % 100 + 100) % 100;
}

// The cast matters: isdigit is undefined for a negative char, which a letter above 127 can be.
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
    // This end test tells "a" from "am", so the order of the table does not matter. A lone "m"
    // counts as am, which lets a marker be half deleted without the text failing to read.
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
  // Hours that stand for "any" have no half of the day, so the marker is left out with them.
  const bool twelve = TwelveHour(f) && (f.flags & GUI_kTimeHours) && !(state & GUI_kAnyHours);
  std::string out;
  for (const Part& p : Order(f)) {
    if (!Shown(f, p)) continue;
    out += sep;
    if (state & p.any_bit) {
      // A wildcard in a part that does not allow "*" shows as 00, since GUI_ParseTimeText would
      // refuse the star.
      out += (f.allowed & p.any_bit) ? "*" : "00";
      continue;
    }
    int n = Shown2(v, p.kind);
    // Maps 0 to 23 onto 12, 1 to 11, twice: 0 gives 11 % 12 + 1 = 12, and 13 gives 24 % 12 + 1 =
    // 1.
    if (p.kind == kHours && twelve) n = (v.hours + 11) % 12 + 1;
    char two[8];
    std::snprintf(two, sizeof two, "%02d", n);
    out += two;
  }
  if (twelve) out += v.hours < 12 ? " am" : " pm";
  // Each part was added with a separator before it; the first one goes here.
  if (!out.empty()) out.erase(0, 1);
  return out;
}

bool GUI_ParseTimeText(const GUI_tTimeForm& f, const char* text, ZNT_tDateTime* value, uint16_t* state) {
  // Work is done on copies, so a failure halfway changes nothing for the caller. Fields of parts
  // that are not shown keep their old contents.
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
      // A hidden part that may be "any" becomes "any", as nobody could type a number for it.
      if (f.allowed & p.any_bit) st |= p.any_bit;
      continue;
    }
    if (*s == '*') {
      if (!(f.allowed & p.any_bit)) return false;
      st |= p.any_bit;
      ++s;
    } else {
      int n = 0, digits = 0;
      // Takes two digits at most. A part without digits reads as 0, so "9:" is 9 hours and 0
      // minutes.
      while (digits < 2 && Digit(*s)) {
        n = n * 10 + (*s++ - '0');
        ++digits;
      }
      *Field(&copy, p.kind) = static_cast<int16_t>(n);
      if (p.kind == kYear) year_typed = true;
    }
    // A third digit ends up here, so "123" fails instead of spilling over into the next part; so
    // does a star right after a number or another star.
    if (Digit(*s) || *s == '*') return false;
    blanks();
    // The separator may be missing: "12 30" reads like "12:30", because the blanks already part
    // the numbers.
    if (*s == sep) ++s;
  }
  if (TwelveHour(f)) {
    // Twelve becomes 0 before the marker is applied: 12 am stays 0, 12 pm becomes 0 + 12 = 12, and
    // 1 pm becomes 13.
    copy.hours = static_cast<int16_t>(copy.hours % 12);
    blanks();
    bool pm = false;
    if (const int n = Marker(s, &pm); n > 0) {
      s += n;
      if (pm && !(st & GUI_kAnyHours)) copy.hours = static_cast<int16_t>(copy.hours + 12);
    }
  }
  blanks();
  // Anything left after the last part and its marker makes the whole text fail.
  if (*s != '\0') return false;
  if (IsDate(f)) {
    // A typed 1 to 12 becomes 0 to 11. The flag and wildcard tests matter: a month that was not
    // typed already counts from 0 and would drop by one at every read.
    if (copy.month >= 1 && (f.flags & GUI_kTimeMonth) && !(st & GUI_kAnyMonth)) --copy.month;
    // Two digits: 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079.
    if (year_typed && !(st & GUI_kAnyYear)) copy.years = static_cast<int16_t>(copy.years < 80 ? copy.years + 100 : copy.years);
  }
  *value = copy;
  *state = st;
  return true;
}

// Works in three steps: narrow the mark to [a, b), swap the marker if that is what it covers,
// otherwise find which part the digits belong to and step them within its range.
bool GUI_SpinTimeText(const GUI_tTimeForm& f, std::string* text, int* sel_start, int* sel_end, int step) {
  std::string& t = *text;
  const int len = static_cast<int>(t.size());
  const char sep = IsDate(f) ? f.date_sep : f.time_sep;
  // Positions from outside are clamped to the text, and b never falls before a.
  int a = std::max(0, std::min(*sel_start, len)), b = std::max(a, std::min(*sel_end, len));
  const auto digit_at = [&](int i) { return i >= 0 && i < len && Digit(t[static_cast<size_t>(i)]); };
  // A mark that took in a neighbouring separator is trimmed, so ":30" counts as "30".
  if (a < b && t[static_cast<size_t>(a)] == sep) ++a;
  if (a < b && t[static_cast<size_t>(b - 1)] == sep) --b;
  if (a == b) {
    // A caret before a number takes up to two digits to its right. In "12:30" caret 0 marks "12",
    // and so does caret 2 through the next branch, but caret 1 marks just the "1", which then
    // steps as a tens digit.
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
      // The marker that ends at the caret is tried before the one that begins there.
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
    // Only the first letter changes, in its own case. The hour digits stay, and reading the text
    // later moves the hour by twelve.
    t[static_cast<size_t>(a)] = upper ? static_cast<char>(std::toupper(flip)) : flip;
    *sel_start = a;
    *sel_end = b;
    return true;
  }
  if (sel.empty() || !Digit(sel[0])) return false;
  // The part's range by its position among the shown parts.
  int position = 0;
  // In "12:30:15" a mark at 3 has one separator before it, so position is 1, the minutes. This
  // relies on the text having the same parts in the same order as Order and Shown give them.
  for (int i = 0; i < a; ++i)
    if (t[static_cast<size_t>(i)] == sep) ++position;
  std::vector<Part> shown;
  for (const Part& p : Order(f))
    if (Shown(f, p)) shown.push_back(p);
  // A text with more separators than the form has parts ends here, before the index is used.
  if (position >= static_cast<int>(shown.size())) return false;
  const PartKind kind = shown[static_cast<size_t>(position)].kind;
  // Minutes and seconds keep these bounds.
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
    // Wraps only in the direction of the step, so a number typed out of range is walked back:
    // minutes of 75 step down to 74, while 59 steps up to 0.
    if (n < min && step < 0) return max;
    if (n > max && step > 0) return min;
    return n;
  };
  if (sel.size() >= 2) {
    int n = (sel[0] - '0') * 10 + (Digit(sel[1]) ? sel[1] - '0' : 0);
    if (years) {
      // 1980 to 2079 in order: 79 steps up to 80 and 80 down to 79.
      int order = (n + 20) % 100 + step;
      // 79 has order 99, steps to 100 and wraps to 0, which is year 80. 99 has order 19, steps to
      // 20 and gives 100 % 100 = 00.
      order = (order % 100 + 100) % 100;
      n = (order + 80) % 100;
    } else {
      n = wrap(n + step, lo, hi);
    }
    char two[12];   // room for any int the compiler can see
    std::snprintf(two, sizeof two, "%02d", n);
    // Two characters change even when more are marked: with the whole of "12:30" selected the
    // hours step and the mark shrinks to them.
    t.replace(static_cast<size_t>(a), 2, two);
    b = a + 2;
  } else if (digit_at(b)) {
    // One marked digit with another behind it is the tens digit, and the ones digit stays. On a
    // 24-hour clock it runs from 0 to 2: 12 steps to 22 and then to 02.
    const int n = wrap(sel[0] - '0' + step, lo / 10, hi / 10);
    t[static_cast<size_t>(a)] = static_cast<char>('0' + n);
  } else {
    // A ones digit turns from 9 to 0 without a carry into the tens.
    const int n = wrap(sel[0] - '0' + step, 0, 9);
    t[static_cast<size_t>(a)] = static_cast<char>('0' + n);
  }
  *sel_start = a;
  *sel_end = b;
  return true;
}

// --- Declared controls --------------------------------------------------------------------------

namespace {

using namespace xvt;

// One press on a spin arrow, from the button going down until it comes up.
struct Track {
  WINDOW window = 0;
  int control = 0;
  bool lower = false;
  bool pressed = false;               // drawn pressed now
  bool active = false;                // the button is down on an arrow
};

// The list owns its entries, which GUI_DetachTimeEdits and GUI_TimeEditReset free; the values they
// point to stay the window's.
struct TimeEditState {
  GUI_tTimeEditEntry* head = nullptr;
  bool setting = false;               // our own text going in: no Undo, no read
  Track track;
};
thread_local TimeEditState te;

bool IsDialogWindow(WINDOW w) {
  const int type = GetType(w);
  return type == W_MODAL || type == W_MODELESS;
}

// Hidden or disabled controls do not react to clicks on their arrows.
bool UsableControl(WINDOW ctl) {
  const win::HWND h = NativeHandle(ctl);
  return ctl != 0 && win::IsWindowVisible(h) && win::IsWindowEnabled(h);
}

// The arrow under a point of the window's client area: true with *entry and *lower set.
bool HitSpin(WINDOW window, Pnt where, GUI_tTimeEditEntry** entry, bool* lower) {
  for (GUI_tTimeEditEntry* e = te.head; e != nullptr; e = e->next) {
    if (e->window != window || !UsableControl(GetControl(window, e->control_id))) continue;
    const Rect r = GUI_SpinArea(window, e->control_id);
    // The right and bottom edges lie outside the area, so an empty area is never hit.
    if (where.h < r.left || where.h >= r.right || where.v < r.top || where.v >= r.bottom) continue;
    *entry = e;
    *lower = where.v >= r.top + (r.bottom - r.top) / 2;
    return true;
  }
  return false;
}

bool OnSameArrow(Pnt where) {
  GUI_tTimeEditEntry* e = nullptr;
  bool lower = false;
  // Both the control and the half must match: sliding from the upper arrow to the lower one counts
  // as leaving it.
  return HitSpin(te.track.window, where, &e, &lower) && e->control_id == te.track.control && lower == te.track.lower;
}

}  // namespace

GUI_tTimeForm GUI_TimeEditForm(const GUI_tTimeEditEntry* entry) {
  GUI_tTimeForm f;
  f.flags = entry->form_flags;
  f.allowed = entry->allowed;
  // Without preferences the defaults of GUI_tTimeForm stand, and a separator of 0 in them also
  // leaves the default.
  if (const PRF_tBlock* p = PRF_Working(); p != nullptr) {
    f.date_order = p->date_order;
    f.twelve_hour = p->clock24 == 0;
    if (p->date_sep != 0) f.date_sep = p->date_sep;
    if (p->time_sep != 0) f.time_sep = p->time_sep;
    f.seconds_pref = (p->screen_bits & PRF_kFileSeconds) != 0;
  }
  return f;
}

char GUI_TimeEditSeparator(const GUI_tTimeEditEntry* entry) {
  const GUI_tTimeForm f = GUI_TimeEditForm(entry);
  // 0x07 covers the date parts and 0x38 the time parts. As in IsDate, the date wins when both are
  // present.
  if (entry->form_flags & 0x07) return f.date_sep;
  if (entry->form_flags & 0x38) return f.time_sep;
  return '\n';
}

// "12:30 am" with ':' gives (0,2), (3,5) and (6,8). An empty field between two separators is left
// out.
std::vector<std::pair<int, int>> GUI_TimeEditFields(const std::string& text, char separator) {
  std::vector<std::pair<int, int>> fields;
  const int n = static_cast<int>(text.size());
  int i = 0;
  while (i < n) {
    while (i < n && text[static_cast<size_t>(i)] == ' ') ++i;
    const int start = i;
    while (i < n && text[static_cast<size_t>(i)] != ' ' && text[static_cast<size_t>(i)] != separator) ++i;
    if (i > start) fields.emplace_back(start, i);
    // Stepping over the separator keeps the loop moving; otherwise it would stop at the same place
    // forever.
    if (i < n && text[static_cast<size_t>(i)] == separator) ++i;
  }
  return fields;
}

void GUI_AttachTimeEdit(WINDOW window, int control_id, uint16_t form_flags, ZNT_tDateTime* value, uint16_t* state,
                        uint16_t allowed) {
  if (window == 0 || value == nullptr || state == nullptr) return;
  auto* e = static_cast<GUI_tTimeEditEntry*>(GuiAlloc(sizeof(GUI_tTimeEditEntry)));
  if (e == nullptr) return;
  e->window = window;
  e->control_id = static_cast<int16_t>(control_id);
  e->form_flags = form_flags;
  e->value = value;
  e->state = state;
  e->allowed = allowed;
  // -1 means no selection saved yet; GUI_SpinTimeEdit uses saved positions from 0 up.
  e->saved_start = e->saved_end = -1;
  e->next = nullptr;
  e->minimum = 0;
  e->maximum = 99;
  GUI_tTimeEditEntry** tail = &te.head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = e;
  // The entry must be in the list by now, because GUI_FormatTimeEdit looks it up there.
  GUI_FormatTimeEdit(window, control_id);
}

void GUI_DetachTimeEdits(WINDOW window, int control_id) {
  // p points at the link that leads to the entry, so the head needs no special case. After a
  // removal p stays, as its link already leads to the next entry.
  for (GUI_tTimeEditEntry** p = &te.head; *p != nullptr;) {
    GUI_tTimeEditEntry* e = *p;
    if (e->window == window && (control_id == 0 || e->control_id == control_id)) {
      *p = e->next;
      GuiFree(e);
    } else {
      p = &e->next;
    }
  }
  // A press under way on a detached control is forgotten too, so later mouse moves do not draw its
  // arrow.
  if (te.track.window == window && (control_id == 0 || te.track.control == control_id)) te.track = Track{};
}

GUI_tTimeEditEntry* GUI_FindTimeEdit(WINDOW window, int control_id) {
  for (GUI_tTimeEditEntry* e = te.head; e != nullptr; e = e->next)
    if (e->window == window && e->control_id == control_id) return e;
  return nullptr;
}

void GUI_RefreshTimeEdits(uint16_t flag_mask) {
  for (GUI_tTimeEditEntry* e = te.head; e != nullptr; e = e->next)
    if (e->form_flags & flag_mask) GUI_FormatTimeEdit(e->window, e->control_id);
}

void GUI_FormatTimeEdit(WINDOW window, int control_id) {
  const GUI_tTimeEditEntry* e = GUI_FindTimeEdit(window, control_id);
  if (e == nullptr) return;
  const std::string text = GUI_FormatTimeText(GUI_TimeEditForm(e), *e->value, *e->state);
  // The old flag is put back rather than false, so a call made while it is already set does not
  // clear it too early.
  const bool was = te.setting;
  te.setting = true;
  GUI_SetControlText(window, control_id, text.c_str());
  te.setting = was;
}

bool GUI_ParseTimeEdit(GUI_tTimeEditEntry* e) {
  if (e == nullptr) return false;
  char text[257];
  GUI_GetControlText(e->window, e->control_id, text, sizeof text);
  // GUI_ParseTimeText writes straight into the window's value and state, and only when the text
  // reads.
  return GUI_ParseTimeText(GUI_TimeEditForm(e), text, e->value, e->state);
}

bool GUI_SpinTimeEdit(WINDOW window, GUI_tTimeEditEntry* e, int step, bool take_focus) {
  const WINDOW ctl = e != nullptr ? GetControl(window, e->control_id) : 0;
  if (ctl == 0) return false;
  char buffer[41];
  GUI_GetControlText(window, e->control_id, buffer, sizeof buffer);
  std::string text = buffer;
  int a = 0, b = 0;
  // Read before the focus moves, since gaining it can change the selection (see
  // GUI_TimeEditEvent).
  GetSelection(ctl, &a, &b);
  // A plain window's control that has lost the focus has no selection of its own to go by:
  // the one saved when it lost the focus counts.
  if (!IsDialogWindow(window) && GetFocusWin() != ctl && e->saved_start >= 0) {
    a = e->saved_start;
    b = e->saved_end;
  }
  if (!GUI_SpinTimeText(GUI_TimeEditForm(e), &text, &a, &b, step)) return false;
  if (take_focus) SetFocusWin(ctl);
  // Setting the text sends the window the control's change, which it sees as an edit.
  GUI_SetControlText(window, e->control_id, text.c_str());
  // Comes last, after the focus and the new text, which can both move the selection.
  SetSelection(ctl, a, b);
  // Saved so that the next step from a control without the focus lands on the same part.
  e->saved_start = static_cast<int16_t>(a);
  e->saved_end = static_cast<int16_t>(b);
  return true;
}

Rect GUI_SpinArea(WINDOW window, int control_id) {
  const WINDOW ctl = GetControl(window, control_id);
  if (ctl == 0) return Rect{};
  const Rect c = GetOuterRect(ctl);
  const int16_t width = static_cast<int16_t>((c.bottom - c.top) / 2);
  // A control from top 10 to bottom 30 with its right edge at 100 gets an area 10 wide, from 100
  // to 110.
  return Rect{c.top, c.right, c.bottom, static_cast<int16_t>(c.right + width)};
}

void GUI_DrawSpinArrow(WINDOW window, int control_id, bool lower, bool pressed) {
  const Rect area = GUI_SpinArea(window, control_id);
  if (area.right <= area.left) return;
  // The same middle as in HitSpin, so the drawn halves match the clickable ones. For 10 to 30 it
  // is 20: the upper arrow covers 10 to 19 and the lower one 20 to 29, the - 1 making the edges
  // inclusive.
  const int16_t mid = static_cast<int16_t>(area.top + (area.bottom - area.top) / 2);
  const Rect r{lower ? mid : area.top, area.left, static_cast<int16_t>((lower ? area.bottom : mid) - 1),
               static_cast<int16_t>(area.right - 1)};
  const COLOR light = GUI_SysColor(win::COLOR_BTNHIGHLIGHT), shadow = GUI_SysColor(win::COLOR_BTNSHADOW);
  DrawFilledRect(window, r, GUI_SysColor(win::COLOR_BTNFACE));
  // Swapping light and shadow makes the pressed arrow look sunken.
  const COLOR top_left = pressed ? shadow : light, bottom_right = pressed ? light : shadow;
  DrawLine(window, Pnt{r.top, r.left}, Pnt{r.top, r.right}, top_left);
  DrawLine(window, Pnt{r.top, r.left}, Pnt{r.bottom, r.left}, top_left);
  DrawLine(window, Pnt{r.bottom, r.left}, Pnt{r.bottom, static_cast<int16_t>(r.right + 1)}, bottom_right);
  DrawLine(window, Pnt{r.top, r.right}, Pnt{r.bottom, r.right}, bottom_right);
  // The triangle: the middle half of the width, between the quarter heights.
  const int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
  // For a half 10 wide and 10 high the base corners lie 2 and 7 from the left, the tip at 4, and
  // the heights at 2 and 7 from the top.
  const int16_t x0 = static_cast<int16_t>(r.left + w / 4), x1 = static_cast<int16_t>(r.left + (3 * w) / 4);
  const int16_t y0 = static_cast<int16_t>(r.top + h / 4), y1 = static_cast<int16_t>(r.top + (3 * h) / 4);
  const int16_t xm = static_cast<int16_t>((x0 + x1) / 2);
  // Points are given vertical first, then horizontal.
  const Pnt up[3] = {{y1, x0}, {y1, x1}, {y0, xm}};
  const Pnt down[3] = {{y0, x0}, {y0, x1}, {y1, xm}};
  DrawPolygon(window, lower ? down : up, 3, GUI_SysColor(win::COLOR_BTNTEXT));
}

void GUI_DrawSpinArrows(WINDOW window) {
  for (GUI_tTimeEditEntry* e = te.head; e != nullptr; e = e->next) {
    if (e->window != window) continue;
    GUI_DrawSpinArrow(window, e->control_id, false, false);
    GUI_DrawSpinArrow(window, e->control_id, true, false);
  }
}

void GUI_TimeEditEvent(WINDOW window, Event* ev) {
  switch (ev->type) {
    case E_CONTROL: {
      if (ev->ctl.type != WC_EDIT || (ev->ctl.sub != CS_FOCUS && ev->ctl.sub != CS_CHANGE)) return;
      if (te.setting) return;
      const bool focus = ev->ctl.sub == CS_FOCUS;
      // Comes before the lookup, so edit controls that were never declared have their changes
      // tracked for Undo as well.
      GUI_TrackEditUndo(ev->ctl.win, focus, ev->ctl.gained);
      GUI_tTimeEditEntry* e = GUI_FindTimeEdit(window, ev->ctl.id);
      if (e == nullptr) return;
      const WINDOW ctl = GetControl(window, e->control_id);
      if (!focus) {
        // A failed read also ends here while GUI_EditUndoSwapping() is true, so such a change does
        // not start another GUI_RunUndo.
        if (GUI_ParseTimeEdit(e) || GUI_EditUndoSwapping()) return;
        // A text that does not read is taken back; the value keeps its last good contents.
        GUI_RunUndo(1);
        GUI_SetUndo(nullptr, nullptr, 0);
        // The restored text is read again to bring the value in line with it; if it does not read
        // either, the value is written over it.
        if (!GUI_ParseTimeEdit(e)) GUI_FormatTimeEdit(window, e->control_id);
        win::MessageBeep(0);
        return;
      }
      if (!ev->ctl.gained) {
        int a = 0, b = 0;
        // Fetched before the text is written anew, which can move the selection. The rewriting
        // tidies what was typed: "9:5" becomes "09:05".
        GetSelection(ctl, &a, &b);
        e->saved_start = static_cast<int16_t>(a);
        e->saved_end = static_cast<int16_t>(b);
        // Shown again, the selection kept: a second focus-lost event (the focus moves announce
        // the loss before the toolkit does) saves the same one.
        GUI_FormatTimeEdit(window, e->control_id);
        SetSelection(ctl, a, b);
        return;
      }
      // In a dialog a time control that gains the focus has its first part marked, "09" in
      // "09:05", ready to be typed over or spun.
      if (IsDialogWindow(window) && (e->form_flags & 0x38) && !(e->form_flags & 0x07)) {
        const std::string text = GetTitle(ctl, 256);
        size_t n = 0;
        while (n < text.size() && (Digit(text[n]) || text[n] == '*')) ++n;
        SetSelection(ctl, 0, static_cast<int>(n));
      }
      return;
    }
    case E_MOUSE_DOWN:
    // A double click counts as another press, so quick clicking loses no steps.
    case E_MOUSE_DBL: {
      UpdateNow(window);
      GUI_tTimeEditEntry* e = nullptr;
      bool lower = false;
      if (!HitSpin(window, ev->where, &e, &lower)) return;
      te.track = Track{window, e->control_id, lower, true, true};
      // With the mouse captured, moves and the release reach this window even when the pointer
      // leaves it.
      win::SetCapture(NativeHandle(window));
      GUI_DrawSpinArrow(window, e->control_id, lower, true);
      // The step is taken once, on the press; moving off the arrow and letting go does not undo
      // it.
      GUI_SpinTimeEdit(window, e, lower ? -1 : +1, true);
      return;
    }
    case E_MOUSE_MOVE: {
      if (!te.track.active || te.track.window != window) return;
      const bool on = OnSameArrow(ev->where);
      // Draws only when the pointer crosses the arrow's edge, not on each move.
      if (on != te.track.pressed) {
        te.track.pressed = on;
        GUI_DrawSpinArrow(window, te.track.control, te.track.lower, on);
      }
      return;
    }
    case E_MOUSE_UP: {
      if (!te.track.active || te.track.window != window) return;
      const Track done = te.track;
      // Cleared before the calls below, so that events they cause find no press under way.
      te.track = Track{};
      if (win::GetCapture() == NativeHandle(window)) win::ReleaseCapture();
      GUI_DrawSpinArrow(window, done.control, done.lower, false);
      if (const WINDOW ctl = GetControl(window, done.control); ctl != 0) {
        // Kept across SetFocusWin, because a dialog's time control marks its first part when it
        // gains the focus, and the part just stepped should stay marked.
        int a = 0, b = 0;
        GetSelection(ctl, &a, &b);
        SetFocusWin(ctl);
        SetSelection(ctl, a, b);
      }
      return;
    }
    default: return;
  }
}

void GUI_TimeEditReset() {
  // The head moves on before the entry is freed, as its next link cannot be read afterwards.
  while (te.head != nullptr) {
    GUI_tTimeEditEntry* e = te.head;
    te.head = e->next;
    GuiFree(e);
  }
  te = TimeEditState{};
}

KV_PROGRAM_END
