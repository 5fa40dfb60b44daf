// The IPX driver of one machine (one node): its socket table shared by every task of the
// machine, datagram send and receive through event control blocks, cancel, scheduled
// events, the interval marker, local targets, and the completion of blocks at interrupt
// time.
//
// Completion
//   Every completion goes through one queue per driver. At interrupt time (a frame arriving,
//   a scheduled tick) the queue is drained at once; a completion made from task code is
//   drained by a hardware event at the machine's next delivery point. Draining sets the
//   completion code, clears the in-use flag and then calls the ESR, one at a time in
//   completion order, never nested: an ESR that posts or sends only adds to the queue.
//   Exception: a send without ESR completes inside the call, so code spinning on its
//   in-use flag without yielding sees it clear. Cancelled blocks get FCh and no ESR call.
//
// Sockets
//   Socket numbers are kept as wire values inside the driver; the API takes and returns the
//   program's socket word (wire bytes in memory order, see SocketWordFromWire).
//
// Threading: all calls on the machine's own thread; the link's receiver runs there too.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/netware/ipx/ecb.h"
#include "platform/netware/ipx/link.h"
#include "platform/netware/ipx/wire.h"
#include "platform/sim/machine.h"

namespace nw {

// --- Types ----------------------------------------------------------------------------------

constexpr uint8_t kSocketShortLived = 0x00;
constexpr uint8_t kSocketLongLived = 0xFF;

// IPXOpenSocket results.
constexpr uint8_t kSocketOpened = 0x00;
constexpr uint8_t kSocketTableFull = 0xFE;
constexpr uint8_t kSocketAlreadyOpen = 0xFF;

// Dynamic sockets are handed out from this range of wire values.
constexpr uint16_t kDynamicSocketFirst = 0x4000;
constexpr uint16_t kDynamicSocketLast = 0x7FFF;

// Per machine: what tests can set.
struct IpxSettings {
  bool installed = true;              // IPXInitialize and INT 2Fh 7A00h find the driver
  uint8_t open_socket_failure = 0;    // non-zero: IPXOpenSocket fails with this value
  size_t max_sockets = 150;           // open sockets per node
  uint16_t local_ticks = 1;           // least transport time on the own network (the link's
                                      // own time counts when larger)
  int32_t marker_offset_ticks = 0;    // added to the interval marker (step back or jump)
};

// Counters for tests and the demo.
struct IpxCounters {
  uint64_t sent = 0;                  // frames handed to the link
  uint64_t received = 0;              // frames that arrived
  uint64_t delivered = 0;             // frames given to a listen block (or to SPX)
  uint64_t dropped_no_socket = 0;     // for a socket nobody holds
  uint64_t dropped_no_listen = 0;     // socket open but no listen block posted
  uint64_t overflows = 0;             // packets larger than the listen block's fragments
};

// SPX (or another protocol on top) plugs in here.
class IpxUpper {
 public:
  virtual ~IpxUpper() = default;
  // A packet for an open socket, before any IPX listen block: true when taken.
  virtual bool Input(const IpxHeader& h, std::span<const uint8_t> frame,
                     const NodeAddr& from) = 0;
  // Cancel of a block this protocol holds: 0 (cancelled), F9h (cannot be), FFh (not ours).
  virtual uint8_t Cancel(ECB* ecb) = 0;
  // The socket (wire value) is being closed: end its connections and return its blocks.
  virtual void SocketClosed(uint16_t wire_socket) = 0;
};

// Blocks that stand for blocks kept elsewhere (in DOS memory): the driver tells the owner
// when one completes, so the owner can copy the result out and call the program's routine.
class EcbShadows {
 public:
  virtual ~EcbShadows() = default;
  // True when the block has a routine to call (then it completes at interrupt time only).
  virtual bool HasEsr(const ECB* ecb) const = 0;
  // After the code is set and in-use cleared: copy out; call the routine when call_esr.
  virtual void Completed(ECB* ecb, bool call_esr) = 0;
};

class IpxDriver {
 public:
  IpxDriver(sim::Machine& machine, IpxLink& link, IpxSettings settings = {});
  ~IpxDriver();
  IpxDriver(const IpxDriver&) = delete;
  IpxDriver& operator=(const IpxDriver&) = delete;

