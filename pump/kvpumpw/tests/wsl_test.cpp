// The window support library on a Windows session of its own: bitmaps and icons, 3-D button
// faces, scrolled windows, fonts and brushes as window properties, the frame's layout, the
// child dialog's template, the colour options, F1 and Shift+F1, and the modeless list. The
// session runs in strict mode: a font, brush or block the library failed to let go fails it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/mdi.h"
#include "platform/win16/memory.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/script.h"
#include "platform/win16/tests/win_fixture.h"
#include "platform/win16/user.h"
#include "pump/kvpumpw/wsl.h"

namespace kvpumpw {
namespace {

using win::testing::RunAsTask;
using win::testing::RunWindows;
using win::testing::WinEnv;

// GetPixel is compared with these values exactly. In the button tests black is the outline, white
// the lit edge, dark gray the shaded edge and light gray the face.
constexpr win::COLORREF kBlack = win::RGB(0, 0, 0);
constexpr win::COLORREF kWhite = win::RGB(255, 255, 255);
constexpr win::COLORREF kDark = win::RGB(128, 128, 128);
constexpr win::COLORREF kLight = win::RGB(192, 192, 192);

// One character stands for one pixel, so a width of 4 and a height of 4 give four rows of four
// equal characters. A single colour lets a test tell by any pixel inside which picture was drawn.
win::PictureSpec Solid(char colour, int w, int h) {
  win::PictureSpec p;
  for (int y = 0; y < h; ++y) p.rows.push_back(std::string(static_cast<size_t>(w), colour));
  return p;
}

// Adds WS_VISIBLE to the given style, so callers name just the item's own bits. Position and size
// are narrowed to the 16 bits that a dialog template holds.
win::DialogItemSpec Item(const char* cls, const char* text, win::WORD id, win::DWORD style, int x, int y, int cx, int cy) {
  return win::DialogItemSpec{cls, text, id, style | win::WS_VISIBLE, static_cast<int16_t>(x), static_cast<int16_t>(y),
                             static_cast<int16_t>(cx), static_cast<int16_t>(cy)};
}

// Bitmaps and icons of solid colours, a pane dialog made as a pop-up in its template, a menu.
void Resources() {
  // The three icons differ in colour, so a pixel shows which state's image was used. They and the
  // bitmap are far smaller than the faces they are drawn on, which tells a copied picture from a
  // stretched one.
  win::ResourceSet r;
  r.bitmaps["DOT"] = Solid('0', 2, 2);
  r.icons["UP"] = Solid('A', 4, 4);
  r.icons["DOWN"] = Solid('9', 4, 4);
  r.icons["OFF"] = Solid('C', 4, 4);
  win::DialogSpec pane;
  // Deliberately a captioned pop-up: WSL_CreateChildDialog has to turn it into a plain child, and
  // the layout test checks that both style bits changed.
  pane.style = win::WS_POPUP | win::WS_CAPTION | win::DS_MODALFRAME;
  pane.cx = 80;
  pane.cy = 40;
  pane.caption = "Pane";
  pane.items = {Item("Button", "Seven", 7, win::BS_PUSHBUTTON | win::WS_TABSTOP, 4, 4, 40, 14)};
  r.dialogs["PANE"] = pane;
  win::MenuSpec m;
  m.items = {{"&File", 0, 0, {{"&Open", 100, 0, {}}}}};
  // The name "#2" is the text form of the integer resource 2, which the frame class asks for with
  // MAKEINTRESOURCE(2).
  r.menus["#2"] = m;
  // These texts end in a space because the name of the missing resource follows them, as in
  // "Cannot load bitmap NOPE".
  r.strings[WSL_kCannotLoadIcon] = "Cannot load icon ";
  r.strings[WSL_kCannotLoadBitmap] = "Cannot load bitmap ";
  r.strings[WSL_kCannotCreateDialog] = "Cannot create dialog box ";
  r.cursors["HELP"] = Solid('0', 8, 8);
  win::RegisterResources("", r);
}

// A session with the library started for instance 0; `body` runs as a task.
void InLibrary(const std::function<void()>& body) {
  // The resources are registered before the library starts, and WSL_End runs in the same task
  // after the body. The body destroys its own windows and releases its device contexts, as what is
  // left over counts against the strict session.
  RunWindows([&](WinEnv&) {
    Resources();
    win::testing::RegisterTestClass("HOST", win::DefWindowProc);
    RunAsTask([&] {
      WSL_Init(0);
      body();
      WSL_End();
    });
  });
}

// Without border or caption by default and with no parent, so its client area begins at exactly x,
// y on the screen. The scrolling test relies on that when it reads a child's screen position.
win::HWND Host(int x, int y, int w, int h, win::DWORD style = win::WS_POPUP | win::WS_VISIBLE) {
  return win::CreateWindow("HOST", "", style, x, y, w, h, 0, 0, 0, nullptr);
}

std::string LastBox() { return win::MessageBoxLog().empty() ? "" : win::MessageBoxLog().back().text; }

TEST(WindowSupport, BitmapsAndIconsCopiedStretchedOrAtAnItemAndMissingOnesBoxed) {
  InLibrary([] {
    const win::HWND w = Host(0, 0, 100, 100);
    const win::HDC dc = win::GetDC(w);
    win::RECT white{0, 0, 100, 100};
    win::FillRect(dc, &white, static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH)));
    // The bitmap is 2 by 2 in rectangles of 10 by 10. Copied, it covers 10 and 11, so 12 is still
    // white. Stretched, it reaches 39, and 40 stays white because the right and bottom edges of a
    // rectangle lie outside it.
    const win::RECT copy{10, 10, 20, 20}, stretch{30, 10, 40, 20};
    EXPECT_EQ(WSL_DrawBitmap(dc, "DOT", &copy, false), 1);
    EXPECT_EQ(WSL_DrawBitmap(dc, "DOT", &stretch, true), 1);
    EXPECT_EQ(win::GetPixel(dc, 11, 11), kBlack);
    EXPECT_EQ(win::GetPixel(dc, 12, 12), kWhite) << "copied at its own size";
    EXPECT_EQ(win::GetPixel(dc, 39, 19), kBlack) << "stretched over the rectangle";
    EXPECT_EQ(win::GetPixel(dc, 40, 20), kWhite);
    // A 4 by 4 icon at 50 covers 50 to 53, so 53 is the last pixel drawn and 54 the first one left
    // white.
    EXPECT_EQ(WSL_DrawIcon(dc, "UP", 50, 50), 1);
    EXPECT_NE(win::GetPixel(dc, 53, 53), kWhite);
    EXPECT_EQ(win::GetPixel(dc, 54, 54), kWhite);
    // Missing resources: the error box of their kind with the name, nothing drawn.
    EXPECT_EQ(WSL_DrawBitmap(dc, "NOPE", &copy, false), 0);
    EXPECT_EQ(LastBox(), "Cannot load bitmap NOPE");
    EXPECT_EQ(win::MessageBoxLog().back().caption, "Kestrova KV Client for Windows");
    EXPECT_EQ(WSL_DrawIcon(dc, "NOPE", 0, 0), 0);
    EXPECT_EQ(LastBox(), "Cannot load icon NOPE");
    win::ReleaseDC(w, dc);
    // At a dialog item's place, only when it meets the update rectangle.
    const win::HWND d = win::CreateDialog(0, "PANE", 0, nullptr);
    ASSERT_NE(d, 0);
    const win::HDC ddc = win::GetDC(d);
    // The update rectangle lies nowhere near the item, so the icon is skipped and the result is 0.
    // A null rectangle means no such limit, and an item id that does not exist gives 0 too.
    const win::RECT far_away{500, 500, 510, 510};
    EXPECT_EQ(WSL_DrawIconAtItem(d, ddc, 7, "DOWN", &far_away), 0);
    win::RECT item;
    win::GetClientRect(win::GetDlgItem(d, 7), &item);
    // A rectangle is mapped as two points, hence the count of 2. It takes the button's own client
    // rectangle into the dialog's coordinates, where the update rectangle is compared.
    win::MapWindowPoints(win::GetDlgItem(d, 7), d, reinterpret_cast<win::POINT*>(&item), 2);
    EXPECT_EQ(WSL_DrawIconAtItem(d, ddc, 7, "DOWN", &item), 1);
    EXPECT_EQ(WSL_DrawIconAtItem(d, ddc, 7, "DOWN", nullptr), 1);
    EXPECT_EQ(WSL_DrawIconAtItem(d, ddc, 99, "DOWN", nullptr), 0);
    win::ReleaseDC(d, ddc);
    win::DestroyWindow(d);
    win::DestroyWindow(w);
  });
}

