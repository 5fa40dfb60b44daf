// The pieces of the installer's dialog framework that the main window, the copy engine and the
// finishing steps use: message boxes, string formatting, centring, dialog colours, 3-D frames,
// the two-colour gauge, the bottom tool bar with its help line and status field, the main
// screen and the login dialog.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/crt/crt.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "platform/winlibs/bwcc.h"
#include "setup/kvsetup.h"

KV_PROGRAM_BEGIN
namespace {

constexpr const char* kCaption = "KV Setup";

thread_local win::HBRUSH t_gray = 0;

win::HBRUSH Gray() {
  if (t_gray == 0) t_gray = win::CreateSolidBrush(win::RGB(192, 192, 192));
  return t_gray;
}

void Fill(win::HDC dc, int l, int t, int r, int b, win::COLORREF colour) {
  const win::HBRUSH brush = win::CreateSolidBrush(colour);
  const win::RECT rc{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
                     static_cast<int16_t>(b)};
  win::FillRect(dc, &rc, brush);
  win::DeleteObject(brush);
}

bool Framed(win::HWND child) {
  char cls[16] = {};
  win::GetClassName(child, cls, sizeof cls);
  const win::DWORD style = static_cast<win::DWORD>(win::GetWindowLong(child, win::GWL_STYLE));
  if (win::lstrcmpi(cls, "Edit") == 0 || win::lstrcmpi(cls, "ListBox") == 0 ||
      win::lstrcmpi(cls, "ComboBox") == 0) {
    return true;
  }
  return win::lstrcmpi(cls, "Button") == 0 && (style & 0x0F) == win::BS_GROUPBOX;
}

win::BOOL BLD_KVINSTALTBTBPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  if (msg == s.toolbar_message && msg != 0) {
    win::SetWindowLong(dialog, win::DWL_MSGRESULT, 2);
    return win::TRUE;
  }
  switch (msg) {
    case win::WM_INITDIALOG:
      s.toolbar = dialog;
      SUI_PushHelpWindow(win::GetDlgItem(dialog, SUI_kHelpLine));
      return win::TRUE;
    case win::WM_DESTROY:
      SUI_RemoveHelpWindow(win::GetDlgItem(dialog, SUI_kHelpLine));
      if (s.toolbar == dialog) s.toolbar = 0;
      return win::FALSE;
    case win::WM_CTLCOLOR: return static_cast<win::BOOL>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_PAINT: SUI_Paint3DFrame(dialog); return win::FALSE;
    default: return win::FALSE;
  }
}

// The main screen: three big buttons for the fast and custom setups (the screens themselves
// open through the menu commands).
win::BOOL BLD_CLIENTAREAPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  if (msg == s.toolbar_message && msg != 0) {
    win::SetWindowLong(dialog, win::DWL_MSGRESULT, 5);
    return win::TRUE;
  }
  switch (msg) {
    case win::WM_INITDIALOG: return win::TRUE;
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
    case win::WM_CTLCOLOR: return static_cast<win::BOOL>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_PAINT: SUI_Paint3DFrame(dialog); return win::FALSE;
    default: return win::FALSE;
  }
}

struct LoginArgs {
  const char* server;
  char* user;
  char* password;
};
thread_local LoginArgs* t_login = nullptr;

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
        win::GetDlgItemText(dialog, SUI_kLoginUser, t_login->user, 48);
        win::GetDlgItemText(dialog, SUI_kLoginPassword, t_login->password, 128);
        // The typed password leaves the edit control at once.
        win::SetDlgItemText(dialog, SUI_kLoginPassword, "");
        win::EndDialog(dialog, 1);
        return win::TRUE;
      }
      if (wparam == win::IDCANCEL) {
        win::EndDialog(dialog, 2);
        return win::TRUE;
      }
      if (wparam == SUI_kCmdHelp) {
        SUI_ShowHelp(dialog, 49170);
        return win::TRUE;
      }
      return win::FALSE;
    case win::WM_CTLCOLOR: return static_cast<win::BOOL>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_PAINT: SUI_Paint3DFrame(dialog); return win::FALSE;
    default: return win::FALSE;
  }
}

}  // namespace

