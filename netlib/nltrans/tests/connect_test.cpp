// Connections and messages between workstations: the caller's side of the handshake against a
// scripted SPX listener, the packets of messages on the wire, partial reads, the peer's
// termination, the time limits, the compound call and one-shot; the listener's side against
// the library and against scripted callers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "netlib/nltrans/internal.h"
#include "netlib/nltrans/nltrans.h"
#include "netlib/nltrans/tests/names_fixture.h"
#include "netlib/nltrans/tests/nl_fixture.h"
#include "platform/boot/boot.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/ipx/wire.h"
#include "platform/netware/spx/wire.h"
#include "platform/win16/script.h"

namespace nltrans {
namespace {

namespace ipxspx = nw::nwipxspx;
using testing::kNet;

// --- Stations ----------------------------------------------------------------------------------------

// A workstation of a test world: `windows` ones run Windows with `body` as the loader task,
// the others run `body` as a plain program (a scripted SPX peer).
struct Station {
  std::string name;
  uint64_t node = 0;
  bool windows = true;
  std::function<void(nw::ClientStack&)> body;
};

void RunStations(std::vector<Station> stations) {
  const uint64_t seed = sim::testing::TestSeed(23);
  sim::testing::SeedTrace trace(seed);
  sim::World world(sim::WorldConfig{.seed = seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet);
  std::vector<std::unique_ptr<boot::Workstation>> machines;
  std::vector<int> done(stations.size(), 0);
  for (size_t i = 0; i < stations.size(); ++i) {
    Station& st = stations[i];
    boot::DosWorkstationSettings d;
    d.name = st.name;
    d.network = kNet;
    d.node = st.node;
    if (!st.windows) {
      machines.push_back(std::make_unique<boot::Workstation>(world, &inet, d));
      nw::ClientStack* stack = machines.back()->client();
      machines.back()->machine().Spawn("peer", [&, i, stack] {
        stations[i].body(*stack);
        done[i] = 1;
      });
      continue;
    }
    boot::WindowsWorkstationSettings w;
    w.dos = d;
    const size_t index = machines.size();
    w.win.on_started = [&, i, index] {
      nw::ClientStack* stack = machines[index]->client();
      bool ended = false;
      win::StartTask("loader", [&] {
        stations[i].body(*stack);
        ended = true;
      });
      EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(3600)));
      win::EndSession();
      done[i] = 1;
    };
    machines.push_back(std::make_unique<boot::Workstation>(world, &inet, w));
  }
  world.RunUntil([&] {
    for (int d : done) {
      if (!d) return false;
    }
    return true;
  }, sim::Sec(7200));
  for (size_t i = 0; i < stations.size(); ++i) EXPECT_TRUE(done[i]) << stations[i].name;
}

// The library started by this task with its own use of it; `pairs` its own parameters.
void StartLibrary(std::vector<const void*> pairs = {}) {
  ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
  if (!pairs.empty()) {
    pairs.push_back(nullptr);
    ASSERT_EQ(NL_CONFIG(pairs.data()), NL_kOk);
  }
  ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
}

void StopLibrary() {
  ASSERT_FALSE(nlw::AnyEndpointInUse());
  EXPECT_EQ(NL_RESET(), NL_kOk);
  EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
}

// No block is held any more: each is free or waits only for its cancel to be seen (a
// release-pending block returns to its pool at the next release).
bool AllBlocksFree() {
  const nlw::Library& g = nlw::L();
  bool free = true;
  for (size_t i = 0; i < g.data_taken.size(); ++i) {
    if (g.data_taken[i] && !g.data_release[i]) {
      ADD_FAILURE() << "data block " << i << " taken, in use " << int(g.data_pool[i].ecb.inUseFlag);
      free = false;
    }
  }
  for (size_t i = 0; i < g.ctl_taken.size(); ++i) {
    if (g.ctl_taken[i] && !g.ctl_release[i]) {
      ADD_FAILURE() << "control block " << i << " taken, in use " << int(g.ctl_pool[i].ecb.inUseFlag);
      free = false;
    }
  }
  return free;
}

int32_t Detail() {
  int32_t d = -1;
  EXPECT_EQ(NL_GETERROR(&d), NL_kOk);
  return d;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t salt) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + salt + (i >> 8));
  return v;
}

// --- A scripted SPX peer ----------------------------------------------------------------------------

// A packet as the peer sees it.
struct Packet {
  uint8_t control = 0;
  uint8_t datastream = 0;
  std::vector<uint8_t> data;
};

// Drives the SPX client of its machine directly, block by block.
class RawPeer {
 public:
  struct Block {
    nw::ECB ecb;
    uint8_t header[nw::kSpxHeaderSize] = {};
    uint8_t data[nw::kSpxMaxData] = {};
  };

