// Text-mode windows (see txw.h).
#include "pump/kvpumpd/txw.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/threads/os_thread.h"
#include "platform/dos/crt/crt.h"
#include "platform/dos/pc/bda.h"
#include "platform/dos/pc/pc.h"

// Keeps a private array of character and attribute words for each window and copies whole boxes
// into video memory. Text goes through Put, which moves the window's own cursor, scrolls and
// changes cells only; the public calls then paint the result with TXW_Draw. One Screen record per
// thread holds the video state, the window list in opening order and the print semaphore, so
// TXW_Init must run before a window can be opened. TXW_Draw does not clip one window against
// another, which is why printing and closing repaint the topmost ones afterwards.
KV_PROGRAM_BEGIN
namespace {

constexpr int kMaxWindows = 32;   // the window list's nodes
constexpr uint8_t kStyles[TXW_kStyles + 1][2] = {
    {0x1A, 0x1F}, {0x47, 0x4F}, {0x38, 0x30}, {0x57, 0x5B}, {0x71, 0x79}, {0x07, 0x0F}};

struct Screen {
  TXW_tVideo video{};
  bool mono_styles = false;
  int16_t sem = 0;
  TXW_tWindow* list[kMaxWindows] = {};
  int count = 0;
};
thread_local Screen s;

dos::Memory& Mem() { return dos::ThisPc()->mem(); }

void Bios10(dos::Regs& r) { dos::ThisPc()->Int(0x10, r); }

void HideCursor() {
  dos::Regs r;
  r.ax = 0x0100;
  r.cx = TXW_kHiddenCursor;
  Bios10(r);
}

// Addresses the outer box, so inner positions need Inset added. There is no bounds check; callers
// keep col and row inside the box.
uint16_t& Cell(TXW_tWindow* w, int col, int row) { return w->cells[row * w->outer_cols + col]; }
int Inset(const TXW_tWindow* w) { return (w->flags & TXW_kNoFrame) ? 0 : 1; }
uint16_t Word(uint8_t ch, uint8_t attr) { return static_cast<uint16_t>(ch | (attr << 8)); }

void ClearInner(TXW_tWindow* w) {
  const int in = Inset(w);
  for (int r = 0; r < w->inner_rows; ++r)
    for (int c = 0; c < w->inner_cols; ++c) Cell(w, c + in, r + in) = Word(' ', w->text_attr);
}

// Rows are copied from the top down, so each source row is read before it is overwritten. A count
// of 0, or one above the height, blanks the whole inner area.
void ScrollUp(TXW_tWindow* w, int n) {
  if (n == 0 || n > w->inner_rows) n = w->inner_rows;
  const int in = Inset(w);
  for (int r = 0; r + n < w->inner_rows; ++r)
    for (int c = 0; c < w->inner_cols; ++c) Cell(w, c + in, r + in) = Cell(w, c + in, r + n + in);
  for (int r = w->inner_rows - n; r < w->inner_rows; ++r)
    for (int c = 0; c < w->inner_cols; ++c) Cell(w, c + in, r + in) = Word(' ', w->text_attr);
}

void TopBorder(TXW_tWindow* w, const char* title) {
  const uint8_t fa = w->frame_attr;
  Cell(w, 0, 0) = Word(0xC9, fa);
  Cell(w, w->outer_cols - 1, 0) = Word(0xBB, fa);
  for (int c = 1; c < w->outer_cols - 1; ++c) Cell(w, c, 0) = Word(0xCD, fa);
  if (title == nullptr || *title == '\0') return;
  size_t len = std::strlen(title);
  if (len > w->inner_cols) len = w->inner_cols;
  const uint8_t ta = TXW_TitleAttr(fa);
  // With 20 inner columns and 5 characters, blank is 7, the text takes columns 8 to 12 and the
  // second blank is at 13. A title as wide as the inner area puts its blanks on the two corners,
  // still inside the box.
  const int blank = static_cast<int>((w->inner_cols - len) / 2);
  Cell(w, blank, 0) = Word(' ', ta);
  for (size_t i = 0; i < len; ++i) Cell(w, blank + 1 + static_cast<int>(i), 0) = Word(static_cast<uint8_t>(title[i]), ta);
  Cell(w, blank + 1 + static_cast<int>(len), 0) = Word(' ', ta);
}

void Frame(TXW_tWindow* w, const char* title) {
  const uint8_t fa = w->frame_attr;
  TopBorder(w, title);
  const int b = w->outer_rows - 1;
  Cell(w, 0, b) = Word(0xC8, fa);
  Cell(w, w->outer_cols - 1, b) = Word(0xBC, fa);
  for (int c = 1; c < w->outer_cols - 1; ++c) Cell(w, c, b) = Word(0xCD, fa);
  for (int r = 1; r < b; ++r) {
    Cell(w, 0, r) = Word(0xBA, fa);
    Cell(w, w->outer_cols - 1, r) = Word(0xBA, fa);
  }
}

// Wrapping and scrolling are settled before the character is looked at. The cursor may therefore
// rest one column past the right edge or one row below the bottom, and filling the last cell does
// not scroll until something else comes.
void Put(TXW_tWindow* w, uint8_t ch) {
  if (w->cur_col >= w->inner_cols) {
    w->cur_col = 0;
    ++w->cur_row;
  }
  if (w->cur_row >= w->inner_rows) {
    ScrollUp(w, 1);
    w->cur_row = static_cast<uint8_t>(w->inner_rows - 1);
  }
  switch (ch) {
    case 0x08:
      if (w->cur_col > 0) {
        --w->cur_col;
      } else if (w->cur_row > 0) {
        --w->cur_row;
        w->cur_col = static_cast<uint8_t>(w->inner_cols - 1);
      }
      break;
    case 0x0A:
      ++w->cur_row;
      w->cur_col = 0;
      break;
    case 0x0D: w->cur_col = 0; break;
    case 0x0C:
      ClearInner(w);
      w->cur_col = w->cur_row = 0;
      break;
    case 0x0B: w->cur_col = w->cur_row = 0; break;
    default:
      if (ch < 0x20) break;
      Cell(w, w->cur_col + Inset(w), w->cur_row + Inset(w)) = Word(ch, w->text_attr);
      ++w->cur_col;
      break;
  }
  w->flags |= TXW_kChanged;
}

void PutText(TXW_tWindow* w, const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) Put(w, static_cast<uint8_t>(p[i]));
}

