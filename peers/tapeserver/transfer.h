// The stand-in's end of a packet transfer with a pump: an SPX control connection that the
// stand-in establishes to the pump's control socket, and an IPX data socket of its own. It
// receives the pieces of a backup stream and sends the pieces of a restore or compare
// stream. Its own implementation over the machine's IPX driver and SPX engine.
//
// Sending one piece (n bytes, 1 <= n <= 32 x packet size)
//   sequence + 1 ──Prepare-to-Receive on SPX (byte count, full mask, total, per-packet time:
//   the route's plus the throttle's estimate, stream flags)──► pass: every packet not yet in
//   the received mask to the peer's data address, paced by the throttle (SendThrottle) ──►
//   wait for the Get-Received-Mask on SPX ──(mask full)──► done
//                                         ──(not full)──► pass again
//   A mask with flag 4 (the network changed) resets the throttle.
//   A lost connection or a halt ends it with an error; a peer that answers no mask within
//   stall_ticks ends it with kTransferStalled.
//
// Receiving one piece (room for `want` bytes)
//   wait for the Prepare-to-Receive ──► pass: data packets of its sequence until the mask is
//   full or the pass time (per-packet time x packets) has gone ──► send the received mask
//   ──(full)──► done ──(not full)──► pass again. Packets of another sequence and duplicates
//   are counted and dropped. A peer silent for stall_ticks ends the wait (kTransferStalled).
//
// Ownership: the transfer owns its request blocks and buffers; they stay valid while the
// driver holds them (Close withdraws them). Runs on one fiber of the server machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "peers/tapeserver/pcp_wire.h"
#include "platform/netware/ipx/driver.h"
#include "platform/netware/ipx/ecb.h"
#include "platform/netware/spx/spx.h"
#include "platform/netware/spx/wire.h"

namespace tapeserver {

// Results (0 success). 1071 and 1072 are the codes a pump gives for the same conditions.
constexpr int kTransferOk = 0;
constexpr int kTransferHandshake = 1071;     // a control message or packet completed in error
constexpr int kTransferHalted = 1072;        // Halt() while waiting
constexpr int kTransferNoSocket = 1056;
constexpr int kTransferNoConnection = 1060;  // the SPX connection could not be made or is gone
constexpr int kTransferStalled = 1090;       // the peer said nothing for stall_ticks
constexpr int kTransferBadPiece = 1091;      // a piece size outside 1 .. 32 x packet size

struct TransferConfig {
  uint16_t packet_size = 512;       // data bytes per data packet (both directions)
  uint16_t control_data = 0;        // data bytes after the fields in control messages
  int data_receives = 40;           // IPX receives posted on the own data socket
  int control_receives = 4;         // SPX receives posted on the control connection
  uint8_t retry_count = 20;
  uint32_t stall_ticks = 30 * 182 / 10;   // silence that ends a wait (30 s)
  uint16_t min_pass_ticks = 2;      // a receive pass lasts at least this long
};

// The sender's throttle, the same rule as a pump's sending side: a level from 0 to 15, each
// with a number of packets between pauses and a pause (ms):
//   level    0  1  2  3  4  5  6  7  8  9 10  11  12  13  14  15
//   packets 32 16  8  4  2  1  1  1  1  1  1   1   1   1   1   1
//   pause    0 10 10 10 10 10 20 40 60 80 100 120 140 160 180 200
// Per piece: Start (the estimate of the added time per packet, announced in the
// Prepare-to-Receive), Packet before each data packet sent (the pause to make: one before
// every (packets + 1)-th packet since the start or the last resend pass), Miss after each mask
// that is not full, End when the piece ended (ignored after an error). End raises the level
// after a piece that needed more than one resend pass, missed more than a quarter of its
// packets, or when more than 4 resend passes or 20 missed packets have gathered; it lowers the
// level after more than (16 - level) x 256 clean packets in a row; the gathered counts are
// cleared after any of these and once 2048 packets have gone. Reset (the receiver said the
// network changed) clears everything.
class SendThrottle {
 public:
  static constexpr int kLevels = 16;
  static uint16_t PacketsAt(int level);
  static uint16_t PauseAt(int level);

