// The session, versions and modes, the debug log, time, directories and the environment.
#include "platform/win16/kernel.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/netware/client/stack.h"
#include "platform/win16/internal.h"
#include "platform/win16/text.h"

namespace win {

namespace internal {

namespace {
// Owns the one Windows session of a thread and answers the kernel calls that work on it: handles,
// version and mode, error mode, debug records, the clock, files and directories. StartSession must
// come first, since nearly everything here reaches its state through S(), and EndSession tears
// that state down. File calls go on to the session's DosSide, which may be absent; they then
// report failure in their own return value. OpenFile adds path search and the retry prompt on top,
// under the error mode of the current task.
thread_local std::unique_ptr<Session> t_session;
}  // namespace

// Needs a running session. Code that may run without one asks SessionOrNull or SessionRunning
// instead.
Session& S() {
  assert(t_session && "no Windows session runs on this machine");
  return *t_session;
}

Session* SessionOrNull() { return t_session.get(); }

// Hands out even numbers upward from 0x0100 and skips those in use. After 0xFFFE the 16-bit sum
// wraps to 0 and is moved back to 0x0100. The loop is long enough to pass every candidate, so 0
// means that all are taken.
WORD NewHandle() {
  Session& s = S();
  for (int tries = 0; tries < 0x10000; ++tries) {
    WORD h = s.next_handle;
    s.next_handle = static_cast<WORD>(s.next_handle + 2);
    if (s.next_handle < 0x0100) s.next_handle = 0x0100;   // wrapped: skip the low values
    if (h >= 0x0100 && !s.used_handles.count(h)) {
      s.used_handles.insert(h);
      return h;
    }
  }
  return 0;
}

// The number is free again at once, but next_handle has moved on, so it comes back only after a
// wrap. A stale handle therefore does not soon name a new object.
void FreeHandle(WORD h) { S().used_handles.erase(h); }

void InitWindows();   // user.cpp

}  // namespace internal

using internal::S;

// --- Settings and session -----------------------------------------------------------------------

Settings& MutableSettings() { return S().settings; }
const Settings& CurrentSettings() { return S().settings; }

// Null both without a session and in a session without a DOS side, so a caller can test the result
// alone.
DosSide* SessionDosSide() { return SessionRunning() ? S().dos : nullptr; }

// The settings are copied, but the machine and the DOS side are kept as pointers and must outlive
// the session. `dos` may be null.
void StartSession(sim::Machine& machine, const Settings& settings, DosSide* dos) {
  assert(!internal::t_session && "a Windows session already runs on this machine");
  // The session must exist before the steps below, as NewHandle already reaches it through S().
  internal::t_session = std::make_unique<internal::Session>();
  internal::Session& s = S();
  s.machine = &machine;
  s.dos = dos;
  s.settings = settings;
  s.start_ms = machine.Milliseconds();
  s.code_selector = internal::NewHandle();
  internal::InitWindows();
  internal::LoadClientModules();
  // The NetWare client's IPXRelinquishControl lets the other tasks run while a program waits.
  nw::SetRelinquishHook(&RelinquishToOtherTasks);
  // A task's code that switches to a stack of its own goes on as the same task there.
  machine.SetHandoverListener(&internal::FollowHandover);
}

void EndSession() {
  internal::Session* s = internal::SessionOrNull();
  if (!s) return;
  // The fiber that makes this call is spared below, since it still has to finish the teardown.
  sim::Fiber* me = s->machine->Current();
  for (auto& t : s->tasks) {
    if (t->wait != internal::Wait::kEnded) {
      // A task that switched stacks has two fibers to end, the one it runs on and the one it
      // started on. When both are the same, the break stops a second Kill of it.
      for (sim::Fiber* f : {t->fiber, t->own_fiber}) {
        if (f && f != me) s->machine->Kill(f);
        if (t->fiber == t->own_fiber) break;
      }
    }
    if (s->dos && t->dos_context && t->wait != internal::Wait::kEnded) s->dos->EndTaskContext(t->dos_context);
    t->dos_context = 0;
  }
  if (s->timer_wake != sim::kNoEvent) s->machine->Cancel(s->timer_wake);
  s->timer_wake = sim::kNoEvent;
  s->current = nullptr;
  // Both callbacks are taken away while the session still exists, so neither can be called once it
  // is gone.
  nw::SetRelinquishHook(nullptr);
  s->machine->SetHandoverListener(nullptr);
  internal::EndWindows();
  internal::UnloadAllModules();
  // Comes last: the teardown calls above take no session argument, and S() must still find one
  // until they return.
  internal::t_session.reset();
}

bool SessionRunning() { return internal::SessionOrNull() != nullptr; }
sim::Machine& SessionMachine() { return *S().machine; }

// For callers that cannot go on without a DOS side; SessionDosSide is the one to use where null is
// an acceptable answer.
DosSide& Dos() {
  assert(S().dos && "the session has no DOS side");
  return *S().dos;
}

// --- Versions, modes, debugging -----------------------------------------------------------------

DWORD GetVersion() {
  const Settings& st = S().settings;
  // The major version is the low byte and the minor the next: 3 and 10 give 0x0A03. The DOS
  // version fills the high word as the settings hold it.
  const DWORD win = static_cast<DWORD>(st.version_major) | (static_cast<DWORD>(st.version_minor) << 8);
  return win | (static_cast<DWORD>(st.dos_version) << 16);
}

DWORD GetWinFlags() {
  switch (S().settings.mode) {
    case Mode::kEnhanced: return WF_PMODE | WF_CPU386 | WF_ENHANCED | WF_80x87;
    case Mode::kStandard: return WF_PMODE | WF_CPU386 | WF_STANDARD | WF_80x87;
    case Mode::kReal: return WF_CPU386 | WF_80x87;
  }
  return 0;
}

namespace {

// The error mode is the current task's (SetErrorMode in one program leaves the others' boxes
// alone); outside any task the session's own.
UINT& ErrorModeOf(internal::Session& s) {
  internal::Task* t = internal::CurrentTask();
  return t ? t->error_mode : s.error_mode;
}

}  // namespace

// Returns the previous mode so that a program can put it back after a call it wants to fail
// quietly.
UINT SetErrorMode(UINT mode) {
  UINT& m = ErrorModeOf(S());
  const UINT old = m;
  m = mode;
  return old;
}

UINT ErrorMode() { return ErrorModeOf(S()); }

BOOL GetWinDebugInfo(WINDEBUGINFO* info, UINT flags) {
  internal::Session& s = S();
  if (!s.settings.debug_kernel || !info) return FALSE;
  WINDEBUGINFO out;
  // Once SetWinDebugInfo has succeeded, its record replaces the settings as the source. The fields
  // not asked for are then overwritten with the caller's own before the whole structure is copied
  // back.
  if (s.debug_written.written) {
    out = s.debug_written.info;
  } else {
    out.dwOptions = s.settings.debug_options;
    out.dwFilter = s.settings.debug_filter;
  }
  // Only the fields asked for are filled; the others stay as the caller had them.
  out.flags = flags & (WDI_OPTIONS | WDI_FILTER | WDI_ALLOCBREAK);
  if (!(out.flags & WDI_OPTIONS)) out.dwOptions = info->dwOptions;
  if (!(out.flags & WDI_FILTER)) out.dwFilter = info->dwFilter;
  if (!(out.flags & WDI_ALLOCBREAK)) {
    std::memcpy(out.achAllocModule, info->achAllocModule, sizeof out.achAllocModule);
    out.dwAllocBreak = info->dwAllocBreak;
    out.dwAllocCount = info->dwAllocCount;
  }
  *info = out;
  return TRUE;
}

BOOL SetWinDebugInfo(const WINDEBUGINFO* info) {
  internal::Session& s = S();
  if (!s.settings.debug_kernel || !info) return FALSE;
  // Only the fields its flags name are changed; the record keeps what the kernel now holds.
  WINDEBUGINFO now = s.debug_written.written ? s.debug_written.info : WINDEBUGINFO{};
  // The first write starts from the settings, so a call that names just WDI_FILTER leaves the
  // configured options in the record instead of clearing them.
  if (!s.debug_written.written) {
    now.dwOptions = s.settings.debug_options;
    now.dwFilter = s.settings.debug_filter;
  }
  if (info->flags & WDI_OPTIONS) now.dwOptions = info->dwOptions;
  if (info->flags & WDI_FILTER) now.dwFilter = info->dwFilter;
  if (info->flags & WDI_ALLOCBREAK) {
    std::memcpy(now.achAllocModule, info->achAllocModule, sizeof now.achAllocModule);
    now.dwAllocBreak = info->dwAllocBreak;
    now.dwAllocCount = info->dwAllocCount;
  }
  // Holds the flags of the latest call, not the sum of all calls, while the fields themselves add
  // up.
  now.flags = info->flags;
  s.debug_written.written = true;
  s.debug_written.info = now;
  return TRUE;
}

DebugInfoRecord LastDebugInfoWritten() { return S().debug_written; }

// A null text still adds an entry, an empty one.
void OutputDebugString(LPCSTR text) { S().debug_log.emplace_back(text ? text : ""); }

void DebugOutput(UINT flags, LPCSTR format, ...) {
  (void)flags;
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  wvsprintf(buf, format, ap);
  va_end(ap);
  S().debug_log.emplace_back(buf);
}

// Refers to the session's own list, so the reference ends with the session and the list grows
// under it.
const std::vector<std::string>& DebugLog() { return S().debug_log; }
void WriteStdout(std::string_view text) { S().stdout_log.append(text); }
const std::string& StdoutLog() { return S().stdout_log; }

// --- Time -----------------------------------------------------------------------------------------

DWORD GetTickCount() {
  internal::Session& s = S();
  s.machine->DeliveryPoint();
  s.machine->PurePoll();   // reading the clock changes nothing
  // Counts from StartSession, not from the machine's start. Timer due times are on this same
  // scale.
  return s.machine->Milliseconds() - s.start_ms;
}

DWORD GetCurrentTime() { return GetTickCount(); }

// --- Files ----------------------------------------------------------------------------------------

namespace {

constexpr int kPromptTries = 64;   // a script that always retries still ends

void SetPath(OFSTRUCT* of, const std::string& full) {
  // A path too long for the field is cut, leaving room for the terminator.
  const size_t n = std::min(full.size(), sizeof of->szPathName - 1);
  std::memcpy(of->szPathName, full.data(), n);
  of->szPathName[n] = '\0';
  // Expects an upper-case letter: "C:\X" gives drive 2. Without a drive the fixed-disk flag is 0.
  // The DOS side must be present, which OpenFile checks before it calls this.
  const int drive = full.size() >= 2 && full[1] == ':' ? full[0] - 'A' : -1;
  of->fFixedDisk = drive >= 0 && S().dos->DriveType(drive) != 2 ? 1 : 0;
}

}  // namespace

HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) {
  internal::Session& s = S();
  if (!of) return HFILE_ERROR;
  // With OF_REOPEN the path comes from the structure an earlier call filled, and `name` is
  // ignored.
  const std::string path = (style & OF_REOPEN) ? std::string(of->szPathName) : std::string(name ? name : "");
  of->cBytes = static_cast<BYTE>(sizeof(OFSTRUCT));
  of->nErrCode = 0;
  auto fail = [of](int err) {
    of->nErrCode = static_cast<UINT>(err);
    return HFILE_ERROR;
  };
  if (path.empty() || !s.dos) return fail(2);
  // Drops the OF_ action bits above the low byte, so the DOS side sees no more than an open mode.
  const uint8_t mode = static_cast<uint8_t>(style & 0x0073);
  std::string full;
  // These two styles skip the search: the name is resolved against the current directory alone.
  // OF_PARSE wins when both are given and touches no file.
  if (style & (OF_PARSE | OF_CREATE)) {
    if (!FullDosPath(s.dos->CurrentDirectory(), path, &full)) return fail(3);
    SetPath(of, full);
    if (style & OF_PARSE) return 0;
    int h = -1;
    if (int err = s.dos->Create(full, 0, &h)) return fail(err);
    return h;
  }
  for (int tries = 0;; ++tries) {
    const int err = internal::SearchFile(path, &full);
    if (err == 0) break;
    const bool box = (style & OF_PROMPT) && !(ErrorModeOf(s) & SEM_NOOPENFILEERRORBOX) && s.open_file_prompt;
    // The order matters: the prompt is called only if the box is allowed and tries remain. A
    // prompt that keeps saying yes is asked 64 times, and the 65th failed search ends the loop
    // with the last search error.
    if (!box || tries >= kPromptTries || !s.open_file_prompt(path)) return fail(err);
  }
  // Filled in before the file is touched, so the caller learns which file was found even when the
  // delete or open fails.
  SetPath(of, full);
  if (style & OF_DELETE) {
    if (int err = s.dos->Delete(full)) return fail(err);
    // A success value, not a file handle; it must not be closed.
    return 1;
  }
  int h = -1;
  if (int err = s.dos->Open(full, mode, &h)) return fail(err);
  // The number returned is already closed and tells only that the file could be opened.
  if (style & OF_EXIST) s.dos->Close(h);
  return h;
}

