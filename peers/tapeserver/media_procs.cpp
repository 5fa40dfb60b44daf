// The stand-in's media procedures: 1000 and 1500 to 1521 (the media catalogue: databases,
// media sets, subsets, media, sessions, properties, locations), 2500 to 2513 (a medium's
// information and sessions, media jobs, held jobs, job data, media passwords, creating media
// sets and subsets) and 900 to 907 (log files). Arguments and replies come from the
// procedures' descriptions (typed_call.h); the catalogue lives in the store (store.h).
//
// Databases: the catalogue starts with one, id 1 (kDefaultMediaDb); 1514 adds more. A name
// is 1 to 8 letters, digits, "-" and "_"; names compare without regard to case.
// Names: a media set or subset is the text of its 128-byte field up to the first zero; a
// medium is named by its three parts (set, subset, medium, each ended by a zero).
// Media jobs (2503, 2504) run at once: an identify (type 14, and every 2504) records the
// medium in the drive (SetDriveMedium) as its completion data; a media set deletion (26) or
// a medium deletion (27) removes what its parameter set names; other job types are queued.
// An import (526, job_procs.cpp) runs at once too: the medium in the drive and the sessions
// written on it go into the catalogue (RunImportJob).
// Media passwords: kept as the console scrambled them; 2511 hands out a password set (type
// 24: the 32 bytes and the medium's three-part name) that 2512 compares with; after 8 wrong
// answers for one medium within 10 minutes, further tries are answered "not valid" at once,
// unchecked, until the window has passed. Passwords are never logged.
// Catalogue changes raise notification bits 0 and 1 (event datagrams to the station socket
// of every console that has called a procedure of this file on a connection still open).
// Log files: the lines a job writes (run_log), read by page through a handle bound to the
// connection that opened it (at most 64 per connection); 1332 for a log that is missing.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "common/util/datetime.h"
#include "common/util/pwd.h"
#include "peers/tapeserver/job_mailbox.h"
#include "peers/tapeserver/record_blob.h"
#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/typed_call.h"
#include "tsiface/adm_media.h"
#include "tsiface/jbm_records.h"

namespace tapeserver {

namespace {

// Width of a name field on the wire and in the stored records. NameField keeps the last byte as a
// zero, so at most 127 characters of text fit, the separating zeros of a three-part name included.
constexpr size_t kNameSize = 128;
constexpr size_t kMaxDbName = 8;
constexpr uint32_t kEventCatalogue = 1u << 0;   // Cataloged Media, Media Set List
constexpr uint32_t kEventMediaSets = 1u << 1;   // Media Set List
constexpr uint16_t kPasswordSetType = 24;       // the stand-in's own: a medium's password
constexpr uint16_t kJobIdentify = 14;
constexpr uint16_t kJobDeleteSet = 26;
constexpr uint16_t kJobDeleteMedium = 27;
// The least size SubmitJob accepts for a deletion's parameter set. It reads the first 128 bytes as
// the name and gives a shorter set the outcome "no media" rather than reading past its end.
constexpr size_t kParamSetSize = 168;           // a media job's parameter set
constexpr int16_t kResultNotRotated = 3109;     // the media set has no rotation
constexpr int16_t kResultNotInRotation = 3110;  // the medium is not in its set's rotation
constexpr int16_t kResultNoLog = 1332;          // the log is missing or damaged
// The one nonzero result after which Serve leaves the received values as they are, because
// JobCount answers its count along with it.
constexpr int16_t kResultNotHeld = 1827;        // the job's records may still change
constexpr int16_t kResultNoMediumInDrive = 3101;
constexpr uint32_t kMaxRecordsPerReply = 64;    // job records of one 2509 reply
constexpr int16_t kLineWidth = 132;             // a log line's slot when none is asked for
constexpr int16_t kMaxLinesPerReply = 200;
constexpr size_t kMaxOpenLogs = 64;             // per connection
constexpr int kWrongTries = 8;                  // wrong passwords of one medium ...
constexpr sim::Nanos kTryWindow = sim::Sec(600);   // ... within this window

// The characters of a name field up to its first zero.
std::string NameText(const Blob& b, size_t from = 0) {
  // The field need not hold a zero: the scan also ends at the blob's end and at byte 128, so a
  // short or unterminated field still gives a bounded string. from must not lie past the end of
  // the blob, which SplitMedium checks before it calls.
  size_t n = from;
  while (n < b.size() && n < kNameSize && b[n] != 0) ++n;
  return std::string(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(n));
}

// The three parts of a medium's name; false when the field does not hold three.
bool SplitMedium(const Blob& b, std::string* set, std::string* subset, std::string* medium) {
  // Position of the next part. With "DAILY", "MON", "T1" the parts start at 0, 6 and 10, as each
  // step adds the part's length and one for its zero.
  size_t at = 0;
  std::string* parts[3] = {set, subset, medium};
  for (int i = 0; i < 3; ++i) {
    // A short field that ends before the third part starts is refused here; the parts already read
    // stay written in the outputs, so callers must not use them after a false.
    if (at >= b.size() || at >= kNameSize) return false;
    *parts[i] = NameText(b, at);
    at += parts[i]->size() + 1;
    // A part that runs to byte 128 without a zero leaves at on 129 and is refused, while one whose
    // zero is byte 127 leaves it on 128 and passes.
    if (at > kNameSize) return false;
  }
  // The subset may be empty but the set and the medium may not. A plain name such as "TAPE1" in a
  // zero-filled field reads as set "TAPE1" with two empty parts and fails here, which is how
  // SessionCount and SessionNumbers tell it from a three-part name.
  return !set->empty() && !medium->empty();
}

// The blob starts as zeros and at most 127 bytes are copied, so a longer name is cut and still
// ends in a zero.
Blob NameField(const std::string& s) {
  Blob b(kNameSize, 0);
  std::memcpy(b.data(), s.data(), std::min(s.size(), kNameSize - 1));
  return b;
}

// The inverse of SplitMedium for names that fit. The two separators count towards the 127 bytes,
// so the three parts together may take 125; beyond that the end of the medium's name is cut.
Blob MediumField(const std::string& set, const std::string& subset, const std::string& medium) {
  std::string s = set;
  s.push_back('\0');
  s += subset;
  s.push_back('\0');
  s += medium;
  return NameField(s);
}

// " on A, B": the drives a device set (a set of kind 2: a 42-byte head with its member count
// at 34, then 38-byte devices, each named from its byte 6) holds; empty for no such set.
std::string DriveNames(Store& store, uint32_t device_set) {
  constexpr size_t kHead = 42, kDevice = 38, kDeviceName = 6, kDeviceNameSize = 32;
  const auto set = store.Set(device_set);
  if (!set || set->first != 2 || set->second.size() < kHead) return "";
  const Blob& b = set->second;
  // The head's count is not relied on alone: it is cut to the whole devices the blob has room for.
  // A set of 118 bytes holds (118 - 42) / 38 = 2 devices, so a stated count of 5 gives 2.
  const size_t count = std::min<size_t>(b[34] | b[35] << 8, (b.size() - kHead) / kDevice);
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    const auto* name = reinterpret_cast<const char*>(b.data() + kHead + i * kDevice + kDeviceName);
    // A device name may fill its 32 bytes without a zero, hence strnlen with that bound; 6 + 32 is
    // also the end of the 38-byte device.
    out += (i == 0 ? " on " : ", ") + std::string(name, strnlen(name, kDeviceNameSize));
  }
  return out;
}

bool GoodDbName(const std::string& s) {
  if (s.empty() || s.size() > kMaxDbName) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    // The cast to unsigned char is needed because isalnum is undefined for negative values, which
    // a plain char above 127 can be.
    return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '-' || ch == '_';
  });
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// Reads little-endian, so the bytes 01 02 00 00 give 513. A field that does not fit in the blob
// reads as 0, so callers can pass short stored records without a check of their own.
uint32_t GetU32(const Blob& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// True for an empty blob as well, so PasswordRequired first brings the password to 32 bytes.
bool AllZero(const Blob& b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; });
}

}  // namespace

// Serves the media and log procedures from one shared object. A call goes through Serve (decode,
// Refusal, Run, encode); the handlers read and set arguments by the names in the procedure's
// description and return its result code. The catalogue itself is in the store, while consoles,
// open logs and wrong password tries live here in memory and are gone when the service ends.
class MediaService {
 public:
  // The store is bound by reference once, so ts.store_ must be set before Install and must stay
  // the same object for as long as the service is used.
  explicit MediaService(TapeServer& ts) : ts_(ts), store_(*ts.store_) {}

