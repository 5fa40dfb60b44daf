// The tool bar, the status bar, the workspace, placement, counters, the start-up picture,
// message boxes and the clipboard text (see gui_bars.h).
#include "admin/shell/gui_bars.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_timeedit.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

// Draws and runs the shell's tool bar, status bar and workspace, and supplies the helpers that
// share their state: window placement, activity counters, start-up picture, message boxes,
// clipboard text and wrapped text. The state sits in the per-thread record b, which the window
// handlers and the GUI_ functions both read and change. A mouse press in the tool bar is
// hit-tested to a slot, and a release over the same slot sends that slot's command to
// SHL_DispatchCommand. Status texts are stored in b first and painted by a later update event.
// Creating or destroying a bar lays the workspace out again, because its rectangle is computed
// from the bars that exist. Fonts and icon sizes have to be set by EnsureFonts before a bar is
// created.
KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

// Each entry is icon, command, label; an entry with icon 0 is a gap drawn as a separator. The
// order matters beyond the layout: GUI_RedrawStatusButton addresses the Status entry as slot 3,
// and GUI_ToolBarKey matches on first letters, so two labels must not begin with the same one.
const GUI_tToolSlot kTools[GUI_kToolSlots] = {
    {197, 1021, "Backup"}, {198, 1022, "Restore"}, {0, 0, nullptr}, {203, 1024, "Status"},
    {204, 1025, "Logs"},   {0, 0, nullptr},        {205, 1026, "Attach"}, {202, 1028, "Media"},
    {0, 0, nullptr},       {208, 1241, "Help"},    {0, 0, nullptr}};
constexpr int kAlertIcon = 207;

// Indexed by the activity kind 0..8 of GUI_NoteActivity, so the order must match the kinds its
// callers pass.
const char* const kActivityNames[9] = {"client", "volume", "directory", "file", "version",
                                       "media set", "media subset", "cartridge", "session"};
// Bytes kept per pane, terminator included: the two narrow panes hold at most 11 characters, and
// "10000 files" just fits. None may exceed the 256 bytes of a row in Bars::panes.
constexpr size_t kPaneSizes[3] = {256, 12, 12};

struct Bars {
  WINDOW tool = 0, status = 0, workspace = 0;
  bool tool_offered = true, status_offered = true;
  FONT tool_font = 0, status_font = 0;
  int icon_w = 32, icon_h = 32;
  // Baseline of the button labels, computed in the tool bar's E_CREATE from the font and the icon
  // height.
  int label_base = 0;
  int pressed = -1;                  // the pressed button's slot
  int under = -1;                    // the button under the mouse while pressed
  WINDOW help_window = 0;            // the tool bar while a button's help text is shown
  int help_slot = -1;
  int tool_width = 0;                // the bar's width at its last layout
  // The texts live here and not in the window, so a repaint can draw them at any time and they
  // outlast a closed status bar.
  char panes[3][256] = {};
  // 1 to 3. With 1 just pane 0 is visible, with 2 panes 0 and 2, with 3 all of them.
  int pane_count = 1;
  uint32_t counters[9] = {};
  // 0 is nothing shown, -1 the picture in the workspace, 1 a text in the status bar instead of the
  // picture.
  int splash = 0;
  bool splash_shown_once = false;
  bool first_placed = false;
  // A count and not a flag, because a handler that runs while one box is up may open another.
  int boxes = 0;                     // message boxes up
  // 256 characters and a terminator; the writers clear it whole before copying, which keeps it
  // terminated.
  char clip[257] = {};
  bool clip_has_text = false;
};
// Each thread has its own copy, so another thread would see the defaults and no windows.
thread_local Bars b;

bool Quitting() { return SHL_State()->quitting; }

COLOR Sys(int index) { return FromNativeColor(win::GetSysColor(index)); }

// Narrows without a check: coordinates have to lie within -32768..32767 to survive.
int16_t S16(int v) { return static_cast<int16_t>(v); }

// --- Tool bar ---------------------------------------------------------------------------------

int SlotWidth(int slot) { return kTools[slot].icon ? 2 * b.icon_w + 6 : 6; }
// Sums the widths before the slot, starting 3 pixels in. With 32-pixel icons a button takes 70 and
// a gap 6, so slot 3 starts at 3 + 70 + 70 + 6 = 149.
int SlotLeft(int slot) {
  int x = 3;
  for (int i = 0; i < slot; ++i) x += SlotWidth(i);
  return x;
}
// The button's face lies 3 pixels inside its slot on either side and is two icons wide. For slot 3
// with 32-pixel icons that is 152 to 216 across and 6 to 52 down.
Rect Face(int slot) {
  const int x = SlotLeft(slot);
  return Rect{6, S16(x + 3), S16(b.icon_h + 20), S16(x + 2 * b.icon_w + 3)};
}

// Widens each face by 3 pixels, so neighbouring buttons leave no dead strip between them. They
// share one column, such as 219 between slots 3 and 4 with 32-pixel icons, and the lower slot wins
// it because it is tried first. Gaps give -1.
int HitTest(Pnt p) {
  for (int i = 0; i < GUI_kToolSlots; ++i) {
    if (!kTools[i].icon) continue;
    const Rect f = Face(i);
    if (p.h >= f.left - 3 && p.h <= f.right + 3 && p.v >= f.top - 3 && p.v <= f.bottom + 3) return i;
  }
  return -1;
}

