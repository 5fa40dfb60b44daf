// The window support library (see wsl.h).
#include "pump/kvpumpw/wsl.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/focus.h"
#include "platform/win16/kernel.h"
#include "platform/win16/mdi.h"
#include "platform/win16/memory.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"

// Gives a Windows frame window its parts: tool bars, a client dialog or MDI client, 3-D buttons,
// scrolling, per-window fonts and brushes, gray colours and a help mode. State shared by the
// functions sits in one thread-local record, which WSL_Init fills and WSL_End empties, while
// fonts, brushes and scroll offsets hang on the windows as properties. Messages pass first through
// WSL_FilterMessage, and what a window doesn't handle itself can go to WSL_DefProc, which lays the
// frame out again when it is sized. WSL_Init has to run before controls are registered or
// resources loaded, since both use the instance it stores.
KV_PROGRAM_BEGIN
namespace {

constexpr win::LPCSTR kCaption = "Kestrova KV Client for Windows";
constexpr size_t kErrorText = 200;

// What the library remembers between calls. Zero in a handle or message field means not set or not
// made yet, and the code tests for it before relying on the field.
struct Frame {
  win::HINSTANCE instance = 0;
  win::HWND main = 0;
  win::HWND client = 0;                 // the dialog filling the main window's client area
  std::map<int, win::HWND> dialogs;     // child dialogs by kind (the client's is 5)
  win::UINT toolbar_message = 0;
  win::UINT help_message = 0;
  bool help_mode = false;
  win::WORD color_options = WSL_kColorDialogs;
  win::HBRUSH gray = 0;
  // The modeless dialogs: a movable global block of handles, grown as dialogs are added.
  win::HGLOBAL modeless = 0;
  // Counts the handles in use, which can be fewer than the block has room for, because the block
  // grows but is not shrunk when dialogs leave.
  win::WORD modeless_count = 0;
  // The value is the window procedure the control had before FontOwnerProc took its place, needed
  // both to pass messages on and to put it back.
  std::map<win::HWND, win::WNDPROC> font_owners;   // controls with a font of their own
  win::WNDPROC button_proc = nullptr;   // what "WMP3DBUTTON" is a push button by
};
// Each thread has its own copy, so the setup done by WSL_Init is seen just by calls made on the
// same thread.
thread_local Frame t_frame;

// Made on first use and then shared by every caller, so callers must not delete it. WSL_End does.
win::HBRUSH Gray() {
  if (t_frame.gray == 0) t_frame.gray = win::CreateSolidBrush(win::RGB(192, 192, 192));
  return t_frame.gray;
}

constexpr win::COLORREF kBlack = win::RGB(0, 0, 0);
constexpr win::COLORREF kWhite = win::RGB(255, 255, 255);
constexpr win::COLORREF kDarkGray = win::RGB(128, 128, 128);
constexpr win::COLORREF kLightGray = win::RGB(192, 192, 192);

void Fill(win::HDC dc, int l, int t, int r, int b, win::HBRUSH brush) {
  const win::RECT rc{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
                    static_cast<int16_t>(b)};
  win::FillRect(dc, &rc, brush);
}

// Tells WSL_Paint3DFrames which controls get a sunken frame: edit fields, list boxes, combo boxes
// and group boxes. A group box has the class "Button" like a push button, so the type in the low
// four style bits has to tell them apart.
bool Framed(win::HWND child) {
  char cls[16] = {};
  win::GetClassName(child, cls, sizeof cls);
  const win::DWORD style = static_cast<win::DWORD>(win::GetWindowLong(child, win::GWL_STYLE));
  if (win::lstrcmpi(cls, "Edit") == 0 || win::lstrcmpi(cls, "ListBox") == 0 || win::lstrcmpi(cls, "ComboBox") == 0) {
    return true;
  }
  return win::lstrcmpi(cls, "Button") == 0 && (style & 0x0F) == win::BS_GROUPBOX;
}


// An empty or inverted rectangle is skipped, so a bevel on a very small button draws nothing for
// lines that have no room.
void FillColour(win::HDC dc, int l, int t, int r, int b, win::COLORREF c) {
  if (r <= l || b <= t) return;
  const win::HBRUSH brush = win::CreateSolidBrush(c);
  Fill(dc, l, t, r, b, brush);
  win::DeleteObject(brush);
}

bool Raster(win::HDC dc) { return (win::GetDeviceCaps(dc, win::RASTERCAPS) & win::RC_BITBLT) != 0; }

// A device that shows fewer than 3 colours draws its grays as white.
bool FewColours(win::HDC dc) {
  const int n = win::GetDeviceCaps(dc, win::NUMCOLORS);
  return n >= 0 && n < 3;
}

// Returns a copy of the list, with the block unlocked again, so callers may change the stored list
// while they walk theirs. No block, or one that can't be locked, gives an empty list.
std::vector<win::HWND> Modeless() {
  std::vector<win::HWND> out;
  if (t_frame.modeless == 0) return out;
  const auto* b = static_cast<const uint8_t*>(win::GlobalLock(t_frame.modeless));
  if (b == nullptr) return out;
  for (win::WORD i = 0; i < t_frame.modeless_count; ++i) {
    // Two bytes for each handle, low byte first: 0x1234 is stored as 34 12.
    out.push_back(static_cast<win::HWND>(b[2 * i] | (b[2 * i + 1] << 8)));
  }
  win::GlobalUnlock(t_frame.modeless);
  return out;
}

void StoreModeless(const std::vector<win::HWND>& list) {
  // At least one entry's room is asked for, even for an empty list, because a movable block of
  // zero bytes has no memory to lock. Three handles need 6 bytes.
  const win::DWORD need = static_cast<win::DWORD>(std::max<size_t>(list.size(), 1) * 2);
  if (t_frame.modeless == 0) {
    t_frame.modeless = win::GlobalAlloc(win::GMEM_MOVEABLE, need);
    if (t_frame.modeless == 0) return;
  } else if (win::GlobalSize(t_frame.modeless) < need) {
    // The result may be a different handle, so it replaces the stored one. On failure the old
    // block is still valid and stays in use.
    const win::HGLOBAL grown = win::GlobalReAlloc(t_frame.modeless, need, win::GMEM_MOVEABLE);
    if (grown == 0) return;   // the list stays as it was
    t_frame.modeless = grown;
  }
  auto* b = static_cast<uint8_t*>(win::GlobalLock(t_frame.modeless));
  if (b == nullptr) return;
  for (size_t i = 0; i < list.size(); ++i) {
    b[2 * i] = static_cast<uint8_t>(list[i]);
    b[2 * i + 1] = static_cast<uint8_t>(list[i] >> 8);
  }
  win::GlobalUnlock(t_frame.modeless);
  // Set last, after the bytes are written, so each early return above leaves the old count
  // matching the old contents.
  t_frame.modeless_count = static_cast<win::WORD>(list.size());
}

// GetWindowRect answers in screen coordinates. Mapping both corners from window 0, the screen,
// gives the rectangle in the parent's client coordinates, where children are placed and drawn.
win::RECT ItemRect(win::HWND parent, win::HWND child) {
  win::RECT r;
  win::GetWindowRect(child, &r);
  win::POINT pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
  win::MapWindowPoints(0, parent, pts, 2);
  return win::RECT{pts[0].x, pts[0].y, pts[1].x, pts[1].y};
}

int Width(const win::RECT& r) { return r.right - r.left; }
int Height(const win::RECT& r) { return r.bottom - r.top; }

uint32_t Read32(const uint8_t* b) {
  // The top byte is widened to unsigned before the shift. With WS_POPUP set it is 0x80 or more,
  // and shifting that by 24 as a signed int would run into the sign bit.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
void Write32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A control with a font of its own lets it go when it is destroyed.
win::LRESULT FontOwnerProc(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  const auto it = t_frame.font_owners.find(hwnd);
  if (it == t_frame.font_owners.end()) return win::DefWindowProc(hwnd, msg, wparam, lparam);
  // Copied out before the call, because handling the message may remove the map entry and leave
  // the iterator dangling.
  const win::WNDPROC old = it->second;
  const win::LRESULT r = win::CallWindowProc(old, hwnd, msg, wparam, lparam);
  // Comes after the old procedure has seen WM_DESTROY, so the control still has its font while it
  // cleans up. The call also restores the old procedure and erases the entry.
  if (msg == win::WM_DESTROY) WSL_DeleteControlFont(hwnd);
  return r;
}

win::HCURSOR HelpCursor() {
  const win::HCURSOR c = win::LoadCursor(t_frame.instance, "HELP");
  return c != 0 ? c : win::LoadCursor(0, win::IDC_ARROW);
}

// Puts back the main window's class cursor at once, since the help cursor would otherwise stay
// until the mouse next moved. The arrow serves when there is no main window or its class has no
// cursor.
void LeaveHelpMode() {
  t_frame.help_mode = false;
  const win::HCURSOR c = t_frame.main != 0 ? static_cast<win::HCURSOR>(win::GetClassWord(t_frame.main, win::GCW_HCURSOR)) : 0;
  win::SetCursor(c != 0 ? c : win::LoadCursor(0, win::IDC_ARROW));
}

bool IsStockBrush(win::HBRUSH b) {
  for (int i = win::WHITE_BRUSH; i <= win::NULL_BRUSH; ++i) {
    if (static_cast<win::HBRUSH>(win::GetStockObject(i)) == b) return true;
  }
  return false;
}

// Makes the brush the window's own, releasing the one it had. A brush of 0, from a failed
// creation, changes nothing, so the window keeps its earlier brush.
win::HBRUSH KeepBrush(win::HWND hwnd, win::HBRUSH brush) {
  if (brush == 0) return 0;
  WSL_DeleteBrush(hwnd);
  win::SetProp(hwnd, WSL_kPropBrush, brush);
  return brush;
}

// Paints a "WMPGRAPHIC" control, whose window text is the name of a resource. An icon of that name
// wins and is drawn at its own size from the corner; otherwise a bitmap is stretched over the
// whole client area.
win::LRESULT GraphicProc(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  if (msg != win::WM_PAINT) return win::DefWindowProc(hwnd, msg, wparam, lparam);
  win::PAINTSTRUCT ps;
  const win::HDC dc = win::BeginPaint(hwnd, &ps);
  char name[64] = {};
  win::GetWindowText(hwnd, name, sizeof name);
  win::RECT rc;
  win::GetClientRect(hwnd, &rc);
  if (win::FindResource(t_frame.instance, name, win::RT_ICON) != 0) {
    WSL_DrawIcon(dc, name, 0, 0);
  } else {
    WSL_DrawBitmap(dc, name, &rc, true);
  }
  win::EndPaint(hwnd, &ps);
  return 0;
}

// A "WMP3DBUTTON": the button's own behaviour, its drawing the 3-D face of the images its text
// names.
win::LRESULT ThreeDButtonProc(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_CREATE: {
      // Always a push button: the other kinds would draw or notify as something else.
      const win::DWORD style = static_cast<win::DWORD>(win::GetWindowLong(hwnd, win::GWL_STYLE));
      // Runs before the button's own procedure sees WM_CREATE, as the case breaks to the call at
      // the end. A default push button keeps its type.
      if ((style & win::BS_TYPEMASK) != win::BS_DEFPUSHBUTTON) {
        win::SetWindowLong(hwnd, win::GWL_STYLE, static_cast<win::LONG>((style & ~win::BS_TYPEMASK) | win::BS_PUSHBUTTON));
      }
      break;
    }
    case win::WM_ERASEBKGND: return 1;   // the face covers it all
    case win::WM_PAINT: {
      win::PAINTSTRUCT ps;
      const win::HDC dc = win::BeginPaint(hwnd, &ps);
      win::RECT rc;
      win::GetClientRect(hwnd, &rc);
      char text[160] = {};
      win::GetWindowText(hwnd, text, sizeof text);
      // The text is split at commas into normal, pressed, focused and disabled names. "UP,DOWN"
      // gives "UP", "DOWN" and two empty names, for which WSL_Draw3DButton falls back to the
      // normal one. Anything after a fourth comma is ignored.
      std::vector<std::string> names(4);
      size_t at = 0;
      for (const char* p = text; *p != '\0' && at < names.size(); ++p) {
        if (*p == ',') ++at;
        else names[at] += *p;
      }
      WSL_tButtonFaces faces;
      // The faces hold plain pointers into the strings in names, so names must stay alive and
      // unchanged until the drawing is done.
      faces.normal = names[0].c_str();
      faces.pressed = names[1].c_str();
      faces.focused = names[2].c_str();
      faces.disabled = names[3].c_str();
      faces.icons = win::FindResource(t_frame.instance, faces.normal, win::RT_ICON) != 0;
      // The button's own state is turned into owner-draw flags, so that this class and owner-drawn
      // buttons share one drawing routine. In the answer to BM_GETSTATE, 0x0004 is the pushed
      // state and 0x0008 the focus.
      const win::DWORD state = static_cast<win::DWORD>(win::SendMessage(hwnd, win::BM_GETSTATE, 0, 0));
      const win::UINT ods = ((state & 0x0004) ? win::ODS_SELECTED : 0) | ((state & 0x0008) ? win::ODS_FOCUS : 0) |
                            (win::IsWindowEnabled(hwnd) ? 0 : win::ODS_DISABLED);
      WSL_Draw3DButton(dc, &rc, ods, &faces);
      win::EndPaint(hwnd, &ps);
      return 0;
    }
    default: break;
  }
  return t_frame.button_proc != nullptr ? win::CallWindowProc(t_frame.button_proc, hwnd, msg, wparam, lparam)
                                        : win::DefWindowProc(hwnd, msg, wparam, lparam);
}

// What a frame's client area holds between its tool bars: the client dialog, else an MDI client.
win::HWND ClientArea(win::HWND frame) {
  if (t_frame.client != 0 && win::IsWindow(t_frame.client) && win::GetParent(t_frame.client) == frame) {
    return t_frame.client;
  }
  return WSL_MdiClient(frame);
}

}  // namespace

