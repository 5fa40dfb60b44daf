// The stand-in's procedures 2, 3, 3500 to 3530 and 600 to 612: the Tape Servers and pumps of
// the network, browsing a client's tree and the catalogue, rule, redirection and exclude
// sets, copies of stored sets, the server's names, the typed set store and completions.
// Arguments and replies come from the procedures' descriptions (typed_call.h).
//
// State held between calls (per server, each entry bound to the connection that opened it;
// another connection's handle is refused with 1826; all of it goes when the connection ends):
//   server searches (2, 3)         a snapshot of the list, walked by a cursor
//   browse contexts (3500-3503,    opened empty; the first call lists the level into the
//   3518-3521)                     context, each later call returns the next entry (1321),
//                                  then 1322; closing drops the context
//   pump enumerations (3504-3506)  a snapshot of the pumps that advertise themselves (SAP
//                                  type 0x0599, "KVPUMP_0120_" and the pump's name), each
//                                  with what its station record says (asked for by an
//                                  identify request when not known yet)
//   rule and redirection sets      the records added so far; ending with keep 1 (or saving)
//   (3507-3528)                    stores them as one set (the records one after the other)
// Recorded sessions (608) are the job runner's (store.h, sessions).
// Stored sets of the stand-in's own types: 20 rule sets, 21 redirection sets, 22 exclude
// sets, 23 completion data. A name is checked by a rule set when the last rule that matches
// it (common library's matcher, as the pump applies it) is an include rule.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "common/util/rule.h"
#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/typed_call.h"
#include "platform/netware/server/bindery.h"
#include "tsiface/adm_browse.h"
#include "tsiface/adm_records.h"
#include "tsiface/adm_sets.h"

namespace tapeserver {

namespace {

constexpr uint16_t kRuleSetType = 20;
constexpr uint16_t kRedirectionSetType = 21;
constexpr uint16_t kExcludeSetType = 22;
constexpr uint16_t kCompletionSetType = 23;
constexpr uint16_t kMediaSetType = 1;       // job media records (3512 copies them)
constexpr uint16_t kDeviceSetType = 2;      // device sets (3513)
constexpr uint16_t kDeviceRecordType = 4;   // devices a device scan found
constexpr int16_t kResultEnd = kResultNoneLeft;          // 1322: nothing more
constexpr int16_t kResultNoMorePumps = 1067;              // the network's pumps: after the last
constexpr uint16_t kPumpSapType = 0x0599;
constexpr uint16_t kOwnClientType = 0x40 | 2;           // a TSA client, NetWare 3.x
constexpr char kServerSapPrefix[] = "KVSERVER_0120";
constexpr size_t kServerAddressSize = 12;
constexpr size_t kServerNameSize = 48;
// Handles any one connection may hold open at once, of each kind.
constexpr size_t kMaxOpenPerConnection = 64;
// How long the pump list waits for the station records of the pumps it asks (18 ticks, 1 s).
constexpr uint32_t kStationWaitTicks = 18;

uint16_t GetU16(const Blob& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

std::string FieldText(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::string(field, n);
}

// A selection rule record: ten bytes of head and the three parts, nothing after them.
bool WellFormedRule(const Blob& r) {
  if (r.size() < 10) return false;
  const size_t parts = size_t{GetU16(r, 4)} + GetU16(r, 6) + GetU16(r, 8);
  return parts != 0 && 10 + parts == r.size();
}

// A redirection record: flag, two lengths (each with its zero), the two paths.
bool WellFormedRedirection(const Blob& r) {
  if (r.size() < 6) return false;
  return 6 + size_t{GetU16(r, 2)} + GetU16(r, 4) == r.size();
}

// The name a query carries: the bytes up to the first zero.
std::string NameOf(const Blob& b) {
  size_t n = 0;
  while (n < b.size() && b[n] != 0) ++n;
  return std::string(b.begin(), b.begin() + static_cast<long>(n));
}

}  // namespace

class SetService {
 public:
  explicit SetService(TapeServer& ts) : ts_(ts), store_(*ts.store_) {}

  static void Install(TapeServer& ts) {
    auto service = std::make_shared<SetService>(ts);
    auto add = [&](const rpc::TSI_tProc& proc) {
      ts.SetProcedure(proc.number, proc.name, [service, &proc](ProcedureCall& call) -> int16_t {
        return service->Serve(proc, call);
      });
    };
    for (const rpc::TSI_tProc* p : rpc::ADM_kBrowseProcs) add(*p);
    for (const rpc::TSI_tProc* p : rpc::ADM_kSetProcs) add(*p);
    // What a connection held goes with it.
    ts.OnConnectionEnd([service](uint32_t connection) { service->Drop(connection); });
  }

  void Drop(uint32_t connection) {
    auto drop = [connection](auto& map) {
      std::erase_if(map, [connection](const auto& e) { return e.second.connection == connection; });
    };
    drop(searches_);
    drop(listings_);
    drop(walks_);
    drop(builders_);
  }