  sim::Machine& machine() { return machine_; }
  IpxLink& link() { return link_; }
  IpxSettings& settings() { return settings_; }
  const IpxCounters& counters() const { return counters_; }
  IpxAddress LocalAddress(uint16_t wire_socket = 0) const;

  // --- Tasks (registrations of SPXInitialize and the Windows client) -----------------------
  uint32_t RegisterTask();
  // 0, or non-zero for an unknown id. Closes the task's sockets.
  uint8_t EndTask(uint32_t task);
  bool TaskExists(uint32_t task) const;

  // --- Sockets ------------------------------------------------------------------------------
  // *socket_word 0 asks for a dynamic socket, which comes back in *socket_word.
  uint8_t OpenSocket(uint16_t* socket_word, uint8_t longevity, uint32_t task = 0);
  // Harmless for a socket not open; closes the node's socket whichever task opened it.
  // Pending blocks of the socket complete with FCh.
  void CloseSocket(uint16_t socket_word);
  bool SocketOpen(uint16_t wire_socket) const;
  // Closes every short-lived socket (a DOS program's end).
  void CloseShortLivedSockets();

  // --- Datagrams ------------------------------------------------------------------------------
  void SendPacket(ECB* ecb);
  // FFh in the block at once when its socket is not open.
  void ListenForPacket(ECB* ecb);

  // --- Events and the clock -----------------------------------------------------------------
  // 0 cancelled (completes FCh later, no ESR), F9h cannot be cancelled, FFh not in use.
  uint8_t CancelEvent(ECB* ecb);
  // Completes the block (code 0, ESR called) exactly `ticks` ticks of the machine from now.
  void ScheduleIPXEvent(uint16_t ticks, ECB* ecb);
  uint16_t GetIntervalMarker() const;
  // dest: 12 bytes (network, node, socket). 0, or FAh when no route is known. The time is
  // at least one tick: the own network's time, or the time of every network of the route.
  uint8_t GetLocalTarget(std::span<const uint8_t> dest, uint8_t immediate[6],
                         uint16_t* transport_ticks) const;
  // 10 bytes: network, node.
  void GetInternetworkAddress(uint8_t out[10]) const;
  // Lets time move and completions arrive; returns to the calling fiber.
  void RelinquishControl();

  // --- The driver's own services ----------------------------------------------------------
  // An answerer the driver itself runs on a socket (wire value) no program has open, as the
  // IPX diagnostics are answered: it gets each packet for that socket at interrupt time (the
  // frame valid during the call, `from` the last hop) and answers through Transmit. Setting or
  // clearing one (an empty function) makes no delivery point.
  using SocketService = std::function<void(const IpxHeader& h, std::span<const uint8_t> frame,
                                           const NodeAddr& from)>;
  void SetSocketService(uint16_t wire_socket, SocketService service);

  // --- For the protocol above -----------------------------------------------------------------
  void SetUpper(IpxUpper* upper) { upper_ = upper; }
  // Puts a finished packet on the network; counts it.
  void Transmit(const NodeAddr& immediate, std::span<const uint8_t> frame);
  // Queues a completion (see "Completion" above); the block is the upper layer's until then.
  void Complete(ECB* ecb, uint8_t code, bool call_esr = true);
  // Marks a block as held by the upper layer, for CancelEvent.
  void HoldForUpper(ECB* ecb, uint8_t in_use);
  void ReleaseFromUpper(ECB* ecb);
  // Withdraws a pending block without completing it: it leaves every list and queue, and
  // the driver never touches it again (its owner is about to free it). Makes no delivery
  // point, so the controller may call it while the machine does not run.
  void Forget(ECB* ecb);

