// Program Manager (PROGMAN.EXE): the shell's groups of program items, kept in PROGMAN.INI and a
// group file per group in the Windows directory, drawn as group windows inside its main window
// ("Progman", "Program Manager"), and the DDE service and topic PROGMAN through which setup
// programs make groups and items.
//
// DDE commands, one or more of "[Command(arg,arg,...)]"; an argument in double quotes may hold
// commas and parentheses. The commands run in order; the first that fails makes the execute
// fail (the earlier ones stay done).
//   CreateGroup(name[,file])   a new group, or the existing one of that name made active
//   ShowGroup(name,show)       shows the group with a ShowWindow code and makes it active
//   AddItem(command[,name[,icon path[,icon index[,x,y[,directory[,hot key[,minimize]]]]]]])
//                              an item of the active group, at the slot a ReplaceItem freed
//   ReplaceItem(name)          deletes the active group's item and keeps its slot for the
//                              next AddItem; fails for an item that is not there
//   DeleteItem(name), DeleteGroup(name), ExitProgman(save) (not while it is the shell)
//
// Group file (a private profile file): [Group] Name=, Items=; [Item<n>] Name=, Command=,
// Icon=, IconIndex= for n from 1.
// An item starts (WinExec) on a double click or through StartProgmanItem; File Run starts a
// command line typed in its box.
//
// As the session's shell (SYSTEM.INI's [boot] shell= names PROGMAN), it starts the items of
// its startup group (PROGMAN.INI's [Settings] Startup=, by default "StartUp") once its
// windows are up; closing it (File Exit Windows, the system menu) asks "This will end your
// Windows session." and, on OK, ends Windows (every window is asked first); ExitProgman fails,
// since the shell stays while Windows runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win16/types.h"

namespace win {

struct ProgmanItem {
  std::string name;
  std::string command;
  std::string icon;
  int icon_index = 0;
};

struct ProgmanGroup {
  std::string name;
  std::string file;          // the group file's full path
  std::vector<ProgmanItem> items;
  HWND window = 0;
};

// Registers the PROGMAN program on the calling machine (its stub file names "PROGMAN").
void RegisterProgramManager();

// The running Program Manager's groups (empty when it does not run) and its active group's
// index (-1 for none): for tests and the operator.
const std::vector<ProgmanGroup>& ProgmanGroups();
int ProgmanActiveGroup();

// Runs a DDE command string as the service does (on the Program Manager's task): true when
// all its commands succeeded.
bool ProgmanExecute(std::string_view commands);

// Starts an item of a group by the names; the WinExec result, or 0 when there is no such item.
UINT StartProgmanItem(std::string_view group, std::string_view item);

}  // namespace win