TEST(WindowSupport, ThreeDButtonFaceBevelImageAndStippleByState) {
  InLibrary([] {
    const win::HWND w = Host(0, 0, 200, 100);
    const win::HDC dc = win::GetDC(w);
    WSL_tButtonFaces faces;
    faces.normal = "UP";
    faces.pressed = "DOWN";
    faces.disabled = "OFF";
    faces.focused = "";   // falls back to the normal image
    // The face spans 20 to 59 across and 20 to 49 down. The outline is sampled at its first pixel,
    // the lit edge at 21,21 and the shaded edge at 58,48, one pixel in from the last.
    const win::RECT r{20, 20, 60, 50};
    struct Seen {
      win::COLORREF outline, top_left, bottom_right, image, fill;
    };
    auto draw = [&](win::UINT state) {
      WSL_Draw3DButton(dc, &r, state, &faces);
      // The image starts 3 pixels in, or 4 when pressed, and is sampled one pixel further, at 24
      // or 25. The fill is taken at 40,40, well beyond the 4-pixel image.
      const int in = (state & win::ODS_SELECTED) ? 4 : 3;
      return Seen{win::GetPixel(dc, 20, 20), win::GetPixel(dc, 21, 21), win::GetPixel(dc, 58, 48),
                  win::GetPixel(dc, 20 + in + 1, 20 + in + 1), win::GetPixel(dc, 40, 40)};
    };
    const Seen normal = draw(0);
    EXPECT_EQ(normal.outline, kBlack);
    EXPECT_EQ(normal.top_left, kWhite);
    EXPECT_EQ(normal.bottom_right, kDark);
    EXPECT_EQ(normal.fill, kLight);
    EXPECT_NE(normal.image, kLight);
    const Seen focused = draw(win::ODS_FOCUS);
    EXPECT_EQ(focused.image, normal.image);
    const Seen pressed = draw(win::ODS_SELECTED);
    EXPECT_EQ(pressed.top_left, kDark) << "sunken";
    EXPECT_EQ(pressed.bottom_right, kLight);
    EXPECT_NE(pressed.image, normal.image) << "the pressed image, inset 4";
    // The content starts at 23, so 23 and 25 are even offsets and light gray, while 24 is odd and
    // lets the image through. That pixel must differ from the normal image, which shows that the
    // disabled one was used.
    draw(win::ODS_DISABLED);
    // Stippled: light gray on even rows and columns of the content, the image between.
    EXPECT_EQ(win::GetPixel(dc, 23, 23), kLight);
    EXPECT_EQ(win::GetPixel(dc, 25, 23), kLight);
    EXPECT_NE(win::GetPixel(dc, 24, 24), kLight);
    EXPECT_NE(win::GetPixel(dc, 24, 24), normal.image);
    win::ReleaseDC(w, dc);
    // Only an owner-drawn button whose text is "WMP3DBUTTON" is the library's to draw.
    for (const char* text : {"WMP3DBUTTON", "Other"}) {
      const win::HWND b = win::CreateWindow("Button", text, win::WS_CHILD | win::WS_VISIBLE | win::BS_OWNERDRAW, 0, 0, 40,
                                            30, w, 3, 0, nullptr);
      win::DRAWITEMSTRUCT di;
      di.CtlType = win::ODT_BUTTON;
      di.hwndItem = b;
      di.hDC = win::GetDC(b);
      di.rcItem[2] = 40;
      di.rcItem[3] = 30;
      // For a button with another text the result is FALSE, which tells the caller to draw it
      // itself.
      EXPECT_EQ(WSL_DrawItem(&di, &faces), std::string(text) == "WMP3DBUTTON" ? win::TRUE : win::FALSE) << text;
      win::ReleaseDC(b, di.hDC);
      win::DestroyWindow(b);
    }
    win::DestroyWindow(w);
  });
}

