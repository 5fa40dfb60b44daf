// Parameter validation: the record of calls made with invalid handles.
#include "platform/win16/validate.h"

#include <cstdio>
#include <string_view>

#include "platform/win16/clipboard.h"
#include "platform/win16/dialog_internal.h"
#include "platform/win16/internal.h"

namespace win {

namespace {

const char* KindName(HandleKind kind) {
  switch (kind) {
    case HandleKind::kWindow: return "HWND";
    case HandleKind::kDc: return "HDC";
    case HandleKind::kGdiObject: return "HGDIOBJ";
    case HandleKind::kGlobal: return "HGLOBAL";
    case HandleKind::kLocal: return "HLOCAL";
  }
  return "handle";
}

// "BOOL win::Rectangle(HDC, int, int, int, int)" -> "Rectangle".
std::string CallName(const char* signature) {
  std::string_view s = signature;
  // The parameter list goes first: the searches below run from the back and would otherwise stop
  // at a blank or "::" inside it.
  const size_t paren = s.find('(');
  if (paren != std::string_view::npos) s = s.substr(0, paren);
  const size_t space = s.rfind(' ');
  if (space != std::string_view::npos) s = s.substr(space + 1);
  const size_t scope = s.rfind("::");
  if (scope != std::string_view::npos) s = s.substr(scope + 2);
  return std::string(s);
}

}  // namespace

void SetStrictHandles(bool on) { internal::S().strict_handles = on; }
bool StrictHandles() {
  // Without a session the answer is false.
  const internal::Session* s = internal::SessionOrNull();
  return s && s->strict_handles;
}
// The reference is to the session's own list, which grows with later reports and is emptied by
// ClearInvalidHandleCalls; copy it to keep a snapshot.
const std::vector<std::string>& InvalidHandleCalls() { return internal::S().invalid_handles; }
void ClearInvalidHandleCalls() { internal::S().invalid_handles.clear(); }

int GlobalBlockCount() {
  const internal::Session* s = internal::SessionOrNull();
  if (!s) return 0;
  int n = 0;
  for (const auto& [h, b] : s->blocks) {
    bool clipboard = false;
    // Bitmap and palette entries hold GDI handles, whose numbers may equal that of a memory block,
    // so they are not compared. With three blocks, one of them on the clipboard as text, the
    // result is 2.
    for (const auto& [format, data] : internal::Ui().clipboard.data) {
      clipboard = clipboard || (data == h && format != CF_BITMAP && format != CF_PALETTE);
    }
    if (!clipboard) ++n;
  }
  return n;
}

namespace internal {

void ReportInvalidHandle(HandleKind kind, WORD handle, const std::source_location& where) {
  Session* s = SessionOrNull();
  if (!s || !s->strict_handles || handle == 0) return;   // a null handle is "none", not a stale one
  // A longer text is cut at 159 characters by snprintf.
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s: invalid %s 0x%04X", CallName(where.function_name()).c_str(),
                KindName(kind), handle);
  s->invalid_handles.emplace_back(buf);
}

}  // namespace internal

}  // namespace win
