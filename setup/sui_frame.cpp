// The pieces of the installer's dialog framework that the main window, the copy engine and the
// finishing steps use: message boxes, string formatting, centring, dialog colours, 3-D frames,
// owner-drawn 3-D picture buttons and pictures, the two-colour gauge, the modeless dialog list,
// the bottom tool bar with its help line and status field, the main screen and the login dialog.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos/crt/crt.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "platform/winlibs/bwcc.h"
#include "setup/kvsetup.h"

// Creates, arranges and paints the windows that the installer's dialogs share.
// SUI_CreateToolbarDialog makes child dialogs from resource templates; each names itself by
// answering a registered message with a kind number, and the layout code finds, measures and
// places the frame's children by that number. Dialog procedures pass colour, paint and draw
// messages to SUI_DialogLook or its helpers, which lead down to the frame, button and bitmap
// drawing. The two modeless dialogs made here are listed after creation and leave the list on
// WM_NCDESTROY, so the message loop can offer them keys. INS_S() holds the shared window handles,
// while the gray brush, the login arguments and the modeless list are per thread.
KV_PROGRAM_BEGIN
namespace {

constexpr const char* kCaption = "KV Setup";

// Made by Gray() on first use and kept for the thread. Callers must not delete it, because later
// WM_CTLCOLOR answers return the same handle.
thread_local win::HBRUSH t_gray = 0;

win::HBRUSH Gray() {
  if (t_gray == 0) t_gray = win::CreateSolidBrush(win::RGB(192, 192, 192));
  return t_gray;
}

// The right and bottom edges are exclusive, as in FillRect: a rectangle from l to l + 2 paints
// columns l and l + 1. The brush belongs to this call alone and is deleted as soon as the area is
// filled.
void Fill(win::HDC dc, int l, int t, int r, int b, win::COLORREF colour) {
  const win::HBRUSH brush = win::CreateSolidBrush(colour);
  const win::RECT rc{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
                     static_cast<int16_t>(b)};
  win::FillRect(dc, &rc, brush);
  win::DeleteObject(brush);
}

// Tells SUI_Paint3DFrame which children get a sunken border: edit fields, list boxes, combo boxes
// and group boxes. Class names are compared without regard to case, as Windows itself treats them.
bool Framed(win::HWND child) {
  char cls[16] = {};
  win::GetClassName(child, cls, sizeof cls);
  const win::DWORD style = static_cast<win::DWORD>(win::GetWindowLong(child, win::GWL_STYLE));
  if (win::lstrcmpi(cls, "Edit") == 0 || win::lstrcmpi(cls, "ListBox") == 0 ||
      win::lstrcmpi(cls, "ComboBox") == 0) {
    return true;
  }
  // The button type is a number in the low four bits of the style, not a set of flags. It is
  // therefore masked and compared as a whole, or types that share a bit with BS_GROUPBOX would
  // match too.
  return win::lstrcmpi(cls, "Button") == 0 && (style & 0x0F) == win::BS_GROUPBOX;
}

// Window property under which a control carries a background brush of its own. SUI_DialogCtlColor
// looks it up at each colour request, and SUI_DeleteBrushProperty takes it off and frees the
// brush.
constexpr const char* kBrushProperty = "BLDPROPHBRUSH";
constexpr int kSizeRestored = 0, kSizeMaximized = 2;   // WM_SIZE's size types
// Property on the dialog, not on the title control, that holds the title font from
// SUI_SetTitleFont until SUI_DeleteTitleFont.
constexpr const char* kFontProperty = "BLDPROPHFONT";

// The red bold title (control 10114) of the main screen and the custom setup: a font of the
// dialog's own, deleted with it.
}  // namespace

// WM_SETFONT does not hand the font over to the control, so the handle is kept as a property of
// the dialog. A dialog that calls this has to call SUI_DeleteTitleFont when it is destroyed.
void SUI_SetTitleFont(win::HWND dialog) {
  // Height 33 as a character height (negative), not a cell height.
  const win::HFONT font = win::CreateFont(-33, 0, 0, 0, win::FW_BOLD, 0, 0, 0, win::ANSI_CHARSET, 0, 0, 0,
                                          win::VARIABLE_PITCH | win::FF_SWISS, "Arial");
  // Without a font nothing is stored, and the title keeps the one it already has.
  if (font == 0) return;
  win::SetProp(dialog, kFontProperty, static_cast<win::HANDLE>(font));
  win::SendDlgItemMessage(dialog, 10114, win::WM_SETFONT, static_cast<win::WPARAM>(font), 0);
}
// RemoveProp returns the handle and forgets it in one step. A second call, or a call after the
// font could not be made, finds nothing and deletes nothing.
void SUI_DeleteTitleFont(win::HWND dialog) {
  if (const win::HANDLE font = win::RemoveProp(dialog, kFontProperty)) win::DeleteObject(static_cast<win::HGDIOBJ>(font));
}

namespace {

win::BOOL BLD_KVINSTALTBTBPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  // A registered message gets its number at run time, so it cannot be a case of the switch. The
  // test against 0 keeps WM_NULL from being answered while no number has been registered.
  if (msg == s.toolbar_message && msg != 0) {
    // The return value of a dialog procedure only says that the message was handled; what
    // SendMessage gives its caller is taken from DWL_MSGRESULT. The 2 is the kind that
    // SUI_LayoutToolbars puts along the bottom edge.
    win::SetWindowLong(dialog, win::DWL_MSGRESULT, 2);
    return win::TRUE;
  }
  switch (msg) {
    case win::WM_INITDIALOG: {
      s.toolbar = dialog;
      const win::HWND line = win::GetDlgItem(dialog, SUI_kHelpLine);
      s.help_line = line;
      // The help line's background brush lives with the control.
      win::SetProp(line, kBrushProperty, static_cast<win::HANDLE>(win::CreateSolidBrush(win::RGB(192, 192, 192))));
      // From here on SUI_ShowHelpLine writes its texts into this control, until WM_DESTROY takes
      // it off the stack again.
      SUI_PushHelpWindow(line);
      return win::TRUE;
    }
    case win::WM_DESTROY: {
      // The controls are no longer reached through the dialog here: the bar kept its help line.
      SUI_DeleteBrushProperty(s.help_line);
      SUI_RemoveHelpWindow(s.help_line);
      // The shared handles are cleared only while they still name this dialog, so the end of one
      // bar cannot wipe the handles of another.
      if (s.toolbar == dialog) s.toolbar = 0, s.help_line = 0;
      return win::FALSE;
    }
    // WM_NCDESTROY is the last message a window receives. SUI_RemoveModeless ignores a dialog that
    // was not listed, so this also works when creation ended early.
    case win::WM_NCDESTROY: SUI_RemoveModeless(dialog); return win::FALSE;
    // WM_CTLCOLOR is an exception among dialog messages: the brush is the return value itself and
    // does not go through DWL_MSGRESULT.
    case win::WM_CTLCOLOR: return static_cast<win::BOOL>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_PAINT: SUI_Paint3DFrame(dialog); return win::FALSE;
    case win::WM_DRAWITEM: return SUI_DialogLook(dialog, msg, wparam, lparam);
    default: return win::FALSE;
  }
}

