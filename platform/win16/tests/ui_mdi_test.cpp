// A frame with an MDI client, as a Windows 3.1 program builds one: children made, numbered,
// listed, activated, maximized, restored, cycled and closed through the client and the
// default procedures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/mdi.h"
#include "platform/win16/memory.h"
#include "platform/win16/menu.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

constexpr UINT kFirstChild = 100;

// Plain globals: the window procedures run on the machine's thread.
HWND g_client = 0;
std::vector<std::string>* g_log = nullptr;

std::string Title(HWND h) {
  char b[32] = {};
  GetWindowText(h, b, sizeof b);
  return b;
}

LRESULT FrameProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefFrameProc(h, g_client, msg, wp, lp); }

LRESULT ChildProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MDIACTIVATE && g_log) {
    g_log->push_back(Title(h) + (wp ? " on" : " off") + " new=" + Title(static_cast<HWND>(LOWORD(lp))) +
                     " old=" + Title(static_cast<HWND>(HIWORD(lp))));
  }
  return DefMDIChildProc(h, msg, wp, lp);
}

struct Mdi {
  HWND frame = 0;
  HMENU window_menu = 0;
};

// A frame with a menu bar whose "&Window" pop-up holds one item of its own, and its client.
Mdi MakeFrame() {
  testing::RegisterTestClass("MdiFrame", &FrameProc);
  testing::RegisterTestClass("MdiDoc", &ChildProc);
  Mdi m;
  m.frame = CreateWindow("MdiFrame", "Frame", WS_OVERLAPPEDWINDOW, 10, 10, 500, 400, 0, 0, 0, nullptr);
  const HMENU bar = CreateMenu();
  m.window_menu = CreatePopupMenu();
  AppendMenu(m.window_menu, MF_STRING, 50, "&Arrange");
  AppendMenu(bar, MF_POPUP, static_cast<UINT>(m.window_menu), "&Window");
  SetMenu(m.frame, bar);
  CLIENTCREATESTRUCT ccs;
  ccs.hWindowMenu = m.window_menu;
  ccs.idFirstChild = kFirstChild;
  g_client = CreateWindow(kMdiClientClass, nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 0, 0, m.frame,
                          static_cast<HMENU>(1), 0, &ccs);
  ShowWindow(m.frame, SW_SHOW);
  MoveWindow(m.frame, 10, 10, 520, 400, TRUE);   // WM_SIZE: the client fills the frame
  return m;
}

HWND NewChild(const char* title, DWORD style = 0, int16_t x = CW_USEDEFAULT) {
  MDICREATESTRUCT m;
  m.szClass = "MdiDoc";
  m.szTitle = title;
  m.x = x;
  m.y = x == CW_USEDEFAULT ? 0 : x;
  m.cx = CW_USEDEFAULT;
  m.style = style;
  return static_cast<HWND>(SendMessage(g_client, WM_MDICREATE, 0, static_cast<LPARAM>(FarPtrFrom(&m))));
}

HWND Active() { return static_cast<HWND>(LOWORD(static_cast<DWORD>(SendMessage(g_client, WM_MDIGETACTIVE, 0, 0)))); }
bool ActiveMaximized() { return HIWORD(static_cast<DWORD>(SendMessage(g_client, WM_MDIGETACTIVE, 0, 0))) != 0; }

// The Window pop-up's items after the frame's own, with "*" on the checked one.
std::vector<std::string> Listed(HMENU menu) {
  std::vector<std::string> out;
  for (int i = 1; i < GetMenuItemCount(menu); ++i) {
    char b[48] = {};
    GetMenuString(menu, static_cast<UINT>(i), b, sizeof b, MF_BYPOSITION);
    const bool checked = (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0;
    const UINT id = GetMenuItemID(menu, i);
    out.push_back(std::string(checked ? "*" : "") + b + (b[0] ? " " + std::to_string(id) : "-"));
  }
  return out;
}

// The colour of a child's caption once the screen has caught up.
COLORREF CaptionPixel(HWND child) {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  RECT r;
  GetWindowRect(child, &r);
  const HDC dc = GetDC(0);
  // Between the system-menu box and the title.
  const COLORREF c = GetPixel(dc, r.left + GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXSIZE) + 3,
                              r.top + GetSystemMetrics(SM_CYFRAME) + 3);
  ReleaseDC(0, dc);
  return c;
}

