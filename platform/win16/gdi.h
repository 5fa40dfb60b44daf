// Windows 3.1's GDI and the visual part of USER: device contexts, drawing objects and calls,
// regions, fonts, bitmaps and icons, invalidation and painting, window geometry, system colours
// and metrics, the screen framebuffer and its observation (screenshots, the structural dump).
//
// Coordinates
//   Logical coordinates are MM_TEXT pixels. A window DC's origin is the client area's top left
//   (GetWindowDC: the window's top left); the screen DC's is the screen's. Window rectangles of
//   children are kept relative to the parent's client area, those of top-level windows in
//   screen coordinates.
//
// Pixel rules (as Windows draws them)
//   FillRect, PatBlt and the inside of Rectangle cover left..right-1 and top..bottom-1.
//   Rectangle outlines with the pen on left..right-1 x top..bottom-1 and fills inside the pen;
//   with NULL_PEN the fill covers left..right-2 x top..bottom-2. LineTo stops before the end
//   point. Polygon fills in ALTERNATE (even-odd) mode by default and is outlined with the pen.
//
// Painting
//   InvalidateRect/InvalidateRgn add to a window's update region (and mark it for erasing when
//   asked); a task reads WM_PAINT for a window with a non-empty update region only when nothing
//   but timers is queued for it (parents before their children). BeginPaint sends
//   WM_ERASEBKGND when marked for erasing, gives a DC clipped to the update region, and
//   validates; EndPaint releases the DC. The non-client area is drawn by the system
//   (WM_NCPAINT, whose default draws frame, caption, boxes, menu bar and scroll bars).
//
// Colours
//   COLORREF is 0x00BBGGRR. On a 16-colour screen pens and text take the nearest of the 16
//   standard colours, brushes of other colours are dithered from two of them; on 256 colours
//   every colour shows as given; on 2 colours everything is black or white.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/image.h"
#include "platform/win16/types.h"

namespace win {

// --- Handles and scalars ------------------------------------------------------------------------
using HDC = uint16_t;
using HGDIOBJ = uint16_t;
using HPEN = uint16_t;
using HFONT = uint16_t;
using HBITMAP = uint16_t;
using HRGN = uint16_t;
using HPALETTE = uint16_t;
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// --- Rectangles and points ----------------------------------------------------------------------
struct RECT {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  friend constexpr bool operator==(const RECT&, const RECT&) = default;
};
struct SIZE {
  int16_t cx = 0, cy = 0;
};
void SetRect(RECT* r, int left, int top, int right, int bottom);
void SetRectEmpty(RECT* r);
void CopyRect(RECT* to, const RECT* from);
BOOL IsRectEmpty(const RECT* r);               // right <= left or bottom <= top
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* r, POINT pt);        // left <= x < right, top <= y < bottom
void InflateRect(RECT* r, int dx, int dy);
void OffsetRect(RECT* r, int dx, int dy);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);   // FALSE (and empty) when none
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL SubtractRect(RECT* out, const RECT* a, const RECT* b);
constexpr POINT MakePoint(int x, int y) {
  return POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
}
constexpr POINT MAKEPOINT(LPARAM lp) {
  return POINT{static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp))),
               static_cast<int16_t>(HIWORD(static_cast<DWORD>(lp)))};
}

// --- Messages of painting and the non-client area -------------------------------------------------
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_FONTCHANGE = 0x001D;       // the fonts of the system changed (sent to top-level windows)
constexpr UINT WM_PAINTICON = 0x0026;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;

// WM_NCHITTEST results.
constexpr int HTERROR = -2;
constexpr int HTTRANSPARENT = -1;
constexpr int HTNOWHERE = 0;
constexpr int HTCLIENT = 1;
constexpr int HTCAPTION = 2;
constexpr int HTSYSMENU = 3;
constexpr int HTSIZE = 4;
constexpr int HTMENU = 5;
constexpr int HTHSCROLL = 6;
constexpr int HTVSCROLL = 7;
constexpr int HTMINBUTTON = 8;
constexpr int HTMAXBUTTON = 9;
constexpr int HTLEFT = 10;
constexpr int HTRIGHT = 11;
constexpr int HTTOP = 12;
constexpr int HTTOPLEFT = 13;
constexpr int HTTOPRIGHT = 14;
constexpr int HTBOTTOM = 15;
constexpr int HTBOTTOMLEFT = 16;
constexpr int HTBOTTOMRIGHT = 17;
constexpr int HTBORDER = 18;