// The main screen: the picture buttons of the fast and custom setups, Exit Setup and Help.
win::BOOL BLD_CLIENTAREACONTROLCLPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  if (msg == s.toolbar_message && msg != 0) {
    // Kind 5 marks the main screen. SUI_FitFrameToScreen sizes the frame around it, while
    // SUI_LayoutToolbars leaves it where it is.
    win::SetWindowLong(dialog, win::DWL_MSGRESULT, 5);
    return win::TRUE;
  }
  switch (msg) {
    case win::WM_INITDIALOG:
      win::SetDlgItemText(dialog, 10114, SUI_StringText(20090));
      SUI_SetTitleFont(dialog);
      return win::TRUE;
    case win::WM_DESTROY: SUI_DeleteTitleFont(dialog); return win::FALSE;
    case win::WM_NCDESTROY: SUI_RemoveModeless(dialog); return win::FALSE;
    // In Win16 wparam is the control id alone. Each picture button is translated into a command
    // id, so the buttons run through the same SUI_DispatchCommand as the menu. Help goes straight
    // to SUI_ShowHelp, where context 0 means the index.
    case win::WM_COMMAND:
      if (wparam == 10009) return SUI_DispatchCommand(SUI_kCmdFastAdmin) ? win::TRUE : win::FALSE;
      if (wparam == 10117) return SUI_DispatchCommand(SUI_kCmdFastClient) ? win::TRUE : win::FALSE;
      if (wparam == 10118) return SUI_DispatchCommand(SUI_kCmdCustom) ? win::TRUE : win::FALSE;
      if (wparam == 104) return SUI_DispatchCommand(SUI_kCmdExit) ? win::TRUE : win::FALSE;
      if (wparam == SUI_kCmdHelp) {
        SUI_ShowHelp(s.main, 0);
        return win::TRUE;
      }
      return win::FALSE;
    default: return SUI_DialogLook(dialog, msg, wparam, lparam);
  }
}

// Carries the caller's values into the dialog procedure through t_login. It lives on the stack of
// SUI_ShowLoginToServer and is valid only while DialogBox runs. The user pointer is the caller's
// own buffer and needs room for 48 bytes, the size LoginOk writes with.
struct LoginArgs {
  const char* server;
  const char* current_user;   // the login the connection has ("" none)
  char* user;
};
// Null while no login dialog is open. The dialog procedure tests it before use, and LoginOk relies
// on that test.
thread_local LoginArgs* t_login = nullptr;

// OK: the login with the typed texts. An unknown account or a wrong password is said and
// corrected in place; any other result ends the dialog (the caller tests the rights it gave).
void LoginOk(win::HWND dialog) {
  char user[48] = {}, password[128] = {};
  win::GetDlgItemText(dialog, SUI_kLoginUser, user, sizeof user);
  win::GetDlgItemText(dialog, SUI_kLoginPassword, password, sizeof password);
  const win::UINT stop = win::MB_OK | win::MB_ICONSTOP;
  // A login here ends the operator's own one on that connection: asked first; No gives up.
  if (t_login->current_user[0] != '\0' && win::lstrcmpi(t_login->current_user, user) != 0 &&
      SUI_Box(dialog, SUI_Format(20121, t_login->server, user, t_login->current_user), win::MB_YESNO | win::MB_ICONQUESTION) !=
          win::IDYES) {
    std::memset(password, 0, sizeof password);
    win::SetDlgItemText(dialog, SUI_kLoginPassword, "");
    // Giving up leaves with an empty user name and result 2, just as Cancel does, so
    // SUI_ShowLoginToServer reports no login for both.
    t_login->user[0] = '\0';
    win::EndDialog(dialog, 2);
    return;
  }
  const int r = NWS_LoginToServer(user, password);
  // Both refusals that can be corrected return without EndDialog, which keeps the dialog open. 252
  // sends the focus back to the user name, 255 to the password.
  if (r == 252) {
    std::memset(password, 0, sizeof password);
    SUI_Box(dialog, SUI_Format(20031, user), stop);
    win::SetFocus(win::GetDlgItem(dialog, SUI_kLoginUser));
    return;
  }
  if (r == 255) {
    // The password shown as its box shows it: one asterisk a character.
    const std::string masked(std::strlen(password), '*');
    // The asterisks are counted before this line: once the buffer is cleared its length is zero
    // and the message would show none.
    std::memset(password, 0, sizeof password);
    SUI_Box(dialog, SUI_Format(20032, masked.c_str()), stop);
    win::SetFocus(win::GetDlgItem(dialog, SUI_kLoginPassword));
    return;
  }
  std::memset(password, 0, sizeof password);   // the password serves this login only
  win::SetDlgItemText(dialog, SUI_kLoginPassword, "");
  std::snprintf(t_login->user, 48, "%s", user);
  // Result 1 means that a login was tried and not refused with 252 or 255. The value of r itself
  // is not passed on.
  win::EndDialog(dialog, 1);
}

