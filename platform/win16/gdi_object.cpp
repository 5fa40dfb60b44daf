// GDI objects: the object table and the stock objects, pens, brushes, fonts (how a request is
// realised by a face), bitmaps, and selecting, deleting and describing objects.
#include <algorithm>
#include <cstring>

#include "platform/gfx/font.h"
#include "platform/win16/gdi_private.h"
#include "platform/win16/printer.h"
#include "platform/win16/kernel.h"
#include "platform/win16/text.h"
#include "platform/win16/validate.h"

namespace win {

namespace gdi {

// Holds one GDI state per thread and makes, finds, selects and deletes the objects in it. The
// creating calls fill an Obj and hand it to NewObj, which files it under a new handle; later calls
// get it back through LookupObj, or through FindObj when a bad handle should be recorded. G()
// builds the state and its stock objects on first use, while the lookups, NewObj and DropObj do
// nothing without a state. SelectObject keeps the counts that DeleteObject checks, and a font is
// matched to its face once, when it is created.
thread_local std::unique_ptr<Gdi> t_gdi;

Gdi* GdiOrNull() { return t_gdi.get(); }

// The pointer leads into the std::map, so adding other objects leaves it valid; it dies when this
// object is erased. A missing state gives null and is not built here.
Obj* LookupObj(HGDIOBJ h) {
  if (!t_gdi) return nullptr;
  auto it = t_gdi->objs.find(h);
  return it == t_gdi->objs.end() ? nullptr : &it->second;
}
Dc* LookupDc(HDC h) {
  if (!t_gdi) return nullptr;
  auto it = t_gdi->dcs.find(h);
  return it == t_gdi->dcs.end() ? nullptr : &it->second;
}
Obj* FindObj(HGDIOBJ h, const std::source_location& where) {
  Obj* o = LookupObj(h);
  if (!o) internal::ReportInvalidHandle(HandleKind::kGdiObject, h, where);
  return o;
}
// A live handle of another type is reported just like an unknown one, so a pen passed where a
// bitmap is due comes back null.
Obj* FindObj(HGDIOBJ h, int type, const std::source_location& where) {
  Obj* o = LookupObj(h);
  if (o && o->type == type) return o;
  internal::ReportInvalidHandle(HandleKind::kGdiObject, h, where);
  return nullptr;
}
Dc* FindDc(HDC h, const std::source_location& where) {
  Dc* dc = LookupDc(h);
  if (!dc) internal::ReportInvalidHandle(HandleKind::kDc, h, where);
  return dc;
}

// Returns 0 without a state or a free handle. It reads t_gdi directly and not through G(), because
// G() itself calls it while the stock objects are being made.
HGDIOBJ NewObj(Obj o) {
  if (!t_gdi) return 0;
  const WORD h = internal::NewHandle();
  if (!h) return 0;
  t_gdi->objs[h] = std::move(o);
  return h;
}

// Does not look at the stock flag or the selected count; DeleteObject makes those checks first.
// Pointers got from LookupObj for this handle dangle afterwards.
void DropObj(HGDIOBJ h) {
  if (!t_gdi) return;
  t_gdi->objs.erase(h);
  internal::FreeHandle(h);
}

namespace {

// The bitmap face of a family and weight nearest the asked height: a positive height asks
// the cell (ascent + descent), a negative one the character height (the em). Equally near
// sizes go to the smaller (then the smaller em), as Windows' mapper prefers a font that is not
// taller than asked.
const gfx::BitmapFont* NearestFace(const char* family, bool bold, int height) {
  const gfx::BitmapFont* best = nullptr;
  int best_d = 0, best_m = 0;
  for (const gfx::BitmapFont& f : gfx::BitmapFonts()) {
    if (std::strcmp(f.family, family) != 0 || f.bold != bold) continue;
    // A request of 16 is measured against ascent + descent, one of -11 against pixel_size 11.
    const int m = height > 0 ? f.ascent + f.descent : f.pixel_size;
    const int d = std::abs(m - std::abs(height));
    // With 14 asked and faces of 13 and 15, both are 1 away and the 13 wins whatever their order
    // in the list.
    if (!best || d < best_d || (d == best_d && m < best_m) ||
        (d == best_d && m == best_m && f.pixel_size < best->pixel_size)) {
      best = &f;
      best_d = d;
      best_m = m;
    }
  }
  // Null when no face has this family and weight. ResolveFont reads the result at once, so each
  // family it names needs both a normal and a bold face.
  return best;
}

}  // namespace

// Takes one of two paths: OEM, Terminal and Fixedsys requests get code page 437 glyphs scaled to a
// computed cell, with face left null; the rest get the nearest bitmap face and take their measures
// from it. The request itself stays unchanged in lf.
FontSpec ResolveFont(const LOGFONT& lf) {
  FontSpec f;
  f.lf = lf;
  const BYTE pitch = lf.lfPitchAndFamily & 0x03;
  const BYTE family = lf.lfPitchAndFamily & 0xF0;
  const std::string face = internal::UpperAnsi(lf.lfFaceName);
  f.italic = lf.lfItalic != 0;
  // Weights come down to two: 600 and up is bold, so 500 draws as normal.
  f.weight = lf.lfWeight >= 600 ? FW_BOLD : FW_NORMAL;
  f.oem = lf.lfCharSet == OEM_CHARSET || face == "TERMINAL";
  if (f.oem || face == "FIXEDSYS") {
    int h = lf.lfHeight;
    // The cell is taken as 16 parts with 13 of them character height, and the 6 rounds to nearest:
    // -13 gives 214 / 13 = 16, -12 gives 198 / 13 = 15.
    if (h < 0) h = (-h * 16 + 6) / 13;           // character height to cell height
    if (h == 0) h = 16;
    h = std::clamp(h, 4, 128);
    f.cell_h = h;
    // Without a width the cell is half as wide as high, rounded up: height 16 gives 8. An asked
    // width is capped at 64.
    f.cell_w = lf.lfWidth > 0 ? std::min<int>(lf.lfWidth, 64) : std::max(2, (h + 1) / 2);
    f.max_w = f.cell_w;
    // Splits the cell in the same 13 to 3 ratio, rounded: height 16 gives ascent 13 and leading 3,
    // height 12 gives 10 and 2.
    f.ascent = (h * 13 + 8) / 16;
    f.internal_leading = (h * 3 + 8) / 16;
    // Set on this path only, as the glyphs have no bold form and InkAt must thicken them. Bitmap
    // faces are chosen bold by NearestFace instead, so bold stays false for them.
    f.bold = lf.lfWeight >= 600;
    return f;
  }
  const bool sans = face.empty() || face == "SYSTEM" || face == "HELV" || face == "HELVETICA" ||
                    face == "ARIAL" || face == "MS SANS SERIF" || face == "SMALL FONTS";
  const bool serif = face == "TIMES" || face == "TMS RMN" || face == "TIMES NEW ROMAN" || face == "MS SERIF";
  const bool fixed = face == "COURIER" || face == "COURIER NEW";
  const char* name = "Helvetica";
  f.family = FF_SWISS;
  // A known name beats the pitch and family bits: Arial with FIXED_PITCH is still Helvetica. For
  // an unknown name the fixed test comes first, so FIXED_PITCH with FF_ROMAN gives Courier, not
  // Times.
  if (fixed || (!sans && !serif && (pitch == FIXED_PITCH || family == FF_MODERN))) {
    name = "Courier";
    f.family = FF_MODERN;
  } else if (serif || (!sans && family == FF_ROMAN)) {
    name = "Times";
    f.family = FF_ROMAN;
  }
  if (face == "SYSTEM") f.weight = FW_BOLD;      // the system font has one weight
  int h = lf.lfHeight;
  if (h == 0) h = 16;
  // The clamp keeps the sign, which tells NearestFace whether to compare cells or character
  // heights. It must follow the weight override for System above.
  f.face = NearestFace(name, f.weight == FW_BOLD, std::clamp(h, -128, 128));
  f.fixed = f.family == FF_MODERN;
  f.cell_h = f.face->ascent + f.face->descent;
  f.ascent = f.face->ascent;
  // The part of the cell beyond the character height, held at 0 for a face whose pixel_size
  // exceeds its cell.
  f.internal_leading = std::max(0, f.cell_h - f.face->pixel_size);
  f.cell_w = f.face->avg_width;
  f.max_w = f.face->max_width;
  return f;
}

namespace {

// The stock flag makes DeleteObject refuse the font and GdiObjectCount skip it. The call needs
// t_gdi to be set already, since it stores through NewObj.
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

}  // namespace

Gdi& G() {
  if (!t_gdi) {
    // Must be assigned before the stock objects are made: NewObj looks at t_gdi and would return 0
    // for each of them.
    t_gdi = std::make_unique<Gdi>();
    Gdi& g = *t_gdi;
    g.sys = DefaultSysColors();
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
    stock_brush(NULL_BRUSH, BS_NULL, 0);
    stock_pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
    stock_pen(BLACK_PEN, PS_SOLID, RGB(0, 0, 0));
    stock_pen(NULL_PEN, PS_NULL, 0);
    g.stock[OEM_FIXED_FONT] = MakeStockFont("Terminal", 16, FW_NORMAL, OEM_CHARSET, FIXED_PITCH | FF_MODERN);
    g.stock[ANSI_FIXED_FONT] = MakeStockFont("Courier", 13, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN);
    // A negative height picks the face by character height, while the other stock fonts ask for a
    // cell height.
    g.stock[ANSI_VAR_FONT] = MakeStockFont("Helv", -11, FW_NORMAL, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS);
    g.stock[SYSTEM_FONT] = MakeStockFont("System", 16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS);
    g.stock[DEVICE_DEFAULT_FONT] = MakeStockFont("System", 16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS);
    g.stock[SYSTEM_FIXED_FONT] = MakeStockFont("Fixedsys", 16, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN);
    {
      Obj o;
      // Type 0 matches no case in SelectObject or GetObject, so both return 0 for this handle.
      o.type = 0;                  // DEFAULT_PALETTE: a placeholder object
      o.stock = true;
      g.stock[DEFAULT_PALETTE] = NewObj(std::move(o));
    }
  }
  return *t_gdi;
}

}  // namespace gdi

using namespace gdi;

namespace internal {

void GdiStart() {
  // The old state has to go first, because G() builds only when there is none and would otherwise
  // return the previous session's objects.
  t_gdi.reset();
  G();
  ResetScreen();
  ResetPaint();
  ResetPrinter();
}
// Drops the state without calling G() to rebuild it, unlike GdiStart.
void GdiEnd() {
  t_gdi.reset();
  ResetScreen();
  ResetPaint();
  ResetPrinter();
}


}  // namespace internal

// --- Stock objects, selecting, deleting, describing ----------------------------------------------

HGDIOBJ GetStockObject(int index) {
  // Valid indices run from 0 to 16. Index 9 is a gap in Windows' numbering, between NULL_PEN and
  // OEM_FIXED_FONT.
  if (index < 0 || index >= static_cast<int>(G().stock.size()) || index == 9) return 0;
  return G().stock[static_cast<size_t>(index)];
}

// Returns the handle that was selected before, so the caller can put it back; for a region it
// returns the region kind instead. Both handles are looked up before either is tested, so two bad
// ones are both reported.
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
      if (dc->kind != DcKind::kMemory) return 0;
      // A bitmap can be in one memory DC at a time. Selecting it again into the same DC passes
      // here and ends at the old == obj test.
      if (o->bmp.selected_in && o->bmp.selected_in != hdc) return 0;
      slot = &dc->st.bitmap;
      break;
    // The clip is a copy of the region, so the region is not counted as selected and may be
    // deleted straight away.
    case OBJ_REGION: return static_cast<HGDIOBJ>(SelectClipRgn(hdc, obj));
    default: return 0;
  }
  const HGDIOBJ old = *slot;
  // Leaves before the counts are touched; otherwise setting selected_in to 0 for the old bitmap
  // and counting it anew would act on one and the same object.
  if (old == obj) return old;
  // Uses the lookup that does not record, since the DC holds this handle itself and the caller did
  // not pass it.
  if (Obj* oo = LookupObj(old)) {
    oo->selected = std::max(0, oo->selected - 1);
    if (oo->type == OBJ_BITMAP) oo->bmp.selected_in = 0;
  }
  // Counts DCs, not calls: a pen in two DCs stands at 2, and DeleteObject refuses it until both
  // have selected another.
  ++o->selected;
  if (o->type == OBJ_BITMAP) o->bmp.selected_in = hdc;
  *slot = obj;
  return old;
}