// Win16 MINMAXINFO (WM_GETMINMAXINFO's lParam points to one): 16-bit points.
struct MINMAXINFO {
  POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};

// --- Window geometry ----------------------------------------------------------------------------
// A maximized top-level window covers the screen with its frame outside it; a minimized one is
// an icon slot at the bottom of the desktop (its rectangle is the icon's).
BOOL GetWindowRect(HWND hwnd, RECT* out);      // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* out);      // (0, 0, width, height) of the client area
void ClientToScreen(HWND hwnd, POINT* pt);
void ScreenToClient(HWND hwnd, POINT* pt);
void MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count);   // 0: the screen
HWND WindowFromPoint(POINT screen_pt);         // deepest visible, enabled-or-not window
HWND ChildWindowFromPoint(HWND parent, POINT client_pt);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// SetWindowPos: insert-after handles and flags as in Windows 3.1.
constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_BOTTOM = 1;
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
// SetWindowPos sends WM_WINDOWPOSCHANGING with the far address of a WINDOWPOS the window may
// change (position, size, SWP_ flags) before anything moves, then WM_WINDOWPOSCHANGED with what
// was done: SWP_NOMOVE / SWP_NOSIZE set when the client area did not move / change size. The
// default processing of WM_WINDOWPOSCHANGED sends WM_MOVE and WM_SIZE for what changed.
struct WINDOWPOS {
  HWND hwnd = 0;
  HWND hwndInsertAfter = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  UINT flags = 0;
};
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
void AdjustWindowRect(RECT* r, DWORD style, BOOL menu);   // client rectangle to window rectangle

// --- Invalidation and painting ------------------------------------------------------------------
struct PAINTSTRUCT {
  HDC hdc = 0;
  BOOL fErase = FALSE;             // the background still needs erasing (WM_ERASEBKGND gave 0)
  RECT rcPaint;                    // bounds of the update region, client coordinates
  BOOL fRestore = FALSE, fIncUpdate = FALSE;
  BYTE rgbReserved[16] = {};
};
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
void InvalidateRect(HWND hwnd, const RECT* r, BOOL erase);   // null: the whole client area
void ValidateRect(HWND hwnd, const RECT* r);                  // null: all of it
void InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);
void ValidateRgn(HWND hwnd, HRGN rgn);
BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL erase);         // whether the region is not empty
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase);
// UpdateWindow (user.h) sends WM_PAINT at once when the update region is not empty.
// ScrollWindow moves the pixels of the scroll rectangle (null: the client area, and then the
// children move too) by (dx, dy) inside the clip rectangle (null: the client area) and
// invalidates the uncovered part.
void ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
              RECT* update_rect);
// Whether WM_SETREDRAW(FALSE) switched the window's drawing off (controls consult it).
BOOL IsRedrawOff(HWND hwnd);
// Redraws the whole screen from the window tree: frames at once, client areas invalidated.
void RedrawScreen();

// --- Device contexts ----------------------------------------------------------------------------
HDC GetDC(HWND hwnd);                          // 0: the screen
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);             // 1 when released
HDC CreateCompatibleDC(HDC hdc);               // a memory DC with a 1x1 monochrome bitmap
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init);   // "DISPLAY"
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);                           // the saved level, 0 on failure
BOOL RestoreDC(HDC hdc, int level);            // negative: relative to the current level
HWND WindowFromDC(HDC hdc);

// GetDeviceCaps indices and answers.
constexpr int DRIVERVERSION = 0;
constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMBRUSHES = 16;
constexpr int NUMPENS = 18;
constexpr int NUMFONTS = 22;
constexpr int NUMCOLORS = 24;
constexpr int ASPECTX = 40;
constexpr int ASPECTY = 42;
constexpr int ASPECTXY = 44;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int NUMRESERVED = 106;
constexpr int COLORRES = 108;
constexpr int RASTERCAPS = 38;
constexpr int DT_RASDISPLAY = 1;
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_BANDING = 0x0002;
constexpr int RC_SCALING = 0x0004;
constexpr int RC_BITMAP64 = 0x0008;
constexpr int RC_GDI20_OUTPUT = 0x0010;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
int GetDeviceCaps(HDC hdc, int index);