// Modal procedure behind SUI_ShowLoginToServer. OK may leave the dialog open, since LoginOk
// decides when it ends, while Cancel ends it at once. Messages it does not treat itself go to
// SUI_DialogLook for the common colours and frames.
win::BOOL BLD_LOGINTOSERVERDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_INITDIALOG:
      SUI_CenterOnMainWindow(dialog);
      if (t_login) win::SetDlgItemText(dialog, SUI_kLoginServer, t_login->server);
      win::SetDlgItemText(dialog, SUI_kLoginUser, "SUPERVISOR");
      win::SendDlgItemMessage(dialog, SUI_kLoginUser, win::EM_LIMITTEXT, 48, 0);
      win::SendDlgItemMessage(dialog, SUI_kLoginPassword, win::EM_LIMITTEXT, 127, 0);
      return win::TRUE;
    case win::WM_COMMAND:
      if (wparam == win::IDOK && t_login) {
        LoginOk(dialog);
        return win::TRUE;
      }
      if (wparam == win::IDCANCEL) {
        win::SetDlgItemText(dialog, SUI_kLoginUser, "");
        win::SetDlgItemText(dialog, SUI_kLoginPassword, "");
        if (t_login) t_login->user[0] = '\0';
        win::EndDialog(dialog, 2);
        return win::TRUE;
      }
      if (wparam == SUI_kCmdHelp) {
        SUI_ShowHelp(dialog, 49193);
        return win::TRUE;
      }
      return win::FALSE;
    default: return SUI_DialogLook(dialog, msg, wparam, lparam);
  }
}

}  // namespace

// Shows the box of the BWCC library when that is loaded and exports one, and the plain Windows box
// otherwise. Both take the same arguments, and the result is passed on unchanged, so callers
// compare it with the usual button ids.
int SUI_Box(win::HWND owner, const std::string& text, win::UINT style) {
  INS_tState& s = INS_S();
  using BoxFn = int(win::HWND, win::LPCSTR, win::LPCSTR, win::UINT);
  // Win16 library loading reports failure as a small number instead of a null handle, so only a
  // value above 32 is used as a module.
  if (s.bwcc > 32) {
    if (auto* box = reinterpret_cast<BoxFn*>(win::GetProcAddress(s.bwcc, win::kOrdBWCCMessageBox))) {
      return box(owner, text.c_str(), kCaption, style);
    }
  }
  return win::MessageBox(owner, text.c_str(), kCaption, style);
}

// The string resource itself is the format, so the arguments have to agree in number and type with
// the conversions in the string of that id; the compiler cannot check this. An id without a string
// gives an empty result.
std::string SUI_Format(int id, ...) {
  const char* fmt = SUI_StringText(id);
  if (fmt == nullptr) return std::string();
  char out[1024];
  va_list ap;
  va_start(ap, id);
  // wvsprintf is not told the size of the buffer: the finished text and its terminator have to
  // stay within the 1024 bytes of out.
  win::wvsprintf(out, fmt, ap);
  va_end(ap);
  return out;
}

// The sentence is fixed, the template name serves as the caption and there is no owner window. The
// message therefore depends neither on the string table nor on a main window, either of which may
// be absent when a dialog cannot be made.
int SUI_CannotCreateDialog(const char* name) {
  INS_tState& s = INS_S();
  using BoxFn = int(win::HWND, win::LPCSTR, win::LPCSTR, win::UINT);
  auto* box = s.bwcc > 32 ? reinterpret_cast<BoxFn*>(win::GetProcAddress(s.bwcc, win::kOrdBWCCMessageBox)) : nullptr;
  if (box) return box(0, "Cannot create dialog box", name, win::MB_OK | win::MB_ICONSTOP);
  return win::MessageBox(0, "Cannot create dialog box", name, win::MB_OK | win::MB_ICONSTOP);
}