  RawPeer() {
    uint8_t major = 0, minor = 0;
    uint16_t max_conn = 0, avail = 0;
    task_ = 0xFFFFFFFF;
    EXPECT_EQ(ipxspx::SPXInitialize(&task_, 60, 576, &major, &minor, &max_conn, &avail), 0xFF);
  }
  // Its blocks go with it: the sockets are closed, which takes back what is posted on them,
  // and their completions are awaited.
  ~RawPeer() {
    for (uint16_t s : opened_) ipxspx::IPXCloseSocket(task_, s);
    for (const auto& b : blocks_) Wait(b->ecb);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  // Opens `socket_word` (0: any; one this peer opened before is kept) and returns it.
  uint16_t Open(uint16_t socket_word = 0) {
    if (socket_word != 0 && opened_.count(socket_word)) return socket_word;
    uint16_t s = socket_word;
    EXPECT_EQ(ipxspx::IPXOpenSocket(task_, &s, 0xFF), 0);
    opened_.insert(s);
    return s;
  }
  // This station's 12-byte address with `socket_word`.
  std::vector<uint8_t> Address(uint16_t socket_word) const {
    std::vector<uint8_t> a(12);
    ipxspx::IPXGetInternetworkAddress(task_, a.data());
    a[10] = static_cast<uint8_t>(socket_word);
    a[11] = static_cast<uint8_t>(socket_word >> 8);
    return a;
  }

  Block* NewBlock(uint16_t socket_word) {
    blocks_.push_back(std::make_unique<Block>());
    Block* b = blocks_.back().get();
    b->ecb.socketNumber = socket_word;
    b->ecb.fragmentCount = 2;
    b->ecb.fragmentDescriptor[0] = {b->header, nw::kSpxHeaderSize};
    b->ecb.fragmentDescriptor[1] = {b->data, nw::kSpxMaxData};
    return b;
  }

  // Posts `n` packet listens on the socket.
  void PostListens(uint16_t socket_word, int n) {
    for (int i = 0; i < n; ++i) {
      Block* b = NewBlock(socket_word);
      ipxspx::SPXListenForSequencedPacket(task_, &b->ecb);
      listens_[socket_word].push_back(b);
    }
  }
  Block* ListenForConnection(uint16_t socket_word) {
    Block* b = NewBlock(socket_word);
    ipxspx::SPXListenForConnection(task_, 0, 0, &b->ecb);
    return b;
  }
  // Waits for the connection; its id, the caller's address in *from.
  uint16_t Accepted(Block* b, std::vector<uint8_t>* from = nullptr) {
    Wait(b->ecb);
    EXPECT_EQ(b->ecb.completionCode, 0);
    if (from) {
      from->resize(12);
      for (size_t i = 0; i < 12; ++i) (*from)[i] = nw::EcbWorkspaceByte(b->ecb, 2 + i);
    }
    return nw::EcbWorkspaceWord(b->ecb);
  }
  // Connects from `socket_word` to `to`; the id, 0 on failure (code in *code).
  uint16_t Connect(uint16_t socket_word, const std::vector<uint8_t>& to, uint8_t* code = nullptr) {
    Block* b = NewBlock(socket_word);
    b->ecb.fragmentCount = 1;
    b->ecb.fragmentDescriptor[0].size = nw::kSpxHeaderSize;
    std::memcpy(b->header + 6, to.data(), 12);
    uint16_t id = 0;
    const int r = ipxspx::SPXEstablishConnection(task_, 0, 0, &id, &b->ecb);
    if (r == 0) Wait(b->ecb);
    const uint8_t c = r != 0 ? static_cast<uint8_t>(r) : b->ecb.completionCode;
    if (code) *code = c;
    return c == 0 ? id : 0;
  }

  // The next packet received on the socket (blocks complete in the order posted); the block
  // is posted again.
  Packet Next(uint16_t socket_word) {
    std::deque<Block*>& q = listens_[socket_word];
    Block* b = q.front();
    Wait(b->ecb);
    q.pop_front();
    Packet p;
    EXPECT_EQ(b->ecb.completionCode, 0);
    p.control = b->header[nw::kSpxOffConnectionControl];
    p.datastream = b->header[nw::kSpxOffDatastreamType];
    const size_t len = nw::GetBe16(b->header, 2) - nw::kSpxHeaderSize;
    p.data.assign(b->data, b->data + len);
    ipxspx::SPXListenForSequencedPacket(task_, &b->ecb);
    q.push_back(b);
    return p;
  }
  // Packets up to and including the one with End-of-Message.
  std::vector<Packet> Message(uint16_t socket_word) {
    std::vector<Packet> out;
    do {
      out.push_back(Next(socket_word));
    } while (!(out.back().control & nw::kSpxEndOfMessage) && out.back().datastream != 0xFE);
    return out;
  }

  // Sends one packet; its completion code.
  uint8_t Send(uint16_t socket_word, uint16_t conn, const uint8_t* bytes, size_t n, bool eom) {
    Block* b = NewBlock(socket_word);
    if (n) std::memcpy(b->data, bytes, n);
    b->ecb.fragmentDescriptor[1].size = static_cast<uint16_t>(n);
    b->header[nw::kSpxOffConnectionControl] = eom ? nw::kSpxEndOfMessage : 0;
    ipxspx::SPXSendSequencedPacket(task_, conn, &b->ecb);
    Wait(b->ecb);
    return b->ecb.completionCode;
  }
  // Sends a message cut at `cuts` packet sizes (the rest in packets of 534).
  void SendMessage(uint16_t socket_word, uint16_t conn, const std::vector<uint8_t>& m) {
    size_t at = 0;
    do {
      const size_t n = std::min<size_t>(m.size() - at, nw::kSpxMaxData);
      EXPECT_EQ(Send(socket_word, conn, m.data() + at, n, at + n == m.size()), 0);
      at += n;
    } while (at < m.size());
  }
  void Terminate(uint16_t socket_word, uint16_t conn) {
    Block* b = NewBlock(socket_word);
    b->ecb.fragmentCount = 1;
    ipxspx::SPXTerminateConnection(task_, conn, &b->ecb);
    Wait(b->ecb);
    EXPECT_EQ(b->ecb.completionCode, 0);
  }
  void Wait(const nw::ECB& e) {
    while (e.inUseFlag != 0) ipxspx::IPXRelinquishControl();
  }
  // Lets the machine run for about `ticks` clock ticks.
  void Idle(int ticks) {
    const uint16_t start = ipxspx::IPXGetIntervalMarker(task_);
    while (static_cast<uint16_t>(ipxspx::IPXGetIntervalMarker(task_) - start) < ticks) {
      ipxspx::IPXRelinquishControl();
    }
  }

 private:
  uint32_t task_ = 0;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::map<uint16_t, std::deque<Block*>> listens_;
  std::set<uint16_t> opened_;
};

constexpr uint16_t kAdvertised = nw::SocketWordFromWire(0x4001);   // the listener's socket

// What the scripted listener does after taking the first connection.
enum class ListenerPlay { kRedirect, kSilent, kTerminate };

// The listener's side of the handshake done by hand: takes the first connection on the
// advertised socket, names its own socket (kRedirect), waits for the caller to end the first
// connection and takes the second one. The id of the final connection (0 otherwise) and its
// own socket.
struct Listened {
  uint16_t conn = 0;
  uint16_t own = 0;
  std::vector<uint8_t> first_from, second_from;
};
Listened ListenByHand(RawPeer& p, ListenerPlay play, bool* ready) {
  Listened out;
  const uint16_t adv = p.Open(kAdvertised);
  out.own = p.Open();
  RawPeer::Block* first = p.ListenForConnection(adv);
  p.PostListens(adv, 2);
  *ready = true;
  const uint16_t c1 = p.Accepted(first, &out.first_from);
  if (play == ListenerPlay::kTerminate) {
    p.Terminate(adv, c1);
    return out;
  }
  if (play == ListenerPlay::kSilent) {
    const Packet t = p.Next(adv);   // the caller gives up and ends the connection
    EXPECT_EQ(t.datastream, 0xFE);
    return out;
  }
  RawPeer::Block* second = p.ListenForConnection(out.own);
  p.PostListens(out.own, 4);
  const uint8_t socket_message[2] = {static_cast<uint8_t>(out.own),
                                     static_cast<uint8_t>(out.own >> 8)};
  EXPECT_EQ(p.Send(adv, c1, socket_message, 2, true), 0);
  const Packet t = p.Next(adv);
  EXPECT_EQ(t.datastream, 0xFE);   // the caller ended the first connection
  out.conn = p.Accepted(second, &out.second_from);
  return out;
}

void WaitFor(const bool& flag) {
  while (!flag) nlw::L().nw.Relinquish();
}

std::vector<uint8_t> PeerAddress(uint64_t node, uint16_t socket_word) {
  std::vector<uint8_t> a = {0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0,
                            static_cast<uint8_t>(socket_word), static_cast<uint8_t>(socket_word >> 8)};
  for (int i = 0; i < 6; ++i) a[4 + i] = static_cast<uint8_t>(node >> (8 * (5 - i)));
  return a;
}

constexpr uint64_t kCallerNode = 0x1B0001, kPeerNode = 0x1B0002;

// --- The caller's side and the transfer --------------------------------------------------------------

// The socket-redirect handshake against a scripted listener, then messages both ways: the
// packets each message takes on the wire, partial reads, and the peer's termination.
TEST(Connect, HandshakeMessagesAndTermination) {
  bool ready = false, peer_done = false;
  std::vector<std::vector<Packet>> seen;   // the peer's view of the caller's messages
  const std::vector<size_t> sent_sizes = {0, 534, 535, 65000};
  const std::vector<size_t> reply_sizes = {1000, 535, 0, 65000, 535};
  Listened l;
  Station peer{"peer", kPeerNode, false, [&](nw::ClientStack&) {
    RawPeer p;
    l = ListenByHand(p, ListenerPlay::kRedirect, &ready);
    for (size_t i = 0; i < sent_sizes.size(); ++i) seen.push_back(p.Message(l.own));
    for (size_t i = 0; i < reply_sizes.size(); ++i) {
      p.SendMessage(l.own, l.conn, Pattern(reply_sizes[i], static_cast<uint8_t>(i)));
    }
    p.Terminate(l.own, l.conn);
    peer_done = true;
  }};
  Station caller{"caller", kCallerNode, true, [&](nw::ClientStack& stack) {
    StartLibrary();
    NL_tConnId id = -1;
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    const uint16_t own = nlw::L().endpoints[static_cast<size_t>(id)].socket;
    WaitFor(ready);
    const std::vector<uint8_t> to = PeerAddress(kPeerNode, kAdvertised);
    ASSERT_EQ(NL_CONNECT(to.data(), 12, id), NL_kOk);
    NL_tStatus st;
    ASSERT_EQ(NL_STATUS(id, &st), NL_kOk);
    EXPECT_EQ(st.word[0], 1);
    // Both connections came from the caller's own socket; the second one to the socket the
    // listener named.
    EXPECT_EQ(l.first_from, PeerAddress(kCallerNode, own));
    EXPECT_EQ(l.second_from, PeerAddress(kCallerNode, own));
    const nlw::Endpoint& e = nlw::L().endpoints[static_cast<size_t>(id)];
    EXPECT_EQ(std::vector<uint8_t>(e.remote, e.remote + 12), PeerAddress(kPeerNode, l.own));

    for (size_t i = 0; i < sent_sizes.size(); ++i) {
      std::vector<uint8_t> m = Pattern(sent_sizes[i], static_cast<uint8_t>(0x40 + i));
      m.reserve(1);   // a buffer even for the empty message
      EXPECT_EQ(NL_SEND(id, m.data(), static_cast<uint16_t>(m.size())), NL_kOk);
    }

    // Replies, read a buffer at a time: (buffer size, result, bytes) per call.
    struct Read {
      uint16_t size;
      NL_tResult result;
      uint16_t bytes;
    };
    const std::vector<std::vector<Read>> reads = {
        {{400, NL_kMoreData, 400}, {400, NL_kMoreData, 400}, {400, NL_kOk, 200}},   // 1000
        {{535, NL_kOk, 535}},                       // a buffer exactly the message's size
        {{10, NL_kOk, 0}},                          // the empty message
        {{65000, NL_kOk, 65000}},
        {{534, NL_kMoreData, 534}, {534, NL_kOk, 1}},   // full at a packet's end, more to come
    };
    std::vector<uint8_t> buf(65000);
    for (size_t i = 0; i < reads.size(); ++i) {
      std::vector<uint8_t> got;
      for (const Read& r : reads[i]) {
        uint16_t n = 0xBEEF;
        EXPECT_EQ(NL_RECEIVE(id, buf.data(), r.size, &n), r.result) << "reply " << i;
        EXPECT_EQ(n, r.bytes) << "reply " << i;
        got.insert(got.end(), buf.begin(), buf.begin() + n);
      }
      EXPECT_EQ(got, Pattern(reply_sizes[i], static_cast<uint8_t>(i))) << "reply " << i;
    }

    // The peer's termination: every receive says so, a send sends nothing.
    while (!peer_done) nlw::L().nw.Relinquish();
    for (int i = 0; i < 2; ++i) {
      uint16_t n = 9;
      EXPECT_EQ(NL_RECEIVE(id, buf.data(), 100, &n), NL_kClosed);
      EXPECT_EQ(n, 0);
      EXPECT_EQ(Detail(), 201);
    }
    ASSERT_EQ(NL_STATUS(id, &st), NL_kOk);
    EXPECT_EQ(st.word[2], 1);
    const uint64_t data_sent = stack.spx().counters().data_sent;
    EXPECT_EQ(NL_SEND(id, buf.data(), 10), NL_kClosed);
    EXPECT_EQ(stack.spx().counters().data_sent, data_sent);
    EXPECT_EQ(NL_CLOSE(id), NL_kOk);
    EXPECT_TRUE(AllBlocksFree());
    StopLibrary();
  }};
  RunStations({peer, caller});

  // Packets on the wire: 534 data bytes at most, End-of-Message on the last one only.
  ASSERT_EQ(seen.size(), sent_sizes.size());
  const std::vector<size_t> packets = {1, 1, 2, 122};
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i].size(), packets[i]) << sent_sizes[i];
    std::vector<uint8_t> all;
    for (size_t k = 0; k < seen[i].size(); ++k) {
      const Packet& p = seen[i][k];
      const bool last = k + 1 == seen[i].size();
      EXPECT_EQ((p.control & nw::kSpxEndOfMessage) != 0, last);
      EXPECT_EQ(p.datastream, 0);
      EXPECT_EQ(p.data.size(), last ? sent_sizes[i] - 534 * k : 534);
      all.insert(all.end(), p.data.begin(), p.data.end());
    }
    EXPECT_EQ(all, Pattern(sent_sizes[i], static_cast<uint8_t>(0x40 + i)));
  }
}

