// NLSTART, the network library's loader: starts NLTRANS once per Windows session, keeps it
// loaded while client programs come and go, serves its notification timer from its own message
// loop and stops it when closed or when Windows ends. It lives as an icon (or hidden) whose
// only entry is an About box.
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/types.h"

KV_PROGRAM_BEGIN

// Command ids of the loader's additions to its system menu.
constexpr win::UINT NLSTART_kSeparatorId = 999;
constexpr win::UINT NLSTART_kAboutId = 1;
// The About dialog's resource number.
constexpr win::UINT NLSTART_kAboutDialog = 1;

// The program's entry: "/h" as the first argument hides the window, anything else shows it
// minimized. Returns the quit message's wParam, or 0 after a start failure.
int NLSTART_WinMain(win::HINSTANCE instance, win::HINSTANCE previous, win::LPSTR command_line, int show);

// The main window's procedure (class "NLSTART").
win::LRESULT LOADWNDPROC(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
// The About dialog's procedure: TRUE for WM_INITDIALOG; any command ends the dialog with 1.
win::BOOL ABOUT(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);

// Registers the program image "NLSTART" (importing NLTRANS.DLL) on the calling machine.
void NLSTART_RegisterModule();

KV_PROGRAM_END