// Handles what is waiting in the queue and returns as soon as it is empty, so a long task can call
// it between steps without blocking.
void SUI_PumpMessages() {
  win::MSG m;
  while (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) {
    if (m.message == win::WM_QUIT) {
      // PeekMessage has taken WM_QUIT out of the queue. It is posted again with its exit code and
      // pumping stops; otherwise the outer message loop would never see it and would go on
      // waiting.
      win::PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    win::TranslateMessage(&m);
    win::DispatchMessage(&m);
  }
}

// Without a main window the dialog stays where it is. The callers in the dialog procedures run
// this from WM_INITDIALOG, before the dialog is shown, so no redraw is asked for.
void SUI_CenterOnMainWindow(win::HWND dialog) {
  const win::HWND main = INS_S().main;
  if (main == 0 || !win::IsWindow(main)) return;
  win::RECT m, d;
  win::GetWindowRect(main, &m);
  win::GetWindowRect(dialog, &d);
  const int w = d.right - d.left, h = d.bottom - d.top;
  // Works from the middle of the main window: if that spans 0 to 640 and the dialog is 200 wide, x
  // is 320 - 100 = 220.
  const int x = (m.left + m.right) / 2 - w / 2, y = (m.top + m.bottom) / 2 - h / 2;
  win::SetWindowPos(dialog, 0, x, y, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOREDRAW);
}

// Returns the brush for the background, or 0 for control types it does not colour, such as edit
// fields and list boxes, which then keep the system's colours.
win::LRESULT SUI_DialogCtlColor(win::WPARAM dc, win::LPARAM lparam) {
  const win::HDC hdc = static_cast<win::HDC>(dc);
  // Win16 packs two values into lparam: the control's handle in the low word and the CTLCOLOR type
  // in the high word.
  const win::WORD type = win::HIWORD(static_cast<win::DWORD>(lparam));
  if (type == win::CTLCOLOR_DLG || type == win::CTLCOLOR_STATIC || type == win::CTLCOLOR_BTN) {
    // The text background has to equal the brush, or each line of text would stand in a box of
    // another colour.
    win::SetBkColor(hdc, win::RGB(192, 192, 192));
    win::SetTextColor(hdc, win::RGB(0, 0, 0));
    // The red fields: the system file and its lines in ASKMODIFY, the titles.
    const win::HWND control = static_cast<win::HWND>(win::LOWORD(static_cast<win::DWORD>(lparam)));
    const int id = win::GetDlgCtrlID(control);
    if (id == INS_kAskFile || id == INS_kAskLines || id == 10114) win::SetTextColor(hdc, win::RGB(255, 0, 0));
    // A control with a brush of its own (the help line) is painted with it.
    if (control != 0) {
      if (const win::HANDLE own = win::GetProp(control, kBrushProperty)) return static_cast<win::LRESULT>(own);
    }
    return static_cast<win::LRESULT>(Gray());
  }
  return 0;
}

// Draws a two-pixel sunken border on the dialog's own surface, just outside each framed child:
// dark above and to the left, white below and to the right. A control from (10,10) to (50,30) gets
// a border from (8,8) to (52,32).
void SUI_Paint3DFrame(win::HWND dialog) {
  win::PAINTSTRUCT ps;
  // BeginPaint and EndPaint have to run even when no child is framed, because they are what marks
  // the area as painted.
  const win::HDC dc = win::BeginPaint(dialog, &ps);
  for (win::HWND c = win::GetWindow(dialog, win::GW_CHILD); c != 0; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    if (!Framed(c)) continue;
    win::RECT r;
    win::GetWindowRect(c, &r);
    // GetWindowRect gives screen coordinates while dc draws in client coordinates, hence the
    // mapping from window 0, the screen, to the dialog.
    win::POINT pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
    win::MapWindowPoints(0, dialog, pts, 2);
    const int l = pts[0].x - 2, t = pts[0].y - 2, rt = pts[1].x + 2, b = pts[1].y + 2;
    Fill(dc, l, t, rt, t + 2, win::RGB(128, 128, 128));
    Fill(dc, l, t, l + 2, b, win::RGB(128, 128, 128));
    Fill(dc, l, b - 2, rt, b, win::RGB(255, 255, 255));
    Fill(dc, rt - 2, t, rt, b, win::RGB(255, 255, 255));
    // Dark and white meet at the bottom left and top right corners. These two squares are laid
    // over them in gray, so they must come after the four edges.
    Fill(dc, l, b - 2, l + 2, b, win::RGB(192, 192, 192));
    Fill(dc, rt - 2, t, rt, t + 2, win::RGB(192, 192, 192));
  }
  win::EndPaint(dialog, &ps);
}

// Paints bar 1 for the current file and, for any other number, the bar for the total. A percentage
// outside 0 to 100 is brought to the nearer limit, so the split stays inside the bar.
void SUI_PaintGauge(win::HWND dialog, int percent, int which) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const win::HWND control = win::GetDlgItem(dialog, which == 1 ? INS_kGaugeFileBar : INS_kGaugeTotalBar);
  if (control == 0) return;
  win::RECT rc;
  win::GetClientRect(control, &rc);
  // Draws straight onto the control instead of answering WM_PAINT, so the picture lasts only until
  // something else repaints the control.
  const win::HDC dc = win::GetDC(control);
  char text[8];
  const int n = win::wsprintf(text, "%d%%", percent);
  // A bar 200 pixels wide at 35 percent is split 70 pixels from its left edge. Both rectangles
  // share this edge, so 0 percent leaves the left one empty and 100 percent the right one.
  const int split = rc.left + (rc.right - rc.left) * percent / 100;
  win::SIZE ext{};
  win::GetTextExtentPoint(dc, text, n, &ext);
  const int x = (rc.left + rc.right - ext.cx) / 2, y = (rc.top + rc.bottom - ext.cy) / 2;
  const win::RECT left{rc.left, rc.top, static_cast<int16_t>(split), rc.bottom};
  const win::RECT right{static_cast<int16_t>(split), rc.top, rc.right, rc.bottom};
  // Each half of the text takes the colours of the side it stands on.
  win::SetTextColor(dc, win::RGB(255, 255, 255));
  win::SetBkColor(dc, win::RGB(0, 0, 255));
  // ETO_OPAQUE fills the rectangle with the background colour and ETO_CLIPPED cuts the text at its
  // edge. Two calls with the same x and y thus produce one unbroken number, without erasing the
  // bar first.
  win::ExtTextOut(dc, x, y, win::ETO_OPAQUE | win::ETO_CLIPPED, &left, text, static_cast<win::UINT>(n), nullptr);
  win::SetTextColor(dc, win::RGB(0, 0, 255));
  win::SetBkColor(dc, win::RGB(255, 255, 255));
  win::ExtTextOut(dc, x, y, win::ETO_OPAQUE | win::ETO_CLIPPED, &right, text, static_cast<win::UINT>(n), nullptr);
  win::ReleaseDC(control, dc);
}

// Writes the status field of the bottom bar; the help line beside it is written by
// SUI_ShowHelpLine. While there is no bar the text is dropped.
void SUI_SetHelpLineText(const std::string& text) {
  const win::HWND bar = INS_S().toolbar;
  if (bar == 0 || !win::IsWindow(bar)) return;
  win::SetDlgItemText(bar, SUI_kStatusField, "");
  win::SetDlgItemText(bar, SUI_kStatusField, text.c_str());
}

void SUI_CreateBottomToolbar(win::HWND frame) {
  // Kind 2 has to match the number BLD_KVINSTALTBTBPROC answers with, or the bar would not be
  // found again. Passing WM_CREATE instead of WM_COMMAND keeps SUI_CreateToolbarDialog from
  // fitting the frame and posting a WM_SIZE.
  const win::HWND bar = SUI_CreateToolbarDialog("BOTTOMTOOLBAR", frame, win::WM_CREATE, BLD_KVINSTALTBTBPROC, 2);
  if (bar == 0) {
    SUI_CannotCreateDialog("BOTTOMTOOLBAR");
    return;
  }
  SUI_AddModeless(bar, BLD_KVINSTALTBTBPROC);
  win::ShowWindow(bar, win::SW_SHOW);
}

void SUI_CreateMainScreen(win::HWND frame) {
  INS_tState& s = INS_S();
  const win::HWND d = SUI_CreateToolbarDialog("CLIENTAREA", frame, win::WM_CREATE, BLD_CLIENTAREACONTROLCLPROC, 5);
  if (d == 0) {
    SUI_CannotCreateDialog("CLIENTAREA");
    return;
  }
  // Listed before it is shown, so the message loop can already offer it keys when it becomes
  // visible. The handle in s.client_area is set only after creation succeeded.
  SUI_AddModeless(d, BLD_CLIENTAREACONTROLCLPROC);
  s.client_area = d;
  win::ShowWindow(d, win::SW_SHOW);
}