  uint16_t Start(size_t packets);
  uint16_t Packet();
  void Miss(uint32_t received_mask);
  void End(bool ok);
  void Reset() { *this = SendThrottle{}; }

  int level() const { return level_; }
  uint16_t estimate_ms() const { return estimate_; }

 private:
  bool Adjust(bool up);

  uint16_t estimate_ = 0;
  uint16_t packets_ = 0, passes_ = 0, missed_ = 0;
  uint16_t total_packets_ = 0, total_passes_ = 0, total_missed_ = 0;
  uint16_t clean_ = 0;
  int level_ = 0;
  uint16_t since_pause_ = 0;
};

struct TransferCounters {
  uint64_t pieces_sent = 0;
  uint64_t pieces_received = 0;
  uint64_t packets_sent = 0;        // data packets, resends included
  uint64_t resend_passes = 0;       // passes after the first, as sender
  uint64_t incomplete_passes = 0;   // passes that ended with packets missing, as receiver
  uint64_t out_of_sequence = 0;
  uint64_t duplicates = 0;
  uint64_t malformed = 0;           // data packets with a bad offset, mask or version
  uint64_t pauses = 0;              // the sending throttle's pauses
  uint64_t pause_ms = 0;
  uint64_t resets = 0;              // masks that said the network changed
};

class Transfer {
 public:
  Transfer(nw::IpxDriver& ipx, nw::Spx& spx, TransferConfig config = {});
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Opens the control and data sockets and posts the data receives (on the machine's fiber).
  int Open();
  // The own data socket's address: where the peer sends data packets.
  nw::IpxAddress data_address() const;
  nw::IpxAddress control_address() const;
  // Establishes the control connection to the peer's control socket (the peer listens).
  int Connect(const nw::IpxAddress& peer_control, uint32_t timeout_ticks = 182 * 10);
  // Takes one connection on the own control socket instead (the peer establishes).
  int Accept(uint32_t timeout_ticks);
  // Where data packets go when this end sends.
  void SetPeerData(const nw::IpxAddress& a) { peer_data_ = a; }

  // One piece each (see the top of this file).
  int SendPiece(uint16_t stream_flags, std::span<const uint8_t> data);
  // `out` gets the piece's bytes (resized to its byte count), `*stream_flags` its flags.
  int ReceivePiece(std::vector<uint8_t>& out, uint16_t* stream_flags);

  // Ends every wait at once with kTransferHalted (from another fiber).
  void Halt() { halted_ = true; }
  // Aborts the connection and closes both sockets; the blocks come back cancelled.
  void Close();

  const TransferCounters& counters() const { return counters_; }
  const SendThrottle& throttle() const { return throttle_; }
  uint16_t sequence() const { return sequence_; }

 private:
  struct Block {
    nw::ECB ecb;
    uint8_t head[kPcpHeadSize] = {};
    std::vector<uint8_t> data;
    bool posted = false;
  };

  int SendPieceBody(uint16_t stream_flags, std::span<const uint8_t> data, size_t packets,
               uint32_t full, uint16_t estimate_ms);
  void PrepareSpx(Block& b, uint16_t data_bytes);
  void PostControlReceive(size_t i);
  void PostDataReceive(size_t i);
  // Sends one control message; waits for its completion.
  int SendControl(const PcpFields& f);
  // The next control message: 0 and its fields, or an error.
  int NextControl(PcpFields* f, uint64_t deadline);
  // A completed data receive, or nullptr when none has come.
  Block* CompletedData();
  bool WaitUntil(const std::function<bool()>& done, uint64_t deadline);
  uint64_t Ticks() const;

  nw::IpxDriver& ipx_;
  nw::Spx& spx_;
  TransferConfig config_;
  SendThrottle throttle_;
  uint32_t task_ = 0;
  uint16_t control_word_ = 0;
  uint16_t data_word_ = 0;
  uint16_t connection_ = 0;
  bool connected_ = false;
  bool open_ = false;
  bool halted_ = false;
  nw::IpxAddress peer_data_;
  uint16_t sequence_ = 0;

  std::vector<Block> control_receives_;
  std::deque<size_t> control_posted_;
  Block control_send_;
  Block connect_;
  std::vector<Block> data_receives_;
  Block data_send_;
  TransferCounters counters_;
};

}  // namespace tapeserver