  static void Install(TapeServer& ts) {
    // The closures below share ownership of the service, which keeps it alive after Install
    // returns; nothing else holds it.
    auto service = std::make_shared<MediaService>(ts);
    auto add = [&](const rpc::TSI_tProc& proc) {
      // The procedure's description is captured by reference, so the entries of the two tables
      // must outlive the registered procedures.
      ts.SetProcedure(proc.number, proc.name, [service, &proc](ProcedureCall& call) -> int16_t {
        return service->Serve(proc, call);
      });
    };
    for (const rpc::TSI_tProc* p : rpc::ADM_kMediaProcs) add(*p);
    for (const rpc::TSI_tProc* p : rpc::PLF_kLogProcs) add(*p);
    // Handles and event addresses end with their connection. The wrong password tries are left
    // alone on purpose of their key: they belong to a medium, so connecting anew does not clear
    // them.
    ts.OnConnectionEnd([service](uint32_t connection) {
      service->consoles_.erase(connection);
      std::erase_if(service->logs_, [connection](const auto& e) { return e.second.connection == connection; });
    });
    // Lets changes made through TapeServer itself, such as AddMediaSet or an import, reach the
    // consoles the same way as changes made by a procedure.
    ts.media_changed_ = [service] { service->Changed(); };
  }

 private:
  // What a handler gets for one call. It holds references into Serve's frame and the call, so it
  // must not be kept after Serve returns.
  struct Call {
    const Connection& connection;
    TypedArgs& a;
    CallLogEntry& log;
  };
  // An open handle remembers the job, not its lines. Reads go to the store each time, so lines
  // written after the opening are seen and a log deleted meanwhile is noticed.
  struct OpenLog {
    uint32_t connection = 0;
    uint32_t job_id = 0;
  };

  // Returns a status of its own only when the arguments or the reply cannot be converted.
  // Otherwise it returns 0 and the handler's result travels inside the encoded reply.
  int16_t Serve(const rpc::TSI_tProc& proc, ProcedureCall& call) {
    TypedArgs a(proc);
    size_t offset = call.args.offset();
    if (a.Decode(call.args.message(), &offset) != 0) return kStatusDecodeArgs;
    // Decode worked on a local offset; the call's own reader has to be moved to it before Finish
    // can check the end of the arguments.
    call.args.Seek(offset);
    if (call.args.Finish() != 0) return kStatusDecodeArgs;
    a.LogArgs(&call.log);
    // Noted before the refusal check, so a console whose call is refused still gets catalogue
    // events from here on.
    consoles_[call.connection.number()] = call.connection.caller();
    Call c{call.connection, a, call.log};
    int16_t result = Refusal(proc, c);
    if (result == 0) result = Run(proc.number, c);
    // A refusal or failure has nothing to say; 1827 still gives its count.
    if (result != 0 && result != kResultNotHeld) a.ZeroReceived();
    Blob out;
    if (a.Encode(result, &out) != 0) return kStatusEncodeReply;
    call.reply.Raw(out);
    // The result is logged as its description types it: a signed 16-bit result keeps its sign,
    // while for another type -1 is logged as 65535.
    call.log.result = proc.result == rpc::TSI_kResS16 ? result : static_cast<uint16_t>(result);
    a.LogOutputs(&call.log);
    return 0;
  }

  // Strict mode: what changes the catalogue or a job needs a validated identity; holding
  // and releasing a job needs this connection's access id.
  int16_t Refusal(const rpc::TSI_tProc& p, Call& c) {
    if (!ts_.config_.strict_identity) return 0;
    const Identity* who = ts_.identity(c.connection.number());
    const bool identified = who != nullptr && who->valid;
    // The numbers refused without a validated identity. 2506 and 2507 must stay in this list,
    // since the access id check below relies on them having been stopped here.
    static constexpr int16_t kChanging[] = {901, 1509, 1514, 1515, 1516, 1518, 2503, 2504,
                                            2505, 2506, 2507, 2510, 2513};
    if (!identified && std::find(std::begin(kChanging), std::end(kChanging), p.number) != std::end(kChanging)) {
      c.log.outcome = "refused: no validated identity";
      return kResultAccessRefused;
    }
    // who cannot be null at this point for these two numbers: a caller without a valid identity
    // was already refused by the list above.
    if ((p.number == 2506 || p.number == 2507) && c.a.U32("access") != who->access_id) {
      c.log.outcome = "refused: not this connection's access id";
      return kResultAccessRefused;
    }
    return 0;
  }

  int16_t Run(int16_t number, Call& c) {
    // Maps numbers to handlers. A procedure added to one of the installed tables needs a case here
    // too, otherwise its calls are answered as a bad argument.
    switch (number) {
      case 900: return ReadLogFile(c);
      case 901: return DestroyLog(c);
      case 902: return SysLogDate(c);
      case 903: return CountLogLines(c);
      case 904: return OpenLogFile(c);
      case 905: return CloseLogFile(c);
      case 906: return LogStats(c);
      case 907: return ReadLogLines(c);
      case 1000: return Location(c);
      // 1500 and 1520 share one handler; the flag says whether a medium's number is to be checked
      // as well.
      case 1500: return MediaExists(c, false);
      case 1501: return SetCount(c);
      case 1502: return SetList(c);
      case 1503: return SubsetCount(c);
      case 1504: return SubsetNames(c);
      case 1505: return MediaCount(c);
      case 1506: return MediaNames(c);
      case 1507: return SessionCount(c);
      case 1508: return Sessions(c);
      case 1509: return AddSubset(c);
      case 1510: return SessionNumbers(c);
      case 1511: return DbCount(c);
      case 1512: return DbList(c);
      case 1513: return DbId(c);
      case 1514: return NewDb(c);
      case 1515: return DeleteSubset(c);
      case 1516: return DeleteMedium(c);
      case 1517: return ClientFiles(c);
      case 1518: return SetProperties(c);
      case 1519: return GetProperties(c);
      case 1520: return MediaExists(c, true);
      case 1521: return Attributes(c);
      case 2500: return MediumInfo(c);
      case 2501: return SessionList(c);
      case 2502: return SessionInfo(c);
      // Both submit a job from the same arguments; 2504 is run as an identify whatever type its
      // job record carries.
      case 2503:
      case 2504: return SubmitJob(c, number == 2504);
      case 2505: return ExtendSubset(c);
      case 2506: return Hold(c, false);
      case 2507: return Hold(c, true);
      case 2508: return JobCount(c);
      case 2509: return GetJobData(c);
      case 2510: return SetJobData(c);
      case 2511: return PasswordRequired(c);
      case 2512: return ValidatePassword(c);
      case 2513: return UnitCreate(c);
    }
    return kResultBadArgument;
  }

  // Both catalogue bits, each with a value that changes with every change.
  void Changed() {
    ++change_;
    // The 16-bit counter wraps from 65535 to 0, and 0 is skipped, so the next value sent is 1.
    if (change_ == 0) ++change_;
    for (const auto& [connection, caller] : consoles_) {
      nw::IpxAddress to = caller;
      // Events go to the caller's node but to the console's event socket, not to the socket it
      // makes its calls from. A console with two open connections is listed twice and is sent the
      // events for both.
      to.socket = kConsoleSocketWire;
      ts_.SendEvent(to, kEventCatalogue, change_);
      ts_.SendEvent(to, kEventMediaSets, change_);
    }
  }

  // --- Looking things up -----------------------------------------------------------------------

  // The media set a name argument names in the call's database (its database must exist).
  int16_t FindSet(Call& c, const char* arg, MediaSetRow* out) {
    // The checks run from the outside in, so a caller with a wrong database hears about that
    // rather than about the set. The null test must come before the field's bytes are read.
    if (!store_.MediaDbExists(c.a.U32("database"))) return kResultNoDatabase;
    if (c.a.Null(arg)) return kResultBadArgument;
    const auto set = store_.MediaSet(c.a.U32("database"), NameText(c.a.Bytes(arg)));
    if (!set) return kResultNoMedia;
    *out = *set;
    return 0;
  }

  // The medium a three-part name names in a database.
  int16_t FindMediumIn(uint32_t db, const Blob& name, MediumRow* out) {
    // Shared by the procedures and by SubmitJob, which takes its database from a job record
    // instead of an argument. A malformed name, an unknown set and an unknown medium give the same
    // result.
    if (!store_.MediaDbExists(db)) return kResultNoDatabase;
    std::string set, subset, medium;
    if (!SplitMedium(name, &set, &subset, &medium)) return kResultNoMedia;
    const auto s = store_.MediaSet(db, set);
    if (!s) return kResultNoMedia;
    const auto m = store_.FindMedium(s->id, subset, medium);
    if (!m) return kResultNoMedia;
    *out = *m;
    return 0;
  }

