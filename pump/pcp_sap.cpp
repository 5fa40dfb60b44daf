// The pump's build of the station module (see pcp_sap.h).
#include "pump/pcp_sap.h"

#include <cstring>

#include "common/ipx/gspxhlp.h"
#include "common/threads/os_thread.h"
#include "pump/pcp_xfer.h"

// Registers this program as a station on an IPX socket, answers identify queries sent to it and
// advertises it by SAP broadcasts. PCP_Register opens the adapter if needed, allocates the station
// handle, encodes the station record and starts PCP_SapThread, then optionally listens for RPC
// connections. The thread posts receives, polls the handle's completed list and repeats the
// advertisement when it is due. The registration lives in g, where a non-zero id means registered.
// PCP_Deregister stops the thread before it sends the last advertisement and frees the handles.
KV_PROGRAM_BEGIN

namespace {

// Blocks held back from receiving. With the 10 blocks requested for a pump, 6 listen, one is taken
// for the advertisement and 3 remain for replies.
constexpr uint16_t kSendReserve = 4;

struct State {
  uint32_t id = 0;                     // the station handle's id; 0 while not registered
  int16_t thread = 0;
  bool opened_adapter = false;         // the adapter was opened by this registration
  uint8_t record[PCP_kStationBytes] = {};
  // Copied into replies as it stands. PCP_Register replaces it after a successful listen, and
  // PCP_Deregister puts these two bytes back.
  uint8_t rpc_socket[2] = {0x85, 0x39};
  PCP_tECB* sap_block = nullptr;       // the station thread's block for the advertisement
  // Kept here rather than on a stack because the advertisement block's fragment points at it for
  // as long as the block is in use.
  uint8_t sap[PCP_kSapPacketBytes] = {};
};
thread_local State g;

uint16_t Marker() { return static_cast<uint16_t>(GSPXHLP_IntervalMarker()); }

void Put16Be(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Builds the answer in a block of its own, because the request's block is posted for receiving
// again afterwards. Without a free block the query goes unanswered.
void DoIdentify(PCP_tHandle* h, const PCP_tECB* request) {
  if (h->free_list == nullptr) {
    PCP_DebugPrint("_PCP_DoIdentify - Could not respond; no free ECBs\n\r");
    return;
  }
  PCP_tECB* b = _PCP_GetFreeECB(h);
  if (b == nullptr) return;
  _PCP_FormatECBs(h, b, PCP_kKindIpxSend);
  // The 12 bytes are a whole IPX address: network 4, node 6, socket 2. The immediate address is
  // copied too, so the reply goes back through the node that delivered the query, which may be a
  // router.
  std::memcpy(b->header + PCP_kOffDestination, request->header + PCP_kOffSource, 12);
  std::memcpy(b->ecb.immediateAddress, request->ecb.immediateAddress, 6);
  std::memset(b->data, 0, PCP_kDatagramDataBytes);
  b->data[PCP_kDataKind] = PCP_kMsgReply;
  b->data[PCP_kDataRpcSocket] = g.rpc_socket[0];
  b->data[PCP_kDataRpcSocket + 1] = g.rpc_socket[1];
  std::memcpy(b->data + PCP_kDataQueryId, request->data + PCP_kDataQueryId, 2);
  std::memcpy(b->data + PCP_kDataRecord, g.record, PCP_kStationBytes);
  GSPXHLP_SendPacket(b, GSPXHLP_kSendPosted);
}

void ProcessPckt(PCP_tHandle* h, PCP_tECB* b) {
  if (b->kind == PCP_kKindIpxSend) {
    _PCP_ReturnECB(h, b);
    return;
  }
  if (b->kind != PCP_kKindIpxReceive) return;
  // A failed receive carries nothing to read.
  if (b->ecb.completionCode == 0) {
    const PCP_tDatagram d = PCP_ReadDatagram(b->header, b->data, g.record, PCP_kPumpBuild);
    if (d.named) PCP_DebugPrint("_PCP_ProcessPckt - Named Identify message\n\r");
    if (d.action == PCP_kAnswer) DoIdentify(h, b);
    if (d.action == PCP_kUnknown) {
      PCP_DebugPrint("_PCP_ProcessPckt received an unknown message: %d\n\r", d.message);
    }
  }
  // Reposting comes last because DoIdentify still reads the header and data of this block, which a
  // new packet could overwrite. A failed receive is reposted as well, so the number of listening
  // blocks does not shrink.
  GSPXHLP_ListenForPacket(b);
}

void SendSap(uint16_t hops) {
  if (g.sap_block == nullptr) return;
  // The packet is built once; from then on just the hop count changes, in place.
  Put16Be(g.sap + PCP_kSapOffHops, hops);
  GSPXHLP_SendPacket(g.sap_block, 0);
}

// Undoes a registration's handle and adapter.
void Undo() {
  // Works after a failure at any step of PCP_Register: when the handle allocation failed, the id
  // is still 0 and only the adapter is left to close, and that only if this registration opened
  // it.
  if (g.id != 0) _PCP_FreeHandle(g.id);
  g.id = 0;
  if (g.opened_adapter) GSPXHLP_Close();
  g.opened_adapter = false;
}

}  // namespace

// --- Registration -------------------------------------------------------------------------------

int16_t PCP_ReadNetConfig() {
  static const int32_t kRetries = 255;
  static const int32_t kTimeout = 10;
  // Keywords alternate with pointers to their values, and the null pointer ends the list.
  const void* const pairs[] = {"RETRYCNT", &kRetries, "CONTIMOUT", &kTimeout, nullptr};
  return static_cast<int16_t>(NL_CONFIG(pairs));
}

bool PCP_IsRegistered() { return g.id != 0; }

PCP_tStation PCP_PumpStation(const pmp_tConfig* config) {
  PCP_tStation s{};
  s.kind = PCP_kPump;
#ifdef KV_TARGET_DOS
  // The DOS pump: its sub-kind and the DOS version (as KVTSR announces it).
  s.sub_kind = PCP_kSubDosPump;
  s.os_version = OS_GetDosVersion();
#else
  s.sub_kind = PCP_kSubWindowsPump;
  uint16_t version = 0;
  // When the query fails, os_version stays 0.
  if (OS_GetWinVersion(&version) == 0) s.os_version = version;
#endif
  if (config != nullptr) {
    // Each copy takes the size of the destination, so the config's fields must be at least that
    // long. The name and the preferred server are cut by a terminator in their last byte; the
    // password is copied without one.
    std::memcpy(s.name, config->name, sizeof s.name);
    s.name[sizeof s.name - 1] = '\0';
    std::memcpy(s.preferred, config->server, sizeof s.preferred);
    s.preferred[sizeof s.preferred - 1] = '\0';
    std::memcpy(s.password, config->password, sizeof s.password);
  }
  s.mark = 1;
  return s;
}

int16_t PCP_Register(const PCP_tStation* station, uint8_t* rpc_address, uint16_t* rpc_length,
                     NL_tConnId endpoint) {
  const int16_t blocks = station->kind == PCP_kTapeServer ? 40 : 10;
  const uint16_t socket = station->kind == PCP_kConsole ? PCP_kConsoleSocket : PCP_kStationSocket;
  PCP_DebugPrint("\n\rPCP_Register[%x] - Monitoring socket %xh\n\r", PCP_kDatagramVersion, socket);
  // A second registration changes nothing, not even the network library's settings.
  if (g.id != 0) {
    PCP_DebugPrint("PCP_Register Error - Already opened\n\r");
    return PCP_kAlreadyRegistered;
  }
  PCP_ReadNetConfig();
  // The packet transfer may have opened the adapter already; then it is not this step's.
  if (!GSPXHLP_IsOpen()) {
    if (const int r = GSPXHLP_Open(); r != 0) {
      PCP_DebugPrint("PCP_Register Error - GSPXHLP_Open failed\n\r");
      return static_cast<int16_t>(r);
    }
    g.opened_adapter = true;
  }
  uint32_t id = 0;
  if (const int16_t r = _PCP_AllocStationHandle(blocks, PCP_kDatagramDataBytes, socket, &id); r != 0) {
    PCP_DebugPrint("PCP_Register Error - _PCP_AllocHandle failed\n\r");
    Undo();
    return r;
  }
  // The id and the record are set before the thread is created, because PCP_SapThread starts by
  // looking up g.id and ends at once when no handle matches.
  g.id = id;
  PCP_EncodeStation(*station, g.record);
  g.thread = OS_CreateThread(&PCP_SapThread, PCP_kStationStackWords, nullptr);
  if (g.thread == 0) {
    PCP_DebugPrint("PCP_Register Error - OS_CreateThread failed\n\r");
    Undo();
    return PCP_kThreadFailed;
  }
  // A null rpc_address skips the listening step, and the registration succeeds with g.rpc_socket
  // unchanged.
  if (rpc_address != nullptr) {
    if (_PCP_KelvanListen(rpc_address, rpc_length, endpoint) != 0) {
      PCP_DebugPrint("PCP_Register Error - _PCP_KelvanListen failed\n\r");
      // The thread must be gone before Undo frees the handle whose lists it polls.
      OS_KillThread(g.thread);
      g.thread = 0;
      g.sap_block = nullptr;   // its handle goes with it
      Undo();
      return PCP_kCannotListen;
    }
    g.rpc_socket[0] = rpc_address[10];
    g.rpc_socket[1] = rpc_address[11];
  }
  return 0;
}

int16_t _PCP_KelvanListen(uint8_t* rpc_address, uint16_t* rpc_length, NL_tConnId endpoint) {
  GSPXHLP_GetInternetAddress(rpc_address);
  GSPXHLP_CloseSocket(PCP_kRpcSocket);
  // The constant holds the socket with its first wire byte in the low half, so the low byte goes
  // to offset 10, after the network and node. The caller's buffer needs room for 12 bytes.
  rpc_address[10] = static_cast<uint8_t>(PCP_kRpcSocket);
  rpc_address[11] = static_cast<uint8_t>(PCP_kRpcSocket >> 8);
  return NL_LISTEN(rpc_address, rpc_length, endpoint) != 0 ? PCP_kCannotListen : 0;
}

int16_t PCP_Deregister() {
  if (g.id == 0) {
    PCP_DebugPrint("PCP_Deregister - NOT OPEN \n\r");
    NL_RESET();
    return PCP_kNotRegistered;
  }
  // A call made from the station thread itself must not kill its own caller, or the rest of the
  // shutdown would not run.
  if (g.thread != 0 && g.thread != OS_GetThreadId()) OS_KillThread(g.thread);
  g.thread = 0;
  // The pump goes down: one advertisement with 16 hops before the handles go.
  SendSap(PCP_kSapHopsDown);
  g.sap_block = nullptr;
  _PCP_FreeAllHandles();
  g.id = 0;
  g.rpc_socket[0] = 0x85;
  g.rpc_socket[1] = 0x39;
  if (g.opened_adapter) GSPXHLP_Close();
  g.opened_adapter = false;
  NL_RESET();
  return 0;
}

// --- SAP ----------------------------------------------------------------------------------------

void PCP_BuildSapName(char name[PCP_kSapNameBytes]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::memset(name, 0, PCP_kSapNameBytes);
  uint8_t here[10] = {};
  GSPXHLP_GetInternetAddress(here);
  std::memcpy(name, "KVPUMP_", 7);
  // The name takes 32 characters: 7 of prefix, 4 hex digits of version, an underscore and 20 hex
  // digits for the 10 address bytes. A byte 0x4F becomes "4F". PCP_kSapNameBytes must leave room
  // for them.
  size_t n = 7;
  for (uint8_t byte : {static_cast<uint8_t>(PCP_kDatagramVersion >> 8), static_cast<uint8_t>(PCP_kDatagramVersion)}) {
    name[n++] = kDigits[byte >> 4];
    name[n++] = kDigits[byte & 0xF];
  }
  name[n++] = '_';
  for (uint8_t byte : here) {
    name[n++] = kDigits[byte >> 4];
    name[n++] = kDigits[byte & 0xF];
  }
}

void PCP_BuildSapPacket(PCP_tHandle* handle, PCP_tECB* block, uint8_t packet[PCP_kSapPacketBytes]) {
  std::memset(packet, 0, PCP_kSapPacketBytes);
  // In IPX a checksum of 0xFFFF means none is used. The destination network at offset 6 stays zero
  // from the memset, which means the local network.
  Put16Be(packet + 0, 0xFFFF);
  Put16Be(packet + 2, PCP_kSapPacketBytes);
  std::memset(packet + 10, 0xFF, 6);                      // every node of this network
  packet[16] = 0x04;                                      // the SAP socket
  packet[17] = 0x52;
  Put16Be(packet + PCP_kSapOffResponse, 2);               // general service response
  Put16Be(packet + PCP_kSapOffType, PCP_kSapServerType);
  PCP_BuildSapName(reinterpret_cast<char*>(packet + PCP_kSapOffName));
  GSPXHLP_GetInternetAddress(packet + PCP_kSapOffNetwork);   // network 4, node 6
  packet[PCP_kSapOffSocket] = handle->own[10];
  packet[PCP_kSapOffSocket + 1] = handle->own[11];
  Put16Be(packet + PCP_kSapOffHops, PCP_kSapHopsUp);
  // Same two bytes as in the packet, loaded with the first one low: 45 10 gives 0x1045, which a
  // little-endian machine stores as 45 10 again.
  block->ecb.socketNumber = static_cast<uint16_t>(handle->own[10] | (handle->own[11] << 8));
  std::memset(block->ecb.immediateAddress, 0xFF, 6);
  block->ecb.fragmentCount = 1;
  block->ecb.fragmentDescriptor[0] = {packet, static_cast<uint16_t>(PCP_kSapPacketBytes)};
  block->kind = PCP_kKindIpxSend;
}

bool PCP_SapDue(uint16_t now, uint16_t last) {
  // The 16-bit subtraction survives a wrap of the marker: last 0xFFF0 and now 0x0010 give 32. A
  // gap above 32767 ticks turns negative, for example 0x9000 - 0 gives -28672, and counts as due
  // instead of delaying the advertisement.
  const auto d = static_cast<int16_t>(static_cast<uint16_t>(now - last));
  return d > static_cast<int16_t>(PCP_kSapPeriodTicks) || d < 0;
}

// --- The station thread ---------------------------------------------------------------------------

void PCP_SapThread(void*) {
  PCP_tHandle* h = _PCP_FindHandle(g.id);
  if (h == nullptr) return;
  _PCP_SubmitECBs(h, PCP_kKindIpxReceive, static_cast<int16_t>(h->block_count - kSendReserve));
  g.sap_block = _PCP_GetFreeECB(h);
  if (g.sap_block == nullptr) return;
  PCP_BuildSapPacket(h, g.sap_block, g.sap);
  SendSap(PCP_kSapHopsUp);
  uint16_t last = Marker();
  for (;;) {
    GSPXHLP_Relinquish();
    if (h->flags & PCP_kHalted) {
      // Clearing g.sap_block after the block is returned makes a later SendSap do nothing instead
      // of sending a block that is back in the pool.
      _PCP_ReturnECB(h, g.sap_block);
      g.sap_block = nullptr;
      return;
    }
    // One completed block is handled per pass, so the advertisement check and the yield still get
    // their turn under heavy traffic.
    if (PCP_tECB* b = PCP_ListRemove(&h->completed, nullptr, PCP_ECBLink)) ProcessPckt(h, b);
    if (PCP_SapDue(Marker(), last)) {
      SendSap(PCP_kSapHopsUp);
      last = Marker();
    }
    OS_Yield();
  }
}

KV_PROGRAM_END
