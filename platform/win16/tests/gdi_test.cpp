// GDI: pixel rules, clipping, objects, text metrics, painting order and the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A memory DC over a white colour bitmap of w x h.
struct MemCanvas {
  HDC dc = 0;
  HBITMAP bm = 0;
  HGDIOBJ old = 0;
  int w, h;
  MemCanvas(int width, int height) : w(width), h(height) {
    std::vector<COLORREF> px(static_cast<size_t>(w) * h, kWhite);
    dc = CreateCompatibleDC(0);
    bm = CreateBitmapFromPixels(w, h, px.data());
    old = SelectObject(dc, bm);
  }
  ~MemCanvas() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  // The pixels as a picture: '#' black, '.' white, '?' other.
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (int y = 0; y < h; ++y) {
      std::string row;
      for (int x = 0; x < w; ++x) {
        const COLORREF c = GetPixel(dc, x, y);
        row += c == kBlack ? '#' : c == kWhite ? '.' : '?';
      }
      out.push_back(row);
    }
    return out;
  }
};

HBRUSH Black() { return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)); }

TEST(GdiPixels, FillRectRectangleAndLinesFollowWindowsEdges) {
  struct Case {
    const char* name;
    void (*draw)(HDC);
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"FillRect leaves right and bottom",
       [](HDC dc) {
         RECT r{1, 1, 4, 3};
         FillRect(dc, &r, Black());
       },
       {"......", ".###..", ".###..", "......"}},
      {"Rectangle outlines inside, white brush",
       [](HDC dc) { Rectangle(dc, 0, 0, 5, 3); },
       {"#####.", "#...#.", "#####.", "......"}},
      {"Rectangle with NULL_PEN fills one less",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         Rectangle(dc, 1, 0, 5, 3);
       },
       {".###..", ".###..", "......", "......"}},
      {"LineTo stops before the end point",
       [](HDC dc) {
         MoveTo(dc, 0, 1);
         LineTo(dc, 4, 1);
       },
       {"......", "####..", "......", "......"}},
      {"FrameRect one pixel",
       [](HDC dc) {
         RECT r{0, 0, 4, 4};
         FrameRect(dc, &r, Black());
       },
       {"####..", "#..#..", "#..#..", "####.."}},
  };
  RunWindows([&](WinEnv&) {
    for (const Case& c : cases) {
      MemCanvas m(6, 4);
      c.draw(m.dc);
      EXPECT_EQ(m.Rows(), c.want) << c.name;
    }
  });
}

TEST(GdiPixels, ClipRegionIsCopiedAndLimitsDrawing) {
  RunWindows([](WinEnv&) {
    MemCanvas m(6, 2);
    const HRGN rgn = CreateRectRgn(2, 0, 4, 2);
    EXPECT_EQ(SelectClipRgn(m.dc, rgn), SIMPLEREGION);
    EXPECT_TRUE(DeleteObject(rgn));   // the DC keeps its own copy
    RECT all{0, 0, 6, 2};
    FillRect(m.dc, &all, Black());
    EXPECT_EQ(m.Rows(), (std::vector<std::string>{"..##..", "..##.."}));
    SelectClipRgn(m.dc, 0);
    FillRect(m.dc, &all, Black());
    EXPECT_EQ(m.Rows(), (std::vector<std::string>{"######", "######"}));
  });
}

TEST(GdiObjects, StockSelectionAndDeletion) {
  RunWindows([](WinEnv&) {
    EXPECT_FALSE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    const HBRUSH b = CreateSolidBrush(RGB(192, 192, 192));
    const HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ old = SelectObject(dc, b);
    EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
    EXPECT_FALSE(DeleteObject(b));    // still selected
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(b));    // gone
    // A bitmap selected in one memory DC cannot be selected into another.
    const HBITMAP bm = CreateBitmap(4, 4, 1, 8, nullptr);
    const HDC dc2 = CreateCompatibleDC(0);
    EXPECT_NE(SelectObject(dc, bm), 0);
    EXPECT_EQ(SelectObject(dc2, bm), 0);
    BITMAP info;
    EXPECT_EQ(GetObject(bm, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 4);
    DeleteDC(dc);
    DeleteDC(dc2);
    EXPECT_TRUE(DeleteObject(bm));
    EXPECT_EQ(GdiObjectCount(), 0);
  });
}

