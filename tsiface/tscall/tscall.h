// TSCALL, the command-line caller of the Tape Server's procedures: a small Windows program
// that finds the Tape Server in the bindery, opens a connection, validates as the supervisor
// when asked, calls one procedure with the arguments of its command line and writes the
// decoded reply to C:\TSCALL.OUT. tscall (main.cpp) runs it in a simulated world beside the
// stand-in.
//
// Command line of the program: [-a PASSWORD] CALL [+ CALL...]; words with spaces are in
// double quotes. The calls go in order over one connection. A CALL is PROCEDURE ARG...:
// PROCEDURE is a number or a name (NAME* repeats the call while it answers 1321, another
// browse entry); one ARG per sent parameter, in order:
//   integers      decimal or 0x hexadecimal; @access for the access id of the attach; @NAME
//                 for the value an earlier call received as NAME (@handle, @context);
//                 auto for the size of the block or array that the integer counts
//   characters    a number, or 'c'
//   names, texts  the text; null for a null text
//   records       null, zero, or field=value,field=value (dotted names reach into nested
//                 records: spec.job_type=1)
//   id arrays     values separated by commas
//   byte blocks   null, rule:FLAGS:PATTERN (a selection rule record), browse:FLAGS:PATH (a
//                 browse request), path:PATH (an encoded path with its zero), text:TEXT,
//                 hex:0A0B...; in patterns and paths <n> is the code 01 n
// Buffers and arrays received get a fixed room (4096 bytes, 1024 values).
#pragma once

#include <string>
#include <vector>

#include "platform/sys/program.h"
#include "platform/win16/types.h"
#include "tsiface/tsi_proc.h"

KV_PROGRAM_BEGIN

constexpr char TSCALL_kOutFile[] = "C:\\TSCALL.OUT";

// The procedures the caller knows: 500 to 543, 2, 3, 3500 to 3530, 600 to 612 (a trailing *
// is the repeat mark).
const TSI_tProc* TSCALL_FindProc(const std::string& word);
// The calls of a command line: its words split at "+"; empty when a call is empty.
std::vector<std::vector<std::string>> TSCALL_Calls(const std::vector<std::string>& words);
// The number of arguments a procedure takes on the command line (its sent parameters).
int TSCALL_ArgCount(const TSI_tProc& proc);
// Checks one argument for a sent parameter; "" when it is usable, else why not.
std::string TSCALL_CheckArg(const TSI_tParam& p, const std::string& word);
// The words of a command line (double quotes group words with spaces), and back.
std::vector<std::string> TSCALL_Split(const std::string& line);
std::string TSCALL_Join(const std::vector<std::string>& words);

int TSCALL_WinMain(win::HINSTANCE instance, win::HINSTANCE previous, win::LPSTR command_line, int show);
// Registers the program image "TSCALL" (importing NLTRANS.DLL and NWNETAPI.DLL).
void TSCALL_RegisterModule();

KV_PROGRAM_END
