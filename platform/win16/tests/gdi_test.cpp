// GDI: pixel rules, clipping, objects, text metrics, painting order and the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/tests/win_fixture.h"
#include "platform/sim/testing.h"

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

// Polygons are filled and outlined with every edge; a pattern brush starts at the brush
// origin; MoveTo answers the old position.
TEST(GdiPixels, PolygonsPatternsAndPositions) {
  RunWindows([](WinEnv&) {
    {
      MemCanvas m(6, 4);
      SelectObject(m.dc, GetStockObject(BLACK_BRUSH));
      const POINT square[4] = {MakePoint(1, 0), MakePoint(4, 0), MakePoint(4, 3), MakePoint(1, 3)};
      Polygon(m.dc, square, 4);
      EXPECT_EQ(m.Rows(), (std::vector<std::string>{".####.", ".####.", ".####.", ".####."}));
    }
    {
      // One black pixel at the pattern's top left, then the same fill with the origin moved.
      std::vector<COLORREF> px(64, kWhite);
      px[0] = kBlack;
      const HBITMAP pattern = CreateBitmapFromPixels(8, 8, px.data());
      const HBRUSH brush = CreatePatternBrush(pattern);
      MemCanvas m(8, 8);
      RECT r{0, 0, 8, 8};
      FillRect(m.dc, &r, brush);
      EXPECT_EQ(m.Rows()[0], "#.......");
      SetBrushOrg(m.dc, 2, 3);
      UnrealizeObject(brush);
      FillRect(m.dc, &r, brush);
      EXPECT_EQ(m.Rows()[0], "........");
      EXPECT_EQ(m.Rows()[3], "..#.....");
      EXPECT_TRUE(DeleteObject(brush));
      EXPECT_TRUE(DeleteObject(pattern));
    }
    MemCanvas m(2, 2);
    MoveTo(m.dc, 1, 2);
    EXPECT_EQ(MoveTo(m.dc, 5, 6), static_cast<DWORD>(MAKELONG(1, 2)));
  });
}