// A listener that never names its socket makes the caller give up after contimout seconds;
// one that ends the first connection instead fails the handshake. Either way the endpoint is
// left broken and is aborted.
TEST(Connect, ListenerThatDoesNotRedirect) {
  struct Case {
    ListenerPlay play;
    NL_tResult result;
  };
  for (const Case c : {Case{ListenerPlay::kSilent, NL_kTimeLimit},
                       Case{ListenerPlay::kTerminate, NL_kReceiveFailed}}) {
    bool ready = false;
    Station peer{"peer", kPeerNode, false, [&](nw::ClientStack&) {
      RawPeer p;
      ListenByHand(p, c.play, &ready);
    }};
    Station caller{"caller", kCallerNode, true, [&](nw::ClientStack&) {
      int32_t three = 3;
      StartLibrary({"contimout", &three});
      NL_tConnId id = -1;
      ASSERT_EQ(NL_OPEN(&id), NL_kOk);
      WaitFor(ready);
      const std::vector<uint8_t> to = PeerAddress(kPeerNode, kAdvertised);
      const win::DWORD start = win::GetTickCount();
      EXPECT_EQ(NL_CONNECT(to.data(), 12, id), c.result);
      const win::DWORD took = win::GetTickCount() - start;
      if (c.play == ListenerPlay::kSilent) {
        EXPECT_GT(took, 3000u);
        EXPECT_LT(took, 4000u);
      }
      NL_tStatus st;
      ASSERT_EQ(NL_STATUS(id, &st), NL_kOk);
      EXPECT_EQ(st.word[3], 1);
      EXPECT_EQ(NL_CLOSE(id), NL_kBadState);
      EXPECT_EQ(NL_ABORT(id), NL_kOk);
      EXPECT_TRUE(AllBlocksFree());
      StopLibrary();
    }};
    RunStations({peer, caller});
  }
}

