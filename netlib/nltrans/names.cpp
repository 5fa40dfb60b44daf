// The name service: names parsed and resolved through the bindery, listeners registered for a
// name or on a fixed socket, and the SAP advertising of every named row.
//
// A name row goes
//   free (socket 0) --NL_REGISTER / NL_ADDNAME--> named: socket, name, type; its SAP packet
//                                                 sent at once, then every 1080 ticks
//   free            --NL_LISTEN---------------->  unnamed: socket only, never advertised
//   named / unnamed --ReleaseName (close or abort of its listener)--> free; a named row
//                                                 sends its packet once with hops 16 first
//   any             --StopNames (library stop)--> free
// While a registration waits for the bindery the row is reserved, so that no other task takes
// it meanwhile. Advertising is active from the first named row sent until no named row is left.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "netlib/nltrans/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN
namespace nlw {
namespace {

constexpr size_t kArgumentLimit = 128;    // the whole argument, type included, is shorter
constexpr size_t kNameChars = kNameBytes - 1;
constexpr uint16_t kServiceDataBytes = 64;
constexpr int kListenControlBlocks = 3;
constexpr uint16_t kSapIntervalTicks = 1080;
constexpr uint8_t kSocketLongLived = 0xFF;
constexpr int kBinderyNoObject = 252;
constexpr size_t kPropertyBytes = 128;

// The IPX header of a SAP broadcast: packet type 4, to node FF..FF of this network (network
// 0), socket 04 52; checksum, length, transport control and the source left to the driver.
constexpr size_t kIpxOffPacketType = 5, kIpxOffDestNode = 10, kIpxOffDestSocket = 16;
constexpr uint8_t kSapPacketType = 4;
// The identification packet, high byte first: response type 2, object type, name (48),
// network (4), node (6), socket (2), intermediate networks (2).
constexpr size_t kSapOffType = 2, kSapOffName = 4, kSapOffNetwork = 52, kSapOffSocket = 62,
                 kSapOffHops = 64;
constexpr uint16_t kSapResponse = 2, kHopsUp = 1, kHopsDown = 16;

void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

bool IsUnspecified(const uint8_t* address) {
  return std::memcmp(address, NL_kUnspecified, sizeof NL_kUnspecified) == 0;
}

bool IsOwnStation(const uint8_t* address) {
  return std::memcmp(address, L().own_address, sizeof L().own_address) == 0;
}

uint16_t SocketOf(const uint8_t* address) {
  uint16_t socket = 0;
  std::memcpy(&socket, address + 10, 2);   // the socket word keeps the wire bytes in order
  return socket;
}

void WriteAddress(uint8_t* address, uint16_t* length, uint16_t socket) {
  std::memcpy(address, L().own_address, sizeof L().own_address);
  std::memcpy(address + 10, &socket, 2);
  *length = 12;
}

// A free row (socket 0, not reserved), reserved for the caller; -1 when none.
int TakeRow() {
  std::vector<NameEntry>& names = L().names;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].socket == 0 && !names[i].reserved) {
      names[i] = NameEntry{};
      names[i].reserved = true;
      return static_cast<int>(i);
    }
  }
  return -1;
}

void FreeNameRow(int row) { L().names[static_cast<size_t>(row)] = NameEntry{}; }

bool Named(const NameEntry& n) { return n.socket != 0 && n.name[0] != 0; }

