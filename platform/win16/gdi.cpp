// GDI: objects, device contexts, regions, drawing, text, bitmaps, icons, system colours,
// metrics and device capabilities. Drawing goes to a surface (the screen's framebuffer or a
// bitmap's pixels) through the DC's effective clip: what the window may show now, the paint
// DC's update region and the DC's own clip region.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/gfx/bitmap_font.h"
#include "platform/gfx/font.h"
#include "platform/win16/gdi_internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/text.h"

namespace win {

using internal::Region;

namespace {

// --- Objects -------------------------------------------------------------------------------------

// A font as realised: the request and what draws it. Two kinds of faces: the converted
// bitmap fonts (Helvetica for the system font and the sans-serif faces, Times for the serif
// faces, Courier for the fixed ANSI faces), drawn at their own sizes with their own
// proportional widths; and the code page 437 glyphs scaled to a fixed cell, for the OEM
// (Terminal) and Fixedsys faces.
struct FontSpec {
  // Kept beside the realised values because GetObject and GetTextFace answer from the request, and
  // DrawRun reads the underline and strike-out flags from it.
  LOGFONT lf;                            // as asked
  const gfx::BitmapFont* face = nullptr; // null: the code page 437 glyphs
  int cell_w = 8;                        // the fixed advance, or a bitmap face's average width
  // The ascent counts rows from the cell's top down to the baseline, so cell_h - ascent is the
  // descent. The defaults describe a 16-row cell with the baseline after row 13.
  int cell_h = 16, ascent = 13, internal_leading = 3, max_w = 8;
  int weight = FW_NORMAL;
  BYTE family = FF_MODERN;
  bool bold = false;                     // emboldened by drawing each column twice
  bool italic = false;                   // slanted by shifting rows
  bool fixed = true, oem = false;
};

// Pixels are held one COLORREF each whatever bpp says. CreateBitmap makes bpp 1 or 8; with 1,
// Store turns a written colour into black or white, with 8 the 24-bit colour is kept as it is.
struct Bitmap {
  int w = 1, h = 1, bpp = 1;
  std::vector<COLORREF> px;        // w * h
  // The memory DC holding the bitmap, 0 when none. SelectObject refuses to put one bitmap into two
  // DCs, so a single handle is enough here.
  HDC selected_in = 0;
};

// px and mask both have w * h entries, which lets DrawIcon index the two alike. A nonzero mask
// entry leaves the pixel below untouched.
struct Icon {
  int w = 0, h = 0, hot_x = 0, hot_y = 0;
  std::vector<COLORREF> px;
  std::vector<BYTE> mask;
  bool cursor = false;
};

// One record serves for all kinds of object: `type` says which of the members below carries
// meaning, and the others keep their defaults. Look objects up with the typed FindObj before
// reading a member.
struct Obj {
  int type = 0;                    // OBJ_...; 100: icon, 101: cursor
  bool stock = false;
  bool internal_use = false;       // a memory DC's default bitmap
  // DeleteObject refuses while this is above 0. SelectObject, NewDc and DropDc must keep it in
  // step with the handles held in the DCs.
  int selected = 0;                // DCs that have it selected
  LOGPEN pen;
  LOGBRUSH brush;
  // An 8 x 8 tile, row by row, copied out of the bitmap when the brush is made, so the bitmap may
  // change or be deleted afterwards without touching the brush.
  std::array<COLORREF, 64> pattern{};
  FontSpec font;
  Bitmap bmp;
  Region rgn;
  Icon icon;
};

// Types from here on are left out by GdiObjectType and GdiObjectCount, which test for a type below
// this one, and are refused by DeleteObject. DropIcon is the way to destroy them.
constexpr int kIconType = 100;
constexpr int kCursorType = 101;

// Everything SaveDC copies and RestoreDC brings back. The members hold handles, not objects, so
// overwriting a state blindly would leave the objects' selection counts wrong; RestoreDC goes
// through SelectObject for that reason.
struct DcState {
  HPEN pen = 0;
  HBRUSH brush = 0;
  HFONT font = 0;
  HBITMAP bitmap = 0;
  COLORREF text = RGB(0, 0, 0), bk = RGB(255, 255, 255);
  int bk_mode = OPAQUE, rop2 = R2_COPYPEN, poly = ALTERNATE, stretch = BLACKONWHITE;
  UINT align = 0;
  // A logical coordinate becomes a device one by adding vp_org and taking off win_org. pos stays
  // in logical coordinates, so a later change of origin moves where the next line starts.
  POINT vp_org, win_org, brush_org, pos;
  // False means no clip at all. That differs from true with an empty `clip`, which hides all
  // drawing.
  bool has_clip = false;
  Region clip;                     // device coordinates
};

// The kind settles where device (0, 0) lies and which pixels are drawn on: the client's corner,
// the whole window's corner, the screen's corner, or the bitmap selected into a memory DC.
enum class DcKind { kClient, kWindow, kScreen, kMemory };

struct Dc {
  DcKind kind = DcKind::kScreen;
  HWND hwnd = 0;
  bool paint = false;
  Region paint_rgn;                // device coordinates (client) of a paint DC
  DcState st;
  // A stack whose depth is the level SaveDC returned: level n is saved[n - 1].
  std::vector<DcState> saved;
};

// All GDI state of a session. The tables are std::map, whose elements stay where they are when
// others are added or erased, so an Obj or Dc pointer remains good until its own entry is erased.
struct Gdi {
  std::map<WORD, Obj> objs;
  std::map<HDC, Dc> dcs;
  std::array<HGDIOBJ, 17> stock{};
  std::array<COLORREF, kSysColorCount> sys{};
  // Filled one by one by SysColorBrush on first use. SetSysColors recolours these brushes in
  // place, so a handle handed out earlier shows the new colour.
  std::array<HBRUSH, kSysColorCount> sys_brush{};
};

// Each thread has its own tables, so objects and DCs made on one thread are not found by lookups
// on another.
thread_local std::unique_ptr<Gdi> t_gdi;

// The position in this list is the COLOR_ index that GetSysColor looks up, so the entries must
// keep the order of those constants.
constexpr std::array<COLORREF, kSysColorCount> kDefaultSysColors = {
    RGB(192, 192, 192),   // scroll bar
    RGB(192, 192, 192),   // desktop
    RGB(0, 0, 128),       // active caption
    RGB(255, 255, 255),   // inactive caption
    RGB(255, 255, 255),   // menu
    RGB(255, 255, 255),   // window
    RGB(0, 0, 0),         // window frame
    RGB(0, 0, 0),         // menu text
    RGB(0, 0, 0),         // window text
    RGB(255, 255, 255),   // caption text
    RGB(192, 192, 192),   // active border
    RGB(192, 192, 192),   // inactive border
    RGB(255, 255, 255),   // application workspace
    RGB(0, 0, 128),       // highlight
    RGB(255, 255, 255),   // highlight text
    RGB(192, 192, 192),   // button face
    RGB(128, 128, 128),   // button shadow
    RGB(128, 128, 128),   // gray text
    RGB(0, 0, 0),         // button text
    RGB(0, 0, 0),         // inactive caption text
    RGB(255, 255, 255),   // button highlight
};

// Gives null for an unknown handle and also before GDI has started. It does not start GDI by
// itself, unlike G(), so a mere lookup has no side effects.
Obj* FindObj(HGDIOBJ h) {
  if (!t_gdi) return nullptr;
  auto it = t_gdi->objs.find(h);
  return it == t_gdi->objs.end() ? nullptr : &it->second;
}
// The typed lookup guards against a handle of the wrong kind: a pen passed where a brush is wanted
// comes back as null rather than as an Obj whose brush member is only a default.
Obj* FindObj(HGDIOBJ h, int type) {
  Obj* o = FindObj(h);
  return o && o->type == type ? o : nullptr;
}
Dc* FindDc(HDC h) {
  if (!t_gdi) return nullptr;
  auto it = t_gdi->dcs.find(h);
  return it == t_gdi->dcs.end() ? nullptr : &it->second;
}

// Works on t_gdi directly, not through G(), as G() itself calls this while it builds the stock
// objects. Returns 0 when GDI has not started or no handle is left; callers pass that 0 on as
// their own failure.
HGDIOBJ NewObj(Obj o) {
  if (!t_gdi) return 0;
  const WORD h = internal::NewHandle();
  if (!h) return 0;
  t_gdi->objs[h] = std::move(o);
  return h;
}

// The bitmap face of a family and weight nearest the asked height: a positive height asks
// the cell (ascent + descent), a negative one the character height (the em). Equally near
// sizes go to the smaller (then the smaller em), as Windows' mapper prefers a font that is not
// taller than asked.
const gfx::BitmapFont* NearestFace(const char* family, bool bold, int height) {
  const gfx::BitmapFont* best = nullptr;
  int best_d = 0, best_m = 0;
  for (const gfx::BitmapFont& f : gfx::BitmapFonts()) {
    if (std::strcmp(f.family, family) != 0 || f.bold != bold) continue;
    // The sign of the height picks the measure. A request of 16 is compared with ascent + descent,
    // a request of -11 with the face's pixel_size.
    const int m = height > 0 ? f.ascent + f.descent : f.pixel_size;
    const int d = std::abs(m - std::abs(height));
    // The order of the faces in the table does not decide a tie. Asked for 15 with cells of 14 and
    // 16 on offer, both are 1 away and the 14 wins, whichever comes first.
    if (!best || d < best_d || (d == best_d && m < best_m) ||
        (d == best_d && m == best_m && f.pixel_size < best->pixel_size)) {
      best = &f;
      best_d = d;
      best_m = m;
    }
  }
  return best;
}

// Turns a request into what the drawing code needs. OEM and Fixedsys requests return early with a
// scaled cell and a null face; all others choose one of three families and then the nearest bitmap
// face, whose own measures replace the asked ones.
FontSpec ResolveFont(const LOGFONT& lf) {
  FontSpec f;
  f.lf = lf;
  const BYTE pitch = lf.lfPitchAndFamily & 0x03;
  const BYTE family = lf.lfPitchAndFamily & 0xF0;
  const std::string face = internal::UpperAnsi(lf.lfFaceName);
  f.italic = lf.lfItalic != 0;
  // Weights come down to two: 700 gives FW_BOLD, 500 gives FW_NORMAL. GetTextMetrics reports this
  // value, not the one asked for.
  f.weight = lf.lfWeight >= 600 ? FW_BOLD : FW_NORMAL;
  f.oem = lf.lfCharSet == OEM_CHARSET || face == "TERMINAL";
  if (f.oem || face == "FIXEDSYS") {
    int h = lf.lfHeight;
    // The cell is taken as 16 parts high with 13 of them the character. A height of -13 gives (13
    // * 16 + 6) / 13 = 16, the 6 rounding to the nearest row.
    if (h < 0) h = (-h * 16 + 6) / 13;           // character height to cell height
    if (h == 0) h = 16;
    h = std::clamp(h, 4, 128);
    f.cell_h = h;
    // Without an asked width the cell is half as wide as high, rounded up: 16 gives 8 and 15 gives
    // 8 too. The lower limit of 2 and the upper limits here and on h keep the divisions in InkAt
    // meaningful.
    f.cell_w = lf.lfWidth > 0 ? std::min<int>(lf.lfWidth, 64) : std::max(2, (h + 1) / 2);
    f.max_w = f.cell_w;
    // The same 13 and 3 parts of 16, rounded. A cell of 16 gives ascent 13 and leading 3; a cell
    // of 8 gives 7 and 2.
    f.ascent = (h * 13 + 8) / 16;
    f.internal_leading = (h * 3 + 8) / 16;
    f.bold = lf.lfWeight >= 600;
    return f;
  }
  // Known face names come before the pitch and family bits. Those bits are consulted only for
  // names in none of the three lists, so "Helv" asked with FIXED_PITCH still draws in Helvetica.
  const bool sans = face.empty() || face == "SYSTEM" || face == "HELV" || face == "HELVETICA" ||
                    face == "ARIAL" || face == "MS SANS SERIF" || face == "SMALL FONTS";
  const bool serif = face == "TIMES" || face == "TMS RMN" || face == "TIMES NEW ROMAN" || face == "MS SERIF";
  const bool fixed = face == "COURIER" || face == "COURIER NEW";
  const char* name = "Helvetica";
  f.family = FF_SWISS;
  if (fixed || (!sans && !serif && (pitch == FIXED_PITCH || family == FF_MODERN))) {
    name = "Courier";
    f.family = FF_MODERN;
  } else if (serif || (!sans && family == FF_ROMAN)) {
    name = "Times";
    f.family = FF_ROMAN;
  }
  // This must come before NearestFace, which is told bold or not from f.weight.
  if (face == "SYSTEM") f.weight = FW_BOLD;      // the system font has one weight
  int h = lf.lfHeight;
  // A height of 0 stands for the default cell of 16 rows. Being positive, it is matched against
  // ascent + descent.
  if (h == 0) h = 16;
  f.face = NearestFace(name, f.weight == FW_BOLD, std::clamp(h, -128, 128));
  f.fixed = f.family == FF_MODERN;
  f.cell_h = f.face->ascent + f.face->descent;
  f.ascent = f.face->ascent;
  // The part of the cell that exceeds the em, held at 0 for a face whose em is larger than its
  // cell.
  f.internal_leading = std::max(0, f.cell_h - f.face->pixel_size);
  f.cell_w = f.face->avg_width;
  f.max_w = f.face->max_width;
  return f;
}

// Sends the stock fonts through the same ResolveFont as created ones, then marks them as stock so
// that DeleteObject leaves them alone.
HFONT MakeStockFont(const char* face, int height, int weight, BYTE charset, BYTE pitch) {
  LOGFONT lf;
  lf.lfHeight = static_cast<int16_t>(height);
  lf.lfWeight = static_cast<int16_t>(weight);
  lf.lfCharSet = charset;
  lf.lfPitchAndFamily = pitch;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  Obj o;
  o.type = OBJ_FONT;
  o.stock = true;
  o.font = ResolveFont(lf);
  return NewObj(std::move(o));
}

// Builds the state on first use, so drawing and object calls need no explicit start. Functions
// that must not bring it to life, such as FindObj and DropWindowDcs, test t_gdi instead.
Gdi& G() {
  if (!t_gdi) {
    // t_gdi has to be set before the stock objects are made: NewObj stores into it and returns 0
    // while it is null.
    t_gdi = std::make_unique<Gdi>();
    Gdi& g = *t_gdi;
    g.sys = kDefaultSysColors;
    auto stock_brush = [&](int i, UINT style, COLORREF c) {
      Obj o;
      o.type = OBJ_BRUSH;
      o.stock = true;
      o.brush.lbStyle = style;
      o.brush.lbColor = c;
      g.stock[i] = NewObj(std::move(o));
    };
    auto stock_pen = [&](int i, int style, COLORREF c) {
      Obj o;
      o.type = OBJ_PEN;
      o.stock = true;
      o.pen.lopnStyle = static_cast<UINT>(style);
      o.pen.lopnWidth.x = 1;
      o.pen.lopnColor = c;
      g.stock[i] = NewObj(std::move(o));
    };
    stock_brush(WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255));
    stock_brush(LTGRAY_BRUSH, BS_SOLID, RGB(192, 192, 192));
    stock_brush(GRAY_BRUSH, BS_SOLID, RGB(128, 128, 128));
    stock_brush(DKGRAY_BRUSH, BS_SOLID, RGB(64, 64, 64));
    stock_brush(BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0));
    // BrushAt answers false for BS_NULL, so shapes filled with this brush keep what lies beneath
    // them.
    stock_brush(NULL_BRUSH, BS_NULL, 0);
    stock_pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
    stock_pen(BLACK_PEN, PS_SOLID, RGB(0, 0, 0));
    // PenOf gives null for PS_NULL, which makes the shape functions leave out the outline.
    stock_pen(NULL_PEN, PS_NULL, 0);
    g.stock[OEM_FIXED_FONT] = MakeStockFont("Terminal", 16, FW_NORMAL, OEM_CHARSET, FIXED_PITCH | FF_MODERN);
    g.stock[ANSI_FIXED_FONT] = MakeStockFont("Courier", 13, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN);
    // The negative height asks for an em of 11 pixels, while the other stock fonts ask for a cell
    // height.
    g.stock[ANSI_VAR_FONT] = MakeStockFont("Helv", -11, FW_NORMAL, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS);
    g.stock[SYSTEM_FONT] = MakeStockFont("System", 16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS);
    g.stock[DEVICE_DEFAULT_FONT] = MakeStockFont("System", 16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS);
    g.stock[SYSTEM_FIXED_FONT] = MakeStockFont("Fixedsys", 16, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN);
    {
      Obj o;
      o.type = 0;                  // DEFAULT_PALETTE: a placeholder object
      // With type 0 it is a valid handle and nothing more: SelectObject and GetObject both answer
      // 0 for it.
      o.stock = true;
      g.stock[DEFAULT_PALETTE] = NewObj(std::move(o));
    }
  }
  return *t_gdi;
}

