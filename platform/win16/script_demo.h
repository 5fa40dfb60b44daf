// "kvsim win --screenshot FILE": a test program's window with its menu, a dialog with the
// standard controls, and a minimized window's icon, drawn on the Windows screen and written as
// a PNG; the operator script opens a menu and types into the dialog first.
#pragma once

namespace win {

// 0 when the picture was written.
int KvsimWinScreenshot(const char* path);

}  // namespace win
