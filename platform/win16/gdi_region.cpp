// Regions: the rectangle algebra the system's clipping and invalidation use, region objects
// and their calls, and the clip regions of device contexts.
#include <algorithm>
#include <tuple>

#include "platform/win16/gdi_private.h"

namespace win {

namespace gdi {

// Does set arithmetic on regions held as lists of rectangles, whose right and bottom edges lie
// outside. RectAnd and SubtractOne handle one pair, and Intersect, Subtract and Unite build on
// them, keeping the pieces disjoint when their inputs are. The region calls look up an object,
// compute a new Region and store or describe it. The clip calls keep a region in device
// coordinates in the DC's state, where has_clip tells no clip from an empty one. This test keeps
// empty rectangles out of the results, so that an empty list means an empty region.
bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
RECT RectAnd(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet would come out inverted: 0 to 10 against 20 to 30 gives left 20
  // and right 10.
  if (RectEmpty(r)) r = RECT{};
  return r;
}

namespace {
// Appends what is left of a after cutting out b, in up to four pieces. The strips above and below
// take the full width and the side pieces only the height of the overlap, so none overlap:
// (0,0,10,10) less (3,3,6,6) leaves (0,0,10,3), (0,6,10,10), (0,3,3,6) and (6,3,10,6).
void SubtractOne(const RECT& a, const RECT& b, std::vector<RECT>* out) {
  const RECT i = RectAnd(a, b);
  if (RectEmpty(i)) {
    out->push_back(a);
    return;
  }
  if (a.top < i.top) out->push_back(RECT{a.left, a.top, a.right, i.top});
  if (i.bottom < a.bottom) out->push_back(RECT{a.left, i.bottom, a.right, a.bottom});
  if (a.left < i.left) out->push_back(RECT{a.left, i.top, i.left, i.bottom});
  if (i.right < a.right) out->push_back(RECT{i.right, i.top, a.right, i.bottom});
}

}  // namespace

// Counts pieces and not shape, so a plain rectangle stored as two pieces is reported as
// COMPLEXREGION.
int RegionKind(const Region& r) {
  if (r.rects.empty()) return NULLREGION;
  return r.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace gdi

using namespace gdi;

namespace internal {

Region RegionOf(const RECT& r) {
  Region g;
  if (!RectEmpty(r)) g.rects.push_back(r);
  return g;
}
// Tests each pair of rectangles, so the work grows with the product of the two list lengths.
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
Region Subtract(const Region& a, const Region& b) {
  std::vector<RECT> cur = a.rects;
  for (const RECT& y : b.rects) {
    std::vector<RECT> next;
    // Each rectangle of b cuts what the earlier ones left, so the pieces in cur are clear of all
    // those already handled.
    for (const RECT& x : cur) SubtractOne(x, y, &next);
    cur = std::move(next);
  }
  Region out;
  out.rects = std::move(cur);
  return out;
}
Region Unite(const Region& a, const Region& b) {
  // Only the part of b outside a is added to a, so no area is held twice. Callers that invert
  // piece by piece depend on that.
  Region out = Subtract(b, a);
  out.rects.insert(out.rects.end(), a.rects.begin(), a.rects.end());
  // Merge vertically adjacent equal-width pieces so regions stay small.
  std::sort(out.rects.begin(), out.rects.end(), [](const RECT& x, const RECT& y) {
    // Puts pieces of the same left and right next to each other from top to bottom, which is what
    // lets one pass merge them.
    return std::tie(x.left, x.right, x.top) < std::tie(y.left, y.right, y.top);
  });
  std::vector<RECT> merged;
  for (const RECT& r : out.rects) {
    if (!merged.empty() && merged.back().left == r.left && merged.back().right == r.right &&
        merged.back().bottom == r.top) {
      // (0,0,10,5) and (0,5,10,9) become (0,0,10,9). Pieces that touch side by side stay separate,
      // so two halves joined left to right still count as COMPLEXREGION.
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
RECT Bounds(const Region& r) {
  if (r.rects.empty()) return RECT{};
  // Starts from a real piece and not from zero, which would pull the origin into the box.
  RECT b = r.rects[0];
  for (const RECT& x : r.rects) {
    b.left = std::min(b.left, x.left);
    b.top = std::min(b.top, x.top);
    b.right = std::max(b.right, x.right);
    b.bottom = std::max(b.bottom, x.bottom);
  }
  return b;
}

}  // namespace internal

using internal::Intersect;
using internal::RegionOf;

// --- Region objects ------------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  // An empty rectangle still makes an object and a handle; the region in it is just empty, as when
  // a program needs a destination for CombineRgn.
  Obj o;
  o.type = OBJ_REGION;
  RECT r;
  SetRect(&r, left, top, right, bottom);
  o.rgn = RegionOf(r);
  return NewObj(std::move(o));
}
HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : 0; }
// Replaces the contents under the same handle. DCs that took the old region as their clip keep
// their own copy.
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
  // The second source is not needed for RGN_COPY. On failure the destination keeps its region.
  if (!d || !oa || (mode != RGN_COPY && !ob)) return ERROR;
  Region r;
  switch (mode) {
    case RGN_AND: r = Intersect(oa->rgn, ob->rgn); break;
    case RGN_OR: r = internal::Unite(oa->rgn, ob->rgn); break;
    case RGN_XOR:
      // What is only in a and what is only in b cannot overlap, so Unite merely joins and merges
      // them.
      r = internal::Unite(internal::Subtract(oa->rgn, ob->rgn), internal::Subtract(ob->rgn, oa->rgn));
      break;
    case RGN_DIFF: r = internal::Subtract(oa->rgn, ob->rgn); break;
    case RGN_COPY: r = oa->rgn; break;
    default: return ERROR;
  }
  // Stored only once the result is complete, so dest may be the same region as a or b.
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
  // Needs shared area: rectangles that only touch along an edge do not count.
  return Intersect(o->rgn, RegionOf(*r)).Empty() ? FALSE : TRUE;
}
BOOL EqualRgn(HRGN a, HRGN b) {
  Obj* oa = FindObj(a, OBJ_REGION);
  Obj* ob = FindObj(b, OBJ_REGION);
  if (!oa || !ob) return FALSE;
  // Compares area and not lists: each less the other must leave nothing, so two regions cut up
  // differently are still equal.
  return internal::Subtract(oa->rgn, ob->rgn).Empty() && internal::Subtract(ob->rgn, oa->rgn).Empty();
}

namespace internal {
// The region object's rectangles (for invalidation by region).
const Region* RegionObject(HRGN rgn, const std::source_location& where) {
  // Passes on the caller's location so that a bad handle is reported there. The pointer returned
  // leads into the object and ends with it.
  Obj* o = FindObj(rgn, OBJ_REGION, where);
  return o ? &o->rgn : nullptr;
}
void SetRegionObject(HRGN rgn, const Region& r, const std::source_location& where) {
  if (Obj* o = FindObj(rgn, OBJ_REGION, where)) o->rgn = r;
}
}  // namespace internal
// --- Clipping ------------------------------------------------------------------------------------

int SelectClipRgn(HDC hdc, HRGN rgn) {
  Dc* dc = FindDc(hdc);
  if (!dc) return ERROR;
  // Handle 0 removes the clip, which is different from selecting an empty region: that one lets
  // nothing through.
  if (rgn == 0) {
    dc->st.has_clip = false;
    dc->st.clip = Region{};
    return SIMPLEREGION;
  }
  Obj* o = FindObj(rgn, OBJ_REGION);
  if (!o) return ERROR;
  dc->st.has_clip = true;
  // A copy, taken as device coordinates without the shift by origins that IntersectClipRect and
  // ExcludeClipRect apply to their rectangles.
  dc->st.clip = o->rgn;
  return RegionKind(o->rgn);
}

namespace {
// A DC without a clip counts as one huge rectangle, so the calls below have something to cut.
Region CurrentClip(Dc* dc) { return dc->st.has_clip ? dc->st.clip : RegionOf(kHuge); }
RECT LogicalToDevice(Dc* dc, int l, int t, int r, int b) {
  RECT x;
  // Device is logical plus viewport origin less window origin: x 10 with origins 5 and 3 lands on
  // 12.
  SetRect(&x, l + dc->st.vp_org.x - dc->st.win_org.x, t + dc->st.vp_org.y - dc->st.win_org.y,
          r + dc->st.vp_org.x - dc->st.win_org.x, b + dc->st.vp_org.y - dc->st.win_org.y);
  return x;
}
}  // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = FindDc(hdc);
  if (!dc) return ERROR;
  dc->st.clip = Intersect(CurrentClip(dc), RegionOf(LogicalToDevice(dc, left, top, right, bottom)));
  // Set after CurrentClip has read it; set earlier, a DC without a clip would be taken to have its
  // stored, empty one.
  dc->st.has_clip = true;
  return RegionKind(dc->st.clip);
}
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = FindDc(hdc);
  if (!dc) return ERROR;
  // Without a clip the hole is cut from kHuge, which leaves up to four pieces around it.
  dc->st.clip = internal::Subtract(CurrentClip(dc), RegionOf(LogicalToDevice(dc, left, top, right, bottom)));
  dc->st.has_clip = true;
  return RegionKind(dc->st.clip);
}
int GetClipBox(HDC hdc, RECT* out) {
  Target t;
  if (!out || !MakeTarget(hdc, &t)) return ERROR;
  RECT b = internal::Bounds(t.clip);
  // The clip is in surface coordinates and the caller expects logical ones. An empty box is left
  // unshifted, so it does not come back as a displaced point.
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

// --- Painting regions ----------------------------------------------------------------------------

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
  Obj* o = FindObj(rgn, OBJ_REGION);
  if (!o) return FALSE;
  // The region's numbers go to FillRect as they are and so count as logical coordinates here,
  // while SelectClipRgn takes them as device ones.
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
  // Meeting the region with itself moved both ways keeps the points that have region at this
  // distance on both sides: 0 to 10 with width 1 meets -1 to 9 and 1 to 11, leaving 1 to 9.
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
  // For (0,0,10,10) with width and height 1, shrunk is (1,1,9,9) and the four strips around it are
  // filled.
  for (const RECT& r : internal::Subtract(inner, shrunk).rects) FillRect(hdc, &r, brush);
  return TRUE;
}
BOOL InvertRgn(HDC hdc, HRGN rgn) {
  Obj* o = FindObj(rgn, OBJ_REGION);
  if (!o) return FALSE;
  // Relies on the pieces being disjoint, since a pixel in two of them would be inverted twice and
  // look untouched.
  for (const RECT& r : o->rgn.rects) InvertRect(hdc, &r);
  return TRUE;
}

}  // namespace win