// Text placement: TA_BASELINE puts the baseline at y (the cell's top is y - ascent);
// ETO_CLIPPED keeps the ink inside its rectangle, for gauges whose halves differ.
TEST(GdiText, BaselineAlignmentAndClippedText) {
  RunWindows([](WinEnv&) {
    MemCanvas top(40, 40), base(40, 40), clipped(40, 20);
    for (HDC dc : {top.dc, base.dc, clipped.dc}) SetBkMode(dc, TRANSPARENT);
    TEXTMETRIC tm;
    GetTextMetrics(top.dc, &tm);
    TextOut(top.dc, 2, 5, "Ag", 2);
    SetTextAlign(base.dc, TA_BASELINE);
    TextOut(base.dc, 2, 5 + tm.tmAscent, "Ag", 2);
    EXPECT_EQ(top.Rows(), base.Rows());
    const RECT r{0, 0, 6, 20};
    ExtTextOut(clipped.dc, 0, 0, ETO_CLIPPED, &r, "MMMM", 4, nullptr);
    int inside = 0;
    for (const std::string& row : clipped.Rows()) {
      EXPECT_EQ(row.find('#', 6), std::string::npos) << row;
      inside += static_cast<int>(std::count(row.begin(), row.begin() + 6, '#'));
    }
    EXPECT_GT(inside, 0);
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
    EXPECT_EQ(InvalidHandleCalls(), std::vector<std::string>{testing::InvalidHandleLine("DeleteObject", "HGDIOBJ", b)});
    ClearInvalidHandleCalls();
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

// The fonts' metrics are those of the packaged bitmap fonts; layouts branch on them, so they
// are pinned here: the system font (height 16, ascent 13, average width 7 as at VGA), the
// stock fonts, and CreateFont's matching of faces and heights.
TEST(GdiText, FontMetricsArePinned) {
  struct Case {
    const char* what;
    int stock;                     // or -1: CreateFont with the fields below
    int height, weight;
    BYTE charset, pitch_family;
    const char* face;
    int tm_height, ascent, internal, avg, max, tm_weight;
    bool variable;
    BYTE tm_charset, family;
  };
  const Case cases[] = {
      {"system", SYSTEM_FONT, 0, 0, 0, 0, "", 16, 13, 2, 7, 15, FW_BOLD, true, ANSI_CHARSET, FF_SWISS},
      {"oem fixed", OEM_FIXED_FONT, 0, 0, 0, 0, "", 16, 13, 3, 8, 8, FW_NORMAL, false, OEM_CHARSET, FF_MODERN},
      {"ansi variable", ANSI_VAR_FONT, 0, 0, 0, 0, "", 12, 10, 1, 6, 11, FW_NORMAL, true, ANSI_CHARSET, FF_SWISS},
      {"ansi fixed", ANSI_FIXED_FONT, 0, 0, 0, 0, "", 13, 10, 1, 7, 7, FW_NORMAL, false, ANSI_CHARSET, FF_MODERN},
      // 8 point at 96 dpi asked as a character height.
      {"Arial 8 pt", -1, -10, FW_NORMAL, ANSI_CHARSET, 0, "Arial", 12, 10, 2, 6, 11, FW_NORMAL, true, ANSI_CHARSET,
       FF_SWISS},
      // A character height of 33: the nearest em is 34.
      {"bold Arial 33", -1, -33, FW_BOLD, ANSI_CHARSET, 0, "Arial", 35, 28, 1, 19, 33, FW_BOLD, true, ANSI_CHARSET,
       FF_SWISS},
      // 13 lies between ems 12 and 14: the smaller wins.
      {"Times New Roman -13", -1, -13, FW_NORMAL, ANSI_CHARSET, 0, "Times New Roman", 14, 11, 2, 6, 14, FW_NORMAL,
       true, ANSI_CHARSET, FF_ROMAN},
      // A positive height asks the cell: 16 lies between cells 15 and 17.
      {"Courier New 16", -1, 16, FW_NORMAL, ANSI_CHARSET, 0, "Courier New", 15, 12, 1, 9, 9, FW_NORMAL, false,
       ANSI_CHARSET, FF_MODERN},
      // Unknown faces go by family and pitch; the system face is always bold.
      {"unknown roman", -1, -12, FW_NORMAL, ANSI_CHARSET, FF_ROMAN, "Zapf", 14, 11, 2, 6, 14, FW_NORMAL, true,
       ANSI_CHARSET, FF_ROMAN},
      {"unknown fixed", -1, -12, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH, "Zapf", 13, 10, 1, 7, 7, FW_NORMAL, false,
       ANSI_CHARSET, FF_MODERN},
      {"system by name", -1, 0, FW_NORMAL, ANSI_CHARSET, 0, "System", 16, 13, 2, 7, 15, FW_BOLD, true,
       ANSI_CHARSET, FF_SWISS},
      // OEM characters come from the code page 437 glyphs, scaled to the asked cell.
      {"terminal", -1, 12, FW_NORMAL, OEM_CHARSET, FIXED_PITCH, "Terminal", 12, 10, 2, 6, 6, FW_NORMAL, false,
       OEM_CHARSET, FF_MODERN},
  };
  RunWindows([&](WinEnv&) {
    const HDC dc = GetDC(0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const HFONT f = c.stock >= 0 ? static_cast<HFONT>(GetStockObject(c.stock))
                                   : CreateFont(c.height, 0, 0, 0, c.weight, 0, 0, 0, c.charset, 0, 0, 0,
                                                c.pitch_family, c.face);
      ASSERT_NE(f, 0);
      const HGDIOBJ old = SelectObject(dc, f);
      TEXTMETRIC tm;
      ASSERT_TRUE(GetTextMetrics(dc, &tm));
      EXPECT_EQ(tm.tmHeight, c.tm_height);
      EXPECT_EQ(tm.tmAscent, c.ascent);
      EXPECT_EQ(tm.tmDescent, c.tm_height - c.ascent);
      EXPECT_EQ(tm.tmInternalLeading, c.internal);
      EXPECT_EQ(tm.tmExternalLeading, 0);
      EXPECT_EQ(tm.tmAveCharWidth, c.avg);
      EXPECT_EQ(tm.tmMaxCharWidth, c.max);
      EXPECT_EQ(tm.tmWeight, c.tm_weight);
      EXPECT_EQ((tm.tmPitchAndFamily & 1) != 0, c.variable);
      EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, c.family);
      EXPECT_EQ(tm.tmCharSet, c.tm_charset);
      EXPECT_EQ(HIWORD(GetTextExtent(dc, "x", 1)), c.tm_height);
      SelectObject(dc, old);
      if (c.stock < 0) {
        EXPECT_TRUE(DeleteObject(f));
      }
    }
    ReleaseDC(0, dc);
  });
}

// Proportional faces measure each character by its own advance, and every measuring call
// agrees with the others and with what is drawn.
TEST(GdiText, ProportionalWidths) {
  RunWindows([](WinEnv&) {
    const HDC dc = GetDC(0);
    // The system font's digits are all 8 wide (6.110 measures "12345678").
    EXPECT_EQ(LOWORD(GetTextExtent(dc, "12345678", 8)), 64);
    EXPECT_LT(LOWORD(GetTextExtent(dc, "iiii", 4)), LOWORD(GetTextExtent(dc, "MMMM", 4)));
    int16_t widths[256];
    ASSERT_TRUE(GetCharWidth(dc, 0, 255, widths));
    const char* text = "Kestrova KV Installation";
    int sum = 0;
    for (const char* p = text; *p; ++p) sum += widths[static_cast<BYTE>(*p)];
    EXPECT_EQ(LOWORD(GetTextExtent(dc, text, -1)), sum);
    // DrawText: "&&" is one "&", "&F" underlines F and takes no room of its own.
    RECT r{0, 0, 200, 20};
    DrawText(dc, "A&&B &File", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(r.right, LOWORD(GetTextExtent(dc, "A&B File", -1)));
    EXPECT_EQ(r.bottom, 16);
    // A fixed face keeps one advance.
    SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    EXPECT_EQ(LOWORD(GetTextExtent(dc, "iiii", 4)), LOWORD(GetTextExtent(dc, "MMMM", 4)));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    ReleaseDC(0, dc);
  });
}

// Word breaks fall where the measured words stop fitting, not after a count of characters.
TEST(GdiText, WordBreakByMeasuredWidth) {
  RunWindows([](WinEnv&) {
    const HDC dc = GetDC(0);
    const int wide = LOWORD(GetTextExtent(dc, "MMMM", 4));
    const int narrow = LOWORD(GetTextExtent(dc, "iiii iiii", 9));
    // Two narrow words fit on one line as wide as four M's; two wide words need two lines.
    ASSERT_LE(narrow, wide);
    struct Case {
      const char* text;
      int lines;
    } cases[] = {{"iiii iiii", 1}, {"MMMM MMMM", 2}, {"MMMM\nii", 2}, {"MMMMMMMM", 2}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      RECT r{0, 0, static_cast<int16_t>(wide), 0};
      EXPECT_EQ(DrawText(dc, c.text, -1, &r, DT_CALCRECT | DT_WORDBREAK), 16 * c.lines);
      EXPECT_LE(r.right, wide);
    }
    ReleaseDC(0, dc);
  });
}

// Dialog base units come from the system font: its average width and its height.
TEST(GdiText, DialogBaseUnitsFollowTheSystemFont) {
  RunWindows([](WinEnv&) {
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(7, 16));
  });
}

// Text is drawn from the font's own glyphs: an opaque run paints its whole extent with the
// background, and the ink of "I" in the system font is a column inside its advance.
TEST(GdiText, DrawnRunCoversItsExtent) {
  RunWindows([](WinEnv&) {
    MemCanvas c(40, 16);
    SetBkColor(c.dc, kBlack);
    SetTextColor(c.dc, RGB(255, 0, 0));   // ink shows as '?', background as '#'
    const int w = LOWORD(GetTextExtent(c.dc, "I", 1));
    TextOut(c.dc, 0, 0, "I", 1);
    const auto rows = c.Rows();
    int ink = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 40; ++x) {
        const char p = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
        if (x >= w) EXPECT_EQ(p, '.') << x << "," << y;   // untouched past the advance
        else EXPECT_NE(p, '.') << x << "," << y;          // ink or background inside it
        if (p == '?') ++ink;
      }
    }
    EXPECT_GT(ink, 0);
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

// ScrollWindow moves the pixels, leaves the uncovered band to a later WM_PAINT, and without a
// scroll rectangle moves the children too; with one, the children stay.
TEST(GdiPaint, ScrollWindowMovesPixelsChildrenAndInvalidatesTheRest) {
  RunWindows([](WinEnv&) {
    RunAsTask([] {
      testing::RegisterTestClass("ScrollTest", DefWindowProc);
      const HWND h = CreateWindow("ScrollTest", "Scroll", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150, 0, 0, 0,
                                  nullptr);
      const HWND child = CreateWindow("Static", "", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 100, 40, 20, 20, h, 1, 0,
                                      nullptr);
      UpdateWindow(h);
      UpdateWindow(child);
      const HDC dc = GetDC(h);
      RECT mark{5, 30, 15, 32};
      FillRect(dc, &mark, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      RECT client;
      GetClientRect(h, &client);
      ScrollWindow(h, 0, -10, nullptr, nullptr);
      EXPECT_EQ(GetPixel(dc, 5, 20), kBlack);
      EXPECT_EQ(GetPixel(dc, 14, 21), kBlack);
      RECT u;
      ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
      EXPECT_EQ(u.top, client.bottom - 10);
      EXPECT_EQ(u.bottom, client.bottom);
      RECT cr;
      GetWindowRect(child, &cr);
      POINT o = MakePoint(0, 0);
      ClientToScreen(h, &o);
      EXPECT_EQ(cr.top - o.y, 30);
      UpdateWindow(h);
      RECT part{0, 0, 50, 100};
      ScrollWindow(h, 0, -10, &part, nullptr);
      GetWindowRect(child, &cr);
      EXPECT_EQ(cr.top - o.y, 30);   // outside the scrolled rectangle, and not moved
      ReleaseDC(h, dc);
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
      const sim::testing::TempFolder temp;
      EXPECT_TRUE(WriteScreenshot(temp.File("gdi_shot.png")));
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
