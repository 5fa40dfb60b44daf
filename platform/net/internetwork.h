// The IPX internetwork of a world: networks with link and fault settings, machines' network
// interfaces, routers between networks, partitions, counters, capture, and in host mode the
// link to the relay that carries frames between processes.
//
// Frames
//   An interface sends a whole IPX packet to an immediate node: the destination node on the
//   same network, a router's node, or FFFFFFFFFFFF for every other interface of the network.
//   The transmitter is busy while a frame is serialised at the link's bandwidth; the frame
//   arrives after that plus the link's latency plus any fault delay. Arrival at a machine is
//   a hardware event on it: the interface's receive handler runs at the machine's delivery
//   points with interrupts off. A frame to the interface's own node is looped back at once,
//   without touching the network (no capture, no faults, no serialisation).
//
// Routers
//   A frame sent to a router's node whose IPX destination network is another network is
//   forwarded as a world event: transport control + 1 (dropped on reaching 16), next hop from
//   the route table, sent on the router's port of the outgoing network. Routers never forward
//   frames sent to the broadcast node.
//
// Faults
//   Each network and each destination socket may drop, duplicate, reorder (hold a frame back
//   so later ones overtake) and delay frames; draws come from seeded streams, one per network
//   or socket and per kind, so traffic elsewhere does not shift them. Network faults apply on
//   every network a frame crosses; socket faults once, on the frame's first hop. A partition
//   between two machines drops every frame from one to the other, also through routers; it
//   is checked when the frame is sent towards its final receiver.
//
// Capture
//   Every frame put on a network is written to the capture, stamped with the calendar time at
//   which its transmission starts: frames later lost to a fault, a partition or a missing
//   receiver included (they left the sender). A duplicate shows as a second copy of the frame,
//   right after the first (one serialisation time later). A routed frame shows once per
//   network it crosses. Loopback frames and frames refused by Send never show.
//
// Host mode
//   In a host-mode world, JoinRelay() makes every interface a member of the relay; frames then
//   go to the relay over UDP after the fault draws and delays, and a receiver thread hands
//   arriving frames to the world with World::InjectWorld. Routers between networks live in the
//   relay then, not in the world.
//
// Threading: every call is made by the holder of the world's turn (a machine's code, a world
// event, or the controller between runs).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/address.h"
#include "platform/net/capture.h"
#include "platform/net/ipx_wire.h"
#include "platform/net/routing.h"
#include "platform/net/status.h"
#include "platform/net/udp.h"
#include "platform/sim/rng.h"
#include "platform/sim/time.h"
#include "platform/sim/world.h"

namespace net {

// --- Settings -------------------------------------------------------------------------------

struct LinkSettings {
  sim::Nanos latency_ns = 50 * sim::kNsPerUs;   // propagation and switching, per frame
  uint64_t bandwidth_bps = 10'000'000;          // 0: no serialisation time
  size_t max_packet = kIpxDefaultMaxPacket;     // IPX header and data, in bytes
};

// Thin Ethernet at 10 Mbit/s, the default.
constexpr LinkSettings kEthernet10Mbit{};

struct FaultSettings {
  double drop = 0;                              // probability a frame is lost
  double duplicate = 0;                         // probability a frame arrives twice
  double reorder = 0;                           // probability a frame is held back ...
  sim::Nanos reorder_hold_ns = sim::Ms(2);      // ... this long, so later frames overtake it
  double delay = 0;                             // probability a frame is delayed ...
  sim::Nanos delay_max_ns = 0;                  // ... by a uniform extra in [0, delay_max_ns]
  bool Any() const { return drop > 0 || duplicate > 0 || reorder > 0 || (delay > 0 && delay_max_ns > 0); }
};

// --- Counters -------------------------------------------------------------------------------

// Per network and per interface. A broadcast counts once as sent and once per receiver as
// delivered.
struct Counters {
  uint64_t sent = 0;                 // frames put on the network
  uint64_t bytes_sent = 0;
  uint64_t delivered = 0;            // frames handed to a receiver (machine or router)
  uint64_t bytes_delivered = 0;
  uint64_t loopback = 0;             // frames to the sender's own node
  uint64_t rejected = 0;             // refused by Send (too big, malformed)
  uint64_t dropped_fault = 0;
  uint64_t dropped_partition = 0;
  uint64_t dropped_no_receiver = 0;  // no interface with the immediate node
  uint64_t dropped_hop_limit = 0;    // a router saw transport control reach 16
  uint64_t dropped_no_route = 0;     // a router knew no way to the destination network
  uint64_t dropped_too_big = 0;      // a router's outgoing network takes smaller frames
  uint64_t duplicated = 0;
  uint64_t reordered = 0;
  uint64_t delayed = 0;
  uint64_t forwarded = 0;            // frames a router sent on (counted on the outgoing network)
  uint64_t Dropped() const {
    return dropped_fault + dropped_partition + dropped_no_receiver + dropped_hop_limit +
           dropped_no_route + dropped_too_big;
  }
};

class Internetwork;
class Interface;
class Router;

// The receive handler of an interface: runs on the interface's machine as a hardware event.
// `frame` (the whole IPX packet) is owned by the network and valid during the call only;
// `source` is the node of the last hop (the sender or a router).
using ReceiveHandler =
    std::function<void(Interface& iface, std::span<const uint8_t> frame, const Node& source)>;

// --- Interfaces -----------------------------------------------------------------------------

class Interface {
 public:
  NetworkNumber network() const { return network_; }
  Node node() const { return node_; }
  sim::Machine* machine() const { return machine_; }   // nullptr for a router's port
  Router* router() const { return router_; }           // nullptr for a machine's interface
  IpxAddress Address(uint16_t socket) const { return {network_, node_, socket}; }
  size_t max_packet() const;                            // the network's packet limit
  const Counters& counters() const { return counters_; }

