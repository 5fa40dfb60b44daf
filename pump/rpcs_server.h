// The pump's RPC server: a listener thread that accepts connections through the network
// library and serves up to five at once, one connection thread each, and the dispatcher that
// receives each request, checks its call header and hands it to the server stub of its
// procedure (rpcs_table.cpp), answering with an error reply when the call fails before the
// procedure runs.
//
// A connection thread waits for data by polling the network library's status and yielding, so
// that an idle connection never freezes the pump. A connection on which no request has
// arrived within the idle limit of its opening (60 seconds unless set) is closed; one that has
// carried a request is never closed for idleness.
//
// The listener registers the pump's station (PCP_Register, pcp_sap.h), which makes the listening
// endpoint listen on the RPC socket (wire bytes 85 39), and deregisters it when the server
// stops; RPCS_SetRegistration replaces both (tests).
#pragma once

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_header.h"
#include "netlib/nlimport/nlimport.h"
#include "platform/sys/program.h"
#include "pump/pmp_base.h"

KV_PROGRAM_BEGIN

// --- Constants --------------------------------------------------------------------------------
constexpr int16_t RPCS_kSlots = 5;
constexpr uint16_t RPCS_kListenerStackWords = 1024;
constexpr uint16_t RPCS_kConnectionStackWords = 4096;
constexpr uint16_t RPCS_kRpcSocket = 0x3985;      // wire bytes 85 39
constexpr uint16_t RPCS_kIdleSeconds = 60;

// Server state word.
constexpr int16_t RPCS_kStarting = -1;
constexpr int16_t RPCS_kRunning = 0;
constexpr int16_t RPCS_kGraceful = 1;
constexpr int16_t RPCS_kEnded = 3;

// Outcome flags of a call record.
constexpr uint32_t RPCS_kClose = 0x0001;
constexpr uint32_t RPCS_kAbort = 0x0002;
// State flags.
constexpr uint32_t RPCS_kCallerRequest = 0x0020;
constexpr uint32_t RPCS_kCallerReply = 0x0040;
constexpr uint32_t RPCS_kBadBuffer = 0x0080;
constexpr uint32_t RPCS_kSetupFailed = 0x0008;
constexpr uint32_t RPCS_kErrorReply = 0x0002;
constexpr uint32_t RPCS_kErrorReplyFailed = 0x0010;
constexpr uint32_t RPCS_kSendFailed = 0x0004;
constexpr uint32_t RPCS_kReplySent = 0x0001;
constexpr uint32_t RPCS_kRequestHandedBack = 0x0100;
constexpr uint32_t RPCS_kReplyHandedBack = 0x0200;

// Dispatcher codes.
constexpr int16_t RPCS_kNoCallMemory = 114;
constexpr int16_t RPCS_kReceiveFailed = 104;
constexpr int16_t RPCS_kBadHeader = 105;
constexpr int16_t RPCS_kNoSuchProcedure = 110;
constexpr int16_t RPCS_kWrongProgram = 115;
constexpr int16_t RPCS_kEncodeFailed = 102;
constexpr int16_t RPCS_kSendCode = 103;
constexpr int16_t RPCS_kDecodeFailed = 109;

// --- Records --------------------------------------------------------------------------------------
// A buffer descriptor of the call record: the five fields of RPC_tBuffer.
struct RPCS_tBufferDesc {
  uint8_t* data;
  uint16_t size;
  uint16_t limit;
  uint16_t owned;
  uint16_t mode;
};

struct RPCS_tCallRecord {
  uint32_t outcome;        // RPCS_kClose, RPCS_kAbort
  uint32_t state;          // RPCS_k... state flags
  RPCS_tBufferDesc request;
  RPCS_tBufferDesc reply;
};

struct RPCS_tSlot {
  int16_t thread;          // 0 when none
  uint16_t address_length;
  uint8_t* address;        // the peer's address, copied at accept
  NL_tConnId connection;   // -1 initially; negated when the thread ends
  int16_t end_code;        // -1 while running
  int16_t sem;             // 1 while the slot is busy
};

// Hands a buffer's data back to the call record's descriptor, or frees the run time's own
// data, by the buffer's mode (bit 0: free; else bit 2 the request, else the reply descriptor).
void RPCS_HandBack(RPC_tBuffer* buffer, RPCS_tCallRecord* record);

// A server stub: decodes, runs the procedure, encodes and sends its reply.
using RPCS_tStub = int16_t (*)(NL_tConnId connection, RPC_tBuffer* request,
                               RPC_tCallHeader header, RPCS_tCallRecord* record);
struct RPCS_tProcedure {
  int16_t number;
  RPCS_tStub stub;
};
// The dispatcher's table (rpcs_table.cpp).
const RPCS_tProcedure* RPCS_Procedures(int16_t* count);

// The registration seam: register (own address, its length, the listening endpoint) and
// deregister. Null hooks: PCP_Register and PCP_Deregister.
struct RPCS_tRegistration {
  int16_t (*register_station)(const pmp_tConfig* config, uint8_t* address, uint16_t* length,
                              NL_tConnId listener);
  int16_t (*deregister_station)();
};
void RPCS_SetRegistration(const RPCS_tRegistration* hooks);

// --- The server ----------------------------------------------------------------------------------
int16_t RPCS_GetState();
void RPCS_SetState(int16_t state);
// Seconds after which a connection that has carried no request is closed.
void RPCS_SetIdleSeconds(uint16_t seconds);

int16_t RPCS_StartServer(const pmp_tConfig* config);
void RPCS_Listener(void* config);
void RPCS_Connection(void* slot);
int16_t RPCS_Dispatch(NL_tConnId connection, RPCS_tCallRecord* record);
void RPCS_EndConnection(RPCS_tSlot* slot, int16_t end_code);
int16_t RPCS_FindConnection(NL_tConnId* connection);
// The network and node of the peer of the calling connection thread; false when the calling
// thread serves no connection.
bool RPCS_FindPeer(uint8_t station[10]);
void RPCS_Exit(int16_t code);
int16_t RPCS_Report(const char* call, int16_t fatal, int16_t result, const char* context,
                    int16_t line);
void RPCS_Log(const char* format, ...);
// The slots, for tests and the front end's status.
const RPCS_tSlot* RPCS_Slot(int16_t index);

KV_PROGRAM_END
