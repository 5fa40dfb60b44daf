// NLTRANS, the network library: whole-message connections over SPX for every task of a
// Windows workstation, with one state per machine shared by all its client tasks.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/win16/types.h"

KV_PROGRAM_BEGIN

// --- Types ----------------------------------------------------------------------------------------
using NL_tConnId = int16_t;         // endpoint index
using NL_tResult = uint16_t;

struct NL_tInitInfo {
  int16_t first = 0;                // set to -1
  int16_t address_length = 0;       // set to 12, the length of an address
};

struct NL_tStatus {
  uint16_t word[4] = {};            // connected, listening, pending, broken
};

struct NL_tArrivalNotify {
  uint16_t window = 0;
  uint16_t message = 0;             // 0: 1010
  uint16_t wparam = 0;              // 0: the connection id
  int32_t lparam = 0;
};

struct NL_tTimeoutNotify {
  uint16_t window = 0;
  uint16_t message = 0;             // 0: 1011
  uint16_t wparam = 0;              // 0: the connection id
  int32_t lparam = 0;
  uint32_t interval_ms = 0;         // 0: the task's deftmout
};

// Configuration pairs: key text, value (int32_t* for numbers, char* for text), ..., nullptr.
using NL_tConfigPairs = const void* const*;

// --- Result codes (even: success and information) ---------------------------------------------
constexpr NL_tResult NL_kOk = 0;
constexpr NL_tResult NL_kNotInitialized = 501;
constexpr NL_tResult NL_kMoreData = 502;
constexpr NL_tResult NL_kBadConnId = 503;
constexpr NL_tResult NL_kAlreadyInitialized = 504;
constexpr NL_tResult NL_kBufferTooShort = 509;
constexpr NL_tResult NL_kNoConnIds = 511;
constexpr NL_tResult NL_kBadArgument = 517;
constexpr NL_tResult NL_kBadState = 533;
constexpr NL_tResult NL_kBadVersion = 541;
constexpr NL_tResult NL_kNotLoaded = 543;
constexpr NL_tResult NL_kBadParamName = 545;
constexpr NL_tResult NL_kBadParamValue = 547;
constexpr NL_tResult NL_kConfigured23 = 551;
constexpr NL_tResult NL_kConfigAfterInit = 553;
constexpr NL_tResult NL_kNoMemory = 559;
constexpr NL_tResult NL_kStillOpen23 = 563;
constexpr NL_tResult NL_kTimeLimit = 573;
constexpr NL_tResult NL_kTerminateFailed = 607;
constexpr NL_tResult NL_kSocketFailed = 609;
constexpr NL_tResult NL_kSpxInitFailed = 615;
constexpr NL_tResult NL_kNotOwner = 619;
constexpr NL_tResult NL_kNoDriver = 621;
constexpr NL_tResult NL_kDriverTooOld = 623;
constexpr NL_tResult NL_kRealMode = 625;
constexpr NL_tResult NL_kStillOpen27 = 627;
constexpr NL_tResult NL_kConfigured27 = 629;

// Names and addresses.
constexpr NL_tResult NL_kBadFormat = 507;
constexpr NL_tResult NL_kAddressMismatch = 513;
constexpr NL_tResult NL_kNameInUse = 515;
constexpr NL_tResult NL_kNoRegistrations = 529;
constexpr NL_tResult NL_kNameNotFound = 531;
constexpr NL_tResult NL_kBinderyFailed = 613;
// Connections and message transfer.
constexpr NL_tResult NL_kClosed = 521;              // the peer terminated, or a send failed
constexpr NL_tResult NL_kListenFailed = 601;
constexpr NL_tResult NL_kReceiveFailed = 603;       // also: connection lost, handshake failed
constexpr NL_tResult NL_kSendFailed = 605;
constexpr NL_tResult NL_kEstablishFailed = 611;
constexpr NL_tResult NL_kAcceptTimeLimit23 = 617;   // 573 under interface version 2.7

constexpr uint16_t NL_kArrivalMessage = 1010;
constexpr uint16_t NL_kTimeoutMessage = 1011;

// --- Library start and stop (the loader's) --------------------------------------------------------
NL_tResult _NL_WIN3_LIBINIT_();
NL_tResult _NL_WIN3_DEINIT_();
NL_tResult _NL_WIN3_GLOBAL_RESET_();
NL_tResult _NL_WIN3_GLOBAL_CONFIG_(NL_tConfigPairs pairs);

// --- A task's use -----------------------------------------------------------------------------------
NL_tResult NL_INIT(NL_tInitInfo* info);
NL_tResult NL_RESET();
NL_tResult NL_VERSION(uint16_t major, uint16_t minor);
NL_tResult NL_CONFIG(NL_tConfigPairs pairs);

