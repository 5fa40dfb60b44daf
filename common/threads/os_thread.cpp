// Cooperative threads and counting semaphores (see os_thread.h).
#include "common/threads/os_thread.h"

#include <cstdio>
#include <new>

#include "platform/dos/pc/pc.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN

namespace {

constexpr win::UINT kBlockFlags = win::GMEM_MOVEABLE | win::GMEM_SHARE | win::GMEM_ZEROINIT;

struct State {
  OS_tThread* current = nullptr;   // null while the layer is not started
  OS_tThread* main = nullptr;
  sys::Stack* main_stack = nullptr;   // the task's stack the main thread runs on
  int16_t count = 0;               // threads in the ring
  int16_t next_thread_id = 1;
  OS_tThread* ending = nullptr;    // the block being ended (not kept on a stack being freed)
  bool resumed_by_kill = false;    // the switch came from an ending thread: no end test
  OS_tSem* sems = nullptr;
  int16_t next_sem_id = 1;
  bool win_version_noted = false;
  uint16_t win_version = 0;
};
thread_local State g;

template <typename T>
T* AllocBlock() {
  const win::HGLOBAL h = win::GlobalAlloc(kBlockFlags, sizeof(T));
  if (!h) return nullptr;
  void* p = win::GlobalLock(h);
  if (!p) {
    win::GlobalFree(h);
    return nullptr;
  }
  T* b = new (p) T{};
  b->handle = h;
  return b;
}

void FreeThreadBlock(OS_tThread* t) {
  const win::HGLOBAL h = t->handle;
  win::GlobalUnlock(h);
  win::GlobalFree(h);
}

sys::Stack* StackOf(const OS_tThread* t) { return t->stack ? t->stack : g.main_stack; }

// Lets time move and other tasks run where no thread switch happened: a spinning Windows
// program polls its queue; a stack that is no task's idles.
void Poll() {
  sys::Stack* here = sys::CurrentStack();
  if (win::SessionRunning() && here && here == g.main_stack) {
    win::MSG msg;
    win::PeekMessage(&msg, win::GetDesktopWindow(), 0, 0, win::PM_NOREMOVE);
  } else {
    sys::Idle();
  }
}

// OS_Yield, or a poll when nothing else ran (a lone thread, a critical section).
void Pause() {
  const uint64_t before = sys::StackSwitchCount();
  OS_Yield();
  if (sys::StackSwitchCount() == before) Poll();
}

// Makes `to` the current thread and runs it; returns when this thread is switched to again.
void SwitchTo(OS_tThread* to) {
  OS_tThread* self = g.current;
  g.current = to;
  if (to == self) return;
  sys::SwitchStack(StackOf(to));
}

// Step 5 of the switch: the thread to run next.
OS_tThread* ChooseNext() {
  OS_tThread* c = g.current;
  if (c->end_pending) return c;
  for (OS_tThread* t = c->next; t != c; t = t->next) {
    if (t->suspend == 0 || t->end_pending) return t;
  }
  return c;   // nobody else can run
}

// Undoes the wait of a thread that is ended inside OS_WaitSem.
void AbandonWait(OS_tThread* t) {
  if (t->wait_sem) --t->wait_sem->waiters;
  if (t->wait_timer) win::KillTimer(0, t->wait_timer);
  t->wait_sem = nullptr;
  t->wait_timer = 0;
}

void Unlink(OS_tThread* t) {
  t->prev->next = t->next;
  t->next->prev = t->prev;
}

// The body of every thread's stack, entered at the first switch into it: runs the entry and
// ends the thread as OS_ExitThread(0) does.
void ThreadMain(void* arg) {
  OS_tThread* self = static_cast<OS_tThread*>(arg);
  g.resumed_by_kill = false;   // a first entry does not return from an OS_Yield
  self->entered = 1;
  if (!self->end_pending) self->entry(self->arg);
  OS_ExitThread(0);
}

}  // namespace

// --- Threads ------------------------------------------------------------------------------------