int SUI_Box(win::HWND owner, const std::string& text, win::UINT style) {
  INS_tState& s = INS_S();
  using BoxFn = int(win::HWND, win::LPCSTR, win::LPCSTR, win::UINT);
  if (s.bwcc > 32) {
    if (auto* box = reinterpret_cast<BoxFn*>(win::GetProcAddress(s.bwcc, win::kOrdBWCCMessageBox))) {
      return box(owner, text.c_str(), kCaption, style);
    }
  }
  return win::MessageBox(owner, text.c_str(), kCaption, style);
}

std::string SUI_Format(int id, ...) {
  const char* fmt = SUI_StringText(id);
  if (fmt == nullptr) return std::string();
  char out[1024];
  va_list ap;
  va_start(ap, id);
  win::wvsprintf(out, fmt, ap);
  va_end(ap);
  return out;
}

int SUI_CannotCreateDialog(const char* name) {
  INS_tState& s = INS_S();
  using BoxFn = int(win::HWND, win::LPCSTR, win::LPCSTR, win::UINT);
  auto* box = s.bwcc > 32 ? reinterpret_cast<BoxFn*>(win::GetProcAddress(s.bwcc, win::kOrdBWCCMessageBox)) : nullptr;
  if (box) return box(0, "Cannot create dialog box", name, win::MB_OK | win::MB_ICONSTOP);
  return win::MessageBox(0, "Cannot create dialog box", name, win::MB_OK | win::MB_ICONSTOP);
}

void SUI_PumpMessages() {
  win::MSG m;
  while (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) {
    if (m.message == win::WM_QUIT) {
      win::PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    win::TranslateMessage(&m);
    win::DispatchMessage(&m);
  }
}

void SUI_CenterOnMainWindow(win::HWND dialog) {
  const win::HWND main = INS_S().main;
  if (main == 0 || !win::IsWindow(main)) return;
  win::RECT m, d;
  win::GetWindowRect(main, &m);
  win::GetWindowRect(dialog, &d);
  const int w = d.right - d.left, h = d.bottom - d.top;
  const int x = (m.left + m.right) / 2 - w / 2, y = (m.top + m.bottom) / 2 - h / 2;
  win::SetWindowPos(dialog, 0, x, y, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOREDRAW);
}

win::LRESULT SUI_DialogCtlColor(win::WPARAM dc, win::LPARAM lparam) {
  const win::HDC hdc = static_cast<win::HDC>(dc);
  const win::WORD type = win::HIWORD(static_cast<win::DWORD>(lparam));
  if (type == win::CTLCOLOR_DLG || type == win::CTLCOLOR_STATIC || type == win::CTLCOLOR_BTN) {
    win::SetBkColor(hdc, win::RGB(192, 192, 192));
    win::SetTextColor(hdc, win::RGB(0, 0, 0));
    // The red fields: the system file and its lines in ASKMODIFY, the titles.
    const win::HWND control = static_cast<win::HWND>(win::LOWORD(static_cast<win::DWORD>(lparam)));
    const int id = win::GetDlgCtrlID(control);
    if (id == INS_kAskFile || id == INS_kAskLines || id == 10114) win::SetTextColor(hdc, win::RGB(255, 0, 0));
    return static_cast<win::LRESULT>(Gray());
  }
  return 0;
}

void SUI_Paint3DFrame(win::HWND dialog) {
  win::PAINTSTRUCT ps;
  const win::HDC dc = win::BeginPaint(dialog, &ps);
  for (win::HWND c = win::GetWindow(dialog, win::GW_CHILD); c != 0; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    if (!Framed(c)) continue;
    win::RECT r;
    win::GetWindowRect(c, &r);
    win::POINT pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
    win::MapWindowPoints(0, dialog, pts, 2);
    const int l = pts[0].x - 2, t = pts[0].y - 2, rt = pts[1].x + 2, b = pts[1].y + 2;
    Fill(dc, l, t, rt, t + 2, win::RGB(128, 128, 128));
    Fill(dc, l, t, l + 2, b, win::RGB(128, 128, 128));
    Fill(dc, l, b - 2, rt, b, win::RGB(255, 255, 255));
    Fill(dc, rt - 2, t, rt, b, win::RGB(255, 255, 255));
    Fill(dc, l, b - 2, l + 2, b, win::RGB(192, 192, 192));
    Fill(dc, rt - 2, t, rt, t + 2, win::RGB(192, 192, 192));
  }
  win::EndPaint(dialog, &ps);
}

void SUI_PaintGauge(win::HWND dialog, int percent, int which) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const win::HWND control = win::GetDlgItem(dialog, which == 1 ? INS_kGaugeFileBar : INS_kGaugeTotalBar);
  if (control == 0) return;
  win::RECT rc;
  win::GetClientRect(control, &rc);
  const win::HDC dc = win::GetDC(control);
  char text[8];
  const int n = win::wsprintf(text, "%d%%", percent);
  const int split = rc.left + (rc.right - rc.left) * percent / 100;
  win::SIZE ext{};
  win::GetTextExtentPoint(dc, text, n, &ext);
  const int x = (rc.left + rc.right - ext.cx) / 2, y = (rc.top + rc.bottom - ext.cy) / 2;
  const win::RECT left{rc.left, rc.top, static_cast<int16_t>(split), rc.bottom};
  const win::RECT right{static_cast<int16_t>(split), rc.top, rc.right, rc.bottom};
  // Each half of the text takes the colours of the side it stands on.
  win::SetTextColor(dc, win::RGB(255, 255, 255));
  win::SetBkColor(dc, win::RGB(0, 0, 255));
  win::ExtTextOut(dc, x, y, win::ETO_OPAQUE | win::ETO_CLIPPED, &left, text, static_cast<win::UINT>(n), nullptr);
  win::SetTextColor(dc, win::RGB(0, 0, 255));
  win::SetBkColor(dc, win::RGB(255, 255, 255));
  win::ExtTextOut(dc, x, y, win::ETO_OPAQUE | win::ETO_CLIPPED, &right, text, static_cast<win::UINT>(n), nullptr);
  win::ReleaseDC(control, dc);
}