// Builds the row's SAP send block on the advertising socket with `hops`.
void SapBuild(NameEntry& n, uint16_t hops) {
  Library& g = L();
  std::fill(std::begin(n.sap_header), std::end(n.sap_header), uint8_t{0});
  n.sap_header[kIpxOffPacketType] = kSapPacketType;
  std::fill_n(n.sap_header + kIpxOffDestNode, 6, uint8_t{0xFF});
  n.sap_header[kIpxOffDestSocket] = 0x04;
  n.sap_header[kIpxOffDestSocket + 1] = 0x52;
  std::fill(std::begin(n.sap_packet), std::end(n.sap_packet), uint8_t{0});
  PutBe16(n.sap_packet, kSapResponse);
  PutBe16(n.sap_packet + kSapOffType, n.type);
  std::memcpy(n.sap_packet + kSapOffName, n.name, std::strlen(n.name));
  std::memcpy(n.sap_packet + kSapOffNetwork, g.own_address, sizeof g.own_address);
  std::memcpy(n.sap_packet + kSapOffSocket, &n.socket, 2);
  PutBe16(n.sap_packet + kSapOffHops, hops);
  n.sap_send = nw::ECB{};
  n.sap_send.socketNumber = g.sap_socket;
  std::fill_n(n.sap_send.immediateAddress, 6, uint8_t{0xFF});
  n.sap_send.fragmentCount = 2;
  n.sap_send.fragmentDescriptor[0] = {n.sap_header, kIpxHeaderBytes};
  n.sap_send.fragmentDescriptor[1] = {n.sap_packet, kSapPacketBytes};
}

void SapSend(NameEntry& n) {
  Library& g = L();
  g.nw.SendPacket(g.ipx_task, &n.sap_send);
}

void SapStart() {
  Library& g = L();
  g.sap_active = true;
  g.sap_event = nw::ECB{};
  g.sap_event.socketNumber = g.sap_socket;
  g.sap_event.ESRAddress = &SapRoutine;
  g.nw.ScheduleEvent(g.ipx_task, kSapIntervalTicks, &g.sap_event);
}

// Cancels the periodic event and closes the advertising socket.
void SapStop() {
  Library& g = L();
  if (g.sap_event.inUseFlag) g.nw.CancelEvent(g.ipx_task, &g.sap_event);
  g.sap_active = false;
  if (g.sap_socket) g.nw.CloseSocket(g.ipx_task, g.sap_socket);
  g.sap_socket = 0;
}

void SapStopIfIdle() {
  for (const NameEntry& n : L().names) {
    if (Named(n)) return;
  }
  SapStop();
}

// The row's packet once with hops 16, sent before the name goes.
void SapGoingDown(NameEntry& n) {
  Library& g = L();
  if (!g.sap_socket) return;   // never advertised
  if (n.sap_send.inUseFlag) g.nw.CancelEvent(g.ipx_task, &n.sap_send);
  SapBuild(n, kHopsDown);
  SapSend(n);
  while (n.sap_send.inUseFlag) g.nw.Relinquish();
}

// Steps shared by NL_REGISTER and NL_ADDNAME on a validated argument: the table check, the
// parse, a row, the bindery check, the address and the row's socket. On success the row is
// named and its socket open; on failure it is free again.
NL_tResult ClaimName(const char* argument, uint8_t* address, int* row_out) {
  Library& g = L();
  for (const NameEntry& n : g.names) {
    if ((n.socket != 0 || n.reserved) && n.name[0] != 0 && std::strcmp(n.name, argument) == 0) {
      return NL_kNameInUse;
    }
  }
  char text[kArgumentLimit] = {};
  std::memcpy(text, argument, std::strlen(argument));
  uint16_t type = 0;
  if (const NL_tResult r = ParseName(text, &type); r != 0) return r;
  const int row = TakeRow();
  if (row < 0) return NL_kNoRegistrations;
  {
    NameEntry& n = g.names[static_cast<size_t>(row)];
    std::memcpy(n.name, text, std::strlen(text));
    n.type = type == 0 ? kDefaultNameType : type;
  }
  // The bindery read lets other tasks run; the row stays reserved meanwhile.
  uint8_t value[kPropertyBytes] = {};
  uint8_t more = 0, flags = 0;
  const uint16_t bindery_type = g.names[static_cast<size_t>(row)].type;
  const int found = g.nw.ReadPropertyValue(text, bindery_type, "NET_ADDRESS", 1, value, &more,
                                           &flags);
  if (found == 0 && !IsOwnStation(value)) {
    FreeNameRow(row);
    return NL_kNameInUse;
  }
  uint16_t socket = 0;
  if (address) {
    if (!IsUnspecified(address) && !IsOwnStation(address)) {
      FreeNameRow(row);
      return NL_kAddressMismatch;
    }
    if (!IsUnspecified(address)) {
      socket = SocketOf(address);
      if (socket == 0) {
        FreeNameRow(row);
        return NL_kBadArgument;
      }
    }
  }
  const int r = g.nw.OpenSocket(g.ipx_task, &socket, kSocketLongLived);
  if (r != 0) {
    FreeNameRow(row);
    RecordDetail(r);
    return NL_kSocketFailed;
  }
  NameEntry& n = g.names[static_cast<size_t>(row)];
  n.socket = socket;
  n.reserved = false;
  *row_out = row;
  return NL_kOk;
}