// --- Tool-bar child dialogs and the frame's layout ----------------------------------------------

namespace {
// The template's style DWORD leads it, little-endian.
win::DWORD ReadStyle(const win::BYTE* t) {
  // The bytes 50 00 C8 80, in hexadecimal, read as 0x80C80050. WriteStyle is the exact inverse,
  // and working byte by byte needs no alignment of the template.
  return static_cast<win::DWORD>(t[0]) | static_cast<win::DWORD>(t[1]) << 8 | static_cast<win::DWORD>(t[2]) << 16 |
         static_cast<win::DWORD>(t[3]) << 24;
}
void WriteStyle(win::BYTE* t, win::DWORD style) {
  for (int i = 0; i < 4; ++i) t[i] = static_cast<win::BYTE>(style >> (8 * i));
}
// Asks each direct child for its kind by message and returns the first match in window order, or 0
// when there is none.
win::HWND ChildOfKind(win::HWND host, int kind) {
  for (win::HWND c = win::GetWindow(host, win::GW_CHILD); c != 0; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    if (SUI_ToolbarKind(c) == kind) return c;
  }
  return 0;
}
}  // namespace

win::HWND SUI_CreateToolbarDialog(const char* template_name, win::HWND parent, win::UINT message, win::DLGPROC proc,
                                  int kind) {
  if (parent == 0 || !win::IsWindow(parent)) return 0;
  // The host is the first window up from the parent that is not itself a tool bar.
  win::HWND host = parent;
  while (host != 0 && SUI_ToolbarKind(host) != 0) host = win::GetParent(host);
  // The walk upward can run out of parents when every window on the way is itself a tool bar.
  if (host == 0) return 0;
  // A host keeps one child of each kind. The old one goes before the new template is even looked
  // up, so if a later step fails the host has none of that kind.
  if (const win::HWND old = ChildOfKind(host, kind)) win::DestroyWindow(old);
  const win::HINSTANCE instance = INS_S().instance;
  const win::HRSRC res = win::FindResource(instance, template_name, win::RT_DIALOG);
  if (res == 0) return 0;
  const win::HGLOBAL loaded = win::LoadResource(instance, res);
  auto* bytes = static_cast<win::BYTE*>(win::LockResource(loaded));
  // Four bytes are what ReadStyle and WriteStyle touch at the start of the template.
  if (bytes == nullptr || win::SizeofResource(instance, res) < 4) {
    if (loaded != 0) win::FreeResource(loaded);
    return 0;
  }
  // A child without a modal frame, made from the template as it is kept; the template itself is
  // given back unchanged.
  const win::DWORD kept = ReadStyle(bytes);
  // WS_CHILD puts the dialog inside the host. The popup, minimized and maximized bits contradict
  // that and are taken out, whatever the template says.
  win::DWORD style = (kept | win::WS_CHILD | win::WS_CLIPSIBLINGS) &
                     ~(win::WS_POPUP | win::WS_MINIMIZE | win::WS_MAXIMIZE | win::DS_SYSMODAL);
  if (kind == 5) {
    // The main screen also loses its borders, system menu and modal frame, so it lies flat in the
    // frame's client area.
    style &= ~(win::WS_BORDER | win::WS_DLGFRAME | win::WS_SYSMENU | win::WS_THICKFRAME | win::DS_MODALFRAME);
  }
  WriteStyle(bytes, style);
  const win::HWND dialog = win::CreateDialogIndirect(instance, bytes, host, proc);
  // Done even when creation failed: a resource block can stay in memory after FreeResource, and a
  // later LoadResource would then receive the changed style.
  WriteStyle(bytes, kept);
  win::FreeResource(loaded);
  if (dialog == 0) return 0;
  // A new main screen makes the frame fit around it at once. A bar added by a command refits the
  // frame to the existing screen and then has all bars laid out. A bar made during WM_CREATE does
  // neither, because the main screen and the first WM_SIZE follow.
  if (kind == 5) {
    SUI_FitFrameToScreen(host, dialog);
    win::SetFocus(dialog);
  } else if (message == win::WM_COMMAND) {
    if (const win::HWND screen = ChildOfKind(host, 5)) SUI_FitFrameToScreen(host, screen);
    win::RECT rc;
    win::GetClientRect(host, &rc);
    // Posted, not sent: the bars are arranged from the message queue, after the current command
    // has returned.
    win::PostMessage(host, win::WM_SIZE, kSizeRestored, win::MAKELONG(rc.right, rc.bottom));
  }
  return dialog;
}

// The main screen keeps its size and the frame adapts to it. The bars are measured first, because
// the screen starts to the right of the left bar and below the top one.
void SUI_FitFrameToScreen(win::HWND frame, win::HWND screen) {
  if (frame == 0 || screen == 0 || !win::IsWindow(screen)) return;
  int left = 0, top = 0, right = 0, bottom = 0;
  SUI_MeasureToolbars(frame, &left, &top, &right, &bottom);
  win::RECT sr;
  win::GetWindowRect(screen, &sr);
  const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  win::SetWindowPos(screen, 0, left, top, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER);
  // The frame's client area: the main screen and the bars around it.
  win::RECT wr, cr;
  win::GetWindowRect(frame, &wr);
  win::GetClientRect(frame, &cr);
  const int need_w = sw + left + right, need_h = sh + top + bottom;
  // Adds what the window has beyond its client area. A screen 400 high with a bottom bar of 40
  // needs 440; if the window is 50 higher than its client area, it becomes 490 high.
  const int w = need_w + (wr.right - wr.left) - cr.right, h = need_h + (wr.bottom - wr.top) - cr.bottom;
  const bool child = (static_cast<win::DWORD>(win::GetWindowLong(frame, win::GWL_STYLE)) & win::WS_CHILD) != 0;
  // A child window is positioned relative to its parent, but wr holds screen coordinates. So a
  // child frame only changes size, while a top-level one is also kept from running over the edge
  // of the screen.
  if (child) {
    win::SetWindowPos(frame, 0, 0, 0, w, h, win::SWP_NOMOVE | win::SWP_NOZORDER);
  } else {
    SUI_MoveOnScreen(frame, wr.left, wr.top, w, h);
  }
  // A menu bar that wrapped onto a second line takes from the client area: grow by that much.
  win::GetClientRect(frame, &cr);
  if (cr.bottom < need_h) {
    win::GetWindowRect(frame, &wr);
    win::SetWindowPos(frame, 0, 0, 0, wr.right - wr.left, wr.bottom - wr.top + need_h - cr.bottom,
                      win::SWP_NOMOVE | win::SWP_NOZORDER);
  }
}

