// TSDEMO: a small client of the Tape Server for the "kvsim tapeserver" scenario and the tests
// that meet the stand-in end to end. It finds the Tape Server in the bindery, opens a
// connection to it (ADM_OpenConn), asks for its clock (ADM_GetSrvrTime) and closes the
// connection again (ADM_CloseConn), all through the stubs and the RPC call routine over NLTRANS.
// Its log goes to C:\TSDEMO.LOG on the workstation's disk.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sys/program.h"
#include "platform/win16/types.h"

KV_PROGRAM_BEGIN

constexpr uint16_t TSDEMO_kServerType = 0x059A;      // the Tape Server's bindery object type
constexpr uint16_t TSDEMO_kServerVersion = 0x0120;   // formatted into its name pattern
constexpr uint16_t TSDEMO_kRpcSocket = 0x3985;       // wire bytes 85 39, as a memory word
constexpr int TSDEMO_kNoClientLibrary = -1;          // NWNETAPI is not loaded

// Finds the Tape Server by a bindery scan from the start: the first object of type 0x059A
// whose name matches "KVSERVER_%04x*" formatted with 0x0120, then segment 1 of its property
// NET_ADDRESS. Writes the server's network and node with the RPC socket 85 39 after them
// (whatever socket the property holds) into address, and the object's name into name (48
// bytes). Returns 0, the bindery's result (252: no such object), or TSDEMO_kNoClientLibrary.
int TSDEMO_FindTapeServer(uint8_t address[12], char name[48]);

// The four steps, each logged; 0 when all of them succeeded.
int TSDEMO_Run(std::string* log);

int TSDEMO_WinMain(win::HINSTANCE instance, win::HINSTANCE previous, win::LPSTR command_line, int show);
// Registers the program image "TSDEMO" (importing NLTRANS.DLL and NWNETAPI.DLL) on the
// calling machine.
void TSDEMO_RegisterModule();

KV_PROGRAM_END