// The registered message numbers are the same for every program that registers the same strings,
// which lets tool bars in other modules answer them. Until this has run, WSL_KindOf can't ask a
// window its kind.
void WSL_Init(win::HINSTANCE instance) {
  t_frame.instance = instance;
  t_frame.toolbar_message = win::RegisterWindowMessage("BLDToolbarMessage");
  t_frame.help_message = win::RegisterWindowMessage("BLDHelpMessage");
}

void WSL_SetMainWindow(win::HWND main) { t_frame.main = main; }
win::UINT WSL_ToolbarMessage() { return t_frame.toolbar_message; }
win::UINT WSL_HelpMessage() { return t_frame.help_message; }

// Shows a string resource with the name added after it. The name is added whole or not at all: a
// text of 190 characters takes a name of 10, while one of 11 is left out, so the buffer of 200
// plus its terminator can't overflow.
void WSL_ErrorBox(win::UINT id, const char* name) {
  char text[kErrorText + 1] = {};
  if (win::LoadString(t_frame.instance, id, text, static_cast<int>(kErrorText)) == 0) {
    win::MessageBox(0, "Cannot load string.", kCaption, win::MB_OK | win::MB_ICONHAND | win::MB_SYSTEMMODAL);
    return;
  }
  if (name != nullptr && std::strlen(text) + std::strlen(name) <= kErrorText) std::strcat(text, name);
  win::MessageBox(0, text, kCaption, win::MB_OK | win::MB_ICONHAND);
}

