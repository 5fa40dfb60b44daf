// The "kvsim dos" command: boots a DOS machine in the host runtime with C: = a host folder,
// runs its AUTOEXEC.BAT, takes commands typed in the terminal, and exits at the end of input.
#pragma once

namespace dos {

// argv: "dos" --drive-c DIR [--screenshot FILE]. Returns the process exit code (2 on bad use).
int KvsimDosMain(int argc, char** argv);

}  // namespace dos
