// "kvsim spx": one message over SPX through the file server, under seeded loss.
#include "platform/netware/spx/kvsim_spx.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/netware/ipx/driver.h"
#include "platform/netware/ipx/net_link.h"
#include "platform/netware/server/file_server.h"
#include "platform/netware/spx/spx.h"
#include "platform/sim/world.h"
#include "tools/kvsim/args.h"

namespace nw {

namespace {

// Runs a sending and a receiving program on two simulated workstations, on networks joined by a
// file server, and judges whether one patterned message crossed whole. Each program cycles through
// a ring of blocks: the sender waits for a slot's acknowledgement before reusing it, and the
// receiver checks a slot and posts it again. Both report into one Outcome, which the main
// function's stop condition watches and from which the printed results and exit status are worked
// out.
constexpr net::NetworkNumber kNetA = net::NetworkNumber::FromU32(0x00000001);
constexpr net::NetworkNumber kNetB = net::NetworkNumber::FromU32(0x00000002);
constexpr uint16_t kReceiverWord = 0x3985;   // wire 85 39
constexpr uint16_t kSenderWord = 0x0150;     // wire 50 01

struct Options {
  uint64_t seed = 1;
  double loss = 0.05;
  uint64_t bytes = 1 << 20;
  uint64_t window = 8;
  std::string capture;   // none unless asked for
};

// 0: parsed, else the exit status (0 after --help, 2 on a bad option).
int Parse(int argc, char** argv, Options* o) {
  kvsim::Options opts("kvsim spx", "one SPX message between two machines on two networks through the file server");
  opts.Seed(&o->seed);
  opts.Real("--loss", "P", "share of frames lost on each network, below 1 (default 0.05)", &o->loss, 0, 0.99);
  opts.Number("--bytes", "N", "size of the message (default 1048576, at most 67108864)", &o->bytes, 1, 64u << 20);
  opts.Number("--window", "N", "receive and send buffers on each side (default 8)", &o->window, 1, 32);
  opts.OutputFile("--capture", "write every frame to this pcap file", &o->capture);
  const int rc = opts.Parse(argc, argv);
  // A go-ahead is told as -1, because the caller takes anything from 0 up as an exit status and
  // returns it at once.
  return rc == kvsim::kRun ? -1 : rc;
}

// k * 131 alone would repeat every 256 bytes; mixing in k >> 9 tells later stretches apart. Byte 0
// is 0, while byte 512 is 0 ^ 1 = 1.
uint8_t MessageByte(uint64_t k) { return static_cast<uint8_t>((k * 131) ^ (k >> 9)); }

// The message's bytes repeat every 2^17 bytes (the low byte of k * 131 every 256, that of
// k >> 9 every 2^17): one period and a packet's worth more, so that any packet's bytes are one
// run of it, copied and compared whole.
constexpr uint64_t kPatternPeriod = uint64_t{1} << 17;
// Valid for a run of up to kSpxMaxData bytes from the returned pointer, even when k falls on the
// period's last byte. For k = 131077 the offset is 131077 - 131072 = 5. The table is built once
// per thread, on first use.
const uint8_t* MessageBytesAt(uint64_t k) {
  thread_local const std::vector<uint8_t> pattern = [] {
    std::vector<uint8_t> p(kPatternPeriod + kSpxMaxData);
    for (uint64_t i = 0; i < p.size(); ++i) p[i] = MessageByte(i);
    return p;
  }();
  return pattern.data() + k % kPatternPeriod;
}

struct Block {
  ECB ecb;
  uint8_t head[kSpxHeaderSize] = {};
  uint8_t data[kSpxMaxData] = {};
  // Makes the block ready for a new submission; n = 0 gives a bare header, as connecting,
  // accepting and terminating use. The descriptors point into this same Block, so it must not move
  // afterwards, and it must not be prepared again while SPX still holds the ECB.
  void Prepare(uint16_t socket_word, uint16_t n) {
    ecb = ECB{};
    ecb.socketNumber = socket_word;
    ecb.fragmentCount = 2;
    ecb.fragmentDescriptor[0] = {head, kSpxHeaderSize};
    ecb.fragmentDescriptor[1] = {data, n};
  }
};

// A DOS workstation with the NetWare client; the programs use its IPX driver and SPX.
struct Station {
  // Owns the workstation; the plain pointers below reach into it and are good only as long as it
  // lives.
  std::unique_ptr<boot::Workstation> ws;
  sim::Machine* machine = nullptr;
  net::Interface* iface = nullptr;
  IpxDriver* ipx = nullptr;
  Spx* spx = nullptr;
  uint32_t task = 0;
};

// What the two programs report back.
struct Outcome {
  bool sender_ok = false;
  bool receiver_ok = false;
  bool whole = true;           // every byte as sent, in order
  bool eom_last = false;       // end of message on the last packet only
  uint64_t received = 0;
  uint64_t packets = 0;
  sim::Nanos start_ns = 0;     // connection established
  sim::Nanos sent_ns = 0;      // last data packet acknowledged
  std::string error;
};

// SPX clears the flag when it completes the block, so each turn gives control back to the driver
// to let that happen.
void Wait(Station* s, const ECB& e) {
  while (e.inUseFlag) s->ipx->RelinquishControl();
}

bool Start(Station* s, uint16_t socket_word) {
  uint8_t major, minor;
  uint16_t max_conn, avail;
  uint32_t task = 0xFFFFFFFF;
  // SPX comes first because it hands out the task number under which the socket is then opened.
  if (s->spx->SPXInitialize(&task, 20, 576, &major, &minor, &max_conn, &avail) != kSpxInstalled)
    return false;
  s->task = task;
  uint16_t w = socket_word;
  return s->ipx->OpenSocket(&w, kSocketLongLived, task) == kSocketOpened;
}

void Receiver(Station* s, const Options& o, Outcome* out) {
  if (!Start(s, kReceiverWord)) {
    out->error = "receiver: start failed";
    return;
  }
  Block accept;
  accept.Prepare(kReceiverWord, 0);
  s->spx->SPXListenForConnection(s->task, 20, 1, &accept.ecb);
  // The whole pool is posted before waiting for the connection. SPX offers the peer as much room
  // as there are listen blocks, so blocks posted later would make the first window told smaller.
  std::vector<Block> pool(o.window);
  for (Block& b : pool) {
    b.Prepare(kReceiverWord, kSpxMaxData);
    s->spx->SPXListenForSequencedPacket(s->task, &b.ecb);
  }
  Wait(s, accept.ecb);
  if (accept.ecb.completionCode != kEcbOk) {
    out->error = "receiver: no connection";
    return;
  }
  // SPX fills listen blocks in the order they were posted, and each one is posted again at the
  // back, so walking the ring meets the packets in sequence.
  size_t next = 0;
  for (;;) {
    Block& b = pool[next];
    Wait(s, b.ecb);
    if (b.ecb.completionCode != kEcbOk) {
      out->error = "receiver: completion " + std::to_string(b.ecb.completionCode);
      return;
    }
    // The peer's termination carries no message bytes, and its arrival is what ends the loop
    // cleanly.
    if (b.head[kSpxOffDatastreamType] == kSpxTerminate) break;
    const size_t n = GetBe16(b.head, kIpxOffLength) - kSpxHeaderSize;
    // The size test stands first so that the comparison stays inside data. Comparing at the
    // running offset checks order as well as content, since a missing packet shifts what follows
    // against the pattern.
    if (n > kSpxMaxData || std::memcmp(b.data, MessageBytesAt(out->received), n) != 0) out->whole = false;
    out->received += n;
    const bool eom = (b.head[kSpxOffConnectionControl] & kSpxEndOfMessage) != 0;
    // Set afresh for each packet, so a packet that follows the marked one turns it false again.
    out->eom_last = eom && out->received == o.bytes;
    if (eom && out->received != o.bytes) out->whole = false;
    b.Prepare(kReceiverWord, kSpxMaxData);
    s->spx->SPXListenForSequencedPacket(s->task, &b.ecb);
    next = (next + 1) % pool.size();
  }
  out->receiver_ok = true;
}

void Sender(Station* s, const IpxAddress& to, const Options& o, Outcome* out) {
  if (!Start(s, kSenderWord)) {
    out->error = "sender: start failed";
    return;
  }
  Block conn;
  conn.Prepare(kSenderWord, 0);
  // SPXEstablishConnection reads the peer's address from the header fragment, so it has to be in
  // place before the call.
  EncodeIpxAddress(to, std::span<uint8_t>(conn.head + kIpxOffDest, kIpxAddressSize));
  uint16_t id = 0;
  if (s->spx->SPXEstablishConnection(s->task, 20, 1, &id, &conn.ecb) != 0) {
    out->error = "sender: establish refused";
    return;
  }
  Wait(s, conn.ecb);
  if (conn.ecb.completionCode != kEcbOk) {
    out->error = "sender: establish failed";
    return;
  }
  out->start_ns = s->machine->Now();
  std::vector<Block> pool(o.window);
  size_t slot = 0;
  uint64_t k = 0;
  while (k < o.bytes) {
    Block& b = pool[slot];
    // A slot not yet used passes at once. Later the wait holds the sender to o.window
    // unacknowledged packets, because a send block completes only when the peer has acknowledged
    // it.
    Wait(s, b.ecb);
    if (b.ecb.completionCode != kEcbOk) {
      out->error = "sender: send completion " + std::to_string(b.ecb.completionCode);
      return;
    }
    const uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(o.bytes - k, kSpxMaxData));
    b.Prepare(kSenderWord, n);
    std::memcpy(b.data, MessageBytesAt(k), n);
    k += n;
    // k already counts this packet, so equality marks the last one. With 534 bytes to a packet,
    // 1000 bytes go as 534 and 466, and the second, at k = 1000, gets the bit.
    b.head[kSpxOffConnectionControl] = k == o.bytes ? kSpxEndOfMessage : 0;
    s->spx->SPXSendSequencedPacket(s->task, id, &b.ecb);
    ++out->packets;
    slot = (slot + 1) % pool.size();
  }
  // Waits out the sends still in flight, so that sent_ns marks the last acknowledgement and not
  // the last submission.
  for (Block& b : pool) {
    Wait(s, b.ecb);
    if (b.ecb.completionCode != kEcbOk) {
      out->error = "sender: send completion " + std::to_string(b.ecb.completionCode);
      return;
    }
  }
  out->sent_ns = s->machine->Now();
  Block term;
  term.Prepare(kSenderWord, 0);
  s->spx->SPXTerminateConnection(s->task, id, &term.ecb);
  Wait(s, term.ecb);
  if (term.ecb.completionCode != kEcbOk) {
    out->error = "sender: terminate completion " + std::to_string(term.ecb.completionCode);
    return;
  }
  out->sender_ok = true;
}

std::unique_ptr<Station> AddStation(sim::World& world, net::Internetwork& inet,
                                    const char* name, net::NetworkNumber network,
                                    uint64_t node) {
  auto s = std::make_unique<Station>();
  boot::DosWorkstationSettings d;
  d.name = name;
  d.network = network;
  d.node = node;
  s->ws = std::make_unique<boot::Workstation>(world, &inet, d);
  if (!s->ws->ok()) return nullptr;
  s->machine = &s->ws->machine();
  s->iface = &s->ws->client()->iface();
  s->ipx = &s->ws->client()->ipx();
  s->spx = &s->ws->client()->spx();
  return s;
}

}  // namespace