// Stretches each bar along its own edge and keeps its thickness: kind 1 at the top, 2 at the
// bottom, 3 on the left, 4 on the right. A minimized frame has no useful client area, so other
// size types are ignored.
void SUI_LayoutToolbars(win::HWND frame, int size_type, win::LPARAM new_size) {
  if (size_type != kSizeRestored && size_type != kSizeMaximized) return;
  // The client area as it now is: the size a WM_SIZE carries, read from the frame itself.
  (void)new_size;
  win::RECT client;
  win::GetClientRect(frame, &client);
  const int cx = client.right, cy = client.bottom;
  for (win::HWND c = win::GetWindow(frame, win::GW_CHILD); c != 0; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    win::RECT r;
    win::GetWindowRect(c, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    switch (SUI_ToolbarKind(c)) {
      case 1: win::MoveWindow(c, 0, 0, cx, h, win::TRUE); break;
      // With a client area 440 high, a bar of 40 is placed at y = 400.
      case 2: win::MoveWindow(c, 0, cy - h, cx, h, win::TRUE); break;
      case 3: win::MoveWindow(c, 0, 0, w, cy, win::TRUE); break;
      case 4: win::MoveWindow(c, cx - w, 0, w, cy, win::TRUE); break;
      default: break;
    }
  }
}

// Passes the keyboard focus on from the frame, so that keys reach the buttons of the main screen.
// Without a main screen the focus stays where it is.
void SUI_FocusMainScreen(win::HWND frame) {
  if (const win::HWND screen = ChildOfKind(frame, 5)) win::SetFocus(screen);
}

// Each child with a kind gets the focus in turn, so the last one in window order keeps it. Nothing
// happens unless the frame is the active window, which keeps a move in the background from taking
// the focus.
void SUI_FocusToolbars(win::HWND frame) {
  if (win::GetActiveWindow() != frame) return;
  for (win::HWND c = win::GetWindow(frame, win::GW_CHILD); c != 0; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    if (SUI_ToolbarKind(c) != 0) win::SetFocus(c);
  }
}

// Has to run while the control still exists, since the brush hangs on the window as a property.
// Calling it again is harmless: the property is then gone.
void SUI_DeleteBrushProperty(win::HWND control) {
  if (control == 0) return;
  if (const win::HANDLE brush = win::RemoveProp(control, kBrushProperty)) win::DeleteObject(static_cast<win::HGDIOBJ>(brush));
}

const char* SUI_PictureName(int id) {
  struct Row {
    int id;
    const char* name;
  };
  static constexpr Row kRows[] = {
      {10009, "FASTINST"}, {10117, "CLIENT"},   {10118, "CUSTOM"},   {10010, "TAPESRVR"},
      {10011, "NETPUMP"},  {10012, "NODEPREP"}, {10013, "ADMIN"},    {10014, "WINPUMP"},
      {10015, "DOSPUMP"},  {SUI_kPictureServer, "BIGSRVR"}, {SUI_kPictureWorkstation, "BIGWKSTA"},
      {SUI_kPictureInfo, "INFO"}, {SUI_kPictureQuestion, "QUESTION"},
  };
  for (const Row& r : kRows) {
    if (r.id == id) return r.name;
  }
  return nullptr;
}

// The window text of a control chooses how it is drawn, and its id chooses the bitmap. With an id
// that has no bitmap name, a button gets a plain gray face and a picture is left undrawn, yet both
// count as handled. A control with any other text returns FALSE.
win::BOOL SUI_DrawWmp3dButton(win::HWND /*dialog*/, const win::DRAWITEMSTRUCT* item) {
  if (item == nullptr || item->CtlType != win::ODT_BUTTON) return win::FALSE;
  char text[16] = {};
  win::GetWindowText(item->hwndItem, text, sizeof text);
  const char* name = SUI_PictureName(static_cast<int>(item->CtlID));
  if (win::lstrcmpi(text, "WMP3DBUTTON") == 0) {
    SUI_Draw3DButton(item, name != nullptr ? name : "");
    return win::TRUE;
  }
  if (std::strcmp(text, "WMPGRAPHIC") == 0) {
    if (name != nullptr) SUI_DrawPicture(item, name);
    return win::TRUE;
  }
  return win::FALSE;
}

// Common fallback for the dialog procedures: it treats the three messages that give the dialogs
// their look and answers FALSE to the rest, which leaves them to the dialog manager.
win::BOOL SUI_DialogLook(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_CTLCOLOR: return static_cast<win::BOOL>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_PAINT: SUI_Paint3DFrame(dialog); return win::FALSE;
    case win::WM_DRAWITEM:
      // In Win16 lparam carries a far pointer of segment and offset, so it goes through FarTo and
      // not through a plain cast.
      return SUI_DrawWmp3dButton(dialog, win::FarTo<const win::DRAWITEMSTRUCT>(static_cast<win::DWORD>(lparam)));
    default: return win::FALSE;
  }
}

// Returns 1 with the name in user, or 2 with user empty. Cancel, No to the question and a dialog
// that could not be created all count as 2.
int SUI_ShowLoginToServer(win::HWND owner, const char* server, const char* current_user, char* user) {
  user[0] = '\0';
  LoginArgs args{server, current_user != nullptr ? current_user : "", user};
  LoginArgs* outer = t_login;
  // Set before DialogBox, because WM_INITDIALOG already reads the server name from it. The former
  // value is put back afterwards, so a login opened inside another leaves the outer one's
  // arguments intact.
  t_login = &args;
  const int r = win::DialogBox(INS_S().instance, "LOGINTOSERVER", owner, BLD_LOGINTOSERVERDLGPROC);
  t_login = outer;
  if (r == -1) SUI_CannotCreateDialog("LOGINTOSERVER");
  if (r != 1) {
    user[0] = '\0';
    return 2;
  }
  return 1;
}

