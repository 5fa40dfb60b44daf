// Operator scripts in a file, as "kvsim setup --script" reads them: one step a line, what a
// person does at the screen.
//
//   click 10009          a click on the control with this id in the active window
//   click OK             ... or on the control with this text (without "&")
//   type SYS:\KESKV      characters typed into the focus window
//   key RETURN           a key (RETURN, TAB, ESCAPE, SPACE, F1, UP, DOWN, HOME, END, DELETE, BACK)
//   key alt+B            ... with modifiers (alt, shift, ctrl)
//   answer Yes           the button of the message box that is up
//   select 10047 FS1     the first item beginning with FS1 in a list or combo box
//   menu Install/Exit    a menu choice
//   wait 30000           machine milliseconds (a person waiting, say for a disk)
//   screenshot           the screen is written here (the steps before it all taken)
//
// Blank lines and lines beginning with "#" are skipped. The floppy disks a prompt asks for are
// put into drive A: by the scenario itself, as the person would.
#pragma once

#include <string>
#include <vector>

#include "platform/win16/script.h"

namespace kvsetup {

// The steps between screenshots: segment i is followed by a screenshot when i < last.
struct OperatorScript {
  std::vector<win::Script> segments;
};

// "" and the script, or the first line that cannot be read ("line N: ...").
std::string ParseOperatorScript(const std::string& text, OperatorScript* out);
// The script in the file `path`: true, or false with *why naming the file and what is wrong
// with it (for the command line's one-line complaint).
bool ReadOperatorScript(const std::string& path, OperatorScript* out, std::string* why);

}  // namespace kvsetup