 private:
  struct Call {
    const Connection& connection;
    TypedArgs& a;
    CallLogEntry& log;
  };

  struct Listing {
    uint32_t connection = 0;
    bool catalogue = false;
    std::vector<Blob> entries;
    std::vector<std::pair<uint32_t, uint32_t>> sessions;   // catalogue: first, last chosen
    size_t next = 0;
  };
  struct Builder {
    uint32_t connection = 0;
    bool redirection = false;
    std::vector<Blob> records;
  };
  struct NetServer {
    Blob address;
    Blob name;
  };
  struct Search {
    uint32_t connection = 0;
    std::vector<NetServer> servers;
    size_t next = 0;
  };
  struct PumpWalk {
    uint32_t connection = 0;
    std::vector<Blob> records;
    size_t next = 0;
  };

  int16_t Serve(const rpc::TSI_tProc& proc, ProcedureCall& call) {
    TypedArgs a(proc);
    size_t offset = call.args.offset();
    if (a.Decode(call.args.message(), &offset) != 0) return kStatusDecodeArgs;
    call.args.Seek(offset);
    if (call.args.Finish() != 0) return kStatusDecodeArgs;
    a.LogArgs(&call.log);
    Call c{call.connection, a, call.log};
    int16_t result = Refusal(proc, c);
    if (result == 0) result = Run(proc.number, c);
    // A refusal or failure has nothing to say; entries and answers go with their codes.
    if (result != 0 && result != kResultEntry && result != kResultChecked &&
        result != kResultBelow) {
      a.ZeroReceived();
    }
    Blob out;
    if (a.Encode(result, &out) != 0) return kStatusEncodeReply;
    call.reply.Raw(out);
    call.log.result = proc.result == rpc::TSI_kResS16 ? result : static_cast<uint16_t>(result);
    a.LogOutputs(&call.log);
    return 0;
  }

  // Strict mode: what changes stored state needs a validated identity.
  int16_t Refusal(const rpc::TSI_tProc& p, Call& c) {
    if (!ts_.config_.strict_identity) return 0;
    const Identity* who = ts_.identity(c.connection.number());
    if (who != nullptr && who->valid) return 0;
    static constexpr int16_t kChanging[] = {602, 603, 3508, 3512, 3513, 3515, 3524, 3528, 3529};
    if (std::find(std::begin(kChanging), std::end(kChanging), p.number) != std::end(kChanging)) {
      c.log.outcome = "refused: no validated identity";
      return kResultAccessRefused;
    }
    return 0;
  }

  int16_t Run(int16_t number, Call& c) {
    switch (number) {
      case 2: return FirstServer(c);
      case 3: return NextServer(c);
      case 3500: return OpenListing(c, false);
      case 3501: return FirstEntry(c, false);
      case 3502: return NextEntry(c, false);
      case 3503: return CloseListing(c);
      case 3504: return FirstPump(c);
      case 3505: return NextPump(c);
      case 3506: return EndPumps(c);
      case 3507: return Begin(c, false);
      case 3508: return End(c, false);
      case 3509: return Add(c, false);
      case 3510: return IsChecked(c);
      case 3511: return ServerName(c);
      case 3512: return CopySet(c, kMediaSetType);
      case 3513: return CopySet(c, kDeviceSetType);
      case 3514: return Begin(c, true);
      case 3515: return End(c, true);
      case 3516: return Add(c, true);
      case 3517: return CopyRedirections(c);
      case 3518: return OpenListing(c, true);
      case 3519: return FirstEntry(c, true);
      case 3520: return NextEntry(c, true);
      case 3521: return CloseListing(c);
      case 3522: return BranchPotential(c);
      case 3524: return CreateExcludeSet(c);
      case 3525: return LoadRules(c);
      case 3526: return IsInferred(c);
      case 3527: return CountRules(c);
      case 3528: return SaveRules(c);
      case 3529: return AutoRegister(c);
      case 3530: return DatabaseDir(c);
      case 600: return SetCount(c);
      case 601: return SetIds(c);
      case 602: return InsertSet(c);
      case 603: return PurgeSet(c);
      case 604: return ReadSet(c);
      case 605: return SizeOfSet(c);
      case 606: return JobCompleted(c);
      case 607: return LinkedJobCompleted(c);
      case 608: return SessionRecorded(c);
      case 609: return ReadCompletion(c);
      case 610: return IsDbNew(c);
      case 611: return ReadBytes(c);
      case 612: return GetSet(c);
    }
    return kResultBadArgument;
  }

  // --- Handles -------------------------------------------------------------------------------

  template <typename M>
  uint16_t NewHandle(M& map, typename M::mapped_type value) {
    size_t held = 0;
    for (const auto& [h, v] : map) held += v.connection == value.connection;
    if (held >= kMaxOpenPerConnection) return 0;
    uint16_t h = 0;
    do {
      h = ++next_handle_;
    } while (h == 0 || map.count(h) != 0);
    map.emplace(h, std::move(value));
    return h;
  }