HFILE _lopen(LPCSTR path, int mode) {
  internal::Session& s = S();
  int h = -1;
  // Any nonzero DOS error becomes HFILE_ERROR and its code is lost; OpenFile keeps the code in
  // nErrCode.
  if (!path || !s.dos || s.dos->Open(path, static_cast<uint8_t>(mode & 0x73), &h)) return HFILE_ERROR;
  return h;
}

HFILE _lcreat(LPCSTR path, int attribute) {
  internal::Session& s = S();
  int h = -1;
  if (!path || !s.dos || s.dos->Create(path, static_cast<uint8_t>(attribute & 0x07), &h)) return HFILE_ERROR;
  return h;
}

UINT _lread(HFILE file, void* buffer, UINT size) {
  internal::Session& s = S();
  size_t n = 0;
  // Failure is HFILE_ERROR cast to UINT, so callers must compare with the same cast. A count below
  // `size` is not an error here.
  if (!s.dos || s.dos->Read(file, buffer, size, &n)) return static_cast<UINT>(HFILE_ERROR);
  return static_cast<UINT>(n);
}

UINT _lwrite(HFILE file, const void* data, UINT size) {
  internal::Session& s = S();
  size_t n = 0;
  if (!s.dos || s.dos->Write(file, data, size, &n)) return static_cast<UINT>(HFILE_ERROR);
  return static_cast<UINT>(n);
}