// Puts the dialog on the list that WSL_FilterMessage offers messages to. Zero and handles already
// listed are ignored, so adding twice is harmless and one removal is enough.
void WSL_AddModeless(win::HWND dialog) {
  std::vector<win::HWND> list = Modeless();
  if (dialog == 0 || std::find(list.begin(), list.end(), dialog) != list.end()) return;
  list.push_back(dialog);
  StoreModeless(list);
}

void WSL_RemoveModeless(win::HWND dialog) {
  std::vector<win::HWND> list = Modeless();
  const size_t before = list.size();
  std::erase(list, dialog);
  // The block is rewritten just when something was removed, so calling this for an unlisted dialog
  // costs no store.
  if (list.size() != before) StoreModeless(list);
}

// Offers a message to each taker in turn and returns true once one has used it; the message should
// then not be translated or dispatched again. Help comes first, so that a click or command in help
// mode asks for help before a dialog can act on it.
bool WSL_FilterMessage(win::MSG* msg) {
  if (WSL_HelpFilter(msg)) return true;
  if (const win::HWND mdi = t_frame.main != 0 ? WSL_MdiClient(t_frame.main) : 0; mdi != 0 && win::TranslateMDISysAccel(mdi, msg)) {
    return true;
  }
  // A copy: a dialog that handles the message may remove itself from the list.
  for (win::HWND d : Modeless()) {
    // A dialog may have been destroyed without being taken off the list, so its handle is checked
    // before use.
    if (win::IsWindow(d) && win::IsDialogMessage(d, msg)) return true;
  }
  return false;
}

// Makes a modeless dialog of the given kind and replaces the one of that kind made before. Returns
// 0 after an error box if the template can't be loaded or the dialog can't be created. In the
// second case the earlier dialog is already gone.
win::HWND WSL_CreateChildDialog(win::HWND frame, const char* name, win::DLGPROC proc, int kind) {
  // The template's style made that of a child (or of a pop-up) while the dialog is made.
  const win::HRSRC res = win::FindResource(t_frame.instance, name, win::RT_DIALOG);
  const win::HGLOBAL loaded = res != 0 ? win::LoadResource(t_frame.instance, res) : 0;
  auto* tmpl = loaded != 0 ? static_cast<uint8_t*>(win::LockResource(loaded)) : nullptr;
  if (tmpl == nullptr) {
    WSL_ErrorBox(WSL_kCannotCreateDialog, name);
    return 0;
  }
  const auto old = t_frame.dialogs.find(kind);
  if (old != t_frame.dialogs.end()) {
    // The old dialog leaves the list before it is destroyed, so its handle can't be offered
    // messages afterwards. The client handle is cleared too if it was this one, as it would point
    // to a dead window.
    WSL_RemoveModeless(old->second);
    if (win::IsWindow(old->second)) win::DestroyWindow(old->second);
    if (old->second == t_frame.client) t_frame.client = 0;
    t_frame.dialogs.erase(old);
  }
  const uint32_t saved = Read32(tmpl);
  constexpr uint32_t kFrameBits = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME | win::WS_THICKFRAME;
  // The style is the first 32 bits of the template. A client template with WS_POPUP and WS_CAPTION
  // loses both and gains WS_CHILD and WS_CLIPSIBLINGS; another kind has WS_CHILD exchanged for
  // WS_POPUP and keeps its caption.
  const uint32_t style = kind == WSL_kKindClient ? (saved | win::WS_CHILD | win::WS_CLIPSIBLINGS) & ~kFrameBits
                                                 : (saved | win::WS_POPUP) & ~static_cast<uint32_t>(win::WS_CHILD);
  Write32(tmpl, style);
  const win::HWND d = win::CreateDialogIndirect(t_frame.instance, tmpl, frame, proc);
  // Put back before the result is tested, so the loaded resource is as it was even when creation
  // failed, and a later use of the same template starts from its real style.
  Write32(tmpl, saved);
  if (d == 0) {
    WSL_ErrorBox(WSL_kCannotCreateDialog, name);
    return 0;
  }
  t_frame.dialogs[kind] = d;
  if (kind == WSL_kKindClient) t_frame.client = d;
  WSL_AddModeless(d);
  WSL_LayoutFrame(frame);
  win::ShowWindow(d, win::SW_SHOWNORMAL);
  return d;
}