std::string SUI_DescribeTime(int64_t mtime_s) {
  const dos::LocalTime lt = dos::crt::localtime(mtime_s);
  return INS_FormatDescription(0, lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second);
}

// --- Owner-drawn faces, the modeless list, string messages ----------------------------------------

void SUI_Draw3DFrame(win::HDC dc, int left, int top, int width, int height, int pressed) {
  // The outline alone takes one pixel on each side, so anything smaller cannot be framed.
  if (width < 2 || height < 2) return;
  // A display of fewer than three colours has no grays: they are drawn in white.
  const bool gray = win::GetDeviceCaps(dc, win::NUMCOLORS) >= 3;
  const win::COLORREF black = win::RGB(0, 0, 0), white = win::RGB(255, 255, 255);
  const win::COLORREF shadow = gray ? win::RGB(127, 127, 127) : white;
  const win::COLORREF light = gray ? win::RGB(192, 192, 192) : white;
  const int r = left + width, b = top + height;
  // The outline, its four corner pixels left out.
  Fill(dc, left + 1, top, r - 1, top + 1, black);
  Fill(dc, left + 1, b - 1, r - 1, b, black);
  Fill(dc, left, top + 1, left + 1, b - 1, black);
  Fill(dc, r - 1, top + 1, r, b - 1, black);
  // The two-pixel bevel inside it.
  const int il = left + 1, it = top + 1, ir = r - 1, ib = b - 1;
  // The bevel needs two pixels on each side inside the outline. A frame narrower or lower than six
  // pixels gets the outline only.
  if (ir - il < 4 || ib - it < 4) return;
  // Raised, the white edges are laid first and the shadow starts one pixel further in, which gives
  // the corners a slanted joint. Pressed, only the top and left edges are drawn, one line of
  // shadow and one of light gray.
  if (!pressed) {
    Fill(dc, il, it, ir, it + 2, white);
    Fill(dc, il, it, il + 2, ib, white);
    Fill(dc, il + 1, ib - 2, ir, ib, shadow);
    Fill(dc, ir - 2, it + 1, ir, ib, shadow);
  } else {
    Fill(dc, il, it, ir, it + 1, shadow);
    Fill(dc, il, it, il + 1, ib, shadow);
    Fill(dc, il + 1, it + 1, ir, it + 2, light);
    Fill(dc, il + 1, it + 1, il + 2, ib, light);
  }
}

namespace {
// Copies a bitmap onto dc through a memory context; a bitmap the context cannot take is skipped.
void Blit(win::HDC dc, win::HBITMAP bitmap, int x, int y, int width, int height, win::DWORD rop, int stretch) {
  const win::HDC mem = win::CreateCompatibleDC(dc);
  const win::HGDIOBJ old = win::SelectObject(mem, bitmap);
  // SelectObject returns 0 when the memory context refuses the bitmap; there is then nothing to
  // copy and nothing to put back.
  if (old != 0) {
    win::BITMAP info{};
    win::GetObject(bitmap, sizeof info, &info);
    if (stretch) {
      // Stretching takes the source size from the bitmap itself. Without it, width and height are
      // both the source and the target size, copied one to one.
      win::StretchBlt(dc, x, y, width, height, mem, 0, 0, info.bmWidth, info.bmHeight, rop);
    } else {
      win::BitBlt(dc, x, y, width, height, mem, 0, 0, rop);
    }
    // The former bitmap goes back in before the context is deleted, because a bitmap still
    // selected into a context cannot be deleted by its owner.
    win::SelectObject(mem, old);
  }
  win::DeleteDC(mem);
}
}  // namespace

// Loads the bitmap, draws it and deletes it within the call, so the caller has nothing to free.
// When the resource cannot be loaded the user sees a message with its name, and 0 is returned.
int SUI_DrawBitmap(win::HDC dc, const char* name, int x, int y, int width, int height, win::DWORD rop,
                   int stretch) {
  const win::HBITMAP bitmap = static_cast<win::HBITMAP>(win::LoadBitmap(INS_S().instance, name));
  if (bitmap == 0) {
    SUI_ShowStringMessage(0, 4004, name, win::MB_OK | win::MB_ICONINFORMATION);
    return 0;
  }
  Blit(dc, bitmap, x, y, width, height, rop, stretch);
  win::DeleteObject(bitmap);
  return 1;
}

// The face comes from the given bitmap if there is one, from the named resource otherwise, and is
// plain gray when the name is empty. The caller keeps ownership of a bitmap it passes.
void SUI_Draw3DButtonFace(const win::DRAWITEMSTRUCT* item, const char* name, win::HBITMAP bitmap) {
  if (item == nullptr || item->CtlType != win::ODT_BUTTON) return;
  // A change of focus alone alters nothing in the picture, so it is not redrawn for that.
  if ((item->itemAction & (win::ODA_DRAWENTIRE | win::ODA_SELECT)) == 0) return;
  const win::HDC dc = static_cast<win::HDC>(item->hDC);
  // For an item from (0,0) to (60,40) the face covers (3,3) to (57,37), and (4,4) to (58,38) while
  // pressed.
  const int l = item->rcItem[0], t = item->rcItem[1], r = item->rcItem[2], b = item->rcItem[3];
  const int shift = (item->itemState & win::ODS_SELECTED) ? 1 : 0;
  // The face: the item inset by three pixels, one pixel right and down while pressed.
  const int fl = l + 3 + shift, ft = t + 3 + shift, fr = r - 3 + shift, fb = b - 3 + shift;
  if (fr > fl && fb > ft) {
    if (bitmap != 0) {
      Blit(dc, bitmap, fl, ft, fr - fl, fb - ft, win::SRCCOPY, 1);
    } else if (name == nullptr || name[0] == '\0') {
      Fill(dc, fl, ft, fr, fb, win::RGB(192, 192, 192));
    } else {
      SUI_DrawBitmap(dc, name, fl, ft, fr - fl, fb - ft, win::SRCCOPY, 1);
    }
    // A disabled button: every other pixel of the face, in a checkerboard, light gray.
    if (item->itemState & win::ODS_DISABLED) {
      for (int y = ft; y < fb; ++y) {
        for (int x = fl + ((y - ft) & 1); x < fr; x += 2) win::SetPixel(dc, x, y, win::RGB(192, 192, 192));
      }
    }
  }
  // Drawn last, so the frame lies over the edge of the face, which moves by a pixel when pressed.
  // The shift of 0 or 1 also serves as the pressed flag.
  SUI_Draw3DFrame(dc, l, t, r - l, b - t, shift);
}

