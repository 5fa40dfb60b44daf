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
#include "platform/sim/program.h"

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

// --- Names and connections --------------------------------------------------------------------
// These follow the library's name service and connection operations; an address is the 12-byte
// NL_tAddress (network 4, node 6, socket 2, high byte first), passed as a pointer to its bytes.
//
// NL_FIND: resolves `name` ("NAME" or "NAME:type") through the bindery; *length is at least 12
// on entry and set to 12.
NL_tResult NL_FIND(const char* name, uint8_t* address, uint16_t* length);
// NL_REGISTER: makes the open endpoint `id` a listener advertised under `name`; address and
// length are optional together ("UNSPECIFIED" lets the library choose the socket).
NL_tResult NL_REGISTER(const char* name, uint8_t* address, uint16_t* length, NL_tConnId id);
NL_tResult NL_ADDNAME(const char* name, uint8_t* address, uint16_t* length);
NL_tResult NL_LISTEN(const uint8_t* address, uint16_t* length, NL_tConnId id);
NL_tResult NL_GETADDR(uint8_t* address, uint16_t* length);
// NL_CONNECT: connects the open endpoint `id` to the listener at `address` (length 12).
NL_tResult NL_CONNECT(const uint8_t* address, uint16_t length, NL_tConnId id);
NL_tResult NL_ACCEPT(NL_tConnId listener, NL_tConnId fresh, uint8_t* address, uint16_t* length);
// NL_SEND: one whole message. NL_RECEIVE: 0 when the message ended within the buffer, 502 when
// the buffer is full and the rest stays queued for the next call; *received = bytes stored.
NL_tResult NL_SEND(NL_tConnId id, const void* buffer, uint16_t length);
NL_tResult NL_RECEIVE(NL_tConnId id, void* buffer, uint16_t size, uint16_t* received);
NL_tResult NL_CALL(NL_tConnId id, const void* request, uint16_t request_length, void* reply,
                   uint16_t reply_size, uint16_t* received);
NL_tResult NL_ONESHOT(const uint8_t* address, uint16_t length, const void* request,
                      uint16_t request_length, void* reply, uint16_t reply_size,
                      uint16_t* received);

KV_PROGRAM_END
