// A world for the stand-in's tests: two networks joined by the file server, workstations
// booted from DOS with the NetWare client, a seed that a failing test prints, and a way to run a scripted
// caller on a workstation. Requests are written here byte by byte, independently of the RPC
// run time, so the stand-in's encoding meets a second reading of the format.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace tapeserver::testing {

using Bytes = std::vector<uint8_t>;

constexpr net::NetworkNumber kNet1 = net::NetworkNumber::FromU32(0x00000010);
constexpr net::NetworkNumber kNet2 = net::NetworkNumber::FromU32(0x00000020);
constexpr uint64_t kFsNode1 = 0x00001B000001;
constexpr uint64_t kFsNode2 = 0x00001B000002;

// The fewest two's-complement bytes of a signed value, as an INTEGER element.
inline Bytes Int(int32_t v) {
  Bytes b;
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  while (b.size() > 1 && ((b[0] == 0x00 && b[1] < 0x80) || (b[0] == 0xFF && b[1] >= 0x80)))
    b.erase(b.begin());
  b.insert(b.begin(), {0x02, static_cast<uint8_t>(b.size())});
  return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A call header {id, procedure, version, release, program} and the argument elements.
inline Bytes Request(int32_t id, int16_t procedure, Bytes args = {}, int16_t version = 0,
                     int16_t release = 0, int16_t program = 1202) {
  Bytes body = Cat({Int(id), Int(procedure), Int(version), Int(release), Int(program)});
  Bytes h = {0x30, static_cast<uint8_t>(body.size())};
  return Cat({h, body, args});
}

// A reply header {id, status} with a one-byte definite length, and the elements.
inline Bytes Reply(int32_t id, int16_t status, Bytes elements = {}) {
  Bytes body = Cat({Int(id), Int(status)});
  Bytes h = {0x30, static_cast<uint8_t>(body.size())};
  return Cat({h, body, elements});
}

inline std::string Hex(const Bytes& b, size_t max = 64) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < b.size() && i < max; ++i) {
    std::snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
    s += t;
  }
  if (b.size() > max) s += " ... (" + std::to_string(b.size()) + " bytes)";
  return s;
}

class StandInWorld : public ::testing::Test {
 protected:
  StandInWorld() : seed_(sim::testing::TestSeed(7)), trace_(seed_), world_({.seed = seed_}),
                   inet_(&world_) {
    inet_.AddNetwork(kNet1);
    inet_.AddNetwork(kNet2);
    file_server_ = std::make_unique<boot::FileServerMachine>(
        inet_, boot::FileServerSettings{.networks = {kNet1, kNet2}, .nodes = {kFsNode1, kFsNode2}});
    EXPECT_TRUE(file_server_->ok()) << file_server_->status();
    server_ = &file_server_->server();
  }

  // A machine booted from its description, attached to the file server.
  boot::Workstation& AddMachine(boot::DosWorkstationSettings s) {
    s.server = server_;
    machines_.push_back(std::make_unique<boot::Workstation>(world_, &inet_, std::move(s)));
    EXPECT_TRUE(machines_.back()->ok()) << machines_.back()->status();
    return *machines_.back();
  }
  boot::Workstation& AddMachine(boot::WindowsWorkstationSettings s) {
    s.dos.server = server_;
    machines_.push_back(std::make_unique<boot::Workstation>(world_, &inet_, std::move(s)));
    EXPECT_TRUE(machines_.back()->ok()) << machines_.back()->status();
    return *machines_.back();
  }

  // A DOS workstation with the NetWare client, at its prompt.
  nw::ClientStack* AddWorkstation(const std::string& name, net::NetworkNumber net, uint64_t node) {
    boot::DosWorkstationSettings s;
    s.name = name;
    s.network = net;
    s.node = node;
    return AddMachine(s).client();
  }

  // Runs `fn` on the workstation's machine until it returns (at most 10 virtual minutes).
  void On(nw::ClientStack* ws, std::function<void()> fn) {
    bool done = false;
    ws->machine().Spawn("caller", [&] {
      fn();
      done = true;
    });
    world_.RunUntil([&] { return done; }, world_.Now() + sim::Sec(600));
    ASSERT_TRUE(done) << "the caller did not finish";
  }

  void RunMs(int64_t ms) { world_.RunFor(sim::Ms(ms)); }

  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::World world_;
  net::Internetwork inet_;
  std::unique_ptr<boot::FileServerMachine> file_server_;
  nw::FileServer* server_ = nullptr;
  std::vector<std::unique_ptr<boot::Workstation>> machines_;
};

}  // namespace tapeserver::testing