void Pad(TXW_tWindow* w, char c, int n) {
  for (int i = 0; i < n; ++i) Put(w, static_cast<uint8_t>(c));
}

// Pads to width but does not cut, so a width below the length, or a negative one from "*", adds
// nothing. "-5" with zeros and width 4 has a pad of 2 and gives "-005".
void Field(TXW_tWindow* w, const char* text, size_t len, int width, bool left, bool zero) {
  const int pad = width > static_cast<int>(len) ? width - static_cast<int>(len) : 0;
  if (left) {
    PutText(w, text, len);
    Pad(w, zero ? '*' : ' ', pad);
    return;
  }
  if (zero && len > 0 && text[0] == '-') {   // the sign goes before the zeros
    Put(w, '-');
    Pad(w, '0', pad);
    PutText(w, text + 1, len - 1);
    return;
  }
  Pad(w, zero ? '0' : ' ', pad);
  PutText(w, text, len);
}

// Digits of v in `base`, converted backwards into the end of buf; the start of the text.
char* Digits(char* end, uint32_t v, unsigned base, bool negative) {
  char* p = end;
  *p = '\0';
  // Runs once even for 0, which gives "0". The longest result, 32 binary digits and the closing
  // zero, fits the 40 bytes of TXW_VPrintf.
  do {
    const unsigned d = v % base;
    *--p = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    v /= base;
  } while (v != 0);
  if (negative) *--p = '-';
  return p;
}

void DrawTopmost(const TXW_tWindow* except) {
  for (int i = 0; i < s.count; ++i) {
    TXW_tWindow* t = s.list[i];
    if (t != except && (t->flags & TXW_kTopmost) && (t->flags & TXW_kVisible)) TXW_Draw(t);
  }
}

}  // namespace

// --- Colours ---------------------------------------------------------------------------------------

uint8_t TXW_TitleAttr(uint8_t frame_attr) {
  // Frame 1Fh has background 1 and foreground 15: the title gets background 7, as only three bits
  // are kept, and foreground 9, so 79h. Backgrounds 4 and 5 give foreground 8 instead, so 4Fh
  // becomes 78h.
  const uint8_t bg = (frame_attr >> 4) & 0x07;
  const uint8_t fg = frame_attr & 0x0F;
  const uint8_t title_fg = (bg == 4 || bg == 5) ? 0x08 : static_cast<uint8_t>(bg | 0x08);
  const uint8_t title_bg = fg & 0x07;
  return static_cast<uint8_t>((title_bg << 4) | title_fg);
}

void TXW_StyleAttrs(int style, uint8_t* text, uint8_t* frame) {
  // This range check must come before the monochrome choice, whose index lies just past the valid
  // styles.
  if (style < 0 || style >= TXW_kStyles) style = 0;
  if (s.mono_styles) style = TXW_kStyles;
  *text = kStyles[style][0];
  *frame = kStyles[style][1];
}

