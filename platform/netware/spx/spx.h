// SPX on one machine: sequenced, acknowledged connections over the machine's IPX driver,
// with the calls programs make through event control blocks.
//
// A connection
//
//     SPXEstablishConnection ──► kConnecting ──(ack of the request)──► kEstablished
//     listen block + request ──────────────────────────────────────► kEstablished
//     kEstablished ──SPXTerminateConnection──► kTerminating ──(ack)──► gone (block 0)
//     kEstablished ──peer's termination taken──► gone (pending sends ECh)
//     any ──SPXAbortConnection──► gone at once, nothing sent (pending blocks EDh)
//     any ──retries exhausted / watchdog silence──► gone (pending blocks EDh, and one
//                                                    posted listen block EDh with the id)
//
//   Each transition is one function in spx.cpp: Establish, AcceptRequest, OnSystemPacket,
//   Terminate, OnTermination, Abort, Lose.
//
// Sending
//   Data packets (and the termination) get consecutive sequence numbers and go out while
//   the peer's allocation number admits them; each carries "send acknowledge". A send
//   block completes 0 when the peer's acknowledge number passes it. Unacknowledged packets
//   are sent again every retry interval; a connection whose peer stays silent for the
//   block's retry count of intervals is lost. Hearing anything from the peer restarts the
//   count, so a sender whose peer has no listen block posted waits as long as the peer
//   answers: nothing is lost while the receiver is not ready.
//
// Receiving
//   The packet with the next sequence number completes the oldest listen block posted on
//   the connection's socket (any connection of that socket), IPX and SPX header included.
//   Packets ahead of a gap but within the allocation are kept and delivered once the gap
//   is filled; duplicates are dropped; either is answered with the current
//   acknowledgement, and two such answers in a row make the sender resend the first
//   unacknowledged packet at once (a retry interval resends it too). Acknowledgements,
//   probes and requests never reach a listen block. The allocation number told to the peer
//   is the next sequence plus the socket's free listen blocks, minus one; posting a listen
//   block on a socket whose peers were told "no room" tells them again.
//
// Order
//   The acknowledgement carried by a packet is processed before its data, and completions
//   go through the IPX driver's one queue, so a send's completion is always delivered
//   before any packet the peer sent after taking it.
//
// Threading: all calls on the machine's own thread; timers and arrivals at interrupt time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

#include "platform/netware/ipx/driver.h"
#include "platform/netware/spx/wire.h"
#include "platform/sim/time.h"

namespace nw {

// --- Types ----------------------------------------------------------------------------------

// SPXInitialize result when SPX is there.
constexpr uint8_t kSpxInstalled = 0xFF;

// Per machine: what tests can set. Timings are in ticks of the machine's 18.2 Hz clock.
struct SpxSettings {
  bool installed = true;
  uint8_t init_result = kSpxInstalled;  // what SPXInitialize answers when installed
  uint8_t major = 3;                    // SPX version 3.10
  uint8_t minor = 10;
  uint16_t max_connections = 100;
  uint8_t end_task_result = 0;          // non-zero: ending an IPX task fails with it
  uint8_t default_retry_count = 20;     // what a retry count of 0 means
  uint32_t retry_interval_ticks = 2;    // between resends of an unanswered packet
  uint32_t watchdog_verify_ticks = 54;  // silence before the watchdog probes
  uint32_t watchdog_abort_ticks = 540;  // silence after which the watchdog gives up
  uint16_t max_window = 8;              // data packets in flight at most, per connection
};

// Connection states as SPXGetConnectionStatus reports them.
constexpr uint8_t kSpxStateWaiting = 1;       // listening
constexpr uint8_t kSpxStateStarting = 2;      // request sent, no answer yet
constexpr uint8_t kSpxStateEstablished = 3;
constexpr uint8_t kSpxStateTerminating = 4;

// SPXGetConnectionStatus's buffer (44 bytes, words high byte first as on the wire).
struct SpxConnectionStatus {
  uint8_t state = 0;
  uint8_t watchdog = 0;
  uint16_t local_connection = 0;
  uint16_t remote_connection = 0;
  uint16_t sequence = 0;           // next sequence this side sends
  uint16_t acknowledge = 0;        // next sequence this side expects
  uint16_t allocation = 0;         // last sequence this side can take
  uint16_t remote_acknowledge = 0;
  uint16_t remote_allocation = 0;
  uint16_t local_socket = 0;       // wire value
  NodeAddr immediate{};
  IpxAddress remote;
  uint16_t retransmissions = 0;    // resends of the current packet
  uint16_t round_trip_ticks = 0;
  uint16_t retransmitted_packets = 0;
  uint16_t suppressed_packets = 0; // duplicates received
};
constexpr size_t kSpxStatusSize = 44;
void EncodeSpxStatus(const SpxConnectionStatus& s, std::span<uint8_t> out);

struct SpxCounters {
  uint64_t initialize_calls = 0;   // SPXInitialize calls, installed or not
  uint16_t last_max_ecbs = 0;      // the block count the last SPXInitialize asked for
  uint64_t data_sent = 0;          // data packets sent the first time
  uint64_t retransmitted = 0;      // data packets, requests and terminations sent again
  uint64_t acks_sent = 0;
  uint64_t probes_sent = 0;
  uint64_t duplicates = 0;         // data packets received again and dropped
  uint64_t no_listen = 0;          // data packets dropped: no listen block posted
  uint64_t delivered = 0;          // data packets given to listen blocks
  uint64_t connections_lost = 0;
};

class Spx : public IpxUpper {
 public:
  // Plugs into `ipx` (one SPX per driver).
  Spx(IpxDriver& ipx, SpxSettings settings = {});
  ~Spx() override;
  Spx(const Spx&) = delete;
  Spx& operator=(const Spx&) = delete;

