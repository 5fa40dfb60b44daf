// The stand-in's end of the packet transfer, met by a second end on a workstation that listens
// for the control connection as a pump does: pieces of every size class in both directions,
// whole streams under seeded loss, duplication and reordering, a peer that goes silent, and a
// halt.
#include "peers/tapeserver/transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/tests/fixture.h"

namespace tapeserver::testing {
namespace {

Bytes Pattern(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Sends `data` as a stream: pieces of `piece` bytes, then the end-of-stream message.
int SendStream(Transfer& t, const Bytes& data, size_t piece) {
  for (size_t at = 0; at < data.size(); at += piece) {
    const size_t n = std::min(piece, data.size() - at);
    if (int rc = t.SendPiece(0, std::span<const uint8_t>(data).subspan(at, n))) return rc;
  }
  static const uint8_t kEnd[12] = "TERMINATING";
  return t.SendPiece(kStreamFlagEnd | kStreamFlagNotData, kEnd);
}

// Receives a stream up to its end-of-stream message.
int ReceiveStream(Transfer& t, Bytes* data) {
  Bytes piece;
  for (;;) {
    uint16_t flags = 0;
    if (int rc = t.ReceivePiece(piece, &flags)) return rc;
    if (!(flags & kStreamFlagNotData)) data->insert(data->end(), piece.begin(), piece.end());
    if (flags & kStreamFlagEnd) return 0;
  }
}

class TransferTest : public StandInWorld {
 protected:
  void SetUp() override {
    ts_ = std::make_unique<TapeServer>(inet_, *server_);
    ASSERT_TRUE(ts_->ok()) << ts_->status();
    ws_ = AddWorkstation("pump", kNet2, 0x00001B00CC01);
    RunMs(10);
    ours_ = std::make_unique<Transfer>(ts_->ipx(), ts_->spx());
    peer_ = std::make_unique<Transfer>(ws_->ipx(), ws_->spx());
  }
  void TearDown() override {
    ours_.reset();
    peer_.reset();
    ts_.reset();
  }

  // Opens both ends and connects them (the stand-in establishes), then runs `mine` on the
  // server machine and `theirs` on the workstation until both return.
  void Run(std::function<void(Transfer&)> mine, std::function<void(Transfer&)> theirs,
           int64_t limit_s = 600) {
    bool peer_open = false, mine_done = false, theirs_done = false;
    ws_->machine().Spawn("peer", [&] {
      ASSERT_EQ(peer_->Open(), 0);
      peer_open = true;
      ASSERT_EQ(peer_->Accept(182 * 30), 0);
      theirs(*peer_);
      theirs_done = true;
    });
    world_.RunUntil([&] { return peer_open; }, world_.Now() + sim::Sec(5));
    ASSERT_TRUE(peer_open);
    ts_->ipx().machine().Spawn("ours", [&] {
      ASSERT_EQ(ours_->Open(), 0);
      ours_->SetPeerData(peer_->data_address());
      peer_->SetPeerData(ours_->data_address());
      ASSERT_EQ(ours_->Connect(peer_->control_address()), 0);
      mine(*ours_);
      mine_done = true;
    });
    world_.RunUntil([&] { return mine_done && theirs_done; }, world_.Now() + sim::Sec(limit_s));
    ASSERT_TRUE(mine_done && theirs_done) << "the transfer did not finish";
  }

  std::unique_ptr<TapeServer> ts_;
  nw::ClientStack* ws_ = nullptr;
  std::unique_ptr<Transfer> ours_;
  std::unique_ptr<Transfer> peer_;
};

// One piece of each size, each way: the bytes arrive whole, with their flags, and a piece that
// does not fill its last packet keeps its own length.
TEST_F(TransferTest, PiecesOfEverySizeTravelBothWays) {
  const size_t sizes[] = {1, 511, 512, 513, 8192, 16383, 16384};
  std::vector<Bytes> got_in, got_out;
  std::vector<uint16_t> flags_in;
  Run(
      [&](Transfer& t) {
        for (size_t n : sizes) {
          Bytes b;
          uint16_t f = 0;
          ASSERT_EQ(t.ReceivePiece(b, &f), 0) << n;
          got_in.push_back(b);
          flags_in.push_back(f);
        }
        for (size_t n : sizes) ASSERT_EQ(t.SendPiece(0, Pattern(n, 100 + n)), 0) << n;
      },
      [&](Transfer& t) {
        uint16_t f = 0;
        for (size_t n : sizes) ASSERT_EQ(t.SendPiece(n == 1 ? 2 : 0, Pattern(n, n)), 0) << n;
        for (size_t n : sizes) {
          Bytes b;
          ASSERT_EQ(t.ReceivePiece(b, &f), 0) << n;
          got_out.push_back(b);
        }
      });
  ASSERT_EQ(got_in.size(), std::size(sizes));
  ASSERT_EQ(got_out.size(), std::size(sizes));
  for (size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(got_in[i], Pattern(sizes[i], sizes[i])) << sizes[i];
    EXPECT_EQ(flags_in[i], sizes[i] == 1 ? 2 : 0) << sizes[i];
    EXPECT_EQ(got_out[i], Pattern(sizes[i], 100 + sizes[i])) << sizes[i];
  }
  EXPECT_EQ(ours_->counters().resend_passes, 0u);
  EXPECT_EQ(ours_->counters().incomplete_passes, 0u);
  EXPECT_EQ(ours_->counters().pauses, 0u) << "no loss, no throttle";
  EXPECT_EQ(ours_->throttle().level(), 0);
}

// The sending throttle's rule, piece by piece: what raises and lowers the level, the pauses
// each level makes, errors ignored, a reset.
TEST(SendThrottle, LevelsRiseWithLossAndFallAfterCleanRuns) {
  const uint32_t all = 0xFFFFFFFF;
  auto piece = [](SendThrottle& t, size_t packets, std::vector<uint32_t> masks, bool ok = true) {
    t.Start(packets);
    for (uint32_t m : masks) t.Miss(m);
    t.End(ok);
  };
  struct Case {
    const char* what;
    std::function<void(SendThrottle&)> run;
    int level;
  };
  const std::vector<Case> cases = {
      {"one resend pass of one packet", [&](SendThrottle& t) { piece(t, 32, {all & ~1u}); }, 0},
      {"two resend passes", [&](SendThrottle& t) { piece(t, 32, {all & ~3u, all & ~1u}); }, 1},
      {"a quarter and one missed", [&](SendThrottle& t) { piece(t, 8, {0xF8}); }, 1},
      {"a quarter missed", [&](SendThrottle& t) { piece(t, 8, {0xFC}); }, 0},
      {"an error: ignored", [&](SendThrottle& t) { piece(t, 32, {0, 0, 0}, false); }, 0},
      {"the fifth piece with one resend", [&](SendThrottle& t) { for (int i = 0; i < 5; ++i) piece(t, 32, {all & ~1u}); }, 1},
      {"four pieces with one resend", [&](SendThrottle& t) { for (int i = 0; i < 4; ++i) piece(t, 32, {all & ~1u}); }, 0},
      {"never above 15", [&](SendThrottle& t) { for (int i = 0; i < 40; ++i) piece(t, 32, {0, 0}); }, 15},
      {"down after 15 x 256 clean packets at level 1",
       [&](SendThrottle& t) {
         piece(t, 32, {0, 0});
         for (int i = 0; i < 120; ++i) piece(t, 32, {});   // 3840 packets: not more than 3840
       }, 1},
      {"... and one piece more",
       [&](SendThrottle& t) {
         piece(t, 32, {0, 0});
         for (int i = 0; i < 121; ++i) piece(t, 32, {});
       }, 0},
      {"reset", [&](SendThrottle& t) { piece(t, 32, {0, 0}); piece(t, 32, {0, 0}); t.Reset(); }, 0},
  };
  for (const Case& c : cases) {
    SendThrottle t;
    c.run(t);
    EXPECT_EQ(t.level(), c.level) << c.what;
  }
  // The pauses of a level: before every (packets + 1)-th packet since the start.
  auto pauses = [&](int level) {
    SendThrottle t;
    for (int i = 0; i < level; ++i) piece(t, 32, {0, 0});
    const uint16_t est = t.Start(32);
    std::vector<int> at;
    for (int i = 0; i < 32; ++i) {
      if (uint16_t p = t.Packet()) {
        EXPECT_EQ(p, SendThrottle::PauseAt(level));
        at.push_back(i);
      }
    }
    return std::make_pair(est, at);
  };
  EXPECT_EQ(pauses(0), std::make_pair(uint16_t{0}, std::vector<int>{}));
  EXPECT_EQ(pauses(1), std::make_pair(uint16_t{1}, std::vector<int>{16}));
  EXPECT_EQ(pauses(3), std::make_pair(uint16_t{3}, std::vector<int>{4, 9, 14, 19, 24, 29}));
  const auto [est15, at15] = pauses(15);
  EXPECT_EQ(est15, 200);
  EXPECT_EQ(at15.size(), 16u) << "before every second packet";
  EXPECT_EQ(at15.front(), 1);
}

TEST_F(TransferTest, PiecesOutsideOneToThirtyTwoPacketsAreRefused) {
  Run(
      [&](Transfer& t) {
        EXPECT_EQ(t.SendPiece(0, Bytes{}), kTransferBadPiece);
        EXPECT_EQ(t.SendPiece(0, Bytes(16385)), kTransferBadPiece);
        EXPECT_EQ(t.SendPiece(0, Bytes(3, 7)), 0);   // the transfer still works after them
      },
      [&](Transfer& t) {
        Bytes b;
        uint16_t f = 0;
        EXPECT_EQ(t.ReceivePiece(b, &f), 0);
        EXPECT_EQ(b, Bytes(3, 7));
      });
}

// Whole streams each way across the router under loss, duplicates and reordering (on the
// run's seed): nothing lost, nothing doubled, and the losses were really met.
TEST_F(TransferTest, StreamsSurviveLossDuplicationAndReordering) {
  ASSERT_EQ(inet_.SetFaults(kNet2, {.drop = 0.08, .duplicate = 0.05, .reorder = 0.05}),
            net::Status::kOk);
  const Bytes backup = Pattern(150000, 1);
  const Bytes restore = Pattern(99999, 2);
  Bytes got_backup, got_restore;
  Run(
      [&](Transfer& t) {
        ASSERT_EQ(ReceiveStream(t, &got_backup), 0);
        ASSERT_EQ(SendStream(t, restore, 16384), 0);
      },
      [&](Transfer& t) {
        ASSERT_EQ(SendStream(t, backup, 16384), 0);
        ASSERT_EQ(ReceiveStream(t, &got_restore), 0);
      });
  EXPECT_EQ(got_backup, backup);
  EXPECT_EQ(got_restore, restore);
  EXPECT_GT(ours_->counters().incomplete_passes + ours_->counters().resend_passes, 0u)
      << "no loss was met: the faults did not apply";
}

// Sending a restore stream under loss: the throttle slows the stand-in's sending down (its
// pauses are made and announced in the per-packet time) and the stream still arrives whole.
TEST_F(TransferTest, TheSenderSlowsDownWhenPacketsAreLost) {
  ASSERT_EQ(inet_.SetFaults(kNet2, {.drop = 0.08}), net::Status::kOk);
  const Bytes restore = Pattern(200000, 5);
  Bytes got;
  int peak = 0;
  Run(
      [&](Transfer& t) {
        for (size_t at = 0; at < restore.size(); at += 16384) {
          const size_t n = std::min<size_t>(16384, restore.size() - at);
          ASSERT_EQ(t.SendPiece(0, std::span<const uint8_t>(restore).subspan(at, n)), 0);
          peak = std::max(peak, t.throttle().level());
        }
        static const uint8_t kEnd[12] = "TERMINATING";
        ASSERT_EQ(t.SendPiece(kStreamFlagEnd | kStreamFlagNotData, kEnd), 0);
      },
      [&](Transfer& t) { ASSERT_EQ(ReceiveStream(t, &got), 0); });
  EXPECT_EQ(got, restore) << "seed " << seed_;
  EXPECT_GT(peak, 0) << "seed " << seed_;
  EXPECT_GT(ours_->counters().pauses, 0u);
}

// A peer that stops in the middle of a stream: the stand-in's wait ends with an error, not
// with a stream that looks whole.
TEST_F(TransferTest, APeerThatGoesSilentEndsTheReceiveWithAnError) {
  int rc = 0;
  Bytes got;
  Run(
      [&](Transfer& t) { rc = ReceiveStream(t, &got); },
      [&](Transfer& t) {
        ASSERT_EQ(t.SendPiece(0, Pattern(16384, 3)), 0);
        ASSERT_EQ(t.SendPiece(0, Pattern(16384, 4)), 0);
        t.Close();
      });
  EXPECT_NE(rc, 0);
  EXPECT_EQ(got.size(), 2u * 16384);
}

TEST_F(TransferTest, HaltEndsAWaitingReceive) {
  int rc = 0;
  bool halted = false;
  Run(
      [&](Transfer& t) {
        ts_->ipx().machine().Spawn("halter", [&] {
          ts_->ipx().RelinquishControl();
          t.Halt();
          halted = true;
        });
        Bytes b;
        uint16_t f;
        rc = t.ReceivePiece(b, &f);
      },
      [&](Transfer&) {});
  EXPECT_TRUE(halted);
  EXPECT_EQ(rc, kTransferHalted);
}

}  // namespace
}  // namespace tapeserver::testing
