// A world for the name service: a file server (its bindery takes the SAP broadcasts), Windows
// workstations with the NetWare client attached to it, and a listening station that records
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
    nw::FileServerConfig fs;
    fs.ports = {{kNameNet, net::Node::FromU64(1), {}}};
    server_ = std::make_unique<nw::FileServer>(&inet_, fs);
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

  // A Windows workstation attached to the file server; node 0x1B0000 + its number.
  nw::ClientStack& AddWorkstation(const std::string& name) {
    sim::Machine* m = world_.AddMachine({.name = name});
    net::Interface* iface =
        inet_.Attach(m, kNameNet, net::Node::FromU64(0x1B0001 + stations_.size()));
    nw::ClientSettings s;
    s.has_server = true;
    const net::IpxAddress a = server_->Address(0);
    s.server = nw::IpxAddress{a.network.b, a.node.b, 0};
    stations_.push_back(std::make_unique<nw::ClientStack>(inet_, *iface, s));
    nw::InstallClient(stations_.back().get());
    return *stations_.back();
  }

  // Runs bodies[i] as the loader task of workstation i, all at once, until every one ended.
  void Run(const std::vector<Body>& bodies) {
    ASSERT_EQ(bodies.size(), stations_.size());
    std::vector<std::unique_ptr<win::MemoryDos>> disks;
    size_t done = 0;
    for (size_t i = 0; i < bodies.size(); ++i) {
      disks.push_back(std::make_unique<win::MemoryDos>());
      disks.back()->AddDirectory("C:\\WINDOWS\\SYSTEM");
      nw::ClientStack* stack = stations_[i].get();
      win::MemoryDos* dos = disks.back().get();
      const Body* body = &bodies[i];
      stack->machine().Spawn("test", [&done, stack, dos, body] {
        win::StartSession(stack->machine(), win::Settings{}, dos);
        bool ended = false;
        win::StartTask("loader", [&] {
          (*body)(*stack);
          ended = true;
        });
        EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(36000)));
        win::EndSession();
        ++done;
      });
    }
    world_.RunUntil([&] { return done == bodies.size(); }, world_.Now() + sim::Sec(72000));
    EXPECT_EQ(done, bodies.size());
  }

  // Every frame of the network from now on into the pcap file `path`, until StopCapture.
  net::Status StartCapture(const std::string& path) { return inet_.StartCapture(path); }
  void StopCapture() { inet_.StopCapture(); }
  nw::FileServer& server() { return *server_; }
  const std::vector<SapFrame>& sap() const { return sap_; }
  sim::World& world() { return world_; }

 private:
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::World world_;
  net::Internetwork inet_;
  std::unique_ptr<nw::FileServer> server_;
  std::vector<std::unique_ptr<nw::ClientStack>> stations_;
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
