// The stand-in as a client of a pump: procedures of program 1202 on the pump's RPC endpoint,
// each on a connection of its own (the pump's one-call discipline) made with the socket-
// redirect handshake: a first SPX connection to the advertised socket, the pump's 2-byte
// socket message on it, its termination, a second connection to the socket named, the
// request and the reply as whole messages (End-of-Message framing), then the termination.
// Its own implementation over the machine's SPX engine; the elements are written and read
// here by the rules of the pump procedures, records as the pump sends them.
//
// Call results: 0 when the procedure ran (its own result comes apart), else one of the
// kCall codes below. Runs on a fiber of the server machine.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/netware/ipx/driver.h"
#include "platform/netware/ipx/ecb.h"
#include "platform/netware/ipx/wire.h"
#include "platform/netware/spx/spx.h"
#include "platform/netware/spx/wire.h"

namespace tapeserver {

constexpr int kCallOk = 0;
constexpr int kCallNoConnection = -1;   // the handshake or a connection failed
constexpr int kCallTimeout = -2;        // no reply within the call's time
constexpr int kCallBadReply = -3;       // a reply that does not decode
constexpr int kCallStatus = -4;         // a reply status other than 0

// Element writer of requests.
class Elements {
 public:
  void Int(int32_t v);
  void UInt(uint32_t v);
  void Octets(std::span<const uint8_t> b);
  void Ia5(std::span<const uint8_t> b);
  void Null();
  // A char array: a SEQUENCE of one-character IA5Strings.
  void Chars(std::span<const uint8_t> b);
  // SEQUENCE around what the function writes.
  template <typename Fn>
  void Sequence(Fn fn) {
    Elements inner;
    fn(inner);
    Wrap(0x30, inner.bytes_);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void Wrap(uint8_t tag, std::span<const uint8_t> content);
  std::vector<uint8_t> bytes_;
};

// Element reader of replies: INTEGERs, strings (primitive or constructed), SEQUENCEs of
// either length form. Each returns false when the next element is not of that kind.
class ReplyReader {
 public:
  explicit ReplyReader(std::span<const uint8_t> b) : b_(b) {}
  bool Int(int32_t* v);
  bool UInt(uint32_t* v);
  bool String(std::vector<uint8_t>* out);
  bool Enter();               // into a SEQUENCE
  bool Leave();               // its end (exact, or 00 00 of the indefinite form)
  bool Chars(std::vector<uint8_t>* out);   // a char array
  bool AtEnd() const { return at_ >= b_.size(); }
  size_t offset() const { return at_; }

 private:
  bool Length(size_t* n, bool* indefinite);
  std::span<const uint8_t> b_;
  size_t at_ = 0;
  struct Frame {
    size_t end;
    bool indefinite;
  };
  std::vector<Frame> frames_;
};

struct PumpCallCounters {
  uint64_t calls = 0;
  uint64_t failed = 0;
};

class PumpCaller {
 public:
  // `pump` is the pump's RPC address (its node and socket 85 39).
  PumpCaller(nw::IpxDriver& ipx, nw::Spx& spx, nw::IpxAddress pump);
  ~PumpCaller();
  PumpCaller(const PumpCaller&) = delete;
  PumpCaller& operator=(const PumpCaller&) = delete;

  // How a call uses its connection (the pump's discipline for each procedure).
  enum class Conn {
    kOneCall,      // a connection of its own, ended after the reply
    kBrowseOpen,   // a connection of its own that stays open for the browse calls
    kBrowseCall,   // on the open browse connection, which stays open
    kBrowseEnd,    // on the open browse connection, ended after the reply
  };
  // One call: the reply's elements after the reply header in *reply.
  int Call(int16_t procedure, const Elements& args, std::vector<uint8_t>* reply,
           uint32_t timeout_ticks = 182 * 60, Conn conn = Conn::kOneCall);
  // Ends the browse connection, if one is open (after a refused browse open).
  void EndBrowse();

  // Tests of a pump's network library: `request` sent as it is (call header included) on a
  // connection of its own, the whole reply message in *reply, the connection ended. Between
  // the end of the first connection and the second, `between` (when set) is called with the
  // socket the pump named; when it returns false, no second connection is made (the call
  // then fails with kCallNoConnection).
  int RawCall(std::span<const uint8_t> request, std::vector<uint8_t>* reply,
              uint32_t timeout_ticks = 182 * 60,
              const std::function<bool(const nw::IpxAddress&)>& between = {});
  // One SPX connection to `to` from this caller's socket, kept open (a stranger's connection
  // in tests); kCallOk once established.
  int OpenConnection(const nw::IpxAddress& to, uint16_t* id, uint32_t timeout_ticks = 182 * 10);
  // The data bytes and End-of-Message bits of the last message received, packet by packet.
  struct Packet {
    size_t bytes;
    bool end_of_message;
  };
  const std::vector<Packet>& last_packets() const { return last_packets_; }

  const nw::IpxAddress& pump() const { return pump_; }
  const PumpCallCounters& counters() const { return counters_; }
  // Why the last call failed, for the job log.
  const std::string& last_error() const { return last_error_; }

 private:
  struct Block {
    nw::ECB ecb;
    uint8_t head[nw::kSpxHeaderSize] = {};
    uint8_t data[nw::kSpxMaxData] = {};
  };
  int Connect(const nw::IpxAddress& to, uint16_t* id, uint64_t deadline);
  int SendMessage(uint16_t id, std::span<const uint8_t> m, uint64_t deadline);
  int ReceiveMessage(uint16_t id, std::vector<uint8_t>* m, uint64_t deadline);
  void Terminate(uint16_t id, uint64_t deadline);
  void Prepare(Block& b, uint16_t data_bytes);
  void PostReceive(size_t i);
  bool WaitUntil(const std::function<bool()>& done, uint64_t deadline);
  uint64_t Ticks() const;
  int Fail(int code, const std::string& why);

  nw::IpxDriver& ipx_;
  nw::Spx& spx_;
  nw::IpxAddress pump_;
  uint32_t task_ = 0;
  uint16_t socket_word_ = 0;
  bool open_ = false;
  int32_t next_id_ = 1;
  uint16_t browse_ = 0;             // the open browse connection
  bool browsing_ = false;
  std::vector<Block> receives_;
  std::vector<size_t> posted_;      // in posting order
  Block send_;
  Block control_;
  std::string last_error_;
  PumpCallCounters counters_;
  std::vector<Packet> last_packets_;
  bool Open();
};

}  // namespace tapeserver