TEST(Mdi, ChildrenAreMadeNumberedListedAndActivatedThroughTheClient) {
  RunWindows([](WinEnv&) {
    RunAsTask([] {
      std::vector<std::string> log;
      g_log = &log;
      const Mdi m = MakeFrame();
      ASSERT_TRUE(IsMdiClient(g_client));
      RECT fc, cc;
      GetClientRect(m.frame, &fc);
      GetClientRect(g_client, &cc);
      EXPECT_EQ(fc.right, cc.right);
      EXPECT_EQ(fc.bottom, cc.bottom);

      const HWND a = NewChild("A");
      const HWND b = NewChild("B");
      const HWND c = NewChild("C");
      ASSERT_NE(a, 0);
      ASSERT_NE(c, 0);
      EXPECT_EQ(MdiClientOf(a), g_client);
      EXPECT_EQ(MdiClientOf(g_client), 0);
      EXPECT_EQ(GetDlgCtrlID(a), 100);
      EXPECT_EQ(GetDlgCtrlID(c), 102);
      const DWORD style = static_cast<DWORD>(GetWindowLong(b, GWL_STYLE));
      EXPECT_EQ(style & (WS_CHILD | WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX), WS_CHILD | WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX);
      EXPECT_TRUE(IsWindowVisible(b));
      RECT ra, rb;
      GetWindowRect(a, &ra);
      GetWindowRect(b, &rb);
      EXPECT_GT(rb.left, ra.left);   // cascaded
      EXPECT_GT(rb.top, ra.top);

      EXPECT_EQ(Active(), c);
      EXPECT_EQ(GetFocus(), c);
      EXPECT_EQ(GetTopWindow(g_client), c);
      EXPECT_EQ(Listed(m.window_menu), (std::vector<std::string>{"-", "&1 A 100", "&2 B 101", "*&3 C 102"}));
      // The old child hears first, each with the new and the old one.
      log.clear();
      SendMessage(g_client, WM_MDIACTIVATE, a, 0);
      EXPECT_EQ(log, (std::vector<std::string>{"C off new=A old=C", "A on new=A old=C"}));
      EXPECT_EQ(GetTopWindow(g_client), a);
      EXPECT_EQ(GetFocus(), a);
      // The caption shows the active child.
      const COLORREF on = GetSysColor(COLOR_ACTIVECAPTION), off = GetSysColor(COLOR_INACTIVECAPTION);
      ASSERT_NE(on, off);
      EXPECT_EQ(CaptionPixel(a), on);
      SendMessage(g_client, WM_MDIACTIVATE, c, 0);
      EXPECT_EQ(CaptionPixel(c), on);
      EXPECT_EQ(CaptionPixel(a), off);

      // A command with a child's id (the Window pop-up) activates it.
      SendMessage(m.frame, WM_COMMAND, 101, 0);
      EXPECT_EQ(Active(), b);
      SetWindowText(b, "Bee");
      EXPECT_EQ(Listed(m.window_menu), (std::vector<std::string>{"-", "&1 A 100", "*&2 Bee 101", "&3 C 102"}));

      // Destroying the active one activates the one behind it; ids close up.
      SendMessage(g_client, WM_MDIDESTROY, b, 0);
      EXPECT_FALSE(IsWindow(b));
      EXPECT_EQ(Active(), c);
      EXPECT_EQ(GetDlgCtrlID(c), 101);
      EXPECT_EQ(Listed(m.window_menu), (std::vector<std::string>{"-", "&1 A 100", "*&2 C 101"}));
      // Closing goes through the client too; a child destroyed directly is forgotten.
      SendMessage(c, WM_SYSCOMMAND, SC_CLOSE, 0);
      EXPECT_FALSE(IsWindow(c));
      EXPECT_EQ(Active(), a);
      DestroyWindow(a);
      EXPECT_EQ(Active(), 0);
      EXPECT_EQ(Listed(m.window_menu), (std::vector<std::string>{}));
      const HWND d = NewChild("D");
      EXPECT_EQ(Active(), d);
      EXPECT_EQ(GetDlgCtrlID(Active()), 100);
      g_log = nullptr;
      DestroyWindow(m.frame);
      EXPECT_FALSE(IsMdiClient(g_client));
    });
  });
}

