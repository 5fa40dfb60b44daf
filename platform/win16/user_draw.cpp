// USER's drawing calls: rectangles, filling, framing and inverting them, the focus rectangle,
// icons and cursors and DrawIcon, DrawText and GrayString, and the 3-D button face the
// standard controls and the caption's boxes share.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/win16/gdi_private.h"
#include "platform/win16/paint_internal.h"

namespace win {

using namespace gdi;
using internal::MakeRect;
using internal::RegionOf;

// --- Rectangles ----------------------------------------------------------------------------------

void SetRect(RECT* r, int left, int top, int right, int bottom) {
  if (r) *r = RECT{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                   static_cast<int16_t>(bottom)};
}
void SetRectEmpty(RECT* r) {
  if (r) *r = RECT{};
}
void CopyRect(RECT* to, const RECT* from) {
  if (to && from) *to = *from;
}
// A null pointer counts as an empty rectangle.
BOOL IsRectEmpty(const RECT* r) { return !r || RectEmpty(*r) ? TRUE : FALSE; }
BOOL EqualRect(const RECT* a, const RECT* b) { return a && b && *a == *b ? TRUE : FALSE; }
// The left and top edges belong to the rectangle, the right and bottom ones do not: 0,0,10,10
// holds (9,9) but neither (10,9) nor (9,10).
BOOL PtInRect(const RECT* r, POINT pt) {
  return r && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom ? TRUE : FALSE;
}
// Negative amounts shrink the rectangle; DrawButtonFace steps inside a frame with -1, -1. Nothing
// stops the edges from crossing: left 10 and right 14 with dx -3 become 13 and 11.
void InflateRect(RECT* r, int dx, int dy) {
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
  // An empty rectangle adds nothing, so its coordinates must not stretch the union: an empty one
  // at 0,0 joined with 50,50,60,60 gives 50,50,60,60.
  if (RectEmpty(*a)) *out = *b;
  else if (RectEmpty(*b)) *out = *a;
  else
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  // When both inputs are empty the branch above has copied b, whatever its coordinates; this turns
  // the result into all zeros.
  if (RectEmpty(*out)) *out = RECT{};
  return RectEmpty(*out) ? FALSE : TRUE;
}
BOOL SubtractRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // The difference is worked out as a region, and only a single remaining piece can be returned
  // exactly. 0,0,10,10 less 0,0,4,10 gives 4,0,10,10; cutting 0,0,4,4 out of a corner leaves an L
  // shape, so the whole of a comes back.
  Region r = internal::Subtract(RegionOf(*a), RegionOf(*b));
  *out = r.rects.size() == 1 ? r.rects[0] : (r.rects.empty() ? RECT{} : *a);
  return RectEmpty(*out) ? FALSE : TRUE;
}

// --- Filling and framing -------------------------------------------------------------------------

int FillRect(HDC hdc, const RECT* r, HBRUSH brush) {
  Target t;
  if (!r || !MakeTarget(hdc, &t)) return 0;
  FillSurface(t, ToSurface(t, r->left, r->top, r->right, r->bottom), FindObj(brush, OBJ_BRUSH));
  return 1;
}

int FrameRect(HDC hdc, const RECT* r, HBRUSH brush) {
  Target t;
  if (!r || !MakeTarget(hdc, &t)) return 0;
  // An empty rectangle succeeds without drawing. The strips below are measured from the edges, so
  // with a width of 0 the right-hand strip, right - 1 to right, would paint a column outside the
  // rectangle.
  if (RectEmpty(*r)) return 1;
  const Obj* b = FindObj(brush, OBJ_BRUSH);
  FillSurface(t, ToSurface(t, r->left, r->top, r->right, r->top + 1), b);
  FillSurface(t, ToSurface(t, r->left, r->bottom - 1, r->right, r->bottom), b);
  // The side strips leave out the first and last rows, whose corners the two strips above have
  // filled: for 0,0,10,10 they cover rows 1 to 8.
  FillSurface(t, ToSurface(t, r->left, r->top + 1, r->left + 1, r->bottom - 1), b);
  FillSurface(t, ToSurface(t, r->right - 1, r->top + 1, r->right, r->bottom - 1), b);
  return 1;
}

