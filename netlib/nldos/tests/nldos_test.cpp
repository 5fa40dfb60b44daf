// The DOS network library on a DOS workstation, called by the stand-in's pump caller on the
// file server: the socket-redirect handshake, the role swap after accept, whole messages cut
// at 534 bytes, receives in pieces, a stranger's reconnection refused, the handshake's
// deadline, and the calls' argument and state errors.
#include "netlib/nldos/nldos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "peers/tapeserver/pump_caller.h"
#include "platform/netware/ipx/tests/tshark_fields.h"
#include "peers/tapeserver/service.h"
#include "platform/boot/boot.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/netware/client/doslib.h"
#include "platform/sys/sys.h"

KV_PROGRAM_BEGIN
namespace {

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x00000034);
constexpr uint64_t kNode = 0x1B0034;

// The world: a file server with the stand-in, and a DOS workstation whose TEST.EXE runs
// `dos`; `peer` runs on the file server with a caller aimed at socket 85 39 of the station.
class Wire {
 public:
  explicit Wire(uint64_t seed) : trace_(sim::testing::TestSeed(seed)), world_(sim::WorldConfig{.seed = trace_.seed()}), inet_(&world_) {
    inet_.AddNetwork(kNet);
    server_ = std::make_unique<boot::FileServerMachine>(
        inet_, boot::FileServerSettings{.networks = {kNet}, .services = {tapeserver::StandInService(&ts_)}});
  }

  // Every frame into `path` from now on.
  bool Capture(const std::string& path) { return inet_.StartCapture(path) == net::Status::kOk; }

  bool Run(std::function<void()> dos, std::function<void(tapeserver::PumpCaller&)> peer) {
    if (!server_->ok() || ts_ == nullptr) return false;
    boot::DosWorkstationSettings s;
    s.network = kNet;
    s.node = kNode;
    s.server = &server_->server();
    s.autoexec = "@ECHO OFF\r\nC:\\TEST.EXE\r\n";
    s.programs.push_back({"C:\\TEST.EXE", "TEST", [dos] {
      dos::RegisterProgram("TEST", [dos](const dos::ProgramArgs&) {
        dos();
        return 0;
      });
    }});
    ws_ = std::make_unique<boot::Workstation>(world_, &inet_, s);
    if (!ws_->ok()) return false;
    bool peer_done = false;
    ts_->ipx().machine().Spawn("peer", [&, peer] {
      nw::IpxAddress to;
      const uint32_t net = kNet.ToU32();
      to.network = {static_cast<uint8_t>(net >> 24), static_cast<uint8_t>(net >> 16), static_cast<uint8_t>(net >> 8), static_cast<uint8_t>(net)};
      for (int i = 0; i < 6; ++i) to.node[i] = static_cast<uint8_t>(kNode >> (8 * (5 - i)));
      to.socket = 0x8539;
      tapeserver::PumpCaller caller(ts_->ipx(), ts_->spx(), to);
      // The station's program is up and listening before the first call.
      const uint64_t until = ts_->ipx().machine().Ticks() + 182;
      while (ts_->ipx().machine().Ticks() < until) ts_->ipx().RelinquishControl();
      peer(caller);
      peer_done = true;
    });
    world_.RunUntil([&] { return peer_done && ws_->finished(); }, sim::Sec(600));
    inet_.StopCapture();
    if (!(peer_done && ws_->finished())) ADD_FAILURE() << "peer done " << peer_done << ", station done " << ws_->finished();
    return peer_done && ws_->finished();
  }

  tapeserver::TapeServer& ts() { return *ts_; }
  sim::World& world() { return world_; }
  uint64_t seed() const { return trace_.seed(); }

 private:
  sim::testing::SeedTrace trace_;
  sim::World world_;
  net::Internetwork inet_;
  tapeserver::TapeServer* ts_ = nullptr;
  std::unique_ptr<boot::FileServerMachine> server_;
  std::unique_ptr<boot::Workstation> ws_;
};

// A DOS program between its polls: control to the IPX driver.
void Wait() {
  nw::doslib::IPXRelinquishControl();
  sys::Idle();
}