// --- Regions --------------------------------------------------------------------------------------

constexpr RECT kHuge{-32000, -32000, 32000, 32000};

// Right and bottom are exclusive, so equal edges already mean empty. Inverted rectangles count as
// empty as well.
bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
// Rectangles that do not meet give inverted edges here; these are replaced by the plain empty
// rectangle so that callers never see them.
RECT RectAnd(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (RectEmpty(r)) r = RECT{};
  return r;
}
// Appends what is left of `a` after cutting out `b`: up to four pieces that do not overlap, or `a`
// itself when they do not meet. For (0,0,10,10) minus (2,3,5,6) the pieces are (0,0,10,3),
// (0,6,10,10), (0,3,2,6) and (5,3,10,6).
void SubtractOne(const RECT& a, const RECT& b, std::vector<RECT>* out) {
  const RECT i = RectAnd(a, b);
  if (RectEmpty(i)) {
    out->push_back(a);
    return;
  }
  if (a.top < i.top) out->push_back(RECT{a.left, a.top, a.right, i.top});
  if (i.bottom < a.bottom) out->push_back(RECT{a.left, i.bottom, a.right, a.bottom});
  // The side pieces take only the rows of the overlap, as the bands above and below already cover
  // the full width.
  if (a.left < i.left) out->push_back(RECT{a.left, i.top, i.left, i.bottom});
  if (i.right < a.right) out->push_back(RECT{i.right, i.top, a.right, i.bottom});
}