win::HWND WSL_ClientChild() { return t_frame.client; }

void WSL_FillClient(win::HWND frame) { WSL_LayoutFrame(frame); }

// The client dialog and MDI clients are recognised directly. Other windows are asked with the
// registered message, and an answer outside the range from top to other, as from a window that
// gives the message a meaning of its own, is read as other.
int WSL_KindOf(win::HWND hwnd) {
  if (hwnd != 0 && (hwnd == t_frame.client || win::IsMdiClient(hwnd))) return WSL_kKindClient;
  if (hwnd == 0 || t_frame.toolbar_message == 0) return WSL_kKindOther;
  const win::LRESULT r = win::SendMessage(hwnd, t_frame.toolbar_message, 0, 0);
  return r >= WSL_kKindTop && r <= WSL_kKindOther ? static_cast<int>(r) : WSL_kKindOther;
}

// Places the visible bars along the edges and gives what remains to the client. In a client area
// of 640 by 400, a top bar 30 high takes 640 by 30, a left bar 50 wide then takes 50 by 370, and
// the client gets 590 by 370 at (50, 30).
void WSL_LayoutFrame(win::HWND frame) {
  win::RECT free;
  win::GetClientRect(frame, &free);
  const win::HWND area = ClientArea(frame);
  // The bars are gathered before any is moved, so messages caused by the moving can't disturb the
  // walk through the children. Hidden bars take no room.
  std::vector<std::pair<win::HWND, int>> bars;
  for (win::HWND c = win::GetWindow(frame, win::GW_CHILD); c != 0; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    if (c == area || !win::IsWindowVisible(c)) continue;
    const int kind = WSL_KindOf(c);
    if (kind >= WSL_kKindTop && kind <= WSL_kKindRight) bars.emplace_back(c, kind);
  }
  // Top and bottom bars span the width; the side bars the height they leave.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [c, kind] : bars) {
      const bool across = kind == WSL_kKindTop || kind == WSL_kKindBottom;
      // The first pass takes the bars that run across and the second the side bars. Bars on the
      // same edge stack inward in child order, each starting where the one before ended.
      if (across != (pass == 0)) continue;
      win::RECT r;
      win::GetWindowRect(c, &r);
      const int w = Width(r), h = Height(r);
      switch (kind) {
        case WSL_kKindTop:
          win::MoveWindow(c, free.left, free.top, Width(free), h, win::TRUE);
          free.top = static_cast<int16_t>(free.top + h);
          break;
        case WSL_kKindBottom:
          win::MoveWindow(c, free.left, free.bottom - h, Width(free), h, win::TRUE);
          free.bottom = static_cast<int16_t>(free.bottom - h);
          break;
        case WSL_kKindLeft:
          win::MoveWindow(c, free.left, free.top, w, Height(free), win::TRUE);
          free.left = static_cast<int16_t>(free.left + w);
          break;
        default:
          win::MoveWindow(c, free.right - w, free.top, w, Height(free), win::TRUE);
          free.right = static_cast<int16_t>(free.right - w);
          break;
      }
    }
  }
  // Bars may need more room than there is and leave a negative width or height, so both are held
  // at 0 or more.
  if (area != 0) win::MoveWindow(area, free.left, free.top, std::max(0, Width(free)), std::max(0, Height(free)), win::TRUE);
}

// Works the opposite way from WSL_LayoutFrame: the client keeps its size and the frame is made to
// fit. A client of 400 by 300 with a top bar 30 high and a left bar 50 wide needs an inner area of
// 450 by 330.
void WSL_SizeFrame(win::HWND frame) {
  // The bars across take their heights, the side bars their widths; each stretches along the
  // client child.
  const win::HWND area = ClientArea(frame);
  int across = 0, side = 0;
  for (win::HWND c = win::GetWindow(frame, win::GW_CHILD); c != 0; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    if (c == area || !win::IsWindowVisible(c)) continue;
    win::RECT r;
    win::GetWindowRect(c, &r);
    switch (WSL_KindOf(c)) {
      case WSL_kKindTop:
      case WSL_kKindBottom: across += Height(r); break;
      case WSL_kKindLeft:
      case WSL_kKindRight: side += Width(r); break;
      default: break;
    }
  }
  int cw = 0, ch = 0;
  if (area != 0) {
    win::RECT r;
    win::GetWindowRect(area, &r);
    cw = Width(r);
    ch = Height(r);
  }
  win::RECT want{0, 0, static_cast<int16_t>(side + cw), static_cast<int16_t>(across + ch)};
  // Grows the wanted inner area by the border and caption that the frame's style calls for, and by
  // a menu bar if it has one.
  win::AdjustWindowRect(&want, static_cast<win::DWORD>(win::GetWindowLong(frame, win::GWL_STYLE)),
                        win::GetMenu(frame) != 0 ? win::TRUE : win::FALSE);
  win::SetWindowPos(frame, 0, 0, 0, Width(want), Height(want), win::SWP_NOMOVE | win::SWP_NOZORDER);
  // Called directly because a frame that already had the wanted size gets no WM_SIZE, and its bars
  // would stay unarranged.
  WSL_LayoutFrame(frame);
}