// The station's side: a listener on 85 39.
struct Station {
  NL_tConnId listener = -1;
  NL_tResult Start() {
    NL_tInitInfo info;
    if (NL_tResult r = NL_INIT(&info)) return r;
    if (NL_tResult r = NL_OPEN(&listener)) return r;
    const uint8_t address[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x85, 0x39};
    const uint16_t length = 12;
    return NL_LISTEN(address, &length, listener);
  }
  // Waits for a request and accepts it; the connection's endpoint in *conn.
  NL_tResult Accept(NL_tConnId* conn, uint8_t* peer = nullptr) {
    for (;;) {
      NL_tStatus st;
      if (NL_tResult r = NL_STATUS(listener, &st)) return r;
      if (st.word[2]) break;
      Wait();
    }
    NL_tConnId fresh = -1;
    if (NL_tResult r = NL_OPEN(&fresh)) return r;
    uint8_t a[12];
    uint16_t len = 12;
    const NL_tResult r = NL_ACCEPT(listener, fresh, peer ? peer : a, &len);
    if (r != 0) {
      NL_CLOSE(fresh);
      return r;
    }
    *conn = listener;
    listener = fresh;
    return 0;
  }
};

std::vector<uint8_t> Pattern(size_t n, int seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed);
  return v;
}

TEST(NlDos, MessagesAreCutAt534BytesAndReceivedInPieces) {
  // Each call: the caller sends a 200-byte request naming the reply's size; the station reads
  // it with room for 64 bytes at a time and answers with that many bytes.
  const size_t sizes[] = {0, 1, 534, 535, 1068, 1069, 4000};
  sim::testing::TempFolder dir;
  Wire w(34);
  ASSERT_TRUE(w.Capture(dir.path() + "/wire.pcap"));
  std::vector<std::vector<uint16_t>> pieces;
  std::vector<NL_tResult> codes;
  std::vector<std::pair<int, int>> roles;   // after each accept: connection's and listener's kinds
  bool same_bytes = true;
  ASSERT_TRUE(w.Run(
      [&] {
        Station s;
        ASSERT_EQ(s.Start(), 0);
        for (size_t k = 0; k < std::size(sizes); ++k) {
          NL_tConnId c = -1;
          const NL_tConnId was_listener = s.listener;
          ASSERT_EQ(s.Accept(&c), 0);
          EXPECT_EQ(c, was_listener);   // the listening endpoint carries the connection
          NL_tStatus sc, sl;
          NL_STATUS(c, &sc);
          NL_STATUS(s.listener, &sl);
          roles.push_back({sc.word[0] * 2 + sc.word[1], sl.word[0] * 2 + sl.word[1]});
          std::vector<uint8_t> got;
          std::vector<uint16_t> steps;
          NL_tResult r = NL_kMoreData;
          while (r == NL_kMoreData) {
            uint8_t room[64];
            uint16_t n = 0;
            r = NL_RECEIVE(c, room, sizeof room, &n);
            codes.push_back(r);
            steps.push_back(n);
            got.insert(got.end(), room, room + n);
          }
          pieces.push_back(steps);
          same_bytes = same_bytes && got == Pattern(200, static_cast<int>(k));
          const std::vector<uint8_t> reply = Pattern(sizes[k], 100);
          EXPECT_EQ(NL_SEND(c, reply.data(), static_cast<uint16_t>(reply.size())), 0);
          // The caller ends the connection after the reply; the close afterwards is clean.
          NL_tStatus st{};
          while (NL_STATUS(c, &st) == 0 && !st.word[2]) Wait();
          EXPECT_EQ(NL_CLOSE(c), 0);
        }
        EXPECT_EQ(NL_CLOSE(s.listener), 0);
        NL_RESET();
        EXPECT_EQ(NLD_BlocksInUse(), 0);
      },
      [&](tapeserver::PumpCaller& caller) {
        for (size_t k = 0; k < std::size(sizes); ++k) {
          std::vector<uint8_t> reply;
          ASSERT_EQ(caller.RawCall(Pattern(200, static_cast<int>(k)), &reply), 0) << caller.last_error();
          EXPECT_EQ(reply, Pattern(sizes[k], 100)) << sizes[k];
          std::vector<std::pair<size_t, bool>> packets;
          for (const auto& p : caller.last_packets()) packets.push_back({p.bytes, p.end_of_message});
          std::vector<std::pair<size_t, bool>> want;
          size_t left = sizes[k];
          do {
            const size_t n = std::min<size_t>(left, 534);
            left -= n;
            want.push_back({n, left == 0});
          } while (left > 0);
          EXPECT_EQ(packets, want) << "a reply of " << sizes[k] << " bytes";
        }
      }))
      << "seed " << w.seed();
  ASSERT_EQ(pieces.size(), std::size(sizes));
  for (const auto& p : pieces) EXPECT_EQ(p, (std::vector<uint16_t>{64, 64, 64, 8}));
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], i % 4 == 3 ? 0 : NL_kMoreData) << i;
  EXPECT_TRUE(same_bytes);
  for (const auto& r : roles) EXPECT_EQ(r, (std::pair<int, int>{2, 1}));   // connected; listening

  // On the wire, the station's data packets: per call the 2-byte socket message, then the
  // reply in packets of 534 bytes, End-of-Message on the last only (tshark shows the
  // connection control shifted: 01h end of message, 08h system packet).
  bool ok = false;
  const auto rows = nw::testing::TsharkFields(KV_TSHARK, dir.path() + "/wire.pcap", {"ipx.len", "spx.ctl", "spx.type"},
                                              "spx && ipx.src.node == 00:00:00:1b:00:34 && !(spx.ctl & 0x08) && spx.type == 0", &ok);
  ASSERT_TRUE(ok);
  std::vector<std::pair<int64_t, bool>> wire, want;
  for (const auto& r : rows) wire.push_back({r.Num(0) - 42, (r.Num(1) & 0x01) != 0});
  for (size_t k : sizes) {
    want.push_back({2, true});
    size_t left = k;
    do {
      const size_t n = std::min<size_t>(left, 534);
      left -= n;
      want.push_back({static_cast<int64_t>(n), left == 0});
    } while (left > 0);
  }
  EXPECT_EQ(wire, want);
}

