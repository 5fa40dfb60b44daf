// What system code may touch besides the emulated APIs: the C run-time calls it makes for
// interrupts and time, the timer tick count, and a stack-switch service for its cooperative
// threads. This header is the whole of that contract.
//
// System code (common/, netlib/, tsiface/, pump/, admin/, setup/, nodeprep/, outside their
// tests/ folders) includes these platform headers and no others; tools/lint reads this list
// (each entry a comment line that starts with the path) and checks every include:
//   platform/sys/sys.h                 this contract
//   platform/sys/program.h             the program build's namespace (KV_PROGRAM_BEGIN/END)
// Windows as programs see it (KERNEL, USER, GDI):
//   platform/win16/types.h             types, handles, messages, styles, flags
//   platform/win16/kernel.h            KERNEL: modules, tasks, files, profiles, time
//   platform/win16/memory.h            global and local memory
//   platform/win16/user.h              USER: windows, messages, timers
//   platform/win16/gdi.h               GDI
//   platform/win16/text.h              the text calls (lstrcmpi, wsprintf, AnsiUpper...)
//   platform/win16/profile.h           profiles
//   platform/win16/resource.h          resources
//   platform/win16/dialog.h            dialogs
//   platform/win16/controls/controls.h the standard controls' messages and styles
//   platform/win16/menu.h              menus
//   platform/win16/msgbox.h            MessageBox, MessageBeep, WinHelp
//   platform/win16/clipboard.h         the clipboard
//   platform/win16/focus.h             capture, keyboard state, cursor
//   platform/win16/mdi.h               the multiple-document interface (MDI client, defaults)
// The GUI toolkit as its programs see it (XVTW.DLL over Windows):
//   platform/xvt/xvt.h                 windows, events, controls, menus, timers, drawing, memory
// NetWare as programs see it (the client libraries, the request block they fill in):
//   platform/netware/client/nwipxspx.h the Windows IPX/SPX library
//   platform/netware/client/nwnetapi.h the Windows NetWare calls (bindery, connections)
//   platform/netware/client/doslib.h   the DOS client library
//   platform/netware/ipx/ecb.h         the event control block and completion codes
//   platform/netware/client/shell.h    NWNETAPI's connection, drive and trustee calls
//   platform/netware/client/diag.h     the client libraries' IPX diagnostics
// The installers' Windows libraries:
//   platform/winlibs/lzexpand.h        LZEXPAND: compressed-file expansion
//   platform/winlibs/ddeml.h           DDEML
//   platform/winlibs/bwcc.h            the custom-control library's calls
//   platform/winlibs/commdlg.h         the common dialogs
// The PC and DOS as DOS programs see them (interrupts, memory by address, DOS's tables):
//   platform/dos/pc/pc.h               software interrupts, ports, the machine's PC
//   platform/dos/pc/regs.h             the register set of a software interrupt
//   platform/dos/pc/memory.h           memory by segment and offset
//   platform/dos/pc/bda.h              the BIOS data area
//   platform/dos/kernel/layout.h       the tables programs read (PSP, MCB, ...)
//   platform/dos/kernel/find_record.h  the find record of 4Eh/4Fh
//   platform/dos/kernel/errors.h       DOS error numbers
//   platform/dos/crt/crt.h             the DOS C run time
// Files that build worlds from outside every machine (scenarios, installing programs for a
// test) are no system code: tools/lint/includes_allow.txt names them with reasons.
//
// System code never names the simulator (its machines, fibers, clocks or worlds): everything
// it needs from the machine it runs on comes through a header above, as on the real PC.
//
// Each call acts on the machine of the calling thread. On a thread that is no machine's (a unit
// test's own thread) the interrupt calls do nothing, the clocks read 0 and the zone is UTC, and
// no stack context exists.
//
// Interrupts
//   The machine has an interrupt flag. Hardware events (network completions, timer ticks,
//   keystrokes) wait while it is clear and are taken at the next point where a running program
//   can be interrupted with the flag set: the entry of a platform call, _enable(), and
//   InterruptWindow(). An event's handler runs to its end on the current stack with the flag
//   clear. On the real processor any instruction boundary is such a point; here a loop that
//   spins on memory filled at interrupt time (an ECB's in-use byte) must offer one each turn.
//
// Time
//   Every clock changes only at the machine's timer tick (18.2 Hz), as the real machine's do.
//   time() is calendar time in seconds since 1970 UTC; localtime() and mktime() convert it
//   with a time zone and daylight-saving rule, LocalZone() being the one the machine's DOS
//   holds (its TZ). TickCount() counts timer ticks since power-on.
//
// Stack contexts (the cooperative threads' switch)
//   On the real machine a cooperative thread switch is a few instructions of the program's
//   own: save the registers, load another stack pointer, restore that stack's registers. This
//   service stands for those instructions. A context is a stack with a saved state; CurrentStack() is the one
//   the caller runs on (a Windows task's own stack, or one made here). StackCreate() makes a
//   context whose first switch-in calls entry(arg). SwitchStack() saves the caller's context
//   and resumes another; it returns only when some later SwitchStack() or LeaveStack() names
//   the caller's context again, whatever else runs on the machine meanwhile (Windows switches
//   tasks on stacks of its own). Code keeps its identity across the switch: a Windows task that
//   switches to a made context is still that task there, and may take, translate and dispatch
//   its messages from it. LeaveStack() ends the caller's context for good; DropStack()
//   ends another one. An ended context is not unwound: code that can be ended holds no owning
//   locals across a switch. The stack size asked for is kept only for the caller's own
//   figures; the real stack is larger (at least 64 KiB).
//
//       StackCreate ──► made ──(first SwitchStack/LeaveStack to it)──► entry(arg) runs
//       running ──SwitchStack(other)──► saved ──(SwitchStack/LeaveStack to it)──► running
//       running ──LeaveStack(next)──► ended    saved/made ──DropStack──► ended
#pragma once