  // The entry of a handle that this connection holds, or null.
  template <typename M>
  typename M::mapped_type* Held(M& map, uint32_t handle, const Call& c) {
    const auto it = map.find(static_cast<uint16_t>(handle));
    if (it == map.end() || it->second.connection != c.connection.number()) return nullptr;
    return &it->second;
  }

  // --- The network's Tape Servers (2, 3) -------------------------------------------------------

  std::vector<NetServer> NetServers() {
    std::vector<NetServer> out;
    auto entry = [](const nw::NetAddress& a, const std::string& name) {
      NetServer s{Blob(kServerAddressSize, 0), Blob(kServerNameSize, 0)};
      nw::EncodeNetAddress(a, s.address.data());
      std::memcpy(s.name.data(), name.data(), std::min(name.size(), kServerNameSize - 1));
      return s;
    };
    const nw::IpxAddress own = ts_.rpc_address();
    out.push_back(entry(nw::NetAddress{own.network, own.node, own.socket}, ts_.name()));
    for (const nw::SapEntry& e : ts_.server_.sap().Services(kTapeServerObjectType)) {
      if (Upper(e.name) == Upper(ts_.name()) || Upper(e.name).rfind(kServerSapPrefix, 0) != 0) continue;
      out.push_back(entry(e.address, e.name));
    }
    return out;
  }

  int16_t PutServer(Call& c, Search& s) {
    if (s.next >= s.servers.size()) return kResultEnd;
    const NetServer& n = s.servers[s.next++];
    c.a.SetBytes("address", n.address);
    c.a.SetBytes("name", n.name);
    c.a.SetInt("kind", 1);
    return 0;
  }

  int16_t FirstServer(Call& c) {
    const uint16_t h = NewHandle(searches_, Search{c.connection.number(), NetServers(), 0});
    if (h == 0) return kResultBadArgument;
    c.a.SetInt("context", h);
    const int16_t r = PutServer(c, searches_.at(h));
    if (r != 0) searches_.erase(h);
    return r;
  }

  int16_t NextServer(Call& c) {
    Search* s = Held(searches_, static_cast<uint32_t>(c.a.Int("context")), c);
    if (s == nullptr) return kResultBadArgument;
    const int16_t r = PutServer(c, *s);
    if (r != 0) searches_.erase(static_cast<uint16_t>(c.a.Int("context")));
    return r;
  }

  // --- Browsing (3500-3503, 3518-3521) ---------------------------------------------------------

  int16_t OpenListing(Call& c, bool catalogue) {
    const uint16_t h = NewHandle(listings_, Listing{c.connection.number(), catalogue, {}, {}, 0});
    if (h == 0) return kResultBadArgument;
    c.a.SetInt("context", h);
    return 0;
  }

  // The registered clients as client records: offline unless they advertise themselves.
  std::vector<Blob> ClientRecords(const std::vector<std::string>* only) {
    std::map<std::string, nw::SapEntry> online;
    const std::vector<nw::SapEntry> advertised = ts_.server_.sap().Services(kPumpSapType);
    // Pumps not heard from yet are asked who they are (their SAP name is their address).
    std::vector<nw::NetAddress> ask;
    for (const nw::SapEntry& e : advertised) {
      if (!ts_.SapPumpName(e).empty() && ts_.PumpNameAt(e.address).empty()) ask.push_back(e.address);
    }
    ts_.AskPumpStations(ask, kStationWaitTicks);
    for (const nw::SapEntry& e : advertised) {
      const std::string n = ts_.SapPumpName(e);
      if (!n.empty()) online[Upper(n)] = e;
    }
    std::vector<Blob> out;
    for (uint32_t pos = 0;;) {
      const auto next = store_.PumpAfter(pos);
      if (!next) break;
      pos = next->first;
      rpc::ADM_tPumpRec p{};
      std::memcpy(&p, next->second.data(), std::min(sizeof p, next->second.size()));
      const std::string name = FieldText(p.name, sizeof p.name);
      if (only != nullptr && std::find(only->begin(), only->end(), Upper(name)) == only->end()) continue;
      const auto on = online.find(Upper(name));
      uint8_t address[12] = {};
      if (on != online.end()) nw::EncodeNetAddress(on->second.address, address);
      out.push_back(ClientEntry(name, on != online.end() ? 0 : 6, static_cast<uint16_t>(p.client_kind),
                                on != online.end() ? address : nullptr));
    }
    return out;
  }