// Nobody listens: 611 with the client's code, and the endpoint stays open and usable.
TEST(Connect, NoListenerLeavesTheEndpointOpen) {
  Station caller{"caller", kCallerNode, true, [&](nw::ClientStack&) {
    int32_t two = 2;
    StartLibrary({"retrycnt", &two});
    NL_tConnId id = -1;
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    const std::vector<uint8_t> to = PeerAddress(kPeerNode, kAdvertised);
    EXPECT_EQ(NL_CONNECT(to.data(), 12, id), NL_kEstablishFailed);
    EXPECT_EQ(Detail(), nw::kEcbConnectionFailed);
    EXPECT_EQ(nlw::L().endpoints[static_cast<size_t>(id)].state, nlw::kStateInUse);
    EXPECT_TRUE(nlw::QueueEmpty(nlw::L().endpoints[static_cast<size_t>(id)].recv));
    // One-shot through the same failure: the detail stays, no endpoint is left.
    uint16_t n = 0;
    uint8_t reply[8];
    EXPECT_EQ(NL_ONESHOT(to.data(), 12, "x", 1, reply, 8, &n), NL_kEstablishFailed);
    EXPECT_EQ(Detail(), nw::kEcbConnectionFailed);
    EXPECT_EQ(NL_CLOSE(id), NL_kOk);
    EXPECT_TRUE(AllBlocksFree());
    StopLibrary();
  }};
  RunStations({caller});
}

// A peer that drops the connection while a message goes out: the send reports the loss (605,
// detail 200), the endpoint is broken and can only be aborted.
TEST(Connect, ConnectionLostWhileSending) {
  bool ready = false, dropped = false;
  Station peer{"peer", kPeerNode, false, [&](nw::ClientStack&) {
    RawPeer p;
    const Listened l = ListenByHand(p, ListenerPlay::kRedirect, &ready);
    ipxspx::SPXAbortConnection(l.conn);   // silently: nothing more is answered
    dropped = true;
    p.Idle(200);
  }};
  Station caller{"caller", kCallerNode, true, [&](nw::ClientStack&) {
    int32_t two = 2;
    StartLibrary({"retrycnt", &two});
    NL_tConnId id = -1;
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    WaitFor(ready);
    const std::vector<uint8_t> to = PeerAddress(kPeerNode, kAdvertised);
    ASSERT_EQ(NL_CONNECT(to.data(), 12, id), NL_kOk);
    WaitFor(dropped);
    const std::vector<uint8_t> m = Pattern(65000, 1);
    EXPECT_EQ(NL_SEND(id, m.data(), 65000), NL_kSendFailed);
    EXPECT_EQ(Detail(), 200);
    NL_tStatus st;
    ASSERT_EQ(NL_STATUS(id, &st), NL_kOk);
    EXPECT_EQ(st.word[3], 1);
    uint16_t n = 0;
    uint8_t buf[8];
    EXPECT_EQ(NL_RECEIVE(id, buf, 8, &n), NL_kBadState);
    EXPECT_EQ(NL_SEND(id, buf, 8), NL_kBadState);
    EXPECT_EQ(NL_CLOSE(id), NL_kBadState);
    EXPECT_EQ(NL_ABORT(id), NL_kOk);
    EXPECT_TRUE(AllBlocksFree());
    StopLibrary();
  }};
  RunStations({peer, caller});
}