BOOL DeleteObject(HGDIOBJ obj) {
  Obj* o = FindObj(obj);
  // A selected object is refused rather than deleted later, so the caller must first select
  // something else in its place. Icons and cursors are refused too, though they share the table.
  if (!o || o->stock || o->internal_use || o->selected > 0 || o->type == kIconType ||
      o->type == kCursorType) {
    return FALSE;
  }
  DropObj(obj);
  return TRUE;
}

// Only tells whether the handle names an object; nothing about the object changes.
BOOL UnrealizeObject(HGDIOBJ obj) { return FindObj(obj) ? TRUE : FALSE; }

int GetObject(HGDIOBJ obj, int size, void* out) {
  Obj* o = FindObj(obj);
  if (!o || !out || size <= 0) return 0;
  // Copies at most size bytes and returns how many, so a short buffer gets the front of the
  // structure.
  auto copy = [&](const auto& v) {
    const int n = std::min<int>(size, static_cast<int>(sizeof(v)));
    std::memcpy(out, &v, static_cast<size_t>(n));
    return n;
  };
  switch (o->type) {
    case OBJ_PEN: return copy(o->pen);
    case OBJ_BRUSH: return copy(o->brush);
    case OBJ_FONT: {
      LOGFONT lf = o->font.lf;
      // A request for the default height is reported with the cell height it was given, in a copy
      // that leaves the stored request at 0.
      if (lf.lfHeight == 0) lf.lfHeight = static_cast<int16_t>(o->font.cell_h);
      return copy(lf);
    }
    case OBJ_BITMAP: {
      BITMAP b;
      b.bmWidth = static_cast<int16_t>(o->bmp.w);
      b.bmHeight = static_cast<int16_t>(o->bmp.h);
      b.bmBitsPixel = static_cast<BYTE>(o->bmp.bpp);
      // Rows are padded to 16 bits: 10 pixels at 1 bit give 2 bytes, 5 pixels at 8 bits give (40 +
      // 15) / 16 = 3 words, or 6 bytes.
      b.bmWidthBytes = static_cast<int16_t>(((o->bmp.w * o->bmp.bpp + 15) / 16) * 2);
      return copy(b);
    }
    default: return 0;
  }
}

