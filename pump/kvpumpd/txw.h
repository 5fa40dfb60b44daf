// Text-mode windows of KVPumpD's console: bordered windows with centred titles, frameless
// panes, drop shadows, a printf of their own, scrolling, and a repaint of the remaining
// windows when one closes. Each window keeps its own cells (character low byte, attribute high
// byte) and copies them into the text-mode video memory whenever they change; windows are
// painted in the order they were opened, the topmost ones (dialogs) last.
//
// Formatted output is serialised by one semaphore of the Thread Manager (several tasks print);
// the other calls belong to the console's main task. An operation given no window does nothing.
//
// TXW_Printf's conversions: %[-][0][width|*][.prec|*][N|F](s|c|[l](d|u|x|X|o|b)); a precision
// cuts only texts; a left-justified zero-padded field is padded with "*" behind; any other
// character after "%" is put as it is ("%%" gives "%"). Arguments: int for 16-bit numbers and
// characters, long for l numbers, const char* for texts.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// Flags of a window.
constexpr uint16_t TXW_kVisible = 0x0002;
constexpr uint16_t TXW_kChanged = 0x0004;
constexpr uint16_t TXW_kTopmost = 0x0010;
constexpr uint16_t TXW_kShadowBelow = 0x0020;
constexpr uint16_t TXW_kShadowRight = 0x0040;
constexpr uint16_t TXW_kNoFrame = 0x0100;
constexpr uint16_t TXW_kCursor = 0x0200;
constexpr uint16_t TXW_kNoDraw = 0x0400;
constexpr uint16_t TXW_kShadow = TXW_kShadowBelow | TXW_kShadowRight;

constexpr int TXW_kStyles = 5;
constexpr uint16_t TXW_kHiddenCursor = 0x2000;

// A window: the header, then its cells (outer columns x outer rows, row after row), in one
// allocation of the program's heap.
struct TXW_tWindow {
  uint8_t cur_col, cur_row;       // relative to the inner area
  uint16_t flags;
  uint8_t text_attr, frame_attr;
  uint8_t col, row;               // position of the outer box
  uint8_t outer_cols, outer_rows;
  uint8_t inner_x, inner_y;       // screen position of the inner area
  uint8_t inner_cols, inner_rows;
  uint16_t unused;
  uint16_t* cells;
};

// The video state read at start.
struct TXW_tVideo {
  uint16_t segment;               // B800h, B000h on a monochrome adapter
  bool colour;
  uint8_t mode;                   // the mode found at start
  uint8_t columns, rows;
  uint8_t cursor_start, cursor_end;
};

void TXW_Init();
const TXW_tVideo* TXW_Video();
void TXW_ScreenSize(uint8_t* rows, uint8_t* columns);
// 0, or -1 (the window handle is not written).
int16_t TXW_Open(uint8_t col, uint8_t row, uint8_t inner_cols, uint8_t inner_rows, int style,
                 uint16_t flags, const char* title, uint16_t unused, TXW_tWindow** out);
void TXW_Close(TXW_tWindow* w);
void TXW_Printf(TXW_tWindow* w, const char* format, ...);
void TXW_VPrintf(TXW_tWindow* w, const char* format, va_list args);
void TXW_PutChar(TXW_tWindow* w, uint8_t c);
void TXW_SetTitle(TXW_tWindow* w, const char* title);
uint8_t TXW_SetAttr(TXW_tWindow* w, uint8_t attr);
uint16_t TXW_FillWords(TXW_tWindow* w, uint16_t position, uint16_t cell, uint16_t count);
void TXW_RestoreMode();
void TXW_FarCopy(void* destination, const void* source, uint16_t bytes);
void TXW_Draw(TXW_tWindow* w);
// The title attribute of a frame attribute: the frame's colours inverted (see txw.cpp).
uint8_t TXW_TitleAttr(uint8_t frame_attr);
// The style table's attributes (the monochrome pair on a monochrome adapter).
void TXW_StyleAttrs(int style, uint8_t* text, uint8_t* frame);
int TXW_WindowCount();

KV_PROGRAM_END