TEST(NlDos, AStrangersReconnectionIsRefusedAndTheCallerStillGetsThrough) {
  Wire w(35);
  NL_tResult accepted = 1;
  uint8_t peer[12] = {};
  bool stranger_aborted = false;
  ASSERT_TRUE(w.Run(
      [&] {
        Station s;
        ASSERT_EQ(s.Start(), 0);
        NL_tConnId c = -1;
        accepted = s.Accept(&c, peer);
        if (accepted != 0) return;
        uint8_t room[16];
        uint16_t n = 0;
        EXPECT_EQ(NL_RECEIVE(c, room, sizeof room, &n), 0);
        EXPECT_EQ(NL_SEND(c, room, n), 0);
        NL_tStatus st{};
        while (NL_STATUS(c, &st) == 0 && !st.word[2]) Wait();
        NL_CLOSE(c);
        NL_RESET();
      },
      [&](tapeserver::PumpCaller& caller) {
        tapeserver::PumpCaller stranger(w.ts().ipx(), w.ts().spx(), caller.pump());
        std::vector<uint8_t> reply;
        const int rc = caller.RawCall(std::vector<uint8_t>{1, 2, 3}, &reply, 182 * 60, [&](const nw::IpxAddress& to) {
          uint16_t id = 0;
          if (stranger.OpenConnection(to, &id) != 0) return true;
          // The station ends the stranger's connection at once.
          const uint64_t until = w.ts().ipx().machine().Ticks() + 182 * 5;
          while (w.ts().ipx().machine().Ticks() < until) {
            nw::SpxConnectionStatus st;
            if (w.ts().spx().SPXGetConnectionStatus(0xFFFFFFFF, id, &st) != 0 || st.state != nw::kSpxStateEstablished) {
              stranger_aborted = true;
              break;
            }
            w.ts().ipx().RelinquishControl();
          }
          return true;
        });
        EXPECT_EQ(rc, 0) << caller.last_error();
        EXPECT_EQ(reply, (std::vector<uint8_t>{1, 2, 3}));
      }))
      << "seed " << w.seed();
  EXPECT_EQ(accepted, 0);
  EXPECT_TRUE(stranger_aborted);
  // The address handed back is the first caller's (the file server, node 1).
  EXPECT_EQ(peer[9], 1);
}

