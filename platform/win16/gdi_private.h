// GDI's own records and the display primitives its files share: the object table (pens,
// brushes, fonts, bitmaps, regions, and the icons and cursors USER keeps beside them), device
// contexts, and drawing surfaces with their effective clip. USER's drawing calls (FillRect,
// DrawText, DrawIcon, ...) draw through these primitives, as Windows' USER draws through the
// display driver; nothing outside the painting files includes this header.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <source_location>
#include <vector>

#include "platform/gfx/bitmap_font.h"
#include "platform/win16/gdi_internal.h"

namespace win::gdi {

using internal::Region;

// --- Objects ------------------------------------------------------------------------------------

// A font as realised: the request and what draws it. Two kinds of faces: the converted
// bitmap fonts (Helvetica for the system font and the sans-serif faces, Times for the serif
// faces, Courier for the fixed ANSI faces), drawn at their own sizes with their own
// proportional widths; and the code page 437 glyphs scaled to a fixed cell, for the OEM
// (Terminal) and Fixedsys faces.
struct FontSpec {
  LOGFONT lf;                            // as asked
  const gfx::BitmapFont* face = nullptr; // null: the code page 437 glyphs
  int cell_w = 8;                        // the fixed advance, or a bitmap face's average width
  int cell_h = 16, ascent = 13, internal_leading = 3, max_w = 8;
  int weight = FW_NORMAL;
  BYTE family = FF_MODERN;
  bool bold = false;                     // emboldened by drawing each column twice
  bool italic = false;                   // slanted by shifting rows
  bool fixed = true, oem = false;
};

struct Bitmap {
  int w = 1, h = 1, bpp = 1;
  std::vector<COLORREF> px;        // w * h
  HDC selected_in = 0;
};

struct Icon {
  int w = 0, h = 0, hot_x = 0, hot_y = 0;
  std::vector<COLORREF> px;
  std::vector<BYTE> mask;
  bool cursor = false;
};

struct Obj {
  int type = 0;                    // OBJ_...; 100: icon, 101: cursor
  bool stock = false;
  bool internal_use = false;       // a memory DC's default bitmap
  int selected = 0;                // DCs that have it selected
  LOGPEN pen;
  LOGBRUSH brush;
  std::array<COLORREF, 64> pattern{};
  FontSpec font;
  Bitmap bmp;
  Region rgn;
  Icon icon;
};

constexpr int kIconType = 100;
constexpr int kCursorType = 101;

struct DcState {
  HPEN pen = 0;
  HBRUSH brush = 0;
  HFONT font = 0;
  HBITMAP bitmap = 0;
  COLORREF text = RGB(0, 0, 0), bk = RGB(255, 255, 255);
  int bk_mode = OPAQUE, rop2 = R2_COPYPEN, poly = ALTERNATE, stretch = BLACKONWHITE;
  UINT align = 0;
  POINT vp_org, win_org, brush_org, pos;
  bool has_clip = false;
  Region clip;                     // device coordinates
};

enum class DcKind { kClient, kWindow, kScreen, kMemory };

struct Dc {
  DcKind kind = DcKind::kScreen;
  HWND hwnd = 0;
  bool paint = false;
  Region paint_rgn;                // device coordinates (client) of a paint DC
  DcState st;
  std::vector<DcState> saved;
};

struct Gdi {
  std::map<WORD, Obj> objs;
  std::map<HDC, Dc> dcs;
  std::array<HGDIOBJ, 17> stock{};
  std::array<COLORREF, kSysColorCount> sys{};
  std::array<HBRUSH, kSysColorCount> sys_brush{};
};

// The machine's GDI state, made on first use (GdiStart makes it afresh for each session).
Gdi& G();
Gdi* GdiOrNull();
std::array<COLORREF, kSysColorCount> DefaultSysColors();   // the colours a session starts with
// The object or DC a call was given; null (and, in strict mode, the call recorded) when the
// handle names none (of that type).
Obj* FindObj(HGDIOBJ h, const std::source_location& where = std::source_location::current());
Obj* FindObj(HGDIOBJ h, int type, const std::source_location& where = std::source_location::current());
Dc* FindDc(HDC h, const std::source_location& where = std::source_location::current());
// The same without recording: for handles the system holds itself or only asks about.
Obj* LookupObj(HGDIOBJ h);
Dc* LookupDc(HDC h);
HGDIOBJ NewObj(Obj o);                 // 0 when no handle is left
void DropObj(HGDIOBJ h);               // forgets the object and frees its handle

// --- Device contexts ----------------------------------------------------------------------------
// A DC of a kind, with the default pen, brush and font selected; 0 when no handle is left.
HDC NewDc(DcKind kind, HWND hwnd);
void DropDc(HDC h);                    // unselects its objects, frees a memory DC's own bitmap
DWORD PackPoint(POINT p);
DWORD SetPointAttr(HDC hdc, POINT DcState::*field, int x, int y,
                   const std::source_location& where = std::source_location::current());
DWORD GetPointAttr(HDC hdc, POINT DcState::*field,
                   const std::source_location& where = std::source_location::current());

// --- Rectangles and regions ---------------------------------------------------------------------
constexpr RECT kHuge{-32000, -32000, 32000, 32000};
bool RectEmpty(const RECT& r);
RECT RectAnd(const RECT& a, const RECT& b);   // empty when they do not meet
int RegionKind(const Region& r);              // NULLREGION, SIMPLEREGION or COMPLEXREGION

// --- Surfaces and the effective clip ------------------------------------------------------------
// Where a DC draws now: a surface (the screen's framebuffer or a bitmap's pixels) and the
// clip in surface coordinates (what the window may show now, a paint DC's update region and
// the DC's own clip region).
struct Target {
  COLORREF* px = nullptr;
  int w = 0, h = 0;
  bool mono = false;
  bool screen = false;
  Region clip;                     // surface coordinates
  int ox = 0, oy = 0;              // logical (x, y) -> surface (x + ox, y + oy)
  int dev_x = 0, dev_y = 0;        // device (0, 0) in surface coordinates
  Dc* dc = nullptr;
};
// False for an unknown DC (recorded as the call at `where`) or a window that is gone.
bool MakeTarget(HDC hdc, Target* t, const std::source_location& where = std::source_location::current());
bool InClip(const Target& t, int x, int y);
COLORREF Store(const Target& t, COLORREF c);   // a colour as the surface keeps it
// Writes one surface pixel through a drawing mode (surface coordinates, clipped).
void Put(const Target& t, int x, int y, COLORREF c, int rop2);
// Whether the brush paints at a surface pixel and with what colour.
bool BrushAt(const Target& t, const Obj* b, int x, int y, COLORREF* out);
// Fills a surface rectangle with a brush (clipped).
void FillSurface(const Target& t, RECT r, const Obj* brush, int rop2 = R2_COPYPEN);
RECT ToSurface(const Target& t, int l, int tp, int r, int b);   // logical to surface

// --- Fonts and text runs ------------------------------------------------------------------------
FontSpec ResolveFont(const LOGFONT& lf);   // the face that draws a request
const FontSpec& FontOf(const Dc* dc);      // the selected font (the system font when none)
int Advance(const FontSpec& f, BYTE c);    // how far the pen moves over a character
int RunWidth(const FontSpec& f, const char* s, int n);
int TextLen(LPCSTR text, int count);       // count, or up to the NUL when negative
// Draws a run of characters with its top left at a surface point in the DC's colours and
// background mode; `underline_at` marks a character to underline (-1 none), `dx` optional
// advances, `clip_to` an optional surface rectangle. Returns the run's width.
int DrawRun(const Target& t, const FontSpec& f, const char* s, int n, int x, int y, int underline_at,
            const int16_t* dx, const RECT* clip_to);

}  // namespace win::gdi