LONG _llseek(HFILE file, LONG offset, int origin) {
  internal::Session& s = S();
  uint32_t pos = 0;
  if (!s.dos || s.dos->Seek(file, origin, offset, &pos)) return -1;
  return static_cast<LONG>(pos);
}

HFILE _lclose(HFILE file) {
  internal::Session& s = S();
  return s.dos && s.dos->Close(file) == 0 ? 0 : HFILE_ERROR;
}

// An empty function turns the box off, and a search that fails then ends OpenFile at once. The
// answer belongs to the session and goes with it.
void SetOpenFilePrompt(std::function<bool(std::string_view)> answer) { S().open_file_prompt = std::move(answer); }
void SetCriticalErrorBox(std::function<bool(int, bool)> answer) { S().critical_error_box = std::move(answer); }

// Returns the DOS critical error answers, 1 for retry and 3 for fail. It can be called with no
// session running and then says fail, as it does when the task's error mode forbids the box.
int AnswerCriticalError(int drive, bool writing) {
  internal::Session* s = internal::SessionOrNull();
  if (!s || (ErrorModeOf(*s) & SEM_FAILCRITICALERRORS) || !s->critical_error_box) return 3;
  return s->critical_error_box(drive, writing) ? 1 : 3;
}

// --- Directories, drives, environment ---------------------------------------------------------------

