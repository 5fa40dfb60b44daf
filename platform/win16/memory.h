// Windows memory on one machine: global blocks with flags, lock counts and owners, the local
// heap, selectors, and the far addresses (selector:offset) that stand for host pointers and
// host procedures where Win16 passes them in 32 bits (lParam, GlobalLock, WM_TIMER).
//
// Ownership: a block allocated without GMEM_SHARE belongs to the current task and is freed
// when it ends; a GMEM_SHARE block (and any block allocated outside a task) lives until
// GlobalFree or the end of the session, so a DLL's shared blocks outlive its client tasks.
// Lock counts are kept for moveable blocks; GlobalLock of a fixed block does not count.
#pragma once

#include "platform/win16/types.h"

namespace win {

// --- Global memory ---------------------------------------------------------------------------------
HGLOBAL GlobalAlloc(UINT flags, DWORD size);      // 0 on failure
HGLOBAL GlobalReAlloc(HGLOBAL h, DWORD size, UINT flags);   // 0 on failure (block kept)
HGLOBAL GlobalFree(HGLOBAL h);                    // 0 on success, the handle on failure
void* GlobalLock(HGLOBAL h);                      // nullptr for a handle no longer valid
BOOL GlobalUnlock(HGLOBAL h);                     // non-zero while locks remain
DWORD GlobalSize(HGLOBAL h);                      // 0 for an invalid handle
UINT GlobalFlags(HGLOBAL h);                      // lock count in GMEM_LOCKCOUNT
DWORD GlobalHandle(UINT selector);                // low word the handle, 0 when unknown
void GlobalFix(HGLOBAL h);
void GlobalUnfix(HGLOBAL h);
UINT GlobalPageLock(HGLOBAL h);                   // the page-lock count, 0 on failure
UINT GlobalPageUnlock(HGLOBAL h);
DWORD GetFreeSpace(UINT flags);
UINT GetFreeSystemResources(UINT which);

// Allocation failure injection: the `nth` GlobalAlloc/GlobalReAlloc from now fails (1 the
// next), and every one after it too when `persistent`. 0 turns it off.
void InjectGlobalAllocFailure(int nth, bool persistent = false);
void InjectPageLockFailure(bool fail);

// --- Local memory (the heap of the caller's instance; at most 64 KB in all) -------------------
HLOCAL LocalAlloc(UINT flags, UINT size);
HLOCAL LocalReAlloc(HLOCAL h, UINT size, UINT flags);
HLOCAL LocalFree(HLOCAL h);
void* LocalLock(HLOCAL h);
BOOL LocalUnlock(HLOCAL h);
UINT LocalSize(HLOCAL h);

// --- Selectors ---------------------------------------------------------------------------------------
// A selector whose base is a linear address of the DOS machine's first megabyte (see
// SetLinearMemory) reaches that memory through PtrFromFar.
UINT AllocSelector(UINT template_selector);
DWORD SetSelectorBase(UINT selector, DWORD linear);   // returns the selector, 0 on failure
UINT SetSelectorLimit(UINT selector, DWORD limit);
UINT FreeSelector(UINT selector);                     // 0 on success
DWORD GetSelectorBase(UINT selector);
// The host bytes behind linear addresses 0 .. size-1 (the DOS machine's memory).
void SetLinearMemory(BYTE* base, DWORD size);

// --- Far addresses ---------------------------------------------------------------------------------
// A far address for a host pointer (nullptr gives 0); PtrFromFar undoes it (0 gives nullptr,
// an unknown selector nullptr).
DWORD FarPtrFrom(const void* p);
void* PtrFromFar(DWORD far_address);
template <typename T>
T* FarTo(DWORD far_address) { return static_cast<T*>(PtrFromFar(far_address)); }
// A code address for a host procedure, and back.
DWORD CodeAddressOf(FARPROC proc);
FARPROC ProcAt(DWORD code_address);

}  // namespace win
