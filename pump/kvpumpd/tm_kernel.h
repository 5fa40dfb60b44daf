// The Thread Manager: KVPumpD's task kernel, serving the OS_ thread and semaphore calls of
// common/threads/os_thread.h on DOS (the same names and signatures, so the pump's engine,
// streams, transfer and server compile unchanged), plus the kernel calls of its own (TM_).
//
// Tasks live in one ring; each has its own stack, its own 128-byte disk transfer area, and its
// own saved PSP and INT 23h/24h vectors, exchanged at every switch. A task gives the processor
// away only where it yields, sleeps, waits for an event or a semaphore, ends, reads a key
// through the BIOS while none is waiting, or when DOS makes its idle call (INT 28h). The timer
// switch exists but is armed only for a task that asked DOS to stay resident (INT 21h 31h).
//
// The kernel hooks twelve vectors (08h 09h 10h 13h 16h 1Ch 21h 23h 24h 25h 26h 28h) to learn
// when a BIOS or DOS service runs (the busy bits), to count ticks, and to turn key waits and
// DOS idle calls into switches. Its own DOS calls during a switch go to the saved INT 21h.
//
// Names: a task and a semaphore are named by the near address of their block in the kernel's
// near heap (a pool of 7000h bytes in one DOS memory block, the program's data segment here),
// so a task id and a semaphore id are 16-bit offsets, positive and never 0.
//
// Results of the OS_ calls on DOS: 0 success, -1 no such task or refused; the semaphore waits
// give 0 (free), 1 (timed out), 2 (no timer record). A time-out of 0 waits without limit; a
// negative time-out returns 2 at once (as the Windows layer refuses it).
//
// Decisions of this kernel beyond the plain description:
//   - OS_KillAllThreads closes, for each other task, only the handles that task opened itself
//     (the kernel watches INT 21h opens, creates, duplicates and closes per task), never the
//     program's shared standard handles;
//   - OS_Sleep counts its ticks in 16 bits (a sleep may be longer than 255 ticks);
//   - the main task cannot end itself with OS_ExitThread (-1): it ends with the kernel.
//
// Threading: the kernel's state is per program on each machine; everything runs on the
// machine's thread.
#pragma once

#include <cstdint>

#include "common/threads/os_thread.h"
#include "platform/dos/pc/memory.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Constants --------------------------------------------------------------------------------
constexpr uint16_t TM_kMagic = 0xDEAD;
constexpr uint16_t TM_kHeapBytes = 0x7000;      // block space of the near heap
constexpr uint16_t TM_kHeapBase = 0x0010;       // the pool's first header in its segment
constexpr uint16_t TM_kHeader = 10;             // block header: prev far, next far, size
constexpr uint16_t TM_kDtaBytes = 128;
constexpr uint16_t TM_kTaskBlockBytes = 64;     // the task block's room in the near heap
constexpr uint16_t TM_kTimerBytes = 10;         // ticks left, ticks at start, id, link (far)
constexpr uint16_t TM_kMinDosVersion = 0x0301;
constexpr uint16_t TM_kDefaultSlice = 2;
constexpr uint16_t TM_kDefaultMinAge = 0;

// Busy bits.
constexpr uint16_t TM_kBusyKeyboardIrq = 0x0001;
constexpr uint16_t TM_kBusyVideo = 0x0002;
constexpr uint16_t TM_kBusyDisk = 0x0004;
constexpr uint16_t TM_kBusyKeyboard = 0x0010;
constexpr uint16_t TM_kBusyDos = 0x0020;
constexpr uint16_t TM_kBusyAbsRead = 0x0040;
constexpr uint16_t TM_kBusyAbsWrite = 0x0080;
constexpr uint16_t TM_kBusyIdle = 0x0100;       // cancels 0020h and itself
constexpr uint16_t TM_kBusyInIdle = 0x2000;     // global: cancels 4000h and itself
constexpr uint16_t TM_kBusyInDos = 0x4000;
constexpr uint16_t TM_kBusyCritErr = 0x8000;