// Opens the advertising socket when advertising is not active; its result (0 opened).
int OpenAdvertising() {
  Library& g = L();
  if (g.sap_active || g.sap_socket) return 0;
  uint16_t socket = 0;
  const int r = g.nw.OpenSocket(g.ipx_task, &socket, kSocketLongLived);
  if (r == 0) g.sap_socket = socket;
  return r;
}

// Sends the row's packet at once and starts the periodic advertising when it is not running.
void Advertise(NameEntry& n) {
  SapBuild(n, kHopsUp);
  SapSend(n);
  if (!L().sap_active) SapStart();
}

// The start of NL_REGISTER and NL_LISTEN: the library, the endpoint, its state and owner.
// `null_arg` is checked between the library and the id, as for NL_REGISTER's name.
NL_tResult CheckOpenEndpoint(NL_tConnId id, bool null_arg) {
  Library& g = L();
  if (!ClearDetail() || !g.spx_started) return NL_kNotInitialized;
  if (null_arg) return NL_kBadArgument;
  if (!ValidId(id)) return NL_kBadConnId;
  if (g.endpoints[static_cast<size_t>(id)].state != kStateInUse) return NL_kBadState;
  return NL_kOk;
}

bool Owner(NL_tConnId id) { return CallerMayUse(L().endpoints[static_cast<size_t>(id)]); }

}  // namespace