// Goes by the number of rectangles in the list, which is why the region functions keep empty
// rectangles out of it. An area held as two pieces is complex even when the two would make one
// rectangle.
int RegionKind(const Region& r) {
  if (r.rects.empty()) return NULLREGION;
  return r.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

namespace internal {

// An empty or inverted rectangle gives a region without rectangles, so "no rectangles" can stand
// for an empty region everywhere.
Region RegionOf(const RECT& r) {
  Region g;
  if (!RectEmpty(r)) g.rects.push_back(r);
  return g;
}
// Takes each pair of rectangles. If neither input overlaps itself, no two results overlap either.
Region Intersect(const Region& a, const Region& b) {
  Region out;
  for (const RECT& x : a.rects) {
    for (const RECT& y : b.rects) {
      const RECT i = RectAnd(x, y);
      if (!RectEmpty(i)) out.rects.push_back(i);
    }
  }
  return out;
}
// Cuts the rectangles of `b` one after another out of whatever pieces remain. With an empty `b`
// the result is `a` unchanged.
Region Subtract(const Region& a, const Region& b) {
  std::vector<RECT> cur = a.rects;
  for (const RECT& y : b.rects) {
    std::vector<RECT> next;
    for (const RECT& x : cur) SubtractOne(x, y, &next);
    cur = std::move(next);
  }
  Region out;
  out.rects = std::move(cur);
  return out;
}
// Adds to `a` only the part of `b` outside it, so the rectangles do not overlap. InvertRect works
// through a clip rectangle by rectangle and would flip a doubly covered pixel back.
Region Unite(const Region& a, const Region& b) {
  Region out = Subtract(b, a);
  out.rects.insert(out.rects.end(), a.rects.begin(), a.rects.end());
  // Merge vertically adjacent equal-width pieces so regions stay small.
  std::sort(out.rects.begin(), out.rects.end(), [](const RECT& x, const RECT& y) {
    return std::tie(x.left, x.right, x.top) < std::tie(y.left, y.right, y.top);
  });
  std::vector<RECT> merged;
  for (const RECT& r : out.rects) {
    // (0,0,10,5) followed by (0,5,10,8) becomes (0,0,10,8). Pieces lying side by side are not
    // joined.
    if (!merged.empty() && merged.back().left == r.left && merged.back().right == r.right &&
        merged.back().bottom == r.top) {
      merged.back().bottom = r.bottom;
    } else {
      merged.push_back(r);
    }
  }
  out.rects = std::move(merged);
  return out;
}
void Offset(Region* r, int dx, int dy) {
  for (RECT& x : r->rects) {
    x.left = static_cast<int16_t>(x.left + dx);
    x.right = static_cast<int16_t>(x.right + dx);
    x.top = static_cast<int16_t>(x.top + dy);
    x.bottom = static_cast<int16_t>(x.bottom + dy);
  }
}
// The smallest box round all pieces; it may take in points that are not in the region. An empty
// region gives an empty rectangle.
RECT Bounds(const Region& r) {
  if (r.rects.empty()) return RECT{};
  RECT b = r.rects[0];
  for (const RECT& x : r.rects) {
    b.left = std::min(b.left, x.left);
    b.top = std::min(b.top, x.top);
    b.right = std::max(b.right, x.right);
    b.bottom = std::max(b.bottom, x.bottom);
  }
  return b;
}

// Drops the former state before building a new one, so no object, DC or changed system colour of
// an earlier session is carried into this one.
void GdiStart() {
  t_gdi.reset();
  G();
  ResetScreen();
  ResetPaint();
}
void GdiEnd() {
  t_gdi.reset();
  ResetScreen();
  ResetPaint();
}

}  // namespace internal

namespace {

using internal::Intersect;
using internal::RegionOf;

// --- Surfaces and the effective clip --------------------------------------------------------------

struct Target {
  // Borrowed from the framebuffer or from the selected bitmap's vector, not owned. A Target is
  // therefore made afresh by each drawing call and not kept beyond it.
  COLORREF* px = nullptr;
  int w = 0, h = 0;
  bool mono = false;
  bool screen = false;
  Region clip;                     // surface coordinates
  int ox = 0, oy = 0;              // logical (x, y) -> surface (x + ox, y + oy)
  int dev_x = 0, dev_y = 0;        // device (0, 0) in surface coordinates
  Dc* dc = nullptr;
};

// The common first step of drawing: finds the pixels, works out what may be touched in surface
// coordinates and the shift from logical to surface. False for an unknown DC, a memory DC without
// a bitmap or a window that is gone; the caller then draws nothing.
bool MakeTarget(HDC hdc, Target* t) {
  Dc* dc = FindDc(hdc);
  if (!dc) return false;
  t->dc = dc;
  Region vis;
  if (dc->kind == DcKind::kMemory) {
    Obj* b = FindObj(dc->st.bitmap, OBJ_BITMAP);
    if (!b) return false;
    t->px = b->bmp.px.data();
    t->w = b->bmp.w;
    t->h = b->bmp.h;
    t->mono = b->bmp.bpp == 1;
    // A memory DC starts from its whole bitmap. Its device and surface coordinates are the same,
    // so dev_x and dev_y stay 0.
    vis = RegionOf(RECT{0, 0, static_cast<int16_t>(t->w), static_cast<int16_t>(t->h)});
  } else {
    internal::Framebuffer& fb = internal::Screen();
    t->px = fb.px.data();
    t->w = fb.width;
    t->h = fb.height;
    t->screen = true;
    const RECT all{0, 0, static_cast<int16_t>(fb.width), static_cast<int16_t>(fb.height)};
    if (dc->kind == DcKind::kScreen) {
      vis = RegionOf(all);
    } else {
      internal::Window* w = internal::FindWindowRec(dc->hwnd);
      if (!w) return false;
      const bool whole = dc->kind == DcKind::kWindow;
      const RECT o = whole ? internal::WindowScreenRect(w) : internal::ClientScreenRect(w);
      t->dev_x = o.left;
      t->dev_y = o.top;
      // Cutting to the screen matters for memory as well as looks: Put and FillSurface index the
      // pixels after checking the clip alone, so the clip must not reach beyond the surface.
      vis = internal::Intersect(internal::VisibleRegion(w, whole), RegionOf(all));
    }
  }
  if (dc->st.has_clip) {
    // Works on a copy: the stored clip is in device coordinates and must stay so, since the window
    // may have moved by the next call.
    Region c = dc->st.clip;
    internal::Offset(&c, t->dev_x, t->dev_y);
    vis = Intersect(vis, c);
  }
  if (dc->paint) {
    Region p = dc->paint_rgn;
    internal::Offset(&p, t->dev_x, t->dev_y);
    vis = Intersect(vis, p);
  }
  t->clip = std::move(vis);
  // With a client corner at 100, a viewport origin of 10 and a window origin of 4 the shift is
  // 106, so logical 5 lands on surface column 111.
  t->ox = t->dev_x + dc->st.vp_org.x - dc->st.win_org.x;
  t->oy = t->dev_y + dc->st.vp_org.y - dc->st.win_org.y;
  return true;
}

// Doubles as the bounds check before a pixel is indexed, because MakeTarget has already limited
// the clip to the surface.
bool InClip(const Target& t, int x, int y) {
  for (const RECT& r : t.clip.rects) {
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  }
  return false;
}

// The weights add up to 100, so the result runs from 0 for black to 255 for white. Pure green
// gives 150 and pure red 76, which ToMono makes white and black.
int Luma(COLORREF c) { return (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100; }

COLORREF ToMono(COLORREF c) { return Luma(c) >= 128 ? RGB(255, 255, 255) : RGB(0, 0, 0); }

// Fits a colour to the surface before it is written. It also clears the top byte, which the
// inverting modes rely on: ~d sets those bits.
COLORREF Store(const Target& t, COLORREF c) {
  c &= 0xFFFFFF;
  if (t.mono) return ToMono(c);
  if (t.screen) return internal::Quantize(c);
  return c;
}

// Writes one surface pixel through the DC's drawing mode (surface coordinates, clipped).
void Put(const Target& t, int x, int y, COLORREF c, int rop2) {
  // The one test that keeps x and y inside the surface; callers may pass any coordinates.
  if (!InClip(t, x, y)) return;
  COLORREF& d = t.px[static_cast<size_t>(y) * t.w + x];
  switch (rop2) {
    case R2_BLACK: d = Store(t, 0); break;
    case R2_WHITE: d = Store(t, 0xFFFFFF); break;
    case R2_NOT: d = Store(t, ~d); break;
    case R2_XORPEN: d = Store(t, d ^ c); break;
    case R2_NOP: break;
    // Drawing modes not named above are drawn as a plain copy.
    default: d = Store(t, c); break;
  }
}

// The 16 colours of the standard display.
constexpr std::array<COLORREF, 16> kVga16 = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

// The squared distance is enough for comparing and avoids a root. Its largest value, 3 * 255 * 255
// = 195075, fits an int easily.
int Dist(COLORREF a, COLORREF b) {
  const int dr = GetRValue(a) - GetRValue(b), dg = GetGValue(a) - GetGValue(b),
            db = GetBValue(a) - GetBValue(b);
  return dr * dr + dg * dg + db * db;
}

// Thresholds for a 4 x 4 tile, each of 0 to 15 once. A level of n is above exactly n of them, so n
// pixels of each tile get the second colour.
constexpr std::array<int, 16> kBayer4 = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// A brush colour at a surface pixel: solid colours the display lacks are dithered from the two
// nearest it has.
COLORREF Dither(const Target& t, COLORREF c, int x, int y) {
  c &= 0xFFFFFF;
  if (t.mono) {
    // White gives 255 * 17 / 256 = 16, above all thresholds, so it has no black specks. Grey 128
    // gives 8 and so lights half of the pixels.
    const int level = Luma(c) * 17 / 256;   // 0..16
    return level > kBayer4[static_cast<size_t>((y & 3) * 4 + (x & 3))] ? RGB(255, 255, 255) : 0;
  }
  // Colour bitmaps and screens with 256 or more colours take the colour undithered; the mixing
  // below is for the 16-colour display.
  if (!t.screen || CurrentScreen().colors >= 256) return c;
  if (CurrentScreen().colors <= 2) {
    const int level = Luma(c) * 17 / 256;
    return level > kBayer4[static_cast<size_t>((y & 3) * 4 + (x & 3))] ? RGB(255, 255, 255) : 0;
  }
  int best = 0, second = 1;
  for (int i = 0; i < 16; ++i) {
    if (Dist(c, kVga16[static_cast<size_t>(i)]) < Dist(c, kVga16[static_cast<size_t>(best)])) best = i;
  }
  const COLORREF c1 = kVga16[static_cast<size_t>(best)];
  // An exact match needs no mixing, and leaving here also means c1 differs from the colour asked
  // for in the lines below.
  if (c1 == c) return c;
  // The search must start from an entry other than `best`, or no other colour could ever be nearer
  // and both halves of the mixture would be the same.
  second = best == 0 ? 1 : 0;
  for (int i = 0; i < 16; ++i) {
    if (i != best && Dist(c, kVga16[static_cast<size_t>(i)]) < Dist(c, kVga16[static_cast<size_t>(second)])) second = i;
  }
  const COLORREF c2 = kVga16[static_cast<size_t>(second)];
  const int d1 = Dist(c, c1), d2 = Dist(c, c2);
  // Distances of 100 and 300 give 1600 / 400 = 4, so 4 pixels in 16 take c2. As c1 is the nearer
  // colour the share does not pass 8.
  const int share = d1 * 16 / std::max(1, d1 + d2);   // of 16 pixels, how many take c2
  return share > kBayer4[static_cast<size_t>((y & 3) * 4 + (x & 3))] ? c2 : c1;
}

// Whether the brush paints at (x, y) and with what colour.
bool BrushAt(const Target& t, const Obj* b, int x, int y, COLORREF* out) {
  // False tells the caller to leave the pixel alone and not to read *out. A missing brush and the
  // null brush end up here alike, as do the gaps of a hatch on a transparent background.
  if (!b || b->type != OBJ_BRUSH) return false;
  const DcState& st = t.dc->st;
  switch (b->brush.lbStyle) {
    // The dither follows surface coordinates, not the brush origin, so neighbouring fills of one
    // colour join without a seam.
    case BS_SOLID: *out = Dither(t, b->brush.lbColor, x, y); return true;
    case BS_HATCHED: {
      // The mask repeats the pattern every 8 pixels, also to the left of and above the origin: -1
      // & 7 is 7.
      const int px = (x - st.brush_org.x) & 7, py = (y - st.brush_org.y) & 7;
      bool on = false;
      switch (b->brush.lbHatch) {
        case HS_HORIZONTAL: on = py == 7; break;
        case HS_VERTICAL: on = px == 7; break;
        case HS_FDIAGONAL: on = px == py; break;
        case HS_BDIAGONAL: on = px == 7 - py; break;
        case HS_CROSS: on = px == 7 || py == 7; break;
        default: on = px == py || px == 7 - py; break;
      }
      if (on) {
        *out = Store(t, b->brush.lbColor);
        return true;
      }
      // A hatch covers its gaps with the background colour only in OPAQUE mode.
      if (st.bk_mode == TRANSPARENT) return false;
      *out = Store(t, st.bk);
      return true;
    }
    case BS_PATTERN: {
      const int px = (x - st.brush_org.x) & 7, py = (y - st.brush_org.y) & 7;
      COLORREF c = b->pattern[static_cast<size_t>(py * 8 + px)];
      // CreatePatternBrush sets lbColor to 1 for a monochrome bitmap. Its white pixels then take
      // the DC's background colour and its black ones the text colour, looked up while drawing, so
      // one brush can show different colours in different DCs.
      if (b->brush.lbColor == 1) c = c ? st.bk : st.text;   // a monochrome pattern
      *out = Store(t, c);
      return true;
    }
    default: return false;
  }
}

// Fills a surface rectangle with a brush (clipped).
void FillSurface(const Target& t, RECT r, const Obj* brush, int rop2 = R2_COPYPEN) {
  // Going through the clip's rectangles and filling their overlap with r spares an InClip test for
  // each pixel.
  for (const RECT& c : t.clip.rects) {
    const RECT i = RectAnd(r, c);
    for (int y = i.top; y < i.bottom; ++y) {
      for (int x = i.left; x < i.right; ++x) {
        COLORREF col;
        if (!BrushAt(t, brush, x, y, &col)) continue;
        COLORREF& d = t.px[static_cast<size_t>(y) * t.w + x];
        if (rop2 == R2_COPYPEN) d = col;
        else if (rop2 == R2_XORPEN) d = Store(t, d ^ col);
        else if (rop2 == R2_NOT) d = Store(t, ~d);
      }
    }
  }
}

RECT ToSurface(const Target& t, int l, int tp, int r, int b) {
  // The sums are clamped before they are narrowed to 16 bits. An edge at 40000 becomes 32000,
  // still far off the surface; a bare cast would wrap it to -25536 and turn the rectangle inside
  // out.
  return RECT{static_cast<int16_t>(std::clamp(l + t.ox, -32000, 32000)),
              static_cast<int16_t>(std::clamp(tp + t.oy, -32000, 32000)),
              static_cast<int16_t>(std::clamp(r + t.ox, -32000, 32000)),
              static_cast<int16_t>(std::clamp(b + t.oy, -32000, 32000))};
}

// Null means "draw no outline", whether the pen is the null pen or its handle is no longer valid.
const Obj* PenOf(const Target& t) {
  const Obj* p = FindObj(t.dc->st.pen, OBJ_PEN);
  if (!p || p->pen.lopnStyle == PS_NULL) return nullptr;
  return p;
}

// A pen pixel (a square of the pen's width, centred) at a surface point.
void PenDot(const Target& t, const Obj* pen, int x, int y, int step) {
  const int width = std::max<int>(1, pen->pen.lopnWidth.x);
  // `step` counts the pixels along a line, so the style stays even at any slope. Dots show on even
  // steps, dashes show 6 pixels and skip 3. Pens wider than 1 are drawn solid.
  if (width == 1 && pen->pen.lopnStyle == PS_DOT && (step & 1)) return;
  if (width == 1 && pen->pen.lopnStyle == PS_DASH && (step % 9) >= 6) return;
  const COLORREF c = Store(t, pen->pen.lopnColor);
  // Width 3 covers x - 1 to x + 1. An even width has its spare pixel on the left and above: width
  // 2 covers x - 1 and x.
  const int h = width / 2;
  for (int dy = 0; dy < width; ++dy) {
    for (int dx = 0; dx < width; ++dx) Put(t, x - h + dx, y - h + dy, c, t.dc->st.rop2);
  }
}

// A line from (x0, y0) up to, not including, (x1, y1), in surface coordinates.
void SurfaceLine(const Target& t, const Obj* pen, int x0, int y0, int x1, int y1) {
  // Bresenham's method, with dy kept negative so that one error term serves both axes and all
  // directions. From (0,0) to (3,1) it draws (0,0), (1,0) and (2,1) and stops before the end
  // point; a line of no length draws nothing.
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy, step = 0;
  while (!(x0 == x1 && y0 == y1)) {
    PenDot(t, pen, x0, y0, step++);
    // Both tests need the error from before this step, so it is saved before the first of them
    // changes err.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// --- Fonts and glyphs ------------------------------------------------------------------------------

const FontSpec& FontOf(const Dc* dc) {
  const Obj* f = FindObj(dc->st.font, OBJ_FONT);
  // Should the DC's font handle no longer be found, the system font stands in, so callers get a
  // usable font.
  if (!f) f = FindObj(G().stock[SYSTEM_FONT], OBJ_FONT);
  return f->font;
}

BYTE GlyphByte(const FontSpec& f, BYTE c) {
  // The scaled glyphs are in code page 437 order. ANSI text shares its lower half, so only bytes
  // from 0x80 up need converting, and OEM fonts none at all.
  if (f.oem || c < 0x80) return c;
  return AnsiToOemChar(c);
}

// How far the pen moves over a character.
int Advance(const FontSpec& f, BYTE c) {
  return f.face ? f.face->glyphs[c].advance : f.cell_w;
}

// Counts n bytes and does not stop at a NUL, so the caller settles the length first, usually
// through TextLen.
int RunWidth(const FontSpec& f, const char* s, int n) {
  int w = 0;
  for (int i = 0; i < n; ++i) w += Advance(f, static_cast<BYTE>(s[i]));
  return w;
}

// Whether a character's ink covers a pixel of its cell (cx from the cell's left; a bitmap
// face's ink may reach outside its advance).
bool InkAt(const FontSpec& f, BYTE c, int cx, int cy) {
  // Slants by one column for each four rows above the baseline. With an ascent of 12 the top row
  // reads 3 columns further left, which moves its ink 3 to the right; rows below the baseline lean
  // the other way.
  if (f.italic) cx -= (f.ascent - cy) / 4;
  if (f.face) {
    const gfx::BitmapGlyph& g = f.face->glyphs[c];
    // Turns cell coordinates into the glyph's own: g.left is where its ink starts and g.top how
    // far above the baseline its first row lies.
    return gfx::GlyphBit(*f.face, g, cx - g.left, cy - (f.ascent - g.top));
  }
  const auto rows = gfx::Cp437Glyph(GlyphByte(f, c));
  auto bit = [&](int x, int y) {
    if (x < 0 || x >= f.cell_w || y < 0 || y >= f.cell_h) return false;
    // Each pixel of the cell picks the glyph pixel at the same proportion, so one formula both
    // enlarges and shrinks. In a cell twice the glyph's width, columns 4 and 5 both read glyph
    // column 2.
    const int gx = x * gfx::kGlyphWidth / f.cell_w;
    const int gy = y * gfx::kGlyphHeight / f.cell_h;
    return ((rows[static_cast<size_t>(gy)] >> (7 - gx)) & 1) != 0;
  };
  // Bold adds ink wherever the pixel to the left has some, which thickens each stroke by one
  // column on its right.
  return bit(cx, cy) || (f.bold && bit(cx - 1, cy));
}

bool Outside(const RECT* clip_to, int px, int py) {
  return clip_to && (px < clip_to->left || px >= clip_to->right || py < clip_to->top || py >= clip_to->bottom);
}

int TextLen(LPCSTR text, int count) {
  if (!text) return 0;
  // A negative count means the text ends at its NUL. Any other count is taken at its word, without
  // looking for a NUL.
  return count < 0 ? static_cast<int>(std::strlen(text)) : count;
}

}  // namespace

// --- Rectangles ------------------------------------------------------------------------------------

void SetRect(RECT* r, int left, int top, int right, int bottom) {
  // Narrows without clamping, unlike ToSurface. InflateRect, OffsetRect and the region makers go
  // through here and follow the same 16-bit rule.
  if (r) *r = RECT{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                   static_cast<int16_t>(bottom)};
}
void SetRectEmpty(RECT* r) {
  if (r) *r = RECT{};
}
void CopyRect(RECT* to, const RECT* from) {
  if (to && from) *to = *from;
}
BOOL IsRectEmpty(const RECT* r) { return !r || RectEmpty(*r) ? TRUE : FALSE; }
BOOL EqualRect(const RECT* a, const RECT* b) { return a && b && *a == *b ? TRUE : FALSE; }
BOOL PtInRect(const RECT* r, POINT pt) {
  return r && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom ? TRUE : FALSE;
}
void InflateRect(RECT* r, int dx, int dy) {
  // Negative amounts shrink. Shrinking by more than half the size crosses the edges over, and
  // RectEmpty then takes the rectangle as empty.
  if (r) SetRect(r, r->left - dx, r->top - dy, r->right + dx, r->bottom + dy);
}
void OffsetRect(RECT* r, int dx, int dy) {
  if (r) SetRect(r, r->left + dx, r->top + dy, r->right + dx, r->bottom + dy);
}
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  *out = RectAnd(*a, *b);
  return RectEmpty(*out) ? FALSE : TRUE;
}
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // An empty rectangle is ignored, position and all, so it cannot stretch the union towards where
  // it lies.
  if (RectEmpty(*a)) *out = *b;
  else if (RectEmpty(*b)) *out = *a;
  else
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  if (RectEmpty(*out)) *out = RECT{};
  return RectEmpty(*out) ? FALSE : TRUE;
}
BOOL SubtractRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // The result must be one rectangle, so the cut counts only when one piece is left. (0,0,10,10)
  // minus (0,0,10,4) gives (0,4,10,10); minus (0,0,4,4) leaves two pieces and `a` comes back
  // whole.
  Region r = internal::Subtract(RegionOf(*a), RegionOf(*b));
  *out = r.rects.size() == 1 ? r.rects[0] : (r.rects.empty() ? RECT{} : *a);
  return RectEmpty(*out) ? FALSE : TRUE;
}

// --- Device contexts ---------------------------------------------------------------------------------

namespace {

// Each call makes a new DC with the stock pen, brush and font selected; there is no pool, so the
// caller has to release or delete it. Returns 0 when no handle is left.
HDC NewDc(DcKind kind, HWND hwnd) {
  Gdi& g = G();
  const WORD h = internal::NewHandle();
  if (!h) return 0;
  Dc dc;
  dc.kind = kind;
  dc.hwnd = hwnd;
  dc.st.pen = g.stock[BLACK_PEN];
  dc.st.brush = g.stock[WHITE_BRUSH];
  dc.st.font = g.stock[SYSTEM_FONT];
  // The defaults are put into the state directly, not through SelectObject, so their counts are
  // raised here to match what DropDc takes off.
  for (HGDIOBJ o : {dc.st.pen, dc.st.brush, dc.st.font}) ++g.objs[o].selected;
  g.dcs[h] = std::move(dc);
  return h;
}

// Undoes the selections and removes the DC, whatever its kind. Checks on who may end which DC are
// up to the callers.
void DropDc(HDC h) {
  Gdi& g = G();
  auto it = g.dcs.find(h);
  if (it == g.dcs.end()) return;
  Dc& dc = it->second;
  auto unsel = [&](HGDIOBJ o) {
    if (Obj* ob = FindObj(o)) ob->selected = std::max(0, ob->selected - 1);
  };
  unsel(dc.st.pen);
  unsel(dc.st.brush);
  unsel(dc.st.font);
  if (dc.st.bitmap) {
    if (Obj* b = FindObj(dc.st.bitmap)) {
      b->selected = 0;
      b->bmp.selected_in = 0;
      // A memory DC's own default bitmap dies with it. A bitmap selected by the program is merely
      // set free, to be used in another DC or deleted.
      if (b->internal_use) {
        g.objs.erase(dc.st.bitmap);
        internal::FreeHandle(dc.st.bitmap);
      }
    }
  }
  g.dcs.erase(it);
  internal::FreeHandle(h);
}

}  // namespace

namespace internal {
// A paint DC over the window's client, limited to the update region (client coordinates).
HDC NewPaintDc(HWND hwnd, const Region& update) {
  const HDC h = NewDc(DcKind::kClient, hwnd);
  if (Dc* dc = FindDc(h)) {
    // Marks the DC so that MakeTarget also clips to the update region, and so that ReleaseDC and
    // DeleteDC refuse it; DropPaintDc is its way out.
    dc->paint = true;
    dc->paint_rgn = update;
  }
  return h;
}
void DropPaintDc(HDC h) { DropDc(h); }
// The windows' DCs go with their window.
void DropWindowDcs(HWND hwnd) {
  if (!t_gdi) return;
  // The handles are collected first because DropDc erases from the map this loop is walking.
  std::vector<HDC> gone;
  for (auto& [h, dc] : t_gdi->dcs) {
    if (dc.hwnd == hwnd && dc.kind != DcKind::kMemory) gone.push_back(h);
  }
  for (HDC h : gone) DropDc(h);
}
}  // namespace internal

HDC GetDC(HWND hwnd) {
  // No window and the desktop window both mean the whole screen, with no clipping to what windows
  // cover.
  if (hwnd == 0 || hwnd == GetDesktopWindow()) return NewDc(DcKind::kScreen, 0);
  if (!internal::FindWindowRec(hwnd)) return 0;
  return NewDc(DcKind::kClient, hwnd);
}
HDC GetWindowDC(HWND hwnd) {
  if (hwnd == 0 || hwnd == GetDesktopWindow()) return NewDc(DcKind::kScreen, 0);
  if (!internal::FindWindowRec(hwnd)) return 0;
  return NewDc(DcKind::kWindow, hwnd);
}
int ReleaseDC(HWND, HDC hdc) {
  Dc* dc = FindDc(hdc);
  // Memory and paint DCs are turned away, as each has its own closing call. The window argument
  // plays no part.
  if (!dc || dc->kind == DcKind::kMemory || dc->paint) return 0;
  DropDc(hdc);
  return 1;
}
HDC CreateCompatibleDC(HDC) {
  const HDC h = NewDc(DcKind::kMemory, 0);
  Dc* dc = FindDc(h);
  if (!dc) return 0;
  Obj b;
  b.type = OBJ_BITMAP;
  b.internal_use = true;
  // A new memory DC has a 1 x 1 monochrome bitmap, so drawing is legal at once. It also means
  // CreateCompatibleBitmap on this DC gives a monochrome bitmap until a colour one is selected.
  b.bmp.px.assign(1, 0);
  b.bmp.selected_in = h;
  b.selected = 1;
  const HGDIOBJ bh = NewObj(std::move(b));
  FindDc(h)->st.bitmap = bh;
  return h;
}
HDC CreateDC(LPCSTR driver, LPCSTR, LPCSTR, const void*) {
  if (!driver || internal::UpperAnsi(driver) != "DISPLAY") return 0;
  return NewDc(DcKind::kScreen, 0);
}
BOOL DeleteDC(HDC hdc) {
  Dc* dc = FindDc(hdc);
  // Takes memory DCs and screen DCs, the latter from CreateDC or from GetDC(0). A window's DC goes
  // through ReleaseDC.
  if (!dc || dc->paint || (dc->kind != DcKind::kMemory && dc->kind != DcKind::kScreen)) return FALSE;
  DropDc(hdc);
  return TRUE;
}
int SaveDC(HDC hdc) {
  Dc* dc = FindDc(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  return static_cast<int>(dc->saved.size());
}
BOOL RestoreDC(HDC hdc, int level) {
  Dc* dc = FindDc(hdc);
  if (!dc) return FALSE;
  const int n = static_cast<int>(dc->saved.size());
  // Negative levels count back from the newest: with 3 states saved, -1 becomes 3 and -3 becomes
  // 1.
  if (level < 0) level = n + 1 + level;
  if (level < 1 || level > n) return FALSE;
  // A copy, since the resize below destroys this entry. Restoring level 2 of 3 drops levels 2 and
  // 3 and leaves one saved.
  DcState st = dc->saved[static_cast<size_t>(level - 1)];
  dc->saved.resize(static_cast<size_t>(level - 1));
  // Re-select through SelectObject so selection counts stay right.
  SelectObject(hdc, st.pen);
  SelectObject(hdc, st.brush);
  SelectObject(hdc, st.font);
  if (dc->kind == DcKind::kMemory && st.bitmap) SelectObject(hdc, st.bitmap);
  // Takes back the handles the DC really holds now. An object deleted since the save could not be
  // selected again, and its old handle must not slip into the state uncounted.
  st.pen = dc->st.pen;
  st.brush = dc->st.brush;
  st.font = dc->st.font;
  st.bitmap = dc->st.bitmap;
  dc->st = std::move(st);
  return TRUE;
}
HWND WindowFromDC(HDC hdc) {
  Dc* dc = FindDc(hdc);
  return dc ? dc->hwnd : 0;
}

int GetDeviceCaps(HDC hdc, int index) {
  const ScreenConfig sc = CurrentScreen();
  Dc* dc = FindDc(hdc);
  // A memory DC answers for its bitmap: with a monochrome one selected it reports 1 bit, 1 plane
  // and 2 colours whatever the screen has.
  const bool mono_mem = dc && dc->kind == DcKind::kMemory && [&] {
    Obj* b = FindObj(dc->st.bitmap, OBJ_BITMAP);
    return b && b->bmp.bpp == 1;
  }();
  switch (index) {
    case DRIVERVERSION: return 0x0300;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Pixels to millimetres at 25.4 to the inch, scaled by ten to stay in whole numbers: 640
    // pixels at 96 per inch give 162560 / 960 = 169.
    case HORZSIZE: return sc.width * 254 / (sc.logpixels * 10);
    case VERTSIZE: return sc.height * 254 / (sc.logpixels * 10);
    case HORZRES: return sc.width;
    case VERTRES: return sc.height;
    case BITSPIXEL: return mono_mem ? 1 : (sc.colors >= 256 ? 8 : 1);
    // 16 colours are reported as 4 planes of 1 bit, 256 colours as 1 plane of 8 bits. Programs
    // multiply BITSPIXEL and PLANES, so the two cases must be changed together.
    case PLANES: return mono_mem ? 1 : (sc.colors == 16 ? 4 : 1);
    case NUMBRUSHES: return -1;
    case NUMPENS: return sc.colors;
    case NUMFONTS: return 0;
    case NUMCOLORS: return mono_mem ? 2 : (sc.colors >= 256 ? 20 : sc.colors);
    case ASPECTX: return 36;
    case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case LOGPIXELSX:
    case LOGPIXELSY: return sc.logpixels;
    case SIZEPALETTE: return sc.colors >= 256 ? 256 : 0;
    case NUMRESERVED: return sc.colors >= 256 ? 20 : 0;
    case COLORRES: return sc.colors >= 256 ? 18 : 0;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV |
             RC_STRETCHBLT | (sc.colors >= 256 ? RC_PALETTE : 0);
    default: return 0;
  }
}

// --- DC attributes -------------------------------------------------------------------------------------

#define KV_DC_ATTR(Type, SetName, GetName, field, bad)                \
  Type SetName(HDC hdc, Type v) {                                     \
    Dc* dc = FindDc(hdc);                                             \
    if (!dc) return bad;                                              \
    const Type old = dc->st.field;                                    \
    dc->st.field = v;                                                 \
    return old;                                                       \
  }                                                                   \
  Type GetName(HDC hdc) {                                             \
    Dc* dc = FindDc(hdc);                                             \
    return dc ? dc->st.field : bad;                                   \
  }
// Each use defines a setter that returns the former value and its getter. The last argument is the
// answer for an unknown DC; for colours it has a bit set outside the 24 colour bits, so it cannot
// be mistaken for one of them.
KV_DC_ATTR(COLORREF, SetTextColor, GetTextColor, text, 0x80000000u)
KV_DC_ATTR(COLORREF, SetBkColor, GetBkColor, bk, 0x80000000u)
KV_DC_ATTR(UINT, SetTextAlign, GetTextAlign, align, 0)
KV_DC_ATTR(int, SetROP2, GetROP2, rop2, 0)
KV_DC_ATTR(int, SetPolyFillMode, GetPolyFillMode, poly, 0)
#undef KV_DC_ATTR

int SetBkMode(HDC hdc, int mode) {
  Dc* dc = FindDc(hdc);
  // Written out instead of using the macro because unknown modes are refused here, leaving the DC
  // as it was.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int old = dc->st.bk_mode;
  dc->st.bk_mode = mode;
  return old;
}
int GetBkMode(HDC hdc) {
  Dc* dc = FindDc(hdc);
  return dc ? dc->st.bk_mode : 0;
}
int SetStretchBltMode(HDC hdc, int mode) {
  Dc* dc = FindDc(hdc);
  if (!dc) return 0;
  const int old = dc->st.stretch;
  dc->st.stretch = mode;
  return old;
}
// MM_TEXT is the one mapping mode: a logical unit is a pixel, and only the origins shift. Asking
// for another returns 0 and changes nothing.
int SetMapMode(HDC hdc, int mode) { return FindDc(hdc) && mode == MM_TEXT ? MM_TEXT : 0; }
int GetMapMode(HDC hdc) { return FindDc(hdc) ? MM_TEXT : 0; }

namespace {
// x goes into the low word and y into the high one. The cast to WORD keeps a negative x from
// spilling its sign into y.
DWORD PackPoint(POINT p) { return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y))); }
// The pointer to member lets one function serve both origins, the brush origin and the current
// position. A result of 0 is ambiguous: an unknown DC, or a former point at (0, 0).
DWORD SetPointAttr(HDC hdc, POINT DcState::*field, int x, int y) {
  Dc* dc = FindDc(hdc);
  if (!dc) return 0;
  const POINT old = dc->st.*field;
  dc->st.*field = MakePoint(x, y);
  return PackPoint(old);
}
DWORD GetPointAttr(HDC hdc, POINT DcState::*field) {
  Dc* dc = FindDc(hdc);
  return dc ? PackPoint(dc->st.*field) : 0;
}
}  // namespace