// Moves the window in from the right and bottom first and from the left and top last. On a screen
// 640 wide, a window 100 wide at 600 goes to 540; one wider than the screen ends at 0, so its top
// left corner stays in reach.
void WSL_KeepOnScreen(win::HWND hwnd) {
  win::RECT r;
  win::GetWindowRect(hwnd, &r);
  const int cx = win::GetSystemMetrics(win::SM_CXSCREEN), cy = win::GetSystemMetrics(win::SM_CYSCREEN);
  int x = r.left, y = r.top;
  if (x + Width(r) > cx) x = cx - Width(r);
  if (y + Height(r) > cy) y = cy - Height(r);
  x = std::max(0, x);
  y = std::max(0, y);
  if (x != r.left || y != r.top) win::SetWindowPos(hwnd, 0, x, y, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER);
}

// --- Bitmaps, icons and 3-D buttons ----------------------------------------------------------

int WSL_DrawBitmap(win::HDC dc, const char* name, const win::RECT* to, bool stretch) {
  if (!Raster(dc) || to == nullptr) return 0;
  const win::HBITMAP bitmap = win::LoadBitmap(t_frame.instance, name);
  if (bitmap == 0) {
    WSL_ErrorBox(WSL_kCannotLoadBitmap, name);
    return 0;
  }
  win::BITMAP bm;
  win::GetObject(bitmap, sizeof bm, &bm);
  const win::HDC mem = win::CreateCompatibleDC(dc);
  const win::HGDIOBJ old = win::SelectObject(mem, bitmap);
  if (stretch) {
    win::StretchBlt(dc, to->left, to->top, Width(*to), Height(*to), mem, 0, 0, bm.bmWidth, bm.bmHeight, win::SRCCOPY);
  } else {
    win::BitBlt(dc, to->left, to->top, std::min<int>(Width(*to), bm.bmWidth), std::min<int>(Height(*to), bm.bmHeight), mem,
                0, 0, win::SRCCOPY);
  }
  // The bitmap must be out of the memory context before it is deleted, since GDI doesn't delete a
  // bitmap that is still selected.
  win::SelectObject(mem, old);
  win::DeleteDC(mem);
  win::DeleteObject(bitmap);
  return 1;
}

int WSL_DrawIcon(win::HDC dc, const char* name, int x, int y) {
  if (!Raster(dc)) return 0;
  const win::HICON icon = win::LoadIcon(t_frame.instance, name);
  if (icon == 0) {
    WSL_ErrorBox(WSL_kCannotLoadIcon, name);
    return 0;
  }
  return win::DrawIcon(dc, x, y, icon) ? 1 : 0;
}

// Draws at the item's top left corner. With an update rectangle, an item that lies wholly outside
// it is skipped and 0 returned; without one the icon is always attempted.
int WSL_DrawIconAtItem(win::HWND dialog, win::HDC dc, int id, const char* name, const win::RECT* update) {
  const win::HWND item = win::GetDlgItem(dialog, id);
  if (item == 0) return 0;
  const win::RECT at = ItemRect(dialog, item);
  win::RECT meet;
  if (update != nullptr && !win::IntersectRect(&meet, &at, update)) return 0;
  return WSL_DrawIcon(dc, name, at.left, at.top);
}

// Draws a black outline one pixel wide and the shading inside it. Where there are few colours the
// dark lines turn white, so the outline alone shows the button's shape.
void WSL_DrawBevel(win::HDC dc, const win::RECT* r, bool pressed) {
  const bool few = FewColours(dc);
  const win::COLORREF dark = few ? kWhite : kDarkGray;
  const win::HBRUSH black = win::CreateSolidBrush(kBlack);
  win::FrameRect(dc, r, black);
  win::DeleteObject(black);
  const int l = r->left + 1, t = r->top + 1, rt = r->right - 1, b = r->bottom - 1;
  if (pressed) {
    FillColour(dc, l, t, rt, t + 1, dark);    // a sunken face: one dark line top and left
    FillColour(dc, l, t, l + 1, b, dark);
    return;
  }
  FillColour(dc, l, t, rt - 1, t + 2, kWhite);          // raised: two white lines top and left,
  FillColour(dc, l, t, l + 2, b - 1, kWhite);
  // Drawn after the white lines on purpose: they overlap by a pixel near the top right and bottom
  // left corners, and there the dark has to win.
  FillColour(dc, l, b - 2, rt, b, dark);                 // two dark ones bottom and right
  FillColour(dc, rt - 2, t, rt, b, dark);
}

void WSL_Draw3DButton(win::HDC dc, const win::RECT* r, win::UINT state, const WSL_tButtonFaces* faces) {
  const bool pressed = (state & win::ODS_SELECTED) != 0;
  const bool disabled = (state & (win::ODS_DISABLED | win::ODS_GRAYED)) != 0;
  const win::COLORREF face = FewColours(dc) ? kWhite : kLightGray;
  FillColour(dc, r->left + 1, r->top + 1, r->right - 1, r->bottom - 1, face);
  WSL_DrawBevel(dc, r, pressed);
  // A raised edge is 3 pixels deep, one black and two shaded, so the content starts at 3. Pressed,
  // it starts at 4, which moves the image a pixel down and right as if the button had sunk.
  const int inset = pressed ? 4 : 3;
  const win::RECT content{static_cast<int16_t>(r->left + inset), static_cast<int16_t>(r->top + inset),
                          static_cast<int16_t>(r->right - 3), static_cast<int16_t>(r->bottom - 3)};
  if (faces != nullptr) {
    const char* name = faces->normal;
    // Disabled goes before pressed, and pressed before focused. A state without an image of its
    // own, null or empty, keeps the normal one.
    const char* by_state = disabled ? faces->disabled : pressed ? faces->pressed
                                   : (state & win::ODS_FOCUS) ? faces->focused : faces->normal;
    if (by_state != nullptr && *by_state != '\0') name = by_state;
    if (name != nullptr && *name != '\0') {
      // The clip region keeps a large image off the bevel. Saving and restoring the context
      // removes it again, so the caller's later drawing isn't cut.
      const int saved = win::SaveDC(dc);
      win::IntersectClipRect(dc, content.left, content.top, content.right, content.bottom);
      if (faces->icons) {
        WSL_DrawIcon(dc, name, content.left, content.top);
      } else {
        WSL_DrawBitmap(dc, name, &content, false);
      }
      win::RestoreDC(dc, saved);
    }
  }
  if (disabled) {
    // Stippled: light-gray pixels on alternate rows and columns of the content.
    for (int y = content.top; y < content.bottom; y += 2) {
      for (int x = content.left; x < content.right; x += 2) win::SetPixel(dc, x, y, kLightGray);
    }
  }
}

