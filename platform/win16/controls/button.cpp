// The "Button" class: push and default push buttons, check boxes, radio buttons, group boxes
// and owner-drawn buttons (see controls.h); also the class registration of every control.
#include <cstring>

#include "platform/win16/controls/control_util.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/text.h"

namespace win::internal {

namespace {

// Reads the live style at each call, so a kind set by BM_SETSTYLE counts from the next message on.
// A handle without a window record gives style 0, which is BS_PUSHBUTTON.
DWORD Kind(HWND h) { return CtlStyle(h) & BS_TYPEMASK; }
bool Checkable(DWORD k) {
  return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_RADIOBUTTON || k == BS_3STATE ||
         k == BS_AUTO3STATE || k == BS_AUTORADIOBUTTON;
}
bool Radio(DWORD k) { return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON; }

// While the mouse is captured, WM_MOUSEMOVE calls this again and again; the early return keeps an
// unchanged state from repainting the button each time.
void SetPushed(HWND h, bool pushed) {
  ButtonState& b = Ui().buttons[h];
  if (b.pushed == pushed) return;
  b.pushed = pushed;
  if (Kind(h) == BS_OWNERDRAW) OwnerDrawNow(h, ODA_SELECT);
  else RepaintControl(h);
}

}  // namespace

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // The BYTE casts keep characters from 0x80 up from being sign-extended before the case
    // conversion. An empty prefix never enters the loop and so matches whatever the text is.
    if (AnsiUpperChar(static_cast<BYTE>(text[i])) != AnsiUpperChar(static_cast<BYTE>(prefix[i]))) return false;
  }
  return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// The common end of a mouse click and of the space bar. The automatic kinds change their check