TEST(GdiText, FixedMetricsAndExtents) {
  RunWindows([](WinEnv&) {
    const HDC dc = GetDC(0);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 16);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, 16);
    EXPECT_EQ(tm.tmAveCharWidth, 8);
    EXPECT_EQ(LOWORD(GetTextExtent(dc, "12345678", 8)), 64);
    SelectObject(dc, GetStockObject(OEM_FIXED_FONT));
    GetTextMetrics(dc, &tm);
    EXPECT_EQ(tm.tmCharSet, OEM_CHARSET);
    // 8 point at 96 dpi asked as a character height.
    const HFONT f = CreateFont(-(8 * GetDeviceCaps(dc, LOGPIXELSY) / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0,
                               ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    SelectObject(dc, f);
    GetTextMetrics(dc, &tm);
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 10);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    EXPECT_TRUE(DeleteObject(f));
    // DrawText: "&&" is one "&", "&F" underlines F and takes one cell.
    RECT r{0, 0, 200, 20};
    DrawText(dc, "A&&B &File", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(r.right, 8 * 8);
    ReleaseDC(0, dc);
  });
}

thread_local std::vector<UINT> t_seen;

LRESULT PaintProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT || msg == WM_ERASEBKGND || msg == WM_TIMER || msg == WM_USER) t_seen.push_back(msg);
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

TEST(GdiPaint, PaintComesAfterPostedMessagesAndBeforeTimers) {
  RunWindows([](WinEnv&) {
    RunAsTask([] {
      t_seen.clear();
      testing::RegisterTestClass("PaintTest", PaintProc);
      const HWND h = CreateWindow("PaintTest", "Paint", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150, 0,
                                  0, 0, nullptr);
      ASSERT_NE(h, 0);
      SetTimer(h, 1, 1, nullptr);
      testing::SpinFor(5);
      PostMessage(h, WM_USER, 0, 0);
      MSG m;
      for (int i = 0; i < 3 && GetMessage(&m, 0, 0, 0); ++i) DispatchMessage(&m);
      EXPECT_EQ(t_seen, (std::vector<UINT>{WM_USER, WM_PAINT, WM_ERASEBKGND, WM_TIMER}));
      RECT u;
      EXPECT_FALSE(GetUpdateRect(h, &u, FALSE));
      InvalidateRect(h, nullptr, FALSE);
      EXPECT_TRUE(GetUpdateRect(h, &u, FALSE));
      t_seen.clear();
      UpdateWindow(h);
      EXPECT_EQ(t_seen, (std::vector<UINT>{WM_PAINT}));
      KillTimer(h, 1);
      DestroyWindow(h);
    });
  });
}

TEST(GdiScreen, ScreenshotShowsFrameCaptionClientAndIcon) {
  RunWindows([](WinEnv&) {
    RunAsTask([] {
      testing::RegisterTestClass("ShotTest", PaintProc);
      const HWND h = CreateWindow("ShotTest", "Shot", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 240, 160, 0, 0,
                                  0, nullptr);
      SetClassWord(h, GCW_HBRBACKGROUND, static_cast<WORD>(COLOR_WINDOW + 1));
      InvalidateRect(h, nullptr, TRUE);
      PaintAllNow();
      const gfx::Image& img = ScreenImage();
      EXPECT_EQ(img.width, 640);
      EXPECT_EQ(img.At(40, 30), (gfx::Rgb{0, 0, 0}));          // the frame's outer line
      EXPECT_EQ(img.At(90, 38), (gfx::Rgb{0, 0, 128}));        // the active caption
      POINT p{5, 5};
      ClientToScreen(h, &p);
      EXPECT_EQ(img.At(p.x, p.y), (gfx::Rgb{255, 255, 255}));  // erased with the window colour
      EXPECT_EQ(img.At(5, 5), (gfx::Rgb{192, 192, 192}));      // the desktop
      const std::string path = ::testing::TempDir() + "gdi_shot.png";
      EXPECT_TRUE(WriteScreenshot(path));
      std::remove(path.c_str());
      const std::string dump = StructuralDump();
      EXPECT_NE(dump.find("ShotTest \"Shot\""), std::string::npos) << dump;
      ShowWindow(h, SW_MINIMIZE);
      RECT ir;
      GetWindowRect(h, &ir);
      EXPECT_EQ(ir.right - ir.left, 32);
      EXPECT_GT(ir.top, 380);
      DestroyWindow(h);
    });
  });
}

}  // namespace
}  // namespace win
