// Starting and ending Windows as WIN does: the session comes up, the programs of WIN.INI's
// [windows] "load=" (minimized) and "run=" (normal show state) lines start, each with an empty
// command line; exiting asks every top-level window (QueryEndSession) and ends the session
// when all agree.
#pragma once

#include <string>
#include <vector>

#include "platform/win16/kernel.h"

namespace win {

struct StartedProgram {
  std::string name;               // as the line gave it
  UINT result = 0;                // WinExec's result
};

// Starts the session and the programs of WIN.INI (the first "load" and "run" keys of the first
// [windows] section, names separated by blanks). Called from a fiber that is no task.
std::vector<StartedProgram> StartWindows(sim::Machine& machine, const Settings& settings, DosSide* dos);
// Runs the exit protocol in a task of its own; when every window agrees, ends the session and
// returns true. Called from a fiber that is no task.
bool ExitWindows();

}  // namespace win