NL_tResult ParseName(char* text, uint16_t* type) {
  *type = 0;
  for (size_t i = 0;; ++i) {
    const char c = text[i];
    if (i == kNameChars) {
      // 47 characters passed: the name ends here, or a type follows.
      if (c != 0 && c != ':') return NL_kBadArgument;
    }
    if (c == 0) return NL_kOk;
    if (c == ':') {
      text[i] = 0;
      uint32_t v = 0;
      for (const char* p = text + i + 1; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
      *type = static_cast<uint16_t>(v);
      return NL_kOk;
    }
    if (c < '!' || c > '}') return NL_kBadArgument;
  }
}

NL_tResult PostListener(int id, int service_blocks) {
  Library& g = L();
  Endpoint& e = g.endpoints[static_cast<size_t>(id)];
  const uint16_t socket = g.names[e.name_index].socket;
  DataBlock* service[2] = {};
  CtlBlock* control[kListenControlBlocks] = {};
  bool missing = service_blocks > 2;
  for (int i = 0; i < service_blocks && !missing; ++i) missing = !(service[i] = TakeData());
  for (int i = 0; i < kListenControlBlocks && !missing; ++i) {
    missing = !(control[i] = TakeCtlFor(socket, &ConnectRoutine));
  }
  if (missing) {
    for (DataBlock* b : service) {
      if (b) ReleaseBlock(&b->ecb);
    }
    for (CtlBlock* c : control) {
      if (c) ReleaseBlock(&c->ecb);
    }
    return NL_kNoMemory;
  }
  e.conn = Queue{};
  e.state = kStateInUse | kStateListening;
  for (int i = 0; i < service_blocks; ++i) {
    DataBlock* b = service[i];
    PrepareData(b, socket, &ServiceRoutine, kServiceDataBytes);
    g.nw.ListenForSequencedPacket(g.ipx_task, &b->ecb);
  }
  const auto retry = static_cast<uint8_t>(TaskParamOf(e.owner_slot, kRetryCnt) & 0xFF);
  for (CtlBlock* c : control) g.nw.ListenForConnection(g.ipx_task, retry, 0, &c->ecb);
  return NL_kOk;
}

void ArmListener(int id) {
  Library& g = L();
  Endpoint& e = g.endpoints[static_cast<size_t>(id)];
  e.arr_armed = e.arr_window;
  if (e.to_window == 0) {
    e.to_deadline_ms = 0;
    return;
  }
  const uint32_t interval = e.to_interval_ms != 0
                                ? e.to_interval_ms
                                : static_cast<uint32_t>(g.params[kNoActMax].value);
  e.to_deadline_ms = win::GetTickCount() + interval;
}

void ReleaseName(int row) {
  Library& g = L();
  if (row < 0 || row >= static_cast<int>(g.names.size())) return;
  NameEntry& n = g.names[static_cast<size_t>(row)];
  if (n.name[0] != 0 && n.socket != 0) SapGoingDown(n);
  n.name[0] = 0;
  if (n.socket != 0) CloseSocket(n.socket);
  FreeNameRow(row);
  SapStopIfIdle();
}

bool AnyNameInUse() {
  for (const NameEntry& n : L().names) {
    if (n.socket != 0) return true;
  }
  return false;
}

void StopNames() {
  Library& g = L();
  SapStop();
  for (size_t i = 0; i < g.names.size(); ++i) {
    if (g.names[i].socket != 0) CloseSocket(g.names[i].socket);
    FreeNameRow(static_cast<int>(i));
  }
}

void SapRoutine(nw::ECB*) {
  Library& g = L();
  if (!g.sap_active) return;
  for (NameEntry& n : g.names) {
    // A row whose packet was never built (its registration failed to advertise) is skipped.
    if (Named(n) && n.sap_send.inUseFlag == 0 && n.sap_send.fragmentCount == 2) SapSend(n);
  }
  g.nw.ScheduleEvent(g.ipx_task, kSapIntervalTicks, &g.sap_event);
}

}  // namespace nlw

using namespace nlw;

NL_tResult NL_FIND(const char* name, uint8_t* address, uint16_t* length) {
  Library& g = L();
  if (!ClearDetail() || !g.spx_started) return NL_kNotInitialized;
  if (!name || !address || !length) return NL_kBadArgument;
  if (*length < 12) return NL_kBufferTooShort;
  if (strnlen(name, kArgumentLimit) >= kArgumentLimit) return NL_kBadArgument;
  char text[kArgumentLimit] = {};
  std::memcpy(text, name, std::strlen(name));
  uint16_t type = 0;
  if (const NL_tResult r = ParseName(text, &type); r != 0) return r;
  if (type == 0) type = kDefaultNameType;
  uint8_t value[kPropertyBytes] = {};
  uint8_t more = 0, flags = 0;
  const int r = g.nw.ReadPropertyValue(text, type, "NET_ADDRESS", 1, value, &more, &flags);
  if (r == kBinderyNoObject) return NL_kNameNotFound;
  if (r != 0) {
    RecordDetail(r);
    return NL_kBinderyFailed;
  }
  std::memcpy(address, value, 12);
  *length = 12;
  return NL_kOk;
}

