// The Tape Server's RPC endpoint: SPX connections taken on the advertised socket with the
// socket-redirect handshake, and whole messages over them with End-of-Message framing. Its
// own implementation over the machine's SPX engine, independent of the workstations'
// network library, so that the two meet only on the wire.
//
// Handshake (listener fiber; one caller at a time, later arrivals wait in the posted listens)
//
//   listening ──arrival on the advertised socket (first connection)──► open a fresh socket,
//     post its receives and one listen for connection
//   ──send the socket message (2 bytes, the fresh socket high byte first, End-of-Message)
//     on the first connection──► waiting for the caller's termination (it arrives on the
//     advertised socket; data or a loss there instead fails the handshake) ──► waiting for
//     the caller's second connection on the fresh socket (one from another address is
//     aborted and the wait goes on) ──► connected: a
//     connection fiber takes over, the listener listens again.
//   Any failure or a caller that lets handshake_ticks pass: the first connection is aborted,
//   the fresh socket closed, the listener listens again. Scripted refusals: kRefuse ends the
//   first connection with a termination at once (the caller sees the listener end it),
//   kIgnore leaves it standing without a word (the caller waits for the socket message in
//   vain; its termination is still acknowledged); an ignored arrival that the caller does not
//   end itself is dropped once handshake_ticks have passed, when the next arrival is looked at.
//
// Messages (connection fiber)
//   A message is the data of consecutive packets up to the one marked End-of-Message; a
//   message of 0 bytes is one empty packet with the mark. Sending cuts a message into
//   packets of 534 bytes, the last one (or the only, possibly empty) marked. A message
//   longer than 65535 bytes is not a message of this protocol: the connection is aborted.
//
//   receiving ──whole message──► the handler (it sends its reply, may terminate or abort)
//     ──► receiving again;  the peer's termination, a lost connection or an abort ──► ended:
//     the fresh socket is closed and the fiber ends.
//
// Ownership: the endpoint owns its connections, their request blocks and buffers; fibers keep
// no owning locals across a wait, so a world that ends them leaks nothing.
//
// Threading: built and started from the controller while the world does not run, or on the
// machine's thread; everything else runs on the machine's fibers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/netware/ipx/driver.h"
#include "platform/netware/spx/spx.h"
#include "platform/netware/spx/wire.h"

namespace tapeserver {

// --- Types -----------------------------------------------------------------------------------

constexpr uint16_t kRpcSocketWire = 0x8539;      // the advertised socket, bytes 85 39
constexpr size_t kMaxMessage = 65535;            // message lengths are 16-bit

struct EndpointConfig {
  uint16_t socket_wire = kRpcSocketWire;
  uint8_t retry_count = 20;                      // SPX retry count of every connection
  int connection_listens = 3;                    // listens for connection on the socket
  int advertised_receives = 4;                   // receives for the callers' terminations
  int receives_per_connection = 8;
  int sends_per_connection = 8;                  // packets of a reply in flight at most
  uint32_t handshake_ticks = 182;                // a caller's time to finish the handshake
};

// What the listener does with the next arrival (scripted by tests).
enum class ArrivalFault {
  kRefuse,    // terminate the first connection at once, no socket message
  kIgnore,    // leave the first connection unanswered (no socket message, ever)
  kDelay,     // wait `ticks` before sending the socket message
};

// Counts for tests and people.
struct EndpointCounters {
  uint64_t arrivals = 0;             // first connections taken
  uint64_t accepted = 0;             // handshakes completed
  uint64_t handshake_failures = 0;   // time-outs, lost first connections, failed sends
  uint64_t strangers = 0;            // second connections from another address, aborted
  uint64_t refused = 0;
  uint64_t ignored = 0;
  uint64_t messages_in = 0;
  uint64_t messages_out = 0;
  uint64_t oversized = 0;            // messages over 65535 bytes: connection aborted
};

class Endpoint;

// One accepted connection, as the message handler sees it.
class Connection {
 public:
  uint32_t number() const { return number_; }              // 1, 2, ... in accept order
  const nw::IpxAddress& caller() const { return caller_; }  // the caller's endpoint address
  uint16_t socket_wire() const { return socket_wire_; }     // the fresh socket
  uint16_t spx_id() const { return spx_id_; }
  bool open() const { return state_ == State::kOpen; }

  // Sends one whole message; false (nothing more sent) when the connection ended.
  bool Send(std::span<const uint8_t> message);
  // Ends the connection with an SPX termination (waits for its acknowledgement, at most
  // handshake_ticks); the connection is closed afterwards.
  void Terminate();
  // Ends it at once; nothing is sent.
  void Abort();
  // Lets `ticks` of the machine's clock pass on this connection's fiber.
  void Sleep(uint32_t ticks);
  // A buffer the handler may build its reply in (kept with the connection, not on the
  // fiber's stack).
  std::vector<uint8_t>& scratch() { return scratch_; }

