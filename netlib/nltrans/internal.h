// The library-wide state of NLTRANS shared by its files: task slots, parameters, the shared
// blocks, endpoints, request pools and the NetWare client entries bound at start.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "netlib/nltrans/nltrans.h"
#include "platform/netware/ipx/ecb.h"
#include "platform/win16/types.h"

KV_PROGRAM_BEGIN
namespace nlw {

// --- Parameters -----------------------------------------------------------------------------------
constexpr int kParamCount = 19;
constexpr uint16_t kFlagTask = 0x01, kFlagGlobal = 0x02, kFlagNumeric = 0x04, kFlagText = 0x08,
                   kFlagQuota = 0x40;
enum ParamRow {
  kConnPoolSize, kNumConn, kActMin, kActMax, kActInc, kNoActMin, kNoActMax, kNoActInc,
  kDefTmOut, kNumAsync, kKeepAlive, kAccTimOut, kRetryCnt, kNoPost, kNumListen, kConTimOut,
  kSelTimOut, kAnyTask, kTransport
};
struct Param {
  uint16_t flags = 0;
  int32_t value = 0, minimum = 0, maximum = 0, saved = 0;
  const char* text = nullptr;      // rows without kFlagNumeric
};
using ParamTable = std::array<Param, kParamCount>;
ParamTable DefaultParams();
// Row of a key (case ignored, aliases taken), -1 when none.
int FindParam(const char* key);

// --- Task slots -----------------------------------------------------------------------------------
constexpr int kSlotCount = 32;
struct TaskSlot {
  win::HTASK task = 0;
  int16_t open_count = 0;
  bool initialised = false;
  win::HGLOBAL copy_handle = 0;
  bool has_copy = false;
  ParamTable copy{};
  int32_t detail = 0;
};

// --- Queues, request blocks, endpoints --------------------------------------------------------------
constexpr uint16_t kSpxHeaderBytes = 42;
constexpr uint16_t kDataBytes = 534;
struct Queue {
  nw::ECB* head[2] = {};
  volatile uint16_t busy = 0;
  uint16_t selector = 0;           // bit 0: the list being read; 0x80: append to it
};
struct DataBlock {
  nw::ECB ecb;
  uint8_t header[kSpxHeaderBytes] = {};
  uint8_t data[kDataBytes] = {};
};
struct CtlBlock {
  nw::ECB ecb;
  uint8_t header[kSpxHeaderBytes] = {};
};
constexpr uint16_t kStateInUse = 0x02, kStateListening = 0x04, kStateConnected = 0x08,
                   kStateBroken = 0x10;
struct Endpoint {
  uint16_t spx_conn = 0;
  uint16_t socket = 0;
  uint8_t remote[12] = {};
  Queue recv, service, conn;
  const uint8_t* read_pos = nullptr;
  uint16_t state = 0;
  uint8_t mark = 0;
  uint8_t name_index = 0;
  uint16_t arr_window = 0, arr_armed = 0, arr_msg = 0, arr_wparam = 0;
  int32_t arr_lparam = 0;
  uint16_t to_window = 0;
  uint32_t to_deadline_ms = 0;
  uint16_t to_msg = 0, to_wparam = 0;
  int32_t to_lparam = 0;
  uint32_t to_interval_ms = 0;
  win::HTASK owner = 0;
  int16_t owner_slot = -1;
};

// A row of the name table (the name service fills it; the routines read its socket).
struct NameEntry {
  uint16_t socket = 0;
};

// --- The NetWare client, bound by ordinal ----------------------------------------------------------
struct Client {
  int (*SPXInitialize)(uint32_t*, uint16_t, uint16_t, uint8_t*, uint8_t*, uint16_t*,
                       uint16_t*) = nullptr;
  int (*EndTask)(uint32_t) = nullptr;
  int (*OpenSocket)(uint32_t, uint16_t*, uint8_t) = nullptr;
  void (*CloseSocket)(uint32_t, uint16_t) = nullptr;
  void (*GetInternetworkAddress)(uint32_t, uint8_t*) = nullptr;
  void (*Relinquish)() = nullptr;
  int (*CancelEvent)(uint32_t, nw::ECB*) = nullptr;
  void (*AbortConnection)(uint16_t) = nullptr;
  void (*ListenForSequencedPacket)(uint32_t, nw::ECB*) = nullptr;
  void (*ListenForConnection)(uint32_t, uint8_t, uint8_t, nw::ECB*) = nullptr;
  void (*TerminateConnection)(uint32_t, uint16_t, nw::ECB*) = nullptr;
  // Connections and message transfer.
  int (*EstablishConnection)(uint32_t, uint8_t, uint8_t, uint16_t*, nw::ECB*) = nullptr;
  void (*SendSequencedPacket)(uint32_t, uint16_t, nw::ECB*) = nullptr;
};

// --- The library ----------------------------------------------------------------------------------------
struct Library {
  win::HTASK loader = 0;
  bool spx_started = false;
  uint32_t ipx_task = 0;
  uint8_t own_address[10] = {};
  uint16_t version_major = 2, version_minor = 3;
  ParamTable params = DefaultParams();
  bool configured = false;
  std::array<TaskSlot, kSlotCount> slots{};
  win::HGLOBAL block1 = 0, block2 = 0;
  bool page_locked = false;
  win::UINT timer = 0;
  uint32_t active_ms = 0, idle_ms = 0;
  Client nw;
  std::vector<Endpoint> endpoints;     // N rows
  std::vector<DataBlock> data_pool;    // A*N + 2
  std::vector<uint8_t> data_taken, data_release;
  std::vector<CtlBlock> ctl_pool;      // 4*L + 2
  std::vector<uint8_t> ctl_taken, ctl_release;
  std::vector<NameEntry> names;        // L rows
  std::vector<std::string> config_texts;   // text values read from the configuration file
};
Library& L();

// --- Shared helpers ------------------------------------------------------------------------------------
bool Version27();
// The caller's slot index, -1 when none; `create` takes a free slot (reclaiming one).
int SlotOf(win::HTASK task);
int SlotForCaller(bool create);
int ReclaimSlot();
// Clears (creating the slot) the caller's error detail; false when no slot could be had.
bool ClearDetail();
bool RecordDetail(int32_t value);
int32_t TaskParam(int row);                 // the caller's
int32_t TaskParamOf(int slot, int row);     // a slot's (-1: the global value)
NL_tResult ApplyPairs(NL_tConfigPairs pairs, int mode, ParamTable& table);
NL_tResult ReadConfigFile();
void ReleaseCopy(TaskSlot& s);
// Completion queues: append (interrupt time), peek and remove (tasks). Blocks leave in the
// order they arrived; an append while a task unlinks goes to the other list.
void QueueAppend(Queue& q, nw::ECB* b);
nw::ECB* QueuePeek(Queue& q);
nw::ECB* QueueRemove(Queue& q);
bool QueueEmpty(const Queue& q);
// Pools: the first free block (nullptr: none); a release frees the block once the network
// no longer holds it, with every other block that has become ready.
DataBlock* TakeData();
CtlBlock* TakeCtl();
void ReleaseBlock(nw::ECB* b);
// The event service routines: receive (connections), service (a listener's named socket),
// connect (listens for connection on a named socket). Interrupt time.
void ReceiveRoutine(nw::ECB* b);
void ServiceRoutine(nw::ECB* b);
void ConnectRoutine(nw::ECB* b);
void StartNotifyTimer();
void StopNotifyTimer();
// Endpoint helpers used by the library's stop and slot reclaim.
void AbortEndpoint(int id);
bool AnyEndpointInUse();
void ResetPools(int n, int a, int l);
void ClearPools();
// Quota: one endpoint from / back to the slot's own numconn.
bool TakeQuota(int slot);
void ReturnQuota(int slot);

// --- Connections ---------------------------------------------------------------------------------
// A control block taken for `e`'s own socket with an SPX request header (nullptr: none free).
CtlBlock* PrepareCtl(const Endpoint& e);
// Ends `e`'s connection with a terminate request and waits for it: the block's completion
// code, or -1 when no control block was free (the connection is then aborted).
int TerminateAndWait(Endpoint& e);

}  // namespace nlw
KV_PROGRAM_END