// Asks without recording, so an unknown handle just gives 0. Icons and cursors give 0 as well.
int GdiObjectType(HGDIOBJ obj) {
  if (Dc* dc = LookupDc(obj)) return dc->kind == DcKind::kMemory ? OBJ_MEMDC : OBJ_DC;
  Obj* o = LookupObj(obj);
  return o && o->type < kIconType ? o->type : 0;
}

// Counts what the program made itself: stock objects, the default bitmaps of memory DCs, icons and
// cursors are left out.
int GdiObjectCount() {
  int n = 0;
  for (auto& [h, o] : G().objs) {
    if (!o.stock && !o.internal_use && o.type < kIconType) ++n;
  }
  return n;
}

// --- Pens, brushes, fonts ------------------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color) {
  LOGPEN lp;
  lp.lopnStyle = static_cast<UINT>(style);
  lp.lopnWidth.x = static_cast<int16_t>(std::max(1, width));
  lp.lopnColor = color;
  return CreatePenIndirect(&lp);
}
HPEN CreatePenIndirect(const LOGPEN* lp) {
  // The style is unsigned, so a negative one passed to CreatePen has become a large number and is
  // refused here too.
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
// Copies the pixels of the bitmap's top left 8 by 8 corner into the brush, so pattern does not
// change if the bitmap is later drawn on or deleted.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  Obj* b = FindObj(bitmap, OBJ_BITMAP);
  if (!b) return 0;
  Obj o;
  o.type = OBJ_BRUSH;
  o.brush.lbStyle = BS_PATTERN;
  o.brush.lbHatch = static_cast<int16_t>(bitmap);
  o.brush.lbColor = b->bmp.bpp == 1 ? 1 : 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The modulo repeats a bitmap smaller than 8: a width of 3 fills a row with columns 0 1 2 0
      // 1 2 0 1.
      o.pattern[static_cast<size_t>(y * 8 + x)] =
          b->bmp.px[static_cast<size_t>((y % b->bmp.h) * b->bmp.w + (x % b->bmp.w))];
    }
  }
  return NewObj(std::move(o));
}
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return 0;
  // For this style lbHatch carries a bitmap handle. Storing the record as it stands would leave
  // pattern unfilled.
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
  // Done after resolving, which treats 0 as normal anyway; it only changes the weight GetObject
  // reports.
  if (o.font.lf.lfWeight == 0) o.font.lf.lfWeight = FW_NORMAL;
  return NewObj(std::move(o));
}
// --- Bitmaps -------------------------------------------------------------------------------------

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  // The limits keep a bitmap to at most 4096 * 4096 = 16,777,216 pixels.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return 0;
  Obj o;
  o.type = OBJ_BITMAP;
  o.bmp.w = width;
  o.bmp.h = height;
  // Just two depths are kept: 4 planes of 1 bit make 4, which is stored as 8.
  o.bmp.bpp = (planes * bits_per_pixel) <= 1 ? 1 : 8;
  o.bmp.px.assign(static_cast<size_t>(width) * height, 0);
  if (bits && o.bmp.bpp == 1) {
    // Monochrome rows padded to 16 bits, bit 7 of each byte the leftmost pixel, 1 white.
    const BYTE* b = static_cast<const BYTE*>(bits);
    // A width of 10 gives a stride of 2 bytes; pixel 9 is then in byte 1, shifted down by 7 - 1 =
    // 6.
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
    // In a memory DC the new bitmap follows the depth of the one selected there, and is monochrome
    // when none is found. The other kinds of DC get a colour bitmap.
    mono = !b || b->bmp.bpp == 1;
  }
  return CreateBitmap(width, height, 1, mono ? 1 : 8, nullptr);
}
// Needs width * height colours in pixels, row by row. Null leaves the bitmap black, and bits above
// the low 24 of each colour are dropped.
HBITMAP CreateBitmapFromPixels(int width, int height, const COLORREF* pixels) {
  const HBITMAP h = CreateBitmap(width, height, 1, 8, nullptr);
  Obj* o = FindObj(h, OBJ_BITMAP);
  if (o && pixels) {
    for (size_t i = 0; i < o->bmp.px.size(); ++i) o->bmp.px[i] = pixels[i] & 0xFFFFFF;
  }
  return h;
}
// Returns a copy, so changing it does not draw on the bitmap; a handle that names no bitmap gives
// an empty vector.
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

}  // namespace win