  // --- Shadow blocks (the register-level entry) -------------------------------------------
  void SetShadows(EcbShadows* shadows) { shadows_ = shadows; }
  void MarkShadow(ECB* ecb) { shadow_set_[ecb] = true; }
  void UnmarkShadow(ECB* ecb) { shadow_set_.erase(ecb); }

 private:
  enum class Hold { kListen, kScheduled, kUpper };
  struct Pending {
    Hold hold;
    uint16_t wire_socket = 0;
    sim::EventId event = sim::kNoEvent;
  };
  // Blocks the driver holds, by address. SPX holds and releases a block per packet sent and
  // per packet received, so the table's nodes are kept for reuse instead of being allocated
  // anew each time.
  class PendingTable {
   public:
    using Map = std::unordered_map<ECB*, Pending>;
    Map::iterator begin() { return map_.begin(); }
    Map::iterator end() { return map_.end(); }
    Map::iterator find(ECB* ecb) { return map_.find(ecb); }
    void Set(ECB* ecb, const Pending& p) {
      if (auto it = map_.find(ecb); it != map_.end()) {
        it->second = p;
      } else if (spare_.empty()) {
        map_.emplace(ecb, p);
      } else {
        auto node = std::move(spare_.back());
        spare_.pop_back();
        node.key() = ecb;
        node.mapped() = p;
        map_.insert(std::move(node));
      }
    }
    void erase(Map::iterator it) { Keep(map_.extract(it)); }
    void erase(ECB* ecb) {
      if (auto it = map_.find(ecb); it != map_.end()) erase(it);
    }

   private:
    static constexpr size_t kSpare = 64;
    void Keep(Map::node_type node) {
      if (spare_.size() < kSpare) spare_.push_back(std::move(node));
    }
    Map map_;
    std::vector<Map::node_type> spare_;
  };
  struct Socket {
    uint8_t longevity = kSocketShortLived;
    uint32_t task = 0;
    std::deque<ECB*> listens;         // posted IPX listen blocks, oldest first
  };
  struct Done {
    ECB* ecb;
    uint8_t code;
    bool call_esr;
  };

  void Receive(std::span<const uint8_t> frame, const NodeAddr& from);
  bool IsShadow(const ECB* ecb) const {
    return shadows_ && shadow_set_.count(const_cast<ECB*>(ecb)) != 0;
  }
  void Finished(ECB* ecb, bool call_esr);
  void CloseWire(uint16_t wire);
  void Drain();

  sim::Machine& machine_;
  IpxLink& link_;
  IpxSettings settings_;
  IpxCounters counters_;
  IpxUpper* upper_ = nullptr;
  std::map<uint16_t, SocketService> services_;   // by wire socket

  std::map<uint16_t, Socket> sockets_;          // by wire value
  PendingTable pending_;
  uint16_t next_dynamic_ = kDynamicSocketFirst;
  std::map<uint32_t, bool> tasks_;
  uint32_t next_task_ = 0x00010001;

  std::deque<Done> done_;
  bool draining_ = false;
  sim::EventId drain_event_ = sim::kNoEvent;   // the raised drain, while pending
  std::vector<uint8_t> tx_buf_;
  EcbShadows* shadows_ = nullptr;
  std::unordered_map<ECB*, bool> shadow_set_;
};

// --- The machine's driver -----------------------------------------------------------------------
// The client calls find the driver of the machine they run on through this binding. Bind it
// on the machine's thread (InstallIpx does so through a first fiber).
IpxDriver* CurrentIpx();
void BindIpx(IpxDriver* driver);
// Binds `driver` to its machine before any fiber spawned later runs. Call it while setting
// the machine up, before its programs are spawned.
void InstallIpx(IpxDriver* driver);

}  // namespace nw
