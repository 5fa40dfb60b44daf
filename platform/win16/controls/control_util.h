// Helpers the standard controls share: notifications, state lookup, style reading.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog_internal.h"
#include "platform/win16/internal.h"
#include "platform/win16/memory.h"
#include "platform/win16/user.h"

namespace win::internal {

inline DWORD CtlStyle(HWND h) {
  Window* w = FindWindowRec(h);
  return w ? w->style : 0;
}

// WM_COMMAND(id, MAKELONG(control, code)) to the parent.
inline void Notify(HWND h, WORD code) {
  Window* w = FindWindowRec(h);
  if (!w || !w->parent) return;
  SendMessage(w->parent, WM_COMMAND, w->menu_or_id, MAKELPARAM(h, code));
}

inline std::string FarString(LPARAM lp) {
  const char* p = lp ? FarTo<const char>(static_cast<DWORD>(lp)) : nullptr;
  return p ? std::string(p) : std::string();
}

// Copies `text` into the far buffer of `size` bytes; the length copied.
inline LRESULT CopyOut(const std::string& text, LPARAM lp, size_t size) {
  char* out = lp ? FarTo<char>(static_cast<DWORD>(lp)) : nullptr;
  if (!out || size == 0) return 0;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<LRESULT>(n);
}

// The font messages every control answers the same way.
inline bool FontMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
  if (msg == WM_SETFONT) {
    Ui().fonts[h] = wp;
    if (LOWORD(static_cast<DWORD>(lp))) RepaintControl(h);
    *r = 0;
    return true;
  }
  if (msg == WM_GETFONT) {
    auto it = Ui().fonts.find(h);
    *r = it == Ui().fonts.end() ? 0 : it->second;
    return true;
  }
  return false;
}

// Whether `text` begins with `prefix` without regard to case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix);
bool EqualNoCase(const std::string& a, const std::string& b);

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT ListBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT ComboBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT ComboListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);   // a drop-down's pop-up list
LRESULT ScrollBarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace win::internal