OS_tThread* OS_AllocThread(uint32_t stack_bytes) {
  OS_tThread* t = AllocBlock<OS_tThread>();
  if (!t) return nullptr;
  t->id = g.next_thread_id++;
  ++g.count;
  if (stack_bytes == 0) {
    g.main = g.current = t;
    g.main_stack = sys::CurrentStack();
    t->next = t->prev = t;
    return t;
  }
  t->stack_bytes = stack_bytes + OS_kStackSlackBytes;
  t->stack = sys::StackCreate(&ThreadMain, t, t->stack_bytes);
  if (!t->stack) {
    --g.count;
    FreeThreadBlock(t);
    return nullptr;
  }
  OS_tThread* c = g.current;
  t->prev = c;
  t->next = c->next;
  c->next->prev = t;
  c->next = t;
  return t;
}

int16_t OS_InitThreadStack(OS_tThread* thread, OS_tEntry entry, void* arg, uint32_t) {
  thread->entry = entry;
  thread->arg = arg;
  return 0;
}

int16_t OS_InitThreads() {
  if (g.current) return 0;   // already started: the ring stays as it is
  if (!sys::CurrentStack() || !win::SessionRunning()) return -1;
  OS_DetectWinVersion();
  if (!OS_AllocThread(0)) return -1;
#ifdef KV_TARGET_PUMPW
  win::SetErrorMode(OS_kPumpErrorMode);
#endif
  return 0;
}

int16_t OS_KillAllThreads() {
  if (!g.current) return OS_kNotStarted;
  if (g.current != g.main) return OS_kBusy;
  for (OS_tThread* t = g.main->next; t != g.main; t = t->next) t->end_pending = 1;
  OS_Yield();
  // Threads that did not get to end (never chosen) go with the layer: their stacks are
  // killed without unwinding and their blocks freed.
  while (g.main->next != g.main) {
    OS_tThread* t = g.main->next;
    Unlink(t);
    AbandonWait(t);
    if (t->stack) sys::DropStack(t->stack);
    FreeThreadBlock(t);
  }
  FreeThreadBlock(g.main);
  g.current = g.main = nullptr;
  g.main_stack = nullptr;
  g.count = 0;
  return 0;
}

int16_t OS_CreateThread(OS_tEntry entry, uint16_t stack_words, void* arg) {
  if (!g.current || !entry || stack_words == 0) return 0;
  const uint32_t bytes = 2u * stack_words;
  OS_tThread* t = OS_AllocThread(bytes);
  if (!t) return 0;
  OS_InitThreadStack(t, entry, arg, bytes);
  const int16_t id = t->id;   // `t` may be gone once the thread has run
  OS_Yield();
  return id;
}

int16_t OS_KillThread(int16_t id) {
  OS_tThread* t = OS_FindThread(id);
  if (!t) return OS_kNoSuch;
  g.ending = t;
  AbandonWait(t);
  --g.count;
  const bool self = t == g.current;
  OS_tThread* next = t->next;   // the old successor
  Unlink(t);
  if (t == g.main) g.main = nullptr;
  if (!self) {
    if (t->stack) sys::DropStack(t->stack);
    FreeThreadBlock(g.ending);
    g.ending = nullptr;
    return 0;
  }
  // Ending the current thread: run the first ready successor, then leave this stack.
  if (next == t) {
    next = nullptr;   // the ring is empty: the layer counts as not started
  } else {
    OS_tThread* n = next;
    for (int16_t k = 0; k < g.count && n->suspend != 0; ++k) n = n->next;
    if (n->suspend == 0) next = n;
    else if (g.main) next = g.main;
  }
  FreeThreadBlock(g.ending);
  g.ending = nullptr;
  g.current = next;
  if (!next) g.main_stack = nullptr;
  if (next) g.resumed_by_kill = true;
  // Leaves this thread's stack for good (the main thread's is the task's: it stays, parked).
  sys::LeaveStack(next ? StackOf(next) : nullptr);
}