// The fill has to come first, or it would cover the edge lines. Swapping the light and dark edges
// is all that makes the frame look sunken or raised.
void Bevel(WINDOW w, const Rect& r, bool sunken) {
  const COLOR light = Sys(win::COLOR_BTNHIGHLIGHT), dark = Sys(win::COLOR_BTNSHADOW);
  const COLOR tl = sunken ? dark : light, br = sunken ? light : dark;
  DrawFilledRect(w, r, Sys(win::COLOR_BTNFACE));
  DrawLine(w, Pnt{r.top, r.left}, Pnt{r.top, r.right}, tl);
  DrawLine(w, Pnt{r.top, r.left}, Pnt{r.bottom, r.left}, tl);
  DrawLine(w, Pnt{r.bottom, r.left}, Pnt{r.bottom, S16(r.right + 1)}, br);
  DrawLine(w, Pnt{r.top, r.right}, Pnt{r.bottom, r.right}, br);
}

void DrawButton(WINDOW w, int slot, bool pressed) {
  const GUI_tToolSlot& s = kTools[slot];
  const Rect f = Face(slot);
  Bevel(w, f, pressed);
  // A pressed button moves its icon and label one pixel down and right; the face stays where it
  // is.
  const int d = pressed ? 1 : 0;
  // The Status button changes its icon while alerts are pending. The choice is made at each
  // drawing, so a change of the alerts shows once the button is redrawn, see
  // GUI_RedrawStatusButton.
  const int icon = (s.command == 1024 && GUI_AlertsPending()) ? kAlertIcon : s.icon;
  DrawIconAt(w, Pnt{S16(9 + d), S16(SlotLeft(slot) + 3 + b.icon_w / 2 + d)}, icon);
  SetWinFont(w, b.tool_font);
  // The clip keeps a label wider than the face from running into the next button; being centred,
  // it then loses both ends.
  SetClip(w, &f);
  const int width = TextWidth(w, s.label);
  const int x = f.left + (f.right - f.left - width) / 2 + d;
  DrawTextAt(w, Pnt{S16(b.label_base + d), S16(x)}, s.label, -1, Sys(win::COLOR_BTNTEXT));
  SetClip(w, nullptr);
}

void DrawToolBar(WINDOW w) {
  const Rect c = GetClientRect(w);
  DrawFilledRect(w, c, Sys(win::COLOR_BTNFACE));
  const COLOR dark = Sys(win::COLOR_BTNSHADOW), light = Sys(win::COLOR_BTNHIGHLIGHT);
  DrawLine(w, Pnt{0, 0}, Pnt{0, c.right}, dark);
  DrawLine(w, Pnt{0, 0}, Pnt{c.bottom, 0}, dark);
  DrawLine(w, Pnt{S16(c.bottom - 1), 0}, Pnt{S16(c.bottom - 1), c.right}, light);
  DrawLine(w, Pnt{0, S16(c.right - 1)}, Pnt{c.bottom, S16(c.right - 1)}, light);
  for (int i = 0; i < GUI_kToolSlots; ++i) {
    if (kTools[i].icon) {
      // Sunken just while the mouse is over the button it was pressed on, so a repaint during a
      // drag agrees with what E_MOUSE_MOVE last drew.
      DrawButton(w, i, i == b.pressed && b.under == i);
    } else {
      const int x = SlotLeft(i) + 2;
      DrawLine(w, Pnt{6, S16(x)}, Pnt{S16(b.icon_h + 20), S16(x)}, dark);
      DrawLine(w, Pnt{6, S16(x + 1)}, Pnt{S16(b.icon_h + 20), S16(x + 1)}, light);
    }
  }
}

void Capture(WINDOW w) { win::SetCapture(NativeHandle(w)); }
// Gives up whatever capture this thread holds, without asking which window has it.
void Release() {
  if (win::GetCapture() != 0) win::ReleaseCapture();
}

long ToolBarHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      SetWinFont(w, b.tool_font);
      const FontMetrics m = GetFontMetrics(w, b.tool_font);
      // Puts the label's descent and leading directly above the lower edge of the face, which Face
      // sets at icon_h + 20.
      b.label_base = b.icon_h + 20 - m.descent - m.leading;
      break;
    }
    case E_UPDATE: DrawToolBar(w); break;
    case E_MOUSE_DOWN:
    case E_MOUSE_DBL: {
      // Captured even when the press hits no button, so that the moves and the release still
      // arrive here after the mouse leaves the bar. E_MOUSE_UP gives the capture back.
      Capture(w);
      const int slot = HitTest(ev->where);
      if (slot >= 0) {
        b.pressed = b.under = slot;
        DrawButton(w, slot, true);
      }
      break;
    }
    case E_MOUSE_MOVE: {
      if (b.pressed >= 0) {
        // While a button is held, other buttons do not react: the held one springs up when the
        // mouse leaves it and sinks again on return. Comparing with b.under limits the drawing to
        // real changes.
        const int slot = HitTest(ev->where) == b.pressed ? b.pressed : -1;
        if (slot != b.under) {
          b.under = slot;
          DrawButton(w, b.pressed, slot == b.pressed);
        }
        break;
      }
      const PRF_tBlock* p = PRF_Working();
      // No help while the menus are frozen, before the preferences exist, or with the preference
      // bit off.
      if (GUI_MenusFrozen() || p == nullptr || !(p->screen_bits & PRF_kToolHelp)) break;
      const int slot = HitTest(ev->where);
      if (slot >= 0) {
        // Asks for the help text just on entering another slot, not on each move within it.
        if (slot != b.help_slot) GUI_ShowMenuHelp(kTools[slot].command);
        b.help_window = w;
        b.help_slot = slot;
      } else {
        Release();
        b.help_window = 0;
        b.help_slot = -1;
        GUI_SetStatusText(nullptr);
      }
      break;
    }
    case E_MOUSE_UP: {
      Release();
      GUI_SetStatusText(nullptr);
      const int pressed = b.pressed;
      // The hit test needs the slot that was pressed, so it comes before the reset. A release
      // elsewhere draws the button up again and sends no command.
      const bool over = pressed >= 0 && HitTest(ev->where) == pressed;
      // Cleared before the command is dispatched, so a command that handles further events finds
      // no button held down.
      b.pressed = b.under = -1;
      if (pressed >= 0) DrawButton(w, pressed, false);
      GUI_ActivateWindow(SHL_State()->task);
      if (over) SHL_DispatchCommand(w, kTools[pressed].command, ev->shift, ev->control);
      break;
    }
    case E_DESTROY:
      // A closed bar must leave no help state behind, or GUI_ToolHelpShown would go on reporting a
      // window that is gone.
      b.help_window = 0;
      b.help_slot = -1;
      Release();
      b.tool = 0;
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_UpdateMenus(0);
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_COMMAND: SHL_DispatchCommand(w, static_cast<int>(ev->tag), ev->shift, ev->control); break;
    default: break;
  }
  return 0;
}