void SUI_SetHelpLineText(const std::string& text) {
  const win::HWND bar = INS_S().toolbar;
  if (bar == 0 || !win::IsWindow(bar)) return;
  win::SetDlgItemText(bar, SUI_kStatusField, "");
  win::SetDlgItemText(bar, SUI_kStatusField, text.c_str());
}

void SUI_CreateBottomToolbar(win::HWND frame) {
  INS_tState& s = INS_S();
  const win::HWND bar = win::CreateDialog(s.instance, "BOTTOMTOOLBAR", frame, BLD_KVINSTALTBTBPROC);
  if (bar == 0) {
    SUI_CannotCreateDialog("BOTTOMTOOLBAR");
    return;
  }
  SUI_LayoutFrame(frame);
  win::ShowWindow(bar, win::SW_SHOW);
}

void SUI_LayoutFrame(win::HWND frame) {
  INS_tState& s = INS_S();
  win::RECT rc;
  win::GetClientRect(frame, &rc);
  int bottom = rc.bottom;
  if (s.toolbar != 0 && win::IsWindow(s.toolbar)) {
    win::RECT br;
    win::GetWindowRect(s.toolbar, &br);
    const int h = br.bottom - br.top;
    bottom = rc.bottom - h;
    win::MoveWindow(s.toolbar, 0, bottom, rc.right - rc.left, h, win::TRUE);
  }
  if (s.client_area != 0 && win::IsWindow(s.client_area)) {
    win::MoveWindow(s.client_area, 0, 0, rc.right - rc.left, bottom, win::TRUE);
  }
}

void SUI_CreateMainScreen(win::HWND frame) {
  INS_tState& s = INS_S();
  const win::HWND d = win::CreateDialog(s.instance, "CLIENTAREA", frame, BLD_CLIENTAREAPROC);
  if (d == 0) {
    SUI_CannotCreateDialog("CLIENTAREA");
    return;
  }
  s.client_area = d;
  SUI_LayoutFrame(frame);
  win::ShowWindow(d, win::SW_SHOW);
}

void SUI_RunLoginDialog(win::HWND owner, const char* server, char* user, char* password) {
  user[0] = password[0] = '\0';
  LoginArgs args{server, user, password};
  t_login = &args;
  const int r = win::DialogBox(INS_S().instance, "LOGINTOSERVER", owner, BLD_LOGINTOSERVERDLGPROC);
  t_login = nullptr;
  if (r == -1) SUI_CannotCreateDialog("LOGINTOSERVER");
  if (r != 1) user[0] = password[0] = '\0';
}

std::string SUI_DescribeTime(int64_t mtime_s) {
  const dos::LocalTime lt = dos::crt::localtime(mtime_s);
  return INS_FormatDescription(0, lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second);
}

KV_PROGRAM_END