  int16_t FirstEntry(Call& c, bool catalogue) {
    Listing* l = Held(listings_, static_cast<uint32_t>(c.a.Int("context")), c);
    if (l == nullptr || l->catalogue != catalogue || c.a.Null("request")) return kResultBadArgument;
    BrowseRequest q;
    if (ParseBrowseRequest(c.a.Bytes("request"), &q) != 0) return kResultBadArgument;
    l->entries.clear();
    l->sessions.clear();
    l->next = 0;
    std::vector<uint32_t> chosen;
    if (catalogue) {
      chosen = c.a.Values("values");
      std::sort(chosen.begin(), chosen.end());
    }
    std::vector<ListedItem> items;
    if (q.path.empty() && !catalogue) {
      l->entries = ClientRecords(nullptr);
      l->entries.push_back(OwnClientRecord());
    } else {
      // The server's own volumes are the fixture tree's, whoever lists the pumps.
      const bool own = !catalogue && Upper(ClientOfPath(q.path)) == Upper(ts_.name());
      BrowseSource& source = own ? ts_.fixture_tree() : catalogue ? ts_.catalogue_source() : ts_.client_source();
      if (catalogue && q.path.empty()) {
        // The catalogue's client level: the clients that the chosen sessions hold.
        std::vector<std::string> names;
        CatalogueClients(source, chosen, &names);
        l->entries = ClientRecords(&names);
      } else {
        const int16_t r = source.List(q, &items);
        if (r != 0) return r;
      }
    }
    for (const ListedItem& item : items) {
      if (!catalogue) {
        l->entries.push_back(ItemEntry(item));
        continue;
      }
      std::vector<uint32_t> held;
      for (uint32_t s : item.sessions) {
        if (std::binary_search(chosen.begin(), chosen.end(), s)) held.push_back(s);
      }
      if (held.empty()) continue;
      std::sort(held.begin(), held.end());
      l->entries.push_back(ItemEntry(item));
      l->sessions.emplace_back(held.front(), held.back());
    }
    return PutEntry(c, *l);
  }

  // The Tape Server itself, a NetWare 3.x TSA client on its file server, after the pumps.
  Blob OwnClientRecord() {
    uint8_t address[12] = {};
    const nw::IpxAddress own = ts_.rpc_address();
    nw::EncodeNetAddress(nw::NetAddress{own.network, own.node, own.socket}, address);
    return ClientEntry(ts_.name(), 0, kOwnClientType, address);
  }

  void CatalogueClients(BrowseSource& source, const std::vector<uint32_t>& chosen,
                        std::vector<std::string>* names) {
    // Each registered client whose own level holds an item of a chosen session.
    for (uint32_t pos = 0;;) {
      const auto next = store_.PumpAfter(pos);
      if (!next) break;
      pos = next->first;
      rpc::ADM_tPumpRec p{};
      std::memcpy(&p, next->second.data(), std::min(sizeof p, next->second.size()));
      const std::string name = FieldText(p.name, sizeof p.name);
      std::vector<ListedItem> volumes;
      BrowseRequest q{kBrowseDirs, name + std::string{0x01, 0x08}};
      if (source.List(q, &volumes) != 0) continue;
      for (const ListedItem& v : volumes) {
        const bool any = std::any_of(v.sessions.begin(), v.sessions.end(), [&](uint32_t s) {
          return std::binary_search(chosen.begin(), chosen.end(), s);
        });
        if (any) {
          names->push_back(Upper(name));
          break;
        }
      }
    }
  }

  int16_t PutEntry(Call& c, Listing& l) {
    if (l.next >= l.entries.size()) return kResultEnd;
    const Blob& e = l.entries[l.next];
    c.a.SetInt("kind", e[0]);
    c.a.SetU32("entry_size", static_cast<uint32_t>(e.size()));
    c.a.SetBytes("entry", e);
    // Client records of the catalogue carry no session pair.
    if (l.catalogue && l.next < l.sessions.size()) {
      const auto& [first, last] = l.sessions[l.next];
      c.a.SetU32("reply_count", 2);
      c.a.SetValues("reply_values", {first, last});
    }
    ++l.next;
    return kResultEntry;
  }

  int16_t NextEntry(Call& c, bool catalogue) {
    Listing* l = Held(listings_, static_cast<uint32_t>(c.a.Int("context")), c);
    if (l == nullptr || l->catalogue != catalogue) return kResultBadArgument;
    return PutEntry(c, *l);
  }

  int16_t CloseListing(Call& c) {
    const auto h = static_cast<uint16_t>(c.a.Int("context"));
    if (Held(listings_, h, c) == nullptr) return kResultBadArgument;
    listings_.erase(h);
    return 0;
  }

  // --- The network's pumps (3504-3506, 3529) ---------------------------------------------------