NL_tResult NL_REGISTER(const char* name, uint8_t* address, uint16_t* length, NL_tConnId id) {
  Library& g = L();
  if (const NL_tResult r = CheckOpenEndpoint(id, name == nullptr); r != 0) return r;
  if (!Owner(id)) return NL_kNotOwner;
  if (strnlen(name, kArgumentLimit) >= kArgumentLimit) return NL_kBadArgument;
  if (length && *length != 12) return NL_kBadFormat;
  // The address is written back through length: one without the other cannot be used.
  if ((address == nullptr) != (length == nullptr)) return NL_kBadArgument;
  int row = -1;
  if (const NL_tResult r = ClaimName(name, address, &row); r != 0) return r;
  NameEntry& n = g.names[static_cast<size_t>(row)];
  Endpoint& e = g.endpoints[static_cast<size_t>(id)];
  e.name_index = static_cast<uint8_t>(row);
  if (PostListener(id, 2) != 0) {
    CloseSocket(n.socket);
    FreeNameRow(row);
    return NL_kNoMemory;
  }
  if (address) WriteAddress(address, length, n.socket);
  // A listener registered with an empty name is a listener without a name: never advertised.
  if (n.name[0] != 0) {
    if (const int r = OpenAdvertising(); r != 0) {
      e.state |= kStateBroken;
      RecordDetail(r);
      return NL_kSocketFailed;
    }
    Advertise(n);
  }
  ArmListener(id);
  return NL_kOk;
}

NL_tResult NL_ADDNAME(const char* name, uint8_t* address, uint16_t* length) {
  Library& g = L();
  if (!ClearDetail() || !g.spx_started) return NL_kNotInitialized;
  if (!name || !address || !length || *length == 0) return NL_kBadArgument;
  if (*length != 12) return NL_kBadFormat;
  if (strnlen(name, kArgumentLimit) >= kArgumentLimit) return NL_kBadArgument;
  int row = -1;
  if (const NL_tResult r = ClaimName(name, address, &row); r != 0) return r;
  NameEntry& n = g.names[static_cast<size_t>(row)];
  WriteAddress(address, length, n.socket);
  if (n.name[0] != 0) {
    if (const int r = OpenAdvertising(); r != 0) {
      CloseSocket(n.socket);
      FreeNameRow(row);
      RecordDetail(r);
      return NL_kSocketFailed;
    }
    Advertise(n);
  }
  return NL_kOk;
}

NL_tResult NL_LISTEN(const uint8_t* address, const uint16_t* length, NL_tConnId id) {
  Library& g = L();
  if (const NL_tResult r = CheckOpenEndpoint(id, false); r != 0) return r;
  if (!address || !length || *length == 0) return NL_kBadArgument;
  if (*length != 12) return NL_kBadFormat;
  if (!Owner(id)) return NL_kNotOwner;
  uint16_t socket = SocketOf(address);
  if (socket == 0) return NL_kBadArgument;
  int row = -1;
  for (size_t i = 0; i < g.names.size() && row < 0; ++i) {
    if (g.names[i].socket == socket) row = static_cast<int>(i);
  }
  const bool made = row < 0;
  if (made) {
    row = TakeRow();
    if (row < 0) return NL_kNoRegistrations;
    const int r = g.nw.OpenSocket(g.ipx_task, &socket, kSocketLongLived);
    if (r != 0) {
      FreeNameRow(row);
      RecordDetail(r);
      return NL_kSocketFailed;
    }
    g.names[static_cast<size_t>(row)].socket = socket;
    g.names[static_cast<size_t>(row)].reserved = false;
  }
  g.endpoints[static_cast<size_t>(id)].name_index = static_cast<uint8_t>(row);
  if (PostListener(id, 1) != 0) {
    // Only a row made by this call goes; a row that was there (a name added for this
    // socket) keeps its socket and its advertising.
    if (made) {
      CloseSocket(socket);
      FreeNameRow(row);
    }
    return NL_kNoMemory;
  }
  ArmListener(id);
  return NL_kOk;
}

NL_tResult NL_GETADDR(uint8_t* address, uint16_t* length) {
  ClearDetail();
  if (!address || !length) return NL_kBadArgument;
  std::memcpy(address, NL_kUnspecified, sizeof NL_kUnspecified);
  *length = 12;
  return NL_kOk;
}

KV_PROGRAM_END
