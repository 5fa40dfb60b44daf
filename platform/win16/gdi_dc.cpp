// Device contexts: making and dropping them (the paint DCs and window DCs USER asks for
// included), memory and display DCs, saving and restoring their state, their attributes and
// origins, and the device's capabilities.
#include <algorithm>

#include "platform/win16/gdi_private.h"
#include "platform/win16/printer.h"
#include "platform/win16/text.h"

namespace win {

namespace gdi {

// Returns 0 when NewHandle has no handle to give. The DC starts without a bitmap, so a memory DC
// needs one from its caller before MakeTarget accepts it.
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
  // Selection counts raised here are taken back by DropDc for the same three fields; a new kind of
  // selected object has to be added in both places.
  for (HGDIOBJ o : {dc.st.pen, dc.st.brush, dc.st.font}) ++g.objs[o].selected;
  g.dcs[h] = std::move(dc);
  return h;
}

void DropDc(HDC h) {
  Gdi& g = G();
  auto it = g.dcs.find(h);
  if (it == g.dcs.end()) return;
  Dc& dc = it->second;
  auto unsel = [&](HGDIOBJ o) {
    // An object may already be gone when its DC is dropped, hence the lookup, and the count is
    // held at zero or above.
    if (Obj* ob = LookupObj(o)) ob->selected = std::max(0, ob->selected - 1);
  };
  unsel(dc.st.pen);
  unsel(dc.st.brush);
  unsel(dc.st.font);
  if (dc.st.bitmap) {
    if (Obj* b = LookupObj(dc.st.bitmap)) {
      // A bitmap records a single owning DC in selected_in, so its count is cleared outright, not
      // lowered by one.
      b->selected = 0;
      b->bmp.selected_in = 0;
      // The placeholder from CreateCompatibleDC carries internal_use and dies with the DC that
      // still holds it; another bitmap is merely released from the selection.
      if (b->internal_use) DropObj(dc.st.bitmap);
    }
  }
  // dc and it dangle after this erase. The handle is freed last, so its number cannot be given out
  // again while the old entry is in the map.
  g.dcs.erase(it);
  internal::FreeHandle(h);
}

// x goes in the low word and y in the high word, each cut to 16 bits: (-1, 2) packs to 0x0002FFFF.
DWORD PackPoint(POINT p) { return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y))); }
// The member pointer picks which point of the state is swapped. A result of 0 means either a bad
// DC or an old point of (0, 0); the caller cannot tell them apart.
DWORD SetPointAttr(HDC hdc, POINT DcState::*field, int x, int y, const std::source_location& where) {
  Dc* dc = FindDc(hdc, where);
  if (!dc) return 0;
  const POINT old = dc->st.*field;
  dc->st.*field = MakePoint(x, y);
  return PackPoint(old);
}
DWORD GetPointAttr(HDC hdc, POINT DcState::*field, const std::source_location& where) {
  Dc* dc = FindDc(hdc, where);
  return dc ? PackPoint(dc->st.*field) : 0;
}

}  // namespace gdi

using namespace gdi;

namespace internal {
// A paint DC over the window's client, limited to the update region (client coordinates).
HDC NewPaintDc(HWND hwnd, const Region& update) {
  const HDC h = NewDc(DcKind::kClient, hwnd);
  if (Dc* dc = LookupDc(h)) {
    dc->paint = true;
    // Kept relative to the client area; MakeTarget shifts a copy to the client's current screen
    // position for each drawing call.
    dc->paint_rgn = update;
  }
  return h;
}
void DropPaintDc(HDC h) { DropDc(h); }
// The windows' DCs go with their window.
void DropWindowDcs(HWND hwnd) {
  Gdi* g = GdiOrNull();
  if (!g) return;
  // Handles are gathered first because DropDc erases from the map this loop walks, which would
  // invalidate its iterator.
  std::vector<HDC> gone;
  for (auto& [h, dc] : g->dcs) {
    // Paint DCs are of kind kClient, so they are dropped here as well.
    if (dc.hwnd == hwnd && dc.kind != DcKind::kMemory) gone.push_back(h);
  }
  for (HDC h : gone) DropDc(h);
}
}  // namespace internal