  // A pump that advertises itself, as its station record describes it.
  std::vector<Blob> NetPumps() {
    std::vector<Blob> out;
    const std::vector<nw::SapEntry> advertised = ts_.server_.sap().Services(kPumpSapType);
    // Pumps whose station record the stand-in has not seen yet are asked for it (a second).
    std::vector<nw::NetAddress> ask;
    // (A pump advertises "KVPUMP_0120_" and its station address; its name is its record's.)
    for (const nw::SapEntry& e : advertised) {
      const std::string name = ts_.SapPumpName(e);
      if (name.empty()) continue;
      if (ts_.PumpNameAt(e.address).empty() && ts_.pump_station(name) == nullptr) ask.push_back(e.address);
    }
    ts_.AskPumpStations(ask, kStationWaitTicks);
    for (const nw::SapEntry& e : advertised) {
      const std::string name = ts_.SapPumpName(e);
      if (name.empty()) continue;
      rpc::ADM_tPumpRec p{};
      std::memcpy(p.name, name.data(), std::min(name.size(), sizeof p.name - 1));
      p.kind = rpc::ADM_kPumpNotListed;
      if (const TapeServer::PumpStation* st = ts_.pump_station(name)) {
        std::memcpy(p.password, st->scrambled.data(), st->scrambled.size());
        std::memcpy(p.preferred, st->preferred.data(), std::min(st->preferred.size(), sizeof p.preferred - 1));
        p.client_kind = st->client_kind;
        p.os_version = st->os_version;
      }
      if (store_.Pump(name)) p.kind = rpc::ADM_kPumpClient;
      Blob b(sizeof p);
      std::memcpy(b.data(), &p, sizeof p);
      out.push_back(std::move(b));
    }
    return out;
  }

  int16_t PutPump(Call& c, PumpWalk& w) {
    if (w.next >= w.records.size()) return kResultNoMorePumps;
    c.a.SetRecord("pump", w.records[w.next++]);
    return 0;
  }

  int16_t FirstPump(Call& c) {
    const uint16_t h = NewHandle(walks_, PumpWalk{c.connection.number(), NetPumps(), 0});
    if (h == 0) return kResultBadArgument;
    c.a.SetInt("context", h);
    return PutPump(c, walks_.at(h));
  }

  int16_t NextPump(Call& c) {
    PumpWalk* w = Held(walks_, static_cast<uint32_t>(c.a.Int("context")), c);
    if (w == nullptr) return kResultBadArgument;
    return PutPump(c, *w);
  }

  int16_t EndPumps(Call& c) {
    const auto h = static_cast<uint16_t>(c.a.Int("context"));
    if (Held(walks_, h, c) == nullptr) return kResultBadArgument;
    walks_.erase(h);
    return 0;
  }

  int16_t AutoRegister(Call&) {
    for (Blob& b : NetPumps()) {
      rpc::ADM_tPumpRec p{};
      std::memcpy(&p, b.data(), sizeof p);
      const std::string name = FieldText(p.name, sizeof p.name);
      if (store_.Pump(name)) continue;
      p.kind = rpc::ADM_kPumpNeedsUser;
      std::memcpy(b.data(), &p, sizeof p);
      store_.PutPump(name, b);
    }
    return 0;
  }

  // --- Rule and redirection sets ---------------------------------------------------------------

  Builder* HeldSet(Call& c, bool redirection) {
    if (c.a.Null("handle")) return nullptr;
    Builder* b = Held(builders_, static_cast<uint32_t>(c.a.Int("handle")), c);
    return b != nullptr && b->redirection == redirection ? b : nullptr;
  }

  int16_t Begin(Call& c, bool redirection) {
    const uint16_t h = NewHandle(builders_, Builder{c.connection.number(), redirection, {}});
    if (h == 0) return kResultBadArgument;
    c.a.SetInt("handle", h);
    return 0;
  }

  int16_t Add(Call& c, bool redirection) {
    Builder* b = HeldSet(c, redirection);
    const char* field = redirection ? "entry" : "rule";
    if (b == nullptr || c.a.Null(field)) return kResultBadArgument;
    const Blob& r = c.a.Bytes(field);
    if (!(redirection ? WellFormedRedirection(r) : WellFormedRule(r))) return kResultBadArgument;
    b->records.push_back(r);
    return 0;
  }

  uint32_t StoreSet(const Builder& b) {
    Blob set;
    for (const Blob& r : b.records) set.insert(set.end(), r.begin(), r.end());
    return store_.AddSet(b.redirection ? kRedirectionSetType : kRuleSetType, set);
  }

  // Ends the set: kept (flag 1) it is stored and its id returned; otherwise dropped (id 0).
  int16_t End(Call& c, bool redirection) {
    Builder* b = HeldSet(c, redirection);
    if (b == nullptr) return kResultBadArgument;
    const uint32_t id = c.a.Char("flag") != 0 ? StoreSet(*b) : 0;
    if (!redirection && id != 0 && c.a.Int("value2") != 0)
      ts_.rule_set_sessions()[id] = static_cast<uint32_t>(c.a.Int("value2"));
    builders_.erase(static_cast<uint16_t>(c.a.Int("handle")));
    c.a.SetU32("set_id", id);
    return 0;
  }

  // Stores the set as it stands; the handle stays open.
  int16_t SaveRules(Call& c) {
    Builder* b = HeldSet(c, false);
    if (b == nullptr) return kResultBadArgument;
    const uint32_t id = StoreSet(*b);
    if (c.a.Int("value2") != 0) ts_.rule_set_sessions()[id] = static_cast<uint32_t>(c.a.Int("value2"));
    c.a.SetU32("set_id", id);
    return 0;
  }

