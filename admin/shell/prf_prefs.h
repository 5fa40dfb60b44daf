// The console's preferences: kvadmin.ini (a private profile file in the Windows directory) and
// the [Intl] conventions of WIN.INI, held in one record of five equal blocks: 0 the working
// values, 1 and 3 the Options dialog's edit copies, 2 the current job's options, 4 the values
// as last read from or written to the file. A save writes only the keys whose block-0 value
// differs from block 4; a key whose write failed keeps its old block-4 value, so the next save
// tries it again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netlib/nltrans/nltrans.h"
#include "platform/sys/program.h"
#include "tsiface/jbm_records.h"
#include "common/util/datetime.h"

KV_PROGRAM_BEGIN

constexpr char PRF_kIniFile[] = "kvadmin.ini";

#pragma pack(push, 1)
// The job-option area of a backup job (98 bytes, byte for byte into the job record).
struct PRF_tBackupArea {
  uint32_t bits;                    // [BackupOptions] flags
  uint8_t unused4[4];               // not in the file
  int32_t wait_before_retry;        // seconds; WaitBeforeRetry
  uint32_t defaults;                // the "default" bits of [BackupOptions]
  int16_t max_streams;              // [Server:%s] MaxStreams
  uint8_t unused18[80];             // not in the file
};

// One block (466 bytes).
struct PRF_tBlock {
  char tape_server[48];             // [DefaultTapeServer] TapeServer
  uint8_t server_address[12];       // ServerAddress: network 4, node 6, socket 2
  char attach_as[48];               // [Server:%s] AttachAs (empty: supervisor)
  char media_set[54];               // [DataBase:%s:%s] MediaSet
  char database[128];               // [Server:%s] DataBase, upper case
  uint32_t database_id;             // 0 none selected; not in the file
  uint32_t viewed_log;              // [Server:%s] ViewedLog
  PRF_tBackupArea backup;
  uint32_t restore_bits, restore_defaults;
  uint32_t compare_bits, compare_defaults;
  uint8_t date_order;               // iDate: 0 m-d-y, 1 d-m-y, 2 y-m-d
  uint8_t clock24;                  // iTime 1
  uint8_t hour_zero;                // iTLZero 1
  char date_sep, time_sep, list_sep, thousand_sep, decimal_sep;
  uint32_t view_bits;               // PRF_kShowExpand, PRF_kSortBackwards
  uint8_t file_format;              // 0..15: size 1, date 2, time 4, attr 8
  uint8_t view_session_info;
  uint8_t sort_format;              // 0..6
  uint8_t client_format;            // 0..2
  uint8_t source_format;            // 0..2
  uint32_t screen_bits;             // PRF_kToolBar ...
  int32_t max_files;
  int16_t rect_top, rect_left, rect_bottom, rect_right;   // the task window, screen coordinates
  uint8_t maximized;
  int16_t registration[6];          // the client registration dialog's settings, not in the file
  int16_t primary_sort, secondary_sort;
  uint8_t show_selected;
  uint16_t client_types;            // 1 pumps, 2 NetWare TSA, 4 remote file server
  uint8_t auto_register;
};
#pragma pack(pop)
static_assert(sizeof(PRF_tBackupArea) == 98);
static_assert(sizeof(PRF_tBlock) == 466);

struct PRF_tPreferences {
  PRF_tBlock block[5];
};
constexpr int PRF_kWorking = 0, PRF_kDialogPrefs = 1, PRF_kJob = 2, PRF_kDialogOptions = 3, PRF_kAsRead = 4;

// Screen and view bits.
constexpr uint32_t PRF_kToolBar = 1, PRF_kStatusBar = 2, PRF_kMenuHelp = 4, PRF_kToolHelp = 8, PRF_kFileSeconds = 16;
constexpr uint32_t PRF_kShowExpand = 1, PRF_kSortBackwards = 2;

// Read levels.
constexpr int PRF_kLevelAll = 0;          // start-up: everything, block 0 cleared first
constexpr int PRF_kLevelAttach = 1;       // all but [DefaultTapeServer]
constexpr int PRF_kLevelDatabase = 2;     // as 1 without the [Server:%s] keys
constexpr int PRF_kLevelGeneral = 3;      // the general sections only

// --- The record ---------------------------------------------------------------------------------
PRF_tPreferences* PRF_Record();             // the shell's record (null when none)
PRF_tBlock* PRF_Working();                  // block 0, or null

int16_t PRF_ReadPreferences(int level);
int16_t PRF_SavePreferences(int show);
int16_t PRF_WritePreferences();
void PRF_ReadAttachAs(const char* server, char* buffer, size_t size);
void PRF_CopyJobOptions(JBM_tJobInfo* job);
void INTL_ReadIntl();

char* INTL_FormatDate(char* buffer, int year, int month, int day);
// flags bit 0: a 24-hour text without am/pm. A negative second leaves the seconds out.
char* INTL_FormatTime(char* buffer, int hour, int minute, int second, int flags);
char* INTL_FormatDateTime(char* buffer, const ZNT_tDateTime* time);

// --- The server's databases ---------------------------------------------------------------------
// The database id of a 128-byte name (0: known), and the server's database list into the
// caller's arrays (128 bytes a name, one id each; *count in: entries asked for, out: given).
// The program's own are the Tape Server's procedures 1513 and 1512; tests may put others in.
using PRF_tGetDataBaseId = int16_t (*)(NL_tConnId* conn, const char* name, uint32_t* id);
using PRF_tGetDataBasesList = int16_t (*)(NL_tConnId* conn, uint32_t start, uint32_t* count, char* names,
                                          uint32_t names_capacity, uint32_t* ids, uint32_t ids_capacity);
struct PRF_tDatabaseCalls {
  PRF_tGetDataBaseId get_id = nullptr;
  PRF_tGetDataBasesList get_list = nullptr;
};
// Replaces the calls; a null member restores the program's own.
void PRF_SetDatabaseCalls(PRF_tDatabaseCalls calls);

// --- Pieces (tests) -------------------------------------------------------------------------------
// ServerAddress's text: byte i is the decimal number at character 4i; a missing byte is 0; a
// value above 255 refuses the whole text (false, `out` untouched).
bool PRF_ParseServerAddress(const char* text, uint8_t out[12]);
// A number as the file holds it: the default for a first byte of 32 or less or 128 or more.
int32_t PRF_ParseNumber(const char* text, int32_t default_value);
// True when `name` may be written into a section or key name of the file.
bool PRF_SafeName(const char* name);

KV_PROGRAM_END