// For a parent's WM_DRAWITEM. It answers FALSE for anything but a button whose text is exactly
// "WMP3DBUTTON", so the parent can go on to draw other items itself.
win::BOOL WSL_DrawItem(const win::DRAWITEMSTRUCT* item, const WSL_tButtonFaces* faces) {
  if (item == nullptr || item->CtlType != win::ODT_BUTTON) return win::FALSE;
  char text[16] = {};
  win::GetWindowText(item->hwndItem, text, sizeof text);
  if (std::strcmp(text, "WMP3DBUTTON") != 0) return win::FALSE;
  const win::RECT r{item->rcItem[0], item->rcItem[1], item->rcItem[2], item->rcItem[3]};
  WSL_Draw3DButton(static_cast<win::HDC>(item->hDC), &r, item->itemState, faces);
  return win::TRUE;
}

// Registers both control classes and returns true if both succeeded. It needs the instance from
// WSL_Init, and must come before a dialog that uses either class is created.
bool WSL_RegisterControls() {
  win::WNDCLASS wc;
  wc.lpfnWndProc = &GraphicProc;
  wc.hInstance = t_frame.instance;
  wc.hCursor = win::LoadCursor(0, win::IDC_ARROW);
  wc.lpszClassName = "WMPGRAPHIC";
  const bool graphic = win::RegisterClass(&wc) != 0;
  // The button: a "Button" underneath, with the same extra words and class style.
  win::WNDCLASS button;
  if (!win::GetClassInfo(0, "Button", &button)) return false;
  // Kept before the field is overwritten below. ThreeDButtonProc passes on to it what it doesn't
  // draw itself.
  t_frame.button_proc = button.lpfnWndProc;
  button.lpfnWndProc = &ThreeDButtonProc;
  button.hInstance = t_frame.instance;
  // The system's button class is global. Without that flag the copy belongs to this instance
  // alone.
  button.style &= ~static_cast<win::UINT>(win::CS_GLOBALCLASS);
  button.lpszClassName = "WMP3DBUTTON";
  return win::RegisterClass(&button) != 0 && graphic;
}

// --- Scrolling ----------------------------------------------------------------------------------

int WSL_ScrollOffset(win::HWND hwnd, int bar) {
  return static_cast<int16_t>(win::GetProp(hwnd, bar == win::SB_HORZ ? WSL_kPropHScrolled : WSL_kPropVScrolled));
}

// Scrolls the child windows and records the new offset in pixels. The scroll bar itself runs from
// 0 to 100 whatever the contents' size, so thumb is a percentage.
void WSL_ScrollClient(win::HWND hwnd, int bar, win::WORD code, int thumb) {
  const bool horz = bar == win::SB_HORZ;
  const int offset = WSL_ScrollOffset(hwnd, bar);
  win::RECT client;
  win::GetClientRect(hwnd, &client);
  // The children's extent, as if not scrolled.
  int extent = 0;
  for (win::HWND c = win::GetWindow(hwnd, win::GW_CHILD); c != 0; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    const win::RECT r = ItemRect(hwnd, c);
    // The children's positions already include the scrolling, so the offset is added back. A child
    // whose bottom is now at 260 after scrolling by 40 really ends at 300.
    extent = std::max(extent, (horz ? r.right : r.bottom) + offset);
  }
  const int view = horz ? Width(client) : Height(client);
  const int most = std::max(0, extent - view);
  const win::DWORD units = static_cast<win::DWORD>(win::GetDialogBaseUnits());
  const int line = horz ? win::LOWORD(units) : win::HIWORD(units);
  int pos = offset;
  switch (code) {
    case win::SB_LINEUP: pos -= line; break;
    case win::SB_LINEDOWN: pos += line; break;
    case win::SB_PAGEUP: pos -= view; break;
    case win::SB_PAGEDOWN: pos += view; break;
    case win::SB_THUMBPOSITION:
    // With contents of 500 in a view of 300, most is 200, and a thumb at 50 gives an offset of
    // 100.
    case win::SB_THUMBTRACK: pos = most * std::clamp(thumb, 0, 100) / 100; break;
    case win::SB_TOP: pos = 0; break;
    case win::SB_BOTTOM: pos = most; break;
    // Other codes, such as the end of scrolling, leave the contents and the bar alone.
    default: return;
  }
  // Holds the offset between the start and the last full view. It also pulls the contents back
  // when the view has grown or the children have shrunk since the last call.
  pos = std::clamp(pos, 0, most);
  if (pos != offset) {
    // The contents move against the offset: going from 0 to 16 shifts them by -16. With no
    // rectangle given, ScrollWindow moves the child windows too.
    win::ScrollWindow(hwnd, horz ? offset - pos : 0, horz ? 0 : offset - pos, nullptr, nullptr);
    win::SetProp(hwnd, horz ? WSL_kPropHScrolled : WSL_kPropVScrolled, static_cast<win::HANDLE>(pos));
  }
  win::SetScrollRange(hwnd, bar, 0, 100, win::FALSE);
  win::SetScrollPos(hwnd, bar, most > 0 ? pos * 100 / most : 0, win::TRUE);
}

// --- Fonts and brushes ---------------------------------------------------------------------------

win::HFONT WSL_CreateControlFont(win::HWND control, int height, int width, int escapement, int orientation,
                                 int weight, win::BYTE italic, win::BYTE underline, win::BYTE strike_out,
                                 win::BYTE charset, win::BYTE out_precision, win::BYTE clip_precision,
                                 win::BYTE quality, win::BYTE pitch_and_family, const char* face) {
  const win::HFONT font = win::CreateFont(height, width, escapement, orientation, weight, italic, underline, strike_out,
                                          charset, out_precision, clip_precision, quality, pitch_and_family, face);
  if (font == 0) return 0;
  WSL_DeleteControlFont(control);
  win::SetProp(control, WSL_kPropFont, font);
  win::SendMessage(control, win::WM_SETFONT, font, win::TRUE);
  // A control is taken over once. Doing it again would save FontOwnerProc as its own predecessor,
  // and each message would then call it without end.
  if (t_frame.font_owners.find(control) == t_frame.font_owners.end()) {
    const win::LONG old = win::SetWindowLong(
        control, win::GWL_WNDPROC, static_cast<win::LONG>(win::CodeAddressOf(reinterpret_cast<win::FARPROC>(&FontOwnerProc))));
    t_frame.font_owners[control] = reinterpret_cast<win::WNDPROC>(win::ProcAt(static_cast<win::DWORD>(old)));
  }
  return font;
}

