// The command interpreter (a COMMAND.COM stand-in) and booting: the primary process with its
// own Ctrl-Break and critical-error handlers, a prompt read through DOS buffered input, internal
// commands, programs run by name from the current directory and PATH, and batch files
// (AUTOEXEC.BAT at boot).
//
// Internal commands: REM, ECHO (ON, OFF, text, "ECHO."), SET, PATH, PROMPT, CD/CHDIR, "X:",
// PAUSE, GOTO, CLS, VER, EXIT (ends a batch file), WIN (the Windows starter hook), and the
// file commands DIR (/W, /P), TYPE, COPY, DEL/ERASE, REN/RENAME, MD/MKDIR, RD/RMDIR, VOL,
// DATE and TIME (shown; a new value is refused, the machine's clock is not set). A line
// starting with "@" is not echoed; ":" lines are labels. "> FILE" and ">> FILE" send a
// line's standard output to a file (created, or appended to), for internal commands and
// programs alike.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/kernel/kernel.h"
#include "platform/dos/pc/pc.h"

namespace dos {

// --- Types ---------------------------------------------------------------------------------

struct BootConfig {
  PcConfig pc;
  DosConfig dos;
  std::vector<std::string> env = {"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G"};
};

struct ShellOptions {
  bool run_autoexec = true;
  // Called once AUTOEXEC.BAT has run, before the first prompt.
  std::function<void()> after_autoexec;
  // Checked before each prompt: true ends the interpreter's loop.
  std::function<bool()> stop;
};

// --- Boot and the interpreter --------------------------------------------------------------------

// Powers the PC on, installs DOS and creates the interpreter's process (on the machine's
// thread, inside a fiber). Returns the PC.
Pc* Boot(sim::Machine& machine, const BootConfig& cfg);
// The interpreter: AUTOEXEC.BAT of the boot drive, then the prompt loop until stop().
void ShellRun(const ShellOptions& opts);
// Runs one command line as typed at the prompt.
void ShellExecute(std::string_view line);
// Runs a batch file; false when it cannot be read.
bool ShellRunBatch(std::string_view path, std::string_view args = "");
uint16_t ShellPsp();

// --- Windows start (a later layer) -------------------------------------------------------------

// What WIN runs; without one, WIN is "Bad command or file name".
void SetWindowsStarter(std::function<void(std::string_view tail)> starter);
// The INT 2Fh broadcasts that resident programs see around a Windows session.
void BroadcastWindowsStart(Regs& r);   // AX = 1605h through the chain
void BroadcastWindowsExit(Regs& r);    // AX = 1606h

}  // namespace dos