// Task flags.
constexpr uint16_t TM_kResident = 0x0001;

constexpr int TM_kHooks = 12;

// --- Task block ---------------------------------------------------------------------------------
// The host side of a task: the fields of the task block, and the stack context that carries it.
struct TM_tTask {
  uint16_t self;               // its near address (the task's name)
  uint16_t next, prev;         // the ring, by near address
  uint16_t stack;              // its stack's block in the near heap; 0 for the main task
  uint16_t dta;                // its 128-byte transfer area; 0 for the main task
  bool default_schedule;       // the default schedule source (slice 2, minimum age 0)
  uint16_t flags;              // TM_kResident
  bool waiting;                // a wait flag is set
  dos::FarPtr wait_flag;       // while the byte is not 0, the task waits
  bool has_counter;
  dos::FarPtr wait_counter;    // ... unless this 16-bit counter is 0
  uint16_t magic;              // TM_kMagic while live
  uint16_t ticks_run;
  uint16_t min_age;
  uint16_t slice;
  uint16_t age;
  uint16_t slice_ticks;
  uint16_t lock;               // nested critical sections
  uint16_t busy;               // busy bits of the services it is inside of
  dos::FarPtr saved_dta;
  uint16_t saved_psp;
  dos::FarPtr saved_int23, saved_int24;
  // Host side.
  sys::Stack* context;         // null for the main task (it runs on the program's stack)
  OS_tEntry entry;
  void* arg;
  uint32_t handles;            // bit n: the task opened handle n and has not closed it
  uint16_t timer_id;           // the timer record of the timed wait in progress, else 0
};

// --- Kernel calls -------------------------------------------------------------------------------
void TM_SetTaskSchedule(uint16_t slice, uint16_t min_age);
// Waits until the byte at `flag` is 0 or, with a counter, until the counter is 0; the caller
// re-checks its condition when this returns.
void TM_WaitEvent(dos::FarPtr flag, const dos::FarPtr* counter);
// The near heap: near addresses in the kernel's data segment, 0 when nothing fits.
uint16_t TM_Alloc(uint16_t bytes);
uint16_t TM_Calloc(uint16_t count, uint16_t size);
void TM_Free(uint16_t block);
uint16_t TM_DataSegment();     // the near heap's segment; 0 before the first allocation

// --- Inspection (tests, the console) ---------------------------------------------------------------
bool TM_IsOpen();
uint16_t TM_CurrentTask();
uint16_t TM_MainTask();
const TM_tTask* TM_Task(uint16_t task);
int TM_TaskCount();
uint16_t TM_Ticks();
uint16_t TM_GlobalBusy();
// The vector the kernel hooked at index i (0..11), and its handler.
uint8_t TM_HookVector(int i);
dos::FarPtr TM_HookHandler(int i);
// The near heap's free list: number of blocks and bytes of their data; a block's size.
int TM_HeapFreeBlocks();
uint32_t TM_HeapFreeBytes();
uint16_t TM_HeapBlockSize(uint16_t block);
// The first free block's near address and size (the lowest address).
uint16_t TM_HeapFirstFree(uint16_t* size);
int TM_TimerCount();

// The switch rule: true when the combined busy bits, after the two cancelling rules, forbid a
// switch. `global` and `task` are busy words; the flags are DOS's critical-error and InDOS.
bool TM_BusyForbids(uint16_t global, uint16_t task, bool crit_err, bool in_dos);
// The whole test of the timer switch: no interrupt in service and TM_BusyForbids false.
bool TM_SafeToSwitch();
// True when INT 21h function `ah` is one the kernel marks busy.
bool TM_IsMarkedDosFunction(uint8_t ah);
// Ticks for milliseconds: (ms + 54) / 55.
constexpr uint16_t TM_MsToTicks(uint16_t ms) { return static_cast<uint16_t>((ms + 54u) / 55u); }

KV_PROGRAM_END
