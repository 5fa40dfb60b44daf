// IPX diagnostics: the responder on socket 0456h and the sessions of the client libraries.
#include "platform/netware/client/diag.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/netware/client/diag_wire.h"
#include "platform/netware/client/stack.h"

namespace nw {

namespace {

// The order matters: a component request names an index into this list. Offset 1 is the shell
// driver, the one component with a description to give.
constexpr uint8_t kComponents[] = {kDiagIpxSpx, kDiagShellDriver, kDiagShell};
constexpr uint8_t kDiagPacketType = 0;   // plain IPX

// --- The responder --------------------------------------------------------------------------------

// The answer to one request on 0456h, sent back to its source through the hop it came from.
void Answer(ClientStack* c, const IpxHeader& h, std::span<const uint8_t> frame, const NodeAddr& from) {
  // Answers arriving here are dropped along with undecodable data, so two responders can never
  // keep replying to each other.
  DiagPacket q;
  if (DecodeDiag(frame.subspan(kIpxHeaderSize), &q) != DiagDecodeStatus::kOk ||
      (q.operation != kDiagOpConfigRequest && q.operation != kDiagOpComponentRequest))
    return;
  DiagPacket a;
  a.id = q.id;
  a.major = 1;
  a.minor = 0;
  if (q.operation == kDiagOpConfigRequest) {
    a.operation = kDiagOpConfigAnswer;
    a.components.assign(std::begin(kComponents), std::end(kComponents));
  } else {
    a.operation = kDiagOpComponentAnswer;
    a.offset = q.offset;
    // The bound is tested before the index is used. Offset 1 gets the driver's description;
    // offsets 0 and 2 exist but get kDiagNoAnswer, just as offset 3 and beyond do.
    if (q.offset < std::size(kComponents) && kComponents[q.offset] == kDiagShellDriver) {
      a.description = c->settings().lan_driver.substr(0, kDiagMaxDescription);
    } else {
      a.result = kDiagNoAnswer;
    }
  }
  std::vector<uint8_t> body;
  EncodeDiag(a, &body);
  std::vector<uint8_t> out(kIpxHeaderSize + body.size());
  IpxHeader r;
  r.length = static_cast<uint16_t>(out.size());
  r.packet_type = kDiagPacketType;
  // The reply goes to the full source address of the request, including the socket the requester
  // opened for this exchange.
  r.dest = h.source;
  r.source = c->ipx().LocalAddress(kDiagnosticSocket);
  EncodeIpxHeader(r, out);
  std::copy(body.begin(), body.end(), out.begin() + kIpxHeaderSize);
  c->ipx().Transmit(from, out);
}

// --- Sessions of the requesting side -----------------------------------------------------------------

struct Session {
  uint16_t id = 0;        // 0: free
  IpxAddress target;
  std::vector<uint8_t> components;
};
// Sessions and both counters are per thread, so a connection number means something only on the
// thread that began the session.
thread_local std::array<Session, kDiagMaxSessions> t_sessions{};
thread_local uint16_t t_next_session = 0;
thread_local uint16_t t_next_request = 0;

// One exchange with the target's responder: the answer to `q` (same id, the answer's
// operation), or false when none came within the tries.
bool Exchange(const IpxAddress& target, DiagPacket q, uint8_t answer_op, DiagPacket* answer) {
  ClientStack* c = CurrentClient();
  if (!c) return false;
  IpxDriver& ipx = c->ipx();
  sim::Machine& m = c->machine();
  // The id is set once, before the tries, so a late answer to the first try still satisfies the
  // second.
  q.id = ++t_next_request;
  std::vector<uint8_t> body;
  EncodeDiag(q, &body);
  uint16_t socket = 0;
  if (ipx.OpenSocket(&socket, kSocketShortLived, c->DosTask()) != kSocketOpened) return false;
  uint8_t dest[kIpxAddressSize];
  EncodeIpxAddress(target, dest);
  uint8_t immediate[6];
  uint16_t ticks = 0;
  // Finds the node address the packet must be handed to on the way to the target. Without one
  // nothing is sent, but the socket just opened still has to be closed.
  if (ipx.GetLocalTarget(dest, immediate, &ticks) != 0) {
    ipx.CloseSocket(socket);
    return false;
  }
  std::vector<uint8_t> tx(kIpxHeaderSize + body.size());
  std::vector<uint8_t> rx(kIpxMaxPacket);
  // The driver works on these local blocks and on tx and rx by address. The function must not
  // return while either is in use, hence the wait after the last try.
  ECB send, listen;
  // A completed listen is spent, so the block is built afresh and posted again for each further
  // packet.
  auto post_listen = [&] {
    listen = ECB{};
    listen.socketNumber = socket;
    listen.fragmentCount = 1;
    listen.fragmentDescriptor[0] = {rx.data(), static_cast<uint16_t>(rx.size())};
    ipx.ListenForPacket(&listen);
  };
  bool ok = false;
  for (int attempt = 0; attempt < kDiagTries && !ok; ++attempt) {
    // The listen goes out before the request, so even an immediate answer finds it posted.
    post_listen();
    IpxHeader h;
    h.packet_type = kDiagPacketType;
    h.dest = target;
    EncodeIpxHeader(h, tx);
    std::copy(body.begin(), body.end(), tx.begin() + kIpxHeaderSize);
    send = ECB{};
    send.socketNumber = socket;
    std::copy_n(immediate, 6, send.immediateAddress);
    send.fragmentCount = 1;
    send.fragmentDescriptor[0] = {tx.data(), static_cast<uint16_t>(tx.size())};
    ipx.SendPacket(&send);
    // Each try has its own deadline: with 9 ticks and 3 tries, a silent station costs about 27
    // ticks in total.
    const uint64_t deadline = m.Ticks() + kDiagTimeoutTicks;
    while (m.Ticks() < deadline && !ok) {
      if (listen.inUseFlag == 0) {
        IpxHeader rh;
        DiagPacket a;
        const std::span<const uint8_t> got(rx.data(), rx.size());
        // The order of these tests counts. The header's length must lie between the header size
        // and the buffer size before it may cut the span. The cut is needed because rx has room
        // for the largest packet and DecodeDiag refuses trailing bytes.
        if (listen.completionCode == kEcbOk && DecodeIpxHeader(got, &rh) &&
            rh.length >= kIpxHeaderSize && rh.length <= rx.size() &&
            DecodeDiag(got.subspan(kIpxHeaderSize, rh.length - kIpxHeaderSize), &a) == DiagDecodeStatus::kOk &&
            a.operation == answer_op && a.id == q.id) {
          *answer = std::move(a);
          ok = true;
          break;
        }
        post_listen();   // an earlier try's answer, or someone else's packet
      }
      ipx.RelinquishControl();
    }
    // A listen still pending is withdrawn before the next try overwrites its block.
    if (listen.inUseFlag) ipx.CancelEvent(&listen);
  }
  while (send.inUseFlag || listen.inUseFlag) ipx.RelinquishControl();
  ipx.CloseSocket(socket);
  return ok;
}

Session* FindSession(uint16_t id) {
  // Free slots carry id 0, so a lookup of 0 would otherwise return an unused slot as a session.
  if (id == 0) return nullptr;
  for (Session& s : t_sessions)
    if (s.id == id) return &s;
  return nullptr;
}

}  // namespace

bool InstallDiagnosticResponder() {
  ClientStack* c = CurrentClient();
  if (!c) return false;
  // The service keeps the bare client pointer, so the client must outlive it.
  c->ipx().SetSocketService(kDiagnosticSocket,
                            [c](const IpxHeader& h, std::span<const uint8_t> frame,
                                const NodeAddr& from) { Answer(c, h, frame, from); });
  return true;
}

namespace doslib {

int BeginDiagnostics(const IpxAddress* destination, uint16_t* connectionID, uint8_t* componentList) {
  ClientStack* c = CurrentClient();
  if (!c || !destination) return kDiagNoAnswer;
  // The slot is sought before any traffic, so with all 8 sessions taken the call fails without
  // sending a request.
  Session* slot = nullptr;
  for (Session& s : t_sessions)
    if (s.id == 0 && !slot) slot = &s;
  if (!slot) return kDiagNoAnswer;
  IpxAddress target = *destination;
  if (target.network == NetNumber{}) target.network = c->ipx().LocalAddress().network;
  // The socket comes as programs keep it (IntSwap(0x0456)); none means the diagnostic one.
  target.socket = target.socket == 0 ? kDiagnosticSocket : SocketWireFromWord(target.socket);
  DiagPacket q, a;
  q.operation = kDiagOpConfigRequest;
  if (!Exchange(target, q, kDiagOpConfigAnswer, &a)) return kDiagNoAnswer;
  // The caller's list must have room for 9 bytes: the count and up to 8 types.
  const size_t n = std::min<size_t>(a.components.size(), kDiagComponentListSize - 1);
  componentList[0] = static_cast<uint8_t>(n);
  std::copy_n(a.components.begin(), n, componentList + 1);
  // The counter wraps from 65535 to 0, which is skipped because it marks a free slot. Numbers of
  // sessions still open are skipped too.
  do {
    ++t_next_session;
  } while (t_next_session == 0 || FindSession(t_next_session));
  *slot = Session{t_next_session, target, a.components};
  *connectionID = slot->id;
  return 0;
}

int FindComponentOffset(const uint8_t* componentList, uint8_t componentType) {
  // The count is capped at 8 so that a larger byte cannot lead the search past the list. For the
  // list 3, 0, 2, 3 and type 2 the result is 1, the index after the count byte.
  const int n = std::min<int>(componentList[0], kDiagComponentListSize - 1);
  for (int i = 0; i < n; ++i)
    if (componentList[1 + i] == componentType) return i;
  return -1;
}

int GetShellDriverConfiguration(uint16_t connectionID, uint8_t componentOffset,
                                ShellDriverConfiguration* out) {
  Session* s = FindSession(connectionID);
  // The offset is checked against the list saved when the session began, so a wrong one is refused
  // without using the network.
  if (!s || componentOffset >= s->components.size() ||
      s->components[componentOffset] != kDiagShellDriver)
    return kDiagNoAnswer;
  DiagPacket q, a;
  q.operation = kDiagOpComponentRequest;
  q.offset = componentOffset;
  if (!Exchange(s->target, q, kDiagOpComponentAnswer, &a) || a.result != 0 ||
      a.offset != componentOffset)
    return kDiagNoAnswer;
  *out = ShellDriverConfiguration{};
  out->major_version = a.major;
  out->minor_version = a.minor;
  // The text is cut at its first NUL; without one, find gives npos and the whole string is kept.
  const std::string d = a.description.substr(0, a.description.find('\0'));
  // At most 79 bytes are copied into the zeroed 80-byte field, so the last byte stays NUL.
  std::memcpy(out->description, d.data(), std::min<size_t>(d.size(), kDiagDescriptionSize - 1));
  return 0;
}

int EndDiagnostics(uint16_t connectionID) {
  Session* s = FindSession(connectionID);
  if (!s) return kDiagNoAnswer;
  *s = Session{};
  return 0;
}

}  // namespace doslib

namespace nwipxspx {

int BeginDiagnostics(const IpxAddress* destination, uint16_t* connectionID, uint8_t* componentList) {
  return doslib::BeginDiagnostics(destination, connectionID, componentList);
}
int FindComponentOffset(const uint8_t* componentList, uint8_t componentType) {
  return doslib::FindComponentOffset(componentList, componentType);
}
int GetSpecificComponent(uint16_t connectionID, uint8_t componentOffset, char* answer, int size) {
  ShellDriverConfiguration cfg;
  const int rc = doslib::GetShellDriverConfiguration(connectionID, componentOffset, &cfg);
  // The session's error comes first; a size of zero or less has no room even for the NUL and is
  // refused.
  if (rc != 0 || size <= 0) return rc != 0 ? rc : kDiagNoAnswer;
  // One byte is kept for the NUL: size 5 and the text "EtherLink" give "Ethe".
  const size_t n = std::min(std::strlen(cfg.description), static_cast<size_t>(size - 1));
  std::memcpy(answer, cfg.description, n);
  answer[n] = 0;
  return 0;
}
int EndDiagnostics(uint16_t connectionID) { return doslib::EndDiagnostics(connectionID); }

}  // namespace nwipxspx

}  // namespace nw