// --- Error detail and texts -------------------------------------------------------------------------
NL_tResult NL_GETERROR(int32_t* detail);
NL_tResult NL_SETERROR(int32_t value);
NL_tResult _NL_WIN3_SET_ERROR_(int16_t value);
int32_t _NL_WIN3_GET_ERROR_();
NL_tResult NL_ESTR(uint16_t code, char* buffer, uint16_t size);

// --- Endpoints ------------------------------------------------------------------------------------------
NL_tResult NL_OPEN(NL_tConnId* id);
NL_tResult NL_CLOSE(NL_tConnId id);
NL_tResult NL_ABORT(NL_tConnId id);
NL_tResult NL_STATUS(NL_tConnId id, NL_tStatus* status);
NL_tResult NL_SELECT(const NL_tConnId* ids, uint16_t count, uint16_t kind, uint16_t* results);

// --- Names ---------------------------------------------------------------------------------------------
// An address is 12 bytes: network (4), node (6), socket (2), high byte first. The placeholder
// "UNSPECIFIED" with its NUL (12 bytes) asks the library to choose the socket.
constexpr char NL_kUnspecified[12] = "UNSPECIFIED";
// The address of the bindery object "name[:type]" (type 0 or none: 15); *length >= 12, set to 12.
NL_tResult NL_FIND(const char* name, uint8_t* address, uint16_t* length);
// Makes open endpoint `id` a listener for `name`, advertised by SAP; address and length
// optional (both or neither): in "UNSPECIFIED" or this station with a socket, out the address.
NL_tResult NL_REGISTER(const char* name, uint8_t* address, uint16_t* length, NL_tConnId id);
// Advertises `name` for an address without a listener.
NL_tResult NL_ADDNAME(const char* name, uint8_t* address, uint16_t* length);
// Makes open endpoint `id` a listener on the address's (nonzero) socket, without a name.
NL_tResult NL_LISTEN(const uint8_t* address, const uint16_t* length, NL_tConnId id);
// Writes the placeholder "UNSPECIFIED" and length 12.
NL_tResult NL_GETADDR(uint8_t* address, uint16_t* length);
// --- Connections and message transfer ------------------------------------------------------------
// Connects open endpoint `id` to the listener at `address` (12 bytes, length 12) through the
// socket-redirect handshake; on success the endpoint is connected.
NL_tResult NL_CONNECT(const uint8_t* address, uint16_t length, NL_tConnId id);
// Takes the first caller of `listener` into it (it becomes the connection) and makes open
// endpoint `fresh` the listener for the same name; the caller swaps the two ids. `address`
// (optional, *length >= 12) receives the caller's address, *length is set to 12.
NL_tResult NL_ACCEPT(NL_tConnId listener, NL_tConnId fresh, uint8_t* address, uint16_t* length);
// Sends one whole message of `length` bytes.
NL_tResult NL_SEND(NL_tConnId id, const void* buffer, uint16_t length);
// Receives into `buffer` of `size` bytes; *received is the count stored. 0: the message
// ended; 502: the buffer is full and the message goes on.
NL_tResult NL_RECEIVE(NL_tConnId id, void* buffer, uint16_t size, uint16_t* received);
// NL_SEND, then NL_RECEIVE.
NL_tResult NL_CALL(NL_tConnId id, const void* request, uint16_t request_length, void* reply,
                   uint16_t reply_size, uint16_t* received);
// Open, connect, send, receive and close in one call.
NL_tResult NL_ONESHOT(const uint8_t* address, uint16_t length, const void* request,
                      uint16_t request_length, void* reply, uint16_t reply_size,
                      uint16_t* received);

// --- Notification --------------------------------------------------------------------------------------
NL_tResult _NL_WIN3_SETHANDLE_(NL_tConnId id, const NL_tArrivalNotify* arrival,
                               const NL_tTimeoutNotify* timeout);
// The timer procedure; served by the loader's message loop.
void _NL_WIN3_NOTIFY_(win::HWND hwnd, win::UINT msg, win::UINT id, win::DWORD time);
// Window enumeration callback of slot reclaim: 0 (stop) when `window` belongs to `task`.
win::BOOL _NL_WIN3_ENUMFUNC_(win::HWND window, win::LPARAM task);

// --- The module -------------------------------------------------------------------------------------
// Registers the DLL image "NLTRANS" with its exports by ordinal and name on the calling
// machine's Windows.
void NLTRANS_RegisterModule();

KV_PROGRAM_END
