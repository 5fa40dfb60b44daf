// The network library as a program sees it: the NL_ operations of NLTRANS, called through the
// DLL's exports. Each operation is bound by its ordinal from the loaded module "NLTRANS" on first
// use and kept until the module changes; a program never calls the library's code directly.
//
// The types, result codes and the operations NLTRANS already declares come from its own header
// (compiled here into the calling program's namespace, where only these import thunks define
// them). When "NLTRANS" is not loaded, or lacks the export, an operation returns 543
// (NL_kNotLoaded) and writes nothing.
#pragma once

#include <cstdint>

#include "netlib/nltrans/nltrans.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Export ordinals of NLTRANS ----------------------------------------------------------------
constexpr uint16_t NL_kOrdInit = 1;
constexpr uint16_t NL_kOrdFind = 2;
constexpr uint16_t NL_kOrdRegister = 3;
constexpr uint16_t NL_kOrdGetAddr = 4;
constexpr uint16_t NL_kOrdOpen = 5;
constexpr uint16_t NL_kOrdAccept = 6;
constexpr uint16_t NL_kOrdConnect = 7;
constexpr uint16_t NL_kOrdOneShot = 8;
constexpr uint16_t NL_kOrdClose = 9;
constexpr uint16_t NL_kOrdAbort = 10;
constexpr uint16_t NL_kOrdReceive = 11;
constexpr uint16_t NL_kOrdCall = 12;
constexpr uint16_t NL_kOrdSend = 13;
constexpr uint16_t NL_kOrdStatus = 14;
constexpr uint16_t NL_kOrdSelect = 15;
constexpr uint16_t NL_kOrdAddName = 16;
constexpr uint16_t NL_kOrdListen = 17;
constexpr uint16_t NL_kOrdEstr = 18;
constexpr uint16_t NL_kOrdGetError = 34;
constexpr uint16_t NL_kOrdSetError = 35;
constexpr uint16_t NL_kOrdConfig = 36;
constexpr uint16_t NL_kOrdReset = 37;
constexpr uint16_t NL_kOrdVersion = 38;
constexpr uint16_t NL_kOrdSetHandle = 101;

KV_PROGRAM_END
