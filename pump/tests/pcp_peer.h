// A test peer that plays the Tape Server's side of the packet transfer on another
// workstation: it has the pump make its control and data handles (400, 401, 402), establishes
// the SPX connection itself, and then receives pieces (a backup: Prepare-to-Receive, data
// packets, Get-Received-Mask) or sends them (a restore). Written straight on the NetWare
// client's calls, apart from the pump's own transfer code, so that the two meet on the wire.
//
// Scripted faults: packets to drop by (piece, pass, index), stale or duplicate packets to add,
// data sent before the connection, a dynamics-changed flag in a mask.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/ipx/ecb.h"
#include "platform/win16/kernel.h"
#include "pump/pcp_client.h"
#include "pump/pcp_xfer.h"
#include "pump/tests/pump_world.h"

KV_PROGRAM_BEGIN
namespace pcppeer {

namespace api = nw::nwipxspx;

inline uint16_t G16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t G32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void P16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void P32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Packet {
  nw::ECB ecb{};
  uint8_t buf[600]{};
};

// One data packet as the peer saw it.
struct Seen {
  int piece;
  int pass;
  uint16_t sequence;
  uint32_t bit;
  uint16_t offset;
};

class Peer {
 public:
  static constexpr int kListens = 24;
  uint16_t packet_size = 512;
  int16_t control_blocks = 8;
  int16_t data_blocks = 24;

  // Scripted: (piece, pass, packet index) to drop on arrival.
  std::set<std::tuple<int, int, int>> drop;
  // Drops every packet with this chance (per mille), drawn from a fixed sequence.
  int loss_per_mille = 0;
  // Per piece: a mask flag 4 (dynamics changed) in its first Get-Received-Mask.
  std::set<int> dynamics;
  std::vector<Seen> seen;
  std::vector<uint16_t> announced;   // per piece received: the per-packet time announced (ms)
  int pieces = 0;
  uint32_t control = 0, data = 0;
  uint16_t pump_data_socket = 0;
  uint8_t pump_addr[12]{};

  Peer() { pumptest::PumpWorld::PumpAddress(pump_addr); }
  RPC_tAddrDesc desc() { return RPC_tAddrDesc{12, pump_addr}; }

  // The transfer set up as the Tape Server does: two handles, receives, the connection.
  int16_t Connect() {
    uint8_t major, minor;
    uint16_t maxc, avail;
    api::SPXInitialize(&task_, 40, 576, &major, &minor, &maxc, &avail);
    data_sock_ = 0;
    if (api::IPXOpenSocket(task_, &data_sock_, 0) != 0) return -1;
    spx_sock_ = 0;
    if (api::IPXOpenSocket(task_, &spx_sock_, 0) != 0) return -1;
    uint16_t cs = 0, ds = 0;
    int16_t r = rPCP_AllocHandle(desc(), control_blocks, 0, &cs, &control);
    if (r != 0) return r;
    r = rPCP_AllocHandle(desc(), data_blocks, static_cast<int16_t>(packet_size), &ds, &data);
    if (r != 0) return r;
    pump_data_socket = ds;
    if ((r = rPCP_SubmitECBs(desc(), control, 1, 4)) != 0) return r;
    if ((r = rPCP_SubmitECBs(desc(), data, 2, static_cast<int16_t>(data_blocks - 4))) != 0) return r;
    if ((r = rPCP_SubmitECBs(desc(), control, 5, 1)) != 0) return r;
    for (Packet& p : ipx_) ListenIpx(p);
    for (Packet& p : spx_) ListenSpx(p);
    // Establish towards the pump's control socket.
    est_ = Packet{};
    std::memcpy(est_.buf + 6, pump_addr, 10);
    est_.buf[16] = static_cast<uint8_t>(cs & 0xFF);
    est_.buf[17] = static_cast<uint8_t>(cs >> 8);
    est_.ecb.socketNumber = spx_sock_;
    est_.ecb.fragmentCount = 1;
    est_.ecb.fragmentDescriptor[0] = {est_.buf, 42};
    if (before_connection) before_connection();
    api::SPXEstablishConnection(task_, 20, 1, &conn_, &est_.ecb);
    r = rPCP_WaitForConnection(desc(), control);
    Until([&] { return est_.ecb.inUseFlag == 0; });
    return r;
  }

  // Runs before the peer establishes its connection (tests send stray data from here).
  std::function<void()> before_connection;

