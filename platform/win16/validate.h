// Parameter validation as the debugging version of Windows does it: a call made with a handle
// that names no live object of its kind (a window, a DC, a GDI object, a global or local
// memory block) is recorded with the call's name while strict checking is on. The calls still
// fail as the retail system's do; the record is for tests that hunt misuse and leaks.
#pragma once

#include <source_location>
#include <string>
#include <vector>

#include "platform/win16/types.h"

namespace win {

enum class HandleKind { kWindow, kDc, kGdiObject, kGlobal, kLocal };

// Strict checking for the session (off when it starts).
void SetStrictHandles(bool on);
bool StrictHandles();
// The calls recorded since the session started, oldest first: "SelectObject: invalid HGDIOBJ
// 0x0123".
const std::vector<std::string>& InvalidHandleCalls();
void ClearInvalidHandleCalls();

// Global and local memory blocks alive now that programs hold: the data the clipboard holds is
// the system's (for leak checks; GdiObjectCount counts GDI objects).
int GlobalBlockCount();

namespace internal {
// Records a call made with an invalid handle (not a null one); `where` is the call's entry point.
void ReportInvalidHandle(HandleKind kind, WORD handle, const std::source_location& where);
}  // namespace internal

}  // namespace win