// --- Memory and display DCs, saved states --------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
  const HDC h = NewDc(DcKind::kMemory, 0);
  Dc* dc = LookupDc(h);
  if (!dc) return 0;
  Obj b;
  b.type = OBJ_BITMAP;
  b.internal_use = true;
  // One black pixel gives MakeTarget a surface to draw on before the program selects a bitmap of
  // its own.
  b.bmp.px.assign(1, 0);
  // The selection is recorded by hand on both sides, bitmap and DC, since this bitmap does not
  // pass through SelectObject.
  b.bmp.selected_in = h;
  b.selected = 1;
  const HGDIOBJ bh = NewObj(std::move(b));
  dc->st.bitmap = bh;
  return h;
}
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR, const void*) {
  // The name is upper-cased first, so "display" matches too; a null driver goes on to the printer.
  if (driver && internal::UpperAnsi(driver) == "DISPLAY") return NewDc(DcKind::kScreen, 0);
  return internal::CreatePrinterDc(driver, device);   // printer.h: 0 unless it names the printer
}
BOOL DeleteDC(HDC hdc) {
  Dc* dc = FindDc(hdc);
  // Paint DCs are refused whatever their kind; they leave through DropPaintDc. Client and window
  // DCs are refused as well.
  if (!dc || dc->paint || (dc->kind != DcKind::kMemory && dc->kind != DcKind::kScreen)) return FALSE;
  // Called for each DC deleted here, printer or not, and while the handle still names a live DC.
  internal::PrinterDcDeleted(hdc);
  DropDc(hdc);
  return TRUE;
}
int SaveDC(HDC hdc) {
  Dc* dc = FindDc(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  // The new depth is the level RestoreDC takes to return to this state: 1 for the first save.
  return static_cast<int>(dc->saved.size());
}
BOOL RestoreDC(HDC hdc, int level) {
  Dc* dc = FindDc(hdc);
  if (!dc) return FALSE;
  const int n = static_cast<int>(dc->saved.size());
  // A negative level counts back from the newest save: with three saved, -1 becomes 3 + 1 - 1 = 3.
  // Level 0 fails the range check below.
  if (level < 0) level = n + 1 + level;
  if (level < 1 || level > n) return FALSE;
  // Copied out before the resize, which destroys this entry along with the newer ones.
  DcState st = dc->saved[static_cast<size_t>(level - 1)];
  dc->saved.resize(static_cast<size_t>(level - 1));
  // Re-select through SelectObject so selection counts stay right.
  SelectObject(hdc, st.pen);
  SelectObject(hdc, st.brush);
  SelectObject(hdc, st.font);
  if (dc->kind == DcKind::kMemory && st.bitmap) SelectObject(hdc, st.bitmap);
  // The live handles are what SelectObject really left selected. Taking them over keeps the state
  // in step with the selection counts even where a saved object was refused, while the other
  // attributes come from the save.
  st.pen = dc->st.pen;
  st.brush = dc->st.brush;
  st.font = dc->st.font;
  st.bitmap = dc->st.bitmap;
  dc->st = std::move(st);
  return TRUE;
}

// --- The device's capabilities -------------------------------------------------------------------

int GetDeviceCaps(HDC hdc, int index) {
  const ScreenConfig sc = CurrentScreen();
  Dc* dc = FindDc(hdc);
  // A memory DC holding a 1-bit bitmap reports one bit, one plane and two colours, whatever the
  // screen has.
  const bool mono_mem = dc && dc->kind == DcKind::kMemory && [&] {
    Obj* b = FindObj(dc->st.bitmap, OBJ_BITMAP);
    return b && b->bmp.bpp == 1;
  }();
  // Indexes not answered in this switch go on to the display's values below.
  if (internal::IsPrinterDc(hdc)) {
    switch (index) {
      case DRIVERVERSION: return 0x0300;
      case TECHNOLOGY: return DT_RASPRINTER;
      case HORZSIZE: return kPageWidth * 254 / (kPrinterDpi * 10);
      case VERTSIZE: return kPageHeight * 254 / (kPrinterDpi * 10);
      case HORZRES: return kPageWidth;
      case VERTRES: return kPageHeight;
      case LOGPIXELSX:
      case LOGPIXELSY: return kPrinterDpi;
      case RASTERCAPS: return RC_BANDING;
      default: break;
    }
  }
  switch (index) {
    case DRIVERVERSION: return 0x0300;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Pixels to millimetres, with 254 tenths of a millimetre to the inch: 640 pixels at 96 per
    // inch give 162560 / 960 = 169.
    case HORZSIZE: return sc.width * 254 / (sc.logpixels * 10);
    case VERTSIZE: return sc.height * 254 / (sc.logpixels * 10);
    case HORZRES: return sc.width;
    case VERTRES: return sc.height;
    // Depth is bits times planes: 8 x 1 for 256 colours, but 1 x 4 for 16, so callers need both
    // values.
    case BITSPIXEL: return mono_mem ? 1 : (sc.colors >= 256 ? 8 : 1);
    case PLANES: return mono_mem ? 1 : (sc.colors == 16 ? 4 : 1);
    case NUMBRUSHES: return -1;
    case NUMPENS: return sc.colors;
    case NUMFONTS: return 0;
    case NUMCOLORS: return mono_mem ? 2 : (sc.colors >= 256 ? 20 : sc.colors);
    case ASPECTX: return 36;
    case ASPECTY: return 36;
    // The diagonal of the two above: 36 times the square root of 2 is about 51.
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

// --- DC attributes -------------------------------------------------------------------------------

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
// Each use makes a setter that returns the old value and a getter; the last argument is the answer
// for a bad DC. For colours it lies outside the 24-bit range, so it cannot be taken for black.
KV_DC_ATTR(COLORREF, SetTextColor, GetTextColor, text, 0x80000000u)
KV_DC_ATTR(COLORREF, SetBkColor, GetBkColor, bk, 0x80000000u)
KV_DC_ATTR(UINT, SetTextAlign, GetTextAlign, align, 0)
KV_DC_ATTR(int, SetROP2, GetROP2, rop2, 0)
KV_DC_ATTR(int, SetPolyFillMode, GetPolyFillMode, poly, 0)
#undef KV_DC_ATTR

int SetBkMode(HDC hdc, int mode) {
  Dc* dc = FindDc(hdc);
  // Written apart from the macro because it checks its value. The 0 for a refusal is neither of
  // the two modes.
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
// With MM_TEXT as the one mode accepted, a logical unit is a pixel, and the conversions below need
// only shift by the origins.
int SetMapMode(HDC hdc, int mode) { return FindDc(hdc) && mode == MM_TEXT ? MM_TEXT : 0; }
int GetMapMode(HDC hdc) { return FindDc(hdc) ? MM_TEXT : 0; }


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
    // With vp_org.x 10 and win_org.x 3, device 25 becomes logical 18. Results are cut to 16 bits,
    // the width of a POINT's fields.
    pts[i].x = static_cast<int16_t>(pts[i].x - dc->st.vp_org.x + dc->st.win_org.x);
    pts[i].y = static_cast<int16_t>(pts[i].y - dc->st.vp_org.y + dc->st.win_org.y);
  }
  return TRUE;
}
BOOL LPtoDP(HDC hdc, POINT* pts, int count) {
  Dc* dc = FindDc(hdc);
  if (!dc || !pts) return FALSE;
  for (int i = 0; i < count; ++i) {
    // The inverse of DPtoLP: logical 18 goes back to 25 with the same origins. MakeTarget applies
    // this shift too, plus the window's place on the screen.
    pts[i].x = static_cast<int16_t>(pts[i].x + dc->st.vp_org.x - dc->st.win_org.x);
    pts[i].y = static_cast<int16_t>(pts[i].y + dc->st.vp_org.y - dc->st.win_org.y);
  }
  return TRUE;
}

}  // namespace win