// --- Status bar -------------------------------------------------------------------------------

int LineHeight() {
  // The task window stands in until the status bar exists, because GUI_CreateStatusBar needs the
  // height before it has a window to measure with.
  const FontMetrics m = GetFontMetrics(b.status ? b.status : SHL_State()->task, b.status_font);
  return m.ascent + m.descent + m.leading;
}

// Lays the panes out from the right edge, each narrow one 8 ascents wide with 4 pixels between,
// and gives pane 0 what is left. With two panes r3 takes no room, so r2 falls on the rightmost
// place and serves as pane 2; pane 1 is then empty. Pane 2 is therefore the rightmost whenever it
// is visible.
Rect PaneRect(int pane) {
  const Rect c = GetClientRect(b.status);
  const int q = LineHeight() / 4;
  const FontMetrics m = GetFontMetrics(b.status, b.status_font);
  const int w = 8 * m.ascent;
  const int top = q, bottom = c.bottom - q;
  int right = c.right - q;
  Rect r3{S16(top), S16(right - w), S16(bottom), S16(right)};
  if (b.pane_count == 3) right = r3.left - 4;
  Rect r2{S16(top), S16(right - w), S16(bottom), S16(right)};
  if (b.pane_count >= 2) right = r2.left - 4;
  Rect r1{S16(top), S16(q), S16(bottom), S16(right)};
  if (pane == 0) return r1;
  if (pane == 1) return b.pane_count == 3 ? r2 : Rect{};
  return b.pane_count >= 2 ? (b.pane_count == 3 ? r3 : r2) : Rect{};
}

void DrawPane(WINDOW w, int pane) {
  const Rect r = PaneRect(pane);
  // A pane that is hidden at the current count has an empty rectangle and is skipped here.
  if (r.right <= r.left) return;
  Bevel(w, r, true);
  SetWinFont(w, b.status_font);
  const Rect inner{S16(r.top + 1), S16(r.left + 1), S16(r.bottom - 1), S16(r.right - 1)};
  SetClip(w, &inner);
  const FontMetrics m = GetFontMetrics(w, b.status_font);
  DrawTextAt(w, Pnt{S16(r.top + m.ascent), S16(r.left + 2)}, b.panes[pane], -1, Sys(win::COLOR_BTNTEXT));
  SetClip(w, nullptr);
}

long StatusBarHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_UPDATE:
      FillClient(w, Sys(win::COLOR_BTNFACE));
      for (int p = 0; p < 3; ++p) DrawPane(w, p);
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_COMMAND: SHL_DispatchCommand(w, static_cast<int>(ev->tag), ev->shift, ev->control); break;
    case E_DESTROY: b.status = 0; break;
    default: break;
  }
  return 0;
}

// --- Workspace ----------------------------------------------------------------------------------

void DrawSplash(WINDOW w) {
  const Rect c = GetClientRect(w);
  // Centres a 460 by 250 area; a smaller workspace shows the picture from its top left corner. A
  // client width of 800 gives x = 170.
  const int x = c.right > 460 ? (c.right - 460) / 2 : 0;
  const int y = c.bottom > 250 ? (c.bottom - 250) / 2 : 0;
  DrawPictureAt(w, Pnt{S16(y), S16(x)}, "#0");
}

long WorkspaceHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_FOCUS:
      if (ev->focus_gained) GUI_UpdateMenus(0);
      break;
    case E_UPDATE:
      FillClient(w, Sys(win::COLOR_APPWORKSPACE));
      if (b.splash == -1) DrawSplash(w);
      break;
    case E_MOUSE_DOWN:
    case E_MOUSE_DBL: Capture(w); break;
    case E_MOUSE_UP:
      Release();
      GUI_ActivateWindow(SHL_State()->task);
      break;
    case E_DESTROY:
      Release();
      b.workspace = 0;
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_COMMAND: SHL_DispatchCommand(w, static_cast<int>(ev->tag), ev->shift, ev->control); break;
    default: break;
  }
  return 0;
}

