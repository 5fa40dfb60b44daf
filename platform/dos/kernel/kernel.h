// The DOS kernel of one machine: INT 21h (with InDOS, INT 23h/24h/28h), processes with PSPs,
// memory control blocks and environments, EXEC of program stub files and TSRs, the drive table
// and files (fs.h), local time, and the tables programs read by address (layout.h).
//
// Processes
//   A program is a registered C++ entry (RegisterProgram) named by a stub file (stub_format.h).
//   EXEC (4B00h) runs the child on a fiber of its own while the parent waits inside EXEC; the
//   child's entry returning, 4Ch or 31h end it (its fiber ends without unwinding, so program
//   code holds no owning locals across 4Ch/31h). Ending closes the handles, frees the memory,
//   marks the program's handlers dead and restores INT 22h..24h from the PSP; 31h keeps the
//   memory, handles and handlers.
//   The primary process (the command interpreter) is made by CreatePrimaryProcess and never
//   ends; a Ctrl-Break abort (INT 23h returning CF set) in its console input returns an empty
//   line and raises TakeBreakAbort().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/kernel/errors.h"
#include "platform/dos/kernel/fs.h"
#include "platform/dos/kernel/layout.h"
#include "platform/dos/kernel/localtime.h"
#include "platform/dos/pc/pc.h"

namespace dos {

// --- Types ---------------------------------------------------------------------------------

struct DosConfig {
  uint8_t version_major = 5;       // 30h: 3.30, 5.00; OS/2 answers 10.x and 20.x
  uint8_t version_minor = 0;
  TimeZone tz;                     // the machine's local time
  std::array<DriveConfig, kMaxDrives> drives{};
  int boot_drive = 2;              // C:
  int lastdrive = 0;               // LASTDRIVE as a count (5 = E:; 0: not set, E:); 0Eh reports
                                   // it, or more when drives lie beyond it, at most 26
  uint16_t env_bytes = 1024;       // the primary environment's size
};

// What a program's entry receives.
struct ProgramArgs {
  uint16_t psp = 0;
  std::string path;                // argv[0]: the full path EXEC resolved ("C:\KV\PROG.EXE")
  std::string tail;                // the command tail as in the PSP, without the final CR
  std::vector<std::string> argv;   // path, then the tail split at blanks and tabs
};
// Returns the exit code (its low byte goes to DOS).
using ProgramEntry = std::function<int(const ProgramArgs&)>;

// --- Installation --------------------------------------------------------------------------

// Installs DOS on the PC (on the machine's thread): memory blocks, tables, INT 20h, 21h,
// 23h, 24h, 28h, 2Fh, 1Bh handlers. Becomes the machine's kernel until KernelRemove().
void KernelInstall(Pc& pc, const DosConfig& cfg);
void KernelRemove();
bool KernelInstalled();

// --- Programs ----------------------------------------------------------------------------------

// Registers an entry for stub files that name it (on the machine's thread).
void RegisterProgram(std::string_view name, ProgramEntry entry);
// Creates the primary process (the interpreter): its environment, PSP, standard handles.
uint16_t CreatePrimaryProcess(std::string_view path, const std::vector<std::string>& env);
uint16_t CurrentPsp();
// A number that tells the live process at `psp` from any earlier one that had the same PSP
// segment (the run time keys its per-program state by it); 0 when no process lives there.
uint64_t ProcessSerial(uint16_t psp);
// AL = exit code, AH = how it ended (0 normal, 1 Ctrl-Break, 2 critical error, 3 resident).
uint16_t LastExitCode();
bool TakeBreakAbort();
// The environment strings of a block, in order, and the program path after them.
std::vector<std::string> ReadEnvironment(uint16_t env_seg, std::string* program_path = nullptr);
// Rewrites a block's variables (keeping its size); false when they do not fit.
bool WriteEnvironment(uint16_t env_seg, const std::vector<std::string>& vars);

// --- State for other layers and tests ----------------------------------------------------------
Fs& KernelFs();
const TimeZone& LocalZone();
void SetLocalZone(const TimeZone& tz);
const DosConfig& KernelConfig();
void SetVersion(uint8_t major, uint8_t minor);
// Rewrites the current-directory structure after a drive-table change (called by the kernel
// itself after 0Eh, 3Bh and at install).
void RefreshDosTables();
// Calls INT 21h through the vector chain.
void Int21(Regs& r);

// --- Memory blocks (also reached through 48h/49h/4Ah) --------------------------------------------
DosErr MemAlloc(uint16_t paras, uint16_t owner, uint16_t* seg, uint16_t* largest);
DosErr MemFree(uint16_t seg);
DosErr MemResize(uint16_t seg, uint16_t paras, uint16_t* largest);

}  // namespace dos
