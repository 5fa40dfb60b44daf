// The echo scenario's machines and layout, shared by the simulated and the host-mode runs:
// an echo server answering on the echo socket, clients sending numbered echo requests at an
// interval and timing the replies, and the printed report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/internetwork.h"
#include "platform/sim/machine.h"

namespace kvsim {

// --- The layout -----------------------------------------------------------------------------

constexpr uint16_t kEchoSocket = 0x0002;
constexpr uint16_t kClientSocket = 0x4000;
constexpr net::NetworkNumber kServerNet = net::NetworkNumber::FromU32(1);
constexpr net::NetworkNumber kLossyNet = net::NetworkNumber::FromU32(2);
constexpr net::Node kServerNode = net::Node::FromU64(0x020000000001);
constexpr net::Node kRouterNode1 = net::Node::FromU64(0x020000000010);   // on network 1
constexpr net::Node kRouterNode2 = net::Node::FromU64(0x020000000020);   // on network 2

struct ClientPlace {
  const char* name;
  net::NetworkNumber network;
  net::Node node;
};
constexpr ClientPlace kClients[] = {
    {"client-a", kServerNet, net::Node::FromU64(0x020000000002)},
    {"client-b", kLossyNet, net::Node::FromU64(0x020000000003)},
};

// --- Roles ----------------------------------------------------------------------------------

// What a client saw. Written on the client's machine, read by the controller after the run.
struct EchoStats {
  std::string name;
  net::IpxAddress self;
  net::IpxAddress server;
  int hops = 0;
  uint32_t sent = 0;
  uint32_t received = 0;
  uint32_t duplicates = 0;    // replies for a request already answered
  sim::Nanos rtt_min_ns = 0;
  sim::Nanos rtt_max_ns = 0;
  sim::Nanos rtt_sum_ns = 0;
  bool done = false;          // every request sent and the last reply timeout passed
};

struct ClientPlan {
  uint32_t count = 20;
  sim::Nanos interval_ns = sim::Ms(100);
  sim::Nanos timeout_ns = sim::Ms(1000);
  sim::Nanos start_ns = 0;    // delay before the first request
};

// Answers every echo request on kEchoSocket through the interface it came in on.
void StartEchoServer(net::Interface* iface);
// Spawns the client fiber on the interface's machine. `immediate` is the next hop towards
// the server; `stats` must outlive the run.
void StartEchoClient(net::Interface* iface, const net::Node& immediate, const net::IpxAddress& server,
                     int hops, const ClientPlan& plan, EchoStats* stats);

// --- Report ---------------------------------------------------------------------------------

std::string FormatClientHeader();
std::string FormatClientLine(const EchoStats& s);
std::string FormatMs(sim::Nanos ns);   // "12.345"

}  // namespace kvsim