void SUI_Draw3DButton(const win::DRAWITEMSTRUCT* item, const char* name) {
  SUI_Draw3DButtonFace(item, name, 0);
}

// A picture has no pressed or focused state, so it is drawn only when the whole item is asked for,
// and only on a device that can copy bitmaps.
void SUI_DrawPicture(const win::DRAWITEMSTRUCT* item, const char* name) {
  if (item == nullptr || (item->itemAction & win::ODA_DRAWENTIRE) == 0) return;
  const win::HDC dc = static_cast<win::HDC>(item->hDC);
  if ((win::GetDeviceCaps(dc, win::RASTERCAPS) & win::RC_BITBLT) == 0) return;
  SUI_DrawBitmap(dc, name, item->rcItem[0], item->rcItem[1], item->rcItem[2] - item->rcItem[0],
                 item->rcItem[3] - item->rcItem[1], win::SRCCOPY, 1);
}

namespace {
struct Modeless {
  win::HWND dialog;
  win::DLGPROC proc;
};
// Dialogs that get a chance at each message before it is dispatched, asked in the order in which
// they were added.
thread_local std::vector<Modeless> t_modeless;
}  // namespace

void SUI_AddModeless(win::HWND dialog, win::DLGPROC proc) { t_modeless.push_back({dialog, proc}); }

void SUI_RemoveModeless(win::HWND dialog) {
  for (size_t i = 0; i < t_modeless.size(); ++i) {
    if (t_modeless[i].dialog == dialog) {
      t_modeless.erase(t_modeless.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  // Erasing the last entry leaves the vector's memory allocated; swapping with a new vector gives
  // it back.
  if (t_modeless.empty()) std::vector<Modeless>().swap(t_modeless);
}

int SUI_ModelessCount() { return static_cast<int>(t_modeless.size()); }

// A result of 1 means that a dialog has already processed the message, so the loop must neither
// translate nor dispatch it again. Entries whose window is gone are passed over.
int SUI_IsModelessMessage(win::MSG* message) {
  for (const Modeless& m : t_modeless) {
    if (win::IsWindow(m.dialog) && win::IsDialogMessage(m.dialog, message)) return 1;
  }
  return 0;
}

// The loaded flag tells a missing string from one that is present but empty; both give an empty
// result.
std::string SUI_StringMessageText(int id, const char* extra, bool* loaded) {
  const char* text = SUI_StringText(id);
  *loaded = text != nullptr;
  if (text == nullptr) return std::string();
  std::string out(text, std::min<size_t>(std::strlen(text), 199));
  // The extra text is appended only when text, blank and extra fit the 200-character buffer.
  if (extra != nullptr && extra[0] != '\0' && out.size() + 1 + std::strlen(extra) < 200) {
    // With a text of 150 characters an extra of 48 is still added, since 150 + 1 + 48 = 199. An
    // extra of 49 makes 200 and is left off whole, not cut.
    out += ' ';
    out += extra;
  }
  return out;
}

// If the string is missing, a fixed sentence that needs no resource is shown instead, and the
// result is 0, which is no button's id.
int SUI_ShowStringMessage(win::HWND window, int id, const char* extra, win::UINT style) {
  bool loaded = false;
  const std::string text = SUI_StringMessageText(id, extra, &loaded);
  if (!loaded) {
    win::MessageBox(window, "Cannot load string.", "Kestrova KV Installation",
                    win::MB_SYSTEMMODAL | win::MB_ICONSTOP);
    return 0;
  }
  return win::MessageBox(window, text.c_str(), "Kestrova KV Installation", style);
}

// On a screen 640 wide, a window of width 200 at x = 500 moves to 440, while one of width 700
// keeps its x. Only an overhang on the right or at the bottom is looked at.
void SUI_ClampToScreen(int* x, int* y, int width, int height, int screen_w, int screen_h) {
  // Moved back only when it fits at all.
  if (*x + width > screen_w && width <= screen_w) *x = screen_w - width;
  if (*y + height > screen_h && height <= screen_h) *y = screen_h - height;
}

void SUI_MoveOnScreen(win::HWND window, int x, int y, int width, int height) {
  SUI_ClampToScreen(&x, &y, width, height, win::GetSystemMetrics(win::SM_CXSCREEN),
                    win::GetSystemMetrics(win::SM_CYSCREEN));
  win::MoveWindow(window, x, y, width, height, win::TRUE);
}

// Asks the window itself, so no table of bars has to be kept up to date. The message is sent, not
// posted: the child's procedure runs before this returns.
int SUI_ToolbarKind(win::HWND child) {
  const win::UINT msg = INS_S().toolbar_message;
  if (msg == 0 || child == 0 || !win::IsWindow(child)) return 0;
  // The tool bars and the main screen answer with their kind; other windows with 0.
  const int kind = static_cast<int>(win::SendMessage(child, msg, 0, 0));
  // Foreign windows might answer the message with some number of their own; whatever lies outside
  // 1 to 5 counts as no tool bar.
  return kind >= 1 && kind <= 5 ? kind : 0;
}

// Reports the thickness of the bar on each side, 0 where there is none. The main screen, kind 5,
// is not counted. Whether a bar is visible is not tested, and of two bars of the same kind the
// later one in window order counts.
void SUI_MeasureToolbars(win::HWND frame, int* left, int* top, int* right, int* bottom) {
  *left = *top = *right = *bottom = 0;
  for (win::HWND c = win::GetWindow(frame, win::GW_CHILD); c != 0; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    win::RECT r;
    win::GetWindowRect(c, &r);
    switch (SUI_ToolbarKind(c)) {
      case 1: *top = r.bottom - r.top; break;
      case 2: *bottom = r.bottom - r.top; break;
      case 3: *left = r.right - r.left; break;
      case 4: *right = r.right - r.left; break;
      default: break;
    }
  }
}

KV_PROGRAM_END