#include <cstdint>

#include "platform/dos/kernel/localtime.h"

namespace sys {

// --- Interrupts (the run time's _disable and _enable) --------------------------------------------

void _disable();                 // CLI: hardware events wait
void _enable();                  // STI: events that are due are taken here
bool InterruptsEnabled();        // the flag as PUSHF shows it; false on no machine

// A point where the running program can be interrupted: events that are due are taken when the
// flag is set. A busy-wait loop calls it each turn; a long run of them lets the clock move on
// to its next tick, as the real processor's spinning takes time.
void InterruptWindow();

// --- Time (the run time's time, localtime and mktime; the timer tick count) -----------------------

using time_t = int32_t;          // calendar seconds since 1970-01-01 00:00 UTC

// The run time's broken-down time (struct tm).
struct tm {
  int tm_sec = 0, tm_min = 0, tm_hour = 0;
  int tm_mday = 1;               // 1..31
  int tm_mon = 0;                // 0..11
  int tm_year = 70;              // years since 1900
  int tm_wday = 0;               // 0 = Sunday
  int tm_yday = 0;               // 0 = 1 January
  int tm_isdst = 0;              // >0 daylight time, 0 standard, <0 unknown (for mktime)
};

using TimeZone = dos::TimeZone;  // offset from UTC, daylight-saving rule, names
using DstRule = dos::DstRule;

time_t time(time_t* out = nullptr);          // also stored in *out when given
tm localtime(time_t t, const TimeZone& zone);
// Local broken-down time to calendar time, normalising out-of-range fields into *t (weekday,
// day of year and the daylight flag included); tm_isdst < 0 lets the zone's rule decide.
// -1 when the time lies before 1970 or past the 32-bit range (January 2038).
time_t mktime(tm* t, const TimeZone& zone);
// The zone of the machine's DOS (set from TZ at boot); UTC without daylight saving when the
// machine runs no DOS.
const TimeZone& LocalZone();

// Timer ticks since power-on (18.2 a second, 1092 a minute), 32 bits, wrapping.
uint32_t TickCount();

// --- Stack contexts ------------------------------------------------------------------------------

struct Stack;                    // a stack context; opaque

using StackEntry = void (*)(void* arg);

// The context the caller runs on; null on no machine or outside any context (the machine's
// own start-up stack).
Stack* CurrentStack();
// A new context of at least `stack_bytes`, entering entry(arg) at its first switch-in; a
// return from entry ends the context as LeaveStack(nullptr) does. Null when no stack could be
// had.
Stack* StackCreate(StackEntry entry, void* arg, uint32_t stack_bytes);
// Saves the caller's context and resumes `to` (not the caller's, not ended). Returns when the
// caller's context is resumed by name.
void SwitchStack(Stack* to);
// Ends the caller's context and resumes `next` (when not null) at the machine's next turn to
// run it. A context made by StackCreate is freed; a task's own stack stays, never resumed.
[[noreturn]] void LeaveStack(Stack* next);
// Ends a context that is not the caller's, without unwinding it, and frees its stack.
void DropStack(Stack* s);
// Stack switches the machine has made so far, Windows' task switches included: a loop that
// yields can tell whether anything else ran.
uint64_t StackSwitchCount();

// --- Idle -----------------------------------------------------------------------------------------

// The caller has nothing to do until an interrupt, the clock or another context changes
// something it polls. Contexts that are ready run first; when none is, the machine waits for
// its next event or timer tick (the real processor spun that long).
void Idle();

}  // namespace sys
