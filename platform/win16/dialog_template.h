// The Win16 dialog template in memory (what LockResource gives for RT_DIALOG and what
// CreateDialogIndirect reads), and the description programs write it from.
//
// Layout, little-endian, packed, no alignment:
//   header  DWORD style | BYTE item count | WORD x, y, cx, cy (dialog units)
//           menu name | class name | caption            (strings, below)
//           when style has DS_SETFONT: WORD point size, face name (NUL-terminated)
//   item    WORD x, y, cx, cy, id | DWORD style
//           class: one byte 0x80..0x85 (Button, Edit, Static, ListBox, ScrollBar, ComboBox)
//                  or a NUL-terminated name
//           text (string, below) | BYTE count of creation data, then that many bytes
//   string  0x00 empty; 0xFF then a WORD number; else NUL-terminated text
// The style DWORD leads the template, so a program can patch it in place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win16/types.h"

namespace win {

constexpr size_t kDialogHeaderFixedBytes = 4 + 1 + 4 * 2;   // style, count, rectangle
constexpr size_t kDialogItemFixedBytes = 5 * 2 + 4;          // rectangle, id, style
static_assert(kDialogHeaderFixedBytes == 13);
static_assert(kDialogItemFixedBytes == 14);

// Dialog styles.
constexpr DWORD DS_ABSALIGN = 0x01;
constexpr DWORD DS_SYSMODAL = 0x02;
constexpr DWORD DS_LOCALEDIT = 0x20;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_NOIDLEMSG = 0x100;

struct DialogItemSpec {
  std::string cls;                 // "Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox", or any
  std::string text;                // "#n" in a Static with SS_ICON: the icon by number
  WORD id = 0;
  DWORD style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogSpec {
  DWORD style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string menu;                // "" none
  std::string cls;                 // "" the dialog class
  std::string caption;
  WORD point_size = 0;             // with DS_SETFONT
  std::string face;
  std::vector<DialogItemSpec> items;
};

// The template bytes for `spec` (DS_SETFONT is set when `face` is not empty).
std::vector<BYTE> EncodeDialogTemplate(const DialogSpec& spec);
// Reads a template of at most `size` bytes; false when it is cut short or has over 255 items.
bool DecodeDialogTemplate(const BYTE* data, size_t size, DialogSpec* out);

}  // namespace win