// With keepalive the final connection has the SPX watchdog: a peer that falls silent is found
// lost while the caller waits for a reply (603, detail 200).
TEST(Connect, KeepaliveFindsASilentPeerWhileReceiving) {
  bool ready = false, dropped = false;
  Station peer{"peer", kPeerNode, false, [&](nw::ClientStack&) {
    RawPeer p;
    const Listened l = ListenByHand(p, ListenerPlay::kRedirect, &ready);
    ipxspx::SPXAbortConnection(l.conn);
    dropped = true;
  }};
  Station caller{"caller", kCallerNode, true, [&](nw::ClientStack&) {
    int32_t one = 1;
    const void* global[] = {"keepalive", &one, nullptr};
    ASSERT_EQ(_NL_WIN3_GLOBAL_CONFIG_(global), NL_kOk);
    StartLibrary();
    NL_tConnId id = -1;
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    WaitFor(ready);
    const std::vector<uint8_t> to = PeerAddress(kPeerNode, kAdvertised);
    ASSERT_EQ(NL_CONNECT(to.data(), 12, id), NL_kOk);
    WaitFor(dropped);
    uint8_t buf[8];
    uint16_t n = 5;
    EXPECT_EQ(NL_RECEIVE(id, buf, 8, &n), NL_kReceiveFailed);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Detail(), 200);
    EXPECT_EQ(NL_ABORT(id), NL_kOk);
    StopLibrary();
  }};
  RunStations({peer, caller});
}

// The checks of connect, send and receive, in their order.
TEST(Connect, ArgumentAndStateChecks) {
  Station caller{"caller", kCallerNode, true, [&](nw::ClientStack&) {
    const std::vector<uint8_t> to = PeerAddress(kPeerNode, kAdvertised);
    uint8_t buf[4];
    uint16_t n = 7;
    EXPECT_EQ(NL_CONNECT(to.data(), 12, 0), NL_kNotInitialized);
    StartLibrary();
    NL_tConnId id = -1;
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    struct Case {
      const char* what;
      NL_tResult got, want;
    };
    const Case cases[] = {
        {"connect null", NL_CONNECT(nullptr, 12, id), NL_kBadArgument},
        {"connect id", NL_CONNECT(to.data(), 12, 16), NL_kBadConnId},
        {"connect free row", NL_CONNECT(to.data(), 12, static_cast<NL_tConnId>(id + 1)), NL_kBadState},
        {"connect length", NL_CONNECT(to.data(), 11, id), NL_kBadFormat},
        {"send null", NL_SEND(id, nullptr, 1), NL_kBadArgument},
        {"send id", NL_SEND(-1, buf, 1), NL_kBadConnId},
        {"send open row", NL_SEND(id, buf, 1), NL_kBadState},
        {"receive null", NL_RECEIVE(id, buf, 4, nullptr), NL_kBadArgument},
        {"receive open row", NL_RECEIVE(id, buf, 4, &n), NL_kBadState},
        {"call open row", NL_CALL(id, buf, 1, buf, 4, &n), NL_kBadState},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(n, 0);   // cleared before the state check
    testing::AsTask([&] {
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      EXPECT_EQ(NL_CONNECT(to.data(), 12, id), NL_kNotOwner);
      EXPECT_EQ(NL_RESET(), NL_kOk);
    });
    EXPECT_EQ(NL_CLOSE(id), NL_kOk);
    StopLibrary();
  }};
  RunStations({caller});
}

// NL_CALL and NL_ONESHOT against a scripted listener that answers each request with its bytes
// reversed.
TEST(Connect, CallAndOneShot) {
  bool ready = false, second_ready = false;
  Station peer{"peer", kPeerNode, false, [&](nw::ClientStack&) {
    RawPeer p;
    for (int round = 0; round < 2; ++round) {
      Listened l = ListenByHand(p, ListenerPlay::kRedirect, round == 0 ? &ready : &second_ready);
      std::vector<uint8_t> req;
      for (const Packet& k : p.Message(l.own)) req.insert(req.end(), k.data.begin(), k.data.end());
      std::reverse(req.begin(), req.end());
      p.SendMessage(l.own, l.conn, req);
      const Packet end = p.Next(l.own);   // the caller closes
      EXPECT_EQ(end.datastream, 0xFE);
    }
  }};
  Station caller{"caller", kCallerNode, true, [&](nw::ClientStack&) {
    StartLibrary();
    const std::vector<uint8_t> to = PeerAddress(kPeerNode, kAdvertised);
    const std::vector<uint8_t> req = Pattern(700, 3);
    std::vector<uint8_t> want(req.rbegin(), req.rend());
    std::vector<uint8_t> reply(1000);
    uint16_t n = 0;

    NL_tConnId id = -1;
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    WaitFor(ready);
    ASSERT_EQ(NL_CONNECT(to.data(), 12, id), NL_kOk);
    EXPECT_EQ(NL_CALL(id, req.data(), 700, reply.data(), 1000, &n), NL_kOk);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + n), want);
    EXPECT_EQ(NL_CLOSE(id), NL_kOk);

    WaitFor(second_ready);
    n = 0;
    EXPECT_EQ(NL_ONESHOT(to.data(), 12, req.data(), 700, reply.data(), 1000, &n), NL_kOk);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + n), want);
    EXPECT_FALSE(nlw::AnyEndpointInUse());
    EXPECT_TRUE(AllBlocksFree());
    StopLibrary();
  }};
  RunStations({peer, caller});
}

// --- The listener's side -------------------------------------------------------------------------------

// A listener on the advertised socket of this station; its id.
NL_tConnId Listen() {
  NL_tConnId l = -1;
  EXPECT_EQ(NL_OPEN(&l), NL_kOk);
  const std::vector<uint8_t> at = PeerAddress(0, kAdvertised);
  const uint16_t twelve = 12;
  EXPECT_EQ(NL_LISTEN(at.data(), &twelve, l), NL_kOk);
  return l;
}

