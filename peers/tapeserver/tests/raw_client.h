// A caller scripted straight on a workstation's SPX engine, packet by packet, for tests of the
// stand-in's handshake and framing: nothing of the system's network library is used, so the
// tests see what really travels. Every call runs on a fiber of the workstation's machine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "platform/netware/client/stack.h"
#include "platform/netware/ipx/ecb.h"
#include "platform/netware/ipx/wire.h"
#include "platform/netware/spx/spx.h"
#include "platform/netware/spx/wire.h"

namespace tapeserver::testing {

// One packet as the caller received it.
struct Packet {
  uint8_t code = 0;                 // completion code
  uint16_t connection = 0;          // the SPX header's destination connection (ours)
  uint16_t source_socket = 0;       // the sender's socket, wire value
  uint8_t control = 0;
  uint8_t datastream = 0;
  std::vector<uint8_t> data;
  bool eom() const { return (control & nw::kSpxEndOfMessage) != 0; }
  bool terminate() const { return datastream == nw::kSpxTerminate; }
};

// A message as received: its packets, or how the wait ended.
struct Message {
  enum class End { kMessage, kTerminated, kLost, kTimeout } end = End::kTimeout;
  std::vector<Packet> packets;
  std::vector<uint8_t> bytes;
};

class RawClient {
 public:
  static constexpr int kReceives = 16;

  RawClient(nw::ClientStack& ws, uint16_t socket_wire) : ws_(ws), socket_wire_(socket_wire) {}

  nw::Spx& spx() { return ws_.spx(); }
  nw::IpxDriver& ipx() { return ws_.ipx(); }
  nw::IpxAddress address() const {
    return nw::IpxAddress{ws_.iface().network().b, ws_.iface().node().b, socket_wire_};
  }
  uint16_t word() const { return nw::SocketWordFromWire(socket_wire_); }

  // SPXInitialize, the socket, the receive blocks. On the workstation's fiber.
  bool Start() {
    uint8_t major, minor;
    uint16_t max_conn, avail;
    uint32_t task = 0xFFFFFFFF;
    if (spx().SPXInitialize(&task, 32, 576, &major, &minor, &max_conn, &avail) != 0xFF)
      return false;
    task_ = task;
    uint16_t w = word();
    if (ipx().OpenSocket(&w, nw::kSocketLongLived, task_) != nw::kSocketOpened) return false;
    for (int i = 0; i < kReceives; ++i) Post(static_cast<size_t>(i));
    return true;
  }

  // Establishes a connection to `to`: the completion code (0 with *id set).
  uint8_t Connect(const nw::IpxAddress& to, uint16_t* id) {
    Block& b = control_;
    Prepare(b, 0);
    nw::EncodeIpxAddress(to, std::span<uint8_t>(b.head + nw::kIpxOffDest, nw::kIpxAddressSize));
    const uint8_t r = spx().SPXEstablishConnection(task_, 8, 0, id, &b.ecb);
    if (r != 0) return r;
    Wait(b.ecb);
    return b.ecb.completionCode;
  }

  // The whole redirect handshake: connect to the advertised socket, take the socket message,
  // end the first connection, connect to the named socket. 0 with *id, else a short reason.
  const char* Handshake(const nw::IpxAddress& server, uint16_t* id,
                        std::vector<uint8_t>* socket_message = nullptr,
                        uint32_t wait_ticks = 91) {
    uint16_t first = 0;
    if (Connect(server, &first) != 0) return "first connection failed";
    Message m = Receive(wait_ticks);
    if (m.end == Message::End::kTerminated) return "terminated by the listener";
    if (m.end != Message::End::kMessage) return "no socket message";
    if (socket_message) *socket_message = m.bytes;
    if (m.bytes.size() < 2) return "short socket message";
    if (Terminate(first) != 0) return "termination failed";
    nw::IpxAddress fresh = server;
    fresh.socket = static_cast<uint16_t>((m.bytes[0] << 8) | m.bytes[1]);
    if (Connect(fresh, id) != 0) return "second connection failed";
    return nullptr;
  }

