// A world for the name service: a file server (its bindery takes the SAP broadcasts), Windows
// workstations booted from DOS with the NetWare client attached to it, and a listening station that records
// every frame sent to the SAP socket. Each workstation's body runs as its loader task; all
// bodies run at once, on a seed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netlib/nltrans/nltrans.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"

namespace nltrans::testing {

inline constexpr net::NetworkNumber kNameNet = net::NetworkNumber::FromU32(0x20);

// A frame seen on socket 04 52: when it arrived (world time) and its IPX packet.
struct SapFrame {
  sim::Nanos at_ns = 0;
  std::vector<uint8_t> packet;
};

class NameWorld {
 public:
  using Body = std::function<void(nw::ClientStack&)>;

  NameWorld() : seed_(sim::testing::TestSeed(11)), trace_(seed_), world_({.seed = seed_}),
                inet_(&world_) {
    inet_.AddNetwork(kNameNet);
    server_ = std::make_unique<boot::FileServerMachine>(inet_, boot::FileServerSettings{.networks = {kNameNet}});
    EXPECT_TRUE(server_->ok()) << server_->status();
    sim::Machine* sniffer = world_.AddMachine({.name = "sniffer"});
    net::Interface* iface = inet_.Attach(sniffer, kNameNet, net::Node::FromU64(0x5A0001));
    iface->SetReceiveHandler([this](net::Interface& i, std::span<const uint8_t> frame,
                                    const net::Node&) {
      if (frame.size() >= 30 && frame[16] == 0x04 && frame[17] == 0x52) {
        sap_.push_back({i.machine()->Now(), {frame.begin(), frame.end()}});
      }
    });
  }

  // A Windows workstation booted from DOS, attached to the file server; node 0x1B0000 + its
  // number. Its loader task waits for Run.
  nw::ClientStack& AddWorkstation(const std::string& name) {
    const size_t i = stations_.size();
    boot::WindowsWorkstationSettings s;
    s.dos.name = name;
    s.dos.network = kNameNet;
    s.dos.node = 0x1B0001 + i;
    s.dos.server = &server_->server();
    s.win.on_started = [this, i] {
      win::WaitFromOutside([&] { return bodies_ != nullptr; });
      nw::ClientStack* stack = stations_[i]->client();
      const Body* body = &(*bodies_)[i];
      bool ended = false;
      win::StartTask("loader", [&] {
        (*body)(*stack);
        ended = true;
      });
      EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(36000)));
      win::EndSession();
      ++done_;
    };
    stations_.push_back(std::make_unique<boot::Workstation>(world_, &inet_, s));
    EXPECT_TRUE(stations_.back()->ok()) << stations_.back()->status();
    return *stations_.back()->client();
  }

  // Runs bodies[i] as the loader task of workstation i, all at once, until every one ended.
  void Run(const std::vector<Body>& bodies) {
    ASSERT_EQ(bodies.size(), stations_.size());
    bodies_ = &bodies;
    world_.RunUntil([&] { return done_ == bodies.size(); }, world_.Now() + sim::Sec(72000));
    EXPECT_EQ(done_, bodies.size());
    bodies_ = nullptr;
  }

  // Every frame of the network from now on into the pcap file `path`, until StopCapture.
  net::Status StartCapture(const std::string& path) { return inet_.StartCapture(path); }
  void StopCapture() { inet_.StopCapture(); }
  nw::FileServer& server() { return server_->server(); }
  const std::vector<SapFrame>& sap() const { return sap_; }
  sim::World& world() { return world_; }

 private:
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::World world_;
  net::Internetwork inet_;
  std::unique_ptr<boot::FileServerMachine> server_;
  std::vector<std::unique_ptr<boot::Workstation>> stations_;
  const std::vector<Body>* bodies_ = nullptr;
  size_t done_ = 0;
  std::vector<SapFrame> sap_;
};

// Lets `ms` milliseconds of the machine's time pass, yielding to the network meanwhile.
inline void Pass(uint32_t ms) {
  const win::DWORD start = win::GetTickCount();
  while (win::GetTickCount() - start < ms) nw::nwipxspx::IPXRelinquishControl();
}

// Waits (yielding) until `done` holds.
inline void Await(const std::function<bool()>& done) {
  while (!done()) nw::nwipxspx::IPXRelinquishControl();
}

}  // namespace nltrans::testing
