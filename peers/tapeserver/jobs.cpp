// The job runner: pump procedures in order, the stream each way, sessions and catalogue.
#include "peers/tapeserver/jobs.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "peers/tapeserver/console_jobs.h"
#include "peers/tapeserver/job_browse.h"
#include "peers/tapeserver/job_mailbox.h"
#include "peers/tapeserver/media_wire.h"
#include "platform/netware/server/bindery.h"
#include "peers/tapeserver/pump_caller.h"
#include "peers/tapeserver/pump_finder.h"
#include "peers/tapeserver/stream_check.h"
#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/transfer.h"

namespace tapeserver {

namespace {

// Procedure numbers of the pump.
constexpr int16_t kAllocHandle = 400, kSubmitEcbs = 401, kWaitForConnection = 402,
                  kFreeHandle = 403, kAbortConn = 404;
constexpr int16_t kCreateStream = 4096, kDestroyStream = 4097;
constexpr int16_t kOpen = 800, kClose = 801, kGetStatus = 804, kGetPotential = 805,
                  kSetParams = 807, kStart = 808, kAbort = 811, kAddRule = 812, kGetErrorRec = 818;

constexpr int16_t kOpenItemGetFirst = 802, kCloseItemGetNext = 803, kItemGetFirst = 814,
                  kItemGetNext = 815;
constexpr int16_t kNoMore = 2342;
constexpr int16_t kTypeEnumerate = 4;
// Byte offsets within one enumeration item. The size is 8 bytes at 76, and the kind, flags and
// name length are 16-bit values, all low byte first. The name begins at 90, so an item shorter
// than 90 bytes is turned away before any of these offsets is read.
constexpr size_t kItemOffSize = 76, kItemOffKind = 84, kItemOffFlags = 86, kItemOffNameLen = 88,
                 kItemOffName = 90;
constexpr uint16_t kRuleRecursive = 0x0010;
constexpr int16_t kEcbSpxReceive = 1, kEcbIpxReceive = 2, kEcbListen = 5;
// Run submits 3 receives and 1 listen on the control handle, so 4 of its 6 blocks are in use. The
// data handle gets 36 receives of its 40 blocks when the session goes to the pump, but 4 for a
// backup, where the stream comes the other way.
constexpr int16_t kControlBlocks = 6, kControlReceives = 3;
constexpr int16_t kDataBlocks = 40, kDataReceivesRestore = 36, kDataReceivesBackup = 4;
constexpr uint32_t kStreamSize = 16384;
// Whole ticks for waiting loops, rounded down from 18.2, so a waited second is about 0.99 s. Times
// that get reported go through TicksToSeconds instead.
constexpr uint32_t kTicksPerSecond = 18;
constexpr uint16_t kStoppedCode = 1838;   // the completion code of a job stopped by an operator
constexpr int kPollFailuresLost = 3;       // consecutive failed polls: the pump is gone

constexpr char kRequester[] = "KVSERVER_0120_TAPE";

// One pump procedure: its arguments, the call, its result and the rest of its reply.
class Proc {
 public:
  // The caller is held by reference and must outlive the Proc. Several Procs may share one caller,
  // as all those in Run do.
  Proc(PumpCaller& c, int16_t number) : c_(c), number_(number) {}
  Elements args;
  // Enumerate replaces this default, because its calls have to share one connection from the open
  // to the close.
  PumpCaller::Conn conn = PumpCaller::Conn::kOneCall;
  // True when the call went through; *result is the procedure's own result.
  bool Go(int16_t* result) {
    call_ = c_.Call(number_, args, &buf_, 182 * 60, conn);
    if (call_ != kCallOk) return false;
    // The reader works over buf_, so what reply() returns is good while this Proc lives and until
    // its next Go. The leading integer is consumed here as the result, which leaves the reader at
    // the first value after it.
    r_ = ReplyReader(buf_);
    int32_t v = 0;
    if (!r_.Int(&v)) {
      call_ = kCallBadReply;
      return false;
    }
    *result = static_cast<int16_t>(v);
    // A refusal by the pump also arrives here: true with a nonzero *result. Callers therefore have
    // two things to test, the call and its result.
    return true;
  }
  ReplyReader& reply() { return r_; }
  std::string Why() const {
    return "procedure " + std::to_string(number_) + " failed: " +
           (c_.last_error().empty() ? "its reply does not decode" : c_.last_error());
  }

