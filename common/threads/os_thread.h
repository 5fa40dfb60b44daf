// Cooperative threads and counting semaphores inside one Windows task (the OS_ layer).
//
// Threads are stack contexts of the platform's stack-switch service (platform/sys/sys.h). The
// thread that calls OS_InitThreads (a Windows task) is the main thread and runs on the task's
// own stack; every other thread gets a stack of its own. Exactly one thread of the ring runs at
// a time and gives the processor away only inside OS_Yield (directly, or through OS_Sleep,
// OS_WaitSem, OS_SuspendThread, OS_CreateThread), where the layer switches straight to the
// chosen thread's stack. The other Windows tasks run only when the main thread yields (its
// OS_Yield polls the message queue without taking).
//
// Stacks: the size a caller asks for (16-bit words) is kept in the thread block for the
// layer's own figures (OS_ThreadStackBytes); the context that carries the thread has the
// platform's real stack, which is larger. A thread that ends itself leaves its stack, which
// the platform frees after the switch away from it; a thread ended by another thread is
// dropped without unwinding. Code that a thread may be ended in therefore holds no owning locals
// (strings, vectors, smart pointers) across a yield: this layer keeps its own state in plain
// thread blocks and module state, and its callers must do the same across any call that can
// yield.
//
// Results: 0 success; -1 no such thread or semaphore; -2 layer not started (or no Windows
// version noted, or a negative time-out); -3 timed out (or a wait needed while not started);
// -4 semaphore busy at free, or OS_KillAllThreads from a thread other than the main one;
// -5 no Windows timer for a timed wait.
//
// Not started -> OS_InitThreads -> started -> OS_KillAllThreads (main thread) -> not started.
// Semaphores do not depend on the thread layer and survive it. Both need the Windows session
// of the calling machine (their blocks are Windows global memory).
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/sys/sys.h"
#include "platform/win16/types.h"

KV_PROGRAM_BEGIN

// --- Types ------------------------------------------------------------------------------------

// A thread's entry: one far pointer argument. A return from it ends the thread.
using OS_tEntry = void (*)(void* arg);

// Result values.
constexpr int16_t OS_kOk = 0;
constexpr int16_t OS_kNoSuch = -1;
constexpr int16_t OS_kNotStarted = -2;
constexpr int16_t OS_kTimedOut = -3;
constexpr int16_t OS_kBusy = -4;
constexpr int16_t OS_kNoTimer = -5;

// The timer field's value once the wait's timer has fired.
constexpr uint16_t OS_kTimerFired = 0xFFF1;
// The error mode the pump's build sets at start (fail critical errors, no open-file box).
constexpr win::UINT OS_kPumpErrorMode = 0x8001;
// Stack sizes a thread block adds to its request, in bytes.
constexpr uint32_t OS_kStackSlackBytes = 10;

// Thread block: one per thread, Windows global memory (moveable, shareable, zero-filled),
// locked for the thread's lifetime.
struct OS_tThread {
  sys::Stack* stack;         // the stack context carrying the thread; null for the main thread
  int16_t id;                // from 1 (the main thread), never reused
  OS_tThread* next;          // the ring
  OS_tThread* prev;
  uint32_t stack_bytes;      // the stack asked for: 2 * words + OS_kStackSlackBytes; 0 main
  win::HGLOBAL handle;            // the block's own memory handle
  uint8_t critical;          // OS_BeginCritical nesting; not switched out while above 0
  uint8_t end_pending;       // 1 once OS_KillAllThreads marked the thread
  uint16_t timer;            // the Windows timer of the latest timed wait; OS_kTimerFired
  int16_t suspend;           // skipped by the scheduler while above 0
  uint8_t entered;           // the thread's stack has been switched into once
  struct OS_tSem* wait_sem;  // the semaphore of the wait in progress, else null
  uint16_t wait_timer;       // the Windows timer of the timed wait in progress, else 0
  OS_tEntry entry;
  void* arg;
};

// Semaphore: Windows global memory (moveable, shareable, zero-filled), linked in the layer's
// list of semaphores.
struct OS_tSem {
  win::HGLOBAL handle;            // the block's own memory handle
  int16_t count;             // 0 free; each take adds 1
  int16_t id;                // from 1, never reused
  int16_t waiters;           // threads inside OS_WaitSem on it
  OS_tSem* next;
};

// --- Threads ----------------------------------------------------------------------------------
int16_t OS_InitThreads();
int16_t OS_KillAllThreads();
// 0 when the layer is not started or memory is short, else the new thread's id. The new
// thread runs before this returns, up to its first yield.
int16_t OS_CreateThread(OS_tEntry entry, uint16_t stack_words, void* arg);
int16_t OS_KillThread(int16_t id);
int16_t OS_ExitThread(int16_t id);       // 0: the current thread
int16_t OS_SuspendThread(int16_t id);
int16_t OS_ResumeThread(int16_t id);
void OS_BeginCritical();
void OS_EndCritical();
int16_t OS_GetThreadId();
void OS_Yield();
uint32_t OS_Sleep(uint16_t ms);          // the milliseconds that passed (at least ms)

// Building blocks (also used by the layer's own code and its tests).
OS_tThread* OS_AllocThread(uint32_t stack_bytes);
int16_t OS_InitThreadStack(OS_tThread* thread, OS_tEntry entry, void* arg, uint32_t stack_bytes);
OS_tThread* OS_FindThread(int16_t id);
OS_tThread* OS_FindThreadByTimer(uint16_t timer);
int16_t OS_ThreadCount();                // threads in the ring; 0 when not started
uint32_t OS_ThreadStackBytes(int16_t id);   // the asked-for stack of a thread; 0 none/main
// Forgets every thread and semaphore without freeing them (a new machine or session).
void OS_ResetLayer();

// --- Versions -----------------------------------------------------------------------------------
void OS_DetectWinVersion();
int16_t OS_GetWinVersion(uint16_t* version);
uint16_t OS_GetDosVersion();             // major * 256 + minor

// --- Semaphores ---------------------------------------------------------------------------------
int16_t OS_AllocSem();                   // the id, or 0 when memory is short
int16_t OS_FreeSem(int16_t id);
int16_t OS_SetSem(int16_t id);
int16_t OS_ClearSem(int16_t id);
int16_t OS_GetSem(int16_t id, uint8_t* value);
int16_t OS_WaitSem(int16_t id, int16_t timeout_ms);
int16_t OS_RequestSem(int16_t id, int16_t timeout_ms);
OS_tSem* OS_FindSem(int16_t id);

// The layer's timer procedure (exported under this name).
void V_TIMER(win::HWND hwnd, win::UINT msg, win::UINT timer, win::DWORD time);

KV_PROGRAM_END