void InvertRect(HDC hdc, const RECT* r) {
  Target t;
  if (!r || !MakeTarget(hdc, &t)) return;
  const RECT s = ToSurface(t, r->left, r->top, r->right, r->bottom);
  // The clip rectangles must not overlap: a pixel lying in two of them would be inverted twice.
  for (const RECT& c : t.clip.rects) {
    const RECT i = RectAnd(s, c);
    for (int y = i.top; y < i.bottom; ++y) {
      for (int x = i.left; x < i.right; ++x) {
        COLORREF& d = t.px[static_cast<size_t>(y) * t.w + x];
        d = Store(t, ~d);
      }
    }
  }
}

void DrawFocusRect(HDC hdc, const RECT* r) {
  Target t;
  if (!r || !MakeTarget(hdc, &t)) return;
  const RECT s = ToSurface(t, r->left, r->top, r->right, r->bottom);
  // Inverts only pixels whose surface coordinates have an even sum, which gives the dotted line:
  // (2,4) is inverted, (2,3) is left. The choice depends on the position alone, so a second call
  // for the same rectangle and clip picks the same pixels again.
  auto dot = [&](int x, int y) {
    if (((x + y) & 1) || !InClip(t, x, y)) return;
    COLORREF& d = t.px[static_cast<size_t>(y) * t.w + x];
    d = Store(t, ~d);
  };
  for (int x = s.left; x < s.right; ++x) {
    dot(x, s.top);
    // In a rectangle one pixel high the top and bottom rows are the same; without this test its
    // dots would be inverted twice.
    if (s.bottom - 1 > s.top) dot(x, s.bottom - 1);
  }
  // The corners were done by the horizontal loop, so the sides start one row below the top and
  // stop one row above the bottom. The inner test keeps a rectangle one pixel wide from having its
  // column inverted twice.
  for (int y = s.top + 1; y < s.bottom - 1; ++y) {
    dot(s.left, y);
    if (s.right - 1 > s.left) dot(s.right - 1, y);
  }
}

// --- Icons and cursors ---------------------------------------------------------------------------