namespace {

UINT CopyOut(const std::string& s, LPSTR buffer, UINT size) {
  // Nothing is copied unless the terminator fits too. "C:\WINDOWS" has 10 characters: a size of 11
  // copies it and returns 10, a size of 10 leaves the buffer alone and returns 11. A result not
  // below `size` thus means failure.
  if (s.size() + 1 > size) return static_cast<UINT>(s.size() + 1);   // the size needed
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return static_cast<UINT>(s.size());
}

std::string NoTrailingSlash(std::string d) {
  // A root such as "C:\" is 3 characters long and keeps its backslash, without which it would name
  // the drive's current directory.
  if (d.size() > 3 && d.back() == '\\') d.pop_back();
  return d;
}

}  // namespace

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
  return CopyOut(NoTrailingSlash(S().settings.windows_dir), buffer, size);
}

UINT GetSystemDirectory(LPSTR buffer, UINT size) {
  return CopyOut(NoTrailingSlash(S().settings.system_dir), buffer, size);
}

UINT GetDriveType(int drive) {
  // Drives count from 0 for A, so 25 is Z.
  if (drive < 0 || drive >= 26 || !S().dos) return 0;
  const int t = S().dos->DriveType(drive);
  return t >= 2 && t <= 4 ? static_cast<UINT>(t) : 0;
}

LPSTR GetDOSEnvironment() {
  internal::Session& s = S();
  s.environment = s.dos ? s.dos->Environment() : std::string();
  // The block is a run of zero-terminated strings closed by one more zero. "A=1" without a
  // terminator gets two zeros, and an empty environment becomes two zeros.
  if (s.environment.empty() || s.environment.back() != '\0') s.environment.push_back('\0');
  s.environment.push_back('\0');
  // Points into the session's string: the next call may move or overwrite it, and EndSession frees
  // it.
  return s.environment.data();
}

}  // namespace win