// --- Start and end ---------------------------------------------------------------------------------

void TXW_Init() {
  dos::Pc* pc = dos::ThisPc();
  dos::Memory& m = pc->mem();
  dos::Regs eq;
  pc->Int(0x11, eq);
  const bool mono = (eq.ax & 0x30) == 0x30;
  s = Screen{};
  s.video.segment = mono ? dos::kMonoVideoSeg : dos::kColorVideoSeg;
  s.video.colour = !mono;
  s.video.mode = m.Read8(dos::kBdaSeg, dos::kBdaVideoMode);
  dos::Regs mode;
  mode.ax = s.video.mode;   // AH 00h: set the mode again (clears the screen)
  Bios10(mode);
  // Read after the mode was set, so the sizes belong to that mode. The cursor shape has to be
  // saved before HideCursor replaces it, because TXW_Draw brings it back for windows with
  // TXW_kCursor.
  s.video.columns = static_cast<uint8_t>(m.Read16(dos::kBdaSeg, dos::kBdaColumns));
  s.video.rows = static_cast<uint8_t>(m.Read8(dos::kBdaSeg, dos::kBdaRowsLess1) + 1);
  s.video.cursor_start = m.Read8(dos::kBdaSeg, dos::kBdaCursorStart);
  s.video.cursor_end = m.Read8(dos::kBdaSeg, dos::kBdaCursorEnd);
  HideCursor();
  s.mono_styles = mono;
  s.sem = OS_AllocSem();
}

const TXW_tVideo* TXW_Video() { return &s.video; }

void TXW_ScreenSize(uint8_t* rows, uint8_t* columns) {
  *rows = s.video.rows;
  *columns = s.video.columns;
}

void TXW_RestoreMode() {
  dos::Regs r;
  r.ax = s.video.mode;
  Bios10(r);
}

int TXW_WindowCount() { return s.count; }

// --- Windows -----------------------------------------------------------------------------------------

int16_t TXW_Open(uint8_t col, uint8_t row, uint8_t inner_cols, uint8_t inner_rows, int style,
                 uint16_t flags, const char* title, uint16_t unused, TXW_tWindow** out) {
  const int cols = s.video.columns, rows = s.video.rows;
  const bool frame = !(flags & TXW_kNoFrame);
  // The furthest start that leaves room for the smallest box: on 80 columns, 77 for a framed
  // window and 79 for a frameless one.
  int hi_col = cols - 3, hi_row = rows - 3;
  if (!frame) hi_col += 2, hi_row += 2;
  // A right shadow lowers the largest width on 80 columns from 80 to 79. The position cuts
  // further: a framed window at column 70 asking for 20 inner columns wants 22, gets 10 and keeps
  // 8 inside.
  const int widest = cols - 1 + ((flags & TXW_kShadowRight) ? 0 : 1);
  const int tallest = rows - 1 + ((flags & TXW_kShadowBelow) ? 0 : 1);
  int c = col > hi_col ? hi_col : col;
  int r = row > hi_row ? hi_row : row;
  if (c < 0) c = 0;
  if (r < 0) r = 0;
  const int avail_w = std::min(cols - c, widest);
  const int avail_h = std::min(rows - r, tallest);
  int w = inner_cols + (frame ? 2 : 0);
  int h = inner_rows + (frame ? 2 : 0);
  w = std::min(w, avail_w);
  h = std::min(h, avail_h);
  const int least = frame ? 3 : 1;
  // Up to here sizes are cut silently; refused is a box without an inner cell, such as a framed
  // one asked for 0 columns.
  if (w < least || h < least) return -1;
  if (s.count >= kMaxWindows) return -1;
  // Header and cells share one block, so the single free in TXW_Close releases both.
  const size_t bytes = sizeof(TXW_tWindow) + static_cast<size_t>(w) * h * 2;
  auto* block = static_cast<uint8_t*>(dos::crt::calloc(1, bytes));
  if (block == nullptr) return -1;
  auto* win = new (block) TXW_tWindow{};
  win->cells = reinterpret_cast<uint16_t*>(block + sizeof(TXW_tWindow));
  win->flags = static_cast<uint16_t>(flags | TXW_kVisible | TXW_kChanged);
  TXW_StyleAttrs(style, &win->text_attr, &win->frame_attr);
  win->col = static_cast<uint8_t>(c);
  win->row = static_cast<uint8_t>(r);
  win->outer_cols = static_cast<uint8_t>(w);
  win->outer_rows = static_cast<uint8_t>(h);
  win->inner_x = static_cast<uint8_t>(c + (frame ? 1 : 0));
  win->inner_y = static_cast<uint8_t>(r + (frame ? 1 : 0));
  win->inner_cols = static_cast<uint8_t>(w - (frame ? 2 : 0));
  win->inner_rows = static_cast<uint8_t>(h - (frame ? 2 : 0));
  win->unused = 0;
  (void)unused;
  s.list[s.count++] = win;
  if (frame) Frame(win, title);
  ClearInner(win);
  // TXW_kNoDraw holds back only this first paint; the window is already visible to later draws.
  if (!(flags & TXW_kNoDraw)) TXW_Draw(win);
  *out = win;
  return 0;
}

