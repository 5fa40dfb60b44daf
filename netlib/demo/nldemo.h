// NLDEMO: a small client of the network library for the "kvsim nl" scenario. One program, two
// roles by its command line:
//   NLDEMO.EXE serve NAME   registers NAME, accepts one caller after another and sends every
//                           message back as it came (until told to stop by a zero-length
//                           message of its own kind: see nldemo.cpp)
//   NLDEMO.EXE call NAME    finds NAME through the bindery, connects, sends messages of 0, 534,
//                           535 and 65,000 bytes, checks each echo and logs its round trip
// Each role writes its log to C:\NLDEMO.LOG on its workstation's disk.
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/types.h"

KV_PROGRAM_BEGIN

int NLDEMO_WinMain(win::HINSTANCE instance, win::HINSTANCE previous, win::LPSTR command_line, int show);
// Registers the program image "NLDEMO" (importing NLTRANS.DLL) on the calling machine.
void NLDEMO_RegisterModule();

KV_PROGRAM_END
