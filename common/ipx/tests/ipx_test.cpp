// The adapter on two workstations of one simulated network: opening and closing, posted and
// waiting sends, listens, cancelling, an SPX request refused at once, the interval marker.
// Built twice: the Windows build, and the DOS build (KV_TARGET_DOS).
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ipx/gspxhlp.h"
#include "common/ipx/pcp_ecb.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/ipx/wire.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#ifdef KV_TARGET_DOS
#include "platform/dos/pc/bda.h"
#include "platform/dos/pc/pc.h"
#endif

namespace KV_PROGRAM_NS {
namespace {

// Exercises the adapter's calls end to end between two simulated workstations on one network. The
// fixture boots both machines, and each test runs its steps as programs on one of them at a time.
// Where two machines talk, the receiving side opens its socket and posts its listens before the
// sender's program starts. Posted work finishes later, so tests give way to the client until a
// handle's completed list fills, then check the lists, the completion codes and the bytes
// received. Handles and blocks are locals of the test body because they must outlast the program
// that posts them.
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
// Both bytes are 0x45, so the word is the same in either byte order.
constexpr uint16_t kSocketWord = 0x4545;

// A request block with one fragment of a full packet.
struct Block {
  PCP_tECB b{};
  uint8_t frag[nw::kIpxMaxPacket]{};
  // Starts from a blank block, so a reused one carries no in-use flag, completion code or routine
  // address from its last use. The descriptor points into this object's own `frag`, so a formatted
  // Block must not be copied or moved. The bytes in `frag` are left as they were.
  void Format(PCP_tHandle* h, uint16_t kind, uint16_t socket) {
    b = PCP_tECB{};
    b.owner = h;
    b.kind = kind;
    b.ecb.socketNumber = socket;
    b.ecb.fragmentCount = 1;
    b.ecb.fragmentDescriptor[0] = {frag, sizeof frag};
  }
};

std::vector<PCP_tECB*> Walk(PCP_tECB* list) {
  std::vector<PCP_tECB*> v;
  // The limit of 100 ends the walk if a damaged list loops back on itself.
  for (PCP_tECB* n = list; n && v.size() < 100; n = n->link) v.push_back(n);
  return v;
}

// GoogleTest builds a new fixture for each test, so client settings changed in one test do not
// reach the next.
class AdapterTest : public ::testing::Test {
 protected:
  AdapterTest() : seed_(sim::testing::TestSeed(5)), trace_(seed_), world_({.seed = seed_}),
                  inet_(&world_) {
    inet_.AddNetwork(kNet);
    a_ = Add("ws1", 0x1B0001);
    b_ = Add("ws2", 0x1B0002);
  }

  // A DOS workstation with the NetWare client, booted to its prompt.
  nw::ClientStack* Add(const std::string& name, uint64_t node) {
    boot::DosWorkstationSettings s;
    s.name = name;
    s.network = kNet;
    s.node = node;
    machines_.push_back(std::make_unique<boot::Workstation>(world_, &inet_, s));
    EXPECT_TRUE(machines_.back()->ok()) << machines_.back()->status();
    // `machines_` holds pointers to the workstations, so a client pointer handed out here stays
    // good when the vector grows.
    return machines_.back()->client();
  }

  // Runs `fn` on the workstation's machine until it returns.
  void On(nw::ClientStack* ws, const std::function<void()>& fn) {
    // A failed ASSERT inside `fn` returns from `fn` only: `done` is still set and the test body
    // goes on to its next step. The limit of 600 simulated seconds turns a program that never
    // returns into a failure here.
    bool done = false;
    ws->machine().Spawn("program", [&] {
      fn();
      done = true;
    });
    world_.RunUntil([&] { return done; }, world_.Now() + sim::Sec(600));
    ASSERT_TRUE(done);
  }

  // Lets the client work until `pred` holds (or about ten seconds of polls pass).
  static bool Until(const std::function<bool()>& pred) {
    for (int i = 0; i < 200; ++i) {
      if (pred()) return true;
      GSPXHLP_Relinquish();
    }
    // One last look, since the final Relinquish may have let the awaited event happen.
    return pred();
  }