  int16_t FindMedium(Call& c, const char* arg, MediumRow* out) {
    if (c.a.Null(arg)) return kResultBadArgument;
    return FindMediumIn(c.a.U32("database"), c.a.Bytes(arg), out);
  }

  // A medium's information record as it stands: its name, number and session count.
  Blob InfoOf(const MediumRow& m) {
    // Name, number and session count are worked out at each call and laid over the stored record.
    // That is why PutMedium and ExtendSubset can store a record with these fields zero, and why a
    // new session needs no update of the count.
    const auto set = store_.MediaSetById(m.set_id);
    auto info = FromBlob<rpc::ADM_tMediumInfo>(m.info);
    const Blob name = MediumField(set ? set->name : "", m.subset, m.name);
    std::memcpy(info.name, name.data(), sizeof info.name);
    info.number = m.id;
    info.sessions = static_cast<int16_t>(store_.MediumSessions(m.id).size());
    return ToBlob(info);
  }

  // --- Location (1000) ------------------------------------------------------------------------

  int16_t Location(Call& c) {
    MediumRow m;
    if (const int16_t r = FindMedium(c, "medium", &m); r != 0) return r;
    // Without a location the answer depends on the set's other media. With media A (at "Vault")
    // and B (none), asking for B gives 3110, not in the rotation; if A had none either, it would
    // be 3109, no rotation.
    if (!m.location) {
      const auto all = store_.Media(m.set_id, std::nullopt);
      const bool rotated = std::any_of(all.begin(), all.end(), [](const MediumRow& x) { return x.location.has_value(); });
      return rotated ? kResultNotInRotation : kResultNotRotated;
    }
    Blob text(m.location->begin(), m.location->end());
    // The text goes out with its closing zero as part of its length.
    text.push_back(0);
    c.a.SetBytes("location", text);
    return 0;
  }

  // --- Media sets, subsets, media (1500-1510, 1515-1521) --------------------------------------

  // 1500 (and 1520 with a medium's number): the set, its subset, its medium.
  int16_t MediaExists(Call& c, bool medium) {
    MediaSetRow set;
    if (const int16_t r = FindSet(c, "media_set", &set); r != 0) return r;
    // A missing subset argument and an empty one mean the same here: the set as a whole.
    const std::string subset = c.a.Null("subset") ? "" : NameText(c.a.Bytes("subset"));
    // The subset is checked before the medium's number, and without regard to case, so "mon" finds
    // "MON".
    if (!subset.empty()) {
      const auto subsets = store_.Subsets(set.id);
      const bool found = std::any_of(subsets.begin(), subsets.end(),
                                     [&](const std::string& s) { return Upper(s) == Upper(subset); });
      if (!found) return kResultNoMedia;
    }
    if (!medium) return 0;
    const auto m = store_.Medium(static_cast<uint32_t>(c.a.Int("medium_id")));
    // A medium's number is unique across sets, so finding it is not enough: it must also belong to
    // the set named and, when a subset was named, to that subset.
    if (!m || m->set_id != set.id || (!subset.empty() && Upper(m->subset) != Upper(subset))) return kResultNoMedia;
    return 0;
  }

  int16_t SetCount(Call& c) {
    if (!store_.MediaDbExists(c.a.U32("database"))) return kResultNoDatabase;
    c.a.SetU32("count", static_cast<uint32_t>(store_.MediaSets(c.a.U32("database")).size()));
    return 0;
  }

  // Names as many as the count asks for; the count says how many came.
  void PutNames(Call& c, const std::vector<Blob>& all) {
    // count is both input and output, so it must be read before it is set below. With three names,
    // a count of 10 returns 3 and a count of 2 returns the first 2.
    const uint32_t want = c.a.U32("count");
    std::vector<Blob> names(all.begin(), all.begin() + static_cast<long>(std::min<size_t>(want, all.size())));
    c.a.SetNames("names", names);
    c.a.SetU32("count", static_cast<uint32_t>(names.size()));
  }

  int16_t SetList(Call& c) {
    if (!store_.MediaDbExists(c.a.U32("database"))) return kResultNoDatabase;
    std::vector<Blob> names;
    for (const MediaSetRow& s : store_.MediaSets(c.a.U32("database"))) names.push_back(NameField(s.name));
    PutNames(c, names);
    return 0;
  }

  // The subsets a set lists: its named ones; a set whose media have no subset at all (the job
  // runner's) lists one unnamed subset, so that its media and sessions can be reached.
  std::vector<std::string> ListedSubsets(uint32_t set_id) {
    std::vector<std::string> names = store_.Subsets(set_id);
    // The empty string asks the store for media without a subset, unlike nullopt, which asks for
    // the whole set. An empty set therefore lists no subset, and a set with named subsets does not
    // list the unnamed one.
    if (names.empty() && !store_.Media(set_id, std::optional<std::string>("")).empty()) names.emplace_back();
    return names;
  }

  int16_t SubsetCount(Call& c) {
    MediaSetRow set;
    if (const int16_t r = FindSet(c, "media_set", &set); r != 0) return r;
    // Counted through ListedSubsets, as SubsetNames lists, so that a caller who sizes its buffer
    // by this count gets the same number of names.
    c.a.SetU32("count", static_cast<uint32_t>(ListedSubsets(set.id).size()));
    return 0;
  }

  int16_t SubsetNames(Call& c) {
    MediaSetRow set;
    if (const int16_t r = FindSet(c, "media_set", &set); r != 0) return r;
    std::vector<Blob> names;
    for (const std::string& s : ListedSubsets(set.id)) names.push_back(NameField(s));
    PutNames(c, names);
    return 0;
  }

  // The media of a set, of its subset when one is named.
  int16_t MediaOf(Call& c, std::vector<MediumRow>* out, MediaSetRow* set_out = nullptr) {
    MediaSetRow set;
    if (const int16_t r = FindSet(c, "media_set", &set); r != 0) return r;
    // An empty subset name widens the search to the whole set, so the unnamed subset that
    // ListedSubsets reports is reached by asking with no name.
    const std::string subset = c.a.Null("subset") ? "" : NameText(c.a.Bytes("subset"));
    *out = store_.Media(set.id, subset.empty() ? std::nullopt : std::optional<std::string>(subset));
    if (set_out != nullptr) *set_out = set;
    return 0;
  }

  int16_t MediaCount(Call& c) {
    std::vector<MediumRow> media;
    if (const int16_t r = MediaOf(c, &media); r != 0) return r;
    c.a.SetU32("count", static_cast<uint32_t>(media.size()));
    return 0;
  }

  int16_t MediaNames(Call& c) {
    std::vector<MediumRow> media;
    MediaSetRow set;
    if (const int16_t r = MediaOf(c, &media, &set); r != 0) return r;
    std::vector<Blob> names;
    // The subset comes from the medium's own row, not from the argument, because one reply can
    // cover media of several subsets.
    for (const MediumRow& m : media) names.push_back(MediumField(set.name, m.subset, m.name));
    PutNames(c, names);
    return 0;
  }

  int16_t SessionCount(Call& c) {
    MediaSetRow set;
    if (const int16_t r = FindSet(c, "media_set", &set); r != 0) return r;
    if (c.a.Null("medium")) return kResultBadArgument;
    // The medium by its own name, or by its three parts.
    const Blob& field = c.a.Bytes("medium");
    std::string s, sub, name;
    const std::string subset = c.a.Null("subset") ? "" : NameText(c.a.Bytes("subset"));
    std::optional<MediumRow> m;
    // In the three-part form the subset comes from the name itself and the separate argument is
    // not used; with a plain name the argument decides.
    if (SplitMedium(field, &s, &sub, &name)) {
      m = store_.FindMedium(set.id, sub, name);
    } else {
      m = store_.FindMedium(set.id, subset, NameText(field));
    }
    if (!m) return kResultNoMedia;
    c.a.SetU32("count", static_cast<uint32_t>(store_.MediumSessions(m->id).size()));
    return 0;
  }

  int16_t Sessions(Call& c) {
    MediumRow m;
    if (const int16_t r = FindMedium(c, "medium", &m); r != 0) return r;
    const auto sessions = store_.MediumSessions(m.id);
    // Takes the smaller of what was asked for and what there is, so the loop cannot run past the
    // sessions.
    const uint32_t n = std::min<uint32_t>(c.a.U32("count"), static_cast<uint32_t>(sessions.size()));
    Blob block;
    for (uint32_t k = 0; k < n; ++k) {
      Blob rec = sessions[k].record;
      // Brings each record to the fixed size, padding with zeros, because the receiver finds
      // record k at k times that size.
      rec.resize(rpc::ADM_kSessionRecSize, 0);
      block.insert(block.end(), rec.begin(), rec.end());
    }
    c.a.SetU32("count", n);
    // With no sessions the block goes out as a null, not as a block of length zero.
    if (n == 0) {
      c.a.SetNullBytes("sessions");
    } else {
      c.a.SetBytes("sessions", block);
    }
    return 0;
  }

