// The window registry and the menu bar's state. Every console window registers while it
// exists; the registry keeps them in activation order (the front-most first), lists those with
// a title in the Window menu (sorted by title, command 5000 + the item's position), answers the
// tracking sizes and carries the behaviour flags that key handling and the Window menu read.
// The console keeps its own copy of the menu tree, shows only the pop-ups of the current
// operation, and recomputes every item's state from the attach state, the preferences and the
// operation. It also holds the one Undo slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/program.h"
#include "platform/win16/user.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// Entry flags.
constexpr uint16_t GUI_kClosable = 0x0001;
constexpr uint16_t GUI_kTreeWindow = 0x0002;
constexpr uint16_t GUI_kBackground = 0x0004;
constexpr uint16_t GUI_kEnterDefault = 0x0008;
constexpr uint16_t GUI_kEscCancel = 0x0010;
constexpr uint16_t GUI_kHelpButton = 0x0020;
constexpr uint16_t GUI_kEscCloses = 0x0040;
constexpr uint16_t GUI_kSecondButton = 0x0080;
constexpr uint16_t GUI_kTabToParent = 0x0100;
constexpr uint16_t GUI_kParentNamesFocus = 0x0200;
constexpr uint16_t GUI_kSplits = 0x0400;

constexpr long GUI_kWindowMenu = 1220;
constexpr long GUI_kFirstWindowItem = 5000;
constexpr int GUI_kFixedWindowItems = 6;   // Cascade, Tile, Next, Close, Close All, separator

// --- Registry -----------------------------------------------------------------------------------
void GUI_RegisterWindow(xvt::WINDOW window, const char* title, uint16_t flags);
void GUI_UnregisterWindow(xvt::WINDOW window);
void GUI_BringToFront(xvt::WINDOW window, int state);
void GUI_ActivateWindow(xvt::WINDOW window);
void GUI_SetTrackSize(xvt::WINDOW window, int min_w, int min_h, int max_w, int max_h);
bool GUI_IsRegistered(xvt::WINDOW window);
uint16_t GUI_EntryFlags(xvt::WINDOW window);        // 0 when not registered
xvt::WINDOW GUI_HeadWindow();                       // 0 when the list is empty
std::vector<xvt::WINDOW> GUI_RegisteredWindows();   // front to back
bool GUI_AnyWindowOpen();
// WM_GETMINMAXINFO for a registered window (not the task window): true when answered.
bool GUI_AnswerMinMax(win::HWND hwnd, win::LPARAM lparam);

// The Window menu: its items' titles in order, and the window behind a command (0 none).
std::vector<std::string> GUI_WindowMenuTitles();
xvt::WINDOW GUI_WindowOfCommand(long command);
std::string GUI_WindowMenuTitle(long command);      // "" when the item has none

// --- Menu tree and state ----------------------------------------------------------------------------
// Fetches the task window's bar into the console's tree (once) and drops the items the console
// does not offer.
void GUI_FetchMenuTree();
void GUI_FreeMenuTree();
void GUI_UpdateMenus(xvt::WINDOW window);
bool GUI_MenusFrozen();                             // while a message box is up
bool GUI_ItemEnabled(long tag);
bool GUI_ItemChecked(long tag);
std::string GUI_ItemText(long tag);
void GUI_SetItemText(long tag, const char* text);
std::vector<long> GUI_ShownPopups();                // the tags of the bar as shown
bool GUI_AlertsPending();
void GUI_SendCommand(xvt::WINDOW window, long command, bool shift, bool control);

// --- Undo, pane bindings, bars --------------------------------------------------------------------
using GUI_tUndoFn = void (*)(int perform, uint32_t data);
void GUI_SetUndo(const char* label, GUI_tUndoFn handler, uint32_t data);
void GUI_RunUndo(int perform);
bool GUI_UndoInstalled();
// Undo for typing in an edit control: the caller's labels (the Undo and the Redo text, and a
// toggle byte saying which of them the menu shows); one control at a time. Arming keeps the
// control's text and selection from before the change and installs the edit's Undo handler,
// which swaps them with the control's current ones each time it is performed.
struct GUI_tUndoLabels {
  uint8_t toggle;
  const char* undo;
  const char* redo;
};
void GUI_ArmEditUndo(xvt::WINDOW edit, const char* previous_text, int sel_start, int sel_end, GUI_tUndoLabels* labels);
// Undo for typing, tracked from an edit control's events: focus gained remembers the control's
// text and selection; a change arms the Undo slot ("Undo typing" / "Redo typing") with the
// text before it. Changes made by the Undo itself only move the remembered text along.
void GUI_TrackEditUndo(xvt::WINDOW edit, bool focus_change, bool focus_gained);
bool GUI_EditUndoSwapping();                        // inside the Undo's own text change
// A control bound to a command was pressed: the target (in the pane's top-level window) comes
// to the front and gets the command. A target in another top-level window gets nothing.
void GUI_FirePaneCommand(xvt::WINDOW window, int control_id, xvt::WINDOW target);
void GUI_BindPaneCommand(xvt::WINDOW window, int control_id, long command);
void GUI_UnbindPaneCommands(xvt::WINDOW window, int control_id);
void GUI_ApplyStatusBarPref(xvt::WINDOW task);
void GUI_ApplyToolBarPref(xvt::WINDOW task);

void GUI_MenusReset();                              // the program's end

KV_PROGRAM_END