DWORD SetViewportOrg(HDC hdc, int x, int y) { return SetPointAttr(hdc, &DcState::vp_org, x, y); }
DWORD SetWindowOrg(HDC hdc, int x, int y) { return SetPointAttr(hdc, &DcState::win_org, x, y); }
DWORD GetViewportOrg(HDC hdc) { return GetPointAttr(hdc, &DcState::vp_org); }
DWORD GetWindowOrg(HDC hdc) { return GetPointAttr(hdc, &DcState::win_org); }
DWORD SetBrushOrg(HDC hdc, int x, int y) { return SetPointAttr(hdc, &DcState::brush_org, x, y); }
DWORD GetBrushOrg(HDC hdc) { return GetPointAttr(hdc, &DcState::brush_org); }
DWORD GetCurrentPosition(HDC hdc) { return GetPointAttr(hdc, &DcState::pos); }
BOOL DPtoLP(HDC hdc, POINT* pts, int count) {
  Dc* dc = FindDc(hdc);
  if (!dc || !pts) return FALSE;
  for (int i = 0; i < count; ++i) {
    // The exact reverse of LPtoDP, done in place. With a viewport origin of 10 and a window origin
    // of 4, device 11 goes back to logical 5.
    pts[i].x = static_cast<int16_t>(pts[i].x - dc->st.vp_org.x + dc->st.win_org.x);
    pts[i].y = static_cast<int16_t>(pts[i].y - dc->st.vp_org.y + dc->st.win_org.y);
  }
  return TRUE;
}
BOOL LPtoDP(HDC hdc, POINT* pts, int count) {
  Dc* dc = FindDc(hdc);
  if (!dc || !pts) return FALSE;
  for (int i = 0; i < count; ++i) {
    pts[i].x = static_cast<int16_t>(pts[i].x + dc->st.vp_org.x - dc->st.win_org.x);
    pts[i].y = static_cast<int16_t>(pts[i].y + dc->st.vp_org.y - dc->st.win_org.y);
  }
  return TRUE;
}