 private:
  friend class Endpoint;
  enum class State { kOpen, kEnded };
  struct Block {
    nw::ECB ecb;
    uint8_t head[nw::kSpxHeaderSize] = {};
    uint8_t data[nw::kSpxMaxData] = {};
  };

  Endpoint* endpoint_ = nullptr;
  uint32_t number_ = 0;
  nw::IpxAddress caller_;
  uint16_t socket_wire_ = 0;
  uint16_t spx_id_ = 0;
  State state_ = State::kOpen;
  std::vector<Block> receives_;
  std::deque<size_t> posted_;        // receive blocks in posting order
  std::vector<Block> sends_;
  Block control_;                    // termination
  std::vector<uint8_t> message_;     // the request being received
  std::vector<uint8_t> scratch_;
  sim::Fiber* fiber_ = nullptr;
};

// Called on the connection's fiber for each whole message received; the message stays valid
// until the handler returns.
using MessageHandler = std::function<void(Connection& connection,
                                          std::span<const uint8_t> message)>;
// Called when a connection ends (on its fiber), after its last message.
using EndHandler = std::function<void(Connection& connection, const std::string& why)>;

class Endpoint {
 public:
  // The driver and SPX of the machine the endpoint runs on; they outlive it.
  Endpoint(nw::IpxDriver& ipx, nw::Spx& spx, EndpointConfig config, MessageHandler on_message,
           EndHandler on_end = {});
  // Only when the server machine will not run again (the world ends the fibers); withdraws
  // the request blocks from the driver.
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Spawns the listener fiber. Check listening() after the machine has run.
  void Start();
  bool listening() const { return listening_; }
  const std::string& status() const { return status_; }

  // The next arrivals meet these, one each, in order.
  void ScriptArrival(ArrivalFault fault, uint32_t ticks = 0);

  const EndpointCounters& counters() const { return counters_; }
  const EndpointConfig& config() const { return config_; }
  size_t open_connections() const;
  nw::IpxDriver& ipx() { return ipx_; }
  // On one of the endpoint's fibers (a procedure): yields until done() or `ticks` have
  // passed; false on time-out.
  bool Await(const std::function<bool()>& done, uint32_t ticks) { return WaitUntil(done, Ticks() + ticks); }

 private:
  friend class Connection;
  using Block = Connection::Block;
  struct Scripted {
    ArrivalFault fault;
    uint32_t ticks;
  };
  struct Ignored {
    uint16_t spx_id;
    uint64_t until;     // machine ticks
  };

  void Listener();
  void ServeArrival(size_t listen_index);
  // One handshake after the arrival; the new connection or nullptr.
  Connection* Handshake(uint16_t first_id, const nw::IpxAddress& caller);
  void ConnectionLoop(Connection* c);
  // Receives one whole message into c->message_: 0 done; else why the connection ended.
  const char* ReceiveMessage(Connection* c);
  void Close(Connection* c);
  // Forgets ended connections whose blocks the driver has given back.
  void Prune();
  void PostConnectionListen(size_t index);
  void PostAdvertisedReceive(size_t index);
  void Prepare(Block& b, uint16_t socket_word, uint16_t data_bytes);
  // Waits (yielding) until done() or until `deadline` in machine ticks; false on time-out.
  bool WaitUntil(const std::function<bool()>& done, uint64_t deadline);
  uint64_t Ticks() const;
  void Sleep(uint32_t ticks);

  nw::IpxDriver& ipx_;
  nw::Spx& spx_;
  EndpointConfig config_;
  MessageHandler on_message_;
  EndHandler on_end_;
  uint32_t task_ = 0;
  uint16_t socket_word_ = 0;
  bool listening_ = false;
  std::string status_ = "not started";
  sim::Fiber* listener_ = nullptr;

  std::vector<Block> conn_listens_;
  std::vector<uint64_t> conn_listen_order_;   // posting sequence of each listen
  uint64_t next_order_ = 0;
  std::vector<Block> adv_receives_;
  std::deque<size_t> adv_posted_;
  Block message_block_;                       // the socket message
  Block control_block_;                       // a refusal's termination
  Block fresh_listen_;                        // the second connection's listen
  std::deque<Scripted> scripted_;
  std::vector<Ignored> ignored_;               // first connections left unanswered

  std::map<uint32_t, std::unique_ptr<Connection>> connections_;
  uint32_t next_number_ = 1;
  EndpointCounters counters_;
};

}  // namespace tapeserver