// --- DC attributes ------------------------------------------------------------------------------
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int MM_TEXT = 1;
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
// SetROP2 modes.
constexpr int R2_BLACK = 1;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOP = 11;
constexpr int R2_COPYPEN = 13;
constexpr int R2_WHITE = 16;
// SetTextAlign flags.
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
COLORREF SetTextColor(HDC hdc, COLORREF c);    // the previous one
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF c);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
int SetROP2(HDC hdc, int mode);
int GetROP2(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
int GetPolyFillMode(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int SetMapMode(HDC hdc, int mode);             // MM_TEXT only
int GetMapMode(HDC hdc);
DWORD SetViewportOrg(HDC hdc, int x, int y);   // the previous origin, x low word
DWORD SetWindowOrg(HDC hdc, int x, int y);
DWORD GetViewportOrg(HDC hdc);
DWORD GetWindowOrg(HDC hdc);
DWORD SetBrushOrg(HDC hdc, int x, int y);
DWORD GetBrushOrg(HDC hdc);
DWORD GetCurrentPosition(HDC hdc);
BOOL DPtoLP(HDC hdc, POINT* pts, int count);
BOOL LPtoDP(HDC hdc, POINT* pts, int count);

// --- Objects -------------------------------------------------------------------------------------
// Stock objects (GetStockObject indices).
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int DEFAULT_PALETTE = 15;
constexpr int SYSTEM_FIXED_FONT = 16;
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);    // the previous object; 0 when it cannot be selected
                                               // (for a region: the region kind, SIMPLEREGION...)
BOOL DeleteObject(HGDIOBJ obj);                // FALSE for stock objects, selected or unknown ones
BOOL UnrealizeObject(HGDIOBJ obj);
int GetObject(HGDIOBJ obj, int size, void* out);   // bytes written (LOGPEN, LOGBRUSH, LOGFONT, BITMAP)
// What kind of object a handle is (0: none): OBJ_PEN ...
constexpr int OBJ_PEN = 1;
constexpr int OBJ_BRUSH = 2;
constexpr int OBJ_DC = 3;
constexpr int OBJ_FONT = 6;
constexpr int OBJ_BITMAP = 7;
constexpr int OBJ_REGION = 8;
constexpr int OBJ_MEMDC = 10;
int GdiObjectType(HGDIOBJ obj);
int GdiObjectCount();                          // live objects other than stock ones (leak checks)

// Pens.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;
struct LOGPEN {
  UINT lopnStyle = PS_SOLID;
  POINT lopnWidth;                 // x is the width
  COLORREF lopnColor = 0;
};
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* lp);

// Brushes.
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = 1;
constexpr UINT BS_HATCHED = 2;
constexpr UINT BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;
constexpr int HS_BDIAGONAL = 3;
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;
struct LOGBRUSH {
  UINT lbStyle = BS_SOLID;
  COLORREF lbColor = 0;
  int16_t lbHatch = 0;             // hatch style, or the pattern bitmap's handle
};
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);     // an 8x8 pattern from the bitmap's top left
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);

// Fonts.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE OEM_CHARSET = 255;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE FF_SCRIPT = 0x40;
constexpr BYTE FF_DECORATIVE = 0x50;
constexpr int LF_FACESIZE = 32;
struct LOGFONT {
  int16_t lfHeight = 0;            // < 0: character height; > 0: cell height; 0: default
  int16_t lfWidth = 0;
  int16_t lfEscapement = 0;
  int16_t lfOrientation = 0;
  int16_t lfWeight = FW_NORMAL;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = ANSI_CHARSET;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 BYTE italic, BYTE underline, BYTE strike_out, BYTE charset,
                 BYTE out_precision, BYTE clip_precision, BYTE quality,
                 BYTE pitch_and_family, LPCSTR face);
HFONT CreateFontIndirect(const LOGFONT* lf);

// Bitmaps.
struct BITMAP {
  int16_t bmType = 0;
  int16_t bmWidth = 0;
  int16_t bmHeight = 0;
  int16_t bmWidthBytes = 0;
  BYTE bmPlanes = 1;
  BYTE bmBitsPixel = 1;
  void* bmBits = nullptr;
};
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// A colour bitmap from COLORREF pixels row by row from the top left (resources and tests).
HBITMAP CreateBitmapFromPixels(int width, int height, const COLORREF* pixels);
// The bitmap's pixels as COLORREF, row by row (tests and resource checks); empty when none.
std::vector<COLORREF> BitmapPixels(HBITMAP bitmap);
BOOL GetBitmapDimension(HBITMAP bitmap, SIZE* out);   // width and height in pixels