  SpxSettings& settings() { return settings_; }
  const SpxCounters& counters() const { return counters_; }
  IpxDriver& ipx() { return ipx_; }

  // --- Tasks -------------------------------------------------------------------------------
  // FFh when installed (or the configured result), with the version and connection counts;
  // each call registers a new task and returns its id in *task.
  uint8_t SPXInitialize(uint32_t* task, uint16_t max_ecbs, uint16_t max_packet_size,
                        uint8_t* major, uint8_t* minor, uint16_t* max_connections,
                        uint16_t* available_connections);
  // 0, or non-zero (unknown id, or the failure setting).
  uint8_t EndTask(uint32_t task);

  // --- Connections -------------------------------------------------------------------------
  // The block's socket is the local socket and its first fragment the 42-byte SPX header
  // with the destination. 0 with the id in *connection, the block completing later (0
  // accepted, EDh no answer); non-zero refuses at once: FFh socket not open, EFh table
  // full, FDh malformed block.
  uint8_t SPXEstablishConnection(uint32_t task, uint8_t retry_count, uint8_t watchdog,
                                 uint16_t* connection, ECB* ecb);
  // Takes one incoming connection on the block's socket; on completion workspace bytes
  // 0-1 hold the new id and the next 12 the caller's address.
  void SPXListenForConnection(uint32_t task, uint8_t retry_count, uint8_t watchdog, ECB* ecb);
  void SPXListenForSequencedPacket(uint32_t task, ECB* ecb);
  // The caller sets connection control (end of message, attention) and datastream type.
  void SPXSendSequencedPacket(uint32_t task, uint16_t connection, ECB* ecb);
  void SPXTerminateConnection(uint32_t task, uint16_t connection, ECB* ecb);
  void SPXAbortConnection(uint16_t connection);
  // 0 and the status while the connection exists, EEh otherwise.
  uint8_t SPXGetConnectionStatus(uint32_t task, uint16_t connection,
                                 SpxConnectionStatus* out);
  size_t ConnectionCount() const { return conns_.size(); }

  // --- IpxUpper ------------------------------------------------------------------------------
  bool Input(const IpxHeader& h, std::span<const uint8_t> frame, const NodeAddr& from) override;
  uint8_t Cancel(ECB* ecb) override;
  void SocketClosed(uint16_t wire_socket) override;