namespace {
// Both sizes must be 1 to 256 and pixels must not be null, else the result is 0. The pixels, and
// the mask if given, must hold width * height entries row by row; they are copied, so the caller
// keeps its arrays.
WORD MakeIcon(int type, int width, int height, int hx, int hy, const COLORREF* pixels, const BYTE* mask) {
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
  // Without a mask every entry stays 0, which DrawIcon takes as opaque, so the full rectangle is
  // drawn.
  o.icon.mask.assign(n, 0);
  if (mask) o.icon.mask.assign(mask, mask + n);
  return NewObj(std::move(o));
}
// The handle is looked up under the type asked for, and nothing is dropped when that lookup fails.
BOOL DropIcon(WORD h, int type) {
  if (!FindObj(h, type)) return FALSE;
  DropObj(h);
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
  // Cursors can be drawn too, since MakeIcon stores both kinds in the same form.
  if (!o || (o->type != kIconType && o->type != kCursorType)) return FALSE;
  Target t;
  if (!MakeTarget(hdc, &t)) return FALSE;
  const Icon& ic = o->icon;
  for (int iy = 0; iy < ic.h; ++iy) {
    for (int ix = 0; ix < ic.w; ++ix) {
      const size_t i = static_cast<size_t>(iy) * ic.w + ix;
      // A non-zero mask entry is transparent: the surface keeps its pixel there.
      if (ic.mask[i]) continue;
      // Only the target's origin is added, so one icon pixel covers one surface pixel: x 10 with
      // an origin of 5 puts icon column 3 at 18.
      Put(t, x + t.ox + ix, y + t.oy + iy, Store(t, ic.px[i]), R2_COPYPEN);
    }
  }
  return TRUE;
}

// --- Text ----------------------------------------------------------------------------------------

namespace {

struct Line {
  std::string text;                // with prefixes removed
  // Index in text of the character to underline, -1 for none.
  int underline = -1;
};

// Splits text into lines (breaks at "\n"; with word breaks, at spaces to fit `width`).
std::vector<Line> LayOut(const FontSpec& f, const std::string& src, UINT format, int width) {
  std::vector<std::string> raw;
  // Line breaks are dropped, not replaced by blanks: "a\nb" becomes "ab".
  if (format & DT_SINGLELINE) {
    std::string one;
    for (char c : src) {
      if (c != '\r' && c != '\n') one += c;
    }
    raw.push_back(one);
  } else {
    std::string cur;
    for (size_t i = 0; i < src.size(); ++i) {
      // Dropping "\r" makes "\r\n" count as one break.
      if (src[i] == '\r') continue;
      if (src[i] == '\n') {
        raw.push_back(cur);
        cur.clear();
      } else {
        cur += src[i];
      }
    }
    // The last piece is kept even when empty, so empty text gives one line, and text ending in
    // "\n" gives a blank line at its end that counts in the height.
    raw.push_back(cur);
  }
  std::vector<Line> out;
  for (const std::string& r : raw) {
    Line line;
    for (size_t i = 0; i < r.size(); ++i) {
      char c = r[i];
      if (c == '&' && !(format & DT_NOPREFIX)) {
        // "&&" stands for one visible ampersand and marks nothing.
        if (i + 1 < r.size() && r[i + 1] == '&') {
          line.text += '&';
          ++i;
          continue;
        }
        // The marked character is not appended yet, so the present length is its index: in "E&xit"
        // the text is "E" and the index 1, the "x". A later mark in the same line replaces an
        // earlier one, and a lone "&" at the end just disappears.
        if (i + 1 < r.size()) line.underline = static_cast<int>(line.text.size());
        continue;
      }
      if (c == '\t' && (format & DT_EXPANDTABS)) {
        // Adds at least one blank, then fills up to a multiple of 8 characters: after "ab" the
        // text grows to 8, after 8 characters to 16. Stops are counted in characters, not pixels.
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
    // The loop below yields nothing for empty text, so a blank line has to be added here or it
    // would be lost.
    if (s.empty()) out.push_back(line);
    while (start < s.size()) {
      // The most characters that fit (at least one), then back to the last blank among them
      // when the rest of the line does not fit.
      size_t end = start;
      int w = 0;
      // The first character is taken even when it is wider than the line. Each pass therefore
      // moves start forward, and the loop ends for a width of 0 or less too.
      while (end < s.size() && (end == start || w + Advance(f, static_cast<BYTE>(s[end])) <= width)) {
        w += Advance(f, static_cast<BYTE>(s[end]));
        ++end;
      }
      if (end < s.size()) {
        // With room for five characters "one two" stops at the "w"; the last blank is at 3, so
        // this line is "one" and the next begins at the "t". A word with no blank before it is
        // split where the room ends.
        size_t sp = s.rfind(' ', end);
        if (s[end] != ' ' && sp != std::string::npos && sp > start) end = sp;
      }
      Line part;
      part.text = s.substr(start, end - start);
      // The index counts from the start of the unwrapped line, so it is shifted to this part; the
      // other parts keep -1.
      if (line.underline >= static_cast<int>(start) && line.underline < static_cast<int>(end)) {
        part.underline = line.underline - static_cast<int>(start);
      }
      out.push_back(part);
      // The blanks at the break are skipped, so the next line does not begin with them and blanks
      // at the end of the text make no extra line.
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
  // Measuring draws nothing and moves only right and bottom. Lines were already broken at the
  // width passed in, so a caller that wants wrapped text must set right beforehand.
  if (format & DT_CALCRECT) {
    r->right = static_cast<int16_t>(r->left + maxw);
    r->bottom = static_cast<int16_t>(r->top + height);
    return height;
  }
  int y = r->top;
  // Vertical placement applies to single lines only. With top 10, bottom 40 and a cell height of
  // 16, centring gives 10 + (30 - 16) / 2 = 17.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = r->top + (r->bottom - r->top - f.cell_h) / 2;
    else if (format & DT_BOTTOM) y = r->bottom - f.cell_h;
  }
  RECT clip_rect = ToSurface(t, r->left, r->top, r->right, r->bottom);
  const RECT* clip_to = (format & DT_NOCLIP) ? nullptr : &clip_rect;
  for (const Line& l : lines) {
    const int w = RunWidth(f, l.text.data(), static_cast<int>(l.text.size()));
    int x = r->left;
    // Each line is placed by its own width. One wider than the rectangle starts left of it when
    // centred or right-aligned, and is cut by clip_to unless DT_NOCLIP is set.
    if (format & DT_CENTER) x = r->left + (r->right - r->left - w) / 2;
    else if (format & DT_RIGHT) x = r->right - w;
    DrawRun(t, f, l.text.data(), static_cast<int>(l.text.size()), x + t.ox, y + t.oy, l.underline, nullptr,
            clip_to);
    y += f.cell_h;
  }
  return height;
}

// The brush is ignored: the text is drawn in the system's gray text colour. The DC's text colour
// and background mode are put back afterwards.
BOOL GrayStringText(HDC hdc, HBRUSH, LPCSTR text, int count, int x, int y) {
  Dc* dc = FindDc(hdc);
  if (!dc) return FALSE;
  const COLORREF old = SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  const int mode = SetBkMode(hdc, TRANSPARENT);
  TextOut(hdc, x, y, text, count);
  SetBkMode(hdc, mode);
  SetTextColor(hdc, old);
  return TRUE;
}

// --- Button faces --------------------------------------------------------------------------------

void DrawButtonFace(HDC hdc, const RECT* r, bool pressed, bool default_frame) {
  if (!r || IsRectEmpty(r)) return;
  RECT b = *r;
  // The face is filled first and the frames and edges are painted over it, so the order of the
  // calls matters.
  FillRect(hdc, &b, SysColorBrush(COLOR_BTNFACE));
  FrameRect(hdc, &b, SysColorBrush(COLOR_WINDOWFRAME));
  if (default_frame) {
    // A default button gets a second frame inside the first, which moves the 3-D edges one pixel
    // further in.
    InflateRect(&b, -1, -1);
    FrameRect(hdc, &b, SysColorBrush(COLOR_WINDOWFRAME));
  }
  InflateRect(&b, -1, -1);
  const HBRUSH hi = SysColorBrush(COLOR_BTNHIGHLIGHT), sh = SysColorBrush(COLOR_BTNSHADOW);
  // A pressed face has a one-pixel shadow at the top and left only, with no highlight.
  if (pressed) {
    RECT t = MakeRect(b.left, b.top, b.right, b.top + 1), l = MakeRect(b.left, b.top, b.left + 1, b.bottom);
    FillRect(hdc, &t, sh);
    FillRect(hdc, &l, sh);
    return;
  }
  // The highlight stops one pixel short of the right and bottom edges, leaving those corners to
  // the shadow. With b at 1,1,19,19 the light row covers columns 1 to 17 and the shadow has column
  // 18.
  const RECT top = MakeRect(b.left, b.top, b.right - 1, b.top + 1);
  const RECT left = MakeRect(b.left, b.top, b.left + 1, b.bottom - 1);
  FillRect(hdc, &top, hi);
  FillRect(hdc, &left, hi);
  const RECT bot = MakeRect(b.left, b.bottom - 1, b.right, b.bottom);
  const RECT right = MakeRect(b.right - 1, b.top, b.right, b.bottom);
  // The second shadow line lies inside the first and starts one pixel in, so it does not cover the
  // highlight.
  const RECT bot2 = MakeRect(b.left + 1, b.bottom - 2, b.right - 1, b.bottom - 1),
             right2 = MakeRect(b.right - 2, b.top + 1, b.right - 1, b.bottom - 1);
  FillRect(hdc, &bot, sh);
  FillRect(hdc, &right, sh);
  FillRect(hdc, &bot2, sh);
  FillRect(hdc, &right2, sh);
}

}  // namespace win