  int16_t AddSubset(Call& c) {
    MediaSetRow set;
    if (const int16_t r = FindSet(c, "media_set", &set); r != 0) return r;
    const std::string subset = c.a.Null("subset") ? "" : NameText(c.a.Bytes("subset"));
    // The unnamed subset is not something that can be added; it exists through the media that have
    // no subset.
    if (subset.empty()) return kResultBadArgument;
    if (!store_.AddSubset(set.id, subset)) return kResultExists;
    Changed();
    return 0;
  }

  int16_t SessionNumbers(Call& c) {
    MediaSetRow set;
    if (const int16_t r = FindSet(c, "media_set", &set); r != 0) return r;
    if (c.a.Null("medium")) return kResultBadArgument;
    std::string s, sub, name;
    const Blob& field = c.a.Bytes("medium");
    std::optional<MediumRow> m;
    // The same two ways of naming a medium as in SessionCount.
    if (SplitMedium(field, &s, &sub, &name)) {
      m = store_.FindMedium(set.id, sub, name);
    } else {
      m = store_.FindMedium(set.id, c.a.Null("subset") ? "" : NameText(c.a.Bytes("subset")), NameText(field));
    }
    if (!m) return kResultNoMedia;
    std::vector<uint32_t> numbers;
    // The session's number is read straight from byte 80 of the stored record, the same place
    // ClientFiles compares. A record too short for it yields 0.
    for (const auto& row : store_.MediumSessions(m->id)) numbers.push_back(GetU32(row.record, 80));
    c.a.SetU32("count", static_cast<uint32_t>(numbers.size()));
    c.a.SetValues("numbers", numbers);
    return 0;
  }

  int16_t DeleteSubset(Call& c) {
    MediaSetRow set;
    if (const int16_t r = FindSet(c, "media_set", &set); r != 0) return r;
    const std::string subset = c.a.Null("subset") ? "" : NameText(c.a.Bytes("subset"));
    if (!store_.DeleteSubset(set.id, subset)) return kResultNoMedia;
    Changed();
    return 0;
  }

  int16_t DeleteMedium(Call& c) {
    MediumRow m;
    if (const int16_t r = FindMedium(c, "medium", &m); r != 0) return r;
    store_.DeleteMedium(m.id);
    // Sent after the store has been changed, so a console that reads the list on hearing the event
    // finds the new state.
    Changed();
    return 0;
  }

  int16_t ClientFiles(Call& c) {
    MediumRow m;
    if (const int16_t r = FindMedium(c, "medium", &m); r != 0) return r;
    const std::string client = Upper(NameText(c.a.Bytes("client")));
    for (const auto& s : store_.MediumSessions(m.id)) {
      // Goes by the session's number, not its index on the medium as SessionInfo does. If two
      // sessions carry the number, the search goes on to the second when the first lacks the
      // client.
      if (GetU32(s.record, 80) != c.a.U32("session")) continue;
      // The client entries lie back to back in one blob, and files[k] is the count for entry k.
      // The bound stops at the shorter of the two, so an incomplete last entry is not read.
      for (size_t k = 0; k < s.files.size() && (k + 1) * sizeof(rpc::ADM_tSessionClient) <= s.clients.size(); ++k) {
        const Blob entry(s.clients.begin() + static_cast<long>(k * sizeof(rpc::ADM_tSessionClient)),
                         s.clients.begin() + static_cast<long>((k + 1) * sizeof(rpc::ADM_tSessionClient)));
        // The name is the first field of an entry, so the text from its start up to the zero is
        // the client's name.
        if (Upper(NameText(entry)) != client) continue;
        c.a.SetU32("count", s.files[k]);
        return 0;
      }
    }
    return kResultNoMedia;
  }

  int16_t SetProperties(Call& c) {
    MediaSetRow set;
    if (const int16_t r = FindSet(c, "media_set", &set); r != 0) return r;
    // A null argument resets the property record to zeros instead of leaving the stored one
    // unchanged.
    const Blob property = c.a.Null("properties") ? Blob(sizeof(rpc::MM_tMedProperty), 0) : c.a.Bytes("properties");
    store_.SetMediaSetProperty(set.id, property);
    Changed();
    return 0;
  }

  int16_t GetProperties(Call& c) {
    MediaSetRow set;
    if (const int16_t r = FindSet(c, "media_set", &set); r != 0) return r;
    c.a.SetRecord("properties", set.property);
    return 0;
  }