  void SetReceiveHandler(ReceiveHandler handler) { handler_ = std::move(handler); }
  // Puts `packet` on the network towards `immediate`. kTooBig and kMalformed refuse it;
  // kOk means it left the interface (it may still be lost). The bytes are copied.
  Status Send(const Node& immediate, std::span<const uint8_t> packet);

 private:
  friend class Internetwork;
  Interface() = default;

  Internetwork* inet_ = nullptr;
  NetworkNumber network_;
  Node node_;
  sim::Machine* machine_ = nullptr;
  Router* router_ = nullptr;
  int port_ = -1;                      // index among the router's ports
  sim::Nanos tx_busy_until_ns_ = 0;    // the transmitter is sending until then
  ReceiveHandler handler_;
  Counters counters_;
};

// --- Routers --------------------------------------------------------------------------------

class Router {
 public:
  const std::string& name() const { return name_; }
  const std::vector<Interface*>& ports() const { return ports_; }
  uint64_t forwarded() const { return forwarded_; }

 private:
  friend class Internetwork;
  Router() = default;
  std::string name_;
  int index_ = -1;
  std::vector<Interface*> ports_;
  uint64_t forwarded_ = 0;
};

// The route from one network to another, as a station asks for it before sending.
using RouteInfo = Route;

// --- The internetwork -----------------------------------------------------------------------

class Internetwork {
 public:
  explicit Internetwork(sim::World* world);
  ~Internetwork();   // stops the capture and the relay link
  Internetwork(const Internetwork&) = delete;
  Internetwork& operator=(const Internetwork&) = delete;

  sim::World& world() const { return *world_; }

  // Networks. Attach() and AddRouter() create a network they name with the default link.
  void AddNetwork(NetworkNumber n, LinkSettings link = kEthernet10Mbit);   // or resets its link
  bool HasNetwork(NetworkNumber n) const { return networks_.count(n) != 0; }
  std::vector<NetworkNumber> Networks() const;
  Status SetLink(NetworkNumber n, LinkSettings link);
  Status SetFaults(NetworkNumber n, FaultSettings faults);
  const LinkSettings* Link(NetworkNumber n) const;
  const FaultSettings* Faults(NetworkNumber n) const;
  const Counters* NetworkCounters(NetworkNumber n) const;

  // Faults for every frame whose IPX destination socket is `socket`, on any network.
  void SetSocketFaults(uint16_t socket, FaultSettings faults);
  void ClearSocketFaults(uint16_t socket);

  // Interfaces. nullptr when the node is zero or broadcast or already on that network.
  Interface* Attach(sim::Machine* machine, NetworkNumber network, Node node);
  Interface* FindInterface(NetworkNumber network, Node node) const;

  // Routers. nullptr when a port's node is invalid or taken, or no port is given.
  Router* AddRouter(std::string name, const std::vector<std::pair<NetworkNumber, Node>>& ports);
  const std::vector<std::unique_ptr<Router>>& routers() const { return routers_; }
  // Next hop and router count from one network to another (unreachable: reachable false).
  RouteInfo Route(NetworkNumber from, NetworkNumber to);

