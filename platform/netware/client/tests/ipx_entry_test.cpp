// The register-level entry: found through INT 2Fh, blocks in DOS memory, routines called
// far at interrupt time after the block's fields are written.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "platform/dos/pc/pc.h"
#include "platform/dos/shell/command.h"
#include "platform/netware/client/doslib.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/ipx_entry.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/client/stack.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace nw {
namespace {

constexpr net::NetworkNumber kNet1 = net::NetworkNumber::FromU32(1);
constexpr uint16_t kSeg = 0x3000;

// Writes a 48-byte block at kSeg:off with the given routine and fragments.
void WriteEcb(dos::Memory& mem, uint16_t off, dos::FarPtr esr, uint16_t socket_word,
              std::vector<std::pair<uint16_t, uint16_t>> frags) {
  for (size_t i = 0; i < kEcbSize; ++i) mem.Write8(kSeg, static_cast<uint16_t>(off + i), 0);
  mem.WriteFar(kSeg, static_cast<uint16_t>(off + kEcbOffEsr), esr);
  mem.Write16(kSeg, static_cast<uint16_t>(off + kEcbOffSocket), socket_word);
  mem.Write16(kSeg, static_cast<uint16_t>(off + kEcbOffFragmentCount),
              static_cast<uint16_t>(frags.size()));
  for (size_t i = 0; i < frags.size(); ++i) {
    const uint16_t d = static_cast<uint16_t>(off + kEcbOffFragments + i * kEcbFragmentDescSize);
    mem.WriteFar(kSeg, d, dos::FarPtr{frags[i].first, kSeg});
    mem.Write16(kSeg, static_cast<uint16_t>(d + 4), frags[i].second);
  }
}

TEST(IpxEntry, ResidentProgramReceivesSchedulesAndCancelsThroughRegisters) {
  const uint64_t seed = sim::testing::TestSeed(9);
  sim::testing::SeedTrace trace(seed);
  sim::World world({.seed = seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet1);
  sim::Machine* dosm = world.AddMachine({.name = "dos"});
  sim::Machine* winm = world.AddMachine({.name = "win"});
  ClientStack dos_stack(inet, *inet.Attach(dosm, kNet1, net::Node::FromU64(0x1B0001)));
  ClientStack win_stack(inet, *inet.Attach(winm, kNet1, net::Node::FromU64(0x1B0002)));
  InstallClient(&dos_stack);
  InstallClient(&win_stack);

  struct Seen {
    int calls = 0;
    uint16_t es = 0, si = 0;
    uint8_t in_use = 0xAA;
    bool interrupts = true;
    uint64_t tick = 0;
  };
  Seen rx_seen, ev_seen, cancel_seen;
  bool ready = false, done = false;
  uint64_t scheduled_at = 0;
  std::vector<uint8_t> sent(155);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 3);

  dosm->Spawn("kvtsr", [&] {
    dos::Pc* pc = dos::PowerOn(*dosm);
    IpxRegisterEntry entry(*pc, dos_stack);
    dos::Memory& mem = pc->mem();
    auto routine = [&](Seen* s) {
      return pc->RegisterHandler(0x2000, [pc, s](dos::Regs& r) {
        ++s->calls;
        s->es = r.es;
        s->si = r.si;
        s->in_use = pc->mem().Read8(r.es, static_cast<uint16_t>(r.si + kEcbOffInUse));
        s->interrupts = pc->InterruptsEnabled();
        s->tick = sim::ThisMachine()->Ticks();
      });
    };
    dos::Regs r;
    r.ax = 0x7A00;
    pc->Int(0x2F, r);
    ASSERT_EQ(r.al(), 0xFF);
    const dos::FarPtr drv{r.di, r.es};
    auto call = [&](dos::Regs& q) { pc->CallFar(drv, q); };

    r = dos::Regs{};
    r.bx = 0x00;
    r.set_al(0xFF);
    r.dx = 0xD383;   // 83 D3
    call(r);
    ASSERT_EQ(r.al(), 0);
    EXPECT_EQ(r.dx, 0xD383);
    // The socket is the node's: the client library of the same machine cannot take it.
    uint16_t again = 0xD383;
    EXPECT_EQ(nwipxspx::IPXOpenSocket(0, &again, 0xFF), kSocketAlreadyOpen);

    // A listen over a 58-byte header fragment and a 155-byte data fragment.
    WriteEcb(mem, 0x0100, routine(&rx_seen), 0xD383, {{0x0200, 58}, {0x0300, 155}});
    r = dos::Regs{};
    r.bx = 0x04;
    r.es = kSeg;
    r.si = 0x0100;
    call(r);
    EXPECT_EQ(r.al(), 0);
    EXPECT_NE(mem.Read8(kSeg, 0x0100 + kEcbOffInUse), 0);
    // A listen to cancel: FCh, no routine.
    WriteEcb(mem, 0x0500, routine(&cancel_seen), 0xD383, {{0x0600, 100}});
    r.bx = 0x04;
    r.si = 0x0500;
    call(r);
    r.bx = 0x06;
    r.si = 0x0500;
    call(r);
    EXPECT_EQ(r.al(), 0);
    // An event in 1092 ticks.
    WriteEcb(mem, 0x0400, routine(&ev_seen), 0xD383, {});
    r.bx = 0x05;
    r.si = 0x0400;
    r.ax = 1092;
    scheduled_at = dosm->Ticks();
    call(r);
    ready = true;
    while (mem.Read8(kSeg, 0x0100 + kEcbOffInUse) || mem.Read8(kSeg, 0x0400 + kEcbOffInUse) ||
           mem.Read8(kSeg, 0x0500 + kEcbOffInUse)) {
      r.bx = 0x0A;
      call(r);
    }
    EXPECT_EQ(mem.Read8(kSeg, 0x0100 + kEcbOffCompletion), 0);
    EXPECT_EQ(GetBe16(std::span<const uint8_t>({mem.Read8(kSeg, 0x0202), mem.Read8(kSeg, 0x0203)}), 0),
              213);
    for (size_t i = 0; i < 155; ++i) {
      ASSERT_EQ(mem.Read8(kSeg, static_cast<uint16_t>(0x0300 + i)), sent[i]) << i;
    }
    // The last hop in the immediate address.
    EXPECT_EQ(mem.Read8(kSeg, 0x0100 + kEcbOffImmediate + 5), 0x02);
    EXPECT_EQ(mem.Read8(kSeg, 0x0500 + kEcbOffCompletion), kEcbCancelled);
    // The address function.
    r.bx = 0x09;
    r.si = 0x0700;
    call(r);
    EXPECT_EQ(mem.Read8(kSeg, 0x0703), 1);
    EXPECT_EQ(mem.Read8(kSeg, 0x0709), 1);
    EXPECT_EQ(entry.PendingBlocks(), 0u);
    done = true;
  });
  winm->Spawn("sender", [&] {
    while (!ready) winm->IdlePoll();
    std::vector<uint8_t> head(58, 0);
    IpxHeader h;
    h.packet_type = 4;
    h.dest = IpxAddress{kNet1.b, dos_stack.iface().node().b, 0x83D3};
    EncodeIpxHeader(h, head);
    ECB e;
    std::memcpy(e.immediateAddress, h.dest.node.data(), 6);
    e.fragmentCount = 2;
    e.fragmentDescriptor[0] = {head.data(), 58};
    e.fragmentDescriptor[1] = {sent.data(), 155};
    nwipxspx::IPXSendPacket(0, &e);
  });
  world.RunUntil([&] { return done; }, sim::Sec(120));
  ASSERT_TRUE(done);
  for (Seen* s : {&rx_seen, &ev_seen}) {
    EXPECT_EQ(s->calls, 1);
    EXPECT_EQ(s->es, kSeg);
    EXPECT_EQ(s->in_use, 0);
    EXPECT_FALSE(s->interrupts);
  }
  EXPECT_EQ(rx_seen.si, 0x0100);
  EXPECT_EQ(ev_seen.tick, scheduled_at + 1092);
  EXPECT_EQ(cancel_seen.calls, 0);
}

// A booted DOS workstation: the driver installed after boot sits in the kernel's INT 2Fh
// chain, below a resident program that hooks INT 2Fh later; a block posted again while
// pending is withdrawn, not completed twice; blocks still pending when the workstation's
// client goes are withdrawn without touching DOS memory.
TEST(DosWorkstation, InstalledDriverIsFoundThroughTheKernelsInt2FChain) {
  const uint64_t seed = sim::testing::TestSeed(13);
  sim::testing::SeedTrace trace(seed);
  char tmpl[] = "/tmp/kvnwdosXXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  sim::World world({.seed = seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet1);
  sim::Machine* dosm = world.AddMachine({.name = "dos"});
  sim::Machine* winm = world.AddMachine({.name = "win"});
  ClientStack dos_stack(inet, *inet.Attach(dosm, kNet1, net::Node::FromU64(0x1B0001)));
  ClientStack win_stack(inet, *inet.Attach(winm, kNet1, net::Node::FromU64(0x1B0002)));
  InstallClient(&win_stack);

  int routine_calls = 0;
  uint8_t routine_code = 0xAA;
  bool ready = false, done = false;
  dosm->Spawn("boot", [&] {
    dos::BootConfig cfg;
    cfg.dos.drives[2].kind = dos::DriveKind::kFixed;
    cfg.dos.drives[2].host_dir = root;
    dos::Pc* pc = dos::Boot(*dosm, cfg);
    EXPECT_EQ(CurrentClient(), nullptr);
    EXPECT_EQ(doslib::IPXInitialize(), doslib::kIpxNotInstalled);
    IpxRegisterEntry* entry = InstallDosIpx(dos_stack);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(InstallDosIpx(dos_stack), entry);   // once per workstation
    EXPECT_EQ(CurrentClient(), &dos_stack);
    EXPECT_EQ(doslib::IPXInitialize(), 0);

    // A resident program hooks INT 2Fh after the driver, chaining on, as KVTSR does.
    const dos::FarPtr below = pc->GetVector(0x2F);
    int resident_calls = 0;
    pc->SetVector(0x2F, pc->RegisterHandler(0x2500, [&, below](dos::Regs& r) {
      ++resident_calls;
      pc->CallFar(below, r);
    }));
    dos::Regs r;
    r.ax = 0x7A00;
    pc->Int(0x2F, r);
    ASSERT_EQ(r.al(), 0xFF);
    EXPECT_EQ(resident_calls, 1);
    const dos::FarPtr drv{r.di, r.es};
    EXPECT_EQ(drv.seg, entry->entry().seg);
    EXPECT_EQ(drv.off, entry->entry().off);
    r = dos::Regs{};
    r.ax = 0x1600;   // not the driver's: DOS's handler at the chain's end leaves AL 00h
    pc->Int(0x2F, r);
    EXPECT_EQ(r.al(), 0x00);

    dos::Memory& mem = pc->mem();
    const dos::FarPtr routine = pc->RegisterHandler(0x2000, [&](dos::Regs& q) {
      ++routine_calls;
      routine_code = mem.Read8(q.es, static_cast<uint16_t>(q.si + kEcbOffCompletion));
    });
    r = dos::Regs{};
    r.bx = 0x00;
    r.set_al(0xFF);
    r.dx = 0xD383;
    pc->CallFar(drv, r);
    ASSERT_EQ(r.al(), 0);
    // The socket belongs to the node: the DOS client library sees it taken.
    uint16_t again = 0xD383;
    EXPECT_EQ(doslib::IPXOpenSocket(&again, 0xFF), kSocketAlreadyOpen);
    // The same listen posted twice while pending, and a second listen that stays posted.
    WriteEcb(mem, 0x0100, routine, 0xD383, {{0x0200, 58}, {0x0300, 155}});
    for (int i = 0; i < 2; ++i) {
      r = dos::Regs{};
      r.bx = 0x04;
      r.es = kSeg;
      r.si = 0x0100;
      pc->CallFar(drv, r);
      EXPECT_EQ(r.al(), 0);
    }
    WriteEcb(mem, 0x0500, routine, 0xD383, {{0x0600, 100}});
    r.si = 0x0500;
    pc->CallFar(drv, r);
    EXPECT_EQ(entry->PendingBlocks(), 2u);
    ready = true;
    while (mem.Read8(kSeg, 0x0100 + kEcbOffInUse)) {
      r = dos::Regs{};
      r.bx = 0x0A;
      pc->CallFar(drv, r);
    }
    // Let anything a withdrawn posting might still owe arrive.
    for (int i = 0; i < 20; ++i) {
      r.bx = 0x0A;
      pc->CallFar(drv, r);
    }
    EXPECT_EQ(mem.Read8(kSeg, 0x0202), 0);   // the length, high byte first: 213
    EXPECT_EQ(mem.Read8(kSeg, 0x0203), 213);
    EXPECT_NE(mem.Read8(kSeg, 0x0500 + kEcbOffInUse), 0);
    EXPECT_EQ(entry->PendingBlocks(), 1u);
    done = true;
  });
  winm->Spawn("sender", [&] {
    while (!ready) winm->IdlePoll();
    std::vector<uint8_t> head(58, 0), data(155, 0x42);
    IpxHeader h;
    h.packet_type = 4;
    h.dest = IpxAddress{kNet1.b, dos_stack.iface().node().b, 0x83D3};
    EncodeIpxHeader(h, head);
    ECB e;
    std::memcpy(e.immediateAddress, h.dest.node.data(), 6);
    e.fragmentCount = 2;
    e.fragmentDescriptor[0] = {head.data(), 58};
    e.fragmentDescriptor[1] = {data.data(), 155};
    nwipxspx::IPXSendPacket(0, &e);
  });
  world.RunUntil([&] { return done; }, sim::Sec(60));
  ASSERT_TRUE(done);
  EXPECT_EQ(routine_calls, 1);
  EXPECT_EQ(routine_code, kEcbOk);
  std::filesystem::remove_all(root);
  // The stacks go before the world, from this thread, with the block at 0500h still posted.
}

}  // namespace
}  // namespace nw
