// The packet transfer between the pump and a test peer on another workstation that plays the
// Tape Server's side (pcp_peer.h): pieces and masks, resends of dropped packets only, stale
// and duplicate packets, the throttle, the connection's set-up and the handles' ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/threads/os_thread.h"
#include "pump/pcp_xfer.h"
#include "pump/tests/pcp_peer.h"
#include "pump/tests/pump_world.h"

KV_PROGRAM_BEGIN
namespace {

using pcppeer::Peer;
using pcppeer::Seen;

// --- The throttle --------------------------------------------------------------------------------

struct ThrottleRun {
  PCP_tHandle h{};
  // One buffer of `packets` with `passes` resend passes and `missed` packets in them.
  void Buffer(uint16_t packets, int passes, int missed_per_pass) {
    Throttle(&h, OP_START, packets);
    for (int p = 0; p < passes; ++p) {
      uint32_t mask = packets == 32 ? 0xFFFFFFFFu : (1u << packets) - 1;
      for (int i = 0; i < missed_per_pass; ++i) mask &= ~(1u << i);
      Throttle(&h, OP_MISS, mask);
    }
    Throttle(&h, OP_END, 0);
  }
  uint16_t level() const { return h.throttle.delay_level; }
};

TEST(Transfer, ThrottleRisesOnLossesFallsAfterCleanRunsAndResets) {
  ThrottleRun t;
  EXPECT_EQ(Throttle(&t.h, OP_START, 32), 0) << "level 0 adds no time";
  Throttle(&t.h, OP_END, 0);
  // Each buffer that needed two resend passes raises the level by one, up to 15.
  std::vector<uint16_t> levels;
  for (int i = 0; i < 17; ++i) {
    t.Buffer(32, 2, 1);
    levels.push_back(t.level());
  }
  EXPECT_EQ(levels, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15}));
  // The announced extra time per packet follows the table: level 15 pauses 200 ms per packet.
  EXPECT_EQ(Throttle(&t.h, OP_START, 32), 200);
  Throttle(&t.h, OP_END, 0);
  // An error buffer changes nothing.
  Throttle(&t.h, OP_START, 32);
  Throttle(&t.h, OP_MISS, 0);
  Throttle(&t.h, OP_MISS, 0);
  Throttle(&t.h, OP_END, PCP_kHandshake);
  EXPECT_EQ(t.level(), 15);
  // A missed share above a quarter raises at once, even with one pass.
  t.h.throttle = {};
  t.Buffer(8, 1, 3);
  EXPECT_EQ(t.level(), 1);
  // Clean buffers: more than (16 - level) * 256 clean packets lower the level by one.
  int buffers = 0;
  while (t.level() == 1 && buffers < 1000) {
    t.Buffer(32, 0, 0);
    ++buffers;
  }
  EXPECT_EQ(t.level(), 0);
  EXPECT_EQ(buffers, 15 * 256 / 32 + 1);
  // At level 0 clean runs change nothing; the counters are cleared.
  for (int i = 0; i < 130; ++i) t.Buffer(32, 0, 0);
  EXPECT_EQ(t.level(), 0);
  EXPECT_LT(t.h.throttle.cumulative_packets, 2048);
  // Single passes with a few misses accumulate until five retransmissions.
  t.h.throttle = {};
  for (int i = 0; i < 5; ++i) t.Buffer(32, 1, 1);
  EXPECT_EQ(t.level(), 1) << "the fifth pass passes the cumulative threshold of 4";
  // Reset (a mask with flag 4) clears the level and the estimate.
  Throttle(&t.h, OP_RESET, 0);
  EXPECT_EQ(t.level(), 0);
  EXPECT_EQ(t.h.throttle.estimate_ms, 0);
  EXPECT_EQ(t.h.throttle.magic, PCP_kThrottleMagic);
}

