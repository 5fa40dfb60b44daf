// The clipboard (see clipboard.h).
#include "platform/win16/clipboard.h"

#include <cstring>
#include <string>

#include "platform/win16/dialog_internal.h"
#include "platform/win16/gdi.h"
#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"

namespace win {

using internal::ClipboardState;
using internal::Ui;

namespace {

ClipboardState& C() { return Ui().clipboard; }

// Whether the calling task has the clipboard open (or is the owner rendering its data).
bool Mine() {
  const ClipboardState& c = C();
  if (c.rendering) return true;
  return c.open && c.open_task == GetCurrentTask();
}

void FreeData(UINT format, HANDLE h) {
  if (!h) return;
  if (format == CF_BITMAP || format == CF_PALETTE) {
    DeleteObject(h);
  } else {
    GlobalFree(h);
  }
}

// The clipboard holds the block from now on: it no longer goes with the task that made it.
void TakeBlock(HANDLE h) {
  auto& blocks = internal::S().blocks;
  auto it = blocks.find(h);
  if (it != blocks.end()) it->second->owner = 0;
}

// CF_TEXT made from CF_OEMTEXT or the other way round; 0 when the other is not there either.
HANDLE Convert(UINT want) {
  ClipboardState& c = C();
  const UINT from = want == CF_TEXT ? CF_OEMTEXT : CF_TEXT;
  auto it = c.data.find(from);
  if (it == c.data.end() || it->second == 0) return 0;
  const char* src = static_cast<const char*>(GlobalLock(it->second));
  if (!src) return 0;
  const DWORD size = GlobalSize(it->second);
  const size_t n = strnlen(src, size);
  std::string text(src, n);
  GlobalUnlock(it->second);
  const HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(n + 1));
  if (!out) return 0;
  char* dst = static_cast<char*>(GlobalLock(out));
  std::memcpy(dst, text.c_str(), n + 1);
  if (want == CF_OEMTEXT) AnsiToOem(dst, dst); else OemToAnsi(dst, dst);
  GlobalUnlock(out);
  TakeBlock(out);
  c.data[want] = out;
  return out;
}

bool IsText(UINT format) { return format == CF_TEXT || format == CF_OEMTEXT; }

}  // namespace

namespace internal {

// The window is about to be destroyed: an owner renders what it promised, and the clipboard
// forgets it as opener and owner.
void ClipboardWindowDestroying(HWND hwnd) {
  ClipboardState& c = C();
  if (c.owner == hwnd && !c.rendering) {
    bool promised = false;
    for (const auto& [f, h] : c.data) promised = promised || h == 0;
    if (promised) {
      c.rendering = true;
      SendMessage(hwnd, WM_RENDERALLFORMATS, 0, 0);
      ClipboardState& c2 = C();
      c2.rendering = false;
      for (auto it = c2.data.begin(); it != c2.data.end();) {
        it = it->second == 0 ? c2.data.erase(it) : std::next(it);
      }
    }
  }
  ClipboardState& c3 = C();
  if (c3.owner == hwnd) c3.owner = 0;
  if (c3.open && c3.open_window == hwnd) c3.open_window = 0;
}

// A task ends: a clipboard it left open is closed.
void ClipboardTaskEnding(HTASK task) {
  ClipboardState& c = C();
  if (c.open && c.open_task == task) {
    c.open = false;
    c.open_window = 0;
    c.open_task = 0;
  }
}

}  // namespace internal

BOOL OpenClipboard(HWND hwnd) {
  ClipboardState& c = C();
  if (hwnd && !IsWindow(hwnd)) return FALSE;
  const HTASK task = GetCurrentTask();
  if (c.open) return c.open_window == hwnd && c.open_task == task ? TRUE : FALSE;
  c.open = true;
  c.open_window = hwnd;
  c.open_task = task;
  return TRUE;
}

BOOL CloseClipboard() {
  ClipboardState& c = C();
  if (!c.open || c.open_task != GetCurrentTask()) return FALSE;
  c.open = false;
  c.open_window = 0;
  c.open_task = 0;
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!C().open || C().open_task != GetCurrentTask()) return FALSE;
  const HWND previous = C().owner;
  if (previous && IsWindow(previous)) SendMessage(previous, WM_DESTROYCLIPBOARD, 0, 0);
  ClipboardState& c = C();
  for (const auto& [f, h] : c.data) FreeData(f, h);
  c.data.clear();
  c.owner = c.open ? c.open_window : 0;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!Mine() || format == 0) return 0;
  ClipboardState& c = C();
  auto it = c.data.find(format);
  if (it != c.data.end() && it->second != data) FreeData(format, it->second);
  if (IsText(format)) {
    // A conversion kept from the other text format is stale now.
    const UINT other = format == CF_TEXT ? CF_OEMTEXT : CF_TEXT;
    auto o = c.data.find(other);
    if (o != c.data.end() && c.converted.count(other)) {
      FreeData(other, o->second);
      c.data.erase(o);
    }
    c.converted.erase(other);
    c.converted.erase(format);
  }
  if (data && format != CF_BITMAP && format != CF_PALETTE) TakeBlock(data);
  c.data[format] = data;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  if (!C().open || C().open_task != GetCurrentTask()) return 0;
  auto it = C().data.find(format);
  if (it != C().data.end() && it->second == 0 && C().owner && IsWindow(C().owner)) {
    // Promised data: the owner renders it now.
    C().rendering = true;
    SendMessage(C().owner, WM_RENDERFORMAT, format, 0);
    C().rendering = false;
    it = C().data.find(format);
  }
  if (it != C().data.end()) return it->second;
  if (IsText(format)) {
    const HANDLE h = Convert(format);
    if (h) C().converted.insert(format);
    return h;
  }
  return 0;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  const ClipboardState& c = C();
  if (c.data.count(format)) return TRUE;
  if (format == CF_TEXT) return c.data.count(CF_OEMTEXT) ? TRUE : FALSE;
  if (format == CF_OEMTEXT) return c.data.count(CF_TEXT) ? TRUE : FALSE;
  return FALSE;
}

HWND GetClipboardOwner() {
  const HWND h = C().owner;
  return IsWindow(h) ? h : 0;
}

HWND GetOpenClipboardWindow() {
  const ClipboardState& c = C();
  return c.open && IsWindow(c.open_window) ? c.open_window : 0;
}

}  // namespace win