void TXW_Draw(TXW_tWindow* w) {
  if (w == nullptr || !(w->flags & TXW_kVisible)) return;
  w->flags &= static_cast<uint16_t>(~TXW_kChanged);
  dos::Memory& m = Mem();
  const uint16_t seg = s.video.segment;
  const int cols = s.video.columns, rows = s.video.rows;
  auto at = [cols](int c, int r) { return static_cast<uint16_t>((r * cols + c) * 2); };
  for (int r = 0; r < w->outer_rows; ++r) {
    if (w->row + r >= rows) break;
    for (int c = 0; c < w->outer_cols; ++c) {
      if (w->col + c >= cols) break;
      m.Write16(seg, at(w->col + c, w->row + r), Cell(w, c, r));
    }
  }
  // Changes only the attribute already on the screen: mask 87h drops the background colour and the
  // intensity bit, so 1Fh becomes 07h. Shading a cell again changes nothing, so redrawing does not
  // darken a shadow further.
  auto shade = [&](int c, int r) {
    if (c >= cols || r >= rows) return;
    const uint16_t off = static_cast<uint16_t>(at(c, r) + 1);
    m.Write8(seg, off, static_cast<uint8_t>(m.Read8(seg, off) & 0x87));
  };
  if (w->flags & TXW_kShadowRight) {
    for (int r = 1; r <= w->outer_rows; ++r) shade(w->col + w->outer_cols, w->row + r);
  }
  if (w->flags & TXW_kShadowBelow) {
    for (int c = 1; c <= w->outer_cols; ++c) shade(w->col + c, w->row + w->outer_rows);
  }
  if (w->flags & TXW_kCursor) {
    dos::Regs p;
    p.ax = 0x0200;
    p.bx = 0;
    p.dx = static_cast<uint16_t>(((w->inner_y + w->cur_row) << 8) | (w->inner_x + w->cur_col));
    Bios10(p);
    dos::Regs shape;
    shape.ax = 0x0100;
    shape.cx = static_cast<uint16_t>((s.video.cursor_start << 8) | s.video.cursor_end);
    Bios10(shape);
  }
}

// A pointer that is not in the list is ignored. Later entries move down by one, which keeps the
// painting order. Nothing blanks the closed box itself; it disappears where the remaining windows
// paint over it.
void TXW_Close(TXW_tWindow* w) {
  if (w == nullptr) return;
  int i = 0;
  while (i < s.count && s.list[i] != w) ++i;
  if (i == s.count) return;
  for (int j = i; j + 1 < s.count; ++j) s.list[j] = s.list[j + 1];
  s.list[--s.count] = nullptr;
  dos::crt::free(w);
  // The closed window may have shown the cursor; a remaining visible window with TXW_kCursor turns
  // it on again when drawn below.
  HideCursor();
  for (int j = 0; j < s.count; ++j) {
    TXW_tWindow* t = s.list[j];
    if (!(t->flags & TXW_kTopmost) && (t->flags & TXW_kVisible)) TXW_Draw(t);
  }
  DrawTopmost(nullptr);
}

void TXW_PutChar(TXW_tWindow* w, uint8_t c) {
  if (w == nullptr) return;
  Put(w, c);
  TXW_Draw(w);
}

void TXW_SetTitle(TXW_tWindow* w, const char* title) {
  if (w == nullptr || (w->flags & TXW_kNoFrame)) return;
  TopBorder(w, title);
  TXW_Draw(w);
}

uint8_t TXW_SetAttr(TXW_tWindow* w, uint8_t attr) {
  if (w == nullptr) return 0;
  const uint8_t old = w->text_attr;
  w->text_attr = attr;
  return old;
}