TEST(Transfer, ThrottleTableAndPacing) {
  const uint16_t packets[16] = {32, 16, 8, 4, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const uint16_t pause[16] = {0, 10, 10, 10, 10, 10, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200};
  for (uint16_t l = 0; l < 16; ++l) {
    EXPECT_EQ(PCP_ThrottleLevel(l).packets, packets[l]) << l;
    EXPECT_EQ(PCP_ThrottleLevel(l).pause_ms, pause[l]) << l;
  }
}

// --- Pieces over the network --------------------------------------------------------------------

struct Shared {
  bool ready = false;
  bool done = false;
  PCP_tTransfer t{};
  int16_t result = -1;
  uint32_t total = 0;
  uint16_t flags = 0;
  std::vector<uint8_t> got;
  PCP_tCounters before{}, after{};
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 512);
  return v;
}

TEST(Transfer, PiecesOf32PacketsAndOneByteAndOnlyDroppedPacketsResent) {
  pumptest::PumpWorld w;
  w.network = true;
  std::vector<uint8_t> big, small;
  uint16_t f1 = 9, f2 = 9;
  std::vector<Seen> seen;
  int16_t connect = -1, started = -1, started2 = -1;
  w.client = [&] {
    Peer p;
    p.drop = {{0, 0, 3}, {0, 0, 7}};
    connect = p.Connect();
    ASSERT_EQ(connect, 0);
    PCP_tTransfer t = p.Transfer();
    started = rPCP_StartRemoteTestThread(p.desc(), &t, 1, 16384);
    EXPECT_TRUE(p.ReceivePiece(&big, &f1));
    started2 = rPCP_StartRemoteTestThread(p.desc(), &t, 1, 1);
    EXPECT_TRUE(p.ReceivePiece(&small, &f2));
    seen = p.seen;
    p.Free();
  };
  w.Run();
  EXPECT_EQ(started, 0);
  EXPECT_EQ(started2, 0);
  EXPECT_EQ(big.size(), 16384u) << "seed " << w.seed();
  EXPECT_EQ(small.size(), 1u);
  EXPECT_EQ(f1, 0);
  // First piece: 32 packets, all mask bits, one each; then exactly packets 3 and 7 again, at
  // their own offsets and with the piece's sequence.
  std::vector<Seen> pass0, pass1, piece1;
  for (const Seen& s : seen) {
    if (s.piece == 0 && s.pass == 0) pass0.push_back(s);
    if (s.piece == 0 && s.pass == 1) pass1.push_back(s);
    if (s.piece == 1) piece1.push_back(s);
  }
  ASSERT_EQ(pass0.size(), 30u) << "seed " << w.seed();
  ASSERT_EQ(pass1.size(), 2u);
  EXPECT_EQ(pass1[0].bit, 1u << 3);
  EXPECT_EQ(pass1[0].offset, 3 * 512);
  EXPECT_EQ(pass1[1].bit, 1u << 7);
  EXPECT_EQ(pass1[1].offset, 7 * 512);
  EXPECT_EQ(pass1[0].sequence, pass0[0].sequence);
  ASSERT_EQ(piece1.size(), 1u);
  EXPECT_EQ(piece1[0].bit, 1u);
  EXPECT_EQ(piece1[0].sequence, static_cast<uint16_t>(pass0[0].sequence + 1));
}

TEST(Transfer, LossesRaiseTheSendersDelayAndADynamicsChangeResetsIt) {
  pumptest::PumpWorld w;
  w.network = true;
  std::vector<uint16_t> announced;
  w.client = [&] {
    Peer p;
    // Pieces 0 to 2 each need two resend passes (packet 0 lost twice): the level climbs to 3.
    for (int piece = 0; piece < 3; ++piece) {
      p.drop.insert({piece, 0, 0});
      p.drop.insert({piece, 1, 0});
    }
    // Piece 3's first mask says the network's dynamics changed.
    p.drop.insert({3, 0, 5});
    p.dynamics = {3};
    ASSERT_EQ(p.Connect(), 0);
    PCP_tTransfer t = p.Transfer();
    ASSERT_EQ(rPCP_StartRemoteTestThread(p.desc(), &t, 5, 16384), 0);
    for (int i = 0; i < 5; ++i) {
      std::vector<uint8_t> piece;
      uint16_t flags = 0;
      EXPECT_TRUE(p.ReceivePiece(&piece, &flags));
    }
    announced = p.announced;
    p.Free();
  };
  w.Run();
  ASSERT_EQ(announced.size(), 5u) << "seed " << w.seed();
  // The announced time per packet is the route's time plus the level's pause per packet:
  // levels 0, 1, 2, 3 (pauses (10 + 15) / 16, (10 + 7) / 8, (10 + 3) / 4 ms), then 0 again.
  const uint16_t base = announced[0];
  EXPECT_EQ(announced[1], base + 1);
  EXPECT_EQ(announced[2], base + 2);
  EXPECT_EQ(announced[3], base + 3);
  EXPECT_EQ(announced[4], base);
}