void WSL_DeleteControlFont(win::HWND control) {
  const win::HFONT font = static_cast<win::HFONT>(win::RemoveProp(control, WSL_kPropFont));
  if (font == 0) return;
  // The control goes back to the system font before its own is deleted, as it must not draw with a
  // deleted one.
  if (win::IsWindow(control)) win::SendMessage(control, win::WM_SETFONT, 0, win::FALSE);
  win::DeleteObject(font);
  const auto it = t_frame.font_owners.find(control);
  if (it != t_frame.font_owners.end()) {
    if (win::IsWindow(control)) {
      // Restoring the procedure before the entry is erased matters: FontOwnerProc without an entry
      // would send the control's messages to DefWindowProc and the control would stop working.
      win::SetWindowLong(control, win::GWL_WNDPROC,
                         static_cast<win::LONG>(win::CodeAddressOf(reinterpret_cast<win::FARPROC>(it->second))));
    }
    t_frame.font_owners.erase(it);
  }
}

win::HBRUSH WSL_CreateSolidBrush(win::HWND hwnd, win::COLORREF colour) {
  return KeepBrush(hwnd, win::CreateSolidBrush(colour));
}

win::HBRUSH WSL_CreateStockBrush(win::HWND hwnd, int stock) {
  return KeepBrush(hwnd, static_cast<win::HBRUSH>(win::GetStockObject(stock)));
}

win::HBRUSH WSL_CreatePatternBrush(win::HWND hwnd, const char* bitmap) {
  const win::HBITMAP b = win::LoadBitmap(t_frame.instance, bitmap);
  if (b == 0) {
    WSL_ErrorBox(WSL_kCannotLoadBitmap, bitmap);
    return 0;
  }
  const win::HBRUSH brush = win::CreatePatternBrush(b);
  // The pattern brush doesn't need the bitmap once it is made, so the bitmap is freed here and
  // just the brush is kept.
  win::DeleteObject(b);
  return KeepBrush(hwnd, brush);
}

// Takes the brush off the window and deletes it unless it is a stock object, which belongs to the
// system. Without a brush it does nothing.
void WSL_DeleteBrush(win::HWND hwnd) {
  const win::HBRUSH b = static_cast<win::HBRUSH>(win::RemoveProp(hwnd, WSL_kPropBrush));
  if (b != 0 && !IsStockBrush(b)) win::DeleteObject(b);
}

win::HBRUSH WSL_WindowBrush(win::HWND hwnd, win::HDC dc) {
  const win::HBRUSH b = static_cast<win::HBRUSH>(win::GetProp(hwnd, WSL_kPropBrush));
  if (b == 0) return 0;
  // The pattern moves with the scrolled contents.
  const int x = ((-WSL_ScrollOffset(hwnd, win::SB_HORZ)) % 8 + 8) % 8;
  const int y = ((-WSL_ScrollOffset(hwnd, win::SB_VERT)) % 8 + 8) % 8;
  // A brush has to be unrealized before a new origin takes effect, and must not be selected into a
  // context at that time.
  win::UnrealizeObject(b);
  win::SetBrushOrg(dc, x, y);
  return b;
}

// --- Help -----------------------------------------------------------------------------------------

bool WSL_InHelpMode() { return t_frame.help_mode; }

bool WSL_SetHelpCursor() {
  if (!t_frame.help_mode) return false;
  win::SetCursor(HelpCursor());
  return true;
}

// Looks for the help file in the program's own directory: the part of the module's path after the
// last backslash is replaced by the file's name. If there is no path to use, the bare name leaves
// the search to WinHelp.
bool WSL_ShowHelp(win::HWND hwnd, win::UINT command, win::DWORD data) {
  char path[260] = {};
  const int n = win::GetModuleFileName(t_frame.instance, path, sizeof path);
  char* slash = n > 0 ? std::strrchr(path, '\\') : nullptr;
  if (slash != nullptr) {
    std::strcpy(slash + 1, "WPUMP.HLP");
  } else {
    std::strcpy(path, "WPUMP.HLP");
  }
  const win::HCURSOR before = win::SetCursor(win::LoadCursor(0, win::IDC_WAIT));
  const bool shown = win::WinHelp(hwnd, path, command, data) != 0;
  win::SetCursor(before);
  return shown;
}

// Handles F1, Shift+F1 and the help mode the latter starts. In that mode the next click or command
// asks for help in place of its usual effect and ends the mode, and Escape ends it without help.
// True means the message is used up.
bool WSL_HelpFilter(win::MSG* msg) {
  if (t_frame.help_mode) {
    switch (msg->message) {
      case win::WM_KEYDOWN:
        // Other keys pass through and leave the mode on, so a menu can still be worked from the
        // keyboard to choose the command to explain.
        if (msg->wParam != win::VK_ESCAPE) return false;
        LeaveHelpMode();
        return true;
      case win::WM_LBUTTONDOWN:
      case win::WM_NCLBUTTONDOWN: {
        // Help on the item clicked: a control by its id, a window by none.
        const int id = (win::GetWindowLong(msg->hwnd, win::GWL_STYLE) & win::WS_CHILD) ? win::GetDlgCtrlID(msg->hwnd) : 0;
        LeaveHelpMode();
        WSL_ShowHelp(t_frame.main != 0 ? t_frame.main : msg->hwnd, win::HELP_CONTEXT, static_cast<win::DWORD>(id));
        return true;
      }
      case win::WM_COMMAND:
        LeaveHelpMode();
        // The command's id serves as the help context number, as a control's id does for a click.
        WSL_ShowHelp(t_frame.main != 0 ? t_frame.main : msg->hwnd, win::HELP_CONTEXT, static_cast<win::DWORD>(msg->wParam));
        return true;
      default: return false;
    }
  }
  if (msg->message != win::WM_KEYDOWN || msg->wParam != win::VK_F1) return false;
  const win::HWND active = win::GetActiveWindow();
  if (active == 0) return false;
  // The high bit is set while Shift is down. Help mode is offered only where the active window has
  // a menu.
  if (win::GetKeyState(win::VK_SHIFT) & 0x8000) {
    if (win::GetMenu(active) == 0) return false;
    t_frame.help_mode = true;
    win::SetCursor(HelpCursor());
    return true;
  }
  win::HWND to = active;
  const win::HWND mdi = WSL_MdiClient(active);
  // The low word of the answer is the active MDI child; the high word tells whether it is
  // maximized and is dropped here.
  const win::HWND mdi_child =
      mdi != 0 ? static_cast<win::HWND>(win::LOWORD(static_cast<win::DWORD>(win::SendMessage(mdi, win::WM_MDIGETACTIVE, 0, 0)))) : 0;
  if (mdi_child != 0) {
    to = mdi_child;
  } else if (active == t_frame.main && t_frame.client != 0) {
    to = t_frame.client;
  }
  // Plain F1 opens no help here. The window in front, an MDI child before the client dialog before
  // the active window itself, is sent the help message and decides what to show.
  win::PostMessage(to, t_frame.help_message, 0, 0);
  return true;
}