// Two stations with the library: the handshake with socket redirection, the swap of the ids,
// then messages of 0, 534, 535 and 65,000 bytes, counted in data packets by the caller's SPX.
TEST(Accept, HandshakeBetweenTwoStationsAndMessages) {
  bool ready = false;
  const std::vector<size_t> sizes = {0, 534, 535, 65000};
  const std::vector<uint64_t> packets = {1, 1, 2, 122};
  uint16_t caller_socket = 0;
  Station server{"server", kPeerNode, true, [&](nw::ClientStack& stack) {
    StartLibrary();
    NL_tConnId l = Listen();
    NL_tConnId fresh = -1;
    ASSERT_EQ(NL_OPEN(&fresh), NL_kOk);
    const uint8_t name_row = nlw::L().endpoints[static_cast<size_t>(l)].name_index;
    ready = true;
    uint8_t from[12] = {};
    uint16_t len = 20;
    ASSERT_EQ(NL_ACCEPT(l, fresh, from, &len), NL_kOk);
    EXPECT_EQ(len, 12);
    EXPECT_EQ(std::vector<uint8_t>(from, from + 12), PeerAddress(kCallerNode, caller_socket));
    std::swap(l, fresh);   // l listens again, fresh is the connection
    NL_tStatus st;
    ASSERT_EQ(NL_STATUS(l, &st), NL_kOk);
    EXPECT_EQ(st.word[1], 1);
    EXPECT_EQ(nlw::L().endpoints[static_cast<size_t>(l)].name_index, name_row);
    ASSERT_EQ(NL_STATUS(fresh, &st), NL_kOk);
    EXPECT_EQ(st.word[0], 1);
    // Only the final connection is left on this station.
    EXPECT_EQ(stack.spx().ConnectionCount(), 1u);
    std::vector<uint8_t> buf(65000);
    for (size_t i = 0; i < sizes.size(); ++i) {
      uint16_t n = 1;
      EXPECT_EQ(NL_RECEIVE(fresh, buf.data(), 65000, &n), NL_kOk);
      EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + n), Pattern(sizes[i], 9));
      EXPECT_EQ(NL_SEND(fresh, buf.data(), n), NL_kOk);   // echoed
    }
    uint16_t n = 0;
    EXPECT_EQ(NL_RECEIVE(fresh, buf.data(), 10, &n), NL_kClosed);   // the caller closed
    EXPECT_EQ(NL_CLOSE(fresh), NL_kOk);
    EXPECT_EQ(NL_CLOSE(l), NL_kOk);
    EXPECT_TRUE(AllBlocksFree());
    StopLibrary();
  }};
  Station caller{"caller", kCallerNode, true, [&](nw::ClientStack& stack) {
    StartLibrary();
    NL_tConnId id = -1;
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    caller_socket = nlw::L().endpoints[static_cast<size_t>(id)].socket;
    WaitFor(ready);
    const std::vector<uint8_t> to = PeerAddress(kPeerNode, kAdvertised);
    ASSERT_EQ(NL_CONNECT(to.data(), 12, id), NL_kOk);
    std::vector<uint8_t> buf(65000);
    for (size_t i = 0; i < sizes.size(); ++i) {
      std::vector<uint8_t> m = Pattern(sizes[i], 9);
      m.reserve(1);
      const uint64_t before = stack.spx().counters().data_sent;
      uint16_t n = 0;
      EXPECT_EQ(NL_CALL(id, m.data(), static_cast<uint16_t>(m.size()), buf.data(), 65000, &n),
                NL_kOk);
      EXPECT_EQ(stack.spx().counters().data_sent - before, packets[i]) << sizes[i];
      EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + n), m);
    }
    EXPECT_EQ(NL_CLOSE(id), NL_kOk);
    StopLibrary();
  }};
  RunStations({server, caller});
}

// The caller's side by hand up to the socket message: connects from `from` to the advertised
// socket; the first connection's id and the socket the listener named.
struct FirstLeg {
  uint16_t conn = 0;
  uint16_t named = 0;
};
FirstLeg CallByHand(RawPeer& p, uint16_t from, const std::vector<uint8_t>& to) {
  FirstLeg leg;
  leg.conn = p.Connect(from, to);
  EXPECT_NE(leg.conn, 0);
  const Packet m = p.Next(from);
  EXPECT_EQ(m.data.size(), 2u);
  EXPECT_TRUE(m.control & nw::kSpxEndOfMessage);
  if (m.data.size() == 2) leg.named = static_cast<uint16_t>(m.data[0] | (m.data[1] << 8));
  return leg;
}

// Scripted callers against a listener with acctimout 3: one that never ends the first
// connection (the time-out result of the interface version), then one that reconnects from
// another socket first (aborted; the accept waits on for the real caller). A failed accept
// leaves the listener listening and the fresh endpoint open.
TEST(Accept, ScriptedCallers) {
  struct Case {
    uint16_t minor;
    NL_tResult time_limit;
  };
  for (const Case c : {Case{3, NL_kAcceptTimeLimit23}, Case{7, NL_kTimeLimit}}) {
    bool ready = false, timed_out = false;
    std::vector<uint8_t> real_from;
    Station server{"server", kPeerNode, true, [&](nw::ClientStack& stack) {
      int32_t three = 3;
      StartLibrary({"acctimout", &three});
      ASSERT_EQ(NL_VERSION(2, c.minor), NL_kOk);
      NL_tConnId l = Listen();
      NL_tConnId fresh = -1;
      ASSERT_EQ(NL_OPEN(&fresh), NL_kOk);
      ready = true;
      uint8_t from[12] = {};
      uint16_t len = 12;
      const win::DWORD start = win::GetTickCount();
      EXPECT_EQ(NL_ACCEPT(l, fresh, from, &len), c.time_limit);
      EXPECT_GT(win::GetTickCount() - start, 3000u);
      timed_out = true;
      const nlw::Endpoint& le = nlw::L().endpoints[static_cast<size_t>(l)];
      EXPECT_EQ(le.state, nlw::kStateInUse | nlw::kStateListening);
      EXPECT_EQ(nlw::L().endpoints[static_cast<size_t>(fresh)].state, nlw::kStateInUse);
      EXPECT_TRUE(nlw::QueueEmpty(le.conn));
      EXPECT_EQ(stack.spx().ConnectionCount(), 0u);   // the first connection was aborted

      // The next caller is served by the same two endpoints.
      ASSERT_EQ(NL_ACCEPT(l, fresh, from, &len), NL_kOk);
      EXPECT_EQ(std::vector<uint8_t>(from, from + 12), real_from);
      EXPECT_EQ(stack.spx().ConnectionCount(), 1u);   // the other station's was aborted
      uint8_t buf[16];
      uint16_t n = 0;
      EXPECT_EQ(NL_RECEIVE(l, buf, 16, &n), NL_kOk);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "real");
      EXPECT_EQ(NL_ABORT(l), NL_kOk);
      EXPECT_EQ(NL_CLOSE(fresh), NL_kOk);
      EXPECT_TRUE(AllBlocksFree());
      StopLibrary();
    }};
    Station peer{"peer", kCallerNode, false, [&](nw::ClientStack&) {
      RawPeer p;
      const std::vector<uint8_t> to = PeerAddress(kPeerNode, kAdvertised);
      while (!ready) ipxspx::IPXRelinquishControl();
      // Never ends the first connection.
      const uint16_t lazy = p.Open();
      p.PostListens(lazy, 2);
      CallByHand(p, lazy, to);
      while (!timed_out) ipxspx::IPXRelinquishControl();
      // Reconnects from another socket before the real one does.
      const uint16_t real = p.Open(), other = p.Open();
      p.PostListens(real, 2);
      real_from = p.Address(real);
      const FirstLeg leg = CallByHand(p, real, to);
      p.Terminate(real, leg.conn);
      std::vector<uint8_t> named = to;
      named[10] = static_cast<uint8_t>(leg.named);
      named[11] = static_cast<uint8_t>(leg.named >> 8);
      EXPECT_NE(p.Connect(other, named), 0);
      p.Idle(5);
      const uint16_t conn = p.Connect(real, named);
      ASSERT_NE(conn, 0);
      EXPECT_EQ(p.Send(real, conn, reinterpret_cast<const uint8_t*>("real"), 4, true), 0);
    }};
    RunStations({server, peer});
  }
}

