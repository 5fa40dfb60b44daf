// The small control helpers (see gui_controls.h).
#include "admin/shell/gui_controls.h"

#include "admin/shell/gui_draw.h"
#include "platform/win16/user.h"

// Changes the state, font or place of dialog controls through the toolkit, looking each one up by
// window and id. No state is kept here between calls, so the caller must hold the record from
// GUI_CreateSmallFont until GUI_DeleteFont uses it to restore the window's font. Moves read the
// outer rectangle, alter it and write it back with MoveWin.
KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

int16_t S16(int v) { return static_cast<int16_t>(v); }

}  // namespace

// With ids 100 to 102 and index 1, an existing current_id of 102 is checked; with force_index set,
// 101 is. Index 5 gives 105, outside the group, so nothing changes.
void GUI_CheckRadioGroup(WINDOW window, int first_id, int count, int index, bool force_index, int current_id) {
  if (count <= 0) return;
  if (count > 20) count = 20;
  const int last = first_id + count - 1;
  int id = first_id + index;
  if (!force_index && current_id >= first_id && current_id <= last && GetControl(window, current_id) != 0) id = current_id;
  if (id < first_id || id > last || GetControl(window, id) == 0) return;
  CheckRadio(window, first_id, last, id);
}

void GUI_SetCheckBox(WINDOW window, int id, bool on) {
  if (const WINDOW c = GetControl(window, id); c != 0) CheckControl(c, on);
}

void GUI_EnableControl(WINDOW window, int id, bool on) {
  if (const WINDOW c = GetControl(window, id); c != 0) EnableWin(c, on);
}

bool GUI_IsControlEnabled(WINDOW window, int id) {
  const WINDOW c = GetControl(window, id);
  return c != 0 && win::IsWindowEnabled(NativeHandle(c)) != 0;
}

void GUI_ShowControl(WINDOW window, int id, bool on) {
  if (const WINDOW c = GetControl(window, id); c != 0) ShowWin(c, on);
}

void GUI_ListSelectIndex(WINDOW window, int id, int index) {
  const WINDOW c = GetControl(window, id);
  if (c == 0) return;
  // Clearing comes first, so a negative index leaves nothing selected.
  ListSelect(c, -1, false);
  if (index >= 0) ListSelect(c, index, true);
}

void GUI_SelectControlText(WINDOW window, int id, const char* text) {
  if (const WINDOW c = GetControl(window, id); c != 0) GUI_SelectListText(c, text);
}

void GUI_SetDefaultButton(WINDOW window, int id) {
  const WINDOW c = GetControl(window, id);
  if (c == 0) return;
  SetDefaultButton(c, true);
  SetFocusWin(c);
}

// The new button is looked up first, so if it is missing the old one keeps its default style.
void GUI_MoveDefaultButton(WINDOW window, int from_id, int to_id) {
  const WINDOW to = GetControl(window, to_id);
  if (to == 0) return;
  if (const WINDOW from = from_id != 0 ? GetControl(window, from_id) : 0; from != 0) SetDefaultButton(from, false);
  SetDefaultButton(to, true);
  SetDefaultId(window, to_id);
}

GUI_tSmallFont GUI_CreateSmallFont(WINDOW window, int id1, int id2, int id3) {
  GUI_tSmallFont f;
  f.font = FontCreate(FAMILY_HELVETICA, STYLE_PLAIN, 8);
  // A font of 0 tells GUI_DeleteFont that there is nothing to undo.
  if (f.font == 0) return f;
  FontSetFace(f.font, "Arial");
  f.previous = GetWinFont(window);
  SetWinFont(window, f.font);
  for (const int id : {id1, id2, id3})
    if (const WINDOW c = id != 0 ? GetControl(window, id) : 0; c != 0) SetWinFont(c, f.font);
  const WINDOW second = id2 != 0 ? GetControl(window, id2) : 0, third = id3 != 0 ? GetControl(window, id3) : 0;
  if (second != 0 && third != 0) {
    const Rect s = GetOuterRect(second);
    Rect r = GetOuterRect(third);
    // A second control from 10 to 30 and a third with its top at 50 give a bottom of 70.
    r.bottom = S16(r.top + (s.bottom - s.top));
    MoveWin(third, r);
  }
  return f;
}

void GUI_DeleteFont(WINDOW window, GUI_tSmallFont* fonts) {
  if (fonts == nullptr || fonts->font == 0) return;
  // The window must drop the small font before it is freed. Zeroing the field afterwards makes a
  // second call return at once.
  SetWinFont(window, fonts->previous);
  FontFree(fonts->font);
  fonts->font = 0;
}

void GUI_MoveControl(WINDOW window, int mode, int id, int value) {
  const WINDOW c = GetControl(window, id);
  if (c == 0) return;
  Rect r = GetOuterRect(c);
  const int h = r.bottom - r.top, w = r.right - r.left;
  switch (mode) {
    case GUI_kMoveAway:
      EnableWin(c, false);
      // The shift is relative, so the size is kept: a left edge of 100 becomes -3900.
      r = Rect{S16(r.top - 4000), S16(r.left - 4000), S16(r.bottom - 4000), S16(r.right - 4000)};
      break;
    case GUI_kMoveOnto: {
      const WINDOW other = GetControl(window, value);
      if (other == 0) return;
      const Rect o = GetOuterRect(other);
      r = Rect{o.top, o.left, S16(o.top + h), S16(o.left + w)};
      break;
    }
    case GUI_kMoveRight: r = Rect{r.top, S16(r.left + value), r.bottom, S16(r.right + value)}; break;
    case GUI_kMoveDown: r = Rect{S16(r.top + value), r.left, S16(r.bottom + value), r.right}; break;
    case GUI_kMoveBottom: {
      const WINDOW other = GetControl(window, value);
      if (other == 0) return;
      // With a top of 40 and the other control's top at 100, the bottom becomes 140.
      r.bottom = S16(r.top + GetOuterRect(other).top);
      break;
    }
    default: return;
  }
  MoveWin(c, r);
}

KV_PROGRAM_END