// --- Objects --------------------------------------------------------------------------------------------

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index >= static_cast<int>(G().stock.size()) || index == 9) return 0;
  return G().stock[static_cast<size_t>(index)];
}

// The type of the object chooses the slot, and the former handle comes back so that the caller can
// restore it. 0 means nothing changed.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  Dc* dc = FindDc(hdc);
  Obj* o = FindObj(obj);
  if (!dc || !o) return 0;
  HGDIOBJ* slot = nullptr;
  switch (o->type) {
    case OBJ_PEN: slot = &dc->st.pen; break;
    case OBJ_BRUSH: slot = &dc->st.brush; break;
    case OBJ_FONT: slot = &dc->st.font; break;
    case OBJ_BITMAP:
      // Bitmaps go into memory DCs alone, and into one at a time; otherwise two DCs could draw on
      // the same pixels and selected_in could not name the holder.
      if (dc->kind != DcKind::kMemory) return 0;
      if (o->bmp.selected_in && o->bmp.selected_in != hdc) return 0;
      slot = &dc->st.bitmap;
      break;
    // A region is copied into the clip, not held, so it is not counted as selected and may be
    // deleted straight away. The result is the kind of region, not a former handle.
    case OBJ_REGION: return static_cast<HGDIOBJ>(SelectClipRgn(hdc, obj));
    default: return 0;
  }
  const HGDIOBJ old = *slot;
  // Selecting the object already there must not touch the counts.
  if (old == obj) return old;
  if (Obj* oo = FindObj(old)) {
    oo->selected = std::max(0, oo->selected - 1);
    if (oo->type == OBJ_BITMAP) oo->bmp.selected_in = 0;
  }
  ++o->selected;
  if (o->type == OBJ_BITMAP) o->bmp.selected_in = hdc;
  *slot = obj;
  return old;
}

BOOL DeleteObject(HGDIOBJ obj) {
  Obj* o = FindObj(obj);
  // An object selected into a DC cannot be deleted, so the program has to put the former one back
  // first. Stock objects, default bitmaps, icons and cursors are refused too.
  if (!o || o->stock || o->internal_use || o->selected > 0 || o->type == kIconType ||
      o->type == kCursorType) {
    return FALSE;
  }
  G().objs.erase(obj);
  internal::FreeHandle(obj);
  return TRUE;
}

BOOL UnrealizeObject(HGDIOBJ obj) { return FindObj(obj) ? TRUE : FALSE; }

int GetObject(HGDIOBJ obj, int size, void* out) {
  Obj* o = FindObj(obj);
  if (!o || !out || size <= 0) return 0;
  auto copy = [&](const auto& v) {
    // Copies no more than the caller's size and returns the number of bytes written, so a short
    // buffer gets the beginning of the structure.
    const int n = std::min<int>(size, static_cast<int>(sizeof(v)));
    std::memcpy(out, &v, static_cast<size_t>(n));
    return n;
  };
  switch (o->type) {
    case OBJ_PEN: return copy(o->pen);
    case OBJ_BRUSH: return copy(o->brush);
    case OBJ_FONT: {
      LOGFONT lf = o->font.lf;
      // A font asked for with height 0 reports the cell height it was given instead.
      if (lf.lfHeight == 0) lf.lfHeight = static_cast<int16_t>(o->font.cell_h);
      return copy(lf);
    }
    case OBJ_BITMAP: {
      BITMAP b;
      b.bmWidth = static_cast<int16_t>(o->bmp.w);
      b.bmHeight = static_cast<int16_t>(o->bmp.h);
      b.bmBitsPixel = static_cast<BYTE>(o->bmp.bpp);
      // Rows are reported as padded to 16 bits: 17 monochrome pixels give (17 + 15) / 16 = 2
      // words, or 4 bytes.
      b.bmWidthBytes = static_cast<int16_t>(((o->bmp.w * o->bmp.bpp + 15) / 16) * 2);
      return copy(b);
    }
    default: return 0;
  }
}

int GdiObjectType(HGDIOBJ obj) {
  if (Dc* dc = FindDc(obj)) return dc->kind == DcKind::kMemory ? OBJ_MEMDC : OBJ_DC;
  Obj* o = FindObj(obj);
  return o && o->type < kIconType ? o->type : 0;
}

int GdiObjectCount() {
  int n = 0;
  for (auto& [h, o] : G().objs) {
    // Leaves out what the system made for itself, so the number shows what the program has created
    // and not yet deleted.
    if (!o.stock && !o.internal_use && o.type < kIconType) ++n;
  }
  return n;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  LOGPEN lp;
  lp.lopnStyle = static_cast<UINT>(style);
  // A width of 0 means the thinnest line, stored as 1.
  lp.lopnWidth.x = static_cast<int16_t>(std::max(1, width));
  lp.lopnColor = color;
  return CreatePenIndirect(&lp);
}
HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp || lp->lopnStyle > PS_INSIDEFRAME) return 0;
  Obj o;
  o.type = OBJ_PEN;
  o.pen = *lp;
  return NewObj(std::move(o));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  LOGBRUSH lb;
  lb.lbColor = color & 0xFFFFFF;
  return CreateBrushIndirect(&lb);
}
HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  LOGBRUSH lb;
  lb.lbStyle = BS_HATCHED;
  lb.lbColor = color & 0xFFFFFF;
  lb.lbHatch = static_cast<int16_t>(hatch);
  return CreateBrushIndirect(&lb);
}
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  Obj* b = FindObj(bitmap, OBJ_BITMAP);
  if (!b) return 0;
  Obj o;
  o.type = OBJ_BRUSH;
  o.brush.lbStyle = BS_PATTERN;
  // Keeps the bitmap's handle where CreateBrushIndirect looks for it, so a LOGBRUSH read through
  // GetObject can be used to make the brush again while the bitmap exists.
  o.brush.lbHatch = static_cast<int16_t>(bitmap);
  o.brush.lbColor = b->bmp.bpp == 1 ? 1 : 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The remainders repeat a bitmap smaller than 8 x 8: in one 4 wide, column 5 reads column 1.
      // Of a larger bitmap the top left 8 x 8 pixels are used.
      o.pattern[static_cast<size_t>(y * 8 + x)] =
          b->bmp.px[static_cast<size_t>((y % b->bmp.h) * b->bmp.w + (x % b->bmp.w))];
    }
  }
  return NewObj(std::move(o));
}
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return 0;
  if (lb->lbStyle == BS_PATTERN) return CreatePatternBrush(static_cast<HBITMAP>(lb->lbHatch));
  Obj o;
  o.type = OBJ_BRUSH;
  o.brush = *lb;
  return NewObj(std::move(o));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                 BYTE underline, BYTE strike_out, BYTE charset, BYTE out_precision,
                 BYTE clip_precision, BYTE quality, BYTE pitch_and_family, LPCSTR face) {
  LOGFONT lf;
  lf.lfHeight = static_cast<int16_t>(height);
  lf.lfWidth = static_cast<int16_t>(width);
  lf.lfEscapement = static_cast<int16_t>(escapement);
  lf.lfOrientation = static_cast<int16_t>(orientation);
  lf.lfWeight = static_cast<int16_t>(weight == 0 ? FW_NORMAL : weight);
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strike_out;
  lf.lfCharSet = charset;
  lf.lfOutPrecision = out_precision;
  lf.lfClipPrecision = clip_precision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitch_and_family;
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}
HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return 0;
  Obj o;
  o.type = OBJ_FONT;
  o.font = ResolveFont(*lf);
  // Done after ResolveFont so that GetObject reports a real weight; the drawing treats 0 as normal
  // anyway.
  if (o.font.lf.lfWeight == 0) o.font.lf.lfWeight = FW_NORMAL;
  return NewObj(std::move(o));
}

// --- Bitmaps and icons ------------------------------------------------------------------------------------

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return 0;
  Obj o;
  o.type = OBJ_BITMAP;
  o.bmp.w = width;
  o.bmp.h = height;
  o.bmp.bpp = (planes * bits_per_pixel) <= 1 ? 1 : 8;
  o.bmp.px.assign(static_cast<size_t>(width) * height, 0);
  if (bits && o.bmp.bpp == 1) {
    // Monochrome rows padded to 16 bits, bit 7 of each byte the leftmost pixel, 1 white.
    const BYTE* b = static_cast<const BYTE*>(bits);
    // 10 pixels need (10 + 15) / 16 = 1 word, a stride of 2 bytes. Pixel 9 is then bit 6 of the
    // second byte.
    const int stride = ((width + 15) / 16) * 2;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool on = (b[y * stride + x / 8] >> (7 - x % 8)) & 1;
        o.bmp.px[static_cast<size_t>(y) * width + x] = on ? RGB(255, 255, 255) : 0;
      }
    }
  }
  return NewObj(std::move(o));
}
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  Dc* dc = FindDc(hdc);
  if (!dc) return 0;
  bool mono = false;
  if (dc->kind == DcKind::kMemory) {
    Obj* b = FindObj(dc->st.bitmap, OBJ_BITMAP);
    // Compatible with a memory DC means with the bitmap it holds now. Window and screen DCs give
    // colour.
    mono = !b || b->bmp.bpp == 1;
  }
  return CreateBitmap(width, height, 1, mono ? 1 : 8, nullptr);
}
HBITMAP CreateBitmapFromPixels(int width, int height, const COLORREF* pixels) {
  const HBITMAP h = CreateBitmap(width, height, 1, 8, nullptr);
  Obj* o = FindObj(h, OBJ_BITMAP);
  if (o && pixels) {
    // `pixels` must hold width * height entries, row by row from the top. The top byte is cleared
    // to keep stored colours at 24 bits.
    for (size_t i = 0; i < o->bmp.px.size(); ++i) o->bmp.px[i] = pixels[i] & 0xFFFFFF;
  }
  return h;
}
std::vector<COLORREF> BitmapPixels(HBITMAP bitmap) {
  Obj* o = FindObj(bitmap, OBJ_BITMAP);
  return o ? o->bmp.px : std::vector<COLORREF>{};
}
BOOL GetBitmapDimension(HBITMAP bitmap, SIZE* out) {
  Obj* o = FindObj(bitmap, OBJ_BITMAP);
  if (!o || !out) return FALSE;
  out->cx = static_cast<int16_t>(o->bmp.w);
  out->cy = static_cast<int16_t>(o->bmp.h);
  return TRUE;
}

namespace {
WORD MakeIcon(int type, int width, int height, int hx, int hy, const COLORREF* pixels, const BYTE* mask) {
  // Pixels are required; the mask is optional, and without one the whole image is opaque. Both
  // arrays must have width * height entries, as the copies below read that many.
  if (width <= 0 || height <= 0 || width > 256 || height > 256 || !pixels) return 0;
  Obj o;
  o.type = type;
  o.icon.w = width;
  o.icon.h = height;
  o.icon.hot_x = hx;
  o.icon.hot_y = hy;
  o.icon.cursor = type == kCursorType;
  const size_t n = static_cast<size_t>(width) * height;
  o.icon.px.assign(pixels, pixels + n);
  o.icon.mask.assign(n, 0);
  if (mask) o.icon.mask.assign(mask, mask + n);
  return NewObj(std::move(o));
}
BOOL DropIcon(WORD h, int type) {
  // Checking the type keeps DestroyIcon from removing a cursor and the other way round.
  if (!FindObj(h, type)) return FALSE;
  G().objs.erase(h);
  internal::FreeHandle(h);
  return TRUE;
}
}  // namespace

HICON CreateIconFromPixels(int width, int height, const COLORREF* pixels, const BYTE* mask) {
  return MakeIcon(kIconType, width, height, 0, 0, pixels, mask);
}
HCURSOR CreateCursorFromPixels(int width, int height, int hot_x, int hot_y, const COLORREF* pixels,
                               const BYTE* mask) {
  return MakeIcon(kCursorType, width, height, hot_x, hot_y, pixels, mask);
}
BOOL DestroyIcon(HICON icon) { return DropIcon(icon, kIconType); }
BOOL DestroyCursor(HCURSOR cursor) { return DropIcon(cursor, kCursorType); }

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  Obj* o = FindObj(icon);
  // Cursors can be drawn as well. The hot spot is not taken off, so x and y are the image's top
  // left corner in both cases.
  if (!o || (o->type != kIconType && o->type != kCursorType)) return FALSE;
  Target t;
  if (!MakeTarget(hdc, &t)) return FALSE;
  const Icon& ic = o->icon;
  for (int iy = 0; iy < ic.h; ++iy) {
    for (int ix = 0; ix < ic.w; ++ix) {
      const size_t i = static_cast<size_t>(iy) * ic.w + ix;
      if (ic.mask[i]) continue;
      Put(t, x + t.ox + ix, y + t.oy + iy, Store(t, ic.px[i]), R2_COPYPEN);
    }
  }
  return TRUE;
}

