// The Windows programs the installers start to show a file: NOTEPAD.EXE (window class
// "Notepad", title "Notepad - NAME.EXT") and WRITE.EXE (class "MSWRITE_MENU", title
// "Write - NAME.EXT"), each showing the file named by its command line in a read-write edit
// control that fills its window; an empty or missing file shows empty ("(Untitled)" without
// a name). Closing the window ends the program.
#pragma once

namespace win {

// Registers NOTEPAD and WRITE on the calling machine (stub files name "NOTEPAD", "WRITE").
void RegisterEditors();

}  // namespace win
