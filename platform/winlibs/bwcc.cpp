// BWCC: 3-D drawn buttons over the standard button, the message box, the version.
#include "platform/winlibs/bwcc.h"

#include <algorithm>
#include <string>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

namespace win {

namespace {

// Puts 3-D drawing over the standard button and gives message boxes the same look. RegisterBwcc
// only describes the module; its LibMain finds the standard button's procedure and registers the
// control classes. The button, check and radio classes go through Common, which paints by itself
// and leaves other messages to that procedure, so the standard button keeps the state.
// BWCCMessageBox takes the new look only once the classes exist. The version and the button
// procedure are held per thread.
constexpr WORD kDefaultVersion = 0x0200;
thread_local WORD t_version = kDefaultVersion;
// Null until LibMain has run on this thread; Common and Paint call through it, so it is set before
// the classes are registered.
thread_local WNDPROC t_button_proc = nullptr;   // the standard button's, found at load

enum class Kind { kButton, kCheck, kRadio };
constexpr COLORREF kFace = RGB(192, 192, 192);
constexpr int kHelpId = 998;   // the Help button of dialogs

// Draws a two-pixel edge as two nested rings. Raised means light at the top and left, dark at the
// bottom and right; sunken swaps the two pens.
void Bevel(HDC dc, const RECT& r, bool raised) {
  const COLORREF light = RGB(255, 255, 255), dark = RGB(128, 128, 128);
  HPEN top = CreatePen(PS_SOLID, 1, raised ? light : dark);
  HPEN bottom = CreatePen(PS_SOLID, 1, raised ? dark : light);
  HGDIOBJ old = SelectObject(dc, top);
  for (int i = 0; i < 2; ++i) {
    // LineTo leaves out its end point, so the top right pixel is left to the second pen, while the
    // bottom left one keeps this pen's colour.
    MoveTo(dc, r.left + i, r.bottom - 1 - i);
    LineTo(dc, r.left + i, r.top + i);
    LineTo(dc, r.right - 1 - i, r.top + i);
  }
  SelectObject(dc, bottom);
  for (int i = 0; i < 2; ++i) {
    MoveTo(dc, r.right - 1 - i, r.top + i);
    LineTo(dc, r.right - 1 - i, r.bottom - 1 - i);
    LineTo(dc, r.left + i, r.bottom - 1 - i);
  }
  // The old pen goes back first, because a pen must not be deleted while it is selected into a DC.
  SelectObject(dc, old);
  DeleteObject(top);
  DeleteObject(bottom);
}

// The picture a push button with one of the standard ids carries left of its text: a green
// check (OK, Yes), a red cross (Cancel, Abort), a red barred circle (No, Ignore), a blue ring
// (Retry), a blue question mark (Help). False for other ids.
bool Glyph(HDC dc, int id, const RECT& r) {
  // Leaves four pixels above and below: a height of 20 gives a picture of 12. Under a height of 16
  // none is drawn and the text keeps the full width.
  const int size = std::min(16, static_cast<int>(r.bottom - r.top) - 8);
  if (size < 8) return false;
  const int x = r.left + 6, y = r.top + (r.bottom - r.top - size) / 2;
  COLORREF ink;
  // Unknown ids leave here, before a pen is made, so the default case of the second switch can
  // only be Help.
  switch (id) {
    case IDOK: case IDYES: ink = RGB(0, 128, 0); break;
    case IDCANCEL: case IDABORT: case IDNO: case IDIGNORE: ink = RGB(255, 0, 0); break;
    case IDRETRY: case kHelpId: ink = RGB(0, 0, 128); break;
    default: return false;
  }
  HPEN pen = CreatePen(PS_SOLID, 3, ink);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  // The null brush keeps Ellipse from filling the ring over the button face.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  switch (id) {
    case IDOK: case IDYES:
      MoveTo(dc, x + 1, y + size / 2);
      LineTo(dc, x + size / 3, y + size - 2);
      LineTo(dc, x + size - 1, y + 1);
      break;
    case IDCANCEL: case IDABORT:
      MoveTo(dc, x + 1, y + 1);
      LineTo(dc, x + size - 2, y + size - 2);
      MoveTo(dc, x + size - 2, y + 1);
      LineTo(dc, x + 1, y + size - 2);
      break;
    case IDNO: case IDIGNORE:
      Ellipse(dc, x, y, x + size, y + size);
      MoveTo(dc, x + 3, y + 3);
      LineTo(dc, x + size - 3, y + size - 3);
      break;
    case IDRETRY:
      Ellipse(dc, x, y, x + size, y + size);
      break;
    default: {   // Help
      RECT q{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + size),
             static_cast<int16_t>(y + size)};
      // This changes the DC's text colour for good; Paint saves it before the call and sets it
      // again afterwards.
      SetTextColor(dc, ink);
      DrawText(dc, "?", 1, &q, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      break;
    }
  }
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  return true;
}

void Paint(HWND hwnd, Kind kind) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  HBRUSH face = CreateSolidBrush(kFace);
  FillRect(dc, &r, face);
  DeleteObject(face);
  char text[128] = {};
  GetWindowText(hwnd, text, sizeof text);
  // The state is asked of the standard button at each paint. Either of the two low bits counts as
  // checked, so a check value of 2 is drawn like 1.
  const LRESULT state = CallWindowProc(t_button_proc, hwnd, BM_GETSTATE, 0, 0);
  const bool pressed = (state & 0x0004) != 0;
  const bool checked = (state & 0x0003) != 0;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, IsWindowEnabled(hwnd) ? RGB(0, 0, 0) : RGB(128, 128, 128));
  if (kind == Kind::kButton) {
    Bevel(dc, r, !pressed);
    // Shifted after the bevel is drawn, so the edge stays in place while frame, picture and text
    // move by one pixel.
    if (pressed) OffsetRect(&r, 1, 1);
    // The default button's extra frame.
    if (GetWindowLong(hwnd, GWL_STYLE) & BS_DEFPUSHBUTTON) {
      HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
      Rectangle(dc, r.left + 2, r.top + 2, r.right - 2, r.bottom - 2);
      SelectObject(dc, old_brush);
    }
    const COLORREF text_colour = GetTextColor(dc);
    // 22 is the picture's inset of 6 plus its largest size of 16; the text is then centred in what
    // remains.
    if (Glyph(dc, GetDlgCtrlID(hwnd), r)) r.left += 22;
    SetTextColor(dc, text_colour);
    DrawText(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  } else {
    constexpr int16_t box = 12;
    // Centres the box vertically: a height of 20 gives top 4, so the box covers 4 to 16 and the
    // mark inside it 7 to 13.
    const int16_t top = static_cast<int16_t>((r.bottom - box) / 2);
    RECT b{0, top, box, static_cast<int16_t>(top + box)};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &b, white);
    DeleteObject(white);
    Bevel(dc, b, false);
    if (checked) {
      RECT mark{3, static_cast<int16_t>(top + 3), box - 3, static_cast<int16_t>(top + box - 3)};
      HBRUSH ink = CreateSolidBrush(kind == Kind::kCheck ? RGB(0, 128, 0) : RGB(0, 0, 0));
      FillRect(dc, &mark, ink);
      DeleteObject(ink);
    }
    RECT t{box + 4, 0, r.right, r.bottom};
    DrawText(dc, text, -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  EndPaint(hwnd, &ps);
}

LRESULT Common(Kind kind, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    Paint(hwnd, kind);
    return 0;
  }
  // The standard procedure runs first, so that the repaint asked for below shows the new state;
  // its result is passed back unchanged. No erase is needed then, since Paint fills the whole
  // client area.
  const LRESULT r = CallWindowProc(t_button_proc, hwnd, msg, wParam, lParam);
  // The standard button paints its state changes itself: repaint in our style.
  if (msg == BM_SETCHECK || msg == BM_SETSTATE || msg == WM_LBUTTONUP || msg == WM_ENABLE ||
      msg == WM_SETTEXT)
    InvalidateRect(hwnd, nullptr, FALSE);
  return r;
}