TEST(WindowSupport, ScrollingKeepsTheOffsetWithinTheChildrensExtent) {
  InLibrary([] {
    // A 200x100 client; a child reaching 400 right and 300 down.
    const win::HWND w = Host(0, 0, 200, 100, win::WS_POPUP | win::WS_VISIBLE);
    const win::HWND c = win::CreateWindow("Static", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, 400, 300, w, 1, 0, nullptr);
    // A line step is one dialog base unit: the low word is the average character width of the
    // system font, used across, and the high word its height, used down.
    const win::DWORD units = static_cast<win::DWORD>(win::GetDialogBaseUnits());
    const int line_v = win::HIWORD(units), line_h = win::LOWORD(units);
    struct Step {
      int bar;
      win::WORD code;
      int thumb;
      int offset;    // afterwards
      int percent;
    };
    // The steps build on each other, so their order matters. Both ranges are 200: 300 - 100 down
    // and 400 - 200 across. A page is the client's size. With a line of 16, the first step gives
    // 16 and 8 percent, and the page down then 116 and 58 percent. A thumb position is a
    // percentage, so 50 means offset 100, and 150 is held at 200.
    const Step steps[] = {
        {win::SB_VERT, win::SB_LINEDOWN, 0, line_v, line_v * 100 / 200},
        {win::SB_VERT, win::SB_PAGEDOWN, 0, line_v + 100, (line_v + 100) * 100 / 200},
        {win::SB_VERT, win::SB_THUMBPOSITION, 50, 100, 50},
        {win::SB_VERT, win::SB_BOTTOM, 0, 200, 100},
        {win::SB_VERT, win::SB_LINEDOWN, 0, 200, 100},   // held at the extent less the client
        {win::SB_VERT, win::SB_LINEUP, 0, 200 - line_v, (200 - line_v) * 100 / 200},
        {win::SB_VERT, win::SB_TOP, 0, 0, 0},
        {win::SB_VERT, win::SB_LINEUP, 0, 0, 0},          // held at 0
        {win::SB_HORZ, win::SB_LINERIGHT, 0, line_h, line_h * 100 / 200},
        {win::SB_HORZ, win::SB_PAGERIGHT, 0, 200, 100},
        {win::SB_HORZ, win::SB_THUMBTRACK, 150, 200, 100},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(std::to_string(s.bar) + " code " + std::to_string(s.code));
      WSL_ScrollClient(w, s.bar, s.code, s.thumb);
      EXPECT_EQ(WSL_ScrollOffset(w, s.bar), s.offset);
      EXPECT_EQ(static_cast<int>(win::GetProp(w, s.bar == win::SB_HORZ ? WSL_kPropHScrolled : WSL_kPropVScrolled)),
                s.offset);
      EXPECT_EQ(win::GetScrollPos(w, s.bar), s.percent);
      win::RECT cr;
      win::GetWindowRect(c, &cr);
      // The host sits at 0,0 on the screen without a border, so the child's screen position is its
      // client position, and an offset of 100 puts it at -100.
      EXPECT_EQ(s.bar == win::SB_HORZ ? cr.left : cr.top, -s.offset) << "the child moved with the contents";
    }
    // Windows wants a window's properties removed before the window is destroyed, and the offsets
    // were set on it by the scrolling.
    win::RemoveProp(w, WSL_kPropHScrolled);
    win::RemoveProp(w, WSL_kPropVScrolled);
    win::DestroyWindow(w);
  });
}