// Writes cells in reading order and refuses a run that would pass the last inner cell. In a window
// 10 wide, position 25 and count 5 fill row 2 from column 5 to 9 and leave the cursor at row 3,
// column 0. A run up to the last cell leaves it below the window, and the next Put scrolls. A
// count of 0 at a valid position just moves the cursor and redraws.
uint16_t TXW_FillWords(TXW_tWindow* w, uint16_t position, uint16_t cell, uint16_t count) {
  if (w == nullptr) return 0;
  const uint32_t total = static_cast<uint32_t>(w->inner_cols) * w->inner_rows;
  if (position >= total || position + static_cast<uint32_t>(count) > total) return 0;
  const int in = Inset(w);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = position + i;
    Cell(w, static_cast<int>(p % w->inner_cols) + in, static_cast<int>(p / w->inner_cols) + in) = cell;
  }
  const uint32_t end = position + count;
  w->cur_row = static_cast<uint8_t>(end / w->inner_cols);
  w->cur_col = static_cast<uint8_t>(end % w->inner_cols);
  TXW_Draw(w);
  return count;
}

void TXW_FarCopy(void* destination, const void* source, uint16_t bytes) {
  std::memmove(destination, source, bytes);
}

void TXW_Printf(TXW_tWindow* w, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TXW_VPrintf(w, format, args);
  va_end(args);
}

void TXW_VPrintf(TXW_tWindow* w, const char* format, va_list args) {
  if (w == nullptr || format == nullptr) return;
  // Held over the whole format so that texts of several tasks do not mix. Every way out after this
  // line has to pass done, or the next print would wait for ever.
  OS_RequestSem(s.sem, 0);
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      Put(w, static_cast<uint8_t>(*f));
      continue;
    }
    ++f;
    bool left = false, zero = false, is_long = false;
    int width = 0, precision = -1;
    if (*f == '-') left = true, ++f;
    if (*f == '0') zero = true, ++f;
    if (*f == '*') {
      width = va_arg(args, int);
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    }
    if (*f == '.') {
      ++f;
      precision = 0;
      if (*f == '*') {
        precision = va_arg(args, int);
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
      }
    }
    if (*f == 'N' || *f == 'F') ++f;
    if (*f == '\0') break;
    char buf[40];
    char* end = buf + sizeof buf - 1;
    switch (*f) {
      case 's': {
        const char* t = va_arg(args, const char*);
        if (t == nullptr) t = "";
        // The length is taken before the precision cuts it, so the text must be zero-terminated
        // even when a precision is given.
        size_t n = std::strlen(t);
        if (precision >= 0 && static_cast<size_t>(precision) < n) n = static_cast<size_t>(precision);
        Field(w, t, n, width, left, zero);
        break;
      }
      case 'c': {
        const char ch = static_cast<char>(va_arg(args, int));
        Field(w, &ch, 1, width, left, zero);
        break;
      }
      case 'l':
        is_long = true;
        ++f;
        [[fallthrough]];
      default: {
        const char conv = *f;
        unsigned base = 0;
        bool is_signed = false;
        switch (conv) {
          case 'd': base = 10, is_signed = true; break;
          case 'u': base = 10; break;
          case 'x': case 'X': base = 16; break;
          case 'o': base = 8; break;
          case 'b': base = 2; break;
          default: break;
        }
        if (base == 0) {
          // Catches a format ending in "%l". A plain break would leave only the switch, and the
          // loop's ++f would then step past the closing zero.
          if (conv == '\0') goto done;
          Put(w, static_cast<uint8_t>(conv));
          break;
        }
        uint32_t v;
        bool negative = false;
        if (is_long) {
          const long a = va_arg(args, long);
          if (is_signed) {
            const int32_t sv = static_cast<int32_t>(a);
            negative = sv < 0;
            // Widened to 64 bits before negating, as the lowest 32-bit value has no positive
            // counterpart in 32 bits.
            v = negative ? static_cast<uint32_t>(-static_cast<int64_t>(sv)) : static_cast<uint32_t>(sv);
          } else {
            v = static_cast<uint32_t>(a);
          }
        } else {
          // Numbers without l are cut to 16 bits: 40000 prints as -25536 with d, and -1 as 65535
          // with u.
          const int a = va_arg(args, int);
          if (is_signed) {
            const int16_t sv = static_cast<int16_t>(a);
            negative = sv < 0;
            v = static_cast<uint32_t>(negative ? -static_cast<int32_t>(sv) : sv);
          } else {
            v = static_cast<uint16_t>(a);
          }
        }
        const char* t = Digits(end, v, base, negative);
        Field(w, t, std::strlen(t), width, left, zero);
        break;
      }
    }
  }
done:
  TXW_Draw(w);
  OS_ClearSem(s.sem);
  // The draw may have covered a dialog, so the other topmost windows are painted again.
  if (!(w->flags & TXW_kTopmost)) DrawTopmost(w);
}

KV_PROGRAM_END