 private:
  PumpCaller& c_;
  int16_t number_;
  int call_ = 0;
  std::vector<uint8_t> buf_;
  ReplyReader r_{std::span<const uint8_t>()};
};

// The 12-byte wire form of an address, used for the addresses handed to the pump in kCreateStream
// and for the pump's address in a stored spec.
std::array<uint8_t, 12> AddressBytes(const nw::IpxAddress& a) {
  std::array<uint8_t, 12> b{};
  nw::EncodeIpxAddress(a, b);
  return b;
}

// Builds a 10-byte head followed by the pattern. The flags are at 0 and the pattern's length at 4,
// both low byte first, and the other head bytes stay zero. The length counts the closing zero: a
// 3-character pattern gives length 4 and a record of 14 bytes. An empty pattern gives length 0 and
// the bare head.
std::vector<uint8_t> RuleRecord(uint16_t flags, const std::string& pattern) {
  const uint16_t len1 = pattern.empty() ? 0 : static_cast<uint16_t>(pattern.size() + 1);
  std::vector<uint8_t> r(10 + len1, 0);
  r[0] = static_cast<uint8_t>(flags);
  r[1] = static_cast<uint8_t>(flags >> 8);
  r[4] = static_cast<uint8_t>(len1);
  r[5] = static_cast<uint8_t>(len1 >> 8);
  if (len1) std::memcpy(r.data() + 10, pattern.c_str(), len1);
  return r;
}

// An enumeration item's encoded name, up to its zero and within the item.
std::string ItemName(const std::vector<uint8_t>& item) {
  // The item must hold at least kItemOffName bytes, or the subtraction below would wrap round.
  // Enumerate and ParseEnumerationItem both check this first. The name then ends at its zero, its
  // stated length or the end of the item, whichever comes first.
  const size_t n = item[kItemOffNameLen] | item[kItemOffNameLen + 1] << 8;
  const size_t avail = item.size() - kItemOffName;
  const char* name = reinterpret_cast<const char*>(item.data() + kItemOffName);
  return std::string(name, strnlen(name, std::min(n, avail)));
}

std::string Text(const std::vector<uint8_t>& b) {
  const auto z = std::find(b.begin(), b.end(), 0);
  return std::string(b.begin(), z);
}

// The job row's elapsed seconds from the ticks since the job began (18.2 a second).
void NoteElapsed(Store& store, uint32_t job_id, uint64_t ticks) {
  // A job without a row is passed over. The row is written only when the whole second has changed,
  // so calling this more often costs no extra updates.
  if (auto job = store.Job(job_id)) {
    const uint32_t seconds = static_cast<uint32_t>(TicksToSeconds(ticks));
    if (job->elapsed_s != seconds) {
      job->elapsed_s = seconds;
      store.UpdateJob(*job);
    }
  }
}

// What the poller shares with the job's fiber; kept alive by both.
struct PollState {
  // Set by Run to send the poller away. Run then waits for done before it reads errors or lets its
  // Transfer go, since Poll holds that Transfer by plain pointer.
  bool stop = false;
  bool done = false;          // the poller has left
  bool ended = false;         // the pump's task has ended
  bool lost = false;          // the pump stopped answering
  std::string why;
  std::vector<PumpError> errors;
};

// Polls status and the error ring every second until stopped; halts the transfer when the
// pump is lost.
void Poll(TapeServer& ts, nw::IpxAddress pump, uint32_t handle, std::shared_ptr<PollState> st,
          Transfer* transfer, uint32_t job_id, uint64_t began) {
  // The poller has a caller of its own, so its calls stay apart from those Run makes while both
  // fibers are live.
  PumpCaller c(ts.ipx(), ts.spx(), pump);
  int failures = 0;
  while (!st->stop) {
    // The wait looks at stop on every turn, so Run is not kept waiting for the rest of the second
    // when it ends the poller.
    const uint64_t until = ts.ipx().machine().Ticks() + kTicksPerSecond;
    while (!st->stop && ts.ipx().machine().Ticks() < until) ts.ipx().RelinquishControl();
    if (st->stop) break;
    NoteElapsed(ts.store(), job_id, ts.ipx().machine().Ticks() - began);
    Proc status(c, kGetStatus);
    status.args.UInt(handle);
    int16_t result = 0;
    std::vector<uint8_t> ended, other;
    if (!status.Go(&result)) {
      // The count covers failures in a row: two failed polls and then an answer start it at 0
      // again. At the third, lost and why are set before the transfer is halted, so that Run finds
      // the reason when its send or receive returns with an error.
      if (++failures >= kPollFailuresLost) {
        st->lost = true;
        st->why = "the pump stopped answering (" + status.Why() + ")";
        if (transfer) transfer->Halt();
        break;
      }
      continue;
    }
    failures = 0;
    ReplyReader& r = status.reply();
    // The task counts as ended when the first string is exactly one byte of value 1. A refused or
    // undecodable status means "not ended yet" and is not counted as a failure, because the pump
    // did answer.
    if (result == 0 && r.Enter() && r.String(&ended) && r.String(&other) && r.Leave() &&
        ended.size() == 1 && ended[0] == 1) {
      st->ended = true;
    }
    // The error ring, record by record.
    for (;;) {
      // Each call fetches one record, and a found value of 0 says there are no more. A failed call
      // here just ends this round; whether the pump is lost is judged by the status call alone.
      Proc rec(c, kGetErrorRec);
      rec.args.UInt(handle);
      uint32_t found = 0;
      if (!rec.Go(&result) || result != 0 || !rec.reply().UInt(&found) || found == 0) break;
      ReplyReader& e = rec.reply();
      int32_t code = 0;
      PumpError pe;
      std::vector<uint8_t> path, text;
      if (!e.Enter() || !e.Int(&code) || !e.UInt(&pe.detail) || !e.UInt(&pe.kind) ||
          !e.Chars(&path) || !e.Chars(&text) || !e.Leave()) {
        break;
      }
      pe.code = static_cast<int16_t>(code);
      pe.path = Text(path);
      pe.text = Text(text);
      st->errors.push_back(pe);
    }
    // Tested after the error ring has been read, so records left by the task's last moments are
    // still collected.
    if (st->ended) break;
  }
  // The last thing the poller does. After this Run may return and destroy the Transfer, so nothing
  // that uses it may follow.
  st->done = true;
}

// A PUMP_MSG 0x5001 unit: the next item goes to `target`.
void RedirectUnit(const std::string& target, uint8_t unit[kStreamUnit]) {
  // Clearing the unit first means a short target is closed by zeros. A target longer than 383
  // bytes is cut there, which puts its last byte at offset 394.
  std::memset(unit, 0, kStreamUnit);
  std::memcpy(unit, "PUMP_MSG", 8);
  unit[8] = 0x01;
  unit[9] = 0x50;
  unit[10] = 0x4D;
  unit[11] = 0x50;
  std::memcpy(unit + 12, target.data(), std::min<size_t>(target.size(), 383));
}

}  // namespace

// --- Browsing ------------------------------------------------------------------------------------

int16_t JobRunner::Enumerate(const nw::IpxAddress& pump, const std::array<uint8_t, 32>& password,
                             const std::vector<uint8_t>& rule,
                             const std::function<void(const std::vector<uint8_t>&)>& each,
                             std::string* why) {
  // The whole browse runs over one connection of this caller: open, first item, next items until
  // kNoMore, close. The method returns 0 for a full listing, the pump's own code for a refusal,
  // and kEnumerateNoCall when a call failed or a reply did not decode.
  PumpCaller c(ts_.ipx(), ts_.spx(), pump);
  int16_t result = 0;
  Proc open(c, kOpenItemGetFirst);
  open.conn = PumpCaller::Conn::kBrowseOpen;
  open.args.Octets(password);
  open.args.Int(kTypeEnumerate);
  uint32_t handle = 0;
  if (!open.Go(&result)) {
    *why = open.Why();
    return kEnumerateNoCall;
  }
  if (result != 0 || !open.reply().UInt(&handle)) {
    c.EndBrowse();   // the pump closes it after a refusal
    *why = "the browse was refused with " + std::to_string(result);
    // An open that reports 0 but carries no handle must not be returned as 0, which would read as
    // a complete, empty listing.
    return result != 0 ? result : kEnumerateNoCall;
  }
  int16_t outcome = 0;
  for (bool first = true;; first = false) {
    Proc p(c, first ? kItemGetFirst : kItemGetNext);
    p.conn = PumpCaller::Conn::kBrowseCall;
    p.args.UInt(handle);
    // The rule travels with the first item call alone. Later calls carry the handle, and the pump
    // goes on from where it was.
    if (first) {
      p.args.Int(static_cast<int16_t>(rule.size()));
      p.args.Octets(rule);
    }
    p.args.Int(512);
    if (!p.Go(&result)) {
      *why = p.Why();
      return kEnumerateNoCall;   // the connection is gone with the failed call
    }
    // Tested before the general error check because kNoMore is itself nonzero. When nothing
    // matches, the first call ends here, the callback is not run and the outcome stays 0.
    if (result == kNoMore) break;
    int32_t len = 0;
    std::vector<uint8_t> item;
    // These cases leave the loop rather than the method, so the close below still reaches the
    // pump. Items shorter than their fixed part stop the browse too, since the callbacks index
    // into it without checking.
    if (result != 0 || !p.reply().Int(&len) || !p.reply().String(&item) ||
        item.size() < kItemOffName) {
      *why = "browsing ended with " + std::to_string(result);
      outcome = result != 0 ? result : kEnumerateNoCall;
      break;
    }
    // The callback runs between two calls, with the browse still open on the pump. The item
    // belongs to this turn of the loop, so whatever is to be kept has to be copied.
    each(item);
  }
  Proc end(c, kCloseItemGetNext);
  end.conn = PumpCaller::Conn::kBrowseEnd;
  end.args.UInt(handle);
  // A failed close is reported only when nothing went wrong before it; otherwise the first reason
  // stays in *why. A refusal of the close does not change the outcome.
  if (!end.Go(&result) && outcome == 0) {
    *why = end.Why();
    outcome = kEnumerateNoCall;
  }
  return outcome;
}

// Lists one volume of a station. The flags 0x003F include the recursive bit, so the listing goes
// below the top level, unlike ListLevel. Items received before a failure stay in *items even
// though the result is false.
bool JobRunner::Browse(const RunSpec& spec, std::vector<BrowseItem>* items, std::string* why) {
  const auto rule = RuleRecord(0x003F, spec.station + "\x01\x08" + spec.volume + "\x01\x02");
  return Enumerate(spec.pump, PasswordFor(spec.station), rule, [&](const std::vector<uint8_t>& item) {
    BrowseItem it;
    it.kind = item[kItemOffKind] | item[kItemOffKind + 1] << 8;
    // The size is stored low byte first, so it is put together from offset 83 down to 76. Bytes 00
    // 04 followed by six zeros give 0x400, which is 1024.
    for (int i = 7; i >= 0; --i) it.size = it.size << 8 | item[kItemOffSize + static_cast<size_t>(i)];
    it.name = ItemName(item);
    items->push_back(it);
  }, why) == 0;
}

// Returns Enumerate's code unchanged, so a caller can tell a refusal by the pump from a failed
// call. Flags of 0x0037 go out as 0x0027, with the other bits as the request had them.
int16_t JobRunner::ListLevel(const nw::IpxAddress& pump, const std::array<uint8_t, 32>& password,
                             uint16_t flags, const std::string& path, std::vector<ListedItem>* out,
                             std::string* why) {
  // One level: the request's own rule without the recursive flag.
  const auto rule = RuleRecord(static_cast<uint16_t>(flags & ~kRuleRecursive), path);
  return Enumerate(pump, password, rule, [&](const std::vector<uint8_t>& item) {
    ListedItem it;
    if (ParseEnumerationItem(item, &it)) out->push_back(std::move(it));
  }, why);
}

// Splits a raw item into its fields and refuses one too short for the fixed part, leaving *out
// untouched. The first 76 bytes are kept undecoded in dates.
bool ParseEnumerationItem(std::span<const uint8_t> item, ListedItem* out) {
  if (item.size() < kItemOffName) return false;
  out->dates.assign(item.begin(), item.begin() + kItemOffSize);
  out->size = 0;
  for (int i = 7; i >= 0; --i) out->size = out->size << 8 | item[kItemOffSize + static_cast<size_t>(i)];
  out->kind = static_cast<uint16_t>(item[kItemOffKind] | item[kItemOffKind + 1] << 8);
  out->attributes = static_cast<uint16_t>(item[kItemOffFlags] | item[kItemOffFlags + 1] << 8);
  out->path = ItemName(std::vector<uint8_t>(item.begin(), item.end()));
  return true;
}

// --- Specs in the store -------------------------------------------------------------------------

Blob HeldOnPumpRecord(const std::string& station, uint32_t op, uint32_t stream, uint32_t control,
                      uint32_t data) {
  // The layout is four 32-bit values, low byte first, at 0, 4, 8 and 12, then the station's name
  // from 16 to the end without a length. ReleaseLeftOver reads the same offsets, so the two must
  // change together.
  Blob b;
  for (uint32_t v : {op, stream, control, data})
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  b.insert(b.end(), station.begin(), station.end());
  return b;
}

// The order of these writes is the stored format, and DecodeRunSpec reads it back in step. Texts
// and rules carry a length in front because rules contain zero bytes. A new field belongs at the
// end, where the decoder can take its absence as an older spec.
Blob EncodeRunSpec(const RunSpec& s) {
  Blob b;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put_text = [&](const std::string& t) {
    put32(static_cast<uint32_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
  };
  put32(static_cast<uint32_t>(s.kind));
  const auto a = AddressBytes(s.pump);
  b.insert(b.end(), a.begin(), a.end());
  put_text(s.station);
  put_text(s.volume);
  put32(s.options);
  put32(s.busy_wait_s);
  put32(s.session_id);
  put_text(s.redirect);
  put32(static_cast<uint32_t>(s.rules.size()));
  for (const auto& r : s.rules) put_text(std::string(r.begin(), r.end()));
  put32(s.media_prompt);
  return b;
}

// Reads what EncodeRunSpec wrote, checking the remaining length before each value. A false result
// can leave *s partly filled, so the caller has to discard it.
bool DecodeRunSpec(const Blob& b, RunSpec* s) {
  size_t at = 0;
  auto get32 = [&](uint32_t* v) {
    if (at + 4 > b.size()) return false;
    *v = uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
    at += 4;
    return true;
  };
  auto get_text = [&](std::string* t) {
    uint32_t n = 0;
    if (!get32(&n) || at + n > b.size()) return false;
    t->assign(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
    return true;
  };
  uint32_t kind = 0;
  if (!get32(&kind) || at + 12 > b.size()) return false;
  s->kind = static_cast<RunKind>(kind);
  s->pump = nw::DecodeIpxAddress(std::span<const uint8_t>(b).subspan(at, 12));
  at += 12;
  if (!(get_text(&s->station) && get_text(&s->volume) && get32(&s->options) && get32(&s->busy_wait_s) &&
        get32(&s->session_id) && get_text(&s->redirect)))
    return false;
  // Cleared before the early return, so a RunSpec that is reused does not keep the rules or prompt
  // of an earlier decode.
  s->rules.clear();
  s->media_prompt = 0;
  if (at == b.size()) return true;   // a spec stored before it carried rules
  uint32_t rules = 0;
  // Each rule takes at least its 4-byte length, so a count above the size of the whole blob cannot
  // be right and is refused before the loop.
  if (!get32(&rules) || rules > b.size()) return false;
  for (uint32_t i = 0; i < rules; ++i) {
    std::string r;
    if (!get_text(&r)) return false;
    s->rules.emplace_back(r.begin(), r.end());
  }
  return at == b.size() || get32(&s->media_prompt);   // specs stored before the prompt had none
}

// --- The runner ----------------------------------------------------------------------------------

JobRunner::JobRunner(TapeServer& ts, Store& store, std::string folder)
    : ts_(ts), store_(store), folder_(std::move(folder)),
      pump_browse_(std::make_unique<PumpBrowse>(ts, store, *this)),
      catalogue_browse_(std::make_unique<CatalogueBrowse>(store)) {
  // The server gets plain pointers to objects this runner owns. The destructor takes them back in
  // its body, which runs before the members are freed.
  ts_.SetBrowseSources(pump_browse_.get(), catalogue_browse_.get());
}

JobRunner::~JobRunner() {
  // Back to the fixtures, unless another runner serves by now.
  if (&ts_.client_source() == pump_browse_.get()) ts_.SetBrowseSources(nullptr, nullptr);
}

// Every record for this station is taken as left over, so this has to run before Run adds the
// record of its own job. The pump's address must be known by then, which is why RunJob locates the
// pump first.
void JobRunner::ReleaseLeftOver(uint32_t job_id, const RunSpec& spec) {
  for (uint32_t id : store_.SetIds(kHeldOnPumpSetType)) {
    const auto set = store_.Set(id);
    // The four values fill the first 16 bytes; a shorter record cannot be read and is left alone.
    if (!set || set->second.size() < 16) continue;
    const Blob& b = set->second;
    const std::string station(b.begin() + 16, b.end());
    if (nw::BinderyUpper(station) != nw::BinderyUpper(spec.station)) continue;
    uint32_t v[4];
    for (int k = 0; k < 4; ++k)
      v[k] = uint32_t{b[4 * k]} | uint32_t{b[4 * k + 1]} << 8 | uint32_t{b[4 * k + 2]} << 16 | uint32_t{b[4 * k + 3]} << 24;
    // In teardown order; a value the pump no longer knows is refused, which is as good.
    PumpCaller c(ts_.ipx(), ts_.spx(), spec.pump);
    // v holds the operation, stream, control and data values in that order. The control value
    // appears twice: first its connection is aborted, then, after the data handle, the handle
    // itself is freed. Run's teardown follows the same order.
    const std::pair<int16_t, uint32_t> steps[] = {{kClose, v[0]}, {kDestroyStream, v[1]}, {kAbortConn, v[2]},
                                                  {kFreeHandle, v[3]}, {kFreeHandle, v[2]}};
    for (const auto& [number, value] : steps) {
      // Zero marks something the interrupted job had not yet obtained.
      if (value == 0) continue;
      Proc p(c, number);
      p.args.UInt(value);
      int16_t r = 0;
      p.Go(&r);
    }
    store_.DeleteSet(id);
    Log(job_id, "closed what an interrupted job had left open on the pump");
  }
}

bool JobRunner::Locate(RunSpec* spec) {
  // Asked for again every second: a pump that has only just started advertises itself soon.
  const uint64_t until = ts_.ipx().machine().Ticks() + kLocateSeconds * kTicksPerSecond;
  for (;;) {
    FoundPump found;
    // The first look is made at once, so a pump that is already known costs no wait. On a false
    // return spec->pump is unchanged.
    if (FindPump(ts_, spec->station, &found)) {
      spec->pump = found.rpc;
      return true;
    }
    const uint64_t next = ts_.ipx().machine().Ticks() + kTicksPerSecond;
    // Gives up as soon as the next look would fall after the deadline, rather than waiting for a
    // look that will not be made.
    if (next > until) return false;
    while (ts_.ipx().machine().Ticks() < next) ts_.ipx().RelinquishControl();
  }
}

// The password registered for the station comes first; the runner's own password_ stands in when
// none is registered.
std::array<uint8_t, 32> JobRunner::PasswordFor(const std::string& station) {
  std::array<uint8_t, 32> p{};
  return RegisteredPassword(store_, station, &p) ? p : password_;
}

// The completion of a finished job, as the completion procedures report it: the job's result
// (0, or 1 for a job that failed), its outcome line as the text, and a completion record of
// kCompletionRecordSize bytes: the job id (u32 at 2), the result (u16 at 6), and from byte 48
// the job's figures where the status mailbox keeps them (clients done at +8, files done at
// +20, bytes done as a 64-bit count at +32, seconds elapsed at +52 and transferring at +56,
// the pump's error records at +68).
void JobRunner::Complete(uint32_t job_id, const RunSpec& spec, const RunResult& res,
                         uint64_t elapsed_ticks) {
  constexpr size_t kMailbox = 48;
  Blob rec(kCompletionRecordSize, 0);
  auto put = [&](size_t at, uint64_t v, int bytes) {
    // Writes the value low byte first: the stopped code 1838 is 0x072E and goes out as 2E 07.
    for (int i = 0; i < bytes; ++i) rec[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  const int16_t result = res.ok ? 0 : 1;
  const bool estimate = spec.kind == RunKind::kEstimate;
  const uint64_t files = estimate ? static_cast<uint64_t>(std::max(res.potential.files, 0)) : res.files;
  // An estimate moves no stream, so its figures come from the data potential. Run fills data_bytes
  // for backups alone, so a restore or compare falls back to the stream bytes it sent.
  const uint64_t bytes = estimate ? res.potential.data_bytes : res.data_bytes != 0 ? res.data_bytes : res.bytes;
  const uint64_t seconds = TicksToSeconds(elapsed_ticks);
  put(2, job_id, 4);
  // A job stopped by an operator ends with the code a console shows as aborted.
  put(6, res.stopped ? kStoppedCode : static_cast<uint16_t>(result), 2);
  put(kMailbox + 8, res.ok ? 1 : 0, 4);
  // The counterpart of the clients done at +8. A job has one client, so exactly one of the two is
  // 1.
  put(kMailbox + 12, res.ok ? 0 : 1, 4);
  // The field has 32 bits, so a larger count is held at 4294967295 instead of wrapping to a small
  // number.
  put(kMailbox + 20, std::min<uint64_t>(files, UINT32_MAX), 4);
  put(kMailbox + 32, bytes, 8);
  put(kMailbox + 52, seconds, 4);
  put(kMailbox + 56, seconds, 4);
  put(kMailbox + 68, std::min<size_t>(res.errors.size(), INT16_MAX), 2);
  // For a stopped job the result given here is still 1; the stopped code is found in the record.
  ts_.AddCompletion(job_id, result, static_cast<uint32_t>(result), rec, res.outcome);
}

// The number is padded to seven digits: session 42 gives S0000042.KVM. A larger number simply
// makes the name longer, and the buffer has room for any 32-bit value.
std::string JobRunner::MediaName(uint32_t session_id) {
  char t[32];
  std::snprintf(t, sizeof t, "S%07u.KVM", session_id);
  return t;
}

namespace {

// The queued run row of a spec.
Store::RunRow QueuedRow(const RunSpec& spec) {
  Store::RunRow row;
  row.kind = static_cast<int>(spec.kind);
  row.pump = spec.station;
  row.state = kRunQueued;
  row.session_id = spec.session_id;
  row.spec = EncodeRunSpec(spec);
  return row;
}

}  // namespace

// Stores the spec as a new queued run and returns the id the store gives it. SubmitFor does the
// same for a job that already has an id. Nothing runs until RunJob is called with that id.
uint32_t JobRunner::Submit(const RunSpec& spec) { return store_.AddRun(QueuedRow(spec)); }

void JobRunner::SubmitFor(uint32_t job_id, const RunSpec& spec) { store_.AddRunFor(job_id, QueuedRow(spec)); }

void JobRunner::Log(uint32_t job_id, const std::string& line) {
  ts_.NoteJobLog(job_id);
  store_.AddRunLog(job_id, line);
}

// Takes one queued run through its whole life: marks it running, finds the pump if needed, clears
// leftovers, runs it, then writes the outcome to the run row, the job row, the log and the
// completion. Only a row still in the queued state is accepted, so a job that has started or
// finished is not run again.
RunResult JobRunner::RunJob(uint32_t job_id) {
  RunResult res;
  auto row = store_.Run(job_id);
  RunSpec spec;
  if (!row || row->state != kRunQueued || !DecodeRunSpec(row->spec, &spec)) {
    res.outcome = "no such queued job";
    return res;
  }
  row->state = kRunRunning;
  store_.UpdateRun(*row);
  if (auto job = store_.Job(job_id)) {
    job->state = JobState::kRunning;
    store_.UpdateJob(*job);
  }
  MarkJobStarted(store_, job_id, static_cast<uint32_t>(ts_.ipx().machine().CalendarSeconds()));
  const uint64_t began = ts_.ipx().machine().Ticks();
  // An all-zero node means the spec was queued without an address. The address found goes into
  // this local copy, not into the stored spec.
  if (spec.pump.node == nw::NodeAddr{} && !Locate(&spec)) {
    res = RunResult{};
    res.outcome = "the pump " + spec.station + " is not on the network";
  } else {
    ReleaseLeftOver(job_id, spec);
    res = Run(job_id, spec, began);
  }
  row->state = res.ok ? kRunDone : kRunFailed;
  row->outcome = res.outcome;
  // A backup learns its session number while it runs. With no session in the result, the row keeps
  // the number it was queued with.
  if (res.session_id) row->session_id = res.session_id;
  store_.UpdateRun(*row);
  if (auto job = store_.Job(job_id)) {
    job->state = res.stopped ? JobState::kCancelled : JobState::kEnded;
    job->status_code = res.ok ? 0 : 1;
    job->errors = static_cast<int16_t>(res.errors.size());
    store_.UpdateJob(*job);
  }
  Log(job_id, (res.ok ? "job done: " : "job failed: ") + res.outcome);
  // Comes after both rows are updated, so the store holds the final state before the completion is
  // added. A pump that was not found gets a completion as well.
  Complete(job_id, spec, res, ts_.ipx().machine().Ticks() - began);
  return res;
}

// Holds the job until its alert is answered. Returns true to go on; answer 2, a vanished alert, or
// a job that is gone or being cancelled all return false.
bool JobRunner::AwaitOperator(uint32_t job_id, uint32_t prompt, uint64_t began) {
  constexpr uint32_t kAlertId = 1;
  ts_.AddAlert(job_id, kAlertId, 3, prompt);
  Log(job_id, "waiting for the operator (prompt " + std::to_string(prompt) + ")");
  uint64_t noted = 0;
  for (;;) {
    const auto a = store_.Alert(job_id, kAlertId);
    if (!a) return false;
    if (a->cleared) {
      Log(job_id, "the operator answered " + std::to_string(a->answer));
      return a->answer != 2;
    }
    const auto job = store_.Job(job_id);
    if (!job || job->state == JobState::kCancelling || job->state == JobState::kCancelled) {
      // The prompt is answered with "stop" on the job's behalf, so that it does not stay open for
      // a job that no longer waits.
      store_.AnswerAlert(job_id, kAlertId, 2);
      return false;
    }
    const uint64_t now = ts_.ipx().machine().Ticks();
    // Because noted starts at 0, the elapsed time is usually written on the first turn, then about
    // once a second.
    if (now - noted >= kTicksPerSecond) {
      noted = now;
      NoteElapsed(store_, job_id, now - began);
    }
    // The store is looked at again on the next tick.
    while (ts_.ipx().machine().Ticks() == now) ts_.ipx().RelinquishControl();
  }
}

// The figures a console watching the job reads from its status: a backup expects what the
// pump's last sound backup moved, a restore or compare the session it sends back.
std::unique_ptr<JobProgress> JobRunner::StartProgress(uint32_t job_id, const RunSpec& spec, uint64_t session_bytes) {
  uint64_t files = 0, bytes = session_bytes;
  uint32_t phase = kPhaseBackup;
  if (spec.kind == RunKind::kBackup) {
    // The loop goes through to the end, so the last match in the store's order wins. With no
    // complete session for this pump, both expectations stay 0.
    for (const Store::SessionRow& s : store_.Sessions()) {
      if (s.pump == spec.station && s.state == kMediaComplete) {
        files = s.files;
        bytes = s.bytes;
      }
    }
  } else {
    phase = spec.kind == RunKind::kRestore ? kPhaseRestore : kPhaseCompare;
    if (auto s = store_.Session(spec.session_id)) files = s->files;
  }
  auto p = std::make_unique<JobProgress>(store_, job_id, phase, spec.station, files, bytes);
  p->Begin(ts_.ipx().machine().Ticks());
  return p;
}

// Runs one job against the pump. The first failure is kept in `failure`, and later steps look at
// it before doing anything, so control falls through to the teardown instead of returning. The
// early returns near the top are possible because nothing has been opened on the pump at that
// point.
RunResult JobRunner::Run(uint32_t job_id, const RunSpec& spec, uint64_t began) {
  RunResult res;
  const bool with_stream = spec.kind != RunKind::kEstimate;
  const bool backup = spec.kind == RunKind::kBackup;
  PumpCaller c(ts_.ipx(), ts_.spx(), spec.pump);
  auto transfer = std::make_unique<Transfer>(ts_.ipx(), ts_.spx());
  // Zero means "not obtained". The teardown relies on this to skip whatever an early failure left
  // unopened.
  uint32_t control = 0, data = 0, stream = 0, end = 0, handle = 0, piece = 0;
  uint16_t control_word = 0, data_word = 0;
  std::string failure;
  int16_t result = 0;
  // Later reasons are dropped, so the message shown is the cause and not one of its consequences.
  // This lets the else branches below report an undecodable reply without hiding a refusal already
  // noted.
  auto fail = [&](const std::string& why) {
    if (failure.empty()) failure = why;
  };
  auto call = [&](Proc& p) {
    if (!p.Go(&result)) {
      fail(p.Why());
      return false;
    }
    return true;
  };
  // Stricter than call: a nonzero result counts as a failure too. The submits below use call, so a
  // refused submit does not stop the job.
  auto call_ok = [&](Proc& p, const char* what) {
    if (!call(p)) return false;
    if (result != 0) {
      fail(std::string(what) + " was refused with " + std::to_string(result));
      return false;
    }
    return true;
  };
  Log(job_id, "job " + std::to_string(job_id) + " on pump " + spec.station + " at " +
                  nw::FormatIpxAddress(spec.pump));
  if (spec.media_prompt != 0 && !AwaitOperator(job_id, spec.media_prompt, began)) {
    res.outcome = "stopped by the operator at the media prompt";
    res.stopped = true;
    return res;
  }

  // Restore and compare: the session to send back.
  std::vector<uint8_t> session;
  // The whole session is read into memory before the pump is touched, so a missing or short media
  // file leaves nothing there to undo.
  if (spec.kind == RunKind::kRestore || spec.kind == RunKind::kCompare) {
    auto srow = store_.Session(spec.session_id);
    if (!srow || srow->state != kMediaComplete) {
      res.outcome = "session " + std::to_string(spec.session_id) + " is not a complete session";
      return res;
    }
    std::FILE* f = std::fopen((folder_ + "/" + srow->media).c_str(), "rb");
    if (!f) {
      res.outcome = "the media file " + srow->media + " cannot be read";
      return res;
    }
    uint8_t label[kMediaLabelSize];
    MediaLabel l;
    // A backup writes kMediaComplete into the label as its last step, and only for a sound
    // session. A label in any other state therefore belongs to a file that cannot be sent back.
    const bool read_label = std::fread(label, 1, sizeof label, f) == sizeof label &&
                            MediaDecodeLabel(label, sizeof label, &l) && l.state == kMediaComplete;
    session.resize(l.bytes);
    const bool read_all = read_label && std::fread(session.data(), 1, session.size(), f) == session.size();
    std::fclose(f);
    if (!read_all) {
      res.outcome = "the media file " + srow->media + " is not whole";
      return res;
    }
    res.session_id = spec.session_id;
  }

  // --- Set up the transfer and the stream ---
  const nw::IpxAddress node = spec.pump;
  if (with_stream) {
    if (int rc = transfer->Open()) fail("the stand-in's transfer sockets cannot be opened (" + std::to_string(rc) + ")");
    Proc a(c, kAllocHandle);
    a.args.Int(kControlBlocks);
    a.args.Int(0);
    a.args.UInt(0);
    uint32_t w = 0;
    if (failure.empty() && call_ok(a, "the control handle") && a.reply().UInt(&w) && a.reply().UInt(&control)) {
      control_word = static_cast<uint16_t>(w);
    } else {
      fail("the control handle's reply does not decode");
    }
    Proc b(c, kAllocHandle);
    b.args.Int(kDataBlocks);
    b.args.Int(512);
    b.args.UInt(0);
    if (failure.empty() && call_ok(b, "the data handle") && b.reply().UInt(&w) && b.reply().UInt(&data)) {
      data_word = static_cast<uint16_t>(w);
    } else {
      fail("the data handle's reply does not decode");
    }
    auto submit = [&](uint32_t h, int16_t kind, int16_t count) {
      Proc p(c, kSubmitEcbs);
      p.args.UInt(h);
      p.args.Int(kind);
      p.args.Int(count);
      if (failure.empty()) call(p);
    };
    // The receives are posted before the listen, so buffers are ready when the control connection
    // comes in. The listen in turn must be up before Connect, and kWaitForConnection waits for
    // that same connection.
    submit(control, kEcbSpxReceive, kControlReceives);
    submit(data, kEcbIpxReceive, backup ? kDataReceivesBackup : kDataReceivesRestore);
    submit(control, kEcbListen, 1);
    nw::IpxAddress pump_control = node, pump_data = node;
    // The allocation replies give a socket word for each handle; the network and node are those of
    // the pump itself.
    pump_control.socket = nw::SocketWireFromWord(control_word);
    pump_data.socket = nw::SocketWireFromWord(data_word);
    if (failure.empty()) {
      if (int rc = transfer->Connect(pump_control)) fail("the control connection to the pump failed (" + std::to_string(rc) + ")");
    }
    Proc wait(c, kWaitForConnection);
    wait.args.UInt(control);
    if (failure.empty()) call_ok(wait, "the wait for the control connection");
    transfer->SetPeerData(pump_data);

    Proc cs(c, kCreateStream);
    cs.args.Int(backup ? 0 : 2);
    const auto mine = AddressBytes(transfer->data_address());
    const auto second = AddressBytes(transfer->control_address());
    cs.args.Sequence([&](Elements& e) {
      e.UInt(control);
      e.UInt(data);
      e.Chars(mine);
      e.Chars(second);
    });
    cs.args.UInt(kStreamSize);
    // The reply carries three values: the stream to destroy later, the stream end that goes into
    // the parameters, and the size of a piece.
    if (failure.empty() && call_ok(cs, "the stream") &&
        !(cs.reply().UInt(&stream) && cs.reply().UInt(&end) && cs.reply().UInt(&piece))) {
      fail("the stream's reply does not decode");
    }
    // The size is checked here because the sending loop advances by it: a piece of 0 would keep
    // that loop in place for ever.
    if (failure.empty() && (piece == 0 || piece > kPcpMaxPiece)) fail("the pump's stream pieces are of " + std::to_string(piece) + " bytes");
  }

  // --- The operation ---
  Proc open(c, kOpen);
  {
    std::array<uint8_t, 48> name{};
    std::memcpy(name.data(), kRequester, sizeof kRequester);
    open.args.Ia5(name);
    open.args.Octets(PasswordFor(spec.station));
    open.args.Int(static_cast<int16_t>(spec.kind));
  }
  if (failure.empty() && call_ok(open, "the operation") && !open.reply().UInt(&handle)) fail("rPMP_Open's reply does not decode");
  if (failure.empty()) Log(job_id, "operation opened");
  // Written before the rules and the start, so a server that goes down during the job leaves a
  // record for ReleaseLeftOver. It is added even after a failure, with zeros for what was not
  // obtained, and removed after the teardown.
  const uint32_t held = store_.AddSet(kHeldOnPumpSetType, HeldOnPumpRecord(spec.station, handle, stream, control, data));
  if (failure.empty() && (backup || spec.kind == RunKind::kEstimate)) {
    std::vector<std::vector<uint8_t>> rules = spec.rules;
    // Without rules of its own a job takes the whole volume; 0x0037 includes the recursive bit.
    if (rules.empty()) rules.push_back(RuleRecord(0x0037, spec.station + "\x01\x08" + spec.volume + "\x01\x02"));
    for (const auto& rule : rules) {
      if (!failure.empty()) break;
      Proc p(c, kAddRule);
      p.args.UInt(handle);
      p.args.Int(static_cast<int16_t>(rule.size()));
      p.args.Octets(rule);
      call_ok(p, "the rule");
    }
  }
  Proc params(c, kSetParams);
  params.args.UInt(handle);
  params.args.Sequence([&](Elements& e) {
    // An estimate has no stream, so it passes 0 for the stream end.
    e.UInt(with_stream ? end : 0);
    e.UInt(spec.options);
    e.UInt(spec.busy_wait_s);
    e.UInt(0);
  });
  if (failure.empty()) call_ok(params, "the parameters");
  Proc start(c, kStart);
  start.args.UInt(handle);
  if (failure.empty() && call_ok(start, "the start")) Log(job_id, "operation started");

  // --- Running ---
  auto st = std::make_shared<PollState>();
  bool poller = false;
  if (failure.empty()) {
    poller = true;
    // An estimate gives the poller no transfer to halt. Otherwise the plain pointer stays valid
    // because Run waits for the poller to leave before it returns.
    Transfer* t = with_stream ? transfer.get() : nullptr;
    TapeServer& ts = ts_;
    const uint32_t h = handle;
    ts_.ipx().machine().Spawn("job-poller", [&ts, node, h, st, t, job_id, began] { Poll(ts, node, h, st, t, job_id, began); });
  }
  std::FILE* media = nullptr;
  StreamChecker check;
  Store::SessionRow srow;
  std::unique_ptr<JobProgress> progress;
  if (failure.empty() && with_stream) progress = StartProgress(job_id, spec, session.size());
  if (failure.empty() && backup) {
    srow.job_id = job_id;
    srow.pump = spec.station;
    srow.state = kMediaWriting;
    // The row is stored first because the media file is named after the id the store hands out;
    // the second write adds that name.
    srow.id = store_.AddSession(srow);
    srow.media = MediaName(srow.id);
    store_.UpdateSession(srow);
    res.session_id = srow.id;
    media = std::fopen((folder_ + "/" + srow.media).c_str(), "w+b");
    if (!media) fail("the media file " + srow.media + " cannot be written");
    MediaLabel l{.session = srow.id, .job = job_id, .pump = spec.station};
    uint8_t label[kMediaLabelSize];
    // This first label holds the place at the head of the file. It is written again after the
    // stream, when the byte count and final state are known.
    MediaEncodeLabel(l, label);
    if (media) std::fwrite(label, 1, sizeof label, media);
    Log(job_id, "session " + std::to_string(srow.id) + " to " + srow.media);
    std::vector<uint8_t> got;
    while (failure.empty()) {
      uint16_t flags = 0;
      if (int rc = transfer->ReceivePiece(got, &flags)) {
        // When the pump is lost, the poller's halt is what ends the receive, so its reason is
        // reported rather than the bare error code.
        fail(st->lost ? st->why : "the stream broke off (" + std::to_string(rc) + ")");
        break;
      }
      ++res.pieces;
      // Pieces flagged as not data count as pieces but go neither to the file nor to the checker.
      // The file's contents after the label thus stay equal to res.bytes.
      if (!(flags & kStreamFlagNotData)) {
        std::fwrite(got.data(), 1, got.size(), media);
        check.Feed(got.data(), got.size());
        res.bytes += got.size();
        if (progress_) progress_(check.files(), res.bytes);
        if (const uint64_t now = ts_.ipx().machine().Ticks(); progress->Due(now)) progress->Moved(check.files(), res.bytes, now);
        if (progress->stopped() && !res.stopped) {
          // The pump is told to abort; the rest of its stream is taken in until it ends.
          res.stopped = true;
          Proc ab(c, kAbort);
          ab.args.UInt(handle);
          int16_t ignored = 0;
          ab.Go(&ignored);
        }
      }
      // The end unit closes the backup; the pump's task ends with it, and the rest of the
      // stream (its end-of-stream message) comes only once the stream is taken down.
      if ((flags & kStreamFlagEnd) || check.ended()) break;
    }
    // Recorded after the loop, not where the stop is noticed: a failure set there would end the
    // loop before the rest of the stream had been taken in.
    if (res.stopped) fail("the job was stopped");
    progress->Ended(failure.empty(), check.files(), res.bytes, ts_.ipx().machine().Ticks());
  } else if (failure.empty() && with_stream) {
    // The session back, with a redirection before each item when asked.
    StreamChecker walk;
    std::vector<uint8_t> out;
    out.reserve(session.size() + session.size() / 4);
    // The session is walked unit by unit so that a finished item header is noticed as soon as its
    // last unit has been fed.
    for (size_t at = 0; at + kStreamUnit <= session.size(); at += kStreamUnit) {
      const size_t before = walk.items().size();
      walk.Feed(session.data() + at, kStreamUnit);
      if (!spec.redirect.empty() && walk.items().size() > before) {
        const StreamItem& it = walk.items().back();
        // The name is cut behind this separator, leaving the path within the volume. With the
        // separator at position 5, everything from position 7 on is appended to the redirect
        // target. Items without the separator get no message.
        const size_t cut = it.name.find("\x01\x02");
        if ((it.kind == ItemKind::kFile || it.kind == ItemKind::kDirectory) && cut != std::string::npos) {
          uint8_t msg[kStreamUnit];
          RedirectUnit(spec.redirect + it.name.substr(cut + 2), msg);
          const size_t head_at = static_cast<size_t>(it.unit) * kStreamUnit;
          // The header's first unit is the one just fed (or, for a two-unit chain, the one
          // before it): the message goes in front of it.
          const size_t back = at - head_at;
          // At this point out ends with the previous unit; the one just fed is appended further
          // down. A one-unit header gives back 0 and the message goes at the end. A two-unit
          // header gives back one unit, and the message lands in front of the header's first half.
          out.insert(out.end() - static_cast<ptrdiff_t>(back), msg, msg + kStreamUnit);
        }
      }
      out.insert(out.end(), session.begin() + static_cast<ptrdiff_t>(at),
                 session.begin() + static_cast<ptrdiff_t>(at + kStreamUnit));
    }
    // The last piece may be shorter: with pieces of 1000 bytes, 2500 bytes go out as 1000, 1000
    // and 500.
    for (size_t at = 0; at < out.size() && failure.empty(); at += piece) {
      const size_t n = std::min<size_t>(piece, out.size() - at);
      if (int rc = transfer->SendPiece(0, std::span<const uint8_t>(out).subspan(at, n))) {
        fail(st->lost ? st->why : "the stream broke off (" + std::to_string(rc) + ")");
      }
      ++res.pieces;
      res.bytes += n;
      if (progress_) progress_(walk.files(), res.bytes);
      if (const uint64_t now = ts_.ipx().machine().Ticks(); progress->Due(now)) progress->Moved(walk.files(), res.bytes, now);
      if (progress->stopped() && !res.stopped) {
        // The pump is told to abort; the stream ends here with its end message.
        res.stopped = true;
        Proc ab(c, kAbort);
        ab.args.UInt(handle);
        int16_t ignored = 0;
        ab.Go(&ignored);
        break;
      }
    }
    static const uint8_t kEnd[12] = "TERMINATING";
    // A stop is not yet a failure here, so a stopped job sends the end message too. The failure is
    // noted further down, once the stream has been closed.
    if (failure.empty()) {
      if (int rc = transfer->SendPiece(kStreamFlagEnd | kStreamFlagNotData, kEnd))
        fail("the end of the stream could not be sent (" + std::to_string(rc) + ")");
    }
    res.files = walk.files();
    if (res.stopped) fail("the job was stopped");
    progress->Ended(failure.empty(), res.files, res.bytes, ts_.ipx().machine().Ticks());
  }
  // Until the pump's task has ended (or the pump is lost).
  if (poller) {
    while (failure.empty() && !st->ended && !st->lost && !st->done) ts_.ipx().RelinquishControl();
    if (st->lost) fail(st->why);
    // Any failure so far means the operation may still be running, so it is aborted before the
    // teardown. A lost pump is not called again.
    if (!failure.empty()) {
      Proc ab(c, kAbort);
      ab.args.UInt(handle);
      if (!st->lost) ab.Go(&result);
    }
    // The order matters: ask the poller to stop, wait until it has left, then read its errors.
    // Before that it could still be adding to the list.
    st->stop = true;
    while (!st->done) ts_.ipx().RelinquishControl();
    res.errors = st->errors;
    for (const PumpError& e : res.errors) {
      char t[96];
      std::snprintf(t, sizeof t, "pump reports code %d, detail %Xh, kind %u: ", e.code, e.detail, e.kind);
      Log(job_id, t + StreamNameText(e.path) + (e.text.empty() ? "" : " (" + e.text + ")"));
    }
  }
  if (failure.empty() && spec.kind == RunKind::kEstimate) {
    // Asked for after the pump's task has ended, when the figures are final, and before kClose,
    // while the handle still exists.
    Proc pot(c, kGetPotential);
    pot.args.UInt(handle);
    ReplyReader* r = nullptr;
    uint32_t low = 0;
    int32_t high = 0;
    if (call_ok(pot, "the data potential") && (r = &pot.reply()) && r->Enter() &&
        r->Int(&res.potential.files) && r->Int(&res.potential.directories) &&
        r->Int(&res.potential.volumes) && r->Int(&res.potential.stream_bytes) && r->Enter() &&
        r->UInt(&low) && r->Int(&high) && r->Leave() && r->Leave()) {
      // The count arrives in two halves: low 5 and high 1 make 4294967301.
      res.potential.data_bytes = uint64_t{low} | uint64_t(static_cast<uint32_t>(high)) << 32;
    } else {
      fail("the data potential's reply does not decode");
    }
  }

  // --- Teardown, in order, whatever happened ---
  const bool pump_gone = st->lost;
  // Results are ignored, since one refused step must not keep the others from being tried. Nothing
  // is sent to a lost pump, and values of 0 were not obtained.
  auto quiet = [&](int16_t number, uint32_t value) {
    if (pump_gone || value == 0) return;
    Proc p(c, number);
    p.args.UInt(value);
    int16_t r = 0;
    p.Go(&r);
  };
  // The operation goes before the stream it uses, the stream before the connection, and the
  // handles last. The local sockets are closed after the pump has let go of its side.
  quiet(kClose, handle);
  quiet(kDestroyStream, stream);
  quiet(kAbortConn, control);
  quiet(kFreeHandle, data);
  quiet(kFreeHandle, control);
  transfer->Close();
  store_.DeleteSet(held);

  // --- The session and its catalogue ---
  if (backup && res.session_id) {
    check.Finish();
    // Both conditions are needed: a stream that checks out does not make a session sound if the
    // job failed or was stopped.
    const bool sound = failure.empty() && check.sound();
    if (failure.empty() && !check.sound()) {
      fail(check.faults().empty() ? "the stream is not whole" : "the stream has faults: " + check.faults()[0].what);
    }
    srow.state = sound ? kMediaComplete : kMediaFailed;
    srow.files = check.files();
    srow.failed_files = check.failed_files();
    srow.bytes = res.bytes;
    if (media) {
      MediaLabel l{.session = srow.id, .job = job_id, .bytes = res.bytes, .state = static_cast<uint16_t>(srow.state), .pump = spec.station};
      uint8_t label[kMediaLabelSize];
      MediaEncodeLabel(l, label);
      // The new label has the same size as the first, so it replaces that one exactly and leaves
      // the stream behind it untouched.
      std::fseek(media, 0, SEEK_SET);
      std::fwrite(label, 1, sizeof label, media);
      std::fclose(media);
    }
    // Numbers just the items that are catalogued, so the indexes run from 0 without gaps even when
    // other kinds are skipped.
    uint32_t idx = 0;
    for (const StreamItem& it : check.items()) {
      if (it.kind != ItemKind::kFile && it.kind != ItemKind::kDirectory && it.kind != ItemKind::kVolume) continue;
      Store::SessionFileRow f;
      f.session_id = srow.id;
      f.idx = idx++;
      f.kind = static_cast<int>(it.kind);
      f.name = Blob(it.name.begin(), it.name.end());
      f.size = it.size;
      f.attributes = it.attributes;
      f.mtime_s = it.mtime_s;
      f.status = it.status;
      f.failures = it.failures;
      // In an unsound session no entry is good. In a sound one, directories and volumes are good
      // as they stand, while a file must also have passed its own check.
      f.good = sound && (it.kind != ItemKind::kFile || it.good());
      f.unit = it.unit;
      store_.AddSessionFile(f);
    }
    store_.UpdateSession(srow);
    res.files = check.files();
    res.failed_files = check.failed_files();
    res.data_bytes = check.data_bytes();
    // A sound session is a medium of the media catalogue, with the pump as its one client.
    // It goes into the media set the console's job chose, when it chose one.
    if (sound) {
      std::string media_set;
      // These defaults, an empty set name and 1, stand unless the console's job made a choice.
      uint32_t db = 1;
      ConsoleJobMediaSet(store_, job_id, &media_set, &db);
      ts_.CatalogueSession(store_, srow.id, srow.media, spec.station, srow.files, res.data_bytes, media_set, db);
    }
  }

  res.ok = failure.empty();
  char t[200];
  if (!res.ok) {
    res.outcome = failure;
  } else if (backup) {
    std::snprintf(t, sizeof t, "session %u: %llu files (%llu failed), %llu data bytes", res.session_id,
                  static_cast<unsigned long long>(res.files), static_cast<unsigned long long>(res.failed_files),
                  static_cast<unsigned long long>(res.data_bytes));
    res.outcome = t;
  } else if (spec.kind == RunKind::kEstimate) {
    std::snprintf(t, sizeof t, "%d files, %d directories, %d volumes, %d stream bytes, %llu data bytes",
                  res.potential.files, res.potential.directories, res.potential.volumes,
                  res.potential.stream_bytes, static_cast<unsigned long long>(res.potential.data_bytes));
    res.outcome = t;
  } else {
    size_t differences = 0;
    // Counts the error records with a nonzero code. They do not make the job fail: a compare that
    // finds differences still ends as done, with their number in the outcome.
    for (const PumpError& e : res.errors) differences += e.code != 0;
    std::snprintf(t, sizeof t, "session %u %s: %llu files, %zu %s", res.session_id,
                  spec.kind == RunKind::kRestore ? "restored" : "compared",
                  static_cast<unsigned long long>(res.files), differences,
                  spec.kind == RunKind::kRestore ? "failures" : "differences");
    res.outcome = t;
  }
  return res;
}

}  // namespace tapeserver