  int16_t LoadRules(Call& c) {
    Builder* b = HeldSet(c, false);
    if (b == nullptr || c.a.Null("set_id")) return kResultBadArgument;
    const auto set = store_.Set(c.a.U32("set_id"));
    if (!set) return kResultNoSuchSet;
    if (set->first != kRuleSetType) return kResultBadArgument;
    for (Blob& r : SplitRules(set->second)) b->records.push_back(std::move(r));
    return 0;
  }

  int16_t CountRules(Call& c) {
    Builder* b = HeldSet(c, false);
    if (b == nullptr) return kResultBadArgument;
    c.a.SetInt("count", static_cast<int32_t>(std::min<size_t>(b->records.size(), 0xFFFF)));
    return 0;
  }

  int16_t CopyRedirections(Call& c) {
    Builder* b = Held(builders_, static_cast<uint32_t>(c.a.Int("value")), c);
    if (b == nullptr || !b->redirection) return kResultBadArgument;
    const Builder copy = *b;
    const uint16_t h = NewHandle(builders_, copy);
    if (h == 0) return kResultBadArgument;
    c.a.SetInt("handle", h);
    return 0;
  }

  // A rule set for one branch: the branch's rule, then every exclusion rule of the given set.
  int16_t BranchPotential(Call& c) {
    Builder* b = Held(builders_, static_cast<uint32_t>(c.a.Int("context")), c);
    if (b == nullptr || b->redirection || c.a.Null("branch")) return kResultBadArgument;
    const Blob& rule = c.a.Bytes("branch");
    if (!WellFormedRule(rule)) return kResultBadArgument;
    Builder derived{c.connection.number(), false, {rule}};
    for (const Blob& r : b->records) {
      if (!IsIncludeRule(r)) derived.records.push_back(r);
    }
    const uint16_t h = NewHandle(builders_, std::move(derived));
    if (h == 0) return kResultBadArgument;
    c.a.SetInt("potential", h);
    return 0;
  }

  static bool LoadDates(const TypedArgs& a, rpc::RULE_tItemDates* out) {
    if (a.Null("dates")) return false;
    rpc::RULE_LoadItemDates(a.Bytes("dates").data(), out);
    return true;
  }

  int16_t IsChecked(Call& c) {
    Builder* b = HeldSet(c, false);
    if (b == nullptr || c.a.Null("name")) return kResultBadArgument;
    const Blob* dates = c.a.Null("dates") ? nullptr : &c.a.Bytes("dates");
    return Checked(b->records, NameOf(c.a.Bytes("name")), dates) ? kResultChecked : 0;
  }

  // The console's pending rule (a tag it has not sent yet) as the last rule of the set: a
  // directory rule for a path that ends with a code or is shorter than three bytes (the
  // whole network), a file rule otherwise. None when the tag bit is 255.
  static std::optional<Blob> PendingRule(const std::string& path, int tag) {
    if (tag != 0 && tag != 1) return std::nullopt;
    std::string p = path.size() < 3 ? std::string{0x01, 0x08} : path;
    const bool dir = p.size() >= 2 && p[p.size() - 2] == 0x01;
    const uint16_t flags = static_cast<uint16_t>((dir ? 0x2C : 0x22) | tag);
    const size_t len = p.size() + 1;
    Blob r(10 + len, 0);
    r[0] = static_cast<uint8_t>(flags);
    r[2] = 0x00, r[3] = 0x3F;
    r[4] = static_cast<uint8_t>(len), r[5] = static_cast<uint8_t>(len >> 8);
    std::memcpy(r.data() + 10, p.data(), p.size());
    return r;
  }

  static bool Literal(const std::string& pattern) {
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
      if (pattern[i] == 0x01 && (pattern[i + 1] == 0x06 || pattern[i + 1] == 0x07 || pattern[i + 1] == 0x09)) return false;
    }
    return true;
  }

  // 1324 checked, 1325 not checked but something below it is (answer 1), else 0. With 1324 the
  // answer is 1 when the path is wholly selected: no plain exclusion after the deciding rule
  // names something below it (rules with wildcards are criteria and leave the answer alone),
  // 0 when it holds items taken out. The pending rule counts as the set's last.
  int16_t IsInferred(Call& c) {
    Builder* b = HeldSet(c, false);
    if (b == nullptr || c.a.Null("name")) return kResultBadArgument;
    const std::string name = NameOf(c.a.Bytes("name"));
    rpc::RULE_tItemDates dates;
    const bool has = LoadDates(c.a, &dates);
    std::vector<Blob> rules = b->records;
    if (!c.a.Null("text")) {
      if (auto p = PendingRule(c.a.Text("text"), static_cast<int16_t>(c.a.Int("value6")))) rules.push_back(*p);
    }
    // The deciding rule: the last that matches.
    size_t deciding = 0;
    bool checked = false;
    for (size_t i = 0; i < rules.size(); ++i) {
      if (rpc::RULE_Match(rules[i].data(), name.c_str(), has ? &dates : nullptr) == 1) {
        checked = IsIncludeRule(rules[i]);
        deciding = i + 1;
      }
    }
    bool excluded_below = false, included_below = false;
    for (size_t i = 0; i < rules.size(); ++i) {
      const bool include = IsIncludeRule(rules[i]);
      const std::string pattern = PatternOf(rules[i]);
      const bool below = pattern.size() > name.size() && pattern.compare(0, name.size(), name) == 0;
      if (!below || i + 1 < deciding) continue;
      if (include) included_below = true;
      else if (Literal(pattern)) excluded_below = true;
    }
    if (checked) {
      c.a.SetInt("answer", excluded_below ? 0 : 1);
      return kResultChecked;
    }
    if (included_below) {
      c.a.SetInt("answer", 1);
      return kResultBelow;
    }
    return 0;
  }