int ToolHeight() { return b.icon_h + 26; }
// One and a half lines: PaneRect takes a quarter line off above and below, which leaves a pane one
// line high. A line of 16 gives a bar of 24 and panes of 16.
int StatusHeight() { return LineHeight() + LineHeight() / 2; }

// The fonts are made once and kept until GUI_BarsReset, while the icon size is read again on each
// call. A size of 0 or less falls back to 32, since the whole button layout is computed from it.
void EnsureFonts() {
  if (!b.tool_font) b.tool_font = FontCreate(FAMILY_HELVETICA, STYLE_PLAIN, 7);
  if (!b.status_font) b.status_font = FontCreate(FAMILY_HELVETICA, STYLE_PLAIN, 11);
  b.icon_w = static_cast<int>(GetAttr(ATTR_ICON_WIDTH));
  b.icon_h = static_cast<int>(GetAttr(ATTR_ICON_HEIGHT));
  if (b.icon_w <= 0) b.icon_w = 32;
  if (b.icon_h <= 0) b.icon_h = 32;
}

// The format must take exactly one int; the result is cut to 399 characters.
std::string Format16(const char* format, int16_t value) {
  char buf[400];
  std::snprintf(buf, sizeof buf, format, static_cast<int>(value));
  return buf;
}

}  // namespace

const GUI_tToolSlot* GUI_ToolTable() { return kTools; }
xvt::COLOR GUI_SysColor(int index) { return Sys(index); }
xvt::WINDOW GUI_ToolBar() { return b.tool; }
xvt::WINDOW GUI_StatusBar() { return b.status; }
xvt::WINDOW GUI_Workspace() { return b.workspace; }
// Before the workspace exists, documents go under the task window; GUI_PlaceWindow later moves
// such a child under the workspace.
xvt::WINDOW GUI_DocumentParent() { return b.workspace != 0 ? b.workspace : SHL_State()->task; }
int GUI_PressedToolButton() { return b.pressed; }
bool GUI_ToolHelpShown() { return b.help_window != 0; }
void GUI_ForgetToolHelp() {
  // Leaves the status text alone when no button help is up, since it then belongs to someone else.
  if (b.help_window == 0) return;
  b.help_window = 0;
  b.help_slot = -1;
  GUI_SetStatusText(nullptr);
}

bool GUI_CreateToolBar() {
  if (b.tool) return true;
  // Has to precede CreateWin, because the handler's E_CREATE measures the tool font and uses the
  // icon height.
  EnsureFonts();
  const WINDOW task = SHL_State()->task;
  const Rect c = GetClientRect(task);
  b.tool = CreateWin(W_NOBORDER, Rect{0, 0, S16(ToolHeight()), c.right}, "", 0, task, 0, kAllEvents,
                     ToolBarHandler, 0);
  if (!b.tool) return false;
  b.tool_width = c.right;
  GUI_LayoutWorkspace();
  return true;
}

void GUI_DestroyToolBar() {
  if (!b.tool) return;
  CloseWindow(b.tool);
  // The handle must be 0 before the layout, or GUI_WorkspaceRect would still keep room for the
  // bar.
  b.tool = 0;
  GUI_LayoutWorkspace();
}

bool GUI_CreateStatusBar() {
  if (b.status) return true;
  EnsureFonts();
  const WINDOW task = SHL_State()->task;
  const Rect c = GetClientRect(task);
  // Measured through the task window here, as b.status is still 0.
  const int h = StatusHeight();
  b.status = CreateWin(W_NOBORDER, Rect{S16(c.bottom - h), 0, c.bottom, c.right}, "", 0, task, 0, kAllEvents,
                       StatusBarHandler, 0);
  if (!b.status) return false;
  EnableWin(b.status, false);   // it takes no focus
  GUI_LayoutWorkspace();
  return true;
}

void GUI_DestroyStatusBar() {
  if (!b.status) return;
  CloseWindow(b.status);
  b.status = 0;
  GUI_LayoutWorkspace();
}

bool GUI_CreateWorkspace() {
  if (b.workspace) return true;
  const WINDOW task = SHL_State()->task;
  b.workspace = CreateWin(W_NOBORDER, GUI_WorkspaceRect(), "", 0, task, 0, kAllEvents, WorkspaceHandler, 0);
  return b.workspace != 0;
}

xvt::Rect GUI_WorkspaceRect() {
  const Rect c = GetClientRect(SHL_State()->task);
  const int top = b.tool ? ToolHeight() : 0;
  const int bottom = b.status ? c.bottom - StatusHeight() : c.bottom;
  // In a very low task window the bottom is held at the top edge, giving an empty rectangle and
  // not an inverted one. With a client height of 400, a tool bar of 58 and a status bar of 24, the
  // workspace runs from 58 to 376.
  return Rect{S16(top), 0, S16(bottom > top ? bottom : top), c.right};
}

void GUI_LayoutWorkspace() {
  if (!b.workspace) return;
  MoveWin(b.workspace, GUI_WorkspaceRect());
  ShowWin(b.workspace, true);
  Invalidate(b.workspace, nullptr);
}

