// Text: characters of a realised font (advances, ink), drawing runs, TextOut and ExtTextOut,
// extents, metrics and widths.
#include <algorithm>
#include <cstring>

#include "platform/gfx/font.h"
#include "platform/win16/gdi_private.h"
#include "platform/win16/printer.h"
#include "platform/win16/text.h"

namespace win {

namespace gdi {

namespace {

// Measures and draws text in a realised font. TextOut passes to ExtTextOut, which fills the opaque
// rectangle, aligns the run and calls DrawRun; that asks InkAt about each pixel and writes through
// Put. Measuring and drawing both take their widths from Advance, so extents agree with what
// appears. Glyphs of the scaled kind are in code page 437 order, so this function translates the
// upper half of an ANSI byte's range, while OEM fonts use the byte as it is.
BYTE GlyphByte(const FontSpec& f, BYTE c) {
  if (f.oem || c < 0x80) return c;
  return AnsiToOemChar(c);
}

// Whether a character's ink covers a pixel of its cell (cx from the cell's left; a bitmap
// face's ink may reach outside its advance).
bool InkAt(const FontSpec& f, BYTE c, int cx, int cy) {
  // Slants by looking further left the higher the row is, which moves ink right by one pixel per
  // four rows: with ascent 13, row 1 moves 3 and the baseline row 0.
  if (f.italic) cx -= (f.ascent - cy) / 4;
  if (f.face) {
    const gfx::BitmapGlyph& g = f.face->glyphs[c];
    // g.top counts up from the baseline, so the glyph's first row is ascent - top rows below the
    // top of the cell.
    return gfx::GlyphBit(*f.face, g, cx - g.left, cy - (f.ascent - g.top));
  }
  const auto rows = gfx::Cp437Glyph(GlyphByte(f, c));
  auto bit = [&](int x, int y) {
    if (x < 0 || x >= f.cell_w || y < 0 || y >= f.cell_h) return false;
    // Scales by picking the source column under each pixel, so a cell twice the glyph's width
    // shows each column twice.
    const int gx = x * gfx::kGlyphWidth / f.cell_w;
    const int gy = y * gfx::kGlyphHeight / f.cell_h;
    return ((rows[static_cast<size_t>(gy)] >> (7 - gx)) & 1) != 0;
  };
  // Bold also lights a pixel whose left neighbour is lit, making each stroke one pixel wider to
  // the right.
  return bit(cx, cy) || (f.bold && bit(cx - 1, cy));
}

bool Outside(const RECT* clip_to, int px, int py) {
  return clip_to && (px < clip_to->left || px >= clip_to->right || py < clip_to->top || py >= clip_to->bottom);
}


}  // namespace

const FontSpec& FontOf(const Dc* dc) {
  const Obj* f = FindObj(dc->st.font, OBJ_FONT);
  // A DC whose font is missing draws in the system font. The reference returned leads into the
  // object table and holds only while that font exists.
  if (!f) f = FindObj(G().stock[SYSTEM_FONT], OBJ_FONT);
  return f->font;
}

// How far the pen moves over a character.
int Advance(const FontSpec& f, BYTE c) {
  return f.face ? f.face->glyphs[c].advance : f.cell_w;
}

int RunWidth(const FontSpec& f, const char* s, int n) {
  int w = 0;
  for (int i = 0; i < n; ++i) w += Advance(f, static_cast<BYTE>(s[i]));
  return w;
}

int TextLen(LPCSTR text, int count) {
  if (!text) return 0;
  // A count of 0 or more is taken as given, without looking for a NUL.
  return count < 0 ? static_cast<int>(std::strlen(text)) : count;
}

// Draws a run of characters with its top left at a surface point; `underline_at` marks the
// index of a character to underline (-1 none); `dx` optional per-character advances. The
// opaque background goes first, over each character's cell, so that ink reaching into the
// next cell is not painted over.
int DrawRun(const Target& t, const FontSpec& f, const char* s, int n, int x, int y, int underline_at,
            const int16_t* dx, const RECT* clip_to) {
  const DcState& st = t.dc->st;
  const COLORREF fg = Store(t, st.text), bg = Store(t, st.bk);
  // at[i] is the left edge of character i and at[n] the end of the run, hence one entry more than
  // characters: advances 6 and 7 from 100 give 100, 106, 113.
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
    // Scans past the cell on both sides, for slanted ink and glyphs that overhang: a fixed cell 8
    // wide and 16 high is searched from -6 up to 13.
    const int reach = f.face ? f.max_w + f.cell_h / 4 + 2 : f.cell_w + f.cell_h / 4 + 2;
    for (int cy = 0; cy < f.cell_h; ++cy) {
      for (int cx = -f.cell_h / 4 - 2; cx < reach; ++cx) {
        const int px = at[i] + cx, py = y + cy;
        if (Outside(clip_to, px, py)) continue;
        bool on = InkAt(f, c, cx, cy);
        // The lines cover only the character's own advance and not the wider scan, so they neither
        // run into neighbours nor stick out of the run.
        if (cx >= 0 && px < at[i + 1]) {
          if ((i == underline_at || f.lf.lfUnderline) && cy == under_y) on = true;
          // Two thirds of the way down the ascent: row 8 for an ascent of 13.
          if (f.lf.lfStrikeOut && cy == f.ascent * 2 / 3) on = true;
        }
        if (on) Put(t, px, py, fg, R2_COPYPEN);
      }
    }
  }
  return at[n] - x;
}

namespace {

// Where the text's cell top left lies for the DC's alignment.
void AlignedOrigin(Dc* dc, const FontSpec& f, int width, int* x, int* y) {
  const UINT a = dc->st.align;
  // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE the TA_BOTTOM bit, so the full value must
  // be compared before the single bit.
  if ((a & TA_CENTER) == TA_CENTER) *x -= width / 2;
  else if (a & TA_RIGHT) *x -= width;
  if ((a & TA_BASELINE) == TA_BASELINE) *y -= f.ascent;
  else if (a & TA_BOTTOM) *y -= f.cell_h;
}

}  // namespace

}  // namespace gdi

