// KVAdmin's entry, start-up, task window, native message hook, 250 ms tick, the reaction to a
// terminated Tape Server, and closing and quitting.
//
//   loading (preferences read) -> task window created -> start-up (SPX, loader, environment,
//   placement, timer, threads, station, subscription, records, bars) -> Attach dialog ->
//   running -> quitting (windows closed, preferences saved) -> task window destroyed -> end.
//
// A start-up that fails before the preferences step (no SPX, no loader) closes the task window
// with the start-up-failed flag set, and its destroy does nothing more. A failure inside the
// preferences step unwinds what it reached in reverse, reports, and quits.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/win16/types.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr char SHL_kTaskTitle[] = "Kestrova KV Administrator";
constexpr char SHL_kLoaderTitle[] = "Vezuze NetWare SPX RPC";
constexpr char SHL_kOldLoaderTitle[] = "Netware (SPX) RPC";

int SHL_Main(int argc, char** argv, win::HINSTANCE instance);
long SHL_TaskEventHandler(xvt::WINDOW window, xvt::Event* ev);
long ProcessWindowsMessages(win::HWND hwnd, win::UINT message, win::WPARAM wparam, uint16_t lparam_low,
                            uint16_t lparam_high, long* result);
int SHL_InitSpx();                  // 0 present (its version kept), 1 after the advice box
uint16_t SHL_GetSpxVersion();
int SHL_StartNetLoader();           // 0 current, 1 old, -1 failed to start
bool SHL_ConfirmExit();
void GUI_Quit();
void GUI_CloseAllWindows();
void GUI_SendClose(xvt::WINDOW window);
void GUI_CloseFrontWindow();
void GUI_CloseAllClosable();
void GUI_InitEnvironment();
// The task window's placement into the preferences; the clamp into the screen.
void SHL_StorePlacement();
void SHL_ClampRect(int16_t* top, int16_t* left, int16_t* bottom, int16_t* right);

// The program on a workstation's disk: KVADMIN.EXE's module and its WinMain.
void KVADMIN_RegisterModule();
int KVADMIN_WinMain(win::HINSTANCE instance, win::HINSTANCE previous, win::LPSTR command_line, int show);

KV_PROGRAM_END