  int16_t Attributes(Call& c) {
    MediaSetRow set;
    if (const int16_t r = FindSet(c, "media_set", &set); r != 0) return r;
    const auto media = store_.Media(set.id, std::nullopt);
    c.a.SetU32("cartridges", static_cast<uint32_t>(media.size()));
    // The same test Location uses: a set counts as rotated as soon as one of its media has a
    // location.
    const bool rotated = std::any_of(media.begin(), media.end(), [](const MediumRow& m) { return m.location.has_value(); });
    c.a.SetChar("rotation", rotated ? 1 : 0);
    return 0;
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
    // start counts from 0, and a start at or past the end gives an empty list, not an error. With
    // five databases, start 3 and count 10 return two entries.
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
    // Made upper case before it is checked and stored, so the catalogue holds new names in one
    // form.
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

  // --- A medium's information and sessions (2500-2502) ----------------------------------------

  int16_t MediumInfo(Call& c) {
    MediumRow m;
    if (const int16_t r = FindMedium(c, "medium", &m); r != 0) return r;
    c.a.SetRecord("info", InfoOf(m));
    return 0;
  }

  int16_t SessionList(Call& c) {
    MediumRow m;
    if (const int16_t r = FindMedium(c, "medium", &m); r != 0) return r;
    Blob block;
    const auto sessions = store_.MediumSessions(m.id);
    for (const auto& s : sessions) {
      Blob rec = s.record;
      // Fixed-size records again, so the length of the list is the session count times that size;
      // the count itself goes out in value6.
      rec.resize(rpc::ADM_kSessionRecSize, 0);
      block.insert(block.end(), rec.begin(), rec.end());
    }
    c.a.SetBytes("list", block);
    c.a.SetInt("value6", static_cast<int32_t>(sessions.size()));
    return 0;
  }

  // A session's record and its clients, by the session's index on the medium.
  int16_t SessionInfo(Call& c) {
    MediumRow m;
    if (const int16_t r = FindMedium(c, "medium", &m); r != 0) return r;
    const auto sessions = store_.MediumSessions(m.id);
    const int32_t index = c.a.Int("session");
    // The negative test comes first, because the cast to size_t would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= sessions.size()) return kResultNoMedia;
    Blob block = sessions[static_cast<size_t>(index)].record;
    // The record is brought to its full size before the clients are appended, so that they begin
    // at a fixed offset.
    block.resize(rpc::ADM_kSessionRecSize, 0);
    block.insert(block.end(), sessions[static_cast<size_t>(index)].clients.begin(),
                 sessions[static_cast<size_t>(index)].clients.end());
    // A session with so many clients that the block passes 65535 bytes is refused whole, not cut.
    if (block.size() > 0xFFFF) return kResultBadArgument;
    c.a.SetBytes("info", block);
    c.a.SetInt("size", static_cast<int32_t>(block.size()));
    return 0;
  }

  // --- Media jobs (2503, 2504) ----------------------------------------------------------------

  int16_t SubmitJob(Call& c, bool scan) {
    if (c.a.Null("job")) return kResultBadArgument;
    auto job = FromBlob<rpc::JBM_tJobInfo>(c.a.Bytes("job"));
    const uint16_t type = scan ? kJobIdentify : job.spec.job_type;
    // These other types are stored for later, and the consoles are not told. The three types
    // handled below are finished before the reply goes out.
    if (type != kJobIdentify && type != kJobDeleteSet && type != kJobDeleteMedium) {
      // Start mode 1 means queued at once, another value scheduled; Hold applies the same rule on
      // release. The job is added without records first, since its id has to be written into the
      // record that is stored next.
      const uint32_t id = store_.AddJob(job.spec.options.start_mode == 1 ? JobState::kQueued : JobState::kScheduled, {});
      job.spec.job_id = id;
      store_.SetJobRecords(id, {ToBlob(job)});
      c.a.SetU32("job_id", id);
      c.log.outcome = "queued as job " + std::to_string(id);
      return 0;
    }
    // Entered as ended from the start: the work is done within this call and the job does not pass
    // through the queue.
    const uint32_t id = store_.AddJob(JobState::kEnded, {});
    job.spec.job_id = id;
    store_.SetJobRecords(id, {ToBlob(job)});
    c.a.SetU32("job_id", id);
    if (type == kJobIdentify) {
      if (!ts_.drive_medium_) {
        // A failed identify is still a submitted job. The caller gets its job id and a result of
        // 0, and finds the failure in the completion.
        ts_.AddCompletion(id, kResultNoMediumInDrive, 0, {});
        c.log.outcome = "identify: no medium in the drive";
      } else {
        // The drive's information record becomes the completion's data; PasswordRequired expects a
        // set that begins with such a record.
        ts_.AddCompletion(id, 0, 0, ts_.drive_medium_->info);
        c.log.outcome = "identify: the medium in the drive";
      }
      return 0;
    }
    // A deletion: the parameter set names what goes (and gives its name set's id).
    const auto params = store_.Set(job.spec.selection_set_id);
    // Stands unless a deletion below succeeds, so a missing or short parameter set, an unknown
    // name and an unknown database end the same way.
    int16_t outcome = kResultNoMedia;
    if (params && params->second.size() >= kParamSetSize) {
      const Blob name(params->second.begin(), params->second.begin() + kNameSize);
      const uint32_t db = job.spec.database_id;
      if (type == kJobDeleteSet) {
        // For a set, the field's text up to the first zero is its name; for a medium, the same 128
        // bytes are split into three parts.
        if (const auto set = store_.MediaSet(db, NameText(name))) {
          store_.DeleteMediaSet(set->id);
          outcome = 0;
        }
      } else {
        MediumRow m;
        if (FindMediumIn(db, name, &m) == 0) {
          store_.DeleteMedium(m.id);
          outcome = 0;
        }
      }
    }
    ts_.AddCompletion(id, outcome, 0, {});
    c.log.outcome = std::string(type == kJobDeleteSet ? "media set" : "medium") +
                    (outcome == 0 ? " deleted" : " not found");
    // A deletion that found nothing changed nothing, so consoles are not made to read their lists
    // again.
    if (outcome == 0) Changed();
    return 0;
  }

  // A new medium at the end of a subset: its three-part name and its number.
  int16_t ExtendSubset(Call& c) {
    MediaSetRow set;
    if (const int16_t r = FindSet(c, "media_set", &set); r != 0) return r;
    const std::string subset = c.a.Null("subset") ? "" : NameText(c.a.Bytes("subset"));
    const auto subsets = store_.Subsets(set.id);
    if (!subset.empty() && std::find(subsets.begin(), subsets.end(), subset) == subsets.end()) return kResultNoMedia;
    MediumRow m;
    m.set_id = set.id;
    m.subset = subset;
    m.name = "MEDIUM" + std::to_string(store_.Media(set.id, subset).size() + 1);
    // Stored as zeros; InfoOf fills in the name, the number and the session count when the record
    // is asked for.
    m.info.assign(sizeof(rpc::ADM_tMediumInfo), 0);
    m.id = store_.AddMedium(m);
    c.a.SetBytes("name", MediumField(set.name, subset, m.name));
    c.a.SetU32("value4", m.id);
    Changed();
    return 0;
  }

  // --- Held jobs and job data (2506-2510) -----------------------------------------------------

  int16_t Hold(Call& c, bool hold) {
    auto job = store_.Job(c.a.U32("job_id"));
    if (!job) return kResultNotReady;
    if (hold) {
      // A job that no longer waits cannot be held, and holding one that is already on hold is
      // refused too, rather than accepted without effect.
      if (!JobWaiting(job->state) || job->state == JobState::kOnHold) return kResultNotReady;
      job->state = JobState::kOnHold;
    } else {
      if (job->state != JobState::kOnHold) return kResultNotReady;
      const auto records = store_.JobRecords(job->id);
      // The state before the hold was not kept, so it is worked out again from the first record's
      // start mode. A job without records goes to the queue.
      const bool at_once = records.empty() || FromBlob<rpc::JBM_tJobInfo>(records[0]).spec.options.start_mode == 1;
      job->state = at_once ? JobState::kQueued : JobState::kScheduled;
    }
    store_.UpdateJob(*job);
    return 0;
  }

  int16_t JobCount(Call& c) {
    const auto job = store_.Job(c.a.U32("job_id"));
    if (!job) return kResultNotReady;
    c.a.SetU32("count", static_cast<uint32_t>(store_.JobRecords(job->id).size()));
    // The count is given in both cases. 1827 beside it tells the caller that the job is not held,
    // so its records may change before they are read.
    return job->state == JobState::kOnHold ? 0 : kResultNotHeld;
  }

  // From record value2 on, as many as one reply holds; value2 comes back as the next index.
  int16_t GetJobData(Call& c) {
    const auto job = store_.Job(c.a.U32("job_id"));
    if (!job) return kResultNotReady;
    const auto records = store_.JobRecords(job->id);
    const uint32_t first = c.a.U32("value2");
    // first may equal the number of records, which gives an empty page. Beyond that it is refused,
    // which also keeps the subtraction below from going under zero.
    if (first > records.size()) return kResultBadArgument;
    // With 100 records, calls starting at 0, 64 and 100 return 64, 36 and 0 records, and value2
    // comes back as 64, 100 and 100.
    const uint32_t n = std::min<uint32_t>(kMaxRecordsPerReply, static_cast<uint32_t>(records.size()) - first);
    Blob data;
    for (uint32_t k = 0; k < n; ++k) {
      Blob r = records[first + k];
      r.resize(sizeof(rpc::JBM_tJobInfo), 0);
      data.insert(data.end(), r.begin(), r.end());
    }
    c.a.SetBytes("data", data);
    c.a.SetU32("value2", first + n);
    c.a.SetU32("value4", n);
    return 0;
  }

  // The records replace the job's from index value4 on (0: all of them); job id 0 makes a new
  // held job of them.
  int16_t SetJobData(Call& c) {
    if (c.a.Null("data")) return kResultBadArgument;
    const Blob& data = c.a.Bytes("data");
    std::vector<Blob> given;
    // Takes whole records; bytes left over at the end that do not fill one are dropped.
    for (size_t at = 0; at + sizeof(rpc::JBM_tJobInfo) <= data.size(); at += sizeof(rpc::JBM_tJobInfo)) {
      given.emplace_back(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + sizeof(rpc::JBM_tJobInfo)));
    }
    uint32_t id = c.a.U32("job_id");
    if (id == 0) {
      // A new job needs at least one record, whereas for an existing job an empty block is
      // accepted and cuts its records at value4.
      if (given.empty()) return kResultBadArgument;
      id = store_.AddJob(JobState::kOnHold, given);
      c.a.SetU32("job_id", id);
      return 0;
    }
    const auto job = store_.Job(id);
    if (!job) return kResultNotReady;
    // Changing records is for held jobs, so that a job cannot start from a half-replaced set. A
    // caller holds it with 2507, writes, then releases it with 2506.
    if (job->state != JobState::kOnHold) return kResultNotHeld;
    std::vector<Blob> records = store_.JobRecords(id);
    const uint32_t from = c.a.U32("value4");
    if (from > records.size()) return kResultBadArgument;
    // Everything from that index on goes, even when fewer records are given than were there. With
    // 5 records, value4 at 2 and one given, the job ends up with 3.
    records.resize(from);
    records.insert(records.end(), given.begin(), given.end());
    store_.SetJobRecords(id, records);
    return 0;
  }

  // --- Media passwords (2511, 2512) -----------------------------------------------------------

  // The password of the media set a medium's name starts with: the catalogue's (any
  // database), else the medium in the drive's when it is that medium.
  Blob PasswordOf(const Blob& medium_name) {
    // The first part of a three-part name ends at the first zero, so reading the field as a plain
    // name yields the set.
    const std::string set = NameText(medium_name);
    // The first database that has a set of this name decides, and its password is returned even
    // when that is all zeros; the drive is looked at when no database knows the set.
    for (const auto& [db, name] : store_.MediaDbs()) {
      if (const auto s = store_.MediaSet(db, set)) return s->password;
    }
    // Compares the whole 128-byte name field, which leads the information record, so the subset
    // and the medium must match as well as the set.
    if (ts_.drive_medium_ && std::memcmp(ts_.drive_medium_->info.data(), medium_name.data(), kNameSize) == 0) {
      return ts_.drive_medium_->password;
    }
    return Blob(32, 0);
  }