  PCP_tTransfer Transfer() {
    PCP_tTransfer t{};
    t.control = control;
    t.data = data;
    api::IPXGetInternetworkAddress(task_, t.peer);
    t.peer[10] = static_cast<uint8_t>(data_sock_ & 0xFF);
    t.peer[11] = static_cast<uint8_t>(data_sock_ >> 8);
    return t;
  }

  void PumpData(uint8_t out[12]) const {
    std::memcpy(out, pump_addr, 10);
    out[10] = static_cast<uint8_t>(pump_data_socket & 0xFF);
    out[11] = static_cast<uint8_t>(pump_data_socket >> 8);
  }

  void Free() {
    rPCP_AbortSPXConn(desc(), control);
    rPCP_FreeHandle(desc(), control);
    rPCP_FreeHandle(desc(), data);
  }

  // --- Receiving (the pump sends) ----------------------------------------------------------------
  // One piece: its bytes, its stream flags. False on a lost connection or a time-out.
  bool ReceivePiece(std::vector<uint8_t>* bytes, uint16_t* flags, uint32_t timeout_ms = 60000) {
    Packet* ptr = WaitSpx(timeout_ms);
    if (ptr == nullptr) return false;
    const uint8_t* h = ptr->buf;
    const uint16_t count = G16(h + 46);
    const uint16_t seq = G16(h + 48);
    const uint32_t full = G32(h + 52);
    *flags = G16(h + 56);
    const uint16_t per_packet = G16(h + 50);
    announced.push_back(per_packet);
    const uint32_t npackets = static_cast<uint32_t>(__builtin_popcount(full));
    ListenSpx(*ptr);
    bytes->assign(count, 0);
    uint32_t got = 0;
    const int piece = pieces++;
    int pass = 0;
    while (true) {
      // A pass: packets until the mask is full or the announced time (at least a tick) passes
      // without the buffer completing.
      const uint32_t pass_ms = 110u + per_packet * npackets;
      const win::DWORD start = win::GetTickCount();
      while (got != full && win::GetTickCount() - start < pass_ms) {
        bool any = false;
        for (Packet& p : ipx_) {
          if (p.ecb.inUseFlag != 0) continue;
          any = true;
          const uint16_t s = G16(p.buf + 48);
          const uint32_t bit = G32(p.buf + 52);
          const uint16_t off = G16(p.buf + 50);
          int index = 0;
          while (index < 32 && !(bit & (1u << index))) ++index;
          const bool lost = drop.count({piece, pass, index}) != 0 || Lose();
          if (!lost) {
            seen.push_back({piece, pass, s, bit, off});
            if (s == seq && (bit & full) && !(got & bit)) {
              const uint32_t n = off + packet_size > count ? count - off : packet_size;
              std::memcpy(bytes->data() + off, p.buf + 58, n);
              got |= bit;
            }
          }
          ListenIpx(p);
        }
        if (!any) api::IPXRelinquishControl();
      }
      SendMask(got, dynamics.count(piece) && pass == 0 ? 4 : 0);
      ++pass;
      if (got == full) return true;
    }
  }

  // --- Sending (the pump receives) ---------------------------------------------------------------
  // One piece of `bytes` with stream flags; `extra` runs after the Prepare-to-Receive (tests
  // send stale packets from there). The masks the pump answered.
  std::vector<uint32_t> SendPiece(const std::vector<uint8_t>& bytes, uint16_t flags,
                                  const std::function<void()>& extra = {}) {
    std::vector<uint32_t> masks;
    const uint16_t seq = ++sequence_;
    const uint16_t count = static_cast<uint16_t>(bytes.size());
    const int packets = (count + packet_size - 1) / packet_size;
    const uint32_t full = packets == 32 ? 0xFFFFFFFFu : ((1u << packets) - 1);
    Packet ptr;
    uint8_t* h = ptr.buf;
    P16(h + 42, 0x0120);
    P16(h + 44, static_cast<uint16_t>(packets * packet_size));
    P16(h + 46, count);
    P16(h + 48, seq);
    P16(h + 50, 55);
    P32(h + 52, full);
    P16(h + 56, flags);
    SendSpx(ptr, 58);
    if (extra) extra();
    uint32_t got = 0;
    int pass = 0;
    const int piece = pieces++;
    while (got != full) {
      for (int i = 0; i < packets; ++i) {
        if (got & (1u << i)) continue;
        if (drop.count({piece, pass, i}) || Lose()) continue;
        const uint16_t off = static_cast<uint16_t>(i * packet_size);
        const uint16_t n = static_cast<uint16_t>(count - off < packet_size ? count - off : packet_size);
        SendData(seq, 1u << i, off, bytes.data() + off, n);
      }
      Packet* m = WaitSpx(60000);
      if (m == nullptr) return masks;
      got = G32(m->buf + 52);
      masks.push_back(got);
      ListenSpx(*m);
      ++pass;
    }
    return masks;
  }