  // Network and node of `ws` with the test socket.
  std::array<uint8_t, 12> AddressOf(nw::ClientStack* ws) {
    std::array<uint8_t, 12> a{};
    // Runs a program of its own, so tests call this before entering their own On block, not from
    // inside one.
    On(ws, [&] { GSPXHLP_GetInternetAddress(a.data()); });
    a[10] = static_cast<uint8_t>(kSocketWord & 0xFF);   // memory order = wire order
    a[11] = static_cast<uint8_t>(kSocketWord >> 8);
    return a;
  }

  // An IPX packet to `to` in `blk`, its immediate address filled by the adapter.
  void PrepareSend(Block& blk, PCP_tHandle* h, const std::array<uint8_t, 12>& to, uint8_t tag) {
    blk.Format(h, PCP_kKindIpxSend, kSocketWord);
    nw::IpxHeader hdr;
    hdr.packet_type = nw::kIpxTypePacketExchange;
    hdr.dest = nw::DecodeIpxAddress(to);
    nw::EncodeIpxHeader(hdr, blk.frag);
    // The tag is the packet's only data byte, by which the receiver can tell which send it got.
    blk.frag[nw::kIpxHeaderSize] = tag;
    // Cuts the full-size fragment that Format set down to the header and the tag.
    blk.b.ecb.fragmentDescriptor[0].size = nw::kIpxHeaderSize + 1;
    uint16_t ticks = 0;
    EXPECT_EQ(GSPXHLP_GetLocalTarget(&blk.b, to.data(), &ticks), 0);
    EXPECT_GE(ticks, 1);
  }