// A window procedure gets no argument for its kind, so each class has its own entry that supplies
// it.
LRESULT BtnProc(HWND h, UINT m, WPARAM w, LPARAM l) { return Common(Kind::kButton, h, m, w, l); }
LRESULT CheckProc(HWND h, UINT m, WPARAM w, LPARAM l) { return Common(Kind::kCheck, h, m, w, l); }
LRESULT RadioProc(HWND h, UINT m, WPARAM w, LPARAM l) { return Common(Kind::kRadio, h, m, w, l); }

// Draws only the sunken edge and leaves the inside untouched.
LRESULT ShadeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  Bevel(dc, r, false);
  EndPaint(hwnd, &ps);
  return 0;
}

// Wraps the text at the control's width; the buffer holds up to 255 characters and the terminator.
LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  char text[256] = {};
  GetWindowText(hwnd, text, sizeof text);
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, text, -1, &r, DT_LEFT | DT_WORDBREAK);
  EndPaint(hwnd, &ps);
  return 0;
}

int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) {
  WNDCLASS button;
  // Without the standard button there is nothing to build on, and returning 0 reports that
  // initialization failed.
  if (!GetClassInfo(0, "BUTTON", &button)) return 0;
  t_button_proc = button.lpfnWndProc;
  struct {
    const char* name;
    WNDPROC proc;
    // The button classes reserve as many extra window bytes as the standard one, because its
    // procedure may keep its state there.
    int extra;
  } const classes[] = {{"BorBtn", BtnProc, button.cbWndExtra},
                       {"BorCheck", CheckProc, button.cbWndExtra},
                       {"BorRadio", RadioProc, button.cbWndExtra},
                       {"BorShade", ShadeProc, 0},
                       {"BorStatic", StaticProc, 0}};
  for (const auto& c : classes) {
    WNDCLASS wc;
    // CS_GLOBALCLASS lets dialogs of other modules use the classes.
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
    wc.lpfnWndProc = c.proc;
    wc.cbWndExtra = c.extra;
    wc.hInstance = instance;
    wc.lpszClassName = c.name;
    RegisterClass(&wc);
  }
  return 1;
}

}  // namespace

void SetBwccVersion(WORD version) { t_version = version; }
WORD BWCCGetVersion() { return t_version; }

int BWCCMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  // The library's own look once its classes are there: its buttons with their pictures,
  // larger than the standard ones, on the gray face of its dialogs.
  WNDCLASS wc;
  // The class lookup serves as the test for a loaded library; what it puts in wc is not used.
  if (!GetClassInfo(0, "BorBtn", &wc)) return MessageBox(owner, text, caption, style);
  MessageBoxLook look;
  look.button_class = "BorBtn";
  look.button_cx = 48;
  look.button_cy = 20;
  look.face = kFace;
  look.has_face = true;
  return MessageBoxWithLook(owner, text, caption, style, look);
}

void RegisterBwcc() {
  ModuleImage image;
  image.entry = "BWCC";
  image.is_dll = true;
  // LibMain is only stored here; the classes appear when the module is loaded and it runs.
  image.lib_main = LibMain;
  image.exports = {{kOrdBWCCMessageBox, "BWCCMessageBox", reinterpret_cast<FARPROC>(&BWCCMessageBox)},
                   {kOrdBWCCGetVersion, "BWCCGetVersion", reinterpret_cast<FARPROC>(&BWCCGetVersion)}};
  RegisterModuleImage(image);
}

}  // namespace win