  // Partitions between two machines (symmetric).
  void Partition(sim::Machine* a, sim::Machine* b);
  void Heal(sim::Machine* a, sim::Machine* b);
  bool Partitioned(const sim::Machine* a, const sim::Machine* b) const;

  // Capture of every frame to a pcap file (see the top of this file).
  Status StartCapture(const std::string& path);
  void StopCapture();
  uint64_t CapturedFrames() const { return capture_.frames(); }

  // Host mode: every interface joins the relay at "host:port"; from then on frames travel
  // through it. Blocks until the relay has admitted every interface (a few seconds at most).
  Status JoinRelay(const std::string& host_port);
  bool InRelay() const { return relay_fd_ >= 0; }

 private:
  friend class Interface;

  struct FaultStreams {
    sim::Rng drop, duplicate, reorder, delay;
  };
  struct Network {
    NetworkNumber number;
    LinkSettings link;
    FaultSettings faults;
    FaultStreams rng;
    Counters counters;
    std::vector<Interface*> members;   // in attach order
  };
  struct SocketFaults {
    FaultSettings faults;
    FaultStreams rng;
  };
  struct FaultDraw {
    bool drop = false;
    bool duplicate = false;
    bool reordered = false;
    bool delayed = false;
    sim::Nanos extra_ns = 0;
  };
  // A frame in flight: its bytes and how many holders it has (the send under way, pending
  // deliveries). A delivery pending on a machine or as a world event carries the receiving
  // interface, the last hop's node and the frame. A transfer puts a few frames on the wire
  // per packet, so both are kept for reuse instead of being allocated anew, and the events
  // capture only the delivery's pointer (stored inside the event, with no allocation of its
  // own). The pools own them: an event dropped with its machine leaves nothing behind.
  struct FrameBuf {
    std::vector<uint8_t> bytes;
    int holds = 0;
  };
  using Frame = FrameBuf*;
  struct Delivery {
    Internetwork* inet;
    Interface* to;
    Node source;
    Frame frame;
  };

  Network* GetNetwork(NetworkNumber n);
  Network* EnsureNetwork(NetworkNumber n);
  FaultStreams MakeStreams(const std::string& prefix) const;
  static void DrawFaults(const FaultSettings& f, FaultStreams& rng, FaultDraw* d);

  Frame NewFrame(std::span<const uint8_t> bytes);   // held once, by the caller
  void Release(Frame f);
  Delivery* NewDelivery(Interface* to, const Node& source, Frame frame);
  void Finish(Delivery* d);                          // releases its frame, kept for reuse

  Status SendFrom(Interface* from, const Node& immediate, std::span<const uint8_t> packet);
  void Transmit(Interface* from, const Node& immediate, Frame frame, bool first_hop);
  void DeliverAt(Interface* to, Interface* from, const Frame& frame, sim::Nanos at_ns, bool broadcast);
  void RaiseReceive(Interface* to, const Node& source, const Frame& frame, sim::Nanos at_ns);
  void RouterReceive(Interface* port, Frame frame);
  sim::Machine* OriginOf(const Frame& frame, Network* on, Interface* last_hop) const;
  void CaptureFrame(sim::Nanos at_ns, const Node& destination, const Node& source, const Frame& f);

  // Host mode.
  void RelaySend(NetworkNumber network, const Node& immediate, const Node& source,
                 std::span<const uint8_t> packet);
  void RelayJoin(Interface* iface);
  void RelayReceiverMain();
  void RelayArrival(NetworkNumber network, Node destination, Node source,
                    std::span<const uint8_t> packet);

  sim::World* world_;
  std::map<NetworkNumber, std::unique_ptr<Network>> networks_;
  std::vector<std::unique_ptr<Interface>> interfaces_;
  std::vector<std::unique_ptr<Router>> routers_;
  std::map<uint16_t, SocketFaults> socket_faults_;
  RouteTable routes_;
  bool routes_dirty_ = true;
  std::set<std::pair<uint32_t, uint32_t>> partitions_;   // machine ids, smaller first
  CaptureWriter capture_;
  std::vector<std::unique_ptr<FrameBuf>> frames_;
  std::vector<FrameBuf*> free_frames_;
  std::vector<std::unique_ptr<Delivery>> deliveries_;
  std::vector<Delivery*> free_deliveries_;

  int relay_fd_ = -1;
  udp::Endpoint relay_endpoint_;
  std::thread relay_rx_;
  std::atomic<bool> relay_stop_{false};
};

}  // namespace net
