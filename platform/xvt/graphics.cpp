// Timers, fonts with their metrics, colours, drawing in a window's device context (the paint
// DC while a toolkit paint is served), scroll bars and scrolling a rectangle.
#include <algorithm>
#include <map>

#include "platform/win16/controls/controls.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/resource.h"
#include "platform/win16/user.h"
#include "platform/xvt/xvt_internal.h"

namespace xvt {

using namespace win;
using namespace detail;

namespace {

// A font as the program asked for it, plus the native font made from it on first use. A stock font
// belongs to the system, so FontFree and FontSetFace leave it alone.
struct FontRec {
  int family = 0, style = 0, points = 0;
  std::string face;
  HFONT native = 0;
  bool stock = false;
};

// Timer and font ids both start at 1, which leaves 0 free to mean none or failure. Ids are counted
// upwards and not handed out again while this state lives.
struct GraphicsState {
  std::map<long, std::pair<WINDOW, UINT>> timers;   // toolkit id -> window, native id
  long next_timer = 1;
  std::map<FONT, FontRec> fonts;
  FONT next_font = 1;
  FONT oem = 0;
};
thread_local std::unique_ptr<GraphicsState> t_gfx;

// The state is made on first use for each thread. After ResetGraphics the next call starts with
// empty tables and ids from 1 again.
GraphicsState& G() {
  if (!t_gfx) t_gfx = std::make_unique<GraphicsState>();
  return *t_gfx;
}

std::string DefaultFace(int family) { return family == FAMILY_HELVETICA ? "Helv" : "System"; }

// The native font is made once and cached, so its size follows the screen resolution at the first
// use.
HFONT Realize(FontRec& f) {
  if (f.native) return f.native;
  const HDC hdc = GetDC(0);
  // A negative height asks for the character height without internal leading. Adding 36, half of
  // 72, rounds to the nearest pixel: 10 points at 96 dots per inch is 996 / 72, which gives -13.
  const int height = -(f.points * GetDeviceCaps(hdc, LOGPIXELSY) + 36) / 72;
  ReleaseDC(0, hdc);
  f.native = CreateFont(height, 0, 0, 0, f.style & STYLE_BOLD ? 700 : 400, 0, 0, 0, 0, 0, 0, 0, 0,
                        f.face.c_str());
  return f.native;
}

}  // namespace

// --- Timers --------------------------------------------------------------------------------------------

long TimerCreate(WINDOW w, long interval_ms) {
  // Each failure gives 0: a missing window, an interval of zero or less, a fault hit or a refused
  // SetTimer. In the last case the id is used up, but nothing is recorded.
  WinRec* r = Find(w);
  if (!r || !r->hwnd || interval_ms <= 0 || FaultHits(fault::Site::kGuiTimer)) return 0;
  const long id = G().next_timer++;
  // The native timer id is the toolkit id cut to its low 15 bits, so that it fits a 16-bit message
  // parameter.
  const UINT native = static_cast<UINT>(id & 0x7FFF);
  // The native interval is 16 bits wide, so longer ones are capped: 120000 ms becomes 65535 ms.
  if (!SetTimer(r->hwnd, native, static_cast<UINT>(std::min<long>(interval_ms, 0xFFFF)), nullptr)) return 0;
  // The timer is entered in the table and in its window's list; TimerKill must clear both.
  G().timers[id] = {w, native};
  r->timers.push_back(id);
  return id;
}

// An unknown id is ignored, so a timer may be killed twice. If the window can no longer be found,
// the table entry is still removed.
void TimerKill(long id) {
  auto it = G().timers.find(id);
  if (it == G().timers.end()) return;
  if (WinRec* r = Find(it->second.first)) {
    if (r->hwnd) KillTimer(r->hwnd, it->second.second);
    r->timers.erase(std::remove(r->timers.begin(), r->timers.end(), id), r->timers.end());
  }
  G().timers.erase(it);
}

namespace detail {
void ResetGraphics() { t_gfx.reset(); }

void KillTimersOf(WinRec* rec) {
  // Works on a copy because TimerKill erases from the record's own list, which would upset the
  // loop.
  const std::vector<long> ids = rec->timers;
  for (long id : ids) TimerKill(id);
}
}  // namespace detail

// --- Fonts --------------------------------------------------------------------------------------------

FONT FontCreate(int family, int style, int points) {
  // Only the description is stored here; the native font waits for Realize, so a font that is not
  // used costs no GDI object.
  const FONT id = G().next_font++;
  FontRec& f = G().fonts[id];
  f.family = family;
  f.style = style;
  f.points = points;
  f.face = DefaultFace(family);
  return id;
}

// Every call on a thread gives the same id, which ControlCharset compares against to recognise
// this font.
FONT FontOemFixed() {
  if (G().oem) return G().oem;
  const FONT id = G().next_font++;
  FontRec& f = G().fonts[id];
  f.native = static_cast<HFONT>(GetStockObject(OEM_FIXED_FONT));
  f.stock = true;
  f.face = "Terminal";
  G().oem = id;
  return id;
}

void FontFree(FONT font) {
  auto it = G().fonts.find(font);
  if (it == G().fonts.end() || it->second.stock) return;
  if (it->second.native) DeleteObject(it->second.native);
  G().fonts.erase(it);
}

std::string FontFace(FONT font) {
  auto it = G().fonts.find(font);
  return it == G().fonts.end() ? "" : it->second.face;
}

void FontSetFace(FONT font, const std::string& face) {
  auto it = G().fonts.find(font);
  if (it == G().fonts.end() || it->second.stock) return;
  it->second.face = face;
  // The cached native font still has the old face. Dropping it makes the next NativeFont call
  // build one with the new face.
  if (it->second.native) {
    DeleteObject(it->second.native);
    it->second.native = 0;
  }
}

HFONT NativeFont(FONT font) {
  auto it = G().fonts.find(font);
  return it == G().fonts.end() ? 0 : Realize(it->second);
}

FontMetrics GetFontMetrics(WINDOW w, FONT font) {
  bool release = false;
  WinRec* r = Find(w);
  // A missing window is measured on the screen DC instead, so the caller still gets metrics. A
  // font id that is not in the table falls back to the system font.
  const HDC hdc = r ? AcquireDC(r, &release) : GetDC(0);
  const HGDIOBJ old = SelectObject(hdc, NativeFont(font) ? NativeFont(font) : GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm;
  GetTextMetrics(hdc, &tm);
  SelectObject(hdc, old);
  if (r) ReleaseAcquired(r, hdc, release);
  else ReleaseDC(0, hdc);
  return FontMetrics{tm.tmInternalLeading + tm.tmExternalLeading, tm.tmAscent, tm.tmDescent};
}

// A control paints itself and must be sent the native font. Other windows just keep the id, and
// AcquireDC selects the font at each drawing.
void SetWinFont(WINDOW w, FONT font) {
  WinRec* r = Find(w);
  if (!r) return;
  r->font = font;
  if (r->type >= WC_PUSHBUTTON && r->hwnd) SendMessage(r->hwnd, WM_SETFONT, NativeFont(font), TRUE);
}

FONT GetWinFont(WINDOW w) {
  WinRec* r = Find(w);
  return r ? r->font : 0;
}

int ControlCharset(WINDOW ctl) {
  WinRec* r = Find(ctl);
  // A font of 0 must leave here, since the OEM id is also 0 until FontOemFixed is first called and
  // the two would compare equal.
  if (!r || !r->font) return 0;
  return r->font == G().oem ? CHARSET_OEM : 0;
}

int TextWidth(WINDOW w, const std::string& text, int length) {
  bool release = false;
  WinRec* r = Find(w);
  if (!r) return 0;
  const HDC hdc = AcquireDC(r, &release);
  // A negative length means the whole text, and one beyond the end is cut to the text's size.
  const int n = length < 0 ? static_cast<int>(text.size()) : std::min<int>(length, static_cast<int>(text.size()));
  const DWORD ext = GetTextExtent(hdc, text.c_str(), n);
  ReleaseAcquired(r, hdc, release);
  return LOWORD(ext);
}

// --- Colours -------------------------------------------------------------------------------------------

COLORREF NativeColor(COLOR c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }
COLOR FromNativeColor(COLORREF c) {
  return (static_cast<COLOR>(GetRValue(c)) << 16) | (static_cast<COLOR>(GetGValue(c)) << 8) | GetBValue(c);
}

// --- Device contexts ----------------------------------------------------------------------------------

namespace detail {

// While a paint is served its DC is used, otherwise one is fetched and the flag tells the caller
// to give it back. The state is saved before the font and clip are set, so every call needs a
// matching ReleaseAcquired.
HDC AcquireDC(WinRec* rec, bool* release) {
  HDC hdc = rec->paint_dc;
  *release = false;
  if (!hdc) {
    hdc = GetDC(rec->hwnd);
    *release = true;
  }
  SaveDC(hdc);
  if (rec->font) SelectObject(hdc, NativeFont(rec->font));
  // Intersecting can only narrow the area, so during a paint the update region still holds.
  if (rec->has_clip) IntersectClipRect(hdc, rec->clip.left, rec->clip.top, rec->clip.right, rec->clip.bottom);
  return hdc;
}

void ReleaseAcquired(WinRec* rec, HDC hdc, bool release) {
  // Undoes the font, the clip and whatever the drawing changed. This matters most for the paint
  // DC, which later drawing in the same paint uses again.
  RestoreDC(hdc, -1);
  if (release) ReleaseDC(rec->hwnd, hdc);
}

}  // namespace detail

namespace {

// Runs `draw` with the window's DC; nothing for a dead window.
template <typename F>
void WithDC(WINDOW w, F draw) {
  WinRec* r = Find(w);
  // A record without a native window can still draw if it has a paint DC.
  if (!r || (!r->hwnd && !r->paint_dc)) return;
  bool release = false;
  const HDC hdc = AcquireDC(r, &release);
  draw(hdc);
  ReleaseAcquired(r, hdc, release);
}

std::vector<POINT> Points(const Pnt* pts, int count) {
  std::vector<POINT> out;
  for (int i = 0; i < count; ++i) out.push_back(MakePoint(pts[i].h, pts[i].v));
  return out;
}

}  // namespace

void DrawFilledRect(WINDOW w, const Rect& r, COLOR c) {
  WithDC(w, [&](HDC hdc) {
    const HBRUSH b = CreateSolidBrush(NativeColor(c));
    RECT rc;
    // Right and bottom are inclusive for the toolkit but exclusive for FillRect, hence the added
    // 1: a rectangle from 0 to 9 fills ten pixels.
    SetRect(&rc, r.left, r.top, r.right + 1, r.bottom + 1);
    FillRect(hdc, &rc, b);
    DeleteObject(b);
  });
}

// Fills the client area or, for a record with just a DC, the whole device surface. One is taken
// off right and bottom because DrawFilledRect adds it again: a width of 200 passes 199.
void FillClient(WINDOW w, COLOR c) {
  WinRec* rec = Find(w);
  if (!rec || (!rec->hwnd && !rec->paint_dc)) return;
  RECT rc;
  if (rec->hwnd) win::GetClientRect(rec->hwnd, &rc);
  else SetRect(&rc, 0, 0, GetDeviceCaps(rec->paint_dc, HORZRES), GetDeviceCaps(rec->paint_dc, VERTRES));
  DrawFilledRect(w, Rect{static_cast<int16_t>(rc.top), static_cast<int16_t>(rc.left),
                         static_cast<int16_t>(rc.bottom - 1), static_cast<int16_t>(rc.right - 1)},
                 c);
}

void DrawFrame(WINDOW w, const Rect& r, COLOR c) {
  WithDC(w, [&](HDC hdc) {
    const HBRUSH b = CreateSolidBrush(NativeColor(c));
    RECT rc;
    // Unlike DrawFilledRect, the edges are exclusive here: with right at 10, the right side of the
    // frame is drawn in column 9.
    SetRect(&rc, r.left, r.top, r.right, r.bottom);
    FrameRect(hdc, &rc, b);
    DeleteObject(b);
  });
}

void DrawLine(WINDOW w, Pnt from, Pnt to, COLOR c) {
  WithDC(w, [&](HDC hdc) {
    const HPEN pen = CreatePen(0, 1, NativeColor(c));
    const HGDIOBJ old = SelectObject(hdc, pen);
    MoveTo(hdc, from.h, from.v);
    // LineTo leaves out the end point: a line from 0 to 10 covers pixels 0 to 9.
    LineTo(hdc, to.h, to.v);
    // The old pen goes back first, because a GDI object must not be deleted while it is selected.
    // The other drawing functions keep the same order.
    SelectObject(hdc, old);
    DeleteObject(pen);
  });
}

void DrawPolyline(WINDOW w, const Pnt* pts, int count, COLOR c) {
  if (count < 2) return;
  WithDC(w, [&](HDC hdc) {
    const HPEN pen = CreatePen(0, 1, NativeColor(c));
    const HGDIOBJ old = SelectObject(hdc, pen);
    const std::vector<POINT> p = Points(pts, count);
    Polyline(hdc, p.data(), count);
    SelectObject(hdc, old);
    DeleteObject(pen);
  });
}

void DrawPolygon(WINDOW w, const Pnt* pts, int count, COLOR fill) {
  if (count < 3) return;
  WithDC(w, [&](HDC hdc) {
    const HBRUSH b = CreateSolidBrush(NativeColor(fill));
    const HGDIOBJ oldb = SelectObject(hdc, b);
    // The null pen leaves out the outline, so just the inside is filled. Polygon joins the last
    // point to the first by itself.
    const HGDIOBJ oldp = SelectObject(hdc, GetStockObject(NULL_PEN));
    const std::vector<POINT> p = Points(pts, count);
    Polygon(hdc, p.data(), count);
    SelectObject(hdc, oldp);
    SelectObject(hdc, oldb);
    DeleteObject(b);
  });
}

// The point is the left end of the baseline, not the top of the text. A length of -2 asks for
// mnemonic handling; other negative lengths draw the whole text.
void DrawTextAt(WINDOW w, Pnt base, const std::string& text, int length, COLOR c) {
  WithDC(w, [&](HDC hdc) {
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, NativeColor(c));
    SetTextAlign(hdc, TA_BASELINE | TA_LEFT);
    if (length == -2) {
      // "&" marks the next character as a mnemonic: drawn underlined, the "&" not drawn.
      std::string plain;
      int under = -1;
      for (size_t i = 0; i < text.size(); ++i) {
        // "&File" gives "File" with position 0 underlined, and "A&&B" gives "A&B" without an
        // underline. Only the first mnemonic is marked, though later "&" signs are dropped as
        // well, and a single "&" at the very end is drawn as it is.
        if (text[i] == '&' && i + 1 < text.size()) {
          if (text[i + 1] != '&' && under < 0) under = static_cast<int>(plain.size());
          ++i;
        }
        plain.push_back(text[i]);
      }
      TextOut(hdc, base.h, base.v, plain.c_str(), static_cast<int>(plain.size()));
      if (under >= 0) {
        // The underline runs from the width of the text before the mnemonic to the width including
        // it, one pixel below the baseline.
        const int x0 = base.h + LOWORD(GetTextExtent(hdc, plain.c_str(), under));
        const int x1 = base.h + LOWORD(GetTextExtent(hdc, plain.c_str(), under + 1));
        const HPEN pen = CreatePen(0, 1, NativeColor(c));
        const HGDIOBJ old = SelectObject(hdc, pen);
        MoveTo(hdc, x0, base.v + 1);
        LineTo(hdc, x1, base.v + 1);
        SelectObject(hdc, old);
        DeleteObject(pen);
      }
      return;
    }
    const int n = length < 0 ? static_cast<int>(text.size()) : std::min<int>(length, static_cast<int>(text.size()));
    TextOut(hdc, base.h, base.v, text.c_str(), n);
  });
}

void DrawIconAt(WINDOW w, Pnt at, int icon_number) {
  if (icon_number <= 0 || icon_number > 0xFFFF) return;   // no resource has such a number
  const HICON icon = LoadIcon(AppInstance(), MAKEINTRESOURCE(static_cast<UINT>(icon_number)));
  if (!icon) return;
  WithDC(w, [&](HDC hdc) { DrawIcon(hdc, at.h, at.v, icon); });
}

void DrawIconNamed(WINDOW w, Pnt at, const std::string& name) {
  if (name.empty()) return;
  const HICON icon = LoadIcon(AppInstance(), name.c_str());
  if (!icon) return;
  WithDC(w, [&](HDC hdc) { DrawIcon(hdc, at.h, at.v, icon); });
}

// The bitmap is loaded anew for each call and deleted after the drawing, also when WithDC finds no
// window and draws nothing.
void DrawPictureAt(WINDOW w, Pnt at, const std::string& name) {
  const HBITMAP bmp = LoadBitmap(AppInstance(), name.c_str());
  if (!bmp) return;
  WithDC(w, [&](HDC hdc) {
    SIZE sz;
    GetBitmapDimension(bmp, &sz);
    const HDC mem = CreateCompatibleDC(hdc);
    const HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(hdc, at.h, at.v, sz.cx, sz.cy, mem, 0, 0, SRCCOPY);
    // The bitmap is taken out of the memory DC before that DC goes, so that it can be deleted
    // afterwards.
    SelectObject(mem, old);
    DeleteDC(mem);
  });
  DeleteObject(bmp);
}

// The rectangle is copied and takes effect from the next AcquireDC on; null removes the clip.
// Nothing is repainted here.
void SetClip(WINDOW w, const Rect* r) {
  WinRec* rec = Find(w);
  if (!rec) return;
  rec->has_clip = r != nullptr;
  if (r) rec->clip = *r;
}

// --- Scrolling ---------------------------------------------------------------------------------------

namespace {

// Slot in the record's scroll arrays: 1 for the window's horizontal bar, 2 for its vertical one, 0
// for a scroll bar control. NativeBar makes the same three-way choice.
int BarIndex(int bar) { return bar == WC_HSCROLL ? 1 : bar == WC_VSCROLL ? 2 : 0; }
int NativeBar(int bar) { return bar == WC_HSCROLL ? SB_HORZ : bar == WC_VSCROLL ? SB_VERT : SB_CTL; }

void ApplyRange(WinRec* r, int bar) {
  const int i = BarIndex(bar);
  // The native range has no page size, so the visible part is taken off the top: 0 to 100 with
  // proportion 20 scrolls from 0 to 80. A proportion of 150 would give -50 and is held at the
  // minimum, 0.
  const int hi = std::max(r->scroll_min[i], r->scroll_max[i] - r->scroll_proportion[i]);
  SetScrollRange(r->hwnd, NativeBar(bar), r->scroll_min[i], hi, TRUE);
}

}  // namespace

void _SET_SCROLL_RANGE(WINDOW w, int bar, int min, int max) {
  WinRec* r = Find(w);
  if (!r || !r->hwnd) return;
  // The limits are stored as given and the proportion is applied afterwards, so range and
  // proportion may be set in either order.
  r->scroll_min[BarIndex(bar)] = min;
  r->scroll_max[BarIndex(bar)] = max;
  ApplyRange(r, bar);
}

void _SET_SCROLL_PROPORTION(WINDOW w, int bar, int proportion) {
  WinRec* r = Find(w);
  if (!r || !r->hwnd) return;
  r->scroll_proportion[BarIndex(bar)] = std::max(0, proportion);
  ApplyRange(r, bar);
}

void _SET_SCROLL_POS(WINDOW w, int bar, int pos) {
  if (WinRec* r = Find(w); r && r->hwnd) SetScrollPos(r->hwnd, NativeBar(bar), pos, TRUE);
}

int GetScrollPos(WINDOW w, int bar) {
  WinRec* r = Find(w);
  // The win:: prefix picks the native call; without it the name would find this function's own
  // overload set in xvt.
  return r && r->hwnd ? win::GetScrollPos(r->hwnd, NativeBar(bar)) : 0;
}

void _WIN_SCROLL_RECT(WINDOW w, const Rect* rr, int dh, int dv) {
  WinRec* r = Find(w);
  if (!r || !r->hwnd) return;
  RECT rc;
  if (rr) SetRect(&rc, rr->left, rr->top, rr->right, rr->bottom);
  // The rectangle is both the area that moves and the clip, so pixels outside it stay as they are.
  // With null the whole client area scrolls. Positive distances move right and down, and the
  // uncovered strip is left to be repainted.
  ScrollWindow(r->hwnd, dh, dv, rr ? &rc : nullptr, rr ? &rc : nullptr);
}

}  // namespace xvt
