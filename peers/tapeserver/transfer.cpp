// The stand-in's end of a packet transfer: control connection, data socket, pieces.
#include "peers/tapeserver/transfer.h"

#include <algorithm>
#include <cassert>
#include <functional>

#include "platform/netware/ipx/wire.h"

namespace tapeserver {

using nw::ECB;
using nw::kSpxHeaderSize;

namespace {

// Passed for both ends of the connection, so SPX itself probes an idle link and notices a partner
// that has gone.
constexpr uint8_t kWatchdogOn = 1;

// The length field of the header counts the header too. A length shorter than the header gives 0,
// as the unsigned subtraction would otherwise wrap to a huge size.
size_t SpxDataBytes(const uint8_t* head) {
  const size_t length = nw::GetBe16({head, kSpxHeaderSize}, nw::kIpxOffLength);
  return length > kSpxHeaderSize ? length - kSpxHeaderSize : 0;
}

}  // namespace

Transfer::Transfer(nw::IpxDriver& ipx, nw::Spx& spx, TransferConfig config)
    : ipx_(ipx), spx_(spx), config_(config) {
  assert(config_.packet_size >= 1 && config_.packet_size + kPcpHeadSize <= nw::kIpxMaxPacket);
  assert(config_.control_data + kPcpHeadSize <= nw::kSpxMaxPacket);
  assert(config_.data_receives > 0 && config_.control_receives > 0);
  // The block vectors get their final size here. Posted requests hold pointers into them, so
  // resizing one later would move memory the driver is still using.
  control_receives_.resize(static_cast<size_t>(config_.control_receives));
  for (Block& b : control_receives_) b.data.resize(nw::kSpxMaxData);
  data_receives_.resize(static_cast<size_t>(config_.data_receives));
  for (Block& b : data_receives_) b.data.resize(config_.packet_size);
  control_send_.data.resize(kPcpFieldsSize + config_.control_data);
  data_send_.data.resize(config_.packet_size);
}

Transfer::~Transfer() {
  // Blocks the driver or SPX still hold are withdrawn before their memory goes.
  auto forget = [&](Block& b) { ipx_.Forget(&b.ecb); };
  for (Block& b : control_receives_) forget(b);
  for (Block& b : data_receives_) forget(b);
  forget(control_send_);
  forget(data_send_);
  forget(connect_);
}

uint64_t Transfer::Ticks() const { return ipx_.machine().Ticks(); }

// The condition is tested before the halt and the deadline, so a completion that is already there
// counts even when time is up. Giving up control in the loop lets the other fibers run.
bool Transfer::WaitUntil(const std::function<bool()>& done, uint64_t deadline) {
  while (!done()) {
    if (halted_ || Ticks() >= deadline) return false;
    ipx_.RelinquishControl();
  }
  return true;
}

nw::IpxAddress Transfer::data_address() const {
  return ipx_.LocalAddress(nw::SocketWireFromWord(data_word_));
}

nw::IpxAddress Transfer::control_address() const {
  return ipx_.LocalAddress(nw::SocketWireFromWord(control_word_));
}

// Clears the whole request, so no completion state or header bytes of an earlier use remain. It
// must not be called on a block still in use.
void Transfer::PrepareSpx(Block& b, uint16_t data_bytes) {
  b.ecb = ECB{};
  std::fill(std::begin(b.head), std::end(b.head), 0);
  b.ecb.socketNumber = control_word_;
  b.ecb.fragmentCount = 2;
  b.ecb.fragmentDescriptor[0] = {b.head, static_cast<uint16_t>(kSpxHeaderSize)};
  b.ecb.fragmentDescriptor[1] = {b.data.data(), data_bytes};
}

// The index goes to the back of control_posted_ as the block is posted, because NextControl waits
// on the front one only and relies on that order.
void Transfer::PostControlReceive(size_t i) {
  Block& b = control_receives_[i];
  PrepareSpx(b, static_cast<uint16_t>(b.data.size()));
  b.posted = true;
  spx_.SPXListenForSequencedPacket(task_, &b.ecb);
  control_posted_.push_back(i);
}

// The first fragment takes exactly the headers and transfer fields, so the payload starts at
// data[0] and ReceivePiece can copy it without an offset.
void Transfer::PostDataReceive(size_t i) {
  Block& b = data_receives_[i];
  b.ecb = ECB{};
  b.ecb.socketNumber = data_word_;
  b.ecb.fragmentCount = 2;
  b.ecb.fragmentDescriptor[0] = {b.head, static_cast<uint16_t>(kPcpHeadSize)};
  b.ecb.fragmentDescriptor[1] = {b.data.data(), config_.packet_size};
  b.posted = true;
  ipx_.ListenForPacket(&b.ecb);
}

int Transfer::Open() {
  uint8_t major = 0, minor = 0;
  uint16_t max_conn = 0, avail = 0;
  uint32_t task = 0xFFFFFFFF;
  if (spx_.SPXInitialize(&task, 64, nw::kSpxMaxPacket, &major, &minor, &max_conn, &avail) !=
      nw::kSpxInstalled) {
    return kTransferNoSocket;
  }
  task_ = task;
  // Socket number 0 asks for a dynamic socket; the number assigned is written back into the word
  // and used by all later requests.
  control_word_ = 0;
  data_word_ = 0;
  if (ipx_.OpenSocket(&control_word_, nw::kSocketLongLived, task_) != nw::kSocketOpened) {
    return kTransferNoSocket;
  }
  if (ipx_.OpenSocket(&data_word_, nw::kSocketLongLived, task_) != nw::kSocketOpened) {
    ipx_.CloseSocket(control_word_);
    return kTransferNoSocket;
  }
  open_ = true;
  // Receives are posted before any connection exists, so the first messages and packets of the
  // peer find a buffer waiting.
  for (size_t i = 0; i < data_receives_.size(); ++i) PostDataReceive(i);
  for (size_t i = 0; i < control_receives_.size(); ++i) PostControlReceive(i);
  return kTransferOk;
}

// Needs an open transfer and a peer that is already listening. The destination travels in the
// header of connect_, and completion shows as inUseFlag going to 0.
int Transfer::Connect(const nw::IpxAddress& peer_control, uint32_t timeout_ticks) {
  if (!open_) return kTransferNoSocket;
  PrepareSpx(connect_, 0);
  connect_.ecb.fragmentCount = 1;
  nw::EncodeIpxAddress(peer_control,
                       std::span<uint8_t>(connect_.head).subspan(nw::kIpxOffDest, nw::kIpxAddressSize));
  uint16_t id = 0;
  if (spx_.SPXEstablishConnection(task_, config_.retry_count, kWatchdogOn, &id, &connect_.ecb) != 0) {
    return kTransferNoConnection;
  }
  if (!WaitUntil([&] { return connect_.ecb.inUseFlag == 0; }, Ticks() + timeout_ticks)) {
    // Without the abort, the unfinished attempt would keep hold of connect_, which a later try
    // clears and reuses.
    spx_.SPXAbortConnection(id);
    return halted_ ? kTransferHalted : kTransferNoConnection;
  }
  if (connect_.ecb.completionCode != nw::kEcbOk) return kTransferNoConnection;
  connection_ = id;
  connected_ = true;
  return kTransferOk;
}

// Mirror of Connect. The listen call returns no connection number, so it is read from the
// workspace of the completed block.
int Transfer::Accept(uint32_t timeout_ticks) {
  if (!open_) return kTransferNoSocket;
  PrepareSpx(connect_, 0);
  connect_.ecb.fragmentCount = 1;
  spx_.SPXListenForConnection(task_, config_.retry_count, kWatchdogOn, &connect_.ecb);
  if (!WaitUntil([&] { return connect_.ecb.inUseFlag == 0; }, Ticks() + timeout_ticks)) {
    // Withdraws the listen, so that a late caller cannot complete a block nobody waits for any
    // more.
    ipx_.CancelEvent(&connect_.ecb);
    return halted_ ? kTransferHalted : kTransferNoConnection;
  }
  if (connect_.ecb.completionCode != nw::kEcbOk) return kTransferNoConnection;
  connection_ = nw::EcbWorkspaceWord(connect_.ecb);
  connected_ = true;
  return kTransferOk;
}

// One block serves every control message, so the call returns only when SPX has given it back. Any
// failure clears connected_, and later control calls then fail at once.
int Transfer::SendControl(const PcpFields& f) {
  if (!connected_) return kTransferNoConnection;
  PrepareSpx(control_send_, static_cast<uint16_t>(control_send_.data.size()));
  std::fill(control_send_.data.begin(), control_send_.data.end(), 0);
  PcpEncode(f, std::span<uint8_t>(control_send_.data).first(kPcpFieldsSize));
  spx_.SPXSendSequencedPacket(task_, connection_, &control_send_.ecb);
  // A send completes once acknowledged or failed; SPX gives up on its own.
  WaitUntil([&] { return control_send_.ecb.inUseFlag == 0; }, ~uint64_t{0});
  // With no deadline on the wait, a block still in use here means Halt was called; the abort takes
  // it back from SPX.
  if (control_send_.ecb.inUseFlag != 0) {
    spx_.SPXAbortConnection(connection_);
    connected_ = false;
    return kTransferHalted;
  }
  if (control_send_.ecb.completionCode != nw::kEcbOk) {
    connected_ = false;
    return kTransferHandshake;
  }
  return kTransferOk;
}

// Takes the oldest posted receive, copies its fields out, posts the block again and only then
// judges the result. The deadline is absolute, so skipped messages do not extend it.
int Transfer::NextControl(PcpFields* f, uint64_t deadline) {
  if (!connected_ || control_posted_.empty()) return kTransferNoConnection;
  for (;;) {
    if (!WaitUntil([&] { return control_receives_[control_posted_.front()].ecb.inUseFlag == 0; },
                   deadline)) {
      return halted_ ? kTransferHalted : kTransferStalled;
    }
    const size_t i = control_posted_.front();
    control_posted_.pop_front();
    Block& b = control_receives_[i];
    b.posted = false;
    const uint8_t code = b.ecb.completionCode;
    // The end of a connection arrives as an ordinary completed receive, told apart only by its
    // datastream type.
    const bool terminated = b.head[nw::kSpxOffDatastreamType] == nw::kSpxTerminate;
    const size_t n = SpxDataBytes(b.head);
    PcpFields got;
    // Decoding has to come before PostControlReceive, which clears the header and hands the buffer
    // back to SPX.
    if (code == nw::kEcbOk && !terminated && n >= kPcpFieldsSize) {
      got = PcpDecode(std::span<const uint8_t>(b.data).first(kPcpFieldsSize));
    }
    if (code == nw::kEcbCancelled) {
      connected_ = false;
      return kTransferNoConnection;   // the socket went; nothing to post again
    }
    PostControlReceive(i);
    if (code != nw::kEcbOk) {
      connected_ = false;
      return kTransferHandshake;
    }
    if (terminated) {
      connected_ = false;
      return kTransferNoConnection;
    }
    if (n < kPcpFieldsSize) continue;   // not a message of the transfer
    *f = got;
    return kTransferOk;
  }
}

// Looks in block order, not arrival order, which does no harm as each packet names its own offset.
// The posted flag matters because an idle block has inUseFlag 0 as well.
Transfer::Block* Transfer::CompletedData() {
  for (Block& b : data_receives_) {
    if (b.posted && b.ecb.inUseFlag == 0) return &b;
  }
  return nullptr;
}

// --- The sending throttle ------------------------------------------------------------------------

namespace {
constexpr uint16_t kThrottlePackets[SendThrottle::kLevels] = {32, 16, 8, 4, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr uint16_t kThrottlePause[SendThrottle::kLevels] = {0, 10, 10, 10, 10, 10, 20, 40,
                                                            60, 80, 100, 120, 140, 160, 180, 200};
constexpr uint16_t kNetworkChanged = 4;   // Get-Received-Mask flag
}  // namespace

uint16_t SendThrottle::PacketsAt(int level) { return kThrottlePackets[level]; }
uint16_t SendThrottle::PauseAt(int level) { return kThrottlePause[level]; }

// Spreads the level's pause over its packets, rounded up: level 3 pauses 10 ms per 4 packets, so
// (10 + 4 - 1) / 4 = 3 ms.
uint16_t SendThrottle::Start(size_t packets) {
  packets_ = static_cast<uint16_t>(packets);
  passes_ = missed_ = since_pause_ = 0;
  estimate_ = static_cast<uint16_t>((PauseAt(level_) + PacketsAt(level_) - 1) / PacketsAt(level_));
  return estimate_;
}

// The packet that gets the pause is not counted towards the next one. At level 3 the fifth call
// finds a count of 4 and pauses, then the tenth, so packets 4, 9, 14 counted from 0. Level 0 has a
// pause of 0, which means none.
uint16_t SendThrottle::Packet() {
  const uint16_t before = since_pause_++;
  if (before != PacketsAt(level_)) return 0;
  since_pause_ = 0;
  return PauseAt(level_);
}

// A clear bit is a missing packet: 8 packets with mask 0xF8 add 3. A packet missing after two
// passes is counted twice.
void SendThrottle::Miss(uint32_t received_mask) {
  ++passes_;
  since_pause_ = 0;
  for (uint16_t i = 0; i < packets_ && i < 32; ++i) {
    if ((received_mask & (uint32_t{1} << i)) == 0) ++missed_;
  }
}

// Moves one step and stays within 0 to 15; the result tells whether the level changed.
bool SendThrottle::Adjust(bool up) {
  const int before = level_;
  level_ = std::clamp(level_ + (up ? 1 : -1), 0, kLevels - 1);
  return level_ != before;
}

void SendThrottle::End(bool ok) {
  if (!ok) return;   // a piece that ended in an error says nothing of the network
  total_packets_ = static_cast<uint16_t>(total_packets_ + packets_);
  total_passes_ = static_cast<uint16_t>(total_passes_ + passes_);
  total_missed_ = static_cast<uint16_t>(total_missed_ + missed_);
  // Only pieces without a miss extend the clean run; a single missed packet starts it again from
  // 0.
  clean_ = missed_ != 0 ? 0 : static_cast<uint16_t>(clean_ + packets_);
  // The first two tests look at this piece alone, the totals at all pieces since the last
  // clearing. With 8 packets, 3 missed exceeds 8 / 4 and raises the level, while 2 does not.
  if (passes_ > 1 || missed_ > packets_ / 4 || total_passes_ > 4 || total_missed_ > 20) {
    Adjust(true);
  } else if (clean_ > static_cast<unsigned>(16 - level_) * 256) {
    // At level 1 the limit is 15 x 256 = 3840, so 120 full pieces of 32 are not enough and the
    // 121st lowers the level. The next step down needs a new run.
    clean_ = 0;
    Adjust(false);
  } else if (total_packets_ < 2048) {
    return;   // keep gathering
  }
  total_packets_ = total_passes_ = total_missed_ = 0;
}

// --- Pieces ----------------------------------------------------------------------------------------

int Transfer::SendPiece(uint16_t stream_flags, std::span<const uint8_t> data) {
  const size_t ps = config_.packet_size;
  const size_t n = data.size();
  // The byte count travels in 16 bits, hence the last test. With 512-byte packets 16384 bytes pass
  // and 16385 are refused, before a sequence number is used up.
  if (n == 0 || n > kPcpMaxPackets * ps || n > 0xFFFF) return kTransferBadPiece;
  ++sequence_;
  // Rounds up: 513 bytes in 512-byte packets make 2.
  const size_t packets = (n + ps - 1) / ps;
  const uint32_t full = PcpFullMask(packets);
  const uint16_t estimate = throttle_.Start(packets);
  const int rc = SendPieceBody(stream_flags, data, packets, full, estimate);
  // The body has many early returns; wrapping it here gives every Start its End, whatever the
  // outcome.
  throttle_.End(rc == kTransferOk);
  return rc;
}

// Announces the piece, then repeats passes over the packets the peer still lacks until its mask is
// full. Start must have run on the throttle before this.
int Transfer::SendPieceBody(uint16_t stream_flags, std::span<const uint8_t> data, size_t packets,
                       uint32_t full, uint16_t estimate_ms) {
  const size_t ps = config_.packet_size;
  const size_t n = data.size();

  uint8_t dest[nw::kIpxAddressSize];
  nw::EncodeIpxAddress(peer_data_, dest);
  uint8_t immediate[6] = {};
  uint16_t ticks = 1;
  // One route lookup serves the whole piece: it gives the next hop's node address for each packet
  // and the travel time announced below.
  if (ipx_.GetLocalTarget(dest, immediate, &ticks) != 0) return kTransferNoConnection;

  PcpFields prepare;
  prepare.total = static_cast<uint16_t>(packets * ps);
  prepare.byte_count = static_cast<uint16_t>(n);
  prepare.sequence = sequence_;
  // A tick is about 55 ms, so a route of 2 ticks with an estimate of 3 announces 113 ms per
  // packet. The receiver derives its pass time from this.
  prepare.time_or_offset = static_cast<uint16_t>(ticks * 55 + estimate_ms);
  prepare.mask = full;
  prepare.flags = stream_flags;
  // Must precede the data: the receiver learns the sequence number from this message and drops
  // packets of any other.
  if (int rc = SendControl(prepare)) return rc;

  uint32_t received = 0;
  bool first = true;
  while (received != full) {
    if (!first) ++counters_.resend_passes;
    first = false;
    for (size_t i = 0; i < packets; ++i) {
      const uint32_t bit = uint32_t{1} << i;
      if (received & bit) continue;
      if (const uint16_t pause = throttle_.Packet()) {
        ++counters_.pauses;
        counters_.pause_ms += pause;
        // Uses the nanosecond clock because a 10 ms pause is far shorter than a tick. The loop
        // does not go through WaitUntil, so it tests for a halt itself.
        const sim::Nanos until = ipx_.machine().Now() + sim::Nanos{pause} * 1'000'000;
        while (ipx_.machine().Now() < until) {
          if (halted_) return kTransferHalted;
          ipx_.RelinquishControl();
        }
      }
      Block& b = data_send_;
      b.ecb = ECB{};
      std::fill(std::begin(b.head), std::end(b.head), 0);
      b.head[nw::kIpxOffPacketType] = nw::kIpxTypePacketExchange;
      std::copy_n(dest, sizeof dest, b.head + nw::kIpxOffDest);
      PcpFields f;
      f.sequence = sequence_;
      // Offset and mask name the same packet: with 512-byte packets, i = 2 gives offset 1024 and
      // mask 4. The receiver rejects a pair that disagrees.
      f.time_or_offset = static_cast<uint16_t>(i * ps);
      f.mask = bit;
      PcpEncode(f, std::span<uint8_t>(b.head).subspan(nw::kIpxHeaderSize + kPcpIpxPad));
      const size_t off = i * ps;
      const size_t len = std::min(ps, n - off);
      std::copy_n(data.data() + off, len, b.data.data());
      // Packets go out at full size, so a short last one is padded; otherwise it would carry bytes
      // of the packet sent before it.
      std::fill(b.data.begin() + static_cast<ptrdiff_t>(len), b.data.end(), 0);
      b.ecb.socketNumber = data_word_;
      std::copy_n(immediate, 6, b.ecb.immediateAddress);
      b.ecb.fragmentCount = 2;
      b.ecb.fragmentDescriptor[0] = {b.head, static_cast<uint16_t>(kPcpHeadSize)};
      b.ecb.fragmentDescriptor[1] = {b.data.data(), static_cast<uint16_t>(ps)};
      ipx_.SendPacket(&b.ecb);
      // The next packet reuses this block and buffer, so the driver must be finished with them
      // first.
      WaitUntil([&] { return b.ecb.inUseFlag == 0; }, ~uint64_t{0});
      if (halted_) return kTransferHalted;
      ++counters_.packets_sent;   // a failed send is made good by the next pass
    }
    PcpFields mask;
    // The time limit starts anew after each pass, so a long piece does not run out of it while the
    // peer keeps answering.
    if (int rc = NextControl(&mask, Ticks() + config_.stall_ticks)) return rc;
    if (mask.flags & kNetworkChanged) {
      // Comes before Miss, as a reset afterwards would wipe the pass just counted. The level falls
      // to 0, so the remaining passes run without pauses.
      throttle_.Reset();
      ++counters_.resets;
    }
    // The peer's mask replaces the old one. Bits beyond the piece are cut off, since they would
    // keep the comparison with full from succeeding.
    received = mask.mask & full;
    if (received != full) throttle_.Miss(received);
  }
  ++counters_.pieces_sent;
  return kTransferOk;
}

int Transfer::ReceivePiece(std::vector<uint8_t>& out, uint16_t* stream_flags) {
  const size_t ps = config_.packet_size;
  PcpFields prepare;
  if (int rc = NextControl(&prepare, Ticks() + config_.stall_ticks)) return rc;
  const size_t n = prepare.byte_count;
  const size_t packets = (n + ps - 1) / ps;
  // The mask must agree with the byte count: 1025 bytes need 3 packets and so mask 7.
  if (n == 0 || packets > kPcpMaxPackets || prepare.mask != PcpFullMask(packets)) {
    return kTransferBadPiece;
  }
  const uint32_t full = prepare.mask;
  const uint16_t seq = prepare.sequence;
  *stream_flags = prepare.flags;
  // The full size is set up front, so packets can be copied to their offsets in any order.
  out.assign(n, 0);
  // Converts the time of the whole piece to ticks, rounded up: 113 ms x 32 packets = 3616 ms gives
  // 66 ticks.
  uint32_t pass_ticks = (static_cast<uint32_t>(prepare.time_or_offset) * packets + 54) / 55;
  // A pass of one tick could end almost at once if it began just before the clock moved.
  pass_ticks = std::max<uint32_t>(pass_ticks, config_.min_pass_ticks);

  uint32_t received = 0;
  uint64_t last_progress = Ticks();
  while (received != full) {
    const uint64_t start = Ticks();
    while (received != full && Ticks() - start < pass_ticks) {
      if (halted_) return kTransferHalted;
      Block* b = CompletedData();
      if (!b) {
        ipx_.RelinquishControl();
        continue;
      }
      b->posted = false;
      const PcpFields f =
          PcpDecode(std::span<const uint8_t>(b->head).subspan(nw::kIpxHeaderSize + kPcpIpxPad));
      const size_t off = f.time_or_offset;
      if (b->ecb.completionCode != nw::kEcbOk) {
        ++counters_.malformed;
      } else if (f.sequence != seq) {
        // Typically a late or repeated packet of an earlier piece; without this test its bytes
        // would land in the current one.
        ++counters_.out_of_sequence;
      } else if (off % ps != 0 || off >= n || f.mask != (uint32_t{1} << (off / ps))) {
        ++counters_.malformed;
      } else if (received & f.mask) {
        ++counters_.duplicates;
      } else {
        // The last packet may be padded, so only the piece's own bytes are taken: for 513 bytes
        // the packet at offset 512 yields 1.
        std::copy_n(b->data.data(), std::min(ps, n - off), out.data() + off);
        received |= f.mask;
        last_progress = Ticks();
      }
      // Reached for accepted and dropped packets alike, so the number of posted receives does not
      // shrink.
      PostDataReceive(static_cast<size_t>(b - data_receives_.data()));
    }
    if (received != full) {
      ++counters_.incomplete_passes;
      // Silence is measured from the last new packet across passes; duplicates and strangers do
      // not extend it.
      if (Ticks() - last_progress >= config_.stall_ticks) return kTransferStalled;
    }
    PcpFields mask;
    // Sent after a full pass too, because the sender waits for this mask before it ends the piece
    // or resends.
    mask.mask = received;
    if (int rc = SendControl(mask)) return rc;
  }
  ++counters_.pieces_received;
  return kTransferOk;
}

void Transfer::Close() {
  // The connection is aborted while its socket is still open. The flags make a second Close leave
  // connection and sockets alone.
  if (connected_) spx_.SPXAbortConnection(connection_);
  connected_ = false;
  if (open_) {
    ipx_.CloseSocket(control_word_);
    ipx_.CloseSocket(data_word_);
  }
  open_ = false;
  // Closing completes the blocks as cancelled; clearing the flags and the queue keeps them from
  // being taken for arrivals.
  for (Block& b : control_receives_) b.posted = false;
  for (Block& b : data_receives_) b.posted = false;
  control_posted_.clear();
}

}  // namespace tapeserver