TEST(NlDos, ACallerThatNeverReconnectsEndsTheAcceptAfter61Seconds) {
  Wire w(36);
  NL_tResult first = 0, second = 1;
  sim::Nanos took = 0;
  bool still_listening = false;
  ASSERT_TRUE(w.Run(
      [&] {
        Station s;
        ASSERT_EQ(s.Start(), 0);
        NL_tConnId c = -1;
        for (;;) {
          NL_tStatus st;
          NL_STATUS(s.listener, &st);
          if (st.word[2]) break;
          Wait();
        }
        const sim::Nanos from = w.world().Now();
        first = s.Accept(&c);
        took = w.world().Now() - from;
        NL_tStatus st{};
        still_listening = NL_STATUS(s.listener, &st) == 0 && st.word[1] == 1;
        // The next caller is served on the same listener.
        second = s.Accept(&c);
        if (second == 0) {
          uint8_t room[8];
          uint16_t n = 0;
          NL_RECEIVE(c, room, sizeof room, &n);
          NL_SEND(c, room, n);
          NL_tStatus s2{};
          while (NL_STATUS(c, &s2) == 0 && !s2.word[2]) Wait();
          NL_CLOSE(c);
        }
        NL_RESET();
        EXPECT_EQ(NLD_BlocksInUse(), 0);
      },
      [&](tapeserver::PumpCaller& caller) {
        std::vector<uint8_t> reply;
        EXPECT_NE(caller.RawCall(std::vector<uint8_t>{9}, &reply, 182 * 9, [](const nw::IpxAddress&) { return false; }), 0);
        const uint64_t until = w.ts().ipx().machine().Ticks() + 182 * 7;   // 70 seconds
        while (w.ts().ipx().machine().Ticks() < until) w.ts().ipx().RelinquishControl();
        EXPECT_EQ(caller.RawCall(std::vector<uint8_t>{7}, &reply), 0) << caller.last_error();
        EXPECT_EQ(reply, std::vector<uint8_t>{7});
      }))
      << "seed " << w.seed();
  EXPECT_EQ(first, NLD_kHandshakeTimeout) << "took " << took;
  EXPECT_GE(took, sim::Sec(60));
  EXPECT_LE(took, sim::Sec(63));
  EXPECT_TRUE(still_listening);
  EXPECT_EQ(second, 0);
}

// What another task does while a call waits, played by the library's yield hook.
thread_local std::function<void()> t_other_task;
void OtherTask() {
  if (t_other_task) t_other_task();
}

TEST(NlDos, AWaitingCallRefusesASecondCallerAndEndsWhenItsEndpointIsClosed) {
  Wire w(38);
  NL_tResult first = 1, second_caller = 0, waiting = 0, accept_closed = 0;
  int32_t detail = 0;
  ASSERT_TRUE(w.Run(
      [&] {
        NLD_SetYield(&OtherTask);
        Station s;
        ASSERT_EQ(s.Start(), 0);
        NL_tConnId c = -1;
        ASSERT_EQ(s.Accept(&c), 0);
        uint8_t room[64];
        uint16_t n = 0;
        first = NL_RECEIVE(c, room, sizeof room, &n);
        // Nothing more comes: the wait meets a second caller, then the endpoint's close.
        int calls = 0;
        t_other_task = [&] {
          if (++calls == 1) {
            uint16_t m = 0;
            second_caller = NL_RECEIVE(c, room, sizeof room, &m);
          } else if (calls == 3) {
            NL_ABORT(c);
          }
        };
        waiting = NL_RECEIVE(c, room, sizeof room, &n);
        NL_GETERROR(&detail);
        // A listener closed while its accept waits for a caller.
        NL_tConnId fresh = -1;
        NL_OPEN(&fresh);
        const NL_tConnId listener = s.listener;
        t_other_task = [&] { NL_CLOSE(listener); };
        uint8_t a[12];
        uint16_t len = 12;
        accept_closed = NL_ACCEPT(listener, fresh, a, &len);
        t_other_task = nullptr;
        NLD_SetYield(nullptr);
        NL_RESET();
        EXPECT_EQ(NLD_BlocksInUse(), 0);
      },
      [&](tapeserver::PumpCaller& caller) {
        std::vector<uint8_t> reply;
        EXPECT_NE(caller.RawCall(std::vector<uint8_t>{1, 2}, &reply, 182 * 2), 0);
      }))
      << "seed " << w.seed();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second_caller, NL_kBadState);
  EXPECT_EQ(waiting, NL_kReceiveFailed);
  EXPECT_EQ(detail, NLD_kDetailLost);
  EXPECT_EQ(accept_closed, NL_kBadState);
}