TEST(WindowSupport, FontsAndBrushesKeptAsPropertiesAndLetGo) {
  InLibrary([] {
    const win::HWND w = Host(0, 0, 200, 100);
    const win::HWND edit = win::CreateWindow("Edit", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, 100, 20, w, 1, 0, nullptr);
    // Counted after the edit exists, so that later differences come from the fonts and brushes
    // alone.
    const int objects = win::GdiObjectCount();
    const win::HFONT first = WSL_CreateControlFont(edit, 12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Courier");
    ASSERT_NE(first, 0);
    // A second font for the same control replaces the first. The count then stands at one above
    // the start and not two, and both the property and the control itself must name the new font.
    const win::HFONT font = WSL_CreateControlFont(edit, 16, 0, 0, 0, 700, 1, 0, 0, 0, 0, 0, 0, 0, "Helv");
    ASSERT_NE(font, 0);
    win::LOGFONT lf;
    EXPECT_EQ(win::GdiObjectCount(), objects + 1) << "the font it replaced went";
    EXPECT_EQ(win::GetProp(edit, WSL_kPropFont), font);
    EXPECT_EQ(static_cast<win::HFONT>(win::SendMessage(edit, win::WM_GETFONT, 0, 0)), font);
    ASSERT_GT(win::GetObject(font, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, 16);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 1);
    win::DestroyWindow(edit);
    EXPECT_EQ(win::GdiObjectCount(), objects) << "deleted with its control";

    const win::HBRUSH solid = WSL_CreateSolidBrush(w, win::RGB(0, 128, 0));
    EXPECT_EQ(win::GetProp(w, WSL_kPropBrush), solid);
    // Two things have to go here: the solid brush that was on the window and the bitmap the
    // pattern was made from. One object above the start is the pattern brush alone.
    const win::HBRUSH pattern = WSL_CreatePatternBrush(w, "DOT");
    ASSERT_NE(pattern, 0);
    win::LOGBRUSH lb;
    EXPECT_EQ(win::GdiObjectCount(), objects + 1) << "the brush it replaced (and the pattern's bitmap) went";
    EXPECT_EQ(WSL_CreatePatternBrush(w, "NOPE"), 0);
    EXPECT_EQ(LastBox(), "Cannot load bitmap NOPE");
    EXPECT_EQ(win::GetProp(w, WSL_kPropBrush), pattern) << "a failed brush keeps the one there";
    // Used by a scrolled window, the pattern is aligned to the offsets.
    win::SetProp(w, WSL_kPropHScrolled, 3);
    win::SetProp(w, WSL_kPropVScrolled, 10);
    const win::HDC dc = win::GetDC(w);
    EXPECT_EQ(WSL_WindowBrush(w, dc), pattern);
    EXPECT_EQ(win::GetBrushOrg(dc), win::MAKELONG(5, 6));
    win::ReleaseDC(w, dc);
    // Setting a stock brush deletes the pattern brush, which brings the count back to the start.
    // WSL_DeleteBrush then clears the property but must not delete the stock object, which belongs
    // to the system, so GetObject still describes it.
    const win::HBRUSH gray = WSL_CreateStockBrush(w, win::GRAY_BRUSH);
    EXPECT_EQ(gray, static_cast<win::HBRUSH>(win::GetStockObject(win::GRAY_BRUSH)));
    EXPECT_EQ(win::GdiObjectCount(), objects);
    WSL_DeleteBrush(w);
    EXPECT_EQ(win::GetProp(w, WSL_kPropBrush), 0);
    EXPECT_GT(win::GetObject(gray, sizeof lb, &lb), 0) << "a stock brush stays";
    win::RemoveProp(w, WSL_kPropHScrolled);
    win::RemoveProp(w, WSL_kPropVScrolled);
    win::DestroyWindow(w);
  });
}

// Tool bars answer "BLDToolbarMessage" with their kind (the window's id).
win::LRESULT BarProc(win::HWND h, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
  // A registered message number of 0 means that the registration failed. Without the second test,
  // WM_NULL would then be answered as if it were the tool bar question.
  if (msg == WSL_ToolbarMessage() && msg != 0) return win::GetDlgCtrlID(h);
  return win::DefWindowProc(h, msg, wp, lp);
}

TEST(WindowSupport, FrameLayoutChildDialogTemplateAndPlacement) {
  InLibrary([] {
    win::testing::RegisterTestClass("BAR", BarProc);
    const win::HWND frame = Host(0, 0, 300, 200, win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE);
    // For a child window the menu argument is its id, and that id is the kind BarProc answers
    // with. The width or height given here is kept by the layout according to the side: the height
    // for top and bottom, the width for left and right.
    auto bar = [&](int kind, int w, int h) {
      return win::CreateWindow("BAR", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, w, h, frame,
                               static_cast<win::HMENU>(kind), 0, nullptr);
    };
    const win::HWND top = bar(WSL_kKindTop, 10, 20), bottom = bar(WSL_kKindBottom, 10, 16);
    const win::HWND left = bar(WSL_kKindLeft, 30, 10), right = bar(WSL_kKindRight, 10, 10);
    const win::HWND other = bar(WSL_kKindOther, 7, 7);
    // The template is a pop-up's; made as a child while the dialog is made, restored after.
    const win::HRSRC res = win::FindResource(0, "PANE", win::RT_DIALOG);
    const auto* t = static_cast<const uint8_t*>(win::LockResource(win::LoadResource(0, res)));
    ASSERT_NE(t, nullptr);
    // A dialog template begins with its 32-bit style, so these four bytes are what changes while
    // the child is made. Leaving them changed would turn later dialogs made from the same resource
    // into children.
    const std::vector<uint8_t> before(t, t + 4);
    const win::HWND pane = WSL_CreateChildDialog(frame, "PANE", nullptr);
    ASSERT_NE(pane, 0);
    EXPECT_EQ(std::vector<uint8_t>(t, t + 4), before);
    EXPECT_NE(win::GetWindowLong(pane, win::GWL_STYLE) & win::WS_CHILD, 0);
    EXPECT_EQ(win::GetWindowLong(pane, win::GWL_STYLE) & win::WS_CAPTION, 0);
    EXPECT_EQ(WSL_KindOf(pane), WSL_kKindClient);
    EXPECT_EQ(WSL_KindOf(other), WSL_kKindOther);
    win::RECT c;
    win::GetClientRect(frame, &c);
    // Turns a window's screen rectangle into the frame's client coordinates, so the expected
    // values below do not depend on the frame's border and caption.
    auto at = [&](win::HWND h) {
      win::RECT r;
      win::GetWindowRect(h, &r);
      win::MapWindowPoints(0, frame, reinterpret_cast<win::POINT*>(&r), 2);
      return std::vector<int>{r.left, r.top, r.right, r.bottom};
    };
    // Creating the pane was enough to lay the frame out. Top and bottom take the full width, left
    // and right the height between them, and the pane the rest. In a client area of 290 by 170 the
    // bottom bar starts at 154, the sides run from 20 to 154, and the pane covers 30 to 280
    // across.
    const int cw = c.right, ch = c.bottom;
    EXPECT_EQ(at(top), (std::vector<int>{0, 0, cw, 20}));
    EXPECT_EQ(at(bottom), (std::vector<int>{0, ch - 16, cw, ch}));
    EXPECT_EQ(at(left), (std::vector<int>{0, 20, 30, ch - 16}));
    EXPECT_EQ(at(right), (std::vector<int>{cw - 10, 20, cw, ch - 16}));
    EXPECT_EQ(at(pane), (std::vector<int>{30, 20, cw - 10, ch - 16}));
    EXPECT_EQ(at(other), (std::vector<int>{0, 0, 7, 7})) << "other windows stay where they are";
    // The frame sized to hold its bars and the client child's size.
    win::MoveWindow(pane, 30, 20, 100, 50, win::TRUE);
    WSL_SizeFrame(frame);
    win::GetClientRect(frame, &c);
    EXPECT_EQ(c.right, 30 + 100 + 10);
    EXPECT_EQ(c.bottom, 20 + 50 + 16);
    EXPECT_EQ(at(pane), (std::vector<int>{30, 20, 130, 70}));
    // A second client child replaces the first; a pop-up kind keeps its own slot.
    const win::HWND again = WSL_CreateChildDialog(frame, "PANE", nullptr);
    EXPECT_FALSE(win::IsWindow(pane));
    EXPECT_EQ(WSL_ClientChild(), again);
    // Made as the other kind, the dialog keeps its pop-up style and does not take the client
    // child's place, so the pane made just before must survive.
    const win::HWND popup = WSL_CreateChildDialog(frame, "PANE", nullptr, WSL_kKindOther);
    ASSERT_NE(popup, 0);
    EXPECT_EQ(win::GetWindowLong(popup, win::GWL_STYLE) & win::WS_CHILD, 0);
    EXPECT_TRUE(win::IsWindow(again));
    EXPECT_EQ(WSL_CreateChildDialog(frame, "MISSING", nullptr, WSL_kKindOther), 0);
    EXPECT_EQ(LastBox(), "Cannot create dialog box MISSING");
    // Kept on the screen.
    win::SetWindowPos(frame, 0, 600, 450, 100, 100, win::SWP_NOZORDER);
    WSL_KeepOnScreen(frame);
    win::RECT fr;
    win::GetWindowRect(frame, &fr);
    EXPECT_EQ(fr.right, win::GetSystemMetrics(win::SM_CXSCREEN));
    EXPECT_EQ(fr.bottom, win::GetSystemMetrics(win::SM_CYSCREEN));
    win::SetWindowPos(frame, 0, -20, -5, 100, 100, win::SWP_NOZORDER);
    WSL_KeepOnScreen(frame);
    win::GetWindowRect(frame, &fr);
    EXPECT_EQ(fr.left, 0);
    EXPECT_EQ(fr.top, 0);
    win::DestroyWindow(popup);
    win::DestroyWindow(frame);
  });
}

TEST(WindowSupport, ColourOptionsChooseTheGrayWindows) {
  InLibrary([] {
    const win::HWND frame = Host(0, 0, 300, 200, win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE);
    const win::HWND pane = WSL_CreateChildDialog(frame, "PANE", nullptr);
    const win::HWND plain = Host(0, 0, 50, 50);
    const win::HWND button = win::GetDlgItem(pane, 7);
    const win::HDC dc = win::GetDC(pane);
    // The parameter of a WM_CTLCOLOR message in 16-bit Windows: the control's handle in the low
    // word and the type of control in the high word.
    const win::LPARAM btn = win::MAKELPARAM(button, win::CTLCOLOR_BTN);
    struct Case {
      win::WORD options;
      win::HWND window;
      bool gray;
    };
    // The pane is both a dialog and the client child, so either of these options colours it, while
    // the one for top bars does not. The plain window answers to the option for other windows
    // alone.
    const Case cases[] = {
        {WSL_kColorDialogs, pane, true},  {0, pane, false},         {WSL_kColorClient, pane, true},
        {WSL_kColorTopBars, pane, false},
        {WSL_kColorOther, plain, true},   {WSL_kColorDialogs, plain, false},
    };
    for (const Case& c : cases) {
      WSL_SetColorOptions(c.options);
      const win::LRESULT r = WSL_Colors(c.window, dc, btn);
      // A nonzero result is the brush for the background. 0 means that the library leaves the
      // colours to the window's default.
      EXPECT_EQ(r != 0, c.gray) << c.options;
    }
    // The options hold for the whole library and not for one window, so the last case's choice is
    // replaced before the windows go.
    WSL_SetColorOptions(WSL_kColorDialogs);
    win::ReleaseDC(pane, dc);
    win::DestroyWindow(plain);
    win::DestroyWindow(frame);
  });
}

// --- F1 and Shift+F1 ----------------------------------------------------------------------------

std::vector<std::string>* t_log = nullptr;

// Records the library's help question and any command that reaches the pane. A click that help
// mode let through would show up as a "pane command" line. The TRUE for WM_INITDIALOG lets Windows
// set the first focus.
win::BOOL PaneProc(win::HWND, win::UINT msg, win::WPARAM wp, win::LPARAM) {
  if (msg == WSL_HelpMessage() && msg != 0 && t_log) t_log->push_back("help asked");
  if (msg == win::WM_COMMAND && t_log) t_log->push_back("pane command " + std::to_string(wp));
  return msg == win::WM_INITDIALOG;
}

win::LRESULT FrameProc(win::HWND h, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
  if (msg == win::WM_COMMAND && t_log) t_log->push_back("command " + std::to_string(wp));
  // When the library has set its help cursor, the message ends here with TRUE. Passed on, the
  // default procedure would put the class's arrow back.
  if (msg == win::WM_SETCURSOR && WSL_SetHelpCursor()) return win::TRUE;
  if (msg == win::WM_DESTROY) win::PostQuitMessage(0);
  return win::DefWindowProc(h, msg, wp, lp);
}

TEST(WindowSupport, F1AsksTheActiveChildShiftF1HelpsOnWhatIsChosenNext) {
  std::vector<std::string> log;
  std::vector<win::WinHelpRecord> helps;
  // Stands until the first script has ended, so a session that stopped before the scripts fails
  // the test instead of passing with an empty failure text.
  std::string failure = "not run";
  std::vector<bool> modes;
  t_log = &log;
  RunWindows([&](WinEnv&) {
    Resources();
    win::WNDCLASS wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = "FRAME";
    wc.lpszMenuName = win::MAKEINTRESOURCE(2);
    wc.hCursor = win::LoadCursor(0, win::IDC_ARROW);
    win::RegisterClass(&wc);
    win::HWND frame = 0;
    bool ended = false;
    win::StartTask("frame", [&] {
      WSL_Init(0);
      frame = win::CreateWindow("FRAME", "Frame", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
      WSL_SetMainWindow(frame);
      WSL_CreateChildDialog(frame, "PANE", PaneProc);
      win::MSG m;
      // The filter sees a message before it is translated or dispatched. One it has taken goes no
      // further, which is how a click in help mode does not press the button.
      while (win::GetMessage(&m, 0, 0, 0)) {
        if (WSL_FilterMessage(&m)) continue;
        win::TranslateMessage(&m);
        win::DispatchMessage(&m);
      }
      WSL_End();
      ended = true;
    });
    // The frame's handle is set before its pane exists, so both are waited for. Keys sent in
    // between would find no child to ask.
    ASSERT_TRUE(win::WaitFromOutside([&] { return frame != 0 && WSL_ClientChild() != 0; }, sim::Sec(5)));
    auto steps = [&](const win::Script& s) {
      win::RunScript(s);
      EXPECT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(5)));
      // Keeps the first failure: the start mark and an empty text are replaced, a real failure is
      // not.
      if (failure == "not run" || failure.empty()) failure = win::ScriptFailure();
    };
    steps(win::Script().Key(win::VK_F1).Wait(50));
    steps(win::Script().Key(win::VK_F1, false, true).Wait(50));
    modes.push_back(WSL_InHelpMode());
    steps(win::Script().Click(7).Wait(50));               // help on the button, not a click
    modes.push_back(WSL_InHelpMode());
    // Escape leaves help mode without choosing anything, so it adds no WinHelp record. That is why
    // two records are expected from three rounds of Shift+F1.
    steps(win::Script().Key(win::VK_F1, false, true).Key(win::VK_ESCAPE).Wait(50));
    modes.push_back(WSL_InHelpMode());
    steps(win::Script().Key(win::VK_F1, false, true).Menu("File/Open").Wait(50));   // help on the command
    modes.push_back(WSL_InHelpMode());
    steps(win::Script().Menu("File/Open").Wait(50));      // out of help mode: the command itself
    // Copied before the frame is closed, so that nothing the closing might add is counted.
    helps = win::WinHelpLog();
    // The default procedure destroys the frame on WM_CLOSE, WM_DESTROY posts the quit message, and
    // the loop ends and lets WSL_End run. The wait keeps the locals used by that task alive until
    // then.
    win::PostMessage(frame, win::WM_CLOSE, 0, 0);
    win::WaitFromOutside([&] { return ended; }, sim::Sec(5));
  });
  t_log = nullptr;
  EXPECT_EQ(failure, "");
  EXPECT_EQ(modes, (std::vector<bool>{true, false, false, false}));
  // The first line is the plain F1 reaching the pane, the second the last File/Open. The button
  // click and the earlier File/Open left no line, because in help mode they became the two help
  // contexts 7 and 100.
  EXPECT_EQ(log, (std::vector<std::string>{"help asked", "command 100"}));
  ASSERT_EQ(helps.size(), 2u);
  EXPECT_EQ(helps[0].command, win::HELP_CONTEXT);
  EXPECT_EQ(helps[0].data, 7u);
  EXPECT_EQ(helps[1].data, 100u);
  for (const win::WinHelpRecord& h : helps) {
    EXPECT_GE(h.file.size(), 9u);
    // Just the last nine characters, the length of WPUMP.HLP, are compared, so the folder in front
    // is left open.
    EXPECT_EQ(h.file.substr(h.file.size() - 9), "WPUMP.HLP") << h.file;
  }
}

