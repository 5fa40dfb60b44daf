// The client side of a remote procedure call: RPC_ClientCall binds to a server through the
// network library, has a procedure's encoder write the request, sends it, receives the whole
// reply, checks the reply header, has the decoder read the results and releases the call; and
// the transport steps both sides share (send, receive a whole message, close), the interface
// version check, the transaction-id counter and the last-status word.
//
// Ownership: every block the call allocates (the call context, the message data, the address
// buffer of a bind by name) is freed before RPC_ClientCall returns, whatever the outcome. Blocks
// that the decoder registered for out-parameters belong to the caller after a successful call
// (freed with RPC_Free) and have been freed by the run time after a failed one, also after a
// call whose reply decoded but whose closing step failed (111).
#pragma once

#include <cstdint>

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "common/rpc/rpc_header.h"
#include "netlib/nlimport/nlimport.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Types -----------------------------------------------------------------------------------

// The bind argument of a call that opens its own connection: the server's 12-byte IPX address.
struct RPC_tAddrDesc {
  uint16_t length;    // of the address, 12
  uint8_t* address;   // network 4, node 6, socket 2, high byte first
};

// Bind flags, RPC_ClientCall's first argument. Neither by-name nor by-address: by handle.
constexpr uint16_t RPC_kBindByName = 0x0001;     // bind: points to a pointer to the name text
constexpr uint16_t RPC_kBindByAddress = 0x0002;  // bind: points to an RPC_tAddrDesc
constexpr uint16_t RPC_kBindClose = 0x0004;      // close the connection when the call ends
constexpr uint16_t RPC_kBindKeep = 0x0008;       // keep it and write its id out (-1 first)

// The flags the stubs use.
constexpr uint16_t RPC_kBindHandleKeep = RPC_kBindKeep | RPC_kBindClose;      // 12, the common case
constexpr uint16_t RPC_kBindAddressKeep = RPC_kBindKeep | RPC_kBindByAddress; // 10, opening
constexpr uint16_t RPC_kBindHandleClose = RPC_kBindClose;                     // 4, closing
constexpr uint16_t RPC_kBindAddressOnce = RPC_kBindByAddress;                 // 2, one-shot

// The generated wrappers of a procedure's client stub: return 0 or a codec code.
using RPC_tEncodeWrapper = int16_t (*)(RPC_tBuffer* buffer, RPC_tCallHeader header, void* args);
using RPC_tDecodeWrapper = int16_t (*)(RPC_tBuffer* buffer, RPC_tReplyHeader* header,
                                       void* args);

// A record's pointer encoder (buffer, address of the pointer to the record, cursor): writes
// 05 00 for a null pointer, else the record.
using RPC_tRecordPtrEncoder = int16_t (*)(RPC_tBuffer* buffer, const void* const* record,
                                          uint8_t** cursor);

// --- Codes of the call routine (a stub returns them with bit 15 set) ---------------------------

constexpr int16_t RPC_kNameNotFound = 101;      // NL_FIND failed
constexpr int16_t RPC_kEncodeFailed = 102;      // the request encoder failed
constexpr int16_t RPC_kSendFailed = 103;
constexpr int16_t RPC_kReceiveFailed = 104;     // also a reply too long (151) or no memory (152)
constexpr int16_t RPC_kBadReplyHeader = 105;
constexpr int16_t RPC_kOlderTransaction = 106;  // tolerated: the reply is decoded all the same
constexpr int16_t RPC_kOtherTransaction = 107;  // tolerated: the reply is decoded all the same
constexpr int16_t RPC_kServerStatus = 108;      // the reply header's status is not 0
constexpr int16_t RPC_kDecodeFailed = 109;      // the reply decoder failed (307 included)
constexpr int16_t RPC_kCloseFailed = 111;
constexpr int16_t RPC_kConnectFailed = 112;     // NL_OPEN or NL_CONNECT failed
constexpr int16_t RPC_kInitFailed = 113;        // NL_INIT failed
constexpr int16_t RPC_kNoCallMemory = 114;      // the call context or the address buffer
constexpr int16_t RPC_kMessageTooLong = 151;    // RPC_Receive: over 64,512 bytes with step 1024
constexpr int16_t RPC_kReceiveNoMemory = 152;   // RPC_Receive: the block could not grow
constexpr int16_t RPC_kBadRunTimeVersion = 153; // the run-time version asked for is above 2.7

constexpr uint16_t RPC_kRemoteFailure = 0x8000; // a stub's result: call routine code | this
#ifdef KV_TARGET_DOS
constexpr uint16_t RPC_kReceiveStep = 64;       // the DOS run time grows a request by this
#else
constexpr uint16_t RPC_kReceiveStep = 1024;     // RPC_Receive grows its block by this
#endif
constexpr int16_t RPC_kPollingProcedure = 3523;

// --- The call ----------------------------------------------------------------------------------

