// The stand-in's media catalogue procedures: 1500 to 1521 (databases, media sets, subsets,
// media, sessions, media set properties). Arguments and replies come from the procedures'
// descriptions (typed_call.h); the catalogue lives in the store (store.h, media_...).
//
// Databases: the catalogue starts with one, id 1 (kDefaultMediaDb); 1514 adds more. A name
// is 1 to 8 letters, digits, "-" and "_"; names compare without regard to case.
//
// Catalogue changes raise notification bits 0 and 1 (event datagrams to the station socket
// of every console that has called a catalogue procedure on a connection still open).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/typed_call.h"
#include "tsiface/adm_media.h"

namespace tapeserver {

namespace {

constexpr size_t kNameSize = 128;
constexpr size_t kMaxDbName = 8;
constexpr uint32_t kEventCatalogue = 1u << 0;   // Cataloged Media, Media Set List
constexpr uint32_t kEventMediaSets = 1u << 1;   // Media Set List

// The characters of a 128-byte name up to its first zero.
std::string NameText(const Blob& b) {
  size_t n = 0;
  while (n < b.size() && n < kNameSize && b[n] != 0) ++n;
  return std::string(b.begin(), b.begin() + static_cast<long>(n));
}

Blob NameField(const std::string& s) {
  Blob b(kNameSize, 0);
  std::memcpy(b.data(), s.data(), std::min(s.size(), kNameSize - 1));
  return b;
}

bool GoodDbName(const std::string& s) {
  if (s.empty() || s.size() > kMaxDbName) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '-' || ch == '_';
  });
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

class MediaService {
 public:
  explicit MediaService(TapeServer& ts) : ts_(ts), store_(*ts.store_) {}

  static void Install(TapeServer& ts) {
    auto service = std::make_shared<MediaService>(ts);
    for (const rpc::TSI_tProc* p : rpc::ADM_kMediaProcs) {
      const rpc::TSI_tProc& proc = *p;
      ts.SetProcedure(proc.number, proc.name, [service, &proc](ProcedureCall& call) -> int16_t {
        return service->Serve(proc, call);
      });
    }
    ts.OnConnectionEnd([service](uint32_t connection) { service->consoles_.erase(connection); });
  }

 private:
  struct Call {
    const Connection& connection;
    TypedArgs& a;
    CallLogEntry& log;
  };

  int16_t Serve(const rpc::TSI_tProc& proc, ProcedureCall& call) {
    TypedArgs a(proc);
    size_t offset = call.args.offset();
    if (a.Decode(call.args.message(), &offset) != 0) return kStatusDecodeArgs;
    call.args.Seek(offset);
    if (call.args.Finish() != 0) return kStatusDecodeArgs;
    a.LogArgs(&call.log);
    consoles_[call.connection.number()] = call.connection.caller();
    Call c{call.connection, a, call.log};
    int16_t result = Refusal(proc, c);
    if (result == 0) result = Run(proc.number, c);
    if (result != 0) a.ZeroReceived();
    Blob out;
    if (a.Encode(result, &out) != 0) return kStatusEncodeReply;
    call.reply.Raw(out);
    call.log.result = proc.result == rpc::TSI_kResS16 ? result : static_cast<uint16_t>(result);
    a.LogOutputs(&call.log);
    return 0;
  }

  // Strict mode: what changes the catalogue needs a validated identity.
  int16_t Refusal(const rpc::TSI_tProc& p, Call& c) {
    if (!ts_.config_.strict_identity) return 0;
    const Identity* who = ts_.identity(c.connection.number());
    if (who != nullptr && who->valid) return 0;
    static constexpr int16_t kChanging[] = {1514};
    if (std::find(std::begin(kChanging), std::end(kChanging), p.number) != std::end(kChanging)) {
      c.log.outcome = "refused: no validated identity";
      return kResultAccessRefused;
    }
    return 0;
  }

  int16_t Run(int16_t number, Call& c) {
    switch (number) {
      case 1511: return DbCount(c);
      case 1512: return DbList(c);
      case 1513: return DbId(c);
      case 1514: return NewDb(c);
    }
    return kResultBadArgument;
  }

  // Both catalogue bits, each with a value of its own that changes with every change.
  void Changed() {
    ++change_;
    if (change_ == 0) ++change_;
    for (const auto& [connection, caller] : consoles_) {
      nw::IpxAddress to = caller;
      to.socket = kConsoleSocketWire;
      ts_.SendEvent(to, kEventCatalogue, change_);
      ts_.SendEvent(to, kEventMediaSets, change_);
    }
  }

  // --- Databases (1511-1514) -------------------------------------------------------------------

  int16_t DbCount(Call& c) {
    c.a.SetU32("count", static_cast<uint32_t>(store_.MediaDbs().size()));
    return 0;
  }

  // From the start-th database on, at most count of them; names and ids in the same order.
  int16_t DbList(Call& c) {
    const auto all = store_.MediaDbs();
    const uint32_t start = c.a.U32("start");
    const uint32_t want = c.a.U32("count");
    std::vector<Blob> names;
    std::vector<uint32_t> ids;
    for (size_t k = start; k < all.size() && names.size() < want; ++k) {
      names.push_back(NameField(all[k].second));
      ids.push_back(all[k].first);
    }
    c.a.SetNames("names", names);
    c.a.SetValues("ids", ids);
    c.a.SetU32("count", static_cast<uint32_t>(names.size()));
    return 0;
  }

  int16_t DbId(Call& c) {
    if (c.a.Null("name")) return kResultBadArgument;
    const auto id = store_.MediaDb(NameText(c.a.Bytes("name")));
    if (!id) return kResultNoDatabase;
    c.a.SetU32("id", *id);
    return 0;
  }

  int16_t NewDb(Call& c) {
    if (c.a.Null("name")) return kResultBadArgument;
    const std::string name = Upper(NameText(c.a.Bytes("name")));
    if (!GoodDbName(name)) return kResultBadArgument;
    if (const auto id = store_.MediaDb(name)) {
      c.a.SetU32("id", *id);
      return kResultExists;
    }
    c.a.SetU32("id", store_.AddMediaDb(name));
    c.log.outcome = "database " + name + " created";
    Changed();
    return 0;
  }

  TapeServer& ts_;
  Store& store_;
  std::map<uint32_t, nw::IpxAddress> consoles_;   // by connection: the caller's address
  uint16_t change_ = 0;
};

void InstallMediaProcedures(TapeServer& ts) { MediaService::Install(ts); }

}  // namespace tapeserver