int16_t OS_ExitThread(int16_t id) {
  if (id == 0) {
    if (!g.current) return OS_kNoSuch;
    id = g.current->id;
  }
  return OS_KillThread(id);
}

int16_t OS_SuspendThread(int16_t id) {
  OS_tThread* t = OS_FindThread(id);
  if (!t) return OS_kNoSuch;
  ++t->suspend;
  OS_Yield();
  return 0;
}

int16_t OS_ResumeThread(int16_t id) {
  OS_tThread* t = OS_FindThread(id);
  if (!t) return OS_kNoSuch;
  if (t->suspend > 0) --t->suspend;
  return 0;
}

void OS_BeginCritical() {
  if (g.current) ++g.current->critical;
}

void OS_EndCritical() {
  if (g.current && g.current->critical > 0) --g.current->critical;
}

int16_t OS_GetThreadId() { return g.current ? g.current->id : OS_kNotStarted; }

void OS_Yield() {
  if (!g.current || g.count == 1) return;
  if (g.current == g.main) {
    win::MSG msg;   // lets the other Windows tasks run; takes nothing
    win::PeekMessage(&msg, win::GetDesktopWindow(), 0, 0, win::PM_NOREMOVE);
  }
  if (!g.current || g.count == 1) return;
  if (g.current->critical != 0) return;
  SwitchTo(ChooseNext());
  if (g.resumed_by_kill) {
    g.resumed_by_kill = false;
    return;
  }
  if (g.current && g.current->end_pending) OS_KillThread(g.current->id);
}

uint32_t OS_Sleep(uint16_t ms) {
  if (ms == 0) return 0;
  const win::DWORD start = win::GetTickCount();
  while (true) {
    const win::DWORD d = win::GetTickCount() - start;
    if (static_cast<int32_t>(d) >= 0 && d >= ms) return d;
    Pause();
  }
}

OS_tThread* OS_FindThread(int16_t id) {
  if (!g.current) return nullptr;
  OS_tThread* t = g.current;
  do {
    if (t->id == id) return t;
    t = t->next;
  } while (t != g.current);
  return nullptr;
}

OS_tThread* OS_FindThreadByTimer(uint16_t timer) {
  if (!g.current) return nullptr;
  OS_tThread* t = g.current;
  do {
    if (t->timer == timer) return t;
    t = t->next;
  } while (t != g.current);
  return nullptr;
}

int16_t OS_ThreadCount() { return g.current ? g.count : 0; }

uint32_t OS_ThreadStackBytes(int16_t id) {
  const OS_tThread* t = OS_FindThread(id);
  return t ? t->stack_bytes : 0;
}

void OS_ResetLayer() { g = State{}; }

// --- Versions -----------------------------------------------------------------------------------

void OS_DetectWinVersion() {
  dos::Regs r;
  r.ax = 0x1600;   // the enhanced-mode installation check; AL stays 0 when nobody answers
  if (dos::Pc* pc = dos::ThisPc()) pc->Int(0x2F, r);
  const uint8_t major = r.al();
  const uint8_t minor = r.ah();
  if ((major & 0x7F) == 0) g.win_version = 0x0300;
  else if (major == 0x01 || major == 0xFF) g.win_version = 0x0200;
  else g.win_version = static_cast<uint16_t>(major << 8 | minor);
  g.win_version_noted = true;
}

int16_t OS_GetWinVersion(uint16_t* version) {
  if (!g.win_version_noted) return OS_kNotStarted;
  *version = g.win_version;
  return 0;
}

uint16_t OS_GetDosVersion() { return static_cast<uint16_t>(win::GetVersion() >> 16); }

// --- Semaphores ---------------------------------------------------------------------------------

int16_t OS_AllocSem() {
  OS_tSem* s = AllocBlock<OS_tSem>();
  if (!s) return 0;
  s->id = g.next_sem_id++;
  s->next = g.sems;
  g.sems = s;
  return s->id;
}

OS_tSem* OS_FindSem(int16_t id) {
  for (OS_tSem* s = g.sems; s; s = s->next) {
    if (s->id == id) return s;
  }
  return nullptr;
}