  // Sends a message in packets of at most 534 bytes, End-of-Message on the last one; false
  // when a packet fails.
  bool Send(uint16_t id, std::span<const uint8_t> message) {
    size_t at = 0;
    bool first = true;
    while (first || at < message.size()) {
      first = false;
      const size_t n = std::min(message.size() - at, nw::kSpxMaxData);
      Block& b = send_;
      Prepare(b, static_cast<uint16_t>(n));
      std::copy_n(message.data() + at, n, b.data);
      at += n;
      b.head[nw::kSpxOffConnectionControl] = at == message.size() ? nw::kSpxEndOfMessage : 0;
      spx().SPXSendSequencedPacket(task_, id, &b.ecb);
      Wait(b.ecb);
      if (b.ecb.completionCode != 0) return false;
    }
    return true;
  }

  // Receives up to an End-of-Message packet, a termination, a loss, or `ticks` of silence.
  Message Receive(uint32_t ticks = 182) {
    Message m;
    const uint64_t deadline = ipx().machine().Ticks() + ticks;
    for (;;) {
      const size_t i = posted_.front();
      while (blocks_[i].ecb.inUseFlag != 0) {
        if (ipx().machine().Ticks() >= deadline) return m;
        ipx().RelinquishControl();
      }
      posted_.pop_front();
      Packet p = Take(blocks_[i]);
      Post(i);
      m.packets.push_back(p);
      if (p.code != 0) {
        m.end = Message::End::kLost;
        return m;
      }
      if (p.terminate()) {
        m.end = Message::End::kTerminated;
        return m;
      }
      m.bytes.insert(m.bytes.end(), p.data.begin(), p.data.end());
      if (p.eom()) {
        m.end = Message::End::kMessage;
        return m;
      }
    }
  }

  uint8_t Terminate(uint16_t id) {
    Prepare(control_, 0);
    spx().SPXTerminateConnection(task_, id, &control_.ecb);
    Wait(control_.ecb);
    return control_.ecb.completionCode;
  }

  void Abort(uint16_t id) { spx().SPXAbortConnection(id); }

  // One request and its reply.
  Message Call(uint16_t id, std::span<const uint8_t> request, uint32_t ticks = 182) {
    if (!Send(id, request)) return {};
    return Receive(ticks);
  }

  void Sleep(uint32_t ticks) {
    const uint64_t until = ipx().machine().Ticks() + ticks;
    while (ipx().machine().Ticks() < until) ipx().RelinquishControl();
  }

 private:
  struct Block {
    nw::ECB ecb;
    uint8_t head[nw::kSpxHeaderSize] = {};
    uint8_t data[nw::kSpxMaxData] = {};
  };

  void Prepare(Block& b, uint16_t n) {
    b.ecb = nw::ECB{};
    std::fill(std::begin(b.head), std::end(b.head), 0);
    b.ecb.socketNumber = word();
    b.ecb.fragmentCount = 2;
    b.ecb.fragmentDescriptor[0] = {b.head, static_cast<uint16_t>(nw::kSpxHeaderSize)};
    b.ecb.fragmentDescriptor[1] = {b.data, n};
  }
  void Post(size_t i) {
    Prepare(blocks_[i], static_cast<uint16_t>(nw::kSpxMaxData));
    spx().SPXListenForSequencedPacket(task_, &blocks_[i].ecb);
    posted_.push_back(i);
  }
  Packet Take(const Block& b) {
    Packet p;
    p.code = b.ecb.completionCode;
    p.connection = nw::GetBe16({b.head, nw::kSpxHeaderSize}, nw::kSpxOffDestConnection);
    p.source_socket = nw::GetBe16({b.head, nw::kSpxHeaderSize}, nw::kIpxOffSource + 10);
    p.control = b.head[nw::kSpxOffConnectionControl];
    p.datastream = b.head[nw::kSpxOffDatastreamType];
    const size_t len = nw::GetBe16({b.head, nw::kSpxHeaderSize}, nw::kIpxOffLength);
    if (p.code == 0 && len > nw::kSpxHeaderSize)
      p.data.assign(b.data, b.data + (len - nw::kSpxHeaderSize));
    return p;
  }
  void Wait(const nw::ECB& e) {
    while (e.inUseFlag) ipx().RelinquishControl();
  }

  nw::ClientStack& ws_;
  uint16_t socket_wire_;
  uint32_t task_ = 0;
  Block blocks_[kReceives];
  std::deque<size_t> posted_;
  Block control_;
  Block send_;
};

}  // namespace tapeserver::testing