  // Member order matters: the seed is needed by the trace and the world, and the world by the
  // network. Destruction runs the other way, so the workstations go before the network and world
  // they were built on.
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::World world_;
  net::Internetwork inet_;
  std::vector<std::unique_ptr<boot::Workstation>> machines_;
  nw::ClientStack* a_ = nullptr;
  nw::ClientStack* b_ = nullptr;
};

#ifndef KV_TARGET_DOS
TEST_F(AdapterTest, OpenAndCloseFollowTheClientsAnswers) {
  struct Case {
    uint8_t init_result;
    int open;
  };
  // The answers 0xFF and 0x00 both let the adapter open, while 0x01 and 0xFE make it fail.
  for (const Case c : {Case{0xFF, 0}, Case{0x00, 0}, Case{0x01, GSPXHLP_kFailed},
                       Case{0xFE, GSPXHLP_kFailed}}) {
    a_->spx().settings().init_result = c.init_result;
    On(a_, [&] {
      EXPECT_EQ(GSPXHLP_Open(), c.open) << int{c.init_result};
      EXPECT_EQ(GSPXHLP_IsOpen(), c.open == 0);
      if (c.open == 0) {
        const uint32_t task = GSPXHLP_TaskId();
        EXPECT_EQ(GSPXHLP_Open(), GSPXHLP_kAlreadyOpen);
        EXPECT_EQ(GSPXHLP_TaskId(), task);   // unchanged by the second open
      }
      // Also runs after a failed open, so closing an adapter that never opened must succeed too.
      EXPECT_EQ(GSPXHLP_Close(), 0);
      EXPECT_EQ(GSPXHLP_Close(), 0);         // closed already
      EXPECT_FALSE(GSPXHLP_IsOpen());
    });
  }
  // The loop left the answer at 0xFE, which would make the next open fail.
  a_->spx().settings().init_result = nw::kSpxInstalled;
  // Makes the client refuse the end of the task, so that Close reports a failure.
  a_->spx().settings().end_task_result = 0x01;
  On(a_, [&] {
    ASSERT_EQ(GSPXHLP_Open(), 0);
    EXPECT_EQ(GSPXHLP_Close(), GSPXHLP_kFailed);
    EXPECT_FALSE(GSPXHLP_IsOpen());          // closed anyway
    EXPECT_EQ(GSPXHLP_TaskId(), 0u);
    EXPECT_EQ(GSPXHLP_Open(), 0);            // and open again
  });
}
#else
TEST_F(AdapterTest, OpenStartsIpxOnlyAndCloseDoesNothing) {
  On(a_, [&] {
    EXPECT_EQ(GSPXHLP_Open(), 0);
    EXPECT_EQ(GSPXHLP_Open(), 0);   // no test for an earlier open
    EXPECT_EQ(GSPXHLP_Close(), 0);
  });
  // In this build a missing IPX is what makes the open fail.
  a_->ipx().settings().installed = false;
  On(a_, [&] { EXPECT_EQ(GSPXHLP_Open(), GSPXHLP_kFailed); });
}
#endif

TEST_F(AdapterTest, PostedSendAndListenCompleteOntoTheirOwnersLists) {
  PCP_tHandle ha{}, hb{};
  Block listen, send;
  const std::array<uint8_t, 12> to = AddressOf(b_);
  On(b_, [&] {
    ASSERT_EQ(GSPXHLP_Open(), 0);
    uint16_t socket = kSocketWord;
    ASSERT_EQ(GSPXHLP_OpenSocket(&socket), 0);
    EXPECT_EQ(socket, kSocketWord);
    // Each side uses its own handle, so the lists checked below show the work of one machine only.
    listen.Format(&hb, PCP_kKindIpxReceive, socket);
    EXPECT_EQ(GSPXHLP_ListenForPacket(&listen.b), 0);
    EXPECT_NE(listen.b.ecb.ESRAddress, nullptr);   // the routine every post carries
    EXPECT_NE(listen.b.ecb.inUseFlag, 0);
    EXPECT_EQ(Walk(hb.posted), std::vector<PCP_tECB*>{&listen.b});
  });
  On(a_, [&] {
    ASSERT_EQ(GSPXHLP_Open(), 0);
    uint16_t socket = kSocketWord;
    ASSERT_EQ(GSPXHLP_OpenSocket(&socket), 0);
    PrepareSend(send, &ha, to, 0x5A);
    EXPECT_EQ(GSPXHLP_SendPacket(&send.b, GSPXHLP_kSendPosted), 0);
    // The post returns before the packet is done; the block changes lists only when its completion
    // is handled, so the test has to give way until then.
    EXPECT_TRUE(Until([&] { return ha.completed != nullptr; }));
    EXPECT_EQ(Walk(ha.completed), std::vector<PCP_tECB*>{&send.b});
    EXPECT_EQ(ha.posted, nullptr);
    EXPECT_EQ(send.b.ecb.completionCode, 0);
  });
  On(b_, [&] {
    EXPECT_TRUE(Until([&] { return hb.completed != nullptr; }));
    EXPECT_EQ(Walk(hb.completed), std::vector<PCP_tECB*>{&listen.b});
    EXPECT_EQ(hb.posted, nullptr);
    EXPECT_EQ(listen.b.ecb.completionCode, 0);
    // The tag arrives just behind the header, which ties the received packet to the one sent.
    EXPECT_EQ(listen.frag[nw::kIpxHeaderSize], 0x5A);
    EXPECT_EQ(GSPXHLP_CloseSocket(kSocketWord), 0);
  });
}

TEST_F(AdapterTest, SendInWaitingModeReturnsWithTheBlockReleasedAndUnlisted) {
  PCP_tHandle ha{}, hb{};
  Block listen, send;
  const std::array<uint8_t, 12> to = AddressOf(b_);
  On(b_, [&] {
    // The result is not checked here; a failed open would show up in the calls that follow.
    GSPXHLP_Open();
    uint16_t socket = kSocketWord;
    ASSERT_EQ(GSPXHLP_OpenSocket(&socket), 0);
    listen.Format(&hb, PCP_kKindIpxReceive, socket);
    // Only one listen is posted for the three packets sent below, so just one of them can land in
    // this block.
    GSPXHLP_ListenForPacket(&listen.b);
  });
  On(a_, [&] {
    GSPXHLP_Open();
    uint16_t socket = kSocketWord;
    ASSERT_EQ(GSPXHLP_OpenSocket(&socket), 0);
    for (int i = 0; i < 3; ++i) {
      // Formatting again clears the routine address, so the null check below shows that this very
      // send did not set it.
      PrepareSend(send, &ha, to, static_cast<uint8_t>(i));
      EXPECT_EQ(GSPXHLP_SendPacket(&send.b, 0), 0);
      EXPECT_EQ(send.b.ecb.inUseFlag, 0);
      EXPECT_EQ(send.b.ecb.completionCode, 0);
      EXPECT_EQ(send.b.ecb.ESRAddress, nullptr);   // the routine field is left alone
      // A waiting send has finished when the call returns, and the block must be on neither list,
      // which lets the loop use it again at once.
      EXPECT_EQ(ha.posted, nullptr);
      EXPECT_EQ(ha.completed, nullptr);
    }
  });
  On(b_, [&] {
    EXPECT_TRUE(Until([&] { return hb.completed != nullptr; }));
    EXPECT_EQ(listen.frag[nw::kIpxHeaderSize], 0);   // the first of the three
  });
}

TEST_F(AdapterTest, CancelTakesTheBlockBackFromIpx) {
  PCP_tHandle h{};
  Block listen;
  On(a_, [&] {
    GSPXHLP_Open();
    uint16_t socket = kSocketWord;
    ASSERT_EQ(GSPXHLP_OpenSocket(&socket), 0);
    listen.Format(&h, PCP_kKindIpxReceive, socket);
    GSPXHLP_ListenForPacket(&listen.b);
    EXPECT_EQ(GSPXHLP_CancelEvent(&listen.b), 0);
#ifndef KV_TARGET_DOS
    EXPECT_EQ(listen.b.ecb.inUseFlag, 0);   // released before the cancel returns
#else
    // Here the block may still be in use when the cancel returns, so the test polls for its
    // release.
    EXPECT_TRUE(Until([&] { return listen.b.ecb.inUseFlag == 0; }));
#endif
    EXPECT_EQ(listen.b.ecb.completionCode, nw::kEcbCancelled);
    // A cancelled block gets no routine call: it stays where the post put it, for the
    // owner that cancels it to take back.
    EXPECT_EQ(Walk(h.posted), std::vector<PCP_tECB*>{&listen.b});
    EXPECT_EQ(h.completed, nullptr);
    // A block no longer in use cannot be cancelled again; the client's answer comes back.
    EXPECT_NE(GSPXHLP_CancelEvent(&listen.b), 0);
  });
}

TEST_F(AdapterTest, ConnectionRequestRefusedAtOnceGivesACompletedBlock) {
  PCP_tHandle h{};
  Block est;
  const std::array<uint8_t, 12> to = AddressOf(b_);
  On(a_, [&] {
    ASSERT_EQ(GSPXHLP_Open(), 0);
    // The socket is not open: SPX refuses the request in the call itself.
    est.Format(&h, PCP_kKindSpxEstablish, 0x7777);
    // The destination goes straight into the packet header at its offset in the fragment; no full
    // header is encoded.
    std::copy(to.begin(), to.end(), est.frag + nw::kIpxOffDest);
    uint16_t conn = 0;
    // The call itself reports success and the refusal shows only in the block's completion code. A
    // caller therefore handles an immediate refusal the same way as a later one, by taking the
    // block from the completed list.
    EXPECT_EQ(GSPXHLP_EstablishConn(&est.b, 200, 1, &conn), 0);
    EXPECT_EQ(est.b.ecb.completionCode, nw::kEcbSocketNotOpen);
    EXPECT_EQ(est.b.ecb.inUseFlag, 0);
    EXPECT_EQ(h.posted, nullptr);
    EXPECT_EQ(Walk(h.completed), std::vector<PCP_tECB*>{&est.b});
  });
}

TEST_F(AdapterTest, SpxConnectionAndSequencedPacketsCompleteThroughTheRoutine) {
  PCP_tHandle ha{}, hb{};
  Block listen_conn, est, recv[2], send[2];
  const std::array<uint8_t, 12> to = AddressOf(b_);
  On(b_, [&] {
    ASSERT_EQ(GSPXHLP_Open(), 0);
    uint16_t socket = kSocketWord;
    ASSERT_EQ(GSPXHLP_OpenSocket(&socket), 0);
    // One receive block for each of the two packets the other side will send.
    for (Block& r : recv) {
      r.Format(&hb, PCP_kKindSpxReceive, socket);
      EXPECT_EQ(GSPXHLP_ListenSeqPacket(&r.b), 0);
    }
    listen_conn.Format(&hb, PCP_kKindSpxListenConn, socket);
    // 42 bytes hold the header alone. The data sends below use 43, which puts their single data
    // byte at offset 42.
    listen_conn.b.ecb.fragmentDescriptor[0].size = 42;
    EXPECT_EQ(GSPXHLP_ListenForConn(&listen_conn.b, 200, 1), 0);
    // Two receives and the connection listen.
    EXPECT_EQ(Walk(hb.posted).size(), 3u);
  });
  uint16_t conn = 0;
  On(a_, [&] {
    ASSERT_EQ(GSPXHLP_Open(), 0);
    uint16_t socket = kSocketWord;
    ASSERT_EQ(GSPXHLP_OpenSocket(&socket), 0);
    est.Format(&ha, PCP_kKindSpxEstablish, socket);
    est.b.ecb.fragmentDescriptor[0].size = 42;
    std::copy(to.begin(), to.end(), est.frag + nw::kIpxOffDest);
    EXPECT_EQ(GSPXHLP_EstablishConn(&est.b, 200, 1, &conn), 0);
    EXPECT_TRUE(Until([&] { return ha.completed != nullptr; }));
    ASSERT_EQ(Walk(ha.completed), std::vector<PCP_tECB*>{&est.b});
    EXPECT_EQ(est.b.ecb.completionCode, 0);
    // Drops the establish block from the list so that the count below covers the two sends only.
    ha.completed = nullptr;
    for (int i = 0; i < 2; ++i) {
      // The socket is left at 0 because the send is addressed by the connection id instead.
      send[i].Format(&ha, PCP_kKindSpxSend, 0);
      send[i].frag[42] = static_cast<uint8_t>(0xA0 + i);
      send[i].b.ecb.fragmentDescriptor[0].size = 43;
      EXPECT_EQ(GSPXHLP_SendSeqPacket(conn, &send[i].b), 0);
    }
    EXPECT_TRUE(Until([&] { return Walk(ha.completed).size() == 2; }));
    // SPX completions keep their order at the tail.
    EXPECT_EQ(Walk(ha.completed), (std::vector<PCP_tECB*>{&send[0].b, &send[1].b}));
  });
  On(b_, [&] {
    // The connection listen and both receives, all posted by the earlier program on this machine.
    EXPECT_TRUE(Until([&] { return Walk(hb.completed).size() == 3; }));
    const std::vector<PCP_tECB*> done = Walk(hb.completed);
    ASSERT_EQ(done.size(), 3u);
    // The connection has to exist before data can arrive on it, and SPX blocks queue at the tail,
    // so the listen block comes first.
    EXPECT_EQ(done[0], &listen_conn.b);
    EXPECT_EQ(listen_conn.b.ecb.completionCode, 0);
    EXPECT_NE(nw::EcbWorkspaceWord(listen_conn.b.ecb), 0);   // the new connection's id
    // The receives are filled in the order they were posted: the first packet, 0xA0, in the first
    // block and 0xA1 in the second.
    EXPECT_EQ(recv[0].frag[42], 0xA0);
    EXPECT_EQ(recv[1].frag[42], 0xA1);
    EXPECT_EQ(hb.posted, nullptr);
    uint8_t status[44] = {};
    EXPECT_EQ(GSPXHLP_GetConnStatus(nw::EcbWorkspaceWord(listen_conn.b.ecb), status), 0);
    EXPECT_EQ(GSPXHLP_AbortConn(nw::EcbWorkspaceWord(listen_conn.b.ecb)), 0);
  });
}

TEST_F(AdapterTest, IntervalMarkerCountsTicks) {
  On(a_, [&] {
#ifdef KV_TARGET_DOS
    dos::Pc* pc = dos::ThisPc();
#endif
    GSPXHLP_Open();
    const uint32_t t0 = GSPXHLP_IntervalMarker();
    const sim::Nanos start = a_->machine().Now();
    while (a_->machine().Now() - start < sim::Sec(2)) a_->machine().IdlePoll();
    const uint32_t t1 = GSPXHLP_IntervalMarker();
    // Keeping 16 bits of the difference gives the right count even when the low word wraps: from
    // 0xFFF0 to 0x10014 is 0x24, or 36 ticks.
    const int16_t d = static_cast<int16_t>(static_cast<uint16_t>(t1 - t0));
    // The PC timer ticks about 18.2 times a second, so two seconds give about 36.4; the range
    // leaves room for where in a tick each reading falls.
    EXPECT_GE(d, 35);
    EXPECT_LE(d, 38);
#ifdef KV_TARGET_DOS
    // In the DOS build the marker is the BIOS tick count itself. It is compared right after the
    // second reading, before the machine is polled again.
    EXPECT_EQ(t1, pc->mem().Read32(dos::kBdaSeg, dos::kBdaTicks));
#endif
  });
}

}  // namespace
}  // namespace KV_PROGRAM_NS