void GUI_LayoutTaskWindow() {
  const Rect c = GetClientRect(SHL_State()->task);
  if (b.status) {
    const int h = StatusHeight();
    MoveWin(b.status, Rect{S16(c.bottom - h), 0, c.bottom, c.right});
    ShowWin(b.status, true);
    // The whole bar is repainted because the panes hang from its right edge and move with it.
    Invalidate(b.status, nullptr);
  }
  if (b.tool) {
    MoveWin(b.tool, Rect{0, 0, S16(ToolHeight()), c.right});
    ShowWin(b.tool, true);
    if (c.right > b.tool_width) {
      // A wider bar repaints just its new strip, starting 2 pixels inside the old width to remove
      // the light line drawn at the old right edge. Growing from 600 to 800 repaints 598 to 800.
      const Rect part{0, S16(b.tool_width > 2 ? b.tool_width - 2 : 0), S16(ToolHeight()), c.right};
      Invalidate(b.tool, &part);
    }
    b.tool_width = c.right;
  }
  GUI_LayoutWorkspace();
  if (b.workspace) {
    // Maximized registered windows fill the workspace.
    const Rect wc = GetClientRect(b.workspace);
    const int frame = static_cast<int>(GetAttr(ATTR_TITLE_HEIGHT));
    for (WINDOW w : GUI_RegisteredWindows()) {
      // The top is raised by a title bar's height, so the title of a maximized window lies above
      // the workspace's visible area.
      if (win::IsZoomed(NativeHandle(w)))
        MoveWin(w, Rect{S16(wc.top - frame), wc.left, wc.bottom, wc.right});
    }
  }
}

void GUI_SetStatusPane(int pane, const char* text) {
  if (pane < 0 || pane > 2 || Quitting() || !b.status) return;
  const size_t size = kPaneSizes[pane];
  const char* t = text ? text : "";
  // An unchanged text causes no repaint, which avoids flicker. The length test is needed because
  // strncmp stops at size-1: a text too long for the pane counts as changed and is stored again,
  // cut.
  if (std::strncmp(b.panes[pane], t, size - 1) == 0 && std::strlen(t) <= size - 1) return;
  std::memset(b.panes[pane], 0, sizeof b.panes[pane]);
  // At most size-1 characters go into the cleared row, so a terminator remains.
  std::strncpy(b.panes[pane], t, size - 1);
  const Rect r = PaneRect(pane);
  Invalidate(b.status, &r);
}
void GUI_SetStatusText(const char* text) { GUI_SetStatusPane(0, text); }
const char* GUI_StatusPaneText(int pane) { return pane >= 0 && pane < 3 ? b.panes[pane] : ""; }
int GUI_StatusPaneCount() { return b.pane_count; }

void GUI_UpdateStatusPanes() {
  const int op = SHL_CurrentOperation();
  // Operation 1021 shows all three panes, 1022 and 1023 show two, anything else one.
  const int n = op == 1021 ? 3 : (op == 1022 || op == 1023) ? 2 : 1;
  if (n == b.pane_count) return;
  b.pane_count = n;
  if (b.status) Invalidate(b.status, nullptr);
}