// A server registered by name and two callers that find it through the bindery and call at
// once: the second caller's arrival waits while the first is accepted, moves to the fresh
// listener, and is accepted by it.
TEST(Accept, NamedServerTakesTwoCallersInTurn) {
  testing::NameWorld w;
  w.AddWorkstation("server");
  w.AddWorkstation("ws2");
  w.AddWorkstation("ws3");
  bool registered = false;
  int served = 0;
  auto client = [&](uint8_t salt) {
    return [&, salt](nw::ClientStack&) {
      StartLibrary();
      testing::Await([&] { return registered; });
      testing::Pass(500);   // the broadcast reaches the file server
      uint8_t at[12];
      uint16_t len = 12;
      ASSERT_EQ(NL_FIND("KVTEST", at, &len), NL_kOk);
      const std::vector<uint8_t> req = Pattern(600, salt);
      std::vector<uint8_t> reply(700);
      uint16_t n = 0;
      EXPECT_EQ(NL_ONESHOT(at, 12, req.data(), 600, reply.data(), 700, &n), NL_kOk);
      std::vector<uint8_t> want(req.rbegin(), req.rend());
      EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + n), want);
      testing::Await([&] { return served == 2; });
      StopLibrary();
    };
  };
  w.Run({
      [&](nw::ClientStack&) {
        StartLibrary();
        NL_tConnId l = -1;
        ASSERT_EQ(NL_OPEN(&l), NL_kOk);
        ASSERT_EQ(NL_REGISTER("KVTEST", nullptr, nullptr, l), NL_kOk);
        registered = true;
        for (int round = 0; round < 2; ++round) {
          NL_tConnId fresh = -1;
          ASSERT_EQ(NL_OPEN(&fresh), NL_kOk);
          ASSERT_EQ(NL_ACCEPT(l, fresh, nullptr, nullptr), NL_kOk);
          std::swap(l, fresh);
          // The other caller had arrived meanwhile: it waits for the fresh listener.
          if (round == 0) {
            EXPECT_FALSE(nlw::QueueEmpty(nlw::L().endpoints[static_cast<size_t>(l)].conn));
          }
          std::vector<uint8_t> buf(700);
          uint16_t n = 0;
          EXPECT_EQ(NL_RECEIVE(fresh, buf.data(), 700, &n), NL_kOk);
          std::reverse(buf.begin(), buf.begin() + n);
          EXPECT_EQ(NL_SEND(fresh, buf.data(), n), NL_kOk);
          EXPECT_EQ(NL_RECEIVE(fresh, buf.data(), 700, &n), NL_kClosed);
          EXPECT_EQ(NL_CLOSE(fresh), NL_kOk);
          ++served;
        }
        EXPECT_EQ(NL_CLOSE(l), NL_kOk);
        EXPECT_TRUE(AllBlocksFree());
        StopLibrary();
      },
      client(1),
      client(2),
  });
  EXPECT_EQ(served, 2);
}

// The checks of accept, in their order, and its time limit with nobody calling.
// A listener and its caller on one station, in two tasks: the listener's waits let the caller's
// task run (the client's relinquish hands the turn to other tasks), so the handshake completes
// and a message travels through the station's own loopback.
TEST(Accept, CallerTaskOnTheSameStationRunsWhileTheListenerWaits) {
  Station server{"server", kPeerNode, true, [&](nw::ClientStack&) {
    StartLibrary();
    NL_tConnId l = Listen();
    bool caller_done = false;
    std::string got;
    win::StartTask("caller", [&] {
      NL_tConnId c = -1;
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      ASSERT_EQ(NL_OPEN(&c), NL_kOk);
      const std::vector<uint8_t> to = PeerAddress(kPeerNode, kAdvertised);
      EXPECT_EQ(NL_CONNECT(to.data(), 12, c), NL_kOk);
      EXPECT_EQ(NL_SEND(c, "same station", 12), NL_kOk);
      char reply[16] = {};
      uint16_t n = 0;
      EXPECT_EQ(NL_RECEIVE(c, reply, sizeof reply, &n), NL_kOk);
      got.assign(reply, n);
      EXPECT_EQ(NL_CLOSE(c), NL_kOk);
      EXPECT_EQ(NL_RESET(), NL_kOk);
      caller_done = true;
    });
    NL_tConnId fresh = -1;
    ASSERT_EQ(NL_OPEN(&fresh), NL_kOk);
    ASSERT_EQ(NL_ACCEPT(l, fresh, nullptr, nullptr), NL_kOk);
    char message[16] = {};
    uint16_t n = 0;
    ASSERT_EQ(NL_RECEIVE(l, message, sizeof message, &n), NL_kOk);
    EXPECT_EQ(std::string(message, n), "same station");
    EXPECT_EQ(NL_SEND(l, "echo", 4), NL_kOk);
    while (!caller_done) win::Yield();
    EXPECT_EQ(got, "echo");
    EXPECT_EQ(NL_CLOSE(l), NL_kOk);
    EXPECT_EQ(NL_CLOSE(fresh), NL_kOk);
    StopLibrary();
  }};
  RunStations({server});
}

