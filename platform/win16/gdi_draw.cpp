// Drawing: surfaces and their clip, colours as the display shows them (nearest colours,
// dithered brushes), pens and lines, shapes, pixels, and the raster operations of the blits.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/win16/gdi_private.h"

namespace win {

namespace gdi {

using internal::Intersect;
using internal::RegionOf;

namespace {
// The weights add up to 100, so white stays 255. Pure green gives 150 and turns white in ToMono;
// pure red gives 76 and turns black.
int Luma(COLORREF c) { return (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100; }
COLORREF ToMono(COLORREF c) { return Luma(c) >= 128 ? RGB(255, 255, 255) : RGB(0, 0, 0); }
}  // namespace

// Resolves a DC into pixels, clip and offsets for one drawing call. The target points into the
// bitmap's or screen's own storage and holds the window's position as it is now, so it must not be
// kept between calls. On false it may be partly filled.
bool MakeTarget(HDC hdc, Target* t, const std::source_location& where) {
  Dc* dc = FindDc(hdc, where);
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
      // A window DC has its origin at the corner of the frame, a client DC at the corner of the
      // client area.
      const bool whole = dc->kind == DcKind::kWindow;
      const RECT o = whole ? internal::WindowScreenRect(w) : internal::ClientScreenRect(w);
      t->dev_x = o.left;
      t->dev_y = o.top;
      // Windows may hang off the screen. Cutting to the framebuffer here is what lets later code
      // index pixels after a clip test alone.
      vis = internal::Intersect(internal::VisibleRegion(w, whole), RegionOf(all));
    }
  }
  if (dc->st.has_clip) {
    // The clip is stored relative to the DC's origin, so a copy is shifted and the stored one
    // stays as it was.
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
  // Adding ox and oy turns a logical point into a surface pixel. With the client at 100, vp_org.x
  // 10 and win_org.x 3, ox is 107 and logical 5 lands on 112.
  t->ox = t->dev_x + dc->st.vp_org.x - dc->st.win_org.x;
  t->oy = t->dev_y + dc->st.vp_org.y - dc->st.win_org.y;
  return true;
}

bool InClip(const Target& t, int x, int y) {
  for (const RECT& r : t.clip.rects) {
    // Right and bottom edges are exclusive, so touching rectangles do not share pixels.
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  }
  return false;
}

COLORREF Store(const Target& t, COLORREF c) {
  // Drops the high byte, which holds flags in a COLORREF and gets set when callers pass an
  // inverted colour such as ~d. Colour memory bitmaps keep the remaining 24 bits unchanged.
  c &= 0xFFFFFF;
  if (t.mono) return ToMono(c);
  if (t.screen) return internal::Quantize(c);
  return c;
}

// Writes one surface pixel through the DC's drawing mode (surface coordinates, clipped).
void Put(const Target& t, int x, int y, COLORREF c, int rop2) {
  // This test also guards the index below, as the clip lies within the surface.
  if (!InClip(t, x, y)) return;
  COLORREF& d = t.px[static_cast<size_t>(y) * t.w + x];
  switch (rop2) {
    case R2_BLACK: d = Store(t, 0); break;
    case R2_WHITE: d = Store(t, 0xFFFFFF); break;
    case R2_NOT: d = Store(t, ~d); break;
    case R2_XORPEN: d = Store(t, d ^ c); break;
    case R2_NOP: break;
    default: d = Store(t, c); break;
  }
}

namespace {

// The 16 colours of the standard display.
constexpr std::array<COLORREF, 16> kVga16 = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

int Dist(COLORREF a, COLORREF b) {
  const int dr = GetRValue(a) - GetRValue(b), dg = GetGValue(a) - GetGValue(b),
            db = GetBValue(a) - GetBValue(b);
  // The squared distance is enough, since results are only compared or put in proportion; its
  // maximum of 3 * 255 * 255 fits easily in an int.
  return dr * dr + dg * dg + db * db;
}

// Holds each threshold from 0 to 15 once, so "level > threshold" lights exactly level pixels of
// every 4 by 4 cell.
constexpr std::array<int, 16> kBayer4 = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// A brush colour at a surface pixel: solid colours the display lacks are dithered from the two
// nearest it has.
COLORREF Dither(const Target& t, COLORREF c, int x, int y) {
  c &= 0xFFFFFF;
  if (t.mono) {
    // Mid grey 128 gives 2176 / 256 = 8, so half of the cell is white. Black gives 0 and lights
    // none; white gives 16 and lights all.
    const int level = Luma(c) * 17 / 256;   // 0..16
    return level > kBayer4[static_cast<size_t>((y & 3) * 4 + (x & 3))] ? RGB(255, 255, 255) : 0;
  }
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
  if (c1 == c) return c;
  // Has to start on an entry other than best: nothing is nearer than best, so the search would
  // never move off it.
  second = best == 0 ? 1 : 0;
  for (int i = 0; i < 16; ++i) {
    if (i != best && Dist(c, kVga16[static_cast<size_t>(i)]) < Dist(c, kVga16[static_cast<size_t>(second)])) second = i;
  }
  const COLORREF c2 = kVga16[static_cast<size_t>(second)];
  const int d1 = Dist(c, c1), d2 = Dist(c, c2);
  // RGB(160, 0, 0) lies 1024 from dark red and 9025 from bright red: 16384 / 10049 = 1, so one
  // pixel in 16 is bright. As d1 is at most d2, c2 takes no more than half.
  const int share = d1 * 16 / std::max(1, d1 + d2);   // of 16 pixels, how many take c2
  return share > kBayer4[static_cast<size_t>((y & 3) * 4 + (x & 3))] ? c2 : c1;
}

}  // namespace

// Whether the brush paints at (x, y) and with what colour.
bool BrushAt(const Target& t, const Obj* b, int x, int y, COLORREF* out) {
  // False means the pixel is to be left alone and *out is not set. That covers a missing brush,
  // styles not handled below, and the gaps of a hatch in transparent mode.
  if (!b || b->type != OBJ_BRUSH) return false;
  const DcState& st = t.dc->st;
  switch (b->brush.lbStyle) {
    case BS_SOLID: *out = Dither(t, b->brush.lbColor, x, y); return true;
    case BS_HATCHED: {
      // The 8 by 8 cell is anchored to the brush origin, not to the shape, so neighbouring fills
      // join without a seam. The mask works left of the origin too: -1 & 7 is 7.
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
      if (st.bk_mode == TRANSPARENT) return false;
      *out = Store(t, st.bk);
      return true;
    }
    case BS_PATTERN: {
      const int px = (x - st.brush_org.x) & 7, py = (y - st.brush_org.y) & 7;
      COLORREF c = b->pattern[static_cast<size_t>(py * 8 + px)];
      // Here lbColor is a marker, not a colour. Zero pixels take the text colour and the others
      // the background, looked up at drawing time, so one brush follows the DC's current colours.
      if (b->brush.lbColor == 1) c = c ? st.bk : st.text;   // a monochrome pattern
      *out = Store(t, c);
      return true;
    }
    default: return false;
  }
}

// Fills a surface rectangle with a brush (clipped).
void FillSurface(const Target& t, RECT r, const Obj* brush, int rop2) {
  // This relies on the clip's rectangles being disjoint: a pixel in two of them would be XORed or
  // inverted twice and come out unchanged.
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
  // Clamped before narrowing to 16 bits; otherwise 40000 would wrap to -25536 and turn the
  // rectangle inside out.
  return RECT{static_cast<int16_t>(std::clamp(l + t.ox, -32000, 32000)),
              static_cast<int16_t>(std::clamp(tp + t.oy, -32000, 32000)),
              static_cast<int16_t>(std::clamp(r + t.ox, -32000, 32000)),
              static_cast<int16_t>(std::clamp(b + t.oy, -32000, 32000))};
}

namespace {

const Obj* PenOf(const Target& t) {
  const Obj* p = FindObj(t.dc->st.pen, OBJ_PEN);
  // Null stands for "no outline", whether the pen is missing or PS_NULL; callers then skip the
  // drawing but still succeed.
  if (!p || p->pen.lopnStyle == PS_NULL) return nullptr;
  return p;
}

// A pen pixel (a square of the pen's width, centred) at a surface point.
void PenDot(const Target& t, const Obj* pen, int x, int y, int step) {
  // A width of 0 counts as one pixel. Dots and dashes apply to that width only: dots use every
  // other step, dashes six steps on and three off.
  const int width = std::max<int>(1, pen->pen.lopnWidth.x);
  if (width == 1 && pen->pen.lopnStyle == PS_DOT && (step & 1)) return;
  if (width == 1 && pen->pen.lopnStyle == PS_DASH && (step % 9) >= 6) return;
  const COLORREF c = Store(t, pen->pen.lopnColor);
  // Width 3 covers x - 1 to x + 1; an even width leans left and up, so 2 covers x - 1 and x.
  const int h = width / 2;
  for (int dy = 0; dy < width; ++dy) {
    for (int dx = 0; dx < width; ++dx) Put(t, x - h + dx, y - h + dy, c, t.dc->st.rop2);
  }
}

// A line from (x0, y0) up to, not including, (x1, y1), in surface coordinates.
void SurfaceLine(const Target& t, const Obj* pen, int x0, int y0, int x1, int y1) {
  // Bresenham's method with dy kept negative, so one error term serves all directions. From (0, 0)
  // to (3, 1) it draws (0, 0), (1, 0) and (2, 1).
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy, step = 0;
  // Leaving out the end point lets the next segment of a chain start there without drawing it
  // twice, which an XOR pen would undo. A line of zero length draws nothing.
  while (!(x0 == x1 && y0 == y1)) {
    PenDot(t, pen, x0, y0, step++);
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

}  // namespace

}  // namespace gdi

using namespace gdi;

// --- Lines and shapes ----------------------------------------------------------------------------

DWORD MoveTo(HDC hdc, int x, int y) { return SetPointAttr(hdc, &DcState::pos, x, y); }

BOOL LineTo(HDC hdc, int x, int y) {
  Target t;
  if (!MakeTarget(hdc, &t)) return FALSE;
  const POINT from = t.dc->st.pos;
  if (const Obj* pen = PenOf(t)) SurfaceLine(t, pen, from.x + t.ox, from.y + t.oy, x + t.ox, y + t.oy);
  // The position moves even when there is no pen to draw with. It is kept in logical units, so
  // later origin changes affect where the next line starts.
  t.dc->st.pos = MakePoint(x, y);
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* pts, int count) {
  Target t;
  if (!pts || count < 2 || !MakeTarget(hdc, &t)) return FALSE;
  if (const Obj* pen = PenOf(t)) {
    // Segments run between neighbours with no closing one, the very last point stays undrawn, and
    // the DC's current position is neither used nor moved.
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
    // Vertices have whole y values, so a centre at y + 0.5 never hits one. Horizontal edges can
    // thus be skipped, and each row has an even number of crossings.
    const double cy = y + 0.5;
    std::vector<std::pair<double, int>> xs;
    for (int i = 0; i < count; ++i) {
      const POINT a = pts[i], b = pts[(i + 1) % count];
      if (a.y == b.y) continue;
      const bool up = a.y < b.y;
      const double y0 = up ? a.y : b.y, y1 = up ? b.y : a.y;
      if (cy < y0 || cy >= y1) continue;
      const double x = a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
      xs.emplace_back(x, up ? 1 : -1);
    }
    // The spans below are read from left to right, so crossings must be in order of x.
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      wind += xs[i].second;
      // For two overlapping loops drawn the same way, wind runs 1, 2, 1, 0: WINDING fills the
      // middle gap, while the alternate rule skips it as gap number 1.
      const bool inside = t.dc->st.poly == WINDING ? wind != 0 : (i % 2) == 0;
      if (!inside) continue;
      // Finds the first pixel whose centre is at or right of the crossing: 2.5 gives 2, 2.6 gives
      // 3. Rounding both ends alike makes shapes sharing an edge meet without gap or overlap.
      const int x0 = static_cast<int>(std::ceil(xs[i].first - 0.5));
      const int x1 = static_cast<int>(std::ceil(xs[i + 1].first - 0.5));
      if (x1 > x0) FillSurface(t, ToSurface(t, x0, y, x1, y + 1), brush);
    }
  }
  // The outline comes after the fill so that it lies on top; the modulo joins the last point to
  // the first.
  if (const Obj* pen = PenOf(t)) {
    for (int i = 0; i < count; ++i) {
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
    // Without a pen the shape is a pixel smaller on the right and bottom: 0 to 10 fills 0 to 8,
    // whereas a one-pixel pen would frame 0 and 9.
    FillSurface(t, ToSurface(t, left, top, right - 1, bottom - 1), brush);
    return TRUE;
  }
  const int w = std::max<int>(1, pen->pen.lopnWidth.x);
  FillSurface(t, ToSurface(t, left + w, top + w, right - w, bottom - w), brush);
  const COLORREF c = Store(t, pen->pen.lopnColor);
  for (int i = 0; i < w; ++i) {
    for (int x = left; x < right; ++x) {
      Put(t, x + t.ox, top + i + t.oy, c, t.dc->st.rop2);
      Put(t, x + t.ox, bottom - 1 - i + t.oy, c, t.dc->st.rop2);
    }
    // With a one-pixel pen the first and last rows are already drawn in full, so the sides leave
    // them out; an XOR pen would otherwise erase the corners.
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
  // An empty or reversed box draws nothing yet succeeds; it also keeps the divisions below away
  // from zero.
  if (rx <= 0 || ry <= 0) return TRUE;
  auto inside = [&](int x, int y) {
    // Tests the pixel's centre. In a box from 0 to 4, pixel (0, 0) gives 1.125 and is out, while
    // (0, 1) gives 0.625 and is in.
    const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  };
  const Obj* brush = FindObj(t.dc->st.brush, OBJ_BRUSH);
  const Obj* pen = PenOf(t);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (!inside(x, y)) continue;
      // An inside pixel with an outside neighbour on one of its four sides forms the outline.
      // Without a pen these pixels take the brush like the rest.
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
// --- Pixels --------------------------------------------------------------------------------------

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c) {
  Target t;
  if (!MakeTarget(hdc, &t)) return 0xFFFFFFFF;
  const int sx = x + t.ox, sy = y + t.oy;
  if (!InClip(t, sx, sy)) return 0xFFFFFFFF;
  // The caller gets back the colour the surface really holds, which can differ from the one asked
  // for. The drawing mode plays no part.
  const COLORREF v = Store(t, c);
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
    // Both limits are lifted just long enough to build a second target, and put back before the
    // test that may return. Origins are untouched, so sx and sy hold for both targets.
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

// --- Blits ---------------------------------------------------------------------------------------

namespace {

// The ternary raster operation on 24-bit colours, bit by bit.
COLORREF Rop3(DWORD rop, COLORREF p, COLORREF s, COLORREF d) {
  // This byte is a truth table: bit idx is the result for pattern = bit 2, source = bit 1,
  // destination = bit 0 of idx. SRCCOPY's 0xCC sets entries 2, 3, 6 and 7, those with the source
  // bit on, so the source comes out.
  const BYTE code = static_cast<BYTE>((rop >> 16) & 0xFF);
  COLORREF out = 0;
  for (int idx = 0; idx < 8; ++idx) {
    if (!((code >> idx) & 1)) continue;
    const COLORREF pm = (idx & 4) ? p : ~p;
    const COLORREF sm = (idx & 2) ? s : ~s;
    const COLORREF dm = (idx & 1) ? d : ~d;
    out |= pm & sm & dm;
  }
  return out & 0xFFFFFF;
}

bool RopUsesSource(DWORD rop) {
  const BYTE c = static_cast<BYTE>((rop >> 16) & 0xFF);
  // Shifting by 2 lines up entries that differ only in the source bit, and 0x33 keeps one of each
  // pair. PATCOPY's 0xF0 gives 0, SRCCOPY's 0xCC gives 0x33.
  return (((c >> 2) ^ c) & 0x33) != 0;
}

bool Blit(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  Target t;
  if (!MakeTarget(dest, &t)) return false;
  const bool uses_src = RopUsesSource(rop);
  Target s;
  // The source DC is resolved only when the operation reads it, so src may be 0 for the others, as
  // PatBlt passes.
  if (uses_src) {
    if (!MakeTarget(src, &s)) return false;
  }
  if (w == 0 || h == 0) return true;
  const Obj* brush = FindObj(t.dc->st.brush, OBJ_BRUSH);
  const int aw = std::abs(w), ah = std::abs(h);
  for (int j = 0; j < ah; ++j) {
    const int dy = (h > 0 ? y + j : y - 1 - j) + t.oy;
    for (int i = 0; i < aw; ++i) {
      // A negative width runs leftwards from x - 1: x = 10 and w = -3 touch 9, 8 and 7. Heights
      // work the same way.
      const int dx = (w > 0 ? x + i : x - 1 - i) + t.ox;
      if (!InClip(t, dx, dy)) continue;
      COLORREF sp = 0;
      if (uses_src) {
        // Maps destination steps to source pixels: stretching 2 to 4 reads 0, 0, 1, 1, and
        // shrinking 4 to 2 reads 0 and 2. A negative source size makes the steps negative, so
        // opposite signs mirror the picture.
        const int si = sw * i / aw, sj = sh * j / ah;
        const int px = (sw >= 0 ? sx + si : sx - 1 + si) + s.ox;
        const int py = (sh >= 0 ? sy + sj : sy - 1 + sj) + s.oy;
        // Where the source has no pixel, the destination stays as it was.
        if (px < 0 || py < 0 || px >= s.w || py >= s.h) continue;
        sp = s.px[static_cast<size_t>(py) * s.w + px];
        // Going from monochrome to colour, set pixels take the destination's background and clear
        // ones its text colour. The other way, pixels equal to the source DC's background turn
        // white and the rest black.
        if (s.mono && !t.mono) sp = sp ? t.dc->st.bk : t.dc->st.text;
        else if (!s.mono && t.mono) sp = (sp & 0xFFFFFF) == (s.dc->st.bk & 0xFFFFFF) ? 0xFFFFFF : 0;
      }
      // Stays black when the brush paints nothing at this pixel, as BrushAt then leaves it alone.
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
  // Refused up front, since there is no source DC to read from.
  if (RopUsesSource(rop)) return FALSE;
  return Blit(hdc, x, y, width, height, 0, 0, 0, width, height, rop) ? TRUE : FALSE;
}
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  // Equal sizes on both sides make the scaling in Blit step pixel by pixel.
  return Blit(dest, x, y, width, height, src, sx, sy, width, height, rop) ? TRUE : FALSE;
}
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth,
                int sheight, DWORD rop) {
  return Blit(dest, x, y, width, height, src, sx, sy, swidth, sheight, rop) ? TRUE : FALSE;
}

}  // namespace win