  int16_t CreateExcludeSet(Call& c) {
    if (c.a.Null("data")) return kResultBadArgument;
    const Blob& d = c.a.Bytes("data");
    if (d.size() < 4) return kResultBadArgument;
    const uint32_t n = static_cast<uint32_t>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24);
    if (d.size() != 4 + 4 * size_t{n}) return kResultBadArgument;
    c.a.SetU32("set_id", store_.AddSet(kExcludeSetType, d));
    return 0;
  }

  // --- Names and copies ------------------------------------------------------------------------

  int16_t ServerName(Call& c) {
    const std::string& n = ts_.name();
    Blob b(n.begin(), n.end());
    b.push_back(0);
    c.a.SetBytes("name", b);
    return 0;
  }

  // The database directory as an encoded path on the file server, with its zero.
  int16_t DatabaseDir(Call& c) {
    char out[256];
    if (rpc::RULE_EncodePath(ts_.server_.name().c_str(), ts_.config_.database_dir.c_str(),
                             rpc::kRULE_KindDir, out, sizeof out) != 0) {
      return kResultBadArgument;
    }
    const size_t n = std::strlen(out) + 1;
    c.a.SetBytes("name", Blob(out, out + n));
    return 0;
  }

  int16_t CopySet(Call& c, uint16_t type) {
    const auto set = store_.Set(c.a.U32("set_id"));
    if (!set) return kResultNoSuchSet;
    if (set->first != type) return kResultBadArgument;
    c.a.SetU32("copy_id", store_.AddSet(type, set->second));
    return 0;
  }

  // --- The set store (600-605, 611, 612) -------------------------------------------------------

  int16_t SetCount(Call& c) {
    c.a.SetU32("count", static_cast<uint32_t>(store_.SetIds(static_cast<uint16_t>(c.a.Int("type"))).size()));
    return 0;
  }

  // The ids of a type: the count sent is the count the caller read before; when the list has
  // changed since, 1574 and nothing else (the caller reads the count again).
  int16_t SetIds(Call& c) {
    const std::vector<uint32_t> ids = store_.SetIds(static_cast<uint16_t>(c.a.Int("type")));
    if (ids.size() != c.a.U32("count")) return kResultListChanged;
    c.a.SetValues("ids", ids);
    c.a.SetU32("count", static_cast<uint32_t>(ids.size()));
    return 0;
  }

  // Id 0 stores a new set; a nonzero id replaces that set (1575 when there is none).
  int16_t InsertSet(Call& c) {
    const Blob data = c.a.Null("data") ? Blob{} : c.a.Bytes("data");
    if (c.a.Null("data") && c.a.U32("size") != 0) return kResultBadArgument;
    const auto type = static_cast<uint16_t>(c.a.Int("type"));
    const uint32_t id = c.a.U32("set_id");
    if (id == 0) {
      c.a.SetU32("set_id", store_.AddSet(type, data));
      DevicesChanged(c, type);
      return 0;
    }
    if (!store_.ReplaceSet(id, type, data)) return kResultNoSuchSet;
    DevicesChanged(c, type);
    return 0;
  }

  int16_t PurgeSet(Call& c) {
    const auto set = store_.Set(c.a.U32("set_id"));
    if (!set || !store_.DeleteSet(c.a.U32("set_id"))) return kResultNoSuchSet;
    DevicesChanged(c, set->first);
    return 0;
  }

  // Devices (type 4) and device sets (type 2) changed: the caller's console is told (bit 3).
  void DevicesChanged(Call& c, uint16_t type) {
    if (type != kDeviceSetType && type != kDeviceRecordType) return;
    nw::IpxAddress to = c.connection.caller();
    to.socket = kConsoleSocketWire;
    ts_.SendEvent(to, kEventDevices, static_cast<uint16_t>(store_.SetIds(kDeviceRecordType).size()));
  }

  int16_t ReadSet(Call& c) {
    const auto set = store_.Set(c.a.U32("set_id"));
    if (!set) return kResultNoSuchSet;
    c.a.SetBytes("data", set->second);
    c.a.SetU32("size", static_cast<uint32_t>(set->second.size()));
    return 0;
  }

  int16_t SizeOfSet(Call& c) {
    const auto set = store_.Set(c.a.U32("set_id"));
    if (!set) return kResultNoSuchSet;
    c.a.SetU32("size", static_cast<uint32_t>(set->second.size()));
    return 0;
  }