// Matches a key with the first letter of a label, ignoring case: 'b' becomes 'B' and sends 1021.
// It works without a tool bar too, the task window then being the sender. Returns false for a key
// that no button claims.
bool GUI_ToolBarKey(int key, bool shift, bool control) {
  if (key > 255) return false;
  const int up = (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
  for (int i = 0; i < GUI_kToolSlots; ++i) {
    if (kTools[i].icon && kTools[i].label[0] == up) {
      SHL_DispatchCommand(b.tool ? b.tool : SHL_State()->task, kTools[i].command, shift, control);
      return true;
    }
  }
  return false;
}

void GUI_RedrawStatusButton() {
  if (b.tool) {
    // Slot 3 is the Status button, whose icon DrawButton chooses by the pending alerts.
    const Rect f = Face(3);
    Invalidate(b.tool, &f);
  }
}

// --- Placement --------------------------------------------------------------------------------

bool GUI_FirstWindowPlaced() { return b.first_placed; }

// The steps run in a fixed order: parent, position, show, paint, controls, focus. Moving under the
// workspace comes first because the centred position is computed in the workspace's coordinates.
// The task window itself is neither moved under another parent nor centred.
void GUI_PlaceWindow(xvt::WINDOW window, xvt::COLOR colour, int flags) {
  SHL_tState* s = SHL_State();
  if (window == 0) return;
  const bool is_task = window == s->task;
  const int type = GetType(window);
  const bool dialog = type == W_MODAL || type == W_MODELESS;
  if (!is_task && GetParent(window) == s->task && b.workspace && !dialog)
    win::SetParent(NativeHandle(window), NativeHandle(b.workspace));
  if ((flags & GUI_kPlaceCentre) && !is_task) {
    const bool iconic = win::IsIconic(NativeHandle(s->task));
    // Without a workspace, or with the task window minimized, the screen is the area to centre in.
    const Rect area = iconic || !b.workspace ? GetClientRect(s->screen) : GetClientRect(b.workspace);
    const Rect o = GetOuterRect(window);
    const int w = o.right - o.left, h = o.bottom - o.top;
    int fx = static_cast<int>(GetAttr(type == W_DOC ? ATTR_DOCFRAME_WIDTH : dialog ? ATTR_DBLFRAME_WIDTH : ATTR_FRAME_WIDTH));
    int fy = static_cast<int>(GetAttr(type == W_DOC ? ATTR_DOCFRAME_HEIGHT : dialog ? ATTR_DBLFRAME_HEIGHT : ATTR_FRAME_HEIGHT));
    // A window 300 wide with a frame of 4 in an area of 800 goes to 250 + 4 = 254.
    int x = (area.right - w) / 2 + fx, y = (area.bottom - h) / 2 + fy;
    // Dialogs are not moved under the workspace and are placed in screen coordinates, so the
    // workspace position has to be converted for them.
    if (dialog && !iconic && b.workspace) {
      win::POINT pt{static_cast<int16_t>(x), static_cast<int16_t>(y)};
      win::ClientToScreen(NativeHandle(b.workspace), &pt);
      x = pt.x;
      y = pt.y;
    }
    // A window larger than its area would get a negative position; the limits keep its left frame
    // and its title bar in reach.
    if (x < fx) x = fx;
    const int min_y = fy + static_cast<int>(GetAttr(ATTR_TITLE_HEIGHT));
    if (y < min_y) y = min_y;
    MoveWin(window, Rect{S16(y), S16(x), S16(y + h), S16(x + w)});
  }
  ShowWin(window, true);
  if (is_task) b.first_placed = true;
  if (!(flags & GUI_kPlaceNoPaint) && (win::GetVersion() & 0xFFFF) >= 0x0A03) {
    if (is_task) {
      UpdateNow(window);
    } else {
      FillClient(window, colour);
    }
  }
  if (flags & GUI_kPlaceShowControls) {
    UpdateNow(window);
    // Relies on control ids running from 1 without a gap: the first missing id ends the loop, and
    // controls after it would not be shown.
    for (int id = 1;; ++id) {
      const WINDOW c = GetControl(window, id);
      if (!c) break;
      const int t = GetType(c);
      const bool disabled = !win::IsWindowEnabled(NativeHandle(c));
      // Disabled edit fields, lists, icons and empty texts stay unshown; a disabled button or a
      // text with a title does appear.
      const bool hide = disabled && (t == WC_EDIT || t == WC_LISTBUTTON || t == WC_LISTEDIT || t == WC_ICON ||
                                     (t == WC_TEXT && GetTitle(c).empty()));
      if (!hide) ShowWin(c, true);
    }
  }
  if (flags & GUI_kPlaceFocus) {
    // Focus goes to the first enabled control that is not a text or icon, and to the window itself
    // if there is none.
    WINDOW target = window;
    for (int id = 1;; ++id) {
      const WINDOW c = GetControl(window, id);
      if (!c) break;
      const int t = GetType(c);
      if (t != WC_TEXT && t != WC_ICON && win::IsWindowEnabled(NativeHandle(c))) {
        target = c;
        break;
      }
    }
    SetFocusWin(target);
    const WINDOW first = GetControl(window, 1);
    if (first && GetType(first) == WC_PUSHBUTTON) SetDefaultButton(first, true);
  }
}

// --- Counters ---------------------------------------------------------------------------------

void GUI_NoteActivity(int kind) {
  auto any = [] {
    for (uint32_t c : b.counters)
      if (c) return true;
    return false;
  };
  auto clear_panes = [] {
    for (int p = 0; p < 3; ++p) GUI_SetStatusPane(p, nullptr);
  };
  if (kind == 10) {
    std::memset(b.counters, 0, sizeof b.counters);
  } else if (kind == 11) {
    // Has to be asked before the counters are zeroed, or the old texts would stay.
    if (any()) clear_panes();
    std::memset(b.counters, 0, sizeof b.counters);
  } else if (kind >= 0 && kind <= 8) {
    // The first item after a reset removes the texts of the previous run.
    if (!any()) clear_panes();
    const uint32_t n = ++b.counters[kind];
    char text[256];
    if (kind == 3) {
      // Files are shown every tenth time, to spare repaints: 10 gives "10 files" and 11 to 19
      // change nothing.
      if (n % 10 == 0) {
        std::snprintf(text, sizeof text, "%ld files", static_cast<long>(n));
        GUI_SetStatusPane(2, text);
      }
    } else {
      std::snprintf(text, sizeof text, "Processing %s #%ld", kActivityNames[kind], static_cast<long>(n));
      GUI_SetStatusText(text);
    }
  }
}

uint32_t GUI_ActivityCount(int kind) { return kind >= 0 && kind < 9 ? b.counters[kind] : 0; }

// --- The start-up picture ------------------------------------------------------------------------

void GUI_ShowSplash(const char* text) {
  if (b.splash != 0) return;
  if (!b.splash_shown_once) {
    b.splash_shown_once = true;
    b.splash = -1;
    if (b.workspace) Invalidate(b.workspace, nullptr);
    return;
  }
  b.splash = 1;
  GUI_SetStatusText(text);
}

void GUI_HideSplash() {
  // The old state decides what to undo, so it is reset last. The repaint itself comes later and
  // finds b.splash at 0, which leaves the picture out.
  if (b.splash == -1 && b.workspace) Invalidate(b.workspace, nullptr);
  if (b.splash == 1) GUI_SetStatusText(nullptr);
  b.splash = 0;
}

int GUI_SplashState() { return b.splash; }

GUI_tProgress GUI_ProgressParts(int width, long count, int percent, int start, int end, bool as_percent) {
  const int p = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  // start and end count through their difference alone; an empty or reversed range falls back to
  // 100. A range of 0 to 50 at percent 25 gives the text "50%" and, in a width of 200, 100 pixels
  // done.
  const int span = end - start > 0 ? end - start : 100;
  GUI_tProgress out;
  char text[24];
  if (as_percent) {
    std::snprintf(text, sizeof text, "%d%%", p * 100 / span);
  } else {
    std::snprintf(text, sizeof text, "%ld", count < 0 ? 0L : count);
  }
  out.text = text;
  out.done_width = static_cast<int>(static_cast<long>(width) * p / span);
  // The percent may exceed the span: 80 in a span of 50 at width 200 would give 320 pixels, held
  // to 200.
  if (out.done_width > width) out.done_width = width;
  return out;
}

// Draws the same text twice at the same place, once clipped to the done part and once to the rest,
// with the colours swapped. The text thus stays readable where the boundary crosses it. An empty
// part is skipped.
void GUI_DrawProgressBar(xvt::WINDOW window, const xvt::Rect& rect, long count, int percent, int start, int end,
                         bool as_percent, xvt::COLOR colour1, xvt::COLOR colour2) {
  const int width = rect.right - rect.left;
  const GUI_tProgress parts = GUI_ProgressParts(width, count, percent, start, end, as_percent);
  const FontMetrics m = GetFontMetrics(window, GetWinFont(window));
  const int text_w = TextWidth(window, parts.text);
  const Pnt base{static_cast<int16_t>((rect.top + rect.bottom) / 2 + m.ascent / 2 - 1),
                 static_cast<int16_t>(rect.left + (width - text_w) / 2)};
  Rect done = rect;
  done.right = static_cast<int16_t>(rect.left + parts.done_width);
  Rect rest = rect;
  rest.left = done.right;
  if (parts.done_width > 0) {
    SetClip(window, &done);
    DrawFilledRect(window, done, colour1);
    DrawTextAt(window, base, parts.text, -1, colour2);
  }
  if (rest.left < rest.right) {
    SetClip(window, &rest);
    DrawFilledRect(window, rest, colour2);
    DrawTextAt(window, base, parts.text, -1, colour1);
  }
  SetClip(window, nullptr);
}

// Draws one-pixel frames just outside the controls, on the parent window, so they have to be drawn
// again whenever the parent is repainted. Ids without a control are skipped.
void GUI_DrawControlFrames(xvt::WINDOW window, const int* ids, int count, int style) {
  const COLOR shadow = GUI_SysColor(win::COLOR_BTNSHADOW), light = GUI_SysColor(win::COLOR_BTNHIGHLIGHT);
  // Style 4 is the sunken frame of a time-entry control, its spin arrows drawn beside it.
  const bool sunken = style == 0 || style == 4;
  const COLOR top_left = sunken ? shadow : light, bottom_right = sunken ? light : shadow;
  for (int i = 0; i < count; ++i) {
    const WINDOW ctl = GetControl(window, ids[i]);
    if (ctl == 0) continue;
    if (style == 4 && GUI_FindTimeEdit(window, ids[i]) != nullptr) {
      GUI_DrawSpinArrow(window, ids[i], false, false);
      GUI_DrawSpinArrow(window, ids[i], true, false);
    }
    Rect r = GetOuterRect(ctl);
    // A drop-down list's rectangle holds its list: the frame goes round its field only.
    if (const int type = GetType(ctl); type == WC_LISTBUTTON || type == WC_LISTEDIT) {
      const FontMetrics m = GetFontMetrics(ctl, GetWinFont(ctl));
      // The field is taken as one text line plus 6 pixels: a line of 16 gives at most 22, and a
      // lower control keeps its own height.
      r.bottom = static_cast<int16_t>(std::min<int>(r.bottom, r.top + m.ascent + m.descent + m.leading + 6));
    }
    const int16_t t = static_cast<int16_t>(r.top - 1), l = static_cast<int16_t>(r.left - 1);
    const int16_t bt = r.bottom, rt = r.right;
    DrawLine(window, Pnt{t, l}, Pnt{t, rt}, top_left);
    DrawLine(window, Pnt{t, l}, Pnt{bt, l}, top_left);
    DrawLine(window, Pnt{bt, l}, Pnt{bt, static_cast<int16_t>(rt + 1)}, bottom_right);
    DrawLine(window, Pnt{t, rt}, Pnt{bt, rt}, bottom_right);
  }
}

// --- Message boxes ----------------------------------------------------------------------------

int GUI_MessageBox(xvt::WINDOW window, const char* text, const char* caption, unsigned style) {
  // While the shell quits no box appears, and callers get the same answer as from a cancelled one.
  if (Quitting()) return win::IDCANCEL;
  SHL_tState* s = SHL_State();
  // A box without an owner disables no window by itself, so it is made task modal unless the
  // caller's style already sets one of the 0x3000 bits.
  if (window == 0 && !(style & 0x3000)) style |= win::MB_TASKMODAL;
  win::HWND owner = 0;
  // With the task window minimized the box gets no owner.
  if (window != 0 && !(s->task && win::IsIconic(NativeHandle(s->task)))) owner = NativeHandle(window);
  ++b.boxes;
  const int answer = win::MessageBox(owner, text, caption && *caption ? caption : "Kestrova KV", style);
  --b.boxes;
  return answer;
}

bool GUI_MessageBoxShown() { return b.boxes > 0; }
int GUI_InfoBox(const char* text) { return GUI_MessageBox(0, text, nullptr, win::MB_OK | win::MB_ICONINFORMATION); }
int GUI_WarningBox(const char* text) { return GUI_MessageBox(0, text, nullptr, win::MB_OK | win::MB_ICONEXCLAMATION); }
int GUI_WarningBoxFmt(const char* format, int16_t value) { return GUI_WarningBox(Format16(format, value).c_str()); }
int GUI_WarningBoxFmtText(const char* format, const char* text) {
  char buf[400];
  std::snprintf(buf, sizeof buf, format, text ? text : "");
  return GUI_WarningBox(buf);
}
int GUI_MalfunctionBox(const char* text) { return GUI_WarningBoxFmtText("System malfunction: %s", text); }
int GUI_ReportMalfunction(const char* format, int16_t value) {
  return GUI_MalfunctionBox(Format16(format, value).c_str());
}
int GUI_ReportUnknownControl(int window_id, int control_id) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "Unrecognized control %d in window %d", control_id, window_id);
  return GUI_MalfunctionBox(buf);
}

