// The stand-in's end of a packet transfer with a pump: an SPX control connection that the
// stand-in establishes to the pump's control socket, and an IPX data socket of its own. It
// receives the pieces of a backup stream and sends the pieces of a restore or compare
// stream. Its own implementation over the machine's IPX driver and SPX engine.
//
// Sending one piece (n bytes, 1 <= n <= 32 x packet size)
//   sequence + 1 ──Prepare-to-Receive on SPX (byte count, full mask, total, per-packet time,
//   stream flags)──► pass: every packet not yet in the received mask, back to back to the
//   peer's data address ──► wait for the Get-Received-Mask on SPX ──(mask full)──► done
//                                                                 ──(not full)──► pass again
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

struct TransferCounters {
  uint64_t pieces_sent = 0;
  uint64_t pieces_received = 0;
  uint64_t packets_sent = 0;        // data packets, resends included
  uint64_t resend_passes = 0;       // passes after the first, as sender
  uint64_t incomplete_passes = 0;   // passes that ended with packets missing, as receiver
  uint64_t out_of_sequence = 0;
  uint64_t duplicates = 0;
  uint64_t malformed = 0;           // data packets with a bad offset, mask or version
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
  uint16_t sequence() const { return sequence_; }

 private:
  struct Block {
    nw::ECB ecb;
    uint8_t head[kPcpHeadSize] = {};
    std::vector<uint8_t> data;
    bool posted = false;
  };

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