// Icons and cursors: colour pixels with a transparency mask (nonzero: transparent), row by row.
// The handles are the system's own (DestroyIcon/DestroyCursor free them).
HICON CreateIconFromPixels(int width, int height, const COLORREF* pixels, const BYTE* mask);
HCURSOR CreateCursorFromPixels(int width, int height, int hot_x, int hot_y,
                               const COLORREF* pixels, const BYTE* mask);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);   // the icon's pixels where the mask shows

// --- Regions -------------------------------------------------------------------------------------
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* r);
void SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);   // the result's kind
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* out);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* r);
BOOL EqualRgn(HRGN a, HRGN b);
int SelectClipRgn(HDC hdc, HRGN rgn);          // the DC keeps a copy; 0 removes the clip
int GetClipBox(HDC hdc, RECT* out);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
BOOL PtVisible(HDC hdc, int x, int y);
BOOL RectVisible(HDC hdc, const RECT* r);
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
BOOL PaintRgn(HDC hdc, HRGN rgn);
BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height);
BOOL InvertRgn(HDC hdc, HRGN rgn);

// --- Drawing -------------------------------------------------------------------------------------
DWORD MoveTo(HDC hdc, int x, int y);           // the previous position, x in the low word
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* pts, int count);
BOOL Polygon(HDC hdc, const POINT* pts, int count);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ew, int eh);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
int FillRect(HDC hdc, const RECT* r, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* r, HBRUSH brush);
void InvertRect(HDC hdc, const RECT* r);
void DrawFocusRect(HDC hdc, const RECT* r);    // a dotted XOR frame
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c);   // the colour set; -1 outside the clip
COLORREF GetPixel(HDC hdc, int x, int y);               // 0xFFFFFFFF outside
// Raster operations (the common ternary codes).
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy,
                int swidth, int sheight, DWORD rop);

// --- Text ----------------------------------------------------------------------------------------
struct TEXTMETRIC {
  int16_t tmHeight = 0;
  int16_t tmAscent = 0;
  int16_t tmDescent = 0;
  int16_t tmInternalLeading = 0;
  int16_t tmExternalLeading = 0;
  int16_t tmAveCharWidth = 0;
  int16_t tmMaxCharWidth = 0;
  int16_t tmWeight = 0;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmFirstChar = 0;
  BYTE tmLastChar = 0;
  BYTE tmDefaultChar = 0;
  BYTE tmBreakChar = 0;
  BYTE tmPitchAndFamily = 0;       // bit 0 set: variable pitch (as Windows has it)
  BYTE tmCharSet = 0;
  int16_t tmOverhang = 0;
  int16_t tmDigitizedAspectX = 0;
  int16_t tmDigitizedAspectY = 0;
};
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
// DrawText formats.
constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_TABSTOP = 0x0080;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_EXTERNALLEADING = 0x0200;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count);
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* r, LPCSTR text, UINT count,
                const int16_t* dx);
// count -1: up to the NUL. "&" underlines the next character and "&&" draws "&" unless
// DT_NOPREFIX. Returns the height of the text drawn (DT_CALCRECT: sets r, draws nothing).
int DrawText(HDC hdc, LPCSTR text, int count, RECT* r, UINT format);
DWORD GetTextExtent(HDC hdc, LPCSTR text, int count);   // width low word, height high word
BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, SIZE* out);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* out);
int GetTextFace(HDC hdc, int size, LPSTR out);
BOOL GetCharWidth(HDC hdc, UINT first, UINT last, int16_t* widths);
// Draws text grayed (the disabled look), as GrayString with the default output.
BOOL GrayStringText(HDC hdc, HBRUSH brush, LPCSTR text, int count, int x, int y);

// --- System colours ------------------------------------------------------------------------------
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int kSysColorCount = 21;
// Windows 3.0 has no COLOR_BTNHIGHLIGHT: GetSysColor gives white for it there.
COLORREF GetSysColor(int index);
void SetSysColors(int count, const int* indices, const COLORREF* colors);   // WM_SYSCOLORCHANGE
// A solid brush of a system colour, owned by the system (never to be deleted).
HBRUSH SysColorBrush(int index);