TEST(WindowSupport, ModelessListGrowsAndServesItsDialogs) {
  InLibrary([] {
    std::vector<win::HWND> dialogs;
    // The sixth dialog is the one tested below, so a list that stopped growing before six entries
    // would fail.
    for (int i = 0; i < 6; ++i) {
      dialogs.push_back(win::CreateDialog(0, "PANE", 0, nullptr));
      WSL_AddModeless(dialogs.back());
    }
    WSL_AddModeless(dialogs[0]);   // once only
    const win::HWND plain = Host(0, 0, 50, 50);
    win::MSG to_dialog{};
    // The message is addressed to the dialog's button and not to the dialog, so the filter has to
    // find the dialog a control belongs to. Tab is a key that dialog handling takes, while the
    // same key for the plain window must pass.
    to_dialog.hwnd = win::GetDlgItem(dialogs[5], 7);
    to_dialog.message = win::WM_KEYDOWN;
    to_dialog.wParam = win::VK_TAB;
    win::MSG to_plain = to_dialog;
    to_plain.hwnd = plain;
    EXPECT_TRUE(WSL_FilterMessage(&to_dialog));
    EXPECT_FALSE(WSL_FilterMessage(&to_plain));
    WSL_RemoveModeless(dialogs[5]);
    // The dialog still exists at this point, so a refusal shows that the list decides and not the
    // window.
    EXPECT_FALSE(WSL_FilterMessage(&to_dialog));
    for (win::HWND d : dialogs) win::DestroyWindow(d);
    win::DestroyWindow(plain);
  });
}