int KvsimSpxMain(int argc, char** argv) {
  Options o;
  if (const int rc = Parse(argc, argv, &o); rc >= 0) return rc;

  sim::World world({.seed = o.seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNetA, net::kEthernet10Mbit);
  inet.AddNetwork(kNetB, net::kEthernet10Mbit);
  inet.SetFaults(kNetA, {.drop = o.loss});
  inet.SetFaults(kNetB, {.drop = o.loss});
  boot::FileServerMachine fs_machine(inet, boot::FileServerSettings{.networks = {kNetA, kNetB}});
  if (!fs_machine.ok()) {
    std::fprintf(stderr, "kvsim spx: %s\n", fs_machine.status().c_str());
    return 1;
  }
  const FileServer& server = fs_machine.server();
  auto sender = AddStation(world, inet, "WS-A", kNetA, 0x00001B123456);
  auto receiver = AddStation(world, inet, "WS-B", kNetB, 0x00001B654321);
  if (!sender || !receiver) {
    std::fprintf(stderr, "kvsim spx: cannot attach the workstations\n");
    return 1;
  }
  // Started after both workstations are attached, so frames from before this point are not in the
  // capture.
  if (!o.capture.empty() && inet.StartCapture(o.capture) != net::Status::kOk) {
    std::fprintf(stderr, "kvsim spx: cannot write %s\n", o.capture.c_str());
    return 1;
  }

  Outcome out;
  const IpxAddress to{kNetB.b, receiver->iface->node().b, SocketWireFromWord(kReceiverWord)};
  receiver->machine->Spawn("receiver", [&] { Receiver(receiver.get(), o, &out); });
  sender->machine->Spawn("sender", [&] { Sender(sender.get(), to, o, &out); });
  // Stops as soon as both programs are done or either reports an error, and at the latest after
  // 3600 seconds of virtual time.
  const sim::RunResult rr = world.RunUntil(
      [&] { return (out.sender_ok && out.receiver_ok) || !out.error.empty(); }, sim::Sec(3600));
  inet.StopCapture();

  const SpxCounters& sc = sender->spx->counters();
  const SpxCounters& rc = receiver->spx->counters();
  const double secs = static_cast<double>(out.sent_ns - out.start_ns) / sim::kNsPerSec;
  std::printf("kvsim spx: %" PRIu64 " bytes from %s to %s through %s, seed %" PRIu64 "\n",
              o.bytes, FormatIpxAddress(sender->ipx->LocalAddress(SocketWireFromWord(kSenderWord))).c_str(),
              FormatIpxAddress(to).c_str(), server.name().c_str(), o.seed);
  std::printf("  links: 10 Mbit/s Ethernet, loss %.1f%% on each network, window %" PRIu64 "\n",
              100 * o.loss, o.window);
  std::printf("  packets: %" PRIu64 " data packets of at most %zu bytes, end of message on the last: %s\n",
              out.packets, kSpxMaxData, out.eom_last ? "yes" : "no");
  std::printf("  received: %" PRIu64 " bytes, %s\n", out.received,
              out.whole && out.received == o.bytes ? "whole and in order" : "DAMAGED");
  // A run that failed before both stamps were set gives zero or a negative span, and the line is
  // left out. 1048576 bytes in 2 s print as 1024 / 2 = 512 KB/s.
  if (secs > 0) {
    std::printf("  virtual time: %.3f s, throughput %.1f KB/s\n", secs, o.bytes / 1024.0 / secs);
  }
  std::printf("  retransmissions: %" PRIu64 " (probes %" PRIu64 "), duplicates dropped at the receiver: %" PRIu64 "\n",
              sc.retransmitted, sc.probes_sent, rc.duplicates);
  std::printf("  router forwarded %" PRIu64 " frames\n", server.router() ? server.router()->forwarded() : 0);
  if (!o.capture.empty()) {
    std::printf("  capture: %s (%" PRIu64 " frames)\n", o.capture.c_str(), inet.CapturedFrames());
  }
  // An error ends the run through the same condition as success, so the run's result alone does
  // not prove delivery.
  const bool ok = rr == sim::RunResult::kDone && out.sender_ok && out.receiver_ok && out.whole &&
                  out.received == o.bytes && out.eom_last;
  if (!ok) {
    std::printf("  FAILED: %s\n", out.error.empty() ? "did not finish" : out.error.c_str());
  }
  return ok ? 0 : 1;
}

}  // namespace nw