 private:
  enum class State { kConnecting, kEstablished, kTerminating };
  struct OutPacket {
    ECB* ecb = nullptr;
    uint16_t sequence = 0;
    std::vector<uint8_t> frame;   // the whole packet; ack and allocation refreshed per send
    bool sent = false;
    bool terminate = false;
  };
  struct Conn {
    uint16_t id = 0;
    uint16_t remote_id = kSpxNoConnection;
    uint32_t task = 0;
    uint16_t socket = 0;          // wire value
    IpxAddress remote;
    NodeAddr immediate{};
    State state = State::kConnecting;
    uint8_t retry_count = 20;
    bool watchdog = false;
    ECB* establish = nullptr;
    std::vector<uint8_t> request;   // the connection request, for resends
    uint16_t send_seq = 0;          // next sequence to give a data packet
    uint16_t remote_ack = 0;
    uint16_t remote_alloc = 0;
    uint16_t recv_seq = 0;          // next sequence expected
    uint16_t alloc_told = 0;
    std::deque<OutPacket> out;
    int silent_intervals = 0;       // retry intervals without a word from the peer
    sim::Nanos last_heard_ns = 0;
    sim::EventId timer = sim::kNoEvent;
    uint16_t retransmissions = 0;
    uint16_t retransmitted_packets = 0;
    uint16_t suppressed = 0;
    // Packets that arrived ahead of a gap, within the allocation told: kept until the gap
    // is filled, so that only the missing packet needs sending again.
    std::map<uint16_t, std::vector<uint8_t>> ahead;
    int dup_acks = 0;               // acknowledgements in a row that did not advance
    bool recovering = false;        // resending after a loss, until recover_seq is acked
    uint16_t recover_seq = 0;
  };
  struct ConnListen {
    ECB* ecb;
    uint32_t task;
    uint8_t retry_count;
    uint8_t watchdog;
  };
  // A connection ended by the peer's termination, remembered for a while so that a resent
  // termination (its acknowledgement lost) is acknowledged again.
  struct Ended {
    uint16_t id = 0;
    uint16_t remote_id = 0;
    uint16_t socket = 0;
    IpxAddress remote;
    NodeAddr immediate{};
    uint16_t send_seq = 0;
    uint16_t recv_seq = 0;
  };
  static constexpr size_t kEndedMemory = 32;
  struct SocketState {
    std::deque<ECB*> listens;            // sequenced-packet listen blocks
    std::deque<ConnListen> conn_listens; // listen-for-connection blocks
  };

  Conn* Find(uint16_t id);
  uint16_t NewId();
  uint16_t Allocation(const Conn& c) const;
  void FillHeader(Conn& c, std::span<uint8_t> frame, uint8_t control, uint8_t datastream,
                  uint16_t sequence);
  void SendSystem(Conn& c, bool ask_ack, uint8_t datastream = 0);
  void SendData(Conn& c, OutPacket& p);
  void Pump(Conn& c);
  void Arm(Conn& c);
  void OnTimer(uint16_t id);
  void Queue(uint32_t task, uint16_t connection, ECB* ecb, bool terminate);

  void AcceptRequest(const SpxHeader& h, const NodeAddr& from);
  void OnPacket(Conn& c, const SpxHeader& h, std::span<const uint8_t> frame);
  bool TakeAck(Conn& c, const SpxHeader& h);
  void Resend(Conn& c, OutPacket& p);
  // Gives one in-order data packet to a listen block. False when none is posted. *gone is
  // set when the connection ended (a termination, or an ESR that ended it).
  bool Deliver(uint16_t id, std::span<const uint8_t> frame, bool* gone);
  void ReAckTermination(const SpxHeader& h);
  void Lose(Conn& c);
  void End(Conn& c, uint8_t pending_code);

  IpxDriver& ipx_;
  SpxSettings settings_;
  SpxCounters counters_;
  std::map<uint16_t, Conn> conns_;             // by local id
  std::map<uint16_t, SocketState> sockets_;    // by wire socket
  std::deque<Ended> ended_;                    // newest last
  uint16_t next_id_ = 0x1001;
  std::vector<uint8_t> buf_;
  // The buffers of acknowledged packets, for the next packets sent (a few per window).
  static constexpr size_t kSpareFrames = 16;
  std::vector<std::vector<uint8_t>> spare_frames_;
};

}  // namespace nw