// The library stops (the user lets it close open connections) while one task waits in
// NL_RECEIVE on its connection, another in NL_SELECT without a time limit and a third in
// NL_ACCEPT for a caller: all return at once, as a lost connection and an id no longer in use
// do, and touch none of the freed table.
TEST(Connect, WaitsEndWhenTheLibraryStops) {
  Station server{"server", kPeerNode, true, [&](nw::ClientStack&) {
    StartLibrary();
    NL_tConnId l = Listen();
    // The answer to the stop's question, before the waiting tasks start: a script wakes the
    // tasks there are with a message, and these never read their queues.
    win::RunScript(win::Script().Answer("OK"));
    bool receiving = false, selecting = false, accepting = false;
    bool received = false, selected = false, accepted = false;
    NL_tResult receive_result = 0, select_result = 0, accept_result = 0;
    int32_t receive_detail = -1;
    win::StartTask("receiver", [&] {
      NL_tConnId c = -1;
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      ASSERT_EQ(NL_OPEN(&c), NL_kOk);
      const std::vector<uint8_t> to = PeerAddress(kPeerNode, kAdvertised);
      ASSERT_EQ(NL_CONNECT(to.data(), 12, c), NL_kOk);
      char buffer[16];
      uint16_t n = 7;
      receiving = true;
      receive_result = NL_RECEIVE(c, buffer, sizeof buffer, &n);
      receive_detail = Detail();
      EXPECT_EQ(n, 0);
      received = true;
    });
    win::StartTask("selector", [&] {
      NL_tConnId id = -1;
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      ASSERT_EQ(NL_OPEN(&id), NL_kOk);
      uint16_t readable = 9;
      selecting = true;
      select_result = NL_SELECT(&id, 1, 3, &readable);
      EXPECT_EQ(readable, 0);
      selected = true;
    });
    win::StartTask("acceptor", [&] {
      NL_tConnId other = -1, spare = -1;
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      ASSERT_EQ(NL_OPEN(&other), NL_kOk);
      ASSERT_EQ(NL_OPEN(&spare), NL_kOk);
      const std::vector<uint8_t> at = PeerAddress(0, nw::SocketWordFromWire(0x8701));
      const uint16_t twelve = 12;
      ASSERT_EQ(NL_LISTEN(at.data(), &twelve, other), NL_kOk) << "detail " << Detail();
      accepting = true;
      accept_result = NL_ACCEPT(other, spare, nullptr, nullptr);   // nobody calls it
      accepted = true;
    });
    NL_tConnId fresh = -1;
    ASSERT_EQ(NL_OPEN(&fresh), NL_kOk);
    ASSERT_EQ(NL_ACCEPT(l, fresh, nullptr, nullptr), NL_kOk);
    while (!receiving || !selecting || !accepting) win::Yield();
    const win::DWORD settle = win::GetTickCount();
    while (win::GetTickCount() - settle < 500) win::Yield();
    ASSERT_FALSE(received || selected || accepted);   // all are waiting

    ASSERT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
    const win::DWORD stopped = win::GetTickCount();
    while (!(received && selected && accepted) && win::GetTickCount() - stopped < 5000) win::Yield();
    ASSERT_TRUE(received) << "NL_RECEIVE still waits";
    ASSERT_TRUE(selected) << "NL_SELECT still waits";
    ASSERT_TRUE(accepted) << "NL_ACCEPT still waits";
    EXPECT_EQ(accept_result, NL_kBadState);
    EXPECT_EQ(receive_result, NL_kReceiveFailed);
    EXPECT_EQ(receive_detail, 200);
    EXPECT_EQ(select_result, NL_kBadState);
    EXPECT_EQ(win::ScriptFailure(), "");
  }};
  RunStations({server});
}

TEST(Accept, ChecksAndNoCaller) {
  Station server{"server", kPeerNode, true, [&](nw::ClientStack&) {
    int32_t zero = 0;
    StartLibrary({"acctimout", &zero});
    NL_tConnId l = Listen();
    NL_tConnId fresh = -1, other = -1;
    ASSERT_EQ(NL_OPEN(&fresh), NL_kOk);
    ASSERT_EQ(NL_OPEN(&other), NL_kOk);
    uint8_t from[12];
    uint16_t short_len = 11;
    struct Case {
      const char* what;
      NL_tResult got, want;
    };
    const Case cases[] = {
        {"listener id", NL_ACCEPT(16, fresh, nullptr, nullptr), NL_kBadConnId},
        {"fresh id", NL_ACCEPT(l, -1, nullptr, nullptr), NL_kBadConnId},
        {"not listening", NL_ACCEPT(other, fresh, nullptr, nullptr), NL_kBadState},
        {"fresh not open", NL_ACCEPT(l, l, nullptr, nullptr), NL_kBadState},
        {"short address", NL_ACCEPT(l, fresh, from, &short_len), NL_kBufferTooShort},
        {"nobody calls", NL_ACCEPT(l, fresh, nullptr, nullptr), NL_kAcceptTimeLimit23},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    testing::AsTask([&] {
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      EXPECT_EQ(NL_ACCEPT(l, fresh, nullptr, nullptr), NL_kNotOwner);
      EXPECT_EQ(NL_RESET(), NL_kOk);
    });
    EXPECT_EQ(NL_CLOSE(other), NL_kOk);
    EXPECT_EQ(NL_CLOSE(fresh), NL_kOk);
    EXPECT_EQ(NL_CLOSE(l), NL_kOk);
    StopLibrary();
  }};
  RunStations({server});
}

}  // namespace
}  // namespace nltrans
