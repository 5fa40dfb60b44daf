// "kvsim win": starts Windows on a simulated machine and runs a small program from WIN.INI's
// run= line that creates a window and a timer and logs what it receives.
#pragma once

namespace win {

// Prints the program's log and returns 0 when it ran as expected.
int KvsimWinMain(int argc, char** argv);

}  // namespace win