// --- Regions ---------------------------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  Obj o;
  o.type = OBJ_REGION;
  RECT r;
  SetRect(&r, left, top, right, bottom);
  // Edges that meet or cross give an empty region, which still is an object with a valid handle.
  // DrawDesktop starts from such a one and fills it through SetRegionObject.
  o.rgn = RegionOf(r);
  return NewObj(std::move(o));
}
HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : 0; }
void SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  if (Obj* o = FindObj(rgn, OBJ_REGION)) {
    RECT r;
    SetRect(&r, left, top, right, bottom);
    o->rgn = RegionOf(r);
  }
}
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  Obj* d = FindObj(dest, OBJ_REGION);
  Obj* oa = FindObj(a, OBJ_REGION);
  Obj* ob = FindObj(b, OBJ_REGION);
  // The second source is needed for all modes except RGN_COPY, which ignores it.
  if (!d || !oa || (mode != RGN_COPY && !ob)) return ERROR;
  // The result is built apart and stored at the end, so the destination may also be one of the
  // sources.
  Region r;
  switch (mode) {
    case RGN_AND: r = Intersect(oa->rgn, ob->rgn); break;
    case RGN_OR: r = internal::Unite(oa->rgn, ob->rgn); break;
    case RGN_XOR:
      // The two differences cannot overlap, so their union is exactly the area covered by one
      // source and not both.
      r = internal::Unite(internal::Subtract(oa->rgn, ob->rgn), internal::Subtract(ob->rgn, oa->rgn));
      break;
    case RGN_DIFF: r = internal::Subtract(oa->rgn, ob->rgn); break;
    case RGN_COPY: r = oa->rgn; break;
    default: return ERROR;
  }
  d->rgn = std::move(r);
  return RegionKind(d->rgn);
}
int OffsetRgn(HRGN rgn, int dx, int dy) {
  Obj* o = FindObj(rgn, OBJ_REGION);
  if (!o) return ERROR;
  internal::Offset(&o->rgn, dx, dy);
  return RegionKind(o->rgn);
}
int GetRgnBox(HRGN rgn, RECT* out) {
  Obj* o = FindObj(rgn, OBJ_REGION);
  if (!o || !out) return ERROR;
  *out = internal::Bounds(o->rgn);
  return RegionKind(o->rgn);
}
BOOL PtInRegion(HRGN rgn, int x, int y) {
  Obj* o = FindObj(rgn, OBJ_REGION);
  if (!o) return FALSE;
  for (const RECT& r : o->rgn.rects) {
    if (PtInRect(&r, MakePoint(x, y))) return TRUE;
  }
  return FALSE;
}
BOOL RectInRegion(HRGN rgn, const RECT* r) {
  Obj* o = FindObj(rgn, OBJ_REGION);
  if (!o || !r) return FALSE;
  return Intersect(o->rgn, RegionOf(*r)).Empty() ? FALSE : TRUE;
}
BOOL EqualRgn(HRGN a, HRGN b) {
  Obj* oa = FindObj(a, OBJ_REGION);
  Obj* ob = FindObj(b, OBJ_REGION);
  if (!oa || !ob) return FALSE;
  // Compares the covered area, not the lists: regions cut into different rectangles are equal when
  // neither has anything outside the other.
  return internal::Subtract(oa->rgn, ob->rgn).Empty() && internal::Subtract(ob->rgn, oa->rgn).Empty();
}

namespace internal {
// The region object's rectangles (for invalidation by region).
const Region* RegionObject(HRGN rgn) {
  // The pointer leads into the object table and is good until the region is deleted; copy the
  // region to keep it longer.
  Obj* o = FindObj(rgn, OBJ_REGION);
  return o ? &o->rgn : nullptr;
}
void SetRegionObject(HRGN rgn, const Region& r) {
  if (Obj* o = FindObj(rgn, OBJ_REGION)) o->rgn = r;
}
}  // namespace internal

int SelectClipRgn(HDC hdc, HRGN rgn) {
  Dc* dc = FindDc(hdc);
  if (!dc) return ERROR;
  if (rgn == 0) {
    dc->st.has_clip = false;
    dc->st.clip = Region{};
    return SIMPLEREGION;
  }
  Obj* o = FindObj(rgn, OBJ_REGION);
  if (!o) return ERROR;
  dc->st.has_clip = true;
  // The clip is a copy in device coordinates and the origins are not applied, whereas
  // IntersectClipRect and ExcludeClipRect take logical coordinates and convert them.
  dc->st.clip = o->rgn;
  return RegionKind(o->rgn);
}

namespace {
// Where no clip is set, a rectangle covering the coordinate range stands in, which gives
// ExcludeClipRect something to cut from.
Region CurrentClip(Dc* dc) { return dc->st.has_clip ? dc->st.clip : RegionOf(kHuge); }
// Stops at device coordinates: the window's place on the screen is left out, since MakeTarget adds
// it whenever the clip is used.
RECT LogicalToDevice(Dc* dc, int l, int t, int r, int b) {
  RECT x;
  SetRect(&x, l + dc->st.vp_org.x - dc->st.win_org.x, t + dc->st.vp_org.y - dc->st.win_org.y,
          r + dc->st.vp_org.x - dc->st.win_org.x, b + dc->st.vp_org.y - dc->st.win_org.y);
  return x;
}
}  // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = FindDc(hdc);
  if (!dc) return ERROR;
  // has_clip may be set only after this line: CurrentClip reads it, and with true set too early it
  // would start from an empty stored clip and nothing would ever show.
  dc->st.clip = Intersect(CurrentClip(dc), RegionOf(LogicalToDevice(dc, left, top, right, bottom)));
  dc->st.has_clip = true;
  return RegionKind(dc->st.clip);
}
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = FindDc(hdc);
  if (!dc) return ERROR;
  dc->st.clip = internal::Subtract(CurrentClip(dc), RegionOf(LogicalToDevice(dc, left, top, right, bottom)));
  dc->st.has_clip = true;
  return RegionKind(dc->st.clip);
}
int GetClipBox(HDC hdc, RECT* out) {
  Target t;
  if (!out || !MakeTarget(hdc, &t)) return ERROR;
  RECT b = internal::Bounds(t.clip);
  // Back to logical coordinates. An empty box is left as it is, so it stays at its plain empty
  // value instead of moving with the origins.
  if (!RectEmpty(b)) OffsetRect(&b, -t.ox, -t.oy);
  *out = b;
  return RegionKind(t.clip);
}
BOOL PtVisible(HDC hdc, int x, int y) {
  Target t;
  return MakeTarget(hdc, &t) && InClip(t, x + t.ox, y + t.oy) ? TRUE : FALSE;
}
BOOL RectVisible(HDC hdc, const RECT* r) {
  Target t;
  if (!r || !MakeTarget(hdc, &t)) return FALSE;
  return Intersect(t.clip, RegionOf(ToSurface(t, r->left, r->top, r->right, r->bottom))).Empty() ? FALSE : TRUE;
}
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
  Obj* o = FindObj(rgn, OBJ_REGION);
  if (!o) return FALSE;
  for (const RECT& r : o->rgn.rects) FillRect(hdc, &r, brush);
  return TRUE;
}
BOOL PaintRgn(HDC hdc, HRGN rgn) {
  Dc* dc = FindDc(hdc);
  return dc ? FillRgn(hdc, rgn, dc->st.brush) : FALSE;
}
BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height) {
  Obj* o = FindObj(rgn, OBJ_REGION);
  if (!o) return FALSE;
  Region inner = o->rgn;
  // The frame is the region minus the region shrunk by (width, height) on every side.
  Region shrunk = o->rgn;
  // A point survives when it is still inside after moving the region both ways. With (0,0,10,10)
  // and width 1 the copies span -1 to 9 and 1 to 11, which leaves columns 1 to 8.
  for (int dx : {-width, width}) {
    Region s = o->rgn;
    internal::Offset(&s, dx, 0);
    shrunk = Intersect(shrunk, s);
  }
  for (int dy : {-height, height}) {
    Region s = o->rgn;
    internal::Offset(&s, 0, dy);
    shrunk = Intersect(shrunk, s);
  }
  for (const RECT& r : internal::Subtract(inner, shrunk).rects) FillRect(hdc, &r, brush);
  return TRUE;
}
BOOL InvertRgn(HDC hdc, HRGN rgn) {
  Obj* o = FindObj(rgn, OBJ_REGION);
  if (!o) return FALSE;
  for (const RECT& r : o->rgn.rects) InvertRect(hdc, &r);
  return TRUE;
}

// --- Drawing --------------------------------------------------------------------------------------------------

DWORD MoveTo(HDC hdc, int x, int y) { return SetPointAttr(hdc, &DcState::pos, x, y); }

BOOL LineTo(HDC hdc, int x, int y) {
  Target t;
  if (!MakeTarget(hdc, &t)) return FALSE;
  const POINT from = t.dc->st.pos;
  if (const Obj* pen = PenOf(t)) SurfaceLine(t, pen, from.x + t.ox, from.y + t.oy, x + t.ox, y + t.oy);
  // The position moves even with the null pen. As the end pixel is not drawn, the next LineTo
  // begins with it, and joined lines touch it once.
  t.dc->st.pos = MakePoint(x, y);
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* pts, int count) {
  Target t;
  if (!pts || count < 2 || !MakeTarget(hdc, &t)) return FALSE;
  if (const Obj* pen = PenOf(t)) {
    // The segments share their joints without drawing them twice, but the very last point stays
    // undrawn. The DC's current position is neither used nor moved.
    for (int i = 0; i + 1 < count; ++i) {
      SurfaceLine(t, pen, pts[i].x + t.ox, pts[i].y + t.oy, pts[i + 1].x + t.ox, pts[i + 1].y + t.oy);
    }
  }
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* pts, int count) {
  Target t;
  if (!pts || count < 2 || !MakeTarget(hdc, &t)) return FALSE;
  const Obj* brush = FindObj(t.dc->st.brush, OBJ_BRUSH);
  int ymin = pts[0].y, ymax = pts[0].y;
  for (int i = 0; i < count; ++i) {
    ymin = std::min<int>(ymin, pts[i].y);
    ymax = std::max<int>(ymax, pts[i].y);
  }
  // Scan lines through pixel centres; even-odd or winding.
  for (int y = ymin; y < ymax; ++y) {
    // Corners have whole coordinates, so a scan line at y + 0.5 never runs through one, and a
    // corner shared by two edges cannot be counted twice.
    const double cy = y + 0.5;
    std::vector<std::pair<double, int>> xs;
    for (int i = 0; i < count; ++i) {
      const POINT a = pts[i], b = pts[(i + 1) % count];
      if (a.y == b.y) continue;
      const bool up = a.y < b.y;
      const double y0 = up ? a.y : b.y, y1 = up ? b.y : a.y;
      if (cy < y0 || cy >= y1) continue;
      // The edge from (0,0) to (10,10) is crossed by row 3 at x = 3.5. Horizontal edges were
      // skipped above, so the divisor is not 0.
      const double x = a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
      xs.emplace_back(x, up ? 1 : -1);
    }
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      wind += xs[i].second;
      // WINDING fills wherever the edge directions crossed so far do not cancel out. Otherwise the
      // gaps between crossings 0 and 1, 2 and 3 and so on are filled.
      const bool inside = t.dc->st.poly == WINDING ? wind != 0 : (i % 2) == 0;
      if (!inside) continue;
      // The first pixel whose centre is on or right of the crossing: 3.5 gives 3 and 3.6 gives 4.
      // Using the same rounding for both ends lets neighbouring polygons meet without gap or
      // overlap.
      const int x0 = static_cast<int>(std::ceil(xs[i].first - 0.5));
      const int x1 = static_cast<int>(std::ceil(xs[i + 1].first - 0.5));
      if (x1 > x0) FillSurface(t, ToSurface(t, x0, y, x1, y + 1), brush);
    }
  }
  if (const Obj* pen = PenOf(t)) {
    for (int i = 0; i < count; ++i) {
      // The remainder joins the last point to the first, so the caller need not repeat it.
      const POINT a = pts[i], b = pts[(i + 1) % count];
      SurfaceLine(t, pen, a.x + t.ox, a.y + t.oy, b.x + t.ox, b.y + t.oy);
    }
  }
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  Target t;
  if (!MakeTarget(hdc, &t)) return FALSE;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const Obj* brush = FindObj(t.dc->st.brush, OBJ_BRUSH);
  const Obj* pen = PenOf(t);
  if (!pen) {
    // Without a pen the shape is one pixel smaller to the right and below: (0,0,10,10) fills
    // columns and rows 0 to 8.
    FillSurface(t, ToSurface(t, left, top, right - 1, bottom - 1), brush);
    return TRUE;
  }
  const int w = std::max<int>(1, pen->pen.lopnWidth.x);
  // The outline lies wholly inside the given edges, so the fill starts after the pen's width on
  // each side.
  FillSurface(t, ToSurface(t, left + w, top + w, right - w, bottom - w), brush);
  const COLORREF c = Store(t, pen->pen.lopnColor);
  for (int i = 0; i < w; ++i) {
    for (int x = left; x < right; ++x) {
      Put(t, x + t.ox, top + i + t.oy, c, t.dc->st.rop2);
      Put(t, x + t.ox, bottom - 1 - i + t.oy, c, t.dc->st.rop2);
    }
    // The rows at top and bottom - 1 belong to the horizontal lines. With a pen of width 1 this
    // keeps the corners from being drawn twice, which would cancel them under R2_XORPEN.
    for (int y = top + 1; y < bottom - 1; ++y) {
      Put(t, left + i + t.ox, y + t.oy, c, t.dc->st.rop2);
      Put(t, right - 1 - i + t.ox, y + t.oy, c, t.dc->st.rop2);
    }
  }
  return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int, int) {
  return Rectangle(hdc, left, top, right, bottom);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  Target t;
  if (!MakeTarget(hdc, &t)) return FALSE;
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
  // A box without width or height, or with crossed edges, draws nothing and still succeeds. The
  // test also protects the divisions below.
  if (rx <= 0 || ry <= 0) return TRUE;
  auto inside = [&](int x, int y) {
    // Tests the pixel's centre. In a 4 x 4 box, pixel (0,0) gives 0.5625 + 0.5625 = 1.125 and is
    // outside, while (1,0) gives 0.0625 + 0.5625 = 0.625 and is inside.
    const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  };
  const Obj* brush = FindObj(t.dc->st.brush, OBJ_BRUSH);
  const Obj* pen = PenOf(t);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (!inside(x, y)) continue;
      // An inside pixel with an outside neighbour forms the outline, which is thus one pixel wide
      // whatever the pen's width. Without a pen these pixels take the brush.
      const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
      if (edge && pen) {
        Put(t, x + t.ox, y + t.oy, Store(t, pen->pen.lopnColor), t.dc->st.rop2);
      } else {
        COLORREF c;
        if (BrushAt(t, brush, x + t.ox, y + t.oy, &c)) Put(t, x + t.ox, y + t.oy, c, R2_COPYPEN);
      }
    }
  }
  return TRUE;
}