// --- Clipboard and memory ---------------------------------------------------------------------

void GUI_RefreshClipboard() {
  const WINDOW task = SHL_State()->task;
  std::string text;
  if (!ClipHasText(task) || !ClipGetText(task, &text)) return;
  // The explicit length 3 puts the zero character into the search set; without it the set would
  // end before it.
  const size_t end = text.find_first_of(std::string("\r\n\0", 3));
  if (end != std::string::npos) text.resize(end);
  if (text.size() > 256) text.resize(256);
  for (char& c : text)
    if (c == '\t') c = ' ';
  b.clip_has_text = !text.empty();
  if (text != b.clip) {
    std::memset(b.clip, 0, sizeof b.clip);
    std::memcpy(b.clip, text.data(), text.size());
  }
}

bool GUI_CopyTextToClipboard(const char* text) {
  // A null or empty text is put on the clipboard as a single space.
  const std::string t = text && *text ? text : " ";
  // The own copy changes just after the clipboard took the text, so a failure leaves it as it was.
  if (!ClipPutText(SHL_State()->task, t)) return false;
  std::memset(b.clip, 0, sizeof b.clip);
  std::memcpy(b.clip, t.data(), std::min<size_t>(t.size(), 256));
  b.clip_has_text = true;
  return true;
}

