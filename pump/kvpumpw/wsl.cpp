// The window support library (see wsl.h).
#include "pump/kvpumpw/wsl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN
namespace {

constexpr win::LPCSTR kCaption = "Kestrova KV Client for Windows";
constexpr size_t kErrorText = 200;

struct Frame {
  win::HINSTANCE instance = 0;
  win::HWND main = 0;
  win::HWND client = 0;                 // the dialog filling the main window's client area
  win::UINT toolbar_message = 0;
  win::UINT help_message = 0;
  win::HBRUSH gray = 0;
  std::vector<win::HWND> modeless;
};
thread_local Frame t_frame;

win::HBRUSH Gray() {
  if (t_frame.gray == 0) t_frame.gray = win::CreateSolidBrush(win::RGB(192, 192, 192));
  return t_frame.gray;
}

void Fill(win::HDC dc, int l, int t, int r, int b, win::HBRUSH brush) {
  const win::RECT rc{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
                    static_cast<int16_t>(b)};
  win::FillRect(dc, &rc, brush);
}

bool Framed(win::HWND child) {
  char cls[16] = {};
  win::GetClassName(child, cls, sizeof cls);
  const win::DWORD style = static_cast<win::DWORD>(win::GetWindowLong(child, win::GWL_STYLE));
  if (win::lstrcmpi(cls, "Edit") == 0 || win::lstrcmpi(cls, "ListBox") == 0 || win::lstrcmpi(cls, "ComboBox") == 0) {
    return true;
  }
  return win::lstrcmpi(cls, "Button") == 0 && (style & 0x0F) == win::BS_GROUPBOX;
}

}  // namespace

void WSL_Init(win::HINSTANCE instance) {
  t_frame.instance = instance;
  t_frame.toolbar_message = win::RegisterWindowMessage("BLDToolbarMessage");
  t_frame.help_message = win::RegisterWindowMessage("BLDHelpMessage");
}

void WSL_SetMainWindow(win::HWND main) { t_frame.main = main; }
win::UINT WSL_ToolbarMessage() { return t_frame.toolbar_message; }
win::UINT WSL_HelpMessage() { return t_frame.help_message; }

void WSL_ErrorBox(win::UINT id, const char* name) {
  char text[kErrorText + 1] = {};
  if (win::LoadString(t_frame.instance, id, text, static_cast<int>(kErrorText)) == 0) {
    win::MessageBox(0, "Cannot load string.", kCaption, win::MB_OK | win::MB_ICONHAND | win::MB_SYSTEMMODAL);
    return;
  }
  if (name != nullptr && std::strlen(text) + std::strlen(name) <= kErrorText) std::strcat(text, name);
  win::MessageBox(0, text, kCaption, win::MB_OK | win::MB_ICONHAND);
}

void WSL_AddModeless(win::HWND dialog) {
  if (dialog != 0 && std::find(t_frame.modeless.begin(), t_frame.modeless.end(), dialog) == t_frame.modeless.end()) {
    t_frame.modeless.push_back(dialog);
  }
}

void WSL_RemoveModeless(win::HWND dialog) {
  std::erase(t_frame.modeless, dialog);
}

bool WSL_FilterMessage(win::MSG* msg) {
  // A copy: a dialog that handles the message may remove itself from the list.
  const std::vector<win::HWND> dialogs = t_frame.modeless;
  for (win::HWND d : dialogs) {
    if (win::IsWindow(d) && win::IsDialogMessage(d, msg)) return true;
  }
  return false;
}

win::HWND WSL_CreateChildDialog(win::HWND frame, const char* name, win::DLGPROC proc) {
  if (t_frame.client != 0) {
    WSL_RemoveModeless(t_frame.client);
    win::DestroyWindow(t_frame.client);
    t_frame.client = 0;
  }
  const win::HWND d = win::CreateDialog(t_frame.instance, name, frame, proc);
  if (d == 0) {
    WSL_ErrorBox(WSL_kCannotCreateDialog, name);
    return 0;
  }
  t_frame.client = d;
  WSL_AddModeless(d);
  WSL_FillClient(frame);
  win::ShowWindow(d, win::SW_SHOWNORMAL);
  return d;
}

win::HWND WSL_ClientChild() { return t_frame.client; }

void WSL_FillClient(win::HWND frame) {
  if (t_frame.client == 0 || !win::IsWindow(t_frame.client)) return;
  win::RECT rc;
  win::GetClientRect(frame, &rc);
  win::MoveWindow(t_frame.client, 0, 0, rc.right - rc.left, rc.bottom - rc.top, win::TRUE);
}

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
    Fill(dc, l, b - 2, l + 2, b, Gray());     // the two outer corners
    Fill(dc, rt - 2, t, rt, t + 2, Gray());
  }
  win::DeleteObject(dark);
}

void WSL_End() {
  if (t_frame.gray != 0) win::DeleteObject(t_frame.gray);
  t_frame = Frame{};
}

KV_PROGRAM_END