// The bind argument of a call by handle: the connection id in its low word.
inline const void* RPC_BindByHandle(NL_tConnId id) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint16_t>(id)));
}

// One remote call. flags: RPC_kBind... bits; bind: a pointer to a pointer to the server's name
// (by name), an RPC_tAddrDesc* (by address) or RPC_BindByHandle(id); name: the procedure's name
// text, not used; conn_out: receives the connection id when RPC_kBindKeep is set (may be null
// otherwise). Returns 0, a code above, or NL_VERSION's failing result unchanged. The network
// error detail of the first failing step is what NL_GETERROR reads afterwards.
//
// The connection is closed at the end, after success or failure, exactly when RPC_kBindKeep is
// clear and either RPC_kBindClose was given or the call opened the connection itself; bound by
// name or address, a call that fails before it opened an endpoint closes nothing. With
// RPC_kBindKeep a connection the call opened is aborted (and -1 written out) only when it could
// not be connected; otherwise it is kept and its id written out.
int16_t RPC_ClientCall(uint16_t flags, const void* bind, int16_t procedure, const char* name,
                       RPC_tEncodeWrapper encode, RPC_tDecodeWrapper decode, void* args,
                       NL_tConnId* conn_out);

// 153 when the run-time version asked for is above 2.7 (major above 2 or minor above 7); else
// NL_VERSION with the interface version, a 2.x below 2.7 raised to 2.7 and a major below 2
// replaced by 2.7, and its result.
int16_t RPC_CheckLibraryVersion(uint16_t rt_major, uint16_t rt_minor, uint16_t if_major,
                                uint16_t if_minor);

// The next transaction id: 1, 2, ..., 32767, then 1 again (per program on each machine).
int32_t RPC_NextTransactionId();

// The code of the most recent call (0 for success): cleared by RPC_ClientCall, stored by stubs.
void RPC_SetLastStatus(int16_t code);
int16_t RPC_GetLastStatus();

// -1, 0 or 1 by signed character values; a text that is a prefix of the other orders first.
int16_t RPC_StrCmp(const char* a, const char* b);

// --- Transport (client and server) ---------------------------------------------------------------

// NL_SEND of the buffer's data with its encoded length (size). 0 or the library's result.
int16_t RPC_Send(NL_tConnId connection, const RPC_tBuffer* buffer);
// Receives one whole message. With a size already set, into the caller's data: 0, or 502 after
// the rest of a longer message was drained. Without, into a run-time block ("BUFFER") grown by
// `step` bytes at a time: on success the buffer holds it (owned 1, size the bytes received);
// 151 for a message longer than the 16-bit block can grow to, 152 when the block cannot grow
// (the message drained in both cases), or the library's failing result (the block freed).
int16_t RPC_Receive(NL_tConnId connection, RPC_tBuffer* buffer, uint16_t step);
// NL_CLOSE, falling back to NL_ABORT: an even value when the connection is gone; the odd close
// result (its error detail restored) when both failed and RPC_CloseFailHook keeps the failure.
int16_t RPC_CloseConnection(NL_tConnId connection);
// Consulted when close and abort both failed: 1 keeps the close failure, 0 would report success.
int16_t RPC_CloseFailHook(NL_tConnId connection, int16_t abort_result);

// --- The polling call of procedure 3523 (nothing in the system calls it) ----------------------------

// Procedure 3523 on the open connection `connection`, waiting for the reply by taking window
// messages and polling NL_STATUS. Sends the optional pump record `pump` written by
// `encode_pump` (the record's pointer encoder; may be null when pump is null); receives a
// character into *flag and a byte string into data (at most `capacity` bytes, *length its
// count; length may be null). The connection is never closed. Returns the procedure's result,
// or the call routine's code | 0x8000; the code is stored as last status.
uint16_t RPC_PollingCall(NL_tConnId connection, const void* pump,
                         RPC_tRecordPtrEncoder encode_pump, char* flag, uint8_t* data,
                         uint16_t capacity, uint16_t* length);
// The request: the call header and the pump record or NULL (05 00). Sets size to the bytes
// written. 0 or a codec code.
int16_t RPC_EncodeProc3523Request(RPC_tBuffer* buffer, const RPC_tCallHeader* header,
                                  const void* pump, RPC_tRecordPtrEncoder encode_pump);
// The reply: the header, the unsigned 16-bit result, one character (16 01 c), an OCTET STRING
// (primitive, or constructed 24 80 ... 00 00) copied into data, then nothing more (307). A
// string longer than `capacity` gives 303 and writes nothing past the capacity.
int16_t RPC_DecodeProc3523Reply(const RPC_tBuffer* buffer, RPC_tReplyHeader* header,
                                uint16_t* result, char* flag, uint8_t* data, uint16_t capacity,
                                uint16_t* length);

KV_PROGRAM_END
