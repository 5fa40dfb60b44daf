// The stand-in's calls to pumps: one-call connections, request and reply elements.
#include "peers/tapeserver/pump_caller.h"

#include <algorithm>
#include <functional>

namespace tapeserver {

using nw::ECB;
using nw::kSpxHeaderSize;
using nw::kSpxMaxData;

namespace {

// Number of listens kept outstanding once the socket is open. ReceiveMessage posts a block again
// as soon as it has copied it, so the count stays constant.
constexpr int kReceives = 8;
constexpr int16_t kProgram = 1202;

// Picks the shortest length form: 5 gives 05, 200 gives 81 C8, 300 gives 82 01 2C. Only the low 16
// bits are written, so contents must stay within 65535 bytes.
void PutLength(std::vector<uint8_t>& out, size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
}

void PutInteger(std::vector<uint8_t>& out, int64_t v) {
  uint8_t b[8];
  int n = 0;
  for (int i = 7; i >= 0; --i) b[n++] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  int start = 0;
  // A leading byte may go only while the next byte's top bit still shows the same sign: 127
  // becomes 02 01 7F, but 128 keeps its zero as 02 02 00 80. Stopping at n - 1 leaves one byte for
  // 0 and for -1.
  while (start < n - 1 && ((b[start] == 0x00 && b[start + 1] < 0x80) ||
                           (b[start] == 0xFF && b[start + 1] >= 0x80)))
    ++start;
  out.push_back(0x02);
  out.push_back(static_cast<uint8_t>(n - start));
  out.insert(out.end(), b + start, b + n);
}

// The IPX length field covers the header too, so a packet of length 44 with a 42-byte header holds
// 2 data bytes. A header still zeroed by Prepare gives 0 instead of wrapping below zero.
size_t SpxDataBytes(const uint8_t* head) {
  const size_t length = nw::GetBe16({head, kSpxHeaderSize}, nw::kIpxOffLength);
  return length > kSpxHeaderSize ? length - kSpxHeaderSize : 0;
}

}  // namespace

// --- Elements --------------------------------------------------------------------------------

void Elements::Int(int32_t v) { PutInteger(bytes_, v); }
// Widening first keeps large values positive: 0xFFFFFFFF goes out as the five bytes 00 FF FF FF
// FF, not as -1.
void Elements::UInt(uint32_t v) { PutInteger(bytes_, static_cast<int64_t>(v)); }
void Elements::Octets(std::span<const uint8_t> b) { Wrap(0x04, b); }
void Elements::Ia5(std::span<const uint8_t> b) { Wrap(0x16, b); }
void Elements::Null() {
  bytes_.push_back(0x05);
  bytes_.push_back(0x00);
}
// Each byte becomes an element of its own, so "AB" is written as 30 06 16 01 41 16 01 42.
void Elements::Chars(std::span<const uint8_t> b) {
  Sequence([&](Elements& e) {
    for (uint8_t c : b) e.Ia5(std::span<const uint8_t>(&c, 1));
  });
}
void Elements::Wrap(uint8_t tag, std::span<const uint8_t> content) {
  bytes_.push_back(tag);
  PutLength(bytes_, content.size());
  bytes_.insert(bytes_.end(), content.begin(), content.end());
}

// --- ReplyReader -----------------------------------------------------------------------------

bool ReplyReader::Length(size_t* n, bool* indefinite) {
  if (at_ >= b_.size()) return false;
  const uint8_t l = b_[at_++];
  *indefinite = false;
  if (l < 0x80) {
    *n = l;
  } else if (l == 0x80) {
    *indefinite = true;
    *n = 0;
  } else if (l == 0x81 || l == 0x82) {
    // The low bits give the number of length bytes that follow, high byte first: 82 01 2C has k =
    // 2 and yields 300.
    const size_t k = l & 0x7F;
    if (at_ + k > b_.size()) return false;
    size_t v = 0;
    for (size_t i = 0; i < k; ++i) v = v << 8 | b_[at_++];
    *n = v;
  } else {
    return false;
  }
  // Contents of known length must lie wholly inside the buffer, which lets callers read n bytes
  // without checking again. The indefinite form has no length to check here.
  return *indefinite || at_ + *n <= b_.size();
}

bool ReplyReader::Int(int32_t* v) {
  const size_t save = at_;
  size_t n;
  bool ind;
  // Five bytes are allowed because an unsigned 32-bit value with its top bit set carries a leading
  // 00. Every refusal puts at_ back, so the caller can try another kind of element at the same
  // place.
  if (at_ >= b_.size() || b_[at_++] != 0x02 || !Length(&n, &ind) || ind || n == 0 || n > 5) {
    at_ = save;
    return false;
  }
  // Seeding with the sign extends short values: the single byte 80 gives (-1 << 8) | 0x80 = -128.
  int64_t x = (b_[at_] & 0x80) ? -1 : 0;
  for (size_t i = 0; i < n; ++i) x = (x << 8) | b_[at_++];
  *v = static_cast<int32_t>(x);
  return true;
}

// Goes through the signed reader without losing bits: 00 FF FF FF FF narrows to -1 there and
// converts back to 0xFFFFFFFF here.
bool ReplyReader::UInt(uint32_t* v) {
  int32_t x;
  if (!Int(&x)) return false;
  *v = static_cast<uint32_t>(x);
  return true;
}

// Accepts both string types, primitive (04, 16) or constructed (24, 36). A failure restores at_,
// but *out may already hold some chunks of a constructed string.
bool ReplyReader::String(std::vector<uint8_t>* out) {
  const size_t save = at_;
  if (at_ >= b_.size()) return false;
  const uint8_t tag = b_[at_++];
  size_t n;
  bool ind;
  if ((tag != 0x04 && tag != 0x16 && tag != 0x24 && tag != 0x36) || !Length(&n, &ind)) {
    at_ = save;
    return false;
  }
  if (tag == 0x04 || tag == 0x16) {
    if (ind) {
      at_ = save;
      return false;
    }
    out->assign(b_.begin() + static_cast<ptrdiff_t>(at_), b_.begin() + static_cast<ptrdiff_t>(at_ + n));
    at_ += n;
    return true;
  }
  // Constructed: chunks joined in order.
  out->clear();
  // Used only for the definite form; with the indefinite form n is 0 and the loop looks for the 00
  // 00 marker instead.
  const size_t end = at_ + n;
  for (;;) {
    if (ind && at_ + 1 < b_.size() && b_[at_] == 0 && b_[at_ + 1] == 0) {
      at_ += 2;
      return true;
    }
    // The chunks must finish exactly at end. If one runs past it, this test can no longer succeed
    // and reading goes on until a chunk fails to decode, which refuses the whole string.
    if (!ind && at_ == end) return true;
    std::vector<uint8_t> chunk;
    // The recursion allows a chunk to be constructed itself.
    if (!String(&chunk)) {
      at_ = save;
      return false;
    }
    out->insert(out->end(), chunk.begin(), chunk.end());
  }
}

bool ReplyReader::Enter() {
  const size_t save = at_;
  size_t n;
  bool ind;
  if (at_ >= b_.size() || b_[at_++] != 0x30 || !Length(&n, &ind)) {
    at_ = save;
    return false;
  }
  // The frame remembers how this SEQUENCE ends, so nested ones can be closed innermost first. Each
  // successful Enter needs its own Leave.
  frames_.push_back({ind ? 0 : at_ + n, ind});
  return true;
}

// Skips nothing: the caller must have read every element of the SEQUENCE, or this returns false.
// The frame is popped even then.
bool ReplyReader::Leave() {
  if (frames_.empty()) return false;
  const Frame f = frames_.back();
  frames_.pop_back();
  if (f.indefinite) {
    if (at_ + 1 >= b_.size() || b_[at_] != 0 || b_[at_ + 1] != 0) return false;
    at_ += 2;
    return true;
  }
  return at_ == f.end;
}

bool ReplyReader::Chars(std::vector<uint8_t>* out) {
  if (!Enter()) return false;
  out->clear();
  for (;;) {
    const Frame f = frames_.back();
    // The same end test as in Leave, but without consuming the 00 00 marker, which is left for
    // Leave to take.
    if (f.indefinite ? (at_ + 1 < b_.size() && b_[at_] == 0 && b_[at_ + 1] == 0) : at_ == f.end) break;
    std::vector<uint8_t> c;
    // Unlike Int and String, a failure here neither rewinds nor pops the frame, so the reader
    // should not be used further.
    if (!String(&c) || c.size() != 1) return false;
    out->push_back(c[0]);
  }
  return Leave();
}

// --- PumpCaller ------------------------------------------------------------------------------

PumpCaller::PumpCaller(nw::IpxDriver& ipx, nw::Spx& spx, nw::IpxAddress pump)
    : ipx_(ipx), spx_(spx), pump_(pump) {
  // Sized once and never again: the addresses of these ECBs are handed to SPX, and a reallocation
  // would move them.
  receives_.resize(kReceives);
}

PumpCaller::~PumpCaller() {
  // The ECBs are members of this object, so the driver has to let go of them before their memory
  // disappears.
  for (Block& b : receives_) ipx_.Forget(&b.ecb);
  ipx_.Forget(&send_.ecb);
  ipx_.Forget(&control_.ecb);
  if (open_) ipx_.CloseSocket(socket_word_);
}

uint64_t PumpCaller::Ticks() const { return ipx_.machine().Ticks(); }

// The condition is tested before the clock, so something already finished counts as success even
// after the deadline. Giving up control between tests lets the rest of the machine run.
bool PumpCaller::WaitUntil(const std::function<bool()>& done, uint64_t deadline) {
  while (!done()) {
    if (Ticks() >= deadline) return false;
    ipx_.RelinquishControl();
  }
  return true;
}

// Returns the code it is given, so a failing path can record the reason, count it and return in
// one statement.
int PumpCaller::Fail(int code, const std::string& why) {
  last_error_ = why;
  ++counters_.failed;
  return code;
}

// Wipes the ECB and the header, so the block must no longer be in use by the driver.
void PumpCaller::Prepare(Block& b, uint16_t data_bytes) {
  b.ecb = ECB{};
  std::fill(std::begin(b.head), std::end(b.head), 0);
  b.ecb.socketNumber = socket_word_;
  b.ecb.fragmentCount = 2;
  b.ecb.fragmentDescriptor[0] = {b.head, static_cast<uint16_t>(kSpxHeaderSize)};
  b.ecb.fragmentDescriptor[1] = {b.data, data_bytes};
}

void PumpCaller::PostReceive(size_t i) {
  Prepare(receives_[i], static_cast<uint16_t>(kSpxMaxData));
  spx_.SPXListenForSequencedPacket(task_, &receives_[i].ecb);
  posted_.push_back(i);
}

int PumpCaller::Connect(const nw::IpxAddress& to, uint16_t* id, uint64_t deadline) {
  Prepare(control_, 0);
  control_.ecb.fragmentCount = 1;
  nw::EncodeIpxAddress(to, std::span<uint8_t>(control_.head).subspan(nw::kIpxOffDest, nw::kIpxAddressSize));
  if (spx_.SPXEstablishConnection(task_, 20, 1, id, &control_.ecb) != 0)
    return Fail(kCallNoConnection, "the connection cannot be made");
  if (!WaitUntil([&] { return control_.ecb.inUseFlag == 0; }, deadline)) {
    // Abort, then wait with no practical limit until the ECB is released: control_ is shared by
    // all connects and terminations, and the next Prepare would overwrite it while still in use.
    spx_.SPXAbortConnection(*id);
    WaitUntil([&] { return control_.ecb.inUseFlag == 0; }, ~uint64_t{0});
    return Fail(kCallTimeout, "no answer to the connection");
  }
  if (control_.ecb.completionCode != nw::kEcbOk) return Fail(kCallNoConnection, "the pump does not answer");
  return kCallOk;
}

int PumpCaller::ReceiveMessage(uint16_t id, std::vector<uint8_t>* m, uint64_t deadline) {
  m->clear();
  last_packets_.clear();
  for (;;) {
    if (posted_.empty()) return Fail(kCallNoConnection, "no receive posted");
    const size_t i = posted_.front();
    // Blocks are consumed in the order they were posted. On a timeout the block stays at the front
    // of posted_, still listening for a later call.
    if (!WaitUntil([&] { return receives_[i].ecb.inUseFlag == 0; }, deadline))
      return Fail(kCallTimeout, "no reply in time");
    posted_.erase(posted_.begin());
    Block& b = receives_[i];
    const uint8_t code = b.ecb.completionCode;
    const bool terminated = b.head[nw::kSpxOffDatastreamType] == nw::kSpxTerminate;
    const size_t n = SpxDataBytes(b.head);
    const bool eom = (b.head[nw::kSpxOffConnectionControl] & nw::kSpxEndOfMessage) != 0;
    // A packet of an earlier connection of this socket (its end, typically) is not ours.
    const bool ours = nw::GetBe16({b.head, kSpxHeaderSize}, nw::kSpxOffDestConnection) == id ||
                      (code != nw::kEcbOk && nw::EcbWorkspaceWord(b.ecb) == id);
    // Code, flags, length and data are all taken out before PostReceive, which clears this same
    // block and hands it back to SPX.
    std::vector<uint8_t> data(b.data, b.data + std::min(n, kSpxMaxData));
    PostReceive(i);
    if (!ours) continue;
    if (code != nw::kEcbOk) return Fail(kCallNoConnection, "the connection was lost");
    if (terminated) return Fail(kCallNoConnection, "the pump ended the connection");
    m->insert(m->end(), data.begin(), data.end());
    last_packets_.push_back({data.size(), eom});
    // Bounds what a peer that never sets End-of-Message can make us collect.
    if (m->size() > 65535) return Fail(kCallBadReply, "a message over 65535 bytes");
    if (eom) return kCallOk;
  }
}

int PumpCaller::SendMessage(uint16_t id, std::span<const uint8_t> m, uint64_t deadline) {
  size_t at = 0;
  bool first = true;
  // The first flag makes an empty message still go out as one packet carrying End-of-Message. A
  // message of exactly two full packets sends two, with the bit on the second only.
  while (first || at < m.size()) {
    first = false;
    const size_t n = std::min(m.size() - at, kSpxMaxData);
    Prepare(send_, static_cast<uint16_t>(n));
    std::copy_n(m.data() + at, n, send_.data);
    at += n;
    send_.head[nw::kSpxOffConnectionControl] = at == m.size() ? nw::kSpxEndOfMessage : 0;
    spx_.SPXSendSequencedPacket(task_, id, &send_.ecb);
    if (!WaitUntil([&] { return send_.ecb.inUseFlag == 0; }, deadline)) {
      spx_.SPXAbortConnection(id);
      WaitUntil([&] { return send_.ecb.inUseFlag == 0; }, ~uint64_t{0});
      return Fail(kCallTimeout, "the request could not be sent in time");
    }
    if (send_.ecb.completionCode != nw::kEcbOk) return Fail(kCallNoConnection, "the request could not be sent");
  }
  return kCallOk;
}

// Reports no failure: if the orderly end does not complete by the deadline, the connection is
// aborted, and control_ is free again on return in either case.
void PumpCaller::Terminate(uint16_t id, uint64_t deadline) {
  Prepare(control_, 0);
  spx_.SPXTerminateConnection(task_, id, &control_.ecb);
  if (!WaitUntil([&] { return control_.ecb.inUseFlag == 0; }, deadline)) {
    spx_.SPXAbortConnection(id);
    WaitUntil([&] { return control_.ecb.inUseFlag == 0; }, ~uint64_t{0});
  }
}

void PumpCaller::EndBrowse() {
  if (!browsing_) return;
  browsing_ = false;
  Terminate(browse_, Ticks() + 182);
}

bool PumpCaller::Open() {
  if (open_) return true;
  uint8_t major = 0, minor = 0;
  uint16_t max_conn = 0, avail = 0;
  uint32_t task = 0xFFFFFFFF;
  if (spx_.SPXInitialize(&task, 64, nw::kSpxMaxPacket, &major, &minor, &max_conn, &avail) != nw::kSpxInstalled) {
    Fail(kCallNoConnection, "SPX is not installed");
    return false;
  }
  task_ = task;
  socket_word_ = 0;
  if (ipx_.OpenSocket(&socket_word_, nw::kSocketLongLived, task_) != nw::kSocketOpened) {
    Fail(kCallNoConnection, "no socket");
    return false;
  }
  open_ = true;
  // Listens go up before any connection is made, because in the handshake the pump speaks first.
  for (size_t i = 0; i < receives_.size(); ++i) PostReceive(i);
  return true;
}

int PumpCaller::OpenConnection(const nw::IpxAddress& to, uint16_t* id, uint32_t timeout_ticks) {
  if (!Open()) return kCallNoConnection;
  return Connect(to, id, Ticks() + timeout_ticks);
}

int PumpCaller::RawCall(std::span<const uint8_t> request, std::vector<uint8_t>* reply, uint32_t timeout_ticks,
                        const std::function<bool(const nw::IpxAddress&)>& between) {
  last_error_.clear();
  // One deadline covers the whole exchange, so time spent in the handshake is taken from the time
  // left for the reply.
  const uint64_t deadline = Ticks() + timeout_ticks;
  if (!Open()) return kCallNoConnection;
  if (browsing_) EndBrowse();
  uint16_t first = 0, second = 0;
  std::vector<uint8_t> msg;
  if (int rc = Connect(pump_, &first, deadline)) return rc;
  if (int rc = ReceiveMessage(first, &msg, deadline)) {
    spx_.SPXAbortConnection(first);
    return rc;
  }
  if (msg.size() != 2) {
    spx_.SPXAbortConnection(first);
    return Fail(kCallBadReply, "the socket message is not 2 bytes");
  }
  nw::IpxAddress second_addr = pump_;
  // The socket arrives high byte first: bytes 40 05 name socket 0x4005 on the pump's own node.
  second_addr.socket = static_cast<uint16_t>(msg[0] << 8 | msg[1]);
  Terminate(first, deadline);
  if (between && !between(second_addr)) return Fail(kCallNoConnection, "no second connection");
  if (int rc = Connect(second_addr, &second, deadline)) return rc;
  int rc = SendMessage(second, request, deadline);
  if (rc == kCallOk) rc = ReceiveMessage(second, reply, deadline);
  if (rc != kCallOk) {
    spx_.SPXAbortConnection(second);
    return rc;
  }
  Terminate(second, std::min(deadline, Ticks() + 182));
  return kCallOk;
}

int PumpCaller::Call(int16_t procedure, const Elements& args, std::vector<uint8_t>* reply,
                     uint32_t timeout_ticks, Conn conn) {
  ++counters_.calls;
  last_error_.clear();
  const uint64_t deadline = Ticks() + timeout_ticks;
  if (!Open()) return kCallNoConnection;
  std::vector<uint8_t> msg;
  uint16_t second = 0;
  // Browse calls skip the handshake and reuse browse_; the other two kinds first end a browse
  // connection that is still open.
  const bool on_browse = conn == Conn::kBrowseCall || conn == Conn::kBrowseEnd;
  if (on_browse) {
    if (!browsing_) return Fail(kCallNoConnection, "no browse connection is open");
    second = browse_;
  } else {
    if (browsing_) EndBrowse();
    // The handshake: the first connection names the socket of the second.
    uint16_t first = 0;
    if (int rc = Connect(pump_, &first, deadline)) return rc;
    if (int rc = ReceiveMessage(first, &msg, deadline)) {
      spx_.SPXAbortConnection(first);
      return rc;
    }
    if (msg.size() != 2) {
      spx_.SPXAbortConnection(first);
      return Fail(kCallBadReply, "the socket message is not 2 bytes");
    }
    nw::IpxAddress second_addr = pump_;
    second_addr.socket = static_cast<uint16_t>(msg[0] << 8 | msg[1]);
    Terminate(first, deadline);
    if (int rc = Connect(second_addr, &second, deadline)) return rc;
  }

  // The request: call header {id, procedure, version 0, release 0, program}, the elements.
  const int32_t id = next_id_++;
  Elements req;
  // With id 1 and procedure 5 the header is 30 10, then 02 01 01, 02 01 05, 02 01 00, 02 01 00 and
  // 02 02 04 B2. The arguments follow it directly, outside this SEQUENCE.
  req.Sequence([&](Elements& h) {
    h.Int(id);
    h.Int(procedure);
    h.Int(0);
    h.Int(0);
    h.Int(kProgram);
  });
  std::vector<uint8_t> request = req.bytes();
  request.insert(request.end(), args.bytes().begin(), args.bytes().end());
  int rc = SendMessage(second, request, deadline);
  if (rc == kCallOk) rc = ReceiveMessage(second, &msg, deadline);
  if (rc != kCallOk) {
    spx_.SPXAbortConnection(second);
    // An aborted browse connection cannot carry another call; for the other kinds the flag is
    // already false.
    browsing_ = false;
    return rc;
  }
  // Decided before the reply is decoded, so an open refused by its status still leaves the
  // connection up, and the caller has to call EndBrowse.
  if (conn == Conn::kBrowseOpen) {
    browse_ = second;
    browsing_ = true;
  } else if (conn == Conn::kOneCall || conn == Conn::kBrowseEnd) {
    browsing_ = false;
    Terminate(second, std::min(deadline, Ticks() + 182));
  }

  ReplyReader r(msg);
  int32_t rid = 0, status = 0;
  // The reply starts with a SEQUENCE of exactly two integers, the transaction id and the status; a
  // further element in it makes Leave fail.
  if (!r.Enter() || !r.Int(&rid) || !r.Int(&status) || !r.Leave())
    return Fail(kCallBadReply, "the reply header does not decode");
  if (rid != id) return Fail(kCallBadReply, "the reply names transaction " + std::to_string(rid) + ", not " + std::to_string(id) + " (status " + std::to_string(status) + ")");
  if (status != 0) return Fail(kCallStatus, "reply status " + std::to_string(status));
  // After Leave, the offset is the first byte behind the header, so *reply holds only the
  // procedure's results. On every failure *reply is left untouched.
  reply->assign(msg.begin() + static_cast<ptrdiff_t>(r.offset()), msg.end());
  return kCallOk;
}

}  // namespace tapeserver