// --- The default procedure -------------------------------------------------------------------------

win::HWND WSL_MdiClient(win::HWND frame) {
  if (frame == 0) return 0;
  for (win::HWND c = win::GetWindow(frame, win::GW_CHILD); c != 0; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    if (win::IsMdiClient(c)) return c;
  }
  return 0;
}

// Picks the default procedure that fits the window: the MDI child's, the frame's for the main
// window or one with an MDI client, or the plain one for the rest.
win::LRESULT WSL_DefProc(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  if (win::MdiClientOf(hwnd) != 0) return win::DefMDIChildProc(hwnd, msg, wparam, lparam);
  const win::HWND mdi = WSL_MdiClient(hwnd);
  if (hwnd == 0 || (hwnd != t_frame.main && mdi == 0)) return win::DefWindowProc(hwnd, msg, wparam, lparam);
  switch (msg) {
    case win::WM_SIZE:
      if (wparam != 1) WSL_LayoutFrame(hwnd);   // not as an icon
      // Returns without calling DefFrameProc, which would stretch the MDI client over the whole
      // client area and so under the tool bars.
      return 0;
    case win::WM_DESTROY:
      // Tells the help program that this program no longer needs it, so it can close if no one
      // else is using it.
      if (hwnd == t_frame.main) win::WinHelp(hwnd, nullptr, win::HELP_QUIT, 0);
      break;
    default: break;
  }
  return win::DefFrameProc(hwnd, mdi, msg, wparam, lparam);
}

// --- Colours ----------------------------------------------------------------------------------------

void WSL_SetColorOptions(win::WORD options) { t_frame.color_options = options; }

// Decides by the options whether a window's controls get the gray colours. Dialogs are coloured
// without being asked their kind if their option is set. A result of 0 means that no colours were
// set, as for bottom and right bars, which have no option here.
win::LRESULT WSL_Colors(win::HWND hwnd, win::WPARAM dc, win::LPARAM lparam) {
  char cls[16] = {};
  win::GetClassName(hwnd, cls, sizeof cls);
  const bool dialog = std::strcmp(cls, "#32770") == 0;
  if (dialog && (t_frame.color_options & WSL_kColorDialogs)) return WSL_CtlColor(dc, lparam);
  win::WORD bit = 0;
  switch (WSL_KindOf(hwnd)) {
    case WSL_kKindLeft: bit = WSL_kColorLeftBars; break;
    case WSL_kKindTop: bit = WSL_kColorTopBars; break;
    case WSL_kKindClient: bit = WSL_kColorClient; break;
    case WSL_kKindOther: bit = dialog ? 0 : WSL_kColorOther; break;
    default: break;
  }
  if (bit == 0 || !(t_frame.color_options & bit)) return 0;
  return WSL_CtlColor(dc, lparam);
}

// Edit fields and list boxes stay white and everything else turns gray. The background colour is
// set along with the gray brush, as text would otherwise stand on boxes of another colour. Both
// brushes are shared, so the caller must not delete them.
win::LRESULT WSL_CtlColor(win::WPARAM dc, win::LPARAM lparam) {
  const win::HDC hdc = static_cast<win::HDC>(dc);
  const win::WORD type = win::HIWORD(static_cast<win::DWORD>(lparam));
  if (type == win::CTLCOLOR_EDIT || type == win::CTLCOLOR_LISTBOX) {
    win::SetBkMode(hdc, win::TRANSPARENT);
    return static_cast<win::LRESULT>(win::GetStockObject(win::WHITE_BRUSH));
  }
  win::SetBkColor(hdc, win::RGB(192, 192, 192));
  return static_cast<win::LRESULT>(Gray());
}

// Paints on the dialog, just outside each control, a frame two pixels wide that makes it look
// sunken. A control from (10, 20) to (110, 40) gets one from (8, 18) to (112, 42).
void WSL_Paint3DFrames(win::HWND dialog, win::HDC dc) {
  const win::HBRUSH dark = win::CreateSolidBrush(win::RGB(128, 128, 128));
  const win::HBRUSH white = static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH));
  for (win::HWND c = win::GetWindow(dialog, win::GW_CHILD); c != 0; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    if (!win::IsWindowVisible(c) || !Framed(c)) continue;
    win::RECT r;
    win::GetWindowRect(c, &r);
    win::POINT pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
    win::MapWindowPoints(0, dialog, pts, 2);
    const int l = pts[0].x - 2, t = pts[0].y - 2, rt = pts[1].x + 2, b = pts[1].y + 2;
    Fill(dc, l, t, rt, t + 2, dark);          // top
    Fill(dc, l, t, l + 2, b, dark);           // left
    Fill(dc, l, b - 2, rt, b, white);         // bottom
    Fill(dc, rt - 2, t, rt, b, white);        // right
    // Painted last, over the ends of the lines: at the bottom left and top right, dark meets
    // white, and gray softens the change.
    Fill(dc, l, b - 2, l + 2, b, Gray());     // the two outer corners
    Fill(dc, rt - 2, t, rt, t + 2, Gray());
  }
  win::DeleteObject(dark);
}

// Frees the shared brush and the list of dialogs and resets the record, including the stored
// instance, so WSL_Init is needed before further use. Fonts and brushes kept on windows aren't
// touched and have to go with their windows.
void WSL_End() {
  if (t_frame.gray != 0) win::DeleteObject(t_frame.gray);
  if (t_frame.modeless != 0) win::GlobalFree(t_frame.modeless);
  t_frame = Frame{};
}

KV_PROGRAM_END