// --- System metrics ------------------------------------------------------------------------------
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CYKANJIWINDOW = 18;
constexpr int SM_MOUSEPRESENT = 19;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_DEBUG = 22;
constexpr int SM_SWAPBUTTON = 23;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXMINTRACK = 34;
constexpr int SM_CYMINTRACK = 35;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXICONSPACING = 38;
constexpr int SM_CYICONSPACING = 39;
constexpr int SM_MENUDROPALIGNMENT = 40;
int GetSystemMetrics(int index);

// --- The screen ----------------------------------------------------------------------------------
// The display a session shows; set before the first drawing (ConfigureScreen clears it).
struct ScreenConfig {
  int width = 640;                 // 640x480 or 800x600
  int height = 480;
  int colors = 16;                 // 2, 16 or 256
  int logpixels = 96;              // LOGPIXELSX and LOGPIXELSY
};
void ConfigureScreen(const ScreenConfig& config);
ScreenConfig CurrentScreen();
// The framebuffer as it is now (after drawing everything still pending).
const gfx::Image& ScreenImage();
bool WriteScreenshot(const std::string& path);   // PNG; false when it cannot be written
// Draws the screen from the window tree now and sends WM_PAINT to every window that needs it
// (used before screenshots from outside the tasks).
void PaintAllNow();

// --- The non-client area: hooks for menus and window scroll bars ---------------------------------
// The menu bar of a window with a menu: its items' texts ("&" mnemonics) and MF_ states, given
// by the menu module through this hook; the system draws and hit-tests the bar from them.
struct MenuBarItem {
  std::string text;
  UINT state = 0;                  // MF_GRAYED 0x01, MF_DISABLED 0x02, MF_CHECKED 0x08,
                                   // MF_POPUP 0x10, MF_HILITE 0x80
};
using MenuBarItemsFn = bool (*)(HWND hwnd, std::vector<MenuBarItem>* out);   // false: no menu
void SetMenuBarHook(MenuBarItemsFn fn);
// The item rectangles of a window's bar in window coordinates (hit testing, pop-up placement).
std::vector<RECT> MenuBarItemRects(HWND hwnd);
void RedrawMenuBar(HWND hwnd);                 // DrawMenuBar's drawing part

// Scroll bars of windows (WS_HSCROLL/WS_VSCROLL): the state comes from the scroll module.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
struct ScrollBarState {
  int min = 0, max = 100, pos = 0;
  bool enabled = true;
  HBRUSH shaft = 0;                // 0: the scroll-bar system colour (a control's WM_CTLCOLOR brush)
};
using ScrollBarStateFn = bool (*)(HWND hwnd, int bar, ScrollBarState* out);
void SetScrollBarHook(ScrollBarStateFn fn);
// Draws a scroll bar (arrows, shaft, a fixed-size thumb) in r: window bars and controls alike.
void DrawScrollBar(HDC hdc, const RECT* r, bool vertical, const ScrollBarState& state);
// The scroll bar rectangle of a window's bar in window coordinates (empty when none).
RECT WindowScrollBarRect(HWND hwnd, int bar);

// Hit testing by the system's rules (DefWindowProc's WM_NCHITTEST): a screen point.
int NonClientHitTest(HWND hwnd, POINT screen_pt);

// 3-D drawing the standard controls share: a raised (or pressed) button face with its edges.
void DrawButtonFace(HDC hdc, const RECT* r, bool pressed, bool default_frame);

// --- The structural dump -------------------------------------------------------------------------
// Windows in z-order (top-level front first, children in child order, indented), each line with
// handle-free facts: class, title, styles, rectangle, visibility, enable state, focus and
// capture marks; the lines the hooks add follow their window's line; then the cursor.
using DumpLinesFn = void (*)(HWND hwnd, std::vector<std::string>* lines);
void SetControlDumpHook(DumpLinesFn fn);       // controls: id, type, text, check, selection...
void SetMenuDumpHook(DumpLinesFn fn);          // a window's menu and its items' states
using DumpTextFn = std::string (*)();
void SetCursorDumpHook(DumpTextFn fn);         // the current cursor's name
void SetCaptureDumpHook(HWND (*fn)());         // the capture window
std::string StructuralDump();

}  // namespace win
