// The NetWare login program (LOGIN.EXE on SYS:LOGIN): logs the user in to the preferred (else
// primary) server and runs the system login script SYS:PUBLIC\NET$LOG.DAT.
//
// Command line: LOGIN [server/]user. Without a user it asks "Enter your login name: ". It
// tries an empty password first and asks "Enter your password: " (not echoed) only when the
// server refuses it.
//
// The login script, one command a line (keywords without regard to case):
//   REM, REMARK, "*", ";"   a remark, skipped
//   # program [args]        runs a DOS program and waits for it; a program named by a
//                           NetWare path (SYS:\DIR\PROG.EXE) runs through a drive mapped to
//                           that volume's root (a temporary one, Z: downwards, when none is)
//   MAP [ROOT] X:=VOL:path  maps a drive (every mapping's root is the directory)
//   WRITE text              prints the text
// Other lines are skipped.
#pragma once

#include "platform/dos/kernel/kernel.h"

namespace nw {

// The program's entry, registered as "LOGIN" on workstations with the shell.
int LoginProgram(const dos::ProgramArgs& args);

// Runs a login script's text (for the program and for tests).
void RunLoginScript(std::string_view script);

}  // namespace nw