TEST(NlDos, CallsCheckTheLibraryTheEndpointAndItsState) {
  Wire w(37);
  std::vector<std::pair<const char*, std::pair<NL_tResult, NL_tResult>>> got;
  ASSERT_TRUE(w.Run(
      [&] {
        auto expect = [&](const char* what, NL_tResult r, NL_tResult want) { got.push_back({what, {r, want}}); };
        NL_tConnId id = -1;
        NL_tStatus st;
        uint8_t a[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x85, 0x39};
        uint16_t len = 12;
        expect("open before init", NL_OPEN(&id), NL_kNotInitialized);
        expect("status before init", NL_STATUS(0, &st), NL_kNotInitialized);
        NL_tInitInfo info;
        expect("init", NL_INIT(&info), 0);
        expect("init length", static_cast<NL_tResult>(info.address_length), 12);
        expect("init twice", NL_INIT(&info), NL_kAlreadyInitialized);
        expect("status of 150", NL_STATUS(150, &st), NL_kBadConnId);
        expect("close of -1", NL_CLOSE(-1), NL_kBadConnId);
        expect("status of a free endpoint", NL_STATUS(0, &st), NL_kBadState);
        expect("open", NL_OPEN(&id), 0);
        expect("send unconnected", NL_SEND(id, a, 1), NL_kBadState);
        uint16_t n = 0;
        expect("receive unconnected", NL_RECEIVE(id, a, 1, &n), NL_kBadState);
        const uint8_t zero[12] = {};
        expect("listen on socket 0", NL_LISTEN(zero, &len, id), NL_kBadArgument);
        uint8_t small[11];
        uint16_t small_len = sizeof small;
        expect("getaddr into 11 bytes", NL_GETADDR(small, &small_len), NL_kBufferTooShort);
        uint8_t own[12];
        len = 12;
        expect("getaddr", NL_GETADDR(own, &len), 0);
        expect("getaddr text", std::memcmp(own, "UNSPECIFIED", 12) == 0 ? 0 : 1, 0);
        expect("listen", NL_LISTEN(a, &len, id), 0);
        expect("listen twice", NL_LISTEN(a, &len, id), NL_kBadState);
        NL_tConnId other = -1;
        NL_OPEN(&other);
        uint16_t bad = 11;
        expect("accept with an 11-byte length", NL_ACCEPT(id, other, own, &bad), NL_kBadArgument);
        expect("accept on an open endpoint", NL_ACCEPT(other, id, own, &len), NL_kBadState);
        // Three listen slots: a fourth socket finds none.
        NL_tConnId more[3];
        for (int i = 0; i < 3; ++i) {
          NL_OPEN(&more[i]);
          a[11] = static_cast<uint8_t>(0x40 + i);
          expect("listen on another socket", NL_LISTEN(a, &len, more[i]), i < 2 ? 0 : NLD_kNoSlot);
        }
        expect("close the listener", NL_CLOSE(id), 0);
        NL_RESET();
        expect("blocks left", static_cast<NL_tResult>(NLD_BlocksInUse()), 0);
      },
      [](tapeserver::PumpCaller&) {}))
      << "seed " << w.seed();
  for (const auto& [what, r] : got) EXPECT_EQ(r.first, r.second) << what;
}

}  // namespace
KV_PROGRAM_END
