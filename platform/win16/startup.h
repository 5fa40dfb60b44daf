// Starting and ending Windows as WIN does: the session comes up, the programs of WIN.INI's
// [windows] "load=" (minimized) and "run=" (normal show state) lines start, each with an empty
// command line; exiting asks every top-level window (QueryEndSession) and ends the session
// when all agree.
//
// WIN at the DOS prompt (InstallWin)
//   1. "/S" chooses standard mode, "/3" enhanced mode (else the setting); a further word is
//      a program to start after WIN.INI's.
//   2. INT 2Fh AX=1605h down the multiplex chain with DI = the Windows version (0x030A),
//      DX bit 0 set for standard mode, CX = 0, ES:BX and DS:SI 0:0. A resident program that
//      returns CX non-zero stops the start: 1606h follows and WIN returns to the prompt.
//   3. Windows hooks INT 2Fh (AX=1600h from a Windows task in enhanced mode answers AL = major,
//      AH = minor) and INT 24h (critical errors: SEM_FAILCRITICALERRORS fails them, else the
//      critical-error box answers), makes the machine's first megabyte reachable through
//      selectors and starts the session on the DOS machine (MachineDos).
//   4. The shell of SYSTEM.INI's [boot] "shell=" line starts first (none when the line is
//      missing or empty), then the programs of WIN.INI (and the operator's on_started).
//      Windows ends on an operator's exit request once every top-level window agrees (a
//      refusal keeps it running), when a program's ExitWindows is agreed to, when the shell
//      ends, or, without a shell and with end_when_idle set, when its last program has ended.
//   5. The hooks come off, INT 2Fh AX=1606h (DX as in 1605h), and the prompt returns.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"

namespace win {

struct StartedProgram {
  std::string name;               // as the line gave it
  UINT result = 0;                // WinExec's result
};

// Starts the shell named by SYSTEM.INI's [boot] "shell=" line (the whole line is its command
// line) in a running session; an empty name when there is none. `task` gets the shell's task
// (0 when it did not start or has already ended).
StartedProgram StartShell(HTASK* task);

// Starts the session and the programs of WIN.INI (the first "load" and "run" keys of the first
// [windows] section, names separated by blanks). Called from a fiber that is no task.
std::vector<StartedProgram> StartWindows(sim::Machine& machine, const Settings& settings, DosSide* dos);
// The programs of WIN.INI in a running session (what StartWindows does after the start).
std::vector<StartedProgram> RunWinIniPrograms();
// Runs the exit protocol in a task of its own; when every window agrees, ends the session and
// returns true. Called from a fiber that is no task.
bool ExitWindows();
// ExitWindows as a program calls it: runs the exit protocol in the calling task; FALSE when a
// window refused. When all agree it does not return: no task runs again, and whoever runs the
// session (WIN, a test waiting for ExitWindowsAgreed) ends it. `return_code` is kept
// (ExitWindowsReturnCode); restarting Windows or the machine is not done.
BOOL ExitWindows(DWORD return_code, UINT reserved);
bool ExitWindowsAgreed();
DWORD ExitWindowsReturnCode();

// --- WIN at the DOS prompt ------------------------------------------------------------------------
struct WinConfig {
  Settings settings;              // the mode may be changed by WIN's switches
  bool end_when_idle = true;      // Windows ends when its last program has ended
  // The display the session shows, as its display driver sets it up (none: the screen as it
  // is configured on the machine, 640x480 in 16 colours unless a test set it).
  std::optional<ScreenConfig> screen;
  // The operator at the machine: runs on WIN's own fiber (no task) once the programs of
  // WIN.INI and of the command line have started, and may wait there (WaitFromOutside), start
  // tasks and end Windows (ExitWindows, EndSession). When it returns with Windows still
  // running, WIN goes on as without it.
  std::function<void()> on_started;
};

// Makes WIN at the calling machine's DOS prompt start Windows (dos::SetWindowsStarter); the
// DOS machine must be booted.
void InstallWin(const WinConfig& config);
// An operator's request to end Windows; WIN runs the exit protocol at its next turn.
void RequestExitWindows();
// What the last WIN did, for tests: the programs it started, whether a resident program
// refused the start.
struct WinRun {
  std::vector<StartedProgram> started;
  StartedProgram shell;           // SYSTEM.INI's shell=; an empty name for none
  bool refused = false;
  bool ended = false;             // the session ended and WIN returned
};
const WinRun& LastWinRun();

}  // namespace win