const char* GUI_ClipboardText() { return b.clip; }

void* GuiRealloc(void* block, long size) {
  if (size < 0) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "Trying to allocate %ld bytes in GuiRealloc", size);
    GUI_MalfunctionBox(buf);
    return nullptr;   // the block stays its owner's
  }
  if (block == nullptr) return GuiAlloc(size);
  // The qualifier picks the toolkit's function over this one of the same name.
  return xvt::GuiRealloc(block, size);
}

// Breaks text into lines no wider than width as told by measure, which gets a start and a length
// and not a terminated string. With one unit per character, "aa bb cc" at width 5 gives "aa bb"
// and "cc", and "abcdefg" at width 3 gives "abc", "def" and "g". Blanks at the start of a line are
// dropped; a line feed is an ordinary character here. A null or blank text gives no lines.
std::vector<std::string> GUI_WrapLines(const char* text, int width,
                                       const std::function<int(const char* text, int n)>& measure) {
  std::vector<std::string> lines;
  const char* p = text ? text : "";
  while (*p != '\0') {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    // Whole words while they fit.
    int fit = 0;
    for (int n = 0;; ++n) {
      if (p[n] == ' ' || p[n] == '\0') {
        // Tested just at word ends, so fit keeps the last end that still fitted; 0 means that even
        // the first word is too wide.
        if (measure(p, n) > width) break;
        fit = n;
        if (p[n] == '\0') break;
      }
    }
    if (fit == 0) {
      // A word wider than the line: as many of its characters as fit (at least one).
      int n = 1;
      while (p[n] != '\0' && p[n] != ' ' && measure(p, n + 1) <= width) ++n;
      fit = n;
    }
    lines.emplace_back(p, static_cast<size_t>(fit));
    // fit is at least 1 here, so the loop ends even for a width of 0 or less.
    p += fit;
  }
  return lines;
}

void GUI_DrawWrappedText(xvt::WINDOW window, const char* text, const xvt::Rect& rect) {
  const FONT font = GetWinFont(window);
  const FontMetrics m = GetFontMetrics(window, font);
  const int line = m.ascent + m.descent + m.leading;
  const int margin = TextWidth(window, "M");
  // One "M" of margin on either side.
  const int width = rect.right - rect.left - 2 * margin;
  const std::vector<std::string> lines =
      GUI_WrapLines(text, width, [&](const char* t, int n) { return TextWidth(window, std::string(t, static_cast<size_t>(n))); });
  DrawFilledRect(window, rect, Sys(win::COLOR_BTNFACE));
  int top = rect.top;
  for (const std::string& l : lines) {
    // Just whole lines are drawn: a height of 40 with lines of 16 shows two, and the rest of the
    // text is dropped.
    if (top + line > rect.bottom) break;
    DrawTextAt(window, Pnt{S16(top + m.ascent), S16(rect.left + margin)}, l, -1, Sys(win::COLOR_BTNTEXT));
    top += line;
  }
}

int GUI_Max(int a, int c) { return a > c ? a : c; }
int GUI_Min(int a, int c) { return a < c ? a : c; }

// Frees the two fonts and returns everything to its initial state, so the start-up picture may
// show once more. The window handles are forgotten, not closed, so the bars and the workspace
// should be gone before this call.
void GUI_BarsReset() {
  if (b.tool_font) FontFree(b.tool_font);
  if (b.status_font) FontFree(b.status_font);
  b = Bars{};
}

KV_PROGRAM_END