TEST(Mdi, TheMaximizedStateGoesWithTheActiveChild) {
  RunWindows([](WinEnv&) {
    RunAsTask([] {
      const Mdi m = MakeFrame();
      const HWND a = NewChild("A", 0, 5);
      SendMessage(a, WM_SYSCOMMAND, SC_MAXIMIZE, 0);   // the maximize box
      EXPECT_TRUE(IsZoomed(a));
      EXPECT_TRUE(ActiveMaximized());
      RECT client, ra;
      GetClientRect(g_client, &client);
      GetClientRect(a, &ra);
      EXPECT_GE(ra.right, client.right - 2 * GetSystemMetrics(SM_CXFRAME));
      // A new child comes maximized and the old one is restored.
      const HWND b = NewChild("B");
      EXPECT_TRUE(IsZoomed(b));
      EXPECT_FALSE(IsZoomed(a));
      EXPECT_EQ(Active(), b);
      // Activating another hands the state on.
      SendMessage(g_client, WM_MDINEXT, 0, 0);
      EXPECT_EQ(Active(), a);
      EXPECT_TRUE(IsZoomed(a));
      EXPECT_FALSE(IsZoomed(b));
      // A maximized child follows the client's size.
      MoveWindow(m.frame, 10, 10, 600, 450, TRUE);
      GetClientRect(g_client, &client);
      GetClientRect(a, &ra);
      EXPECT_GE(ra.right, client.right - 2 * GetSystemMetrics(SM_CXFRAME));
      // Restored through the client, and maximized again through it.
      SendMessage(a, WM_SYSCOMMAND, SC_RESTORE, 0);
      EXPECT_FALSE(IsZoomed(a));
      EXPECT_FALSE(ActiveMaximized());
      SendMessage(g_client, WM_MDIMAXIMIZE, b, 0);   // not the active one: activated first
      EXPECT_EQ(Active(), b);
      EXPECT_TRUE(IsZoomed(b));
      // The maximized active one going: the next one takes over maximized.
      SendMessage(b, WM_CLOSE, 0, 0);
      EXPECT_EQ(Active(), a);
      EXPECT_TRUE(IsZoomed(a));
      // An icon opened from the Window pop-up is restored.
      SendMessage(a, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      EXPECT_TRUE(IsIconic(a));
      SendMessage(m.frame, WM_COMMAND, kFirstChild, 0);
      EXPECT_FALSE(IsIconic(a));
      DestroyWindow(m.frame);
    });
  });
}

TEST(Mdi, ControlKeysCloseAndCycleTheChildren) {
  RunWindows([](WinEnv&) {
    RunAsTask([] {
      const Mdi m = MakeFrame();
      const HWND a = NewChild("A");
      const HWND b = NewChild("B");
      const HWND c = NewChild("C");
      auto key = [](WPARAM vk) {
        MSG msg{};
        msg.hwnd = GetFocus();
        msg.message = WM_KEYDOWN;
        msg.wParam = vk;
        return TranslateMDISysAccel(g_client, &msg);
      };
      EXPECT_FALSE(key(VK_F6));   // no Ctrl
      NoteKey(VK_CONTROL, true);
      EXPECT_FALSE(key('A'));
      // Window order C, B, A: next goes to B and puts C at the bottom, then to A.
      EXPECT_TRUE(key(VK_F6));
      EXPECT_EQ(Active(), b);
      EXPECT_TRUE(key(VK_F6));
      EXPECT_EQ(Active(), a);
      EXPECT_TRUE(key(VK_F6));
      EXPECT_EQ(Active(), c);
      NoteKey(VK_SHIFT, true);
      EXPECT_TRUE(key(VK_F6));   // the previous: the bottom one
      EXPECT_EQ(Active(), a);
      NoteKey(VK_SHIFT, false);
      EXPECT_TRUE(key(VK_F4));
      EXPECT_FALSE(IsWindow(a));
      EXPECT_NE(Active(), 0);
      // A disabled active child takes no keys.
      EnableWindow(Active(), FALSE);
      EXPECT_FALSE(key(VK_F4));
      NoteKey(VK_CONTROL, false);
      // A press on an inactive child activates it.
      const HWND other = Active() == b ? c : b;
      SendMessage(other, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
      EXPECT_EQ(Active(), other);
      DestroyWindow(m.frame);
    });
  });
}

TEST(Mdi, WithoutAClientTheDefaultsAreDefWindowProcs) {
  RunWindows([](WinEnv&) {
    RunAsTask([] {
      testing::RegisterTestClass("Plain", [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        return msg == WM_CLOSE ? DefMDIChildProc(h, msg, wp, lp) : DefFrameProc(h, 0, msg, wp, lp);
      });
      const HWND w = CreateWindow("Plain", "P", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 0, nullptr);
      EXPECT_EQ(MdiClientOf(w), 0);
      SendMessage(w, WM_CLOSE, 0, 0);   // destroyed as DefWindowProc does
      EXPECT_FALSE(IsWindow(w));
    });
  });
}

}  // namespace
}  // namespace win
