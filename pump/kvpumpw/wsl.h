// The window support library of the Windows pump: error boxes from the string table, the
// registered frame messages, the light-gray dialog colours and 3-D frames, the child dialog
// that fills a frame's client area, and the list of modeless dialogs the message loop serves.
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/types.h"

KV_PROGRAM_BEGIN

// String-table texts of the error box (block 251).
constexpr win::UINT WSL_kCannotRun = 4000;
constexpr win::UINT WSL_kCannotCreateDialog = 4001;
constexpr win::UINT WSL_kCannotLoadMenu = 4002;
constexpr win::UINT WSL_kCannotLoadIcon = 4003;
constexpr win::UINT WSL_kCannotLoadBitmap = 4004;
constexpr win::UINT WSL_kCannotCreateWindow = 4005;

// Area kinds a frame's windows answer to "BLDToolbarMessage".
constexpr int WSL_kKindClient = 5;

// Remembers the instance and registers "BLDToolbarMessage" and "BLDHelpMessage".
void WSL_Init(win::HINSTANCE instance);
void WSL_SetMainWindow(win::HWND main);
win::UINT WSL_ToolbarMessage();
win::UINT WSL_HelpMessage();

// A message box with the string `id` and, when the whole fits in 200 bytes, `name` appended.
void WSL_ErrorBox(win::UINT id, const char* name);

// The modeless dialogs the message loop serves.
void WSL_AddModeless(win::HWND dialog);
void WSL_RemoveModeless(win::HWND dialog);
// True when `msg` was for one of them and it handled it.
bool WSL_FilterMessage(win::MSG* msg);

// A modeless child dialog from the resource `name` filling `frame`'s client area (replacing
// the one made before); 0 with error box 4001 when it cannot be made.
win::HWND WSL_CreateChildDialog(win::HWND frame, const char* name, win::DLGPROC proc);
win::HWND WSL_ClientChild();
// Makes the client child fill the frame's client area again.
void WSL_FillClient(win::HWND frame);

// The answer to WM_CTLCOLOR of a gray dialog: the light-gray brush, a light-gray text
// background for statics, buttons and the dialog, transparent for edits and lists.
win::LRESULT WSL_CtlColor(win::WPARAM dc, win::LPARAM lparam);
// The 2-pixel sunken frames around `dialog`'s edits, lists, combo boxes and group boxes.
void WSL_Paint3DFrames(win::HWND dialog, win::HDC dc);
// Lets the library's brush go (the main window's destruction).
void WSL_End();

KV_PROGRAM_END
