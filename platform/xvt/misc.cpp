// The zero-filling allocator over global memory with its out-of-memory hook, the clipboard's
// text, and the task's current directory.
#include <cstring>
#include <map>

#include "platform/win16/clipboard.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/xvt/xvt_internal.h"

namespace xvt {

using namespace win;
using namespace detail;

namespace {

// Each block starts with a header holding its handle and size, so the pointer alone frees it.
struct BlockHeader {
  // Kept because GlobalUnlock and GlobalFree in GuiFree take the handle, while callers hold only
  // the address after the header.
  HGLOBAL handle;
  uint16_t pad;
  uint32_t size;
};
static_assert(sizeof(BlockHeader) == 8);

// One hook per thread: setting it on one thread has no effect on allocations made by another.
thread_local OutOfMemoryHook t_oom_hook = nullptr;

HGLOBAL TryAlloc(DWORD size) {
  return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
}

BlockHeader* HeaderOf(void* p) {
  return p ? reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - sizeof(BlockHeader)) : nullptr;
}

}  // namespace

void SetOutOfMemoryHook(OutOfMemoryHook hook) { t_oom_hook = hook; }

// The block stays locked until GuiFree, so its address holds although the memory is moveable. Size
// 0 gives a valid pointer to no usable bytes; a negative size gives null.
void* GuiAlloc(long size) {
  if (size < 0) return nullptr;
  const DWORD total = static_cast<DWORD>(size) + sizeof(BlockHeader);
  HGLOBAL h = TryAlloc(total);
  if (!h && t_oom_hook) {
    // The hook gets the caller's size without the header and may free memory. There is one retry:
    // for 100 bytes the hook sees 100, and both attempts ask for 108.
    t_oom_hook(size);
    h = TryAlloc(total);
  }
  if (!h) return nullptr;
  auto* hdr = static_cast<BlockHeader*>(GlobalLock(h));
  hdr->handle = h;
  hdr->size = static_cast<uint32_t>(size);
  return hdr + 1;
}

void* GuiRealloc(void* p, long size) {
  if (!p) return GuiAlloc(size);
  if (size < 0) return nullptr;
  BlockHeader* old = HeaderOf(p);
  void* fresh = GuiAlloc(size);
  if (!fresh) return nullptr;   // the old block is kept
  // Copies the smaller of both sizes. Growing from 10 to 20 bytes keeps 10 and leaves the other 10
  // zero, as GuiAlloc delivered them.
  std::memcpy(fresh, p, std::min<size_t>(old->size, static_cast<size_t>(size)));
  GuiFree(p);
  return fresh;
}

void GuiFree(void* p) {
  BlockHeader* hdr = HeaderOf(p);
  if (!hdr) return;
  // The handle is read first because the header lies inside the block that is about to be unlocked
  // and freed.
  const HGLOBAL h = hdr->handle;
  GlobalUnlock(h);
  GlobalFree(h);
}

// --- Clipboard ---------------------------------------------------------------------------------------

namespace {
HWND ClipOwner(WINDOW w) {
  const HWND h = NativeHandle(w);
  return h ? h : TaskHwnd();
}
}  // namespace

bool ClipHasText(WINDOW) { return IsClipboardFormatAvailable(CF_TEXT) != 0; }

bool ClipGetText(WINDOW w, std::string* text) {
  text->clear();
  if (FaultHits(fault::Site::kGuiClipboard) || !OpenClipboard(ClipOwner(w))) return false;
  const HANDLE data = GetClipboardData(CF_TEXT);
  bool ok = false;
  if (data) {
    if (const char* p = static_cast<const char*>(GlobalLock(data))) {
      // The block may be larger than its text or lack a terminator, so the search for the end
      // stops at the block's size.
      const DWORD cap = GlobalSize(data);
      *text = std::string(p, strnlen(p, cap));
      GlobalUnlock(data);
      ok = true;
    }
  }
  CloseClipboard();
  return ok;
}

bool ClipPutText(WINDOW w, const std::string& text) {
  if (FaultHits(fault::Site::kGuiClipboard) || !OpenClipboard(ClipOwner(w))) return false;
  EmptyClipboard();
  const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, static_cast<DWORD>(text.size() + 1));
  bool ok = false;
  if (h) {
    std::memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
    GlobalUnlock(h);
    ok = SetClipboardData(CF_TEXT, h) != 0;
    // After a successful SetClipboardData the system owns the block, so it is freed here only when
    // that call failed.
    if (!ok) GlobalFree(h);
  }
  CloseClipboard();
  return ok;
}

// --- Directories -------------------------------------------------------------------------------------

bool _GET_DIR(std::string* dir) {
  *dir = Dos().CurrentDirectory();
  return !dir->empty();
}

bool _CHG_DIR(const std::string& dir) { return Dos().SetCurrentDirectory(dir) == 0; }

}  // namespace xvt