// first, so the parent already reads the new state while handling BN_CLICKED; the other kinds are
// only reported, and their check is left to the parent.
void ClickButton(HWND h) {
  if (!IsWindowEnabled(h)) return;
  const DWORD k = Kind(h);
  ButtonState& b = Ui().buttons[h];
  if (k == BS_AUTOCHECKBOX) {
    SendMessage(h, BM_SETCHECK, b.check ? 0 : 1, 0);
  } else if (k == BS_AUTO3STATE) {
    // Cycles unchecked, checked, indeterminate: 0 to 1, 1 to 2, and (2 + 1) % 3 back to 0.
    SendMessage(h, BM_SETCHECK, static_cast<WPARAM>((b.check + 1) % 3), 0);
  } else if (k == BS_AUTORADIOBUTTON) {
    // The other automatic radio buttons of the group are cleared.
    Window* w = FindWindowRec(h);
    if (w && w->parent) {
      const HWND parent = w->parent;
      HWND first = h;
      // Finds the start of the group by walking back to the nearest WS_GROUP sibling, h included.
      // With siblings A (WS_GROUP), B, C and D (WS_GROUP), a click on C walks back to A; the
      // second loop then clears A and B, skips C and stops at D.
      for (HWND p = h; p; p = GetWindow(p, GW_HWNDPREV)) {
        first = p;
        if (CtlStyle(p) & WS_GROUP) break;
      }
      for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (c != first && (CtlStyle(c) & WS_GROUP)) break;
        if (c != h && Kind(c) == BS_AUTORADIOBUTTON) SendMessage(c, BM_SETCHECK, 0, 0);
      }
      (void)parent;
    }
    SendMessage(h, BM_SETCHECK, 1, 0);
  }
  // The messages sent above can run program code that destroys the button, so the handle is tested
  // again before the parent is told.
  if (IsWindow(h)) Notify(h, BN_CLICKED);
}

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  if (FontMessage(h, msg, wp, lp, &r)) return r;
  const DWORD k = Kind(h);
  switch (msg) {
    case WM_CREATE: Ui().buttons[h] = ButtonState{}; return 0;
    case WM_NCDESTROY: Ui().buttons.erase(h); Ui().fonts.erase(h); return 0;
    case WM_GETDLGCODE:
      if (k == BS_GROUPBOX) return DLGC_STATIC;
      if (k == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (k == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (Radio(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      return DLGC_BUTTON;
    case WM_NCHITTEST:
      // Lets the mouse through to the controls that a group box surrounds.
      if (k == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProc(h, msg, wp, lp);
    case BM_GETCHECK: return Checkable(k) ? Ui().buttons[h].check : 0;
    case BM_SETCHECK:
      if (Checkable(k)) {
        ButtonState& b = Ui().buttons[h];
        // Three-state kinds cap the value at 2, so 7 is stored as 2; the two-state kinds store 1
        // for whatever is not zero.
        const WORD v = static_cast<WORD>(k == BS_3STATE || k == BS_AUTO3STATE ? (wp > 2 ? 2 : wp) : (wp ? 1 : 0));
        if (b.check != v) {
          b.check = v;
          RepaintControl(h);
        }
      }
      return 0;
    case BM_GETSTATE: {
      const ButtonState& b = Ui().buttons[h];
      // The check value takes the two low bits, 0 to 2, which leaves 4 and 8 free: checked, pushed
      // and focused together give 1 + 4 + 8 = 13.
      return b.check | (b.pushed ? 4 : 0) | (b.focused ? 8 : 0);
    }
    case BM_SETSTATE: SetPushed(h, wp != 0); return 0;
    case BM_SETSTYLE: {
      Window* w = FindWindowRec(h);
      // Replaces just the kind bits: style 0x21 set to BS_PUSHBUTTON becomes 0x20, so BS_LEFTTEXT
      // survives.
      if (w) w->style = (w->style & ~BS_TYPEMASK) | (static_cast<DWORD>(wp) & BS_TYPEMASK);
      if (LOWORD(static_cast<DWORD>(lp))) RepaintControl(h);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (k == BS_GROUPBOX) return 0;
      if (GetFocus() != h) SetFocus(h);
      // With the capture the button still gets the moves and the release when the mouse has left
      // it, and can show itself raised or pushed accordingly.
      SetCapture(h);
      SetPushed(h, true);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == h) {
        const POINT pt = MAKEPOINT(lp);
        RECT rc;
        GetClientRect(h, &rc);
        SetPushed(h, PtInRect(&rc, pt) != 0);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() != h) return 0;
      // Released before the click is reported, so that whatever the parent does on BN_CLICKED does
      // not run with the mouse captured.
      ReleaseCapture();
      const POINT pt = MAKEPOINT(lp);
      RECT rc;
      GetClientRect(h, &rc);
      // Read before SetPushed clears it; a release counts as a click only if the button was still
      // pushed and the mouse is inside it.
      const bool was = Ui().buttons[h].pushed;
      SetPushed(h, false);
      if (was && PtInRect(&rc, pt)) ClickButton(h);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_SPACE) SetPushed(h, true);
      return 0;
    case WM_KEYUP:
      if (wp == VK_SPACE && Ui().buttons[h].pushed) {
        SetPushed(h, false);
        ClickButton(h);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      ButtonState& b = Ui().buttons[h];
      b.focused = msg == WM_SETFOCUS;
      // Losing the focus cancels a press under way: with the flag cleared, a later release of the
      // space bar or the mouse clicks nothing.
      if (msg == WM_KILLFOCUS && b.pushed) {
        b.pushed = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      if (k == BS_OWNERDRAW) OwnerDrawNow(h, ODA_FOCUS);
      else RepaintControl(h);
      return 0;
    }
    case WM_ENABLE: RepaintControl(h); return 0;
    case WM_SETTEXT: {
      const LRESULT res = DefWindowProc(h, msg, wp, lp);
      RepaintControl(h);
      return res;
    }
    case WM_PAINT: PaintControl(h); return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

void RegisterControlClasses() {
  struct Entry {
    const char* name;
    WNDPROC proc;
    UINT style;
    LPCSTR cursor;
  };
  const Entry entries[] = {
      {"Button", ButtonProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, IDC_ARROW},
      {"Edit", EditProc, CS_DBLCLKS, IDC_IBEAM},
      {"Static", StaticProc, 0, IDC_ARROW},
      {"ListBox", ListBoxProc, CS_DBLCLKS, IDC_ARROW},
      {"ComboBox", ComboBoxProc, CS_DBLCLKS, IDC_ARROW},
      {"ComboLBox", ComboListProc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW},
      {"ScrollBar", ScrollBarProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, IDC_ARROW},
  };
  for (const Entry& e : entries) {
    WNDCLASS wc;
    // CS_GLOBALCLASS is added for each entry, because a class without it would be visible only to
    // the module that registered it.
    wc.style = static_cast<UINT>(e.style | CS_GLOBALCLASS);
    wc.lpfnWndProc = e.proc;
    wc.lpszClassName = e.name;
    wc.hCursor = LoadCursor(0, e.cursor);
    RegisterClass(&wc);
  }
}

}  // namespace win::internal
