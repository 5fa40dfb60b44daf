// TSCALL, the command-line caller of the Tape Server's procedures: a small Windows program
// that finds the Tape Server in the bindery, opens a connection, validates as the supervisor
// when asked, calls one procedure with the arguments of its command line and writes the
// decoded reply to C:\TSCALL.OUT. tscall (main.cpp) runs it in a simulated world beside the
// stand-in.
//
// Command line of the program: [-a PASSWORD] PROCEDURE ARG...; words with spaces are in
// double quotes. PROCEDURE is a number or a name; one ARG per sent parameter, in order:
//   integers      decimal or 0x hexadecimal; @access for the access id of the attach
//   characters    a number, or 'c'
//   names, texts  the text; null for a null text
//   records       null, zero, or field=value,field=value (dotted names reach into nested
//                 records: spec.job_type=1)
//   id arrays     values separated by commas
#pragma once

#include <string>
#include <vector>

#include "platform/sys/program.h"
#include "platform/win16/types.h"
#include "tsiface/tsi_proc.h"

KV_PROGRAM_BEGIN

constexpr char TSCALL_kOutFile[] = "C:\\TSCALL.OUT";

// The procedures the caller knows: 500 to 543.
const TSI_tProc* TSCALL_FindProc(const std::string& word);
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