// The pump receives; its body waits for the peer's transfer and takes one buffer.
void ReceiveOnPump(Shared* s, uint32_t count) {
  while (!s->ready) OS_Sleep(50);
  s->before = PCP_Counters();
  s->got.assign(count, 0);
  s->result = _PCP_ReceiveBuffer(&s->t, &s->flags, s->got.data(), count, &s->total);
  s->after = PCP_Counters();
  s->done = true;
}

TEST(Transfer, StalePacketsAndDuplicatesAreCountedAndNotCopied) {
  pumptest::PumpWorld w;
  w.network = true;
  Shared sh;
  const std::vector<uint8_t> data = Pattern(3000);
  std::vector<uint32_t> masks;
  w.setup.body = [&] {
    ReceiveOnPump(&sh, 3000);
    while (!w.stop_requested()) OS_Sleep(100);
  };
  w.client = [&] {
    Peer p;
    ASSERT_EQ(p.Connect(), 0);
    sh.t = p.Transfer();
    sh.ready = true;
    p.Pass(200);
    const std::vector<uint8_t> junk(512, 0xEE);
    masks = p.SendPiece(data, 0, [&] {
      // A packet of the previous buffer at packet 1's place, and packet 0 early (the regular
      // packet 0 then arrives as a duplicate).
      p.SendData(static_cast<uint16_t>(p.sequence() - 1), 1u << 1, 512, junk.data(), 512);
      p.SendData(p.sequence(), 1u, 0, data.data(), 512);
    });
    while (!sh.done) p.Pass(50);
    p.Free();
  };
  w.Run();
  EXPECT_EQ(sh.result, 0) << "seed " << w.seed();
  EXPECT_EQ(sh.total, 3000u);
  EXPECT_EQ(sh.got, data);
  EXPECT_EQ(masks, (std::vector<uint32_t>{0x3F}));
  EXPECT_EQ(sh.after.out_of_sequence - sh.before.out_of_sequence, 1u);
  EXPECT_EQ(sh.after.duplicates - sh.before.duplicates, 1u);
}

TEST(Transfer, AShortPieceEndsTheReadAndALongerOneIsRefused) {
  struct Case {
    uint16_t sent;
    uint32_t asked;
    int16_t result;
    uint32_t total;
  };
  for (const Case c : {Case{1000, 4096, 0, 1000}, Case{4096, 1000, PCP_kHandshake, 0}}) {
    pumptest::PumpWorld w;
    w.network = true;
    Shared sh;
    const std::vector<uint8_t> data = Pattern(c.sent);
    w.setup.body = [&] {
      ReceiveOnPump(&sh, c.asked);
      while (!w.stop_requested()) OS_Sleep(100);
    };
    w.client = [&] {
      Peer p;
      ASSERT_EQ(p.Connect(), 0);
      sh.t = p.Transfer();
      sh.ready = true;
      p.Pass(200);
      if (c.result == 0) {
        p.SendPiece(data, PCP_kEndOfStream);
      } else {
        std::vector<uint8_t> none;
        // The pump refuses at the Prepare-to-Receive: no mask comes back.
        Peer::Pass(100);
        p.SendPiece(data, 0, [&] {
          for (int i = 0; i < 300 && !sh.done; ++i) Peer::Pass(20);
        });
      }
      while (!sh.done) p.Pass(50);
      p.Free();
    };
    w.Run(sim::Sec(600));
    EXPECT_EQ(sh.result, c.result) << c.sent << " seed " << w.seed();
    EXPECT_EQ(sh.total, c.total) << c.sent;
    if (c.result == 0) {
      EXPECT_EQ(sh.flags, PCP_kEndOfStream);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), sh.got.begin()));
    }
  }
}