  // At most the wanted count from the offset; an offset past the end is refused.
  int16_t ReadBytes(Call& c) {
    const auto set = store_.Set(c.a.U32("set_id"));
    if (!set) return kResultNoSuchSet;
    const uint32_t offset = c.a.U32("offset");
    const Blob& d = set->second;
    if (offset > d.size()) return kResultBadArgument;
    const size_t n = std::min<size_t>(c.a.U32("count"), d.size() - offset);
    c.a.SetBytes("data", Blob(d.begin() + offset, d.begin() + static_cast<long>(offset + n)));
    c.a.SetU32("count", static_cast<uint32_t>(n));
    return 0;
  }

  int16_t GetSet(Call& c) {
    const auto set = store_.Set(c.a.U32("set_id"));
    if (!set) return kResultNoSuchSet;
    c.a.SetBytes("data", set->second);
    c.a.SetU32("size", static_cast<uint32_t>(set->second.size()));
    return 0;
  }

  // --- Completions (606-610) -------------------------------------------------------------------

  // A job's completion, while its completion data has not been purged; 1322 before the job
  // has completed and once its data is gone (a caller waits on 1322, and one that purges
  // what each answer names stops at it).
  std::optional<Store::Completion> Completed(uint32_t job_id) {
    auto done = store_.CompletionOf(job_id);
    if (done && done->data_set != 0 && !store_.Set(done->data_set)) done.reset();
    return done;
  }

  int16_t JobCompleted(Call& c) {
    const auto done = Completed(c.a.U32("job_id"));
    if (!done) return kResultNoneLeft;
    c.a.SetInt("state", done->state);
    c.a.SetU32("value4", done->data_set != 0 ? done->data_set : done->value);
    return 0;
  }

  int16_t LinkedJobCompleted(Call& c) {
    const auto done = Completed(c.a.U32("job_id"));
    if (!done) return kResultNoneLeft;
    c.a.SetInt("value3", done->state);
    c.a.SetInt("value4", static_cast<int32_t>(done->value));
    if (done->text) {
      c.a.SetBytes("text", *done->text);
    } else {
      c.a.SetNullBytes("text");
    }
    return 0;
  }

  // A session the job runner recorded: its state (the media state) and its number of files;
  // 1831 for a session not recorded (yet).
  int16_t SessionRecorded(Call& c) {
    const int32_t id = c.a.Int("value2");
    if (id <= 0) return kResultNotReady;
    const auto s = store_.Session(static_cast<uint32_t>(id));
    if (!s) return kResultNotReady;
    c.a.SetInt("value3", s->state);
    c.a.SetU32("value4", static_cast<uint32_t>(std::min<uint64_t>(s->files, UINT32_MAX)));
    return 0;
  }

  int16_t ReadCompletion(Call& c) {
    const auto set = store_.Set(c.a.U32("set_id"));
    if (!set || set->first != kCompletionSetType) return kResultNoSuchSet;
    c.a.SetBytes("data", set->second);
    c.a.SetU32("size", static_cast<uint32_t>(set->second.size()));
    return 0;
  }

  int16_t IsDbNew(Call& c) {
    c.a.SetChar("flag", store_.created() ? 1 : 0);
    return 0;
  }

  TapeServer& ts_;
  Store& store_;
  uint16_t next_handle_ = 0;
  std::map<uint16_t, Search> searches_;
  std::map<uint16_t, Listing> listings_;
  std::map<uint16_t, PumpWalk> walks_;
  std::map<uint16_t, Builder> builders_;
};

void InstallSetProcedures(TapeServer& ts) { SetService::Install(ts); }

uint32_t TapeServer::AddCompletion(uint32_t job_id, int16_t state, uint32_t value,
                                   const Blob& data, const std::optional<std::string>& text) {
  Store::Completion c;
  c.job_id = job_id;
  c.state = state;
  c.value = value;
  if (text) c.text = Blob(text->begin(), text->end());
  c.data_set = store_->AddSet(kCompletionSetType, data);
  store_->PutCompletion(c);
  NoteJobLogEnded(job_id, state);
  return c.data_set;
}

void TapeServer::SetBrowseSources(BrowseSource* clients, BrowseSource* catalogue) {
  client_source_ = clients != nullptr ? clients : &fixture_tree_;
  catalogue_source_ = catalogue != nullptr ? catalogue : &fixture_catalogue_;
}

void TapeServer::SetPumpStation(const std::string& name, PumpStation station) {
  // Kept only in the scrambled form the station record carries.
  if (!station.password.empty()) station.scrambled = ScramblePassword(station.password, name);
  station.password.assign(station.password.size(), '\0');
  station.password.clear();
  pump_stations_[nw::BinderyUpper(name)] = std::move(station);
}

const TapeServer::PumpStation* TapeServer::pump_station(const std::string& name) const {
  const auto it = pump_stations_.find(nw::BinderyUpper(name));
  return it != pump_stations_.end() ? &it->second : nullptr;
}

}  // namespace tapeserver
