// USER's painting as the metrics and the system font lay it out: menu bars, the non-client
// layout of windows of each style.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/menu.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

LRESULT PlainProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(h, msg, wp, lp); }

// The width the system font gives a text, and its average character width.
int SystemFontWidth(const std::string& text, int* avg) {
  const HDC dc = GetDC(0);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SIZE s;
  GetTextExtentPoint(dc, text.c_str(), static_cast<int>(text.size()), &s);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  ReleaseDC(0, dc);
  *avg = tm.tmAveCharWidth;
  return s.cx;
}

TEST(MenuBar, ItemsAreAsWideAsTheirTextInTheSystemFontAndTheLastIsCutAtTheFrame) {
  struct Item {
    const char* text;   // as appended
    const char* shown;  // as the bar draws it
  };
  const std::vector<Item> items = {
      {"&File", "File"},        // the prefix takes no room
      {"WWWW", "WWWW"},         // wide letters...
      {"iiii", "iiii"},         // ...and narrow ones: the font is proportional
      {"A&&B", "A&B"},          // "&&" is one ampersand
      {"&Go\tAlt+G", "Go"},     // nothing after a tab
  };
  std::vector<RECT> rects;
  std::vector<int> want;
  int avg = 0;
  int frame = 0, window_width = 0;
  RunWindows([&](WinEnv&) {
    RunAsTask([&] {
      testing::RegisterTestClass("BARW", PlainProc);
      const HMENU bar = CreateMenu();
      for (const Item& it : items) AppendMenu(bar, MF_STRING, 1, it.text);
      AppendMenu(bar, MF_STRING, 2, "A last item that runs past the window's right frame");
      const HWND w = CreateWindow("BARW", "Bar", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, bar, 0, nullptr);
      rects = MenuBarItemRects(w);
      for (const Item& it : items) want.push_back(SystemFontWidth(it.shown, &avg));
      frame = GetSystemMetrics(SM_CXFRAME);
      window_width = 300;
      DestroyWindow(w);
    });
  });
  ASSERT_EQ(rects.size(), items.size() + 1);
  int x = frame;
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].text);
    EXPECT_EQ(rects[i].left, x);
    EXPECT_EQ(rects[i].right - rects[i].left, want[i] + 2 * avg);
    x = rects[i].right;
  }
  EXPECT_GT(rects[1].right - rects[1].left, rects[2].right - rects[2].left);
  EXPECT_EQ(rects.back().right, window_width - frame);
  for (const RECT& r : rects) {
    EXPECT_EQ(r.top, frame + GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER));
    EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(SM_CYMENU) - 1);
  }
}

// AdjustWindowRect and the window's own layout agree for every kind of frame, with and without
// a menu bar: a window made as large as AdjustWindowRect says has the client area asked for.
TEST(NonClient, AdjustWindowRectAndTheClientAreaAgreeForEveryFrame) {
  struct Case {
    const char* name;
    DWORD style;
    bool menu;
  };
  const std::vector<Case> cases = {
      {"overlapped", WS_OVERLAPPED | WS_CAPTION, false},
      {"overlapped with a menu", WS_OVERLAPPEDWINDOW, true},
      {"sizing frame", WS_POPUP | WS_THICKFRAME | WS_CAPTION, false},
      {"dialog frame", WS_POPUP | WS_DLGFRAME, false},
      {"border", WS_POPUP | WS_BORDER, false},
      {"bare pop-up", WS_POPUP, false},
  };
  std::vector<std::pair<RECT, RECT>> got;   // asked client, client as made
  RunWindows([&](WinEnv&) {
    RunAsTask([&] {
      testing::RegisterTestClass("ADJ", PlainProc);
      for (const Case& c : cases) {
        RECT r{0, 0, 200, 120};
        AdjustWindowRect(&r, c.style, c.menu ? TRUE : FALSE);
        HMENU bar = 0;
        if (c.menu) {
          bar = CreateMenu();
          AppendMenu(bar, MF_STRING, 1, "&File");
        }
        const HWND w = CreateWindow("ADJ", "Adjusted", c.style | WS_VISIBLE, 50 + r.left, 50 + r.top,
                                    r.right - r.left, r.bottom - r.top, 0, bar, 0, nullptr);
        RECT client;
        GetClientRect(w, &client);
        POINT origin = MakePoint(0, 0);
        ClientToScreen(w, &origin);
        got.emplace_back(RECT{0, 0, 200, 120}, RECT{static_cast<int16_t>(origin.x - 50),
                                                    static_cast<int16_t>(origin.y - 50), client.right,
                                                    client.bottom});
        DestroyWindow(w);
      }
    });
  });
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(got[i].second.left, 0);      // the client sits where it was asked to
    EXPECT_EQ(got[i].second.top, 0);
    EXPECT_EQ(got[i].second.right, got[i].first.right);
    EXPECT_EQ(got[i].second.bottom, got[i].first.bottom);
  }
}

}  // namespace
}  // namespace win