TEST(Transfer, HandlesDataBeforeTheConnectionAndFreedWhileWaitedOn) {
  pumptest::PumpWorld w;
  w.network = true;
  Shared sh;
  int16_t early = -1, again = -1, bad_wait = -1, bad_free = -1, halt_bad = -1, alloc_bad = -1;
  bool gone = false;
  w.setup.body = [&] {
    halt_bad = PCP_Halt(0x50430000u | 0x7777);
    ReceiveOnPump(&sh, 4096);
    gone = _PCP_FindHandle(sh.t.control) == nullptr;
    while (!w.stop_requested()) OS_Sleep(100);
  };
  w.client = [&] {
    Peer p;
    // A data packet reaches the data handle before anyone asked for its connection: the wait
    // on it learns 1059.
    p.before_connection = [&] {
      std::vector<uint8_t> one(512, 1);
      p.SendData(1, 1, 0, one.data(), 512);
      Peer::Pass(100);
      early = rPCP_WaitForConnection(p.desc(), p.data);
    };
    ASSERT_EQ(p.Connect(), 0);
    sh.t = p.Transfer();
    sh.ready = true;
    Peer::Pass(500);
    // Freed while the pump's receiver waits on it: the wait ends with 1072; later uses 1058.
    EXPECT_EQ(rPCP_FreeHandle(p.desc(), p.control), 0);
    while (!sh.done) Peer::Pass(50);
    again = rPCP_FreeHandle(p.desc(), p.control);
    bad_wait = rPCP_WaitForConnection(p.desc(), p.control);
    bad_free = rPCP_FreeHandle(p.desc(), 0x12345678);
    uint16_t sock = 0;
    uint32_t h = 5;
    alloc_bad = rPCP_AllocHandle(p.desc(), 0, 512, &sock, &h);
    EXPECT_EQ(h, 0u);
    // A socket the caller names that is not a transfer socket of the pump (here its RPC
    // socket 85 39) is left open: the next call still reaches the pump.
    sock = 0x3985;
    EXPECT_EQ(rPCP_AllocHandle(p.desc(), 2, 0, &sock, &h), 0);
    EXPECT_NE(sock, 0x3985);
    EXPECT_EQ(rPCP_FreeHandle(p.desc(), h), 0);
    // A transfer socket of the pump that the caller names goes with its handle.
    uint16_t first = 0, second = 0;
    uint32_t h1 = 0, h2 = 0;
    ASSERT_EQ(rPCP_AllocHandle(p.desc(), 2, 0, &first, &h1), 0);
    second = first;
    ASSERT_EQ(rPCP_AllocHandle(p.desc(), 2, 0, &second, &h2), 0);
    EXPECT_EQ(rPCP_FreeHandle(p.desc(), h1), PCP_kNoHandle);
    EXPECT_EQ(rPCP_FreeHandle(p.desc(), h2), 0);
    rPCP_FreeHandle(p.desc(), p.data);
  };
  w.Run();
  EXPECT_EQ(early, PCP_kNotConnection) << "seed " << w.seed();
  EXPECT_EQ(sh.result, PCP_kHaltedCode);
  EXPECT_TRUE(gone);
  EXPECT_EQ(again, PCP_kNoHandle);
  EXPECT_EQ(bad_wait, PCP_kNoHandle);
  EXPECT_EQ(bad_free, PCP_kNoHandle);
  EXPECT_EQ(halt_bad, PCP_kNoHandle);
  EXPECT_EQ(alloc_bad, PCP_kNoMemory);
}

}  // namespace
KV_PROGRAM_END