  // One data packet to the pump's data socket.
  void SendData(uint16_t seq, uint32_t bit, uint16_t off, const uint8_t* data, uint16_t n) {
    Packet p;
    uint8_t dest[12];
    PumpData(dest);
    p.buf[5] = 4;
    std::memcpy(p.buf + 6, dest, 12);
    P16(p.buf + 42, 0x0120);
    P16(p.buf + 48, seq);
    P16(p.buf + 50, off);
    P32(p.buf + 52, bit);
    std::memcpy(p.buf + 58, data, n);
    p.ecb.socketNumber = data_sock_;
    int ticks = 0;
    api::IPXGetLocalTarget(task_, dest, p.ecb.immediateAddress, &ticks);
    p.ecb.fragmentCount = 1;
    p.ecb.fragmentDescriptor[0] = {p.buf, static_cast<uint16_t>(58 + packet_size)};
    api::IPXSendPacket(task_, &p.ecb);
    Until([&] { return p.ecb.inUseFlag == 0; });
  }
  uint16_t sequence() const { return sequence_; }

  // Lets `ms` pass.
  static void Pass(uint32_t ms) { pumptest::Pass(ms); }

 private:
  static void Until(const std::function<bool()>& pred) {
    for (int i = 0; i < 20000 && !pred(); ++i) api::IPXRelinquishControl();
  }
  bool Lose() {
    if (loss_per_mille == 0) return false;
    rng_ = rng_ * 1103515245u + 12345u;
    return ((rng_ >> 16) % 1000) < static_cast<uint32_t>(loss_per_mille);
  }
  void ListenIpx(Packet& p) {
    p.ecb = nw::ECB{};
    p.ecb.socketNumber = data_sock_;
    p.ecb.fragmentCount = 1;
    p.ecb.fragmentDescriptor[0] = {p.buf, sizeof p.buf};
    api::IPXListenForPacket(task_, &p.ecb);
  }
  void ListenSpx(Packet& p) {
    p.ecb = nw::ECB{};
    p.ecb.socketNumber = spx_sock_;
    p.ecb.fragmentCount = 1;
    p.ecb.fragmentDescriptor[0] = {p.buf, sizeof p.buf};
    api::SPXListenForSequencedPacket(task_, &p.ecb);
  }
  void SendSpx(Packet& p, uint16_t size) {
    p.ecb = nw::ECB{};
    p.ecb.fragmentCount = 1;
    p.ecb.fragmentDescriptor[0] = {p.buf, size};
    api::SPXSendSequencedPacket(task_, conn_, &p.ecb);
    Until([&] { return p.ecb.inUseFlag == 0; });
  }
  void SendMask(uint32_t mask, uint16_t flags) {
    Packet m;
    P16(m.buf + 42, 0x0120);
    P32(m.buf + 52, mask);
    P16(m.buf + 56, flags);
    SendSpx(m, 58);
  }
  // The next SPX message (in arrival order), or null after the time.
  Packet* WaitSpx(uint32_t ms) {
    const win::DWORD start = win::GetTickCount();
    while (win::GetTickCount() - start < ms) {
      Packet* best = nullptr;
      for (Packet& p : spx_) {
        if (p.ecb.inUseFlag == 0 && (best == nullptr || Order(p) < Order(*best))) best = &p;
      }
      if (best != nullptr) return best;
      api::IPXRelinquishControl();
    }
    return nullptr;
  }
  // SPX sequence number of a received packet (header bytes 36..37, big-endian).
  static uint16_t Order(const Packet& p) { return static_cast<uint16_t>((p.buf[36] << 8) | p.buf[37]); }

  uint32_t task_ = 0;
  uint16_t data_sock_ = 0, spx_sock_ = 0, conn_ = 0;
  uint16_t sequence_ = 100;
  uint32_t rng_ = 12345;
  Packet est_;
  Packet ipx_[kListens];
  Packet spx_[6];
};

}  // namespace pcppeer
KV_PROGRAM_END
