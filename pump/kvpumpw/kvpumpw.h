// KVPumpW, the workstation pump for Windows: checks SPX and the network library's loader,
// reads (or asks for) the pump's parameters in KVPump.CFG, starts the engine, the thread layer
// and the RPC server, and shows the pump's state and a log in a small window that normally
// stays an icon.
//
//   starting (checks, parameters) ──► running (status refreshed every loop pass)
//        │                                  │ WPUMP_Exit (refused with 2345 while a job runs)
//        └── a failed check: one box ──► ended ◄──┘
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/win16/types.h"
#include "pump/pmp_base.h"

KV_PROGRAM_BEGIN

// Result codes of the front end.
constexpr int16_t WPUMP_kBadConfig = PMP_kBadArgument;   // short file or wrong format word
constexpr int16_t WPUMP_kNoConfig = PMP_kNotFound;       // cannot be opened or created
constexpr int16_t WPUMP_kExitRefused = PMP_kPumpBusy;

// Menu commands, the dialogs' item ids and the pump start's user message.
constexpr win::UINT WPUMP_kCmdParameters = 4000;
constexpr win::UINT WPUMP_kCmdExit = 4001;
constexpr win::UINT WPUMP_kCmdHelp = 4002;
constexpr win::UINT WPUMP_kCmdAbout = 4003;
constexpr int WPUMP_kEditName = 10004;
constexpr int WPUMP_kEditPassword = 10005;
constexpr int WPUMP_kEditServer = 10006;
constexpr int WPUMP_kLogList = 10014;
constexpr int WPUMP_kFieldName = 10010;
constexpr int WPUMP_kFieldServer = 10012;
constexpr int WPUMP_kFieldStatus = 10013;
constexpr int WPUMP_kFieldAccessor = 10015;
constexpr int WPUMP_kLabelAccessor = 10016;
constexpr int WPUMP_kFieldLastBackup = 10018;
constexpr int WPUMP_kGroupIdentity = 110;
constexpr int WPUMP_kGroupStatus = 111;
constexpr int WPUMP_kAboutIcon = 120;
constexpr win::UINT WPUMP_kStartMessage = 0x0400;
constexpr int WPUMP_kLogLines = 100;

// KVPump.CFG as 130 bytes and back (the layout of pmp_tConfig, little-endian).
void WPUMP_EncodeConfig(const pmp_tConfig* record, uint8_t out[sizeof(pmp_tConfig)]);
// False when the format word is not 0x0101. Name and server are cut to 47 characters.
bool WPUMP_DecodeConfig(const uint8_t* bytes, pmp_tConfig* record);
// The password as stored: upper-cased, NUL-padded to 32 bytes, scrambled keyed by the name.
void WPUMP_ScramblePassword(const char* password, const char* name, uint8_t out[PMP_kPasswordSize]);

// KVPump.CFG in the program's directory: 0, 2339 or 2338 (see the codes above).
int16_t WPUMP_ReadConfig(pmp_tConfig* record);
int16_t WPUMP_WriteConfig(const pmp_tConfig* record);

// Formats like printf, cuts the text at its first line end and appends it to the log list.
void WPUMP_LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Notes the current date-time as the last completed backup.
void WPUMP_NoteLastBackup();
// 0 when the pump has been stopped and the quit message posted; 2345 when the user kept a job.
int16_t WPUMP_Exit();

int KVPUMPW_WinMain(win::HINSTANCE instance, win::HINSTANCE previous, win::LPSTR command_line, int show);

// Window and dialog procedures.
win::LRESULT BLDMAINWNDPROC(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
win::BOOL BLD_PROMPTDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
win::BOOL BLD_ABOUTDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
win::BOOL BLD_WPUMPCLIENTCLPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);

// Registers the program image "KVPUMPW" (importing NLTRANS.DLL) on the calling machine.
void KVPUMPW_RegisterModule();

KV_PROGRAM_END