  int16_t PasswordRequired(Call& c) {
    const auto completion = store_.Set(c.a.U32("set_id"));
    // The size test comes before the record is read: the id is the caller's and may name a set of
    // another kind or a completion without data.
    if (!completion || completion->second.size() < sizeof(rpc::ADM_tMediumInfo)) return kResultNoSuchSet;
    const auto info = FromBlob<rpc::ADM_tMediumInfo>(completion->second);
    const Blob name(completion->second.begin(), completion->second.begin() + kNameSize);
    c.a.SetBytes("medium", name);
    c.a.SetInt("medium_id", static_cast<int32_t>(info.number));
    Blob password = PasswordOf(name);
    password.resize(32, 0);
    // Thirty-two zero bytes stand for "no password". The reply then carries a password set id of
    // 0, and there is nothing for 2512 to check.
    if (AllZero(password)) {
      c.a.SetU32("password_set", 0);
      return 0;
    }
    // The set is the 32 password bytes followed by the 128-byte name, 160 in total.
    // ValidatePassword reads it by these positions, so the two must change together.
    Blob data = password;
    data.insert(data.end(), name.begin(), name.end());
    c.a.SetU32("password_set", store_.AddSet(kPasswordSetType, data));
    return 0;
  }

  int16_t ValidatePassword(Call& c) {
    const auto set = store_.Set(c.a.U32("password_set"));
    if (!set || set->first != kPasswordSetType || set->second.size() < 32 + kNameSize) return kResultNoSuchSet;
    // The key is the full 128 bytes, zeros included, so media that share a set name but differ in
    // subset or medium are counted apart.
    const std::string medium(set->second.begin() + 32, set->second.begin() + 32 + static_cast<long>(kNameSize));
    // Guessing is throttled per medium: over the limit, an answer without a check.
    std::deque<sim::Nanos>& wrong = wrong_tries_[medium];
    // Simulated machine time. Tries are appended in time order, so the oldest is at the front and
    // the loop can stop at the first one still inside the window.
    const sim::Nanos now = ts_.server_.machine()->Now();
    while (!wrong.empty() && now - wrong.front() >= kTryWindow) wrong.pop_front();
    // Tries turned away here are not recorded and so do not lengthen the wait. After wrong answers
    // at 0 to 7 seconds, one at 100 seconds is not checked; at 600 seconds the first drops out,
    // seven remain and checking resumes.
    if (wrong.size() >= static_cast<size_t>(kWrongTries)) {
      c.a.SetChar("valid", 0);
      c.log.outcome = "not checked: too many wrong passwords for this medium";
      return 0;
    }
    const Blob& given = c.a.Bytes("password");
    // Compares the bytes as the console sent them, since both sides are kept scrambled. The length
    // is tested first, so a short answer is wrong and is not read past its end.
    const bool ok = given.size() >= 32 && std::equal(given.begin(), given.begin() + 32, set->second.begin());
    // A right answer adds nothing, but it does not clear earlier wrong ones either; those leave by
    // age.
    if (!ok) wrong.push_back(now);
    c.a.SetChar("valid", ok ? 1 : 0);
    c.log.outcome = ok ? "valid" : "not valid";
    return 0;
  }

  // --- Creating a media set and its subset (2513) ----------------------------------------------

  int16_t UnitCreate(Call& c) {
    const uint32_t db = c.a.U32("database");
    if (!store_.MediaDbExists(db)) return kResultNoDatabase;
    if (c.a.Null("media_set")) return kResultBadArgument;
    // The names come scrambled with the fixed key.
    auto plain = [&](const char* arg) {
      if (c.a.Null(arg)) return std::string();
      // Works on a copy because the unscrambling is done in place, and brings it to the full 128
      // bytes so that it covers a whole field.
      Blob b = c.a.Bytes(arg);
      b.resize(kNameSize, 0);
      rpc::PWD_UnscrambleFixed(b.data(), b.size());
      return NameText(b);
    };
    const std::string name = plain("media_set");
    const std::string subset = plain("subset");
    // Tested after unscrambling, as an empty name shows up only then.
    if (name.empty()) return kResultBadArgument;
    auto existing = store_.MediaSet(db, name);
    // An existing set is an error only when no subset is named. With one, the call adds the subset
    // to that set, and the password and properties it carries are not used.
    if (existing && subset.empty()) return kResultExists;
    if (!existing) {
      MediaSetRow row;
      row.db = db;
      row.name = name;
      // Unlike the names, the password is stored as it arrives, cut or padded to 32 bytes.
      row.password = c.a.Bytes("password");
      row.password.resize(32, 0);
      row.property = c.a.Null("properties") ? Blob(sizeof(rpc::MM_tMedProperty), 0) : c.a.Bytes("properties");
      auto p = FromBlob<rpc::MM_tMedProperty>(row.property);
      // Properties that came without a name, or did not come, take the set's own; a name the
      // caller gave is kept.
      if (p.name[0] == 0) std::memcpy(p.name, NameField(name).data(), sizeof p.name);
      row.property = ToBlob(p);
      row.id = store_.AddMediaSet(row);
      // From here both paths hold the set with its id, which the subset below needs.
      existing = row;
    }
    if (!subset.empty() && !store_.AddSubset(existing->id, subset)) return kResultExists;
    c.log.outcome = "created " + name + (subset.empty() ? "" : "/" + subset);
    Changed();
    return 0;
  }

  // --- Log files (900-907) ---------------------------------------------------------------------

  bool LogExists(uint32_t job_id) {
    // The cheap question first: the pages below are read only for a job that has no lines in the
    // run log.
    if (store_.RunLogCount(job_id) > 0) return true;
    for (uint32_t start = 0;; start += 100) {
      const auto lines = store_.Logs(start, 100);
      for (const Blob& l : lines) {
        // The job's id is the first four bytes of a log row.
        if (GetU32(l, 0) == job_id) return true;
      }
      // A page shorter than 100 is the last one. With exactly 200 rows a third read comes back
      // empty and ends the search.
      if (lines.size() < 100) return false;
    }
  }

  OpenLog* Held(Call& c) {
    const auto it = logs_.find(c.a.U32("handle"));
    // A handle of another connection is treated just like an unknown one, so consoles cannot read
    // or close each other's logs.
    if (it == logs_.end() || it->second.connection != c.connection.number()) return nullptr;
    return &it->second;
  }

  // One line of a log into the caller's buffer: first = the log id, third = the line.
  int16_t ReadLogFile(Call& c) {
    const uint32_t job = c.a.U32("first");
    if (!LogExists(job)) return kResultNoLog;
    const auto line = store_.RunLogRange(job, c.a.U32("third"), 1);
    // Asks for a single line from index third on; an empty answer means the index is past the end.
    c.a.SetU32("second", store_.RunLogCount(job));
    if (line.empty()) {
      c.a.SetInt("length", 0);
      c.a.SetBytes("buffer", {});
      return kResultNoneLeft;
    }
    const size_t room = c.a.Int("length") > 0 ? static_cast<size_t>(c.a.Int("length")) : 0;
    // Leaves one byte for the zero: with a length of 10, a line of 20 characters comes back as 9
    // and a zero, and length is set to 10. A length of 0 or less gives an empty buffer.
    Blob text(line[0].begin(), line[0].begin() + static_cast<long>(std::min(line[0].size(), room > 0 ? room - 1 : 0)));
    if (room > 0) text.push_back(0);
    c.a.SetBytes("buffer", text);
    c.a.SetInt("length", static_cast<int32_t>(text.size()));
    return 0;
  }

  int16_t DestroyLog(Call& c) {
    const uint32_t job = c.a.U32("log_id");
    if (!LogExists(job)) return kResultNoLog;
    store_.DeleteLogOf(job);
    return 0;
  }

  int16_t SysLogDate(Call& c) {
    rpc::ZNT_tDateTime now{};
    // The date is the server machine's present calendar time; no log is looked at.
    rpc::DT_FromTime(static_cast<int32_t>(ts_.server_.machine()->CalendarSeconds()), &now);
    c.a.SetRecord("date", ToBlob(now));
    return 0;
  }

  int16_t CountLogLines(Call& c) {
    const uint32_t job = c.a.U32("log_id");
    if (!LogExists(job)) return kResultNoLog;
    // Capped at the largest signed 16-bit value, so a longer log reports 32767 instead of a
    // wrapped, negative count.
    c.a.SetInt("count", static_cast<int32_t>(std::min<uint32_t>(store_.RunLogCount(job), 32767)));
    return 0;
  }

  int16_t OpenLogFile(Call& c) {
    const uint32_t job = c.a.U32("log_id");
    if (!LogExists(job)) return kResultNoLog;
    size_t held = 0;
    // Adds the comparison's 0 or 1 for each open handle, which counts those of this connection.
    for (const auto& [h, l] : logs_) held += l.connection == c.connection.number();
    if (held >= kMaxOpenLogs) return kResultBadArgument;
    uint32_t h = 0;
    // Skips 0 and, after the counter has wrapped, handles that are still open, so a new handle
    // cannot take over an old one.
    do {
      h = ++next_log_handle_;
    } while (h == 0 || logs_.count(h) != 0);
    logs_[h] = OpenLog{c.connection.number(), job};
    c.a.SetU32("handle", h);
    return 0;
  }