// --- The registered 3-D button and the default procedure ------------------------------------------

// Lets the deferred painting and the posted messages run.
void Settle() {
  // Runs until the caller's queue is empty. Windows makes paint messages for as long as an area is
  // invalid, so a window procedure that did not validate its area would keep this loop going.
  win::MSG m;
  while (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) win::DispatchMessage(&m);
}

// Set by the test that uses CommandsProc and null otherwise, for the same reason as t_log.
std::vector<win::WPARAM>* t_commands = nullptr;
win::LRESULT CommandsProc(win::HWND h, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
  if (msg == win::WM_COMMAND && t_commands) t_commands->push_back(wp);
  return win::DefWindowProc(h, msg, wp, lp);
}

TEST(WindowSupport, TheRegistered3DButtonDrawsItsImagesByStateAndClicksAsAButton) {
  InLibrary([] {
    // The class has to be registered before a window of it can be made, and the ASSERT stops the
    // test if that failed.
    ASSERT_TRUE(WSL_RegisterControls());
    std::vector<win::WPARAM> commands;
    t_commands = &commands;
    win::testing::RegisterTestClass("PARENT", CommandsProc);
    const win::HWND parent = win::CreateWindow("PARENT", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 200, 100, 0, 0, 0, nullptr);
    // The window text lists the images in the order normal, pressed, focused, disabled. The third
    // is left empty, so a focused button shows the normal image. The face is 40 by 30, which puts
    // its shaded edge at 38,28.
    const win::HWND b = win::CreateWindow("WMP3DBUTTON", "UP,DOWN,,OFF", win::WS_CHILD | win::WS_VISIBLE | win::WS_TABSTOP,
                                          10, 10, 40, 30, parent, 9, 0, nullptr);
    ASSERT_NE(b, 0);
    auto pixel = [&](int x, int y) {
      // Painting is deferred, so the queue is emptied before the pixel is read. Without this the
      // colour would still be that of the state before.
      Settle();
      const win::HDC dc = win::GetDC(b);
      const win::COLORREF c = win::GetPixel(dc, x, y);
      win::ReleaseDC(b, dc);
      return c;
    };
    EXPECT_EQ(pixel(0, 0), kBlack);
    EXPECT_EQ(pixel(1, 1), kWhite);
    EXPECT_EQ(pixel(38, 28), kDark);
    const win::COLORREF up = pixel(4, 4);
    EXPECT_NE(up, kLight);
    EXPECT_EQ(pixel(20, 20), kLight) << "the face around the image";
    // Held down: sunken, the pressed image one pixel further in; released over it: a click.
    win::SendMessage(b, win::WM_LBUTTONDOWN, 0, win::MAKELPARAM(5, 5));
    EXPECT_EQ(pixel(1, 1), kDark);
    // Read at 5,5 where the normal image was read at 4,4, since the pressed one starts a pixel
    // further in and 4,4 would be its very edge.
    const win::COLORREF down = pixel(5, 5);
    EXPECT_NE(down, up);
    EXPECT_NE(down, kLight);
    win::SendMessage(b, win::WM_LBUTTONUP, 0, win::MAKELPARAM(5, 5));
    EXPECT_EQ(pixel(1, 1), kWhite);
    EXPECT_EQ(pixel(4, 4), up) << "focused: no focused image, the normal one";
    // Space clicks it too; a press released outside does not.
    win::SendMessage(b, win::WM_KEYDOWN, win::VK_SPACE, 0);
    win::SendMessage(b, win::WM_KEYUP, win::VK_SPACE, 0);
    win::SendMessage(b, win::WM_LBUTTONDOWN, 0, win::MAKELPARAM(5, 5));
    // The button is 40 wide, so x = 90 is outside and this press must not count. The two commands
    // expected below are the earlier mouse click and the space bar, both with the button's id 9.
    win::SendMessage(b, win::WM_LBUTTONUP, 0, win::MAKELPARAM(90, 5));
    Settle();
    EXPECT_EQ(commands, (std::vector<win::WPARAM>{9, 9}));
    // Disabled: its own image, stippled.
    win::EnableWindow(b, win::FALSE);
    // The first pixel of the content is an even one and so gray. The next one diagonally is odd
    // and shows the disabled image.
    EXPECT_EQ(pixel(3, 3), kLight);
    const win::COLORREF off = pixel(4, 4);
    EXPECT_NE(off, up);
    EXPECT_NE(off, kLight);
    // Names of bitmaps draw bitmaps; a style of another kind is still a push button.
    const win::HWND dot = win::CreateWindow("WMP3DBUTTON", "DOT", win::WS_CHILD | win::WS_VISIBLE | win::BS_CHECKBOX,
                                            60, 10, 20, 20, parent, 10, 0, nullptr);
    Settle();
    // The bitmap covers 3 and 4, so 5,5 is bare face again. Stretched over the content it would be
    // black there.
    const win::HDC dc = win::GetDC(dot);
    EXPECT_EQ(win::GetPixel(dc, 3, 3), kBlack);
    EXPECT_EQ(win::GetPixel(dc, 5, 5), kLight) << "copied, not stretched";
    win::ReleaseDC(dot, dc);
    EXPECT_EQ(win::GetWindowLong(dot, win::GWL_STYLE) & win::BS_TYPEMASK, win::BS_PUSHBUTTON);
    EXPECT_EQ(win::SendMessage(dot, win::WM_GETDLGCODE, 0, 0) & win::DLGC_BUTTON, win::DLGC_BUTTON);
    // Cleared before the parent is destroyed, so that nothing sent during the destruction is
    // recorded and no pointer to the local vector stays behind.
    t_commands = nullptr;
    win::DestroyWindow(parent);
  });
}