int FillRect(HDC hdc, const RECT* r, HBRUSH brush) {
  Target t;
  if (!r || !MakeTarget(hdc, &t)) return 0;
  // Right and bottom edges are not filled. An unknown brush handle gives null here, and BrushAt
  // then leaves all pixels as they were.
  FillSurface(t, ToSurface(t, r->left, r->top, r->right, r->bottom), FindObj(brush, OBJ_BRUSH));
  return 1;
}

int FrameRect(HDC hdc, const RECT* r, HBRUSH brush) {
  Target t;
  if (!r || !MakeTarget(hdc, &t)) return 0;
  if (RectEmpty(*r)) return 1;
  const Obj* b = FindObj(brush, OBJ_BRUSH);
  FillSurface(t, ToSurface(t, r->left, r->top, r->right, r->top + 1), b);
  FillSurface(t, ToSurface(t, r->left, r->bottom - 1, r->right, r->bottom), b);
  // The sides leave out the first and last row, which the two strips above have already covered.
  FillSurface(t, ToSurface(t, r->left, r->top + 1, r->left + 1, r->bottom - 1), b);
  FillSurface(t, ToSurface(t, r->right - 1, r->top + 1, r->right, r->bottom - 1), b);
  return 1;
}

void InvertRect(HDC hdc, const RECT* r) {
  Target t;
  if (!r || !MakeTarget(hdc, &t)) return;
  const RECT s = ToSurface(t, r->left, r->top, r->right, r->bottom);
  for (const RECT& c : t.clip.rects) {
    const RECT i = RectAnd(s, c);
    for (int y = i.top; y < i.bottom; ++y) {
      for (int x = i.left; x < i.right; ++x) {
        COLORREF& d = t.px[static_cast<size_t>(y) * t.w + x];
        // Inverting sets the unused top byte too; Store clears it and fits the result to the
        // surface.
        d = Store(t, ~d);
      }
    }
  }
}

void DrawFocusRect(HDC hdc, const RECT* r) {
  Target t;
  if (!r || !MakeTarget(hdc, &t)) return;
  const RECT s = ToSurface(t, r->left, r->top, r->right, r->bottom);
  auto dot = [&](int x, int y) {
    // The pattern depends on the surface position and not on the rectangle, so a second call meets
    // the same pixels.
    if (((x + y) & 1) || !InClip(t, x, y)) return;
    COLORREF& d = t.px[static_cast<size_t>(y) * t.w + x];
    d = Store(t, ~d);
  };
  for (int x = s.left; x < s.right; ++x) {
    dot(x, s.top);
    // In a rectangle one row high, top and bottom are the same row. Without this test each dot
    // would be inverted twice and vanish.
    if (s.bottom - 1 > s.top) dot(x, s.bottom - 1);
  }
  for (int y = s.top + 1; y < s.bottom - 1; ++y) {
    dot(s.left, y);
    // The same guard for a rectangle one column wide.
    if (s.right - 1 > s.left) dot(s.right - 1, y);
  }
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c) {
  Target t;
  if (!MakeTarget(hdc, &t)) return 0xFFFFFFFF;
  const int sx = x + t.ox, sy = y + t.oy;
  if (!InClip(t, sx, sy)) return 0xFFFFFFFF;
  const COLORREF v = Store(t, c);
  // The colour is stored undithered, and the return value is what the surface really holds, which
  // may differ from the colour asked for.
  t.px[static_cast<size_t>(sy) * t.w + sx] = v;
  return v;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  Target t;
  if (!MakeTarget(hdc, &t)) return 0xFFFFFFFF;
  const int sx = x + t.ox, sy = y + t.oy;
  Dc* dc = t.dc;
  // Reading is limited by the surface and what the window shows, not by the paint region.
  const bool paint = dc->paint;
  const bool clip = dc->st.has_clip;
  if (paint || clip) {
    // Switches the two limits off just long enough for MakeTarget to work out the wider clip. They
    // are put back before the test that may return, so the DC is never left changed.
    dc->paint = false;
    dc->st.has_clip = false;
    Target u;
    MakeTarget(hdc, &u);
    dc->paint = paint;
    dc->st.has_clip = clip;
    if (!InClip(u, sx, sy)) return 0xFFFFFFFF;
  } else if (!InClip(t, sx, sy)) {
    return 0xFFFFFFFF;
  }
  return t.px[static_cast<size_t>(sy) * t.w + sx];
}

namespace {

// The ternary raster operation on 24-bit colours, bit by bit.
COLORREF Rop3(DWORD rop, COLORREF p, COLORREF s, COLORREF d) {
  // The third byte of the code is a truth table: bit 4p + 2s + d holds the result for those
  // pattern, source and destination bits. SRCCOPY has 0xCC, with bits 2, 3, 6 and 7 set, exactly
  // those where s is 1.
  const BYTE code = static_cast<BYTE>((rop >> 16) & 0xFF);
  COLORREF out = 0;
  for (int idx = 0; idx < 8; ++idx) {
    if (!((code >> idx) & 1)) continue;
    const COLORREF pm = (idx & 4) ? p : ~p;
    const COLORREF sm = (idx & 2) ? s : ~s;
    const COLORREF dm = (idx & 1) ? d : ~d;
    // Adds, for all 24 bits at once, the positions where the three inputs match this row of the
    // table.
    out |= pm & sm & dm;
  }
  return out & 0xFFFFFF;
}

bool RopUsesSource(DWORD rop) {
  const BYTE c = static_cast<BYTE>((rop >> 16) & 0xFF);
  // Shifting by 2 lines up the results for s = 1 with those for s = 0; a difference means the
  // source matters. 0xCC gives 0x33, so SRCCOPY needs a source; 0xF0 of PATCOPY gives 0 and does
  // not.
  return (((c >> 2) ^ c) & 0x33) != 0;
}

// The one loop behind PatBlt, BitBlt and StretchBlt. It goes over target pixels and looks up the
// source pixel for each, so enlarging leaves no holes and shrinking skips pixels.
bool Blit(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  Target t;
  if (!MakeTarget(dest, &t)) return false;
  const bool uses_src = RopUsesSource(rop);
  Target s;
  // The source DC is looked up only when the operation reads it; PatBlt passes 0 for it.
  if (uses_src) {
    if (!MakeTarget(src, &s)) return false;
  }
  if (w == 0 || h == 0) return true;
  const Obj* brush = FindObj(t.dc->st.brush, OBJ_BRUSH);
  const int aw = std::abs(w), ah = std::abs(h);
  for (int j = 0; j < ah; ++j) {
    // A negative height runs upwards from the row above y, a negative width likewise to the left.
    // With only one of target and source negative, the picture is mirrored.
    const int dy = (h > 0 ? y + j : y - 1 - j) + t.oy;
    for (int i = 0; i < aw; ++i) {
      const int dx = (w > 0 ? x + i : x - 1 - i) + t.ox;
      if (!InClip(t, dx, dy)) continue;
      COLORREF sp = 0;
      if (uses_src) {
        // Stretching 2 source pixels over 4 reads 0, 0, 1, 1. For a negative size the offset is
        // negative too and counts back from sx - 1.
        const int si = sw * i / aw, sj = sh * j / ah;
        const int px = (sw >= 0 ? sx + si : sx - 1 + si) + s.ox;
        const int py = (sh >= 0 ? sy + sj : sy - 1 + sj) + s.oy;
        // Where the source has no pixel the target keeps its own. The source is limited by its
        // surface only, not by its clip.
        if (px < 0 || py < 0 || px >= s.w || py >= s.h) continue;
        sp = s.px[static_cast<size_t>(py) * s.w + px];
        // From monochrome to colour, white becomes the target's background colour and black its
        // text colour. The other way round, source pixels equal to the source DC's background
        // colour become white and all others black.
        if (s.mono && !t.mono) sp = sp ? t.dc->st.bk : t.dc->st.text;
        else if (!s.mono && t.mono) sp = (sp & 0xFFFFFF) == (s.dc->st.bk & 0xFFFFFF) ? 0xFFFFFF : 0;
      }
      // Stays 0 where the brush does not paint, as with the null brush.
      COLORREF pp = 0;
      BrushAt(t, brush, dx, dy, &pp);
      COLORREF& d = t.px[static_cast<size_t>(dy) * t.w + dx];
      d = Store(t, Rop3(rop, pp, sp, d));
    }
  }
  return true;
}

}  // namespace

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  // There is no source here, so operations that would read one are refused before anything is
  // drawn.
  if (RopUsesSource(rop)) return FALSE;
  return Blit(hdc, x, y, width, height, 0, 0, 0, width, height, rop) ? TRUE : FALSE;
}
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  return Blit(dest, x, y, width, height, src, sx, sy, width, height, rop) ? TRUE : FALSE;
}
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth,
                int sheight, DWORD rop) {
  return Blit(dest, x, y, width, height, src, sx, sy, swidth, sheight, rop) ? TRUE : FALSE;
}

// --- Text -----------------------------------------------------------------------------------------------------

namespace {

// Draws a run of characters with its top left at a surface point; `underline_at` marks the
// index of a character to underline (-1 none); `dx` optional per-character advances. The
// opaque background goes first, over each character's cell, so that ink reaching into the
// next cell is not painted over.
int DrawRun(const Target& t, const FontSpec& f, const char* s, int n, int x, int y, int underline_at,
            const int16_t* dx, const RECT* clip_to) {
  const DcState& st = t.dc->st;
  const COLORREF fg = Store(t, st.text), bg = Store(t, st.bk);
  // at[i] is where character i starts and at[n] where the run ends, hence the extra entry.
  // Positions are fixed beforehand because the background needs the full width first.
  std::vector<int> at(static_cast<size_t>(n) + 1, x);
  for (int i = 0; i < n; ++i) at[i + 1] = at[i] + (dx ? dx[i] : Advance(f, static_cast<BYTE>(s[i])));
  if (st.bk_mode == OPAQUE) {
    for (int py = y; py < y + f.cell_h; ++py) {
      for (int px = x; px < at[n]; ++px) {
        if (!Outside(clip_to, px, py)) Put(t, px, py, bg, R2_COPYPEN);
      }
    }
  }
  // One row below the baseline, held inside the cell: ascent 13 in a cell of 16 gives row 14.
  const int under_y = std::min(f.ascent + 1, f.cell_h - 1);
  for (int i = 0; i < n; ++i) {
    const BYTE c = static_cast<BYTE>(s[i]);
    const int reach = f.face ? f.max_w + f.cell_h / 4 + 2 : f.cell_w + f.cell_h / 4 + 2;
    for (int cy = 0; cy < f.cell_h; ++cy) {
      // The scan starts left of the cell and runs on past its right side, since slanted ink and
      // glyphs with their own offsets may reach beyond the advance.
      for (int cx = -f.cell_h / 4 - 2; cx < reach; ++cx) {
        const int px = at[i] + cx, py = y + cy;
        if (Outside(clip_to, px, py)) continue;
        bool on = InkAt(f, c, cx, cy);
        // Underline and strike-out cover just the character's own advance, so they join from one
        // character to the next without running past the text.
        if (cx >= 0 && px < at[i + 1]) {
          if ((i == underline_at || f.lf.lfUnderline) && cy == under_y) on = true;
          if (f.lf.lfStrikeOut && cy == f.ascent * 2 / 3) on = true;
        }
        if (on) Put(t, px, py, fg, R2_COPYPEN);
      }
    }
  }
  return at[n] - x;
}

// Where the text's cell top left lies for the DC's alignment.
void AlignedOrigin(Dc* dc, const FontSpec& f, int width, int* x, int* y) {
  const UINT a = dc->st.align;
  // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM, so the combined
  // values are compared whole and tested first. A plain bit test would take right-aligned text as
  // centred.
  if ((a & TA_CENTER) == TA_CENTER) *x -= width / 2;
  else if (a & TA_RIGHT) *x -= width;
  if ((a & TA_BASELINE) == TA_BASELINE) *y -= f.ascent;
  else if (a & TA_BOTTOM) *y -= f.cell_h;
}

}  // namespace

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count) {
  return ExtTextOut(hdc, x, y, 0, nullptr, text, static_cast<UINT>(std::max(0, TextLen(text, count))), nullptr);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* r, LPCSTR text, UINT count,
                const int16_t* dx) {
  Target t;
  if (!MakeTarget(hdc, &t)) return FALSE;
  const FontSpec& f = FontOf(t.dc);
  // The background box is written as a plain stored colour rather than through Dither, which makes
  // it match the cells DrawRun fills behind the text.
  if (r && (options & ETO_OPAQUE)) {
    Obj bk;
    bk.type = OBJ_BRUSH;
    bk.brush.lbColor = t.dc->st.bk;
    const RECT s = ToSurface(t, r->left, r->top, r->right, r->bottom);
    for (const RECT& c : t.clip.rects) {
      const RECT i = RectAnd(s, c);
      for (int yy = i.top; yy < i.bottom; ++yy) {
        for (int xx = i.left; xx < i.right; ++xx) t.px[static_cast<size_t>(yy) * t.w + xx] = Store(t, bk.brush.lbColor);
      }
    }
  }
  if (!text || count == 0) return TRUE;
  const int n = static_cast<int>(count);
  int width = 0;
  for (int i = 0; i < n; ++i) width += dx ? dx[i] : Advance(f, static_cast<BYTE>(text[i]));
  const bool update_cp = (t.dc->st.align & TA_UPDATECP) != 0;
  // With TA_UPDATECP the x and y passed in are ignored and the text starts at the current
  // position.
  if (update_cp) {
    x = t.dc->st.pos.x;
    y = t.dc->st.pos.y;
  }
  // Alignment works on copies, because the new position below is counted from the unaligned x.
  int ax = x, ay = y;
  AlignedOrigin(t.dc, f, width, &ax, &ay);
  RECT clip_rect;
  const RECT* clip_to = nullptr;
  if (r && (options & ETO_CLIPPED)) {
    clip_rect = ToSurface(t, r->left, r->top, r->right, r->bottom);
    clip_to = &clip_rect;
  }
  DrawRun(t, f, text, n, ax + t.ox, ay + t.oy, -1, dx, clip_to);
  if (update_cp) t.dc->st.pos = MakePoint(x + width, y);
  return TRUE;
}

