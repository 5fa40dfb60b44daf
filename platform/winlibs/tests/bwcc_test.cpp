// BWCC in a Windows session: loading registers its classes, its controls keep the standard
// button's behaviour and draw in 3-D, its message box is a real modal box in the library's
// look (its buttons with their pictures on a gray face), its version a setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/memory.h"
#include "platform/win16/user.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/tests/win_fixture.h"
#include "platform/winlibs/bwcc.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;

COLORREF Pixel(int x, int y) {
  const gfx::Rgb p = ScreenImage().At(x, y);
  return RGB(p.r, p.g, p.b);
}

// What the test's message filter saw of the BWCC box.
struct Look {
  bool seen = false;
  std::string classes;
  COLORREF face = 0, text_back = 0;
  bool green_in_ok = false, red_in_cancel = false;
};
thread_local Look t_look;
thread_local std::string t_shot;   // where the filter writes the screen with the box up

bool AnyPixel(HWND w, COLORREF c) {
  RECT r;
  GetWindowRect(w, &r);
  const auto image = ScreenImage();
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const gfx::Rgb p = image.At(x, y);
      if (RGB(p.r, p.g, p.b) == c) return true;
    }
  return false;
}

LRESULT LookAtBox(int code, WPARAM wParam, LPARAM lParam) {
  const MSG* m = FarTo<MSG>(static_cast<DWORD>(lParam));
  if (code == MSGF_MESSAGEBOX && m && m->message == WM_TIMER && !t_look.seen) {
    const HWND box = GetParent(m->hwnd) == 0 ? FindWindow(nullptr, "KV Setup") : 0;
    if (box) {
      t_look.seen = true;
      UpdateWindow(box);
      RedrawScreen();
      for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[16] = {};
        GetClassName(c, cls, sizeof cls);
        if (std::string(cls) != "BorBtn") continue;
        t_look.classes += (t_look.classes.empty() ? "" : " ") + std::string(cls);
        if (GetDlgCtrlID(c) == IDOK) t_look.green_in_ok = AnyPixel(c, RGB(0, 128, 0));
        if (GetDlgCtrlID(c) == IDCANCEL) t_look.red_in_cancel = AnyPixel(c, RGB(255, 0, 0));
      }
      RECT r;
      GetClientRect(box, &r);
      POINT p{static_cast<int16_t>(r.right - 3), 3};
      ClientToScreen(box, &p);
      t_look.face = Pixel(p.x, p.y);
      RECT t;
      GetWindowRect(GetDlgItem(box, 0xFFFF), &t);
      t_look.text_back = Pixel(t.right - 2, t.bottom - 2);
      if (!t_shot.empty()) WriteScreenshot(t_shot);
    }
  }
  return CallNextHookEx(0, code, wParam, lParam);
}

TEST(Bwcc, ControlsBoxAndVersion) {
  char tmpl[] = "/tmp/kv_bwcc_test_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  RunWindows([&](testing::WinEnv& env) {
    RegisterBwcc();
    env.dos.AddFile("C:\\WINDOWS\\SYSTEM\\BWCC.DLL", MakeStubFile("BWCC"));
    testing::RegisterTestClass("HOST", DefWindowProc);
    RunAsTask([&] {
      WNDCLASS wc;
      EXPECT_FALSE(GetClassInfo(0, "BorBtn", &wc));   // not before the library is loaded
      const HINSTANCE lib = LoadLibrary("BWCC.DLL");
      ASSERT_GT(lib, 32);
      for (const char* c : {"BorBtn", "BorCheck", "BorRadio", "BorShade", "BorStatic"})
        EXPECT_TRUE(GetClassInfo(0, c, &wc)) << c;

      using VersionFn = WORD (*)();
      auto version = reinterpret_cast<VersionFn>(GetProcAddress(lib, kOrdBWCCGetVersion));
      ASSERT_NE(version, nullptr);
      EXPECT_GE(version() >> 8, 1);
      SetBwccVersion(0x0010);
      EXPECT_EQ(version(), 0x0010);

      const HWND host = CreateWindow("HOST", "BWCC", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 20,
                                     20, 300, 160, 0, 0, 0, nullptr);
      const HWND ok = CreateWindow("BorBtn", "OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 10,
                                   10, 80, 30, host, HMENU{1}, 0, nullptr);
      const HWND check = CreateWindow("BorCheck", "Backup", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                                      10, 50, 120, 20, host, HMENU{2}, 0, nullptr);
      const HWND radio = CreateWindow("BorRadio", "Modify", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON,
                                      10, 80, 120, 20, host, HMENU{3}, 0, nullptr);
      ASSERT_TRUE(ok && check && radio);
      SendMessage(check, BM_SETCHECK, BST_CHECKED, 0);
      EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
      UpdateWindow(host);
      RedrawScreen();
      // The push button's face is gray with a white top edge and a dark bottom edge.
      POINT p{10, 10};
      ClientToScreen(host, &p);
      EXPECT_EQ(Pixel(p.x, p.y), RGB(255, 255, 255));
      EXPECT_EQ(Pixel(p.x + 40, p.y + 29), RGB(128, 128, 128));
      EXPECT_EQ(Pixel(p.x + 5, p.y + 5), RGB(192, 192, 192));
      EXPECT_TRUE(WriteScreenshot(dir + "/bwcc.png"));

      // The message box is modal and answered like any box.
      Script s;
      s.Answer("No");
      RunScript(s);
      EXPECT_EQ(BWCCMessageBox(host, "Replace the file?", "KV Setup",
                               MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL),
                IDNO);
      EXPECT_TRUE(ScriptFailure().empty()) << ScriptFailure();
      ASSERT_FALSE(MessageBoxLog().empty());
      EXPECT_EQ(MessageBoxLog().back().caption, "KV Setup");

      // BWCC's look: its buttons with their pictures on the gray face, seen while the box is
      // up (from the box's own modal loop, at a timer set before it).
      t_look = Look{};
      t_shot = dir + "/bwcc_box.png";
      const HHOOK hook = SetWindowsHookEx(WH_MSGFILTER, LookAtBox, 0, GetCurrentTask());
      SetTimer(host, 7, 100, nullptr);
      Script s2;
      s2.Wait(400).Answer("Cancel");
      RunScript(s2);
      EXPECT_EQ(BWCCMessageBox(host, "Cannot create dialog box", "KV Setup", MB_OKCANCEL | MB_ICONSTOP),
                IDCANCEL);
      KillTimer(host, 7);
      UnhookWindowsHookEx(hook);
      EXPECT_TRUE(ScriptFailure().empty()) << ScriptFailure();
      EXPECT_TRUE(t_look.seen);
      EXPECT_EQ(t_look.classes, "BorBtn BorBtn");
      EXPECT_EQ(t_look.face, RGB(192, 192, 192));
      EXPECT_EQ(t_look.text_back, RGB(192, 192, 192));
      EXPECT_TRUE(t_look.green_in_ok);
      EXPECT_TRUE(t_look.red_in_cancel);
      DestroyWindow(host);
      FreeLibrary(lib);
    });
  });
  EXPECT_GT(std::filesystem::file_size(dir + "/bwcc.png"), 500u);
  EXPECT_GT(std::filesystem::file_size(dir + "/bwcc_box.png"), 500u);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace win