int16_t OS_FreeSem(int16_t id) {
  OS_tSem* s = OS_FindSem(id);
  if (!s) return OS_kNoSuch;
  if (s->waiters != 0) return OS_kBusy;
  for (OS_tSem** p = &g.sems; *p; p = &(*p)->next) {
    if (*p == s) {
      *p = s->next;
      break;
    }
  }
  const win::HGLOBAL h = s->handle;
  char line[40];
  if (const win::BOOL left = win::GlobalUnlock(h)) {
    std::snprintf(line, sizeof line, "\nReturn from UNLOCK = %d", left & 0xFF);
    win::WriteStdout(line);
  }
  if (win::GlobalFree(h) != 0) win::WriteStdout("\nError in Freeing");
  return 0;
}

int16_t OS_SetSem(int16_t id) {
  OS_tSem* s = OS_FindSem(id);
  if (!s) return OS_kNoSuch;
  ++s->count;
  return 0;
}

int16_t OS_ClearSem(int16_t id) {
  OS_tSem* s = OS_FindSem(id);
  if (!s) return OS_kNoSuch;
  if (s->count > 0) --s->count;
  return 0;
}

int16_t OS_GetSem(int16_t id, uint8_t* value) {
  OS_tSem* s = OS_FindSem(id);
  if (!s) return OS_kNoSuch;
  *value = static_cast<uint8_t>(s->count & 0xFF);
  return 0;
}

int16_t OS_WaitSem(int16_t id, int16_t timeout_ms) {
  OS_tSem* s = OS_FindSem(id);
  if (!s) return OS_kNoSuch;
  if (timeout_ms < 0) return OS_kNotStarted;
  if (s->count == 0) return 0;
  if (!g.current) return OS_kTimedOut;
  ++s->waiters;   // a semaphore with waiters is never freed: `s` stays valid below
  g.current->wait_sem = s;
  if (timeout_ms == 0) {
    while (s->count != 0) Pause();
    --s->waiters;
    g.current->wait_sem = nullptr;
    return 0;
  }
  // MakeProcInstance gives back the procedure itself here, whatever the instance.
  const win::FARPROC proc = win::MakeProcInstance(reinterpret_cast<win::FARPROC>(&V_TIMER), 0);
  const win::UINT timer = win::SetTimer(0, 0, static_cast<win::UINT>(timeout_ms),
                                   reinterpret_cast<win::TIMERPROC>(proc));
  if (timer == 0) {
    --s->waiters;
    g.current->wait_sem = nullptr;
    win::FreeProcInstance(proc);
    return OS_kNoTimer;
  }
  g.current->timer = static_cast<uint16_t>(timer);
  g.current->wait_timer = static_cast<uint16_t>(timer);
  int16_t result = 0;
  while (true) {
    if (s->count == 0) break;
    if (g.current->timer == OS_kTimerFired) {
      result = OS_kTimedOut;
      break;
    }
    win::MSG msg;
    if (win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE)) {
      if (msg.message == win::WM_TIMER && msg.wParam == timer) {
        g.current->timer = OS_kTimerFired;   // this wait's own timer: not dispatched
      } else {
        win::TranslateMessage(&msg);
        win::DispatchMessage(&msg);
      }
    }
    Pause();
  }
  win::KillTimer(0, timer);
  --s->waiters;
  g.current->wait_sem = nullptr;
  g.current->wait_timer = 0;
  win::FreeProcInstance(proc);
  return result;
}

int16_t OS_RequestSem(int16_t id, int16_t timeout_ms) {
  const int16_t r = OS_WaitSem(id, timeout_ms);
  if (r == 0) OS_SetSem(id);
  return r;
}

void V_TIMER(win::HWND, win::UINT, win::UINT timer, win::DWORD) {
  win::KillTimer(0, timer);
  if (OS_tThread* t = OS_FindThreadByTimer(static_cast<uint16_t>(timer))) t->timer = OS_kTimerFired;
}

KV_PROGRAM_END
