// The console's command dispatcher: the command table with its preconditions, forwarding to
// the windows of the current operation, the operation-window bracket (one operation at a
// time), the accelerators, the shared key handling's command keys, the menu help line, and the
// window factory through which commands open windows and dialogs.
//
// Re-entry: a nested message loop (a message box, a modal dialog) can deliver a command again
// while it is being dispatched; the dispatch frames drop exactly a repeated (window, command,
// shift, control) and let every other command through.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// --- Preconditions ------------------------------------------------------------------------------
bool SHL_NeedAttach();
bool SHL_NeedDatabase();
bool SHL_NeedSupervisor();

// --- Dispatch -----------------------------------------------------------------------------------
void SHL_DispatchCommand(xvt::WINDOW window, long command, bool shift, bool control);
void GUI_RouteCommand(xvt::Event* ev);
bool GUI_ForwardCommand(xvt::WINDOW window, long command);
int SHL_DispatchDepth();                      // dispatches in progress

// --- Operations ----------------------------------------------------------------------------------
int GUI_StartOperation(int op, int factory_id, const char* title, long size, void* data);
int GUI_BeginOperation(int op, int factory_id, const char* title, long size, void* data);
void GUI_EndOperation();
int SHL_CurrentOperation();                   // 0 none
xvt::WINDOW SHL_OperationWindow();

// --- Keys and menu help ---------------------------------------------------------------------------
struct GUI_tAccel {
  int key;                                    // toolkit key + 0x1000 Shift, 0x2000 Ctrl, 0x4000 Alt
  long command;
};
const GUI_tAccel* GUI_Accelerators();         // ended by a zero key
// The shared key handling of a window's unhandled character event: true when handled.
bool GUI_HandleKey(xvt::WINDOW window, xvt::Event* ev);
// Focus movement among a window's controls: key 0 Tab movement, a letter a mnemonic, K_HELP the
// "&Help" button; direction +1 or -1; arrow mode walks radio buttons only. True when the focus
// moved or a control was pressed.
bool GUI_MoveFocus(xvt::WINDOW window, int key, int direction, bool arrow_mode);
// With entry flag 0x0200, Tab past the last (or before the first) control of a pane goes to
// the window its parent names for that direction (0: the parent itself).
void GUI_SetFocusTargets(xvt::WINDOW parent, xvt::WINDOW forward, xvt::WINDOW backward);
// The ancestor whose parent is the screen, the task window or nothing.
xvt::WINDOW GUI_TopLevelOf(xvt::WINDOW window);
void GUI_ShowMenuHelp(long item);
// WM_MENUSELECT from the message hook: the item, its flags and menu.
void GUI_MenuSelect(long item, unsigned flags, unsigned menu);
// The help file in the directory the console started in; a missing file is reported. A
// context of 0 or below opens the contents.
void GUI_ShowHelp(int32_t context);
void GUI_BuildHelpPath();
const char* GUI_HelpPath();

// --- View setters -------------------------------------------------------------------------------
void SHL_SetFileDetail(xvt::WINDOW window, int format);
void SHL_SetSortKey(xvt::WINDOW window, int key);
void SHL_SetClientView(xvt::WINDOW window, int view);

// --- The window factory ----------------------------------------------------------------------------
// Opens the window or dialog of `id` with `data`: the new window, ATT_kNoDialog for the Attach dialog
// that found no Tape Server (the caller goes on unattached), or 0. Ids of windows the console
// does not build yet show "invoke: Unknown dialog or window %d" as a malfunction.
uintptr_t invoke(int id, uintptr_t data);
void SHL_SetCurrentOperation(int op);        // client registration opened after an attach

// What later windows answer; false until they exist.
bool GUI_MediaListOpen();
bool GUI_OptionsOpen(int mode);

void SHL_DispatchReset();                     // the program's end

KV_PROGRAM_END