namespace {

struct Line {
  std::string text;                // with prefixes removed
  // An index into `text` after the prefixes are gone, -1 when no character is underlined.
  int underline = -1;
};

// Splits text into lines (breaks at "\n"; with word breaks, at spaces to fit `width`).
std::vector<Line> LayOut(const FontSpec& f, const std::string& src, UINT format, int width) {
  std::vector<std::string> raw;
  if (format & DT_SINGLELINE) {
    std::string one;
    for (char c : src) {
      if (c != '\r' && c != '\n') one += c;
    }
    raw.push_back(one);
  } else {
    std::string cur;
    for (size_t i = 0; i < src.size(); ++i) {
      // Dropping the carriage return makes "\r\n" a single break.
      if (src[i] == '\r') continue;
      if (src[i] == '\n') {
        raw.push_back(cur);
        cur.clear();
      } else {
        cur += src[i];
      }
    }
    // Pushed even when empty, so empty text still counts as one line and DrawText returns one cell
    // height for it.
    raw.push_back(cur);
  }
  std::vector<Line> out;
  for (const std::string& r : raw) {
    Line line;
    for (size_t i = 0; i < r.size(); ++i) {
      char c = r[i];
      if (c == '&' && !(format & DT_NOPREFIX)) {
        // "&&" gives one "&" in the text. A single one vanishes and marks the next character:
        // "&File" becomes "File" with underline 0. With several marks the last wins, and one at
        // the very end is dropped.
        if (i + 1 < r.size() && r[i + 1] == '&') {
          line.text += '&';
          ++i;
          continue;
        }
        if (i + 1 < r.size()) line.underline = static_cast<int>(line.text.size());
        continue;
      }
      if (c == '\t' && (format & DT_EXPANDTABS)) {
        // Fills up to the next multiple of 8 characters and adds at least one blank: 2 characters
        // grow to 8, and 8 grow to 16. The count is in characters, not pixels.
        do line.text += ' '; while (line.text.size() % 8);
        continue;
      }
      line.text += c;
    }
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
      out.push_back(line);
      continue;
    }
    size_t start = 0;
    const std::string& s = line.text;
    // The loop below adds nothing for an empty line, so it is added here to keep blank lines in
    // the height.
    if (s.empty()) out.push_back(line);
    while (start < s.size()) {
      // The most characters that fit (at least one), then back to the last blank among them
      // when the rest of the line does not fit.
      size_t end = start;
      int w = 0;
      // The first character is accepted even if it is too wide; otherwise a narrow rectangle would
      // never let `start` advance and the loop would not end.
      while (end < s.size() && (end == start || w + Advance(f, static_cast<BYTE>(s[end])) <= width)) {
        w += Advance(f, static_cast<BYTE>(s[end]));
        ++end;
      }
      if (end < s.size()) {
        // In "one two three" with room for 9 equally wide characters, `end` stops at the "h"; the
        // last blank is at 7, so the line is "one two" and the next starts at "three". A word
        // longer than the line has no such blank and is cut where it stops fitting.
        size_t sp = s.rfind(' ', end);
        if (s[end] != ' ' && sp != std::string::npos && sp > start) end = sp;
      }
      Line part;
      part.text = s.substr(start, end - start);
      // The underlined character falls into one part only, and its index is counted anew from that
      // part's start.
      if (line.underline >= static_cast<int>(start) && line.underline < static_cast<int>(end)) {
        part.underline = line.underline - static_cast<int>(start);
      }
      out.push_back(part);
      start = end;
      while (start < s.size() && s[start] == ' ') ++start;
    }
  }
  return out;
}

}  // namespace

int DrawText(HDC hdc, LPCSTR text, int count, RECT* r, UINT format) {
  Target t;
  if (!r || !MakeTarget(hdc, &t)) return 0;
  const FontSpec& f = FontOf(t.dc);
  const std::string src(text ? text : "", static_cast<size_t>(std::max(0, TextLen(text, count))));
  const std::vector<Line> lines = LayOut(f, src, format, r->right - r->left);
  const int height = static_cast<int>(lines.size()) * f.cell_h;
  int maxw = 0;
  for (const Line& l : lines) maxw = std::max(maxw, RunWidth(f, l.text.data(), static_cast<int>(l.text.size())));
  // Measures without drawing. Left and top stay, and the width that came in has already served as
  // the limit for word breaks, so the caller must set it before asking.
  if (format & DT_CALCRECT) {
    r->right = static_cast<int16_t>(r->left + maxw);
    r->bottom = static_cast<int16_t>(r->top + height);
    return height;
  }
  int y = r->top;
  // Vertical placement applies to single lines; text of several lines starts at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = r->top + (r->bottom - r->top - f.cell_h) / 2;
    else if (format & DT_BOTTOM) y = r->bottom - f.cell_h;
  }
  RECT clip_rect = ToSurface(t, r->left, r->top, r->right, r->bottom);
  const RECT* clip_to = (format & DT_NOCLIP) ? nullptr : &clip_rect;
  for (const Line& l : lines) {
    const int w = RunWidth(f, l.text.data(), static_cast<int>(l.text.size()));
    int x = r->left;
    // Text wider than the rectangle gets a start left of it, 5 pixels for a run of 20 in a width
    // of 10, and the clip then trims both sides evenly.
    if (format & DT_CENTER) x = r->left + (r->right - r->left - w) / 2;
    else if (format & DT_RIGHT) x = r->right - w;
    DrawRun(t, f, l.text.data(), static_cast<int>(l.text.size()), x + t.ox, y + t.oy, l.underline, nullptr,
            clip_to);
    y += f.cell_h;
  }
  return height;
}

DWORD GetTextExtent(HDC hdc, LPCSTR text, int count) {
  SIZE s;
  // Packs width into the low word and height into the high one. 0 is the failure value, as a
  // font's cell height is not 0.
  if (!GetTextExtentPoint(hdc, text, count, &s)) return 0;
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(s.cx), static_cast<WORD>(s.cy)));
}
BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, SIZE* out) {
  Dc* dc = FindDc(hdc);
  if (!dc || !out) return FALSE;
  const FontSpec& f = FontOf(dc);
  // Null text has width 0 but still gets the font's height.
  out->cx = static_cast<int16_t>(text ? RunWidth(f, text, std::max(0, TextLen(text, count))) : 0);
  out->cy = static_cast<int16_t>(f.cell_h);
  return TRUE;
}
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm) {
  Dc* dc = FindDc(hdc);
  if (!dc || !tm) return FALSE;
  const FontSpec& f = FontOf(dc);
  *tm = TEXTMETRIC{};
  tm->tmHeight = static_cast<int16_t>(f.cell_h);
  tm->tmAscent = static_cast<int16_t>(f.ascent);
  // Computed as the remainder so that ascent and descent always add up to the height.
  tm->tmDescent = static_cast<int16_t>(f.cell_h - f.ascent);
  tm->tmInternalLeading = static_cast<int16_t>(f.internal_leading);
  tm->tmExternalLeading = 0;
  tm->tmAveCharWidth = static_cast<int16_t>(f.cell_w);
  tm->tmMaxCharWidth = static_cast<int16_t>(f.max_w);
  tm->tmWeight = static_cast<int16_t>(f.weight);
  tm->tmItalic = f.lf.lfItalic;
  tm->tmUnderlined = f.lf.lfUnderline;
  tm->tmStruckOut = f.lf.lfStrikeOut;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = 0x80;
  tm->tmBreakChar = 0x20;
  tm->tmPitchAndFamily = static_cast<BYTE>(f.family | (f.fixed ? 0 : 1));   // bit 0: variable pitch
  tm->tmCharSet = f.oem ? OEM_CHARSET : ANSI_CHARSET;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  return TRUE;
}
int GetTextFace(HDC hdc, int size, LPSTR out) {
  Dc* dc = FindDc(hdc);
  if (!dc || !out || size <= 0) return 0;
  // Reports the name that was asked for, not the family ResolveFont chose to draw it with.
  std::string face = FontOf(dc).lf.lfFaceName;
  if (face.empty()) face = "System";
  // Leaves room for the NUL: a size of 5 copies at most 4 characters. The returned length does not
  // count the NUL.
  const size_t n = std::min(face.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, face.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}
BOOL GetCharWidth(HDC hdc, UINT first, UINT last, int16_t* widths) {
  Dc* dc = FindDc(hdc);
  if (!dc || !widths || last < first) return FALSE;
  const FontSpec& f = FontOf(dc);
  // The caller's array needs last - first + 1 entries; the first one belongs to `first`, not to
  // character 0.
  for (UINT c = first; c <= last; ++c) widths[c - first] = static_cast<int16_t>(Advance(f, static_cast<BYTE>(c)));
  return TRUE;
}
BOOL GrayStringText(HDC hdc, HBRUSH, LPCSTR text, int count, int x, int y) {
  Dc* dc = FindDc(hdc);
  if (!dc) return FALSE;
  // Colour and background mode are changed for this one call and put back below, so the DC comes
  // out as it went in.
  const COLORREF old = SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  const int mode = SetBkMode(hdc, TRANSPARENT);
  TextOut(hdc, x, y, text, count);
  SetBkMode(hdc, mode);
  SetTextColor(hdc, old);
  return TRUE;
}

// --- System colours ----------------------------------------------------------------------------------------------

COLORREF GetSysColor(int index) {
  if (index < 0 || index >= kSysColorCount) return 0;
  // Sessions reporting a version before 3.10 get white whatever the table holds. Without a session
  // the table is used, so the version settings are not asked for.
  if (index == COLOR_BTNHIGHLIGHT && internal::SessionOrNull() &&
      (CurrentSettings().version_major < 3 ||
       (CurrentSettings().version_major == 3 && CurrentSettings().version_minor < 10))) {
    return RGB(255, 255, 255);
  }
  return G().sys[static_cast<size_t>(index)];
}

void SetSysColors(int count, const int* indices, const COLORREF* colors) {
  if (!indices || !colors) return;
  Gdi& g = G();
  for (int i = 0; i < count; ++i) {
    if (indices[i] < 0 || indices[i] >= kSysColorCount) continue;
    const size_t k = static_cast<size_t>(indices[i]);
    g.sys[k] = colors[i] & 0xFFFFFF;
    // Changes the brush itself, so windows and classes that keep its handle need not fetch a new
    // one.
    if (Obj* b = FindObj(g.sys_brush[k], OBJ_BRUSH)) b->brush.lbColor = g.sys[k];
  }
  // Sent after all colours are in place, so a window that asks for any of them while handling the
  // message sees the new set. The redraw follows for the same reason.
  for (HWND h : TopLevelWindows()) SendMessage(h, WM_SYSCOLORCHANGE, 0, 0);
  RedrawScreen();
}

HBRUSH SysColorBrush(int index) {
  if (index < 0 || index >= kSysColorCount) return 0;
  Gdi& g = G();
  const size_t k = static_cast<size_t>(index);
  // Made on first use and then shared by all callers. The stock mark keeps a program from deleting
  // a brush others still use.
  if (!FindObj(g.sys_brush[k])) {
    Obj o;
    o.type = OBJ_BRUSH;
    o.stock = true;
    o.brush.lbColor = GetSysColor(index);
    g.sys_brush[k] = NewObj(std::move(o));
  }
  return g.sys_brush[k];
}

// --- System metrics ---------------------------------------------------------------------------------------------

int GetSystemMetrics(int index) {
  const ScreenConfig sc = CurrentScreen();
  switch (index) {
    case SM_CXSCREEN: return sc.width;
    case SM_CYSCREEN: return sc.height;
    case SM_CXVSCROLL: return 17;
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 20;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 4;
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 18;
    case SM_CXFULLSCREEN: return sc.width;
    // The screen's height without one caption; the 20 must follow SM_CYCAPTION above.
    case SM_CYFULLSCREEN: return sc.height - 20;
    case SM_MOUSEPRESENT: return 1;
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 17;
    case SM_CXMIN: return 100;
    case SM_CYMIN: return 27;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXMINTRACK: return 100;
    case SM_CYMINTRACK: return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    // IconSlotRect divides the screen's width by this to place minimized windows: on 640 pixels,
    // 640 / 76 gives 8 icons to a row.
    case SM_CXICONSPACING: return 76;
    case SM_CYICONSPACING: return 72;
    default: return 0;
  }
}

}  // namespace win