  int16_t CloseLogFile(Call& c) {
    if (Held(c) == nullptr) return kResultBadArgument;
    logs_.erase(c.a.U32("handle"));
    return 0;
  }

  int16_t LogStats(Call& c) {
    OpenLog* l = Held(c);
    if (l == nullptr) return kResultBadArgument;
    // The log may have been deleted by 901 since the handle was opened. The handle itself stays
    // until it is closed or the connection ends.
    if (!LogExists(l->job_id)) return kResultNoLog;
    c.a.SetU32("lines", store_.RunLogCount(l->job_id));
    c.a.SetU32("second", 0);
    return 0;
  }

  // A page of lines: `count` slots of `width` bytes, each line cut to end with its zero
  // inside its slot; at the end of the log no block and a count of 0.
  int16_t ReadLogLines(Call& c) {
    // A refused read gives no lines (a count of 0 and no block), as the end of a log does.
    const int16_t r = ReadLogPage(c);
    if (r != 0) {
      c.a.SetInt("count", 0);
      c.a.SetNullBytes("text");
    }
    return r;
  }

  int16_t ReadLogPage(Call& c) {
    OpenLog* l = Held(c);
    if (l == nullptr) return kResultBadArgument;
    if (!LogExists(l->job_id)) return kResultNoLog;
    int16_t width = static_cast<int16_t>(c.a.Int("width"));
    // A slot of one byte would hold just the closing zero, so 1 is treated like no width at all
    // and replaced by 132.
    if (width <= 1) width = kLineWidth;
    int32_t want = c.a.Int("count");
    if (want <= 0) want = 1;
    want = std::min<int32_t>(want, kMaxLinesPerReply);
    // A scripted fault for testing readers, meant for one job's log. f refers to the server's own
    // record, so the countdown and the reset below last beyond this call. With after at 2, two
    // pages are served and the third fails.
    if (TapeServer::LogReadFault& f = ts_.log_read_fault(); f.result != 0 && f.job_id == l->job_id) {
      if (f.after == 0) {
        // Copied before the reset on the next line wipes it; clearing the record makes the fault
        // strike once.
        const int16_t r = f.result;
        f = TapeServer::LogReadFault{};
        c.log.outcome = "scripted failure";
        return r;
      }
      --f.after;
    }
    const auto lines = store_.RunLogRange(l->job_id, c.a.U32("first"), static_cast<uint32_t>(want));
    c.a.SetInt("width", width);
    c.a.SetInt("count", static_cast<int32_t>(lines.size()));
    if (lines.empty()) {
      c.a.SetNullBytes("text");
      return 0;
    }
    // Filled with zeros, so the closing zero of each line and the rest of its slot need no writing
    // of their own.
    Blob block(static_cast<size_t>(width) * lines.size(), 0);
    for (size_t k = 0; k < lines.size(); ++k) {
      // Keeps the slot's last byte free: at a width of 132 up to 131 characters are copied.
      const size_t n = std::min(lines[k].size(), static_cast<size_t>(width) - 1);
      std::memcpy(block.data() + k * static_cast<size_t>(width), lines[k].data(), n);
    }
    c.a.SetBytes("text", block);
    return 0;
  }

  TapeServer& ts_;
  Store& store_;
  // Filled by Serve on each call and read by Changed. The address still has the caller's own
  // socket, which Changed replaces in a copy.
  std::map<uint32_t, nw::IpxAddress> consoles_;   // by connection: the caller's address
  std::map<uint32_t, OpenLog> logs_;              // by handle
  // Times of wrong answers, oldest first, trimmed when the same medium is tried again.
  std::map<std::string, std::deque<sim::Nanos>> wrong_tries_;   // by medium name field
  uint32_t next_log_handle_ = 0;
  // Value sent with the events; it differs from one change to the next.
  uint16_t change_ = 0;
};

void InstallMediaProcedures(TapeServer& ts) { MediaService::Install(ts); }

// --- Fixture helpers ----------------------------------------------------------------------------

void TapeServer::ScrambleName(uint8_t* field) { rpc::PWD_ScrambleFixed(field, kNameSize); }

namespace {

// The catalogue's rows as the fixtures and the job runner add them, into any store.
uint32_t PutMediaSet(Store& store, const std::string& name, const std::string& password,
                     uint16_t media_type, uint32_t db) {
  MediaSetRow row;
  row.db = db;
  row.name = name;
  if (password.empty()) {
    // Zeros mean that the set has no password, which is what PasswordRequired looks for.
    row.password.assign(32, 0);
  } else {
    // The set's name goes into the scrambling along with the password, so SetDriveMedium has to
    // pass the same set name to arrive at the same bytes.
    const auto p = TapeServer::ScramblePassword(password, name);
    row.password.assign(p.begin(), p.end());
  }
  rpc::MM_tMedProperty prop{};
  std::memcpy(prop.name, name.data(), std::min(name.size(), sizeof prop.name - 1));
  prop.media_type = media_type;
  prop.client_access = 1;
  row.property = ToBlob(prop);
  return store.AddMediaSet(row);
}

uint32_t PutMedium(Store& store, int32_t now_s, uint32_t set_id, const std::string& subset,
                   const std::string& name, const std::optional<std::string>& location) {
  // The result is ignored, as the subset may well be there already from an earlier medium.
  if (!subset.empty()) store.AddSubset(set_id, subset);
  MediumRow m;
  m.set_id = set_id;
  m.subset = subset;
  m.name = name;
  // Name and number stay zero here, the number not being known until the medium is added; InfoOf
  // supplies both.
  rpc::ADM_tMediumInfo info{};
  rpc::DT_FromTime(now_s, &info.created);
  // Assigns from right to left, so the four dates start out equal; PutMediumSession later moves
  // only the modified one.
  info.modified = info.first_format = info.last_format = info.created;
  info.format = 1;
  info.capacity = rpc::U64{2000000000u, 0};
  info.flags = rpc::ADM_kMediumCapacityValid;
  m.info = ToBlob(info);
  m.location = location;
  return store.AddMedium(m);
}

void PutMediumSession(Store& store, int32_t now_s, uint32_t medium_id, const std::string& description,
                      uint32_t number, uint32_t type,
                      const std::vector<TapeServer::SessionClient>& clients, uint64_t bytes) {
  rpc::ADM_tSessionRec rec{};
  std::memcpy(rec.description, description.data(), std::min(description.size(), sizeof rec.description - 1));
  rec.number = number;
  rpc::DT_FromTime(now_s, &rec.time);
  // The size is split into a low and a high half: 5,000,000,000 bytes become low 705,032,704 and
  // high 1.
  rec.size = rpc::U64{static_cast<uint32_t>(bytes), static_cast<int32_t>(bytes >> 32)};
  rec.type = type;
  rec.clients = static_cast<int16_t>(clients.size());
  MediumSessionRow row;
  row.medium_id = medium_id;
  row.record = ToBlob(rec);
  for (const TapeServer::SessionClient& cl : clients) {
    rpc::ADM_tSessionClient e{};
    std::memcpy(e.name, cl.name.data(), std::min(cl.name.size(), sizeof e.name - 1));
    e.type = cl.type;
    const Blob b = ToBlob(e);
    // The client entry and its file count are appended in the same pass, which keeps files[k] in
    // step with entry k as ClientFiles expects.
    row.clients.insert(row.clients.end(), b.begin(), b.end());
    row.files.push_back(cl.files);
  }
  store.AddMediumSession(row);
  // The medium's figures follow its sessions.
  if (auto m = store.Medium(medium_id)) {
    auto info = FromBlob<rpc::ADM_tMediumInfo>(m->info);
    // Joins the two halves, adds the session and splits again below, so the carry is not lost. A
    // low half of 4,294,967,000 plus 1,000 bytes becomes high 1, low 704.
    const uint64_t used = (uint64_t{static_cast<uint32_t>(info.used.high)} << 32 | info.used.low) + bytes;
    info.used = rpc::U64{static_cast<uint32_t>(used), static_cast<int32_t>(used >> 32)};
    info.modified = rec.time;
    store.SetMediumInfo(medium_id, ToBlob(info));
  }
}

}  // namespace

uint32_t TapeServer::AddMediaSet(const std::string& name, const std::string& password,
                                 uint16_t media_type, uint32_t db) {
  const uint32_t id = PutMediaSet(*store_, name, password, media_type, db);
  // Empty until the media procedures are installed, hence the test; fixtures may fill the
  // catalogue before that.
  if (media_changed_) media_changed_();
  return id;
}