TEST(WindowSupport, TheDefaultProcedureByKindFrameMdiChildOrPlain) {
  InLibrary([] {
    win::testing::RegisterTestClass("BAR", BarProc);
    // Frame and document share one procedure, which has to find out by itself what kind of window
    // it was called for. The test goes through the frame, the MDI child and the plain window in
    // turn.
    win::testing::RegisterTestClass("MDIFRAME", WSL_DefProc);
    win::testing::RegisterTestClass("DOC", WSL_DefProc);
    const win::HWND frame = win::CreateWindow("MDIFRAME", "Frame", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE, 0, 0, 400, 300,
                                              0, 0, 0, nullptr);
    WSL_SetMainWindow(frame);
    const win::HWND top = win::CreateWindow("BAR", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, 10, 20, frame,
                                            static_cast<win::HMENU>(WSL_kKindTop), 0, nullptr);
    win::CLIENTCREATESTRUCT ccs;
    ccs.idFirstChild = 300;
    // Made with no size at all, so the rectangle checked after the frame's move can come from the
    // layout alone: from the bar's lower edge at 20 down to the end of the client area.
    const win::HWND client = win::CreateWindow(win::kMdiClientClass, nullptr, win::WS_CHILD | win::WS_VISIBLE, 0, 0, 0, 0,
                                               frame, static_cast<win::HMENU>(1), 0, &ccs);
    ASSERT_EQ(WSL_MdiClient(frame), client);
    EXPECT_EQ(WSL_KindOf(client), WSL_kKindClient);
    // The frame's size change lays the client out below the bar.
    win::MoveWindow(frame, 0, 0, 420, 320, win::TRUE);
    win::RECT c, r;
    win::GetClientRect(frame, &c);
    win::GetWindowRect(client, &r);
    win::MapWindowPoints(0, frame, reinterpret_cast<win::POINT*>(&r), 2);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 20, c.right, c.bottom}));
    win::GetWindowRect(top, &r);
    EXPECT_EQ(r.right - r.left, c.right);

    // The client makes the document itself when it gets WM_MDICREATE, and its result is the new
    // window's handle. The structure is passed as a far pointer and is needed just during the
    // call.
    auto doc = [&](const char* title) {
      win::MDICREATESTRUCT m;
      m.szClass = "DOC";
      m.szTitle = title;
      m.x = m.cx = win::CW_USEDEFAULT;
      return static_cast<win::HWND>(win::SendMessage(client, win::WM_MDICREATE, 0, static_cast<win::LPARAM>(win::FarPtrFrom(&m))));
    };
    // The answer has the active child's handle in the low word. The high word is nonzero while
    // that child is maximized, which the check after SC_MAXIMIZE uses.
    auto active = [&] {
      return static_cast<win::HWND>(win::LOWORD(static_cast<win::DWORD>(win::SendMessage(client, win::WM_MDIGETACTIVE, 0, 0))));
    };
    const win::HWND a = doc("A"), b = doc("B");
    ASSERT_NE(a, 0);
    // The children's defaults go through the client: maximize, close.
    win::SendMessage(b, win::WM_SYSCOMMAND, win::SC_MAXIMIZE, 0);
    EXPECT_NE(win::HIWORD(static_cast<win::DWORD>(win::SendMessage(client, win::WM_MDIGETACTIVE, 0, 0))), 0);
    // B was made last and is active. Closing it through the client passes both the activation and
    // the maximized state on to A, which the plain default procedure would not do.
    win::SendMessage(b, win::WM_CLOSE, 0, 0);
    EXPECT_FALSE(win::IsWindow(b));
    EXPECT_EQ(active(), a);
    EXPECT_TRUE(win::IsZoomed(a)) << "the next active child takes the maximized state";
    // The message filter takes Ctrl+F6 for the main window's client.
    const win::HWND d = doc("D");
    ASSERT_EQ(active(), d);
    win::MSG key{};
    key.hwnd = d;
    key.message = win::WM_KEYDOWN;
    key.wParam = win::VK_F6;
    // The filter reads Ctrl from the key state and not from the message, so the state is set by
    // hand around the call. It is cleared at once, or the F1 below would arrive as Ctrl+F1.
    win::NoteKey(win::VK_CONTROL, true);
    EXPECT_TRUE(WSL_FilterMessage(&key));
    win::NoteKey(win::VK_CONTROL, false);
    // With two documents open, one step on from D leads to A.
    EXPECT_EQ(active(), a);
    // F1 in the frame asks its active child.
    ASSERT_EQ(win::GetActiveWindow(), frame);
    key.wParam = win::VK_F1;
    EXPECT_TRUE(WSL_FilterMessage(&key));
    win::MSG asked{};
    // The filter posts the question and does not send it, so it is fetched from the queue. The
    // range is this one message and the window is A: the active child is asked, although the key
    // message still names D.
    EXPECT_TRUE(win::PeekMessage(&asked, a, WSL_HelpMessage(), WSL_HelpMessage(), win::PM_REMOVE));
    // Any other window: the plain default, which closes by destroying.
    const win::HWND plain = win::CreateWindow("DOC", "", win::WS_POPUP, 0, 0, 50, 50, 0, 0, 0, nullptr);
    win::SendMessage(plain, win::WM_CLOSE, 0, 0);
    EXPECT_FALSE(win::IsWindow(plain));
    // The main window's destruction closes WinHelp.
    const size_t helps = win::WinHelpLog().size();
    win::DestroyWindow(frame);
    // Exactly one record more than before, which shows that closing the documents and the plain
    // window did not close WinHelp.
    ASSERT_EQ(win::WinHelpLog().size(), helps + 1);
    EXPECT_EQ(win::WinHelpLog().back().command, win::HELP_QUIT);
    // The frame is gone, so the library is told to forget its handle before the session ends.
    WSL_SetMainWindow(0);
  });
}

}  // namespace
}  // namespace kvpumpw