using namespace gdi;

// --- Drawing text --------------------------------------------------------------------------------

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count) {
  // The count turns unsigned in ExtTextOut, so it is held at 0 or more first.
  return ExtTextOut(hdc, x, y, 0, nullptr, text, static_cast<UINT>(std::max(0, TextLen(text, count))), nullptr);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* r, LPCSTR text, UINT count,
                const int16_t* dx) {
  Target t;
  if (!MakeTarget(hdc, &t)) return FALSE;
  if (internal::IsPrinterDc(hdc) && text) internal::PrinterText(hdc, x, y, std::string(text, count));
  const FontSpec& f = FontOf(t.dc);
  if (r && (options & ETO_OPAQUE)) {
    Obj bk;
    bk.type = OBJ_BRUSH;
    bk.brush.lbColor = t.dc->st.bk;
    const RECT s = ToSurface(t, r->left, r->top, r->right, r->bottom);
    for (const RECT& c : t.clip.rects) {
      // The pixels are written directly and not through Put, so cutting the rectangle to each clip
      // piece is what keeps the writes inside the clip.
      const RECT i = RectAnd(s, c);
      for (int yy = i.top; yy < i.bottom; ++yy) {
        for (int xx = i.left; xx < i.right; ++xx) t.px[static_cast<size_t>(yy) * t.w + xx] = Store(t, bk.brush.lbColor);
      }
    }
  }
  // Comes after the opaque fill, so a call without text can serve to fill a rectangle.
  if (!text || count == 0) return TRUE;
  const int n = static_cast<int>(count);
  int width = 0;
  // Sums the same advances DrawRun will use, so centred and right-aligned runs end where they
  // should.
  for (int i = 0; i < n; ++i) width += dx ? dx[i] : Advance(f, static_cast<BYTE>(text[i]));
  const bool update_cp = (t.dc->st.align & TA_UPDATECP) != 0;
  // With TA_UPDATECP the caller's x and y are ignored in favour of the DC's current position.
  if (update_cp) {
    x = t.dc->st.pos.x;
    y = t.dc->st.pos.y;
  }
  int ax = x, ay = y;
  AlignedOrigin(t.dc, f, width, &ax, &ay);
  RECT clip_rect;
  const RECT* clip_to = nullptr;
  if (r && (options & ETO_CLIPPED)) {
    clip_rect = ToSurface(t, r->left, r->top, r->right, r->bottom);
    clip_to = &clip_rect;
  }
  DrawRun(t, f, text, n, ax + t.ox, ay + t.oy, -1, dx, clip_to);
  // Moves on from the unaligned position by the run's width, so the next run follows this one.
  if (update_cp) t.dc->st.pos = MakePoint(x + width, y);
  return TRUE;
}

// --- Extents, metrics, widths --------------------------------------------------------------------

DWORD GetTextExtent(HDC hdc, LPCSTR text, int count) {
  SIZE s;
  if (!GetTextExtentPoint(hdc, text, count, &s)) return 0;
  // Width in the low word and height in the high word; 0 means failure.
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(s.cx), static_cast<WORD>(s.cy)));
}
BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, SIZE* out) {
  Dc* dc = FindDc(hdc);
  if (!dc || !out) return FALSE;
  const FontSpec& f = FontOf(dc);
  out->cx = static_cast<int16_t>(text ? RunWidth(f, text, std::max(0, TextLen(text, count))) : 0);
  // The height is that of the cell, even for null or empty text.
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
  tm->tmDescent = static_cast<int16_t>(f.cell_h - f.ascent);
  tm->tmInternalLeading = static_cast<int16_t>(f.internal_leading);
  tm->tmExternalLeading = 0;
  tm->tmAveCharWidth = static_cast<int16_t>(f.cell_w);
  tm->tmMaxCharWidth = static_cast<int16_t>(f.max_w);
  tm->tmWeight = static_cast<int16_t>(f.weight);
  // Italic, underline and strike-out are given back as requested, whereas tmWeight is the realised
  // weight, normal or bold.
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
  // Gives the name asked for and not the face that draws: a font created as Arial answers Arial
  // though Helvetica draws it.
  std::string face = FontOf(dc).lf.lfFaceName;
  if (face.empty()) face = "System";
  // Leaves room for the NUL: a size of 4 turns Arial into Ari and returns 3.
  const size_t n = std::min(face.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, face.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}
BOOL GetCharWidth(HDC hdc, UINT first, UINT last, int16_t* widths) {
  Dc* dc = FindDc(hdc);
  if (!dc || !widths || last < first) return FALSE;
  const FontSpec& f = FontOf(dc);
  // widths must have room for last - first + 1 entries. Only the low byte of each code picks the
  // character.
  for (UINT c = first; c <= last; ++c) widths[c - first] = static_cast<int16_t>(Advance(f, static_cast<BYTE>(c)));
  return TRUE;
}

}  // namespace win