uint32_t TapeServer::AddMedium(uint32_t set_id, const std::string& subset, const std::string& name,
                               const std::optional<std::string>& location) {
  const uint32_t id = PutMedium(*store_, static_cast<int32_t>(server_.machine()->CalendarSeconds()),
                                set_id, subset, name, location);
  if (media_changed_) media_changed_();
  return id;
}

void TapeServer::AddMediumSession(uint32_t medium_id, const std::string& description, uint32_t number,
                                  uint32_t type, const std::vector<SessionClient>& clients,
                                  uint64_t bytes) {
  PutMediumSession(*store_, static_cast<int32_t>(server_.machine()->CalendarSeconds()), medium_id,
                   description, number, type, clients, bytes);
  if (media_changed_) media_changed_();
}

void TapeServer::CatalogueSession(Store& store, uint32_t session_id, const std::string& media_file,
                                  const std::string& pump, uint64_t files, uint64_t bytes,
                                  const std::string& media_set, uint32_t db) {
  const auto now = static_cast<int32_t>(server_.machine()->CalendarSeconds());
  // Looks for the set the caller asked for. With no name, or one this database lacks, the session
  // goes to the runner's own set in database 1, which is made on first need, so a finished session
  // is catalogued either way.
  auto set = media_set.empty() ? std::nullopt : store.MediaSet(db, media_set);
  if (!set) set = store.MediaSet(1, kRunnerMediaSet);
  const uint32_t set_id = set ? set->id : PutMediaSet(store, kRunnerMediaSet, "", rpc::MM_kFILE, 1);
  // Every session gets a medium of its own, named after its media file and without a subset. This
  // is the case for which ListedSubsets reports an unnamed subset.
  const uint32_t medium = PutMedium(store, now, set_id, "", media_file, std::nullopt);
  // The pump is the session's one client. Its file count is held in 32 bits, so a larger count is
  // cut to the maximum instead of wrapping.
  PutMediumSession(store, now, medium, "Backup of " + pump, session_id, 1,
                   {{pump, 7, static_cast<uint32_t>(std::min<uint64_t>(files, UINT32_MAX))}}, bytes);
  // Consoles hear of it when it is the catalogue they read.
  if (&store == store_.get() && media_changed_) media_changed_();
}

void TapeServer::SetDriveMedium(const std::string& set, const std::string& subset,
                                const std::string& medium, const std::string& password, int16_t format) {
  rpc::ADM_tMediumInfo info{};
  const Blob name = MediumField(set, subset, medium);
  std::memcpy(info.name, name.data(), sizeof info.name);
  info.format = format;
  // Looked up in database 1. A medium the catalogue does not know keeps the number 0 until an
  // import gives it one.
  if (const auto s = store_->MediaSet(1, set)) {
    if (const auto m = store_->FindMedium(s->id, subset, medium)) info.number = m->id;
  }
  DriveMedium d;
  d.info = ToBlob(info);
  if (password.empty()) {
    d.password.assign(32, 0);
  } else {
    const auto p = ScramblePassword(password, set);
    d.password.assign(p.begin(), p.end());
  }
  // Replaces the whole drive medium, sessions included, so AddDriveMediumSession has to be called
  // after this and not before.
  drive_medium_ = d;
}

void TapeServer::AddDriveMediumSession(const std::string& description, uint32_t number, uint32_t type,
                                       const std::vector<SessionClient>& clients, uint64_t bytes) {
  // Without a medium in the drive the session is dropped. It stays with the drive and reaches the
  // catalogue when an import runs.
  if (drive_medium_) drive_medium_->sessions.push_back(DriveSession{description, number, type, clients, bytes});
}

void TapeServer::RunImportJob(uint32_t job_id, uint32_t media_record_set, uint32_t device_set, uint32_t db,
                              std::string* outcome) {
  // The import record starts with the set's name at 0 and the subset's at 54, so it needs at least
  // 108 bytes; the completion carries the medium's name at 334.
  constexpr size_t kRecordName = 54, kCompletionName = 334;
  if (!drive_medium_) {
    // Each way out of this function records a completion first, so whoever waits for the job
    // learns how it ended.
    AddCompletion(job_id, kResultNoMediumInDrive, 0, {});
    *outcome = "import: no medium in the drive";
    return;
  }
  const auto record = store_->Set(media_record_set);
  if (!record || record->second.size() < 2 * kRecordName || !store_->MediaDbExists(db)) {
    AddCompletion(job_id, kResultNoMedia, 0, {});
    *outcome = "import: no import media record";
    return;
  }
  // The record's names, each within its 54 bytes.
  auto field = [&](size_t at) {
    const Blob& b = record->second;
    size_t n = at;
    while (n < at + kRecordName - 1 && b[n] != 0) ++n;
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(n));
  };
  // Set and subset come from the import record, not from the medium: its own set and subset are
  // split off below but only its third part is used. A tape written as one set can thus be filed
  // under another.
  const std::string set_name = field(0), subset = field(kRecordName);
  auto info = FromBlob<rpc::ADM_tMediumInfo>(drive_medium_->info);
  std::string in_set, in_subset, medium;
  if (set_name.empty() ||
      !SplitMedium(Blob(info.name, info.name + sizeof info.name), &in_set, &in_subset, &medium)) {
    AddCompletion(job_id, kResultNoMedia, 0, {});
    *outcome = "import: no medium name";
    return;
  }
  const auto now = static_cast<int32_t>(server_.machine()->CalendarSeconds());
  auto set = store_->MediaSet(db, set_name);
  uint32_t set_id = set ? set->id : 0;
  if (!set) {
    MediaSetRow row;
    row.db = db;
    row.name = set_name;
    // A set created by the import takes over the medium's password, so protection carries into the
    // catalogue. A set that was there before keeps its own.
    row.password = drive_medium_->password;
    row.password.resize(32, 0);
    rpc::MM_tMedProperty p{};
    std::memcpy(p.name, NameField(set_name).data(), sizeof p.name);
    row.property = ToBlob(p);
    set_id = store_->AddMediaSet(row);
  }
  uint32_t number = 0;
  // A medium already catalogued is used as it is and its sessions are not added again, so
  // importing it twice does not double them.
  if (const auto known = store_->FindMedium(set_id, subset, medium)) {
    number = known->id;
  } else {
    number = PutMedium(*store_, now, set_id, subset, medium, std::nullopt);
    for (const DriveSession& s : drive_medium_->sessions)
      PutMediumSession(*store_, now, number, s.description, s.number, s.type, s.clients, s.bytes);
  }
  const Blob name = MediumField(set_name, subset, medium);
  std::memcpy(info.name, name.data(), sizeof info.name);
  info.number = number;
  store_->SetMediumInfo(number, ToBlob(info));
  // The medium in the drive takes its new name and number too, so an identify after the import
  // reports it as the catalogue knows it.
  drive_medium_->info = ToBlob(info);
  // A block of 334 + 128 = 462 bytes, zero except for the medium's three-part name at its end.
  Blob done(kCompletionName + kNameSize, 0);
  std::memcpy(done.data() + kCompletionName, name.data(), kNameSize);
  AddCompletion(job_id, 0, 0, done);
  *outcome = "import: " + set_name + "/" + subset + "/" + medium + DriveNames(*store_, device_set);
  if (media_changed_) media_changed_();
}

void TapeServer::SetImportStatus(uint32_t job_id, const std::string& set, const std::string& subset,
                                 const std::string& medium, int16_t device_type, const std::string& device_set,
                                 uint32_t session) {
  constexpr size_t kDeviceType = 128, kDeviceSet = 130, kDeviceSetSize = 32, kSession = 162;
  auto job = store_->Job(job_id);
  if (!job) return;
  // Builds the whole mailbox anew: the medium's name in bytes 0 to 127, the device type at 128,
  // the device set's name from 130 and the session at 162. What the job's mailbox held before is
  // replaced.
  Blob box(kMailboxSize, 0);
  const Blob name = MediumField(set, subset, medium);
  std::memcpy(box.data(), name.data(), std::min(name.size(), kDeviceType));
  // Low byte first, so a type of 0x0102 is stored as 02 01; the session's four bytes below follow
  // the same order.
  box[kDeviceType] = static_cast<uint8_t>(device_type);
  box[kDeviceType + 1] = static_cast<uint8_t>(static_cast<uint16_t>(device_type) >> 8);
  // Copies at most 31 characters, so the 32-byte field keeps a closing zero.
  std::memcpy(box.data() + kDeviceSet, device_set.data(), std::min(device_set.size(), kDeviceSetSize - 1));
  for (int i = 0; i < 4; ++i) box[kSession + i] = static_cast<uint8_t>(session >> (8 * i));
  job->mailbox = box;
  store_->UpdateJob(*job);
}

}  // namespace tapeserver
