// NODEPREP, the workstation installer run by the system login script: it brings the DOS
// pump (and, where Windows is on the PATH, the Windows pump) from the file server onto the
// workstation's disk whenever the server's copy is newer, copies VIPX.386 when the
// workstation's SPX allows it, and with the user's consent adds the pump's start command to
// AUTOEXEC.BAT and the Windows pump to WIN.INI's run= line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nodeprep/np_file.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr int NP_kDirSize = 80;
constexpr int NP_kPumpNameSize = 12;
constexpr char NP_kVersion[] = "1.20";

struct INSTALL_INFO {
  uint8_t current_OS = 0;        // 1 DOS, 2 OS/2
  uint8_t installed_OS = 0;      // bit 1: DOS start-up file in use; bit 2: OS/2 one present
  uint16_t num_fixed = 0;
  char boot_drive[3] = {};
  char domain[81] = {};
  char nodeprep_path[NP_kDirSize] = {};
  uint8_t start_mod[2] = {};     // per start-up file: 0 nothing to do, 2 insert the command
};

// The program's state (one run per login).
struct NP_State {
  char nodeprep_path[NP_kDirSize];
  char nodeprep_name[9];
  char config_file[NP_kDirSize + 16];
  char strings_file[NP_kDirSize + 16];
  bool check_mode;
  char default_dir[NP_kDirSize];
  char dest_dos[NP_kDirSize], dest_win[NP_kDirSize], dest_os2[NP_kDirSize], dest_ini[NP_kDirSize];
  char src_dos[NP_kDirSize], src_win[NP_kDirSize], src_os2[NP_kDirSize], src_ini[NP_kDirSize];
  char dos_pump[NP_kPumpNameSize], win_pump[NP_kPumpNameSize], os2_pump[NP_kPumpNameSize];
  char dos_startup[NP_kDirSize], os2_startup[NP_kDirSize];
  INSTALL_INFO info;
};
NP_State& NP_S();

// The program: the exit code.
int NODEPREP_Main(int argc, const char* const* argv);

void INIT_DATA(const char* argv0);
int READ_CONFIG_FILE();
int PARSE_COMMAND_LINE(int argc, const char* const* argv, INSTALL_INFO* info);
int GET_INSTALL_INFO(INSTALL_INFO* info);
int INSTALL_FILES(int mode);
int DOS_check_and_copy(const char* source, const char* destination);
int dates_check(const char* source, const char* destination);
bool CheckIPXVersion(uint8_t* major, uint8_t* minor);
int COPY_FILE(const char* source, const char* destination);
int BACKUP_FILE(const char* file, char* backup);
char OK_TO_MODIFY(const char* file, int kind);
int SEARCH_STARTUP_FILE(INSTALL_INFO* info, int system);
int INSERT_STARTUP_COMMAND(const char* file, const char* command);
int CHECK_STARTUP_FILES(INSTALL_INFO* info);
int CHECK_WINDOWS_FILES();

// Configuration helpers: NP_CheckPath upper-cases and ends a path with "\"; NP_CheckDestPath
// also refuses (1) a value naming a drive or holding "..", and drops a leading "\".
void NP_CheckPath(char* s, size_t cap);
int NP_CheckDestPath(char* s, size_t cap);
int GET_PARAM_ID(FILE_BUF* file, const char* label, int* id);
int GET_CONFIG_PARAM(FILE_BUF* file, int id);
// The configuration's pairs from a loaded file (READ_CONFIG_FILE without the loading).
int NP_ReadConfigBuffer(FILE_BUF* file);

KV_PROGRAM_END
