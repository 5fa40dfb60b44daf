// The library-wide state of NLTRANS shared by its files: task slots, parameters, the shared
// blocks, endpoints, request pools and the NetWare client entries bound at start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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
  uint32_t serial = 0;             // which opening of the row this is (NL_OPEN numbers them)
};

// A row of the name table: the socket a listener listens on, with the name advertised for it
// (empty for a listener on a fixed socket), and the row's SAP identification packet with the
// block that broadcasts it. The routines read the socket, the name and the block's in-use flag.
constexpr size_t kNameBytes = 48;
constexpr size_t kIpxHeaderBytes = 30;
constexpr size_t kSapPacketBytes = 66;
constexpr uint16_t kDefaultNameType = 15;
struct NameEntry {
  char name[kNameBytes] = {};         // NUL-terminated; empty: never advertised
  uint16_t socket = 0;                // socket word as opened; 0: free row
  uint16_t type = kDefaultNameType;   // bindery object type
  bool reserved = false;              // taken by a registration that is still running
  nw::ECB sap_send;                   // no routine; fragments: sap_header, sap_packet
  uint8_t sap_header[kIpxHeaderBytes] = {};
  uint8_t sap_packet[kSapPacketBytes] = {};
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
  // Name service and advertising (NWIPXSPX, NWNETAPI).
  void (*SendPacket)(uint32_t, nw::ECB*) = nullptr;
  void (*ScheduleEvent)(uint32_t, uint16_t, nw::ECB*) = nullptr;
  int (*ReadPropertyValue)(const char*, uint16_t, const char*, int, uint8_t*, uint8_t*,
                           uint8_t*) = nullptr;
  // Connections and message transfer.
  int (*EstablishConnection)(uint32_t, uint8_t, uint8_t, uint16_t*, nw::ECB*) = nullptr;
  void (*SendSequencedPacket)(uint32_t, uint16_t, nw::ECB*) = nullptr;
};

// --- The library ----------------------------------------------------------------------------------------
struct Library {
  win::HTASK loader = 0;
  bool spx_started = false;
  bool stopping = false;      // the stop closes the connections: calls waiting on them end as lost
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
  uint32_t last_serial = 0;            // the serial of the latest NL_OPEN, over stops and starts
  std::vector<DataBlock> data_pool;    // A*N + 2
  std::vector<uint8_t> data_taken, data_release;
  std::vector<CtlBlock> ctl_pool;      // 4*L + 2
  std::vector<uint8_t> ctl_taken, ctl_release;
  std::vector<NameEntry> names;        // L rows
  uint16_t sap_socket = 0;             // the advertising socket; 0: not open
  bool sap_active = false;             // the periodic advertising event is scheduled
  nw::ECB sap_event;                   // the scheduled event; routine SapRoutine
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
// One line of "vorura.cfg": a key and its value (the first two words, blanks or tabs between),
// the value as a number for a numeric key, and the line's number from 1.
struct ConfigEntry {
  std::string key, value;
  int32_t number = 0;
  int line = 0;
};
// The configuration file's text as its entries: lines are cut at 127 characters, a CR before
// the LF dropped, blank lines and lines whose first word starts with "#" skipped. More than
// 19 entries give NL_kBadParamName with *bad_line the line of the 20th.
NL_tResult ParseConfigText(std::string_view text, std::vector<ConfigEntry>* entries,
                           int* bad_line);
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
// The endpoint operations' shared tests: `id` names a row of the table; the caller may use
// `e` (it owns it, or the global anytask lets any task use any endpoint); `e` has something
// for its reader (a connection: a packet or a termination mark; a listener: an arrival).
bool ValidId(int id);
// Row `id` still holds the endpoint that was opened as `serial`: the library runs and the row
// was neither freed nor opened again. A call that waits on a row tests it after every yield,
// before it touches the row or its blocks: a library stop, or another task's abort, may have
// freed both meanwhile (the stop frees the whole table).
bool StillOpen(int id, uint32_t serial);
bool CallerMayUse(const Endpoint& e);
bool Pending(const Endpoint& e);
// Prepares data block `d` for one use on `socket`: `routine` (nullptr: none), the SPX header
// as first fragment and `data_bytes` of its data area as the second.
void PrepareData(DataBlock* d, uint16_t socket, nw::EsrFn routine, uint16_t data_bytes);
// Takes a control block for `socket` with `routine` and an SPX request header (length 42,
// packet type 5, the rest 0); nullptr when none is free.
CtlBlock* TakeCtlFor(uint16_t socket, nw::EsrFn routine);
// Closes `socket` with every block taken on it.
void CloseSocket(uint16_t socket);

// --- Listeners and names ---------------------------------------------------------------------------
// Takes `service_blocks` service blocks (data, 64-byte area, service routine) and 3 control
// blocks (connect routine) on the socket of endpoint `id`'s name row, empties its connection
// queue, sets it listening (state 6) and posts them all: the service blocks as listens for
// sequenced packets, the control blocks as listens for connection with the owner task's
// retrycnt and no watchdog. 559 when a block is missing: what was taken is released and the
// endpoint is left as it was.
NL_tResult PostListener(int id, int service_blocks);
// Arms endpoint `id`'s arrival notification (armed window := window) and sets its deadline:
// now plus its time-out interval (the global noactmax when that is 0) when a time-out window
// is set, else none.
void ArmListener(int id);
// Releases name row `row` of a listener that is closed or aborted: its going-down packet
// (hops 16) when it has a name, its socket closed with its blocks, the row freed; advertising
// stops when no named row is left.
void ReleaseName(int row);
// Library stop: closes what is left of the name table and the advertising socket.
void StopNames();
// A name row holds a socket.
bool AnyNameInUse();
// The advertising routine: broadcasts every named row and schedules itself again. Interrupt time.
void SapRoutine(nw::ECB* b);
// Name parsing on `text` (a copy of at most 127 characters, changed in place): the name ends at
// ':' (replaced by NUL), after which the decimal type follows; 0 when no type is given. 517
// for a character outside '!'..'}' or a name longer than 47 characters.
NL_tResult ParseName(char* text, uint16_t* type);

// --- Connections ---------------------------------------------------------------------------------
// A control block taken for `e`'s own socket with an SPX request header (nullptr: none free).
CtlBlock* PrepareCtl(const Endpoint& e);
// Ends `e`'s connection with a terminate request and waits for it: the block's completion
// code, or -1 when no control block was free (the connection is then aborted).
int TerminateAndWait(Endpoint& e);

}  // namespace nlw
KV_PROGRAM_END
