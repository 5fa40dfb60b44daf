// tscall: calls Tape Server procedures (500 to 543, 2, 3, 3500 to 3530, 600 to 612, 900 to 907,
// 1000, 1500 to 1521, 2500 to 2513) by number
// or name, in order over one connection, and prints the decoded replies. It runs a simulated world: a file server with the Tape Server stand-in
// (filled from a fixture: jobs, alerts, devices, registrations, templates, logs, the media
// catalogue) and a Windows
// workstation with NLSTART, on which TSCALL makes the call through NLTRANS.
//
//   tscall [--attach] [--password TEXT] [--fixture FILE | --empty] [--store FILE] [--open]
//          [--pump DIR] [--call-log] [--seed N] [--capture FILE] PROCEDURE [ARG...] [+ PROCEDURE ...]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "netlib/nlstart/install.h"
#include "peers/tapeserver/demo/pump_station.h"
#include "peers/tapeserver/jobs.h"
#include "peers/tapeserver/pump_finder.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "tsiface/tscall/tscall.h"

namespace {

namespace tc = KV_PROGRAM_NS;
using tapeserver::JobState;

// Printed to stdout by --help. Nothing ties the text to the code, so a change to Parse's options
// or to LoadFixture's line kinds has to be repeated here by hand.
constexpr char kUsage[] =
    "usage: tscall [options] PROCEDURE [ARG...] [+ PROCEDURE [ARG...]]...\n"
    "Calls Tape Server procedures (500 to 543, 2, 3, 3500 to 3530, 600 to 612, 900 to 907, 1000,\n"
    "1500 to 1521, 2500 to 2513, by number or name) in order over one connection against the stand-in in a simulated world and prints\n"
    "the decoded replies. PROCEDURE* repeats a call while it answers 1321 (browse entries).\n"
    "\n"
    "  --attach          validate as the supervisor first; @access stands for the access id\n"
    "  --password TEXT   the supervisor's password (the stand-in's and the attach's; default empty)\n"
    "  --fixture FILE    fill the stand-in from FILE (default: a small built-in fixture)\n"
    "  --empty           start the stand-in empty\n"
    "  --store FILE      keep the stand-in's store in FILE across runs (the fixture fills a new one)\n"
    "  --pump DIR        a second workstation serving KVPumpW, the registered pump WS1PUMP, with C:\n"
    "                    on DIR (only read): the browse procedures list its tree from the pump\n"
    "  --open            the stand-in's strict identity mode off\n"
    "  --call-log        print the stand-in's call log after the reply\n"
    "  --seed N          the world's seed (default 1)\n"
    "  --capture FILE    write every frame to a pcap file\n"
    "  --help            this text\n"
    "\n"
    "Arguments, one per parameter the procedure sends, in order: integers (decimal or 0x...,\n"
    "@access, @NAME for a value an earlier call received, auto for a block's size), characters\n"
    "(a number or 'c'), names and texts (null for none), records (null, zero, or\n"
    "field=value,...), id lists (1,2,3), byte blocks (null, rule:FLAGS:PATTERN,\n"
    "browse:FLAGS:PATH, path:PATH, text:TEXT, hex:0A0B; <n> in a path is the code 01 n), media\n"
    "names (NAME, medium:SET/SUBSET/MEDIUM, scrambled:NAME), media passwords (pw:TEXT:SET).\n"
    "\n"
    "Fixture lines ('#' starts a comment; words with spaces in double quotes):\n"
    "  job running|queued|scheduled|suspended NAME [type=N] [records=N]\n"
    "  alert JOB ALERT [kind=N] [prompt=N]\n"
    "  device ID NAME [TEXT]\n"
    "  pump NAME [password=TEXT] [kind=N] [client=N]\n"
    "  template NAME [records=N]\n"
    "  log NAME [job=N] [type=N]\n"
    "  inuse NAME\n"
    "  item PATH [kind=1|2|3] [size=N]    (a client's tree: 1 volume, 2 directory, 3 file)\n"
    "  mediaset NAME [password=TEXT] [type=N] [db=N]\n"
    "  medium SET SUBSET NAME [location=TEXT]   (SUBSET \"\" for none; database 1)\n"
    "  session SET SUBSET MEDIUM NAME [number=N] [type=N] [bytes=N] [client=NAME:FILES]...\n"
    "  logline JOB TEXT [repeat=N]            (a line of the job's log, N times numbered)\n"
    "  drive SET SUBSET MEDIUM [password=TEXT]   (the medium an identify job finds)\n";

// Loaded when neither --fixture nor --empty is given. Order matters: LoadFixture looks up the
// media set for a medium line and the medium for a session line, so those must already stand
// above. The tests count on the contents too: the logline entries for job 1, for example, make 1 +
// 3 + 1 = 5 lines.
constexpr char kBuiltInFixture[] =
    "job running \"Nightly backup\"\n"
    "job running \"Estimate C:\" type=20\n"
    "job queued \"Weekly full\"\n"
    "alert 1 1 kind=3 prompt=42\n"
    "device 1 TAPE0 \"4mm DAT\"\n"
    "device 2 TAPE1 \"8mm\"\n"
    "pump PC1 password=secret\n"
    "template \"Weekly full\"\n"
    "log \"Nightly backup\" job=1\n"
    "logline 1 \"Backup of PC1 started\"\n"
    "logline 1 \"Copied file\" repeat=3\n"
    "logline 1 \"Backup of PC1 ended\"\n"
    "mediaset DAILY password=secret\n"
    "mediaset WEEKLY type=1\n"
    "medium DAILY WEEK1 TAPE1 location=Vault\n"
    "medium DAILY WEEK1 TAPE2\n"
    "session DAILY WEEK1 TAPE1 \"Nightly backup\" number=1 type=1 bytes=4096 client=PC1:3\n"
    "drive DAILY WEEK1 TAPE2\n"
    "item PC1<8>C<2> kind=1\n"
    "item PC1<8>C<2>dos<3> kind=2\n"
    "item PC1<8>C<2>dos<3>autoexec.bat size=120\n"
    "item PC1<8>C<2>dos<3>config.sys size=80\n"
    "item PC1<8>C<2>dos<3>scratch.tmp size=4096\n";

// The file server joins both networks. The pump's workstation sits on this one and the calling
// workstation on the other.
constexpr net::NetworkNumber kServerNet = net::NetworkNumber::FromU32(0x00000101);
constexpr net::NetworkNumber kClientNet = net::NetworkNumber::FromU32(0x00000102);

// What Parse gathers for main. An empty fixture, capture, store or pump means the option was not
// given.
struct Options {
  bool attach = false;
  std::string password;
  std::string fixture;
  bool empty = false;
  bool open = false;
  bool call_log = false;
  uint64_t seed = 1;
  std::string capture;
  std::string store;
  std::string pump;                // C: of a pump's workstation
  // Still holds the "+" separators; TSCALL_Calls splits it for checking, and main passes the words
  // on whole.
  std::vector<std::string> call;   // the procedure and its arguments
};

// Reports one line on stderr and returns 2, so that both Parse and main can end with "return
// Bad(...)". Status 2 stands for bad arguments or a set-up that cannot be used, 1 for a run that
// failed.
int Bad(const std::string& why) {
  std::fprintf(stderr, "tscall: %s\n", why.c_str());
  return 2;
}

// 0 when parsed, 1 after --help, 2 (reported) for bad arguments.
int Parse(int argc, char** argv, Options* o) {
  int i = 1;
  // Options end at the first word that does not begin with "--". Whatever follows belongs to the
  // calls, so an option written after the procedure counts as an argument.
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next word whatever it looks like, even one beginning with "--", and moves i onto
    // it so that the loop's own step goes past it.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 1;
    } else if (a == "--attach") {
      o->attach = true;
    } else if (a == "--empty") {
      o->empty = true;
    } else if (a == "--open") {
      o->open = true;
    } else if (a == "--call-log") {
      o->call_log = true;
    } else if (a == "--password" || a == "--fixture" || a == "--capture" || a == "--store") {
      // The four options share one branch and the nested choice below picks the field. The capture
      // is its last arm, so another option added to the condition needs an arm of its own.
      std::string v;
      if (!value(&v)) return Bad("missing value for " + a);
      (a == "--password" ? o->password : a == "--fixture" ? o->fixture : a == "--store" ? o->store : o->capture) = v;
    } else if (a == "--pump") {
      if (!value(&o->pump)) return Bad("missing value for --pump");
      // With an error_code the check does not throw: a path that cannot be examined is reported as
      // not being a folder.
      std::error_code ec;
      if (!std::filesystem::is_directory(o->pump, ec)) return Bad("--pump: '" + o->pump + "' is not a folder");
    } else if (a == "--seed") {
      std::string v;
      char* end = nullptr;
      // The order of the tests matters: end is set only by the strtoull in the middle, which runs
      // once a nonempty value is there. Base 0 takes 0x10 as 16; for "x" end stays on the x and
      // the value is refused.
      if (!value(&v) || v.empty() || (o->seed = std::strtoull(v.c_str(), &end, 0), *end != '\0')) {
        return Bad("bad value for --seed");
      }
    } else if (a.rfind("--", 0) == 0) {
      return Bad("unknown option " + a);
    } else {
      break;
    }
  }
  if (i >= argc) return Bad("no procedure given (see --help)");
  o->call.assign(argv + i, argv + argc);
  if (!o->fixture.empty() && o->empty) return Bad("--fixture and --empty exclude each other");
  const auto calls = tc::TSCALL_Calls(o->call);
  if (calls.empty()) return Bad("an empty call around \"+\"");
  // Every call is checked before the world is built, so a mistake in the last one is reported
  // without the earlier ones having run.
  for (const std::vector<std::string>& call : calls) {
    const tc::TSI_tProc* proc = tc::TSCALL_FindProc(call[0]);
    if (proc == nullptr) return Bad("unknown procedure " + call[0]);
    // The count leaves out the procedure's name: "ADM_ViewJobList 1 0 0" has four words, thus
    // three arguments, and is refused because four are wanted.
    const int want = tc::TSCALL_ArgCount(*proc);
    if (static_cast<int>(call.size()) - 1 != want) {
      return Bad(std::string(proc->name) + " takes " + std::to_string(want) + " argument(s), " +
                 std::to_string(call.size() - 1) + " given");
    }
    // w walks the words after the name and k the parameters. They drift apart because a parameter
    // that is not sent uses no word. Reading call[w++] stays in range only while TSCALL_ArgCount
    // counts the same parameters that TSI_Sends accepts.
    size_t w = 1;
    for (uint16_t k = 0; k < proc->nparams; ++k) {
      const tc::TSI_tParam& p = proc->params[k];
      if (!tc::TSI_Sends(p)) continue;
      const std::string& word = call[w++];
      // Handled apart from the other words because it depends on an option: the access id comes
      // from the validation that --attach puts before the calls.
      if (word == "@access") {
        if (p.elem != tc::TSI_kEU32) return Bad(std::string("@access stands for a 32-bit value, not ") + p.name);
        if (!o->attach) return Bad("@access needs --attach");
        continue;
      }
      const std::string why = tc::TSCALL_CheckArg(p, word);
      if (!why.empty()) return Bad(why);
    }
  }
  return 0;
}

// --- Fixtures -----------------------------------------------------------------------------------

bool Number(const std::string& s, uint32_t* out) {
  // Base 0 accepts decimal, 0x and leading-zero octal. An empty text leaves end on its terminator
  // just as a good number does, hence the separate test for it. On failure *out keeps its old
  // value.
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (s.empty() || *end != '\0' || v > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// key=value words after the positional ones; false for an unknown key or a bad number.
bool Keys(const std::vector<std::string>& w, size_t from, const std::vector<std::string>& allowed,
          std::vector<uint32_t>* numbers, std::string* text, std::string* why) {
  // numbers runs parallel to allowed, with UINT32_MAX for a key that was not given; that value is
  // therefore reserved. With {"kind", "prompt"} and the word kind=3 the result is {3, UINT32_MAX},
  // and Or puts in the default for the second.
  numbers->assign(allowed.size(), UINT32_MAX);
  for (size_t i = from; i < w.size(); ++i) {
    // The split is at the first '=', so a value may contain further ones: password=a=b gives
    // "a=b".
    const size_t eq = w[i].find('=');
    const std::string key = w[i].substr(0, eq == std::string::npos ? w[i].size() : eq);
    const std::string value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
    size_t k = 0;
    while (k < allowed.size() && allowed[k] != key) ++k;
    // A word without '=' is refused even when it spells an allowed key. The bound on k also
    // protects the index into numbers below.
    if (eq == std::string::npos || k == allowed.size()) {
      *why = "unknown word " + w[i];
      return false;
    }
    // A password goes to *text and its slot in numbers stays UINT32_MAX, yet the slot still
    // counts: callers that allow "password" first find their numbers from index 1 on.
    if (key == "password") {
      *text = value;
    } else if (!Number(value, &(*numbers)[k])) {
      *why = "bad number in " + w[i];
      return false;
    }
  }
  return true;
}

// Gives the default for a key that Keys left unset.
uint32_t Or(uint32_t v, uint32_t fallback) { return v == UINT32_MAX ? fallback : v; }

// "PC1<8>C<2>dos<3>" to an encoded path: <n> is the code 01 n.
std::string EncodedPath(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Just one digit from 1 to 9 between the brackets is a code: "C<2>" becomes the bytes 'C', 01,
    // 02, while "<12>" and "<0>" stay as written. The length test keeps s[i + 2] inside the text.
    if (s[i] == '<' && i + 2 < s.size() && s[i + 2] == '>' && s[i + 1] >= '1' && s[i + 1] <= '9') {
      out += '\x01';
      out += static_cast<char>(s[i + 1] - '0');
      // Together with the loop's own step this passes the three characters of "<n>".
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Fills the stand-in; "" or "LINE: why".
std::string LoadFixture(tapeserver::TapeServer& ts, const std::string& text) {
  // Lines are applied as they are read, so a later line can refer to an earlier one, and those
  // before a bad line have already been added when the error is returned.
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    // The cut comes before the words are split, so a '#' inside double quotes starts a comment as
    // well.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    const std::vector<std::string> w = tc::TSCALL_Split(line);
    if (w.empty()) continue;
    std::vector<uint32_t> k;
    std::string pw, why;
    // Built now because the logline branch declares another n. main puts the file's name in front,
    // giving "bad.txt:1: not a fixture line: job running".
    const std::string at = std::to_string(n) + ": ";
    const std::string& kind = w[0];
    // The number of words is part of each branch's test, so a line that is too short falls through
    // to the last else.
    if (kind == "job" && w.size() >= 3) {
      const std::string& s = w[1];
      JobState st;
      if (s == "running") st = JobState::kRunning;
      else if (s == "queued") st = JobState::kQueued;
      else if (s == "scheduled") st = JobState::kScheduled;
      else if (s == "suspended") st = JobState::kSuspended;
      else return at + "unknown job state " + s;
      if (!Keys(w, 3, {"type", "records"}, &k, &pw, &why)) return at + why;
      // k follows the order of the list given to Keys: type, then records. For "Estimate C:" with
      // type=20 it is {20, UINT32_MAX}, so the job gets type 20 and one record.
      ts.AddJob(st, w[2], static_cast<uint16_t>(Or(k[0], 0)), Or(k[1], 1));
    } else if (kind == "alert" && w.size() >= 3) {
      uint32_t job = 0, alert = 0;
      if (!Number(w[1], &job) || !Number(w[2], &alert)) return at + "bad job or alert number";
      if (!Keys(w, 3, {"kind", "prompt"}, &k, &pw, &why)) return at + why;
      ts.AddAlert(job, alert, static_cast<uint16_t>(Or(k[0], 3)), Or(k[1], 0));
    } else if (kind == "device" && w.size() >= 3 && w.size() <= 4) {
      // The text is a positional word here, not a key, which is why the branch also limits the
      // words to four.
      uint32_t id = 0;
      if (!Number(w[1], &id)) return at + "bad device id";
      ts.AddDevice(id, w[2], w.size() == 4 ? w[3] : "");
    } else if (kind == "pump" && w.size() >= 2) {
      if (!Keys(w, 2, {"password", "kind", "client"}, &k, &pw, &why)) return at + why;
      // k[0] is the unused slot of "password", so kind is k[1] and client k[2].
      ts.AddPump(w[1], pw, static_cast<int16_t>(Or(k[1], 2)), static_cast<int16_t>(Or(k[2], 3)));
    } else if (kind == "template" && w.size() >= 2) {
      if (!Keys(w, 2, {"records"}, &k, &pw, &why)) return at + why;
      ts.AddTemplate(w[1], Or(k[0], 1));
    } else if (kind == "log" && w.size() >= 2) {
      if (!Keys(w, 2, {"job", "type"}, &k, &pw, &why)) return at + why;
      ts.AddLog(Or(k[0], 0), w[1], static_cast<uint16_t>(Or(k[1], 0)));
    } else if (kind == "inuse" && w.size() == 2) {
      ts.store().SetInUse(w[1], true);
    } else if (kind == "mediaset" && w.size() >= 2) {
      if (!Keys(w, 2, {"password", "type", "db"}, &k, &pw, &why)) return at + why;
      ts.AddMediaSet(w[1], pw, static_cast<uint16_t>(Or(k[1], 3)), Or(k[2], 1));
    } else if (kind == "medium" && w.size() >= 4) {
      // Only database 1 is searched, here and for sessions; a media set declared with another db
      // is not found.
      const auto set = ts.store().MediaSet(1, w[1]);
      if (!set) return at + "no media set " + w[1];
      // An absent location stays nullopt, while "location=" gives an empty text.
      std::optional<std::string> location;
      for (size_t i = 4; i < w.size(); ++i) {
        if (w[i].rfind("location=", 0) != 0) return at + "unknown word " + w[i];
        location = w[i].substr(9);
      }
      ts.AddMedium(set->id, w[2], w[3], location);
    } else if (kind == "session" && w.size() >= 5) {
      const auto set = ts.store().MediaSet(1, w[1]);
      // The set is tested first because its id is needed for the search; a missing set and a
      // missing medium give the same message.
      const auto medium = set ? ts.store().FindMedium(set->id, w[2], w[3]) : std::nullopt;
      if (!medium) return at + "no medium " + w[1] + "/" + w[2] + "/" + w[3];
      std::vector<tapeserver::TapeServer::SessionClient> clients;
      std::vector<std::string> rest;
      // client= may be repeated and its value is not a plain number, so Keys cannot read it. These
      // words are taken out first and the others are kept in rest: client=PC1:3 becomes the name
      // PC1 with 3 files.
      for (size_t i = 5; i < w.size(); ++i) {
        if (w[i].rfind("client=", 0) != 0) {
          rest.push_back(w[i]);
          continue;
        }
        const std::string c = w[i].substr(7);
        const size_t colon = c.find(':');
        uint32_t files = 0;
        if (colon == std::string::npos || !Number(c.substr(colon + 1), &files)) return at + "a client is client=NAME:FILES";
        clients.push_back({c.substr(0, colon), 7, files});
      }
      // Five blank words stand in for the positional ones, so that Keys starts at 5 as it would on
      // the whole line. For number=1 type=1 bytes=4096 it reads words 5 to 7.
      rest.insert(rest.begin(), {"", "", "", "", ""});
      if (!Keys(rest, 5, {"number", "type", "bytes"}, &k, &pw, &why)) return at + why;
      ts.AddMediumSession(medium->id, w[4], Or(k[0], 1), Or(k[1], 1), clients, Or(k[2], 0));
    } else if (kind == "logline" && w.size() >= 3) {
      uint32_t job = 0;
      if (!Number(w[1], &job)) return at + "bad job number";
      if (!Keys(w, 3, {"repeat"}, &k, &pw, &why)) return at + why;
      const uint32_t n = Or(k[0], 0);
      // Without repeat, or with repeat=0, the text is added once as it stands. repeat=3 adds
      // "Copied file 1" to "Copied file 3", and repeat=1 still adds the number.
      if (n == 0) {
        ts.store().AddRunLog(job, w[2]);
      } else {
        for (uint32_t i = 1; i <= n; ++i) ts.store().AddRunLog(job, w[2] + " " + std::to_string(i));
      }
    } else if (kind == "drive" && w.size() >= 4) {
      if (!Keys(w, 4, {"password"}, &k, &pw, &why)) return at + why;
      ts.SetDriveMedium(w[1], w[2], w[3], pw);
    } else if (kind == "item" && w.size() >= 2) {
      if (!Keys(w, 2, {"kind", "size"}, &k, &pw, &why)) return at + why;
      tapeserver::ListedItem item;
      // Only an item's path goes through EncodedPath; names in the other fixture lines are taken
      // literally.
      item.path = EncodedPath(w[1]);
      item.kind = static_cast<uint16_t>(Or(k[0], tapeserver::kItemFile));
      item.size = Or(k[1], 0);
      ts.fixture_tree().Add(std::move(item));
    } else {
      return at + "not a fixture line: " + line;
    }
  }
  return "";
}

// Filled by the workstation's on_started callback and read by main after the world has stopped.
// done tells a callback that ran to its end from one that was cut off, and an empty failure means
// success.
struct Result {
  bool done = false;
  std::string out;
  std::string failure;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const int parsed = Parse(argc, argv, &o);
  if (parsed != 0) return parsed == 1 ? 0 : 2;

  std::string fixture = o.empty ? "" : kBuiltInFixture;
  // A fixture file replaces the built-in one; the two are not combined.
  if (!o.fixture.empty()) {
    std::ifstream f(o.fixture);
    if (!f) return Bad("cannot read the fixture " + o.fixture);
    std::stringstream s;
    s << f.rdbuf();
    fixture = s.str();
  }

  sim::World world(sim::WorldConfig{.seed = o.seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kServerNet);
  inet.AddNetwork(kClientNet);
  // Started before any machine exists, so that the frames of their start-up are in the capture
  // too.
  if (!o.capture.empty() && inet.StartCapture(o.capture) != net::Status::kOk) {
    return Bad("cannot write the capture file " + o.capture);
  }
  tapeserver::TapeServerConfig ts_config;
  ts_config.store_path = o.store.empty() ? ":memory:" : o.store;
  // Has to be worked out before the next line opens the store, since opening it could create the
  // file. A store that already exists is not filled again: its jobs and registrations would
  // otherwise be added anew on each run.
  const bool new_store = o.store.empty() || !std::ifstream(o.store).good();
  if (!o.store.empty() && !tapeserver::Store(o.store).ok()) return Bad("cannot use the store " + o.store);
  ts_config.strict_identity = !o.open;
  ts_config.supervisor_password = o.password;
  tapeserver::TapeServer* tape = nullptr;
  boot::FileServerSettings fs{.networks = {kServerNet, kClientNet}};
  fs.services = {tapeserver::StandInService(&tape, ts_config)};
  boot::FileServerMachine server(inet, fs);
  if (!server.ok() || tape == nullptr) {
    std::fprintf(stderr, "tscall: %s\n", server.status().c_str());
    return 1;
  }
  const std::string loaded = new_store ? LoadFixture(*tape, fixture) : "";
  if (!loaded.empty()) return Bad((o.fixture.empty() ? std::string("fixture") : o.fixture) + ":" + loaded);

  // With --pump: the pump's workstation on the server's network and a job runner on the
  // stand-in, whose browse then lists the pump's tree from the pump.
  struct PumpSide {
    // Set only once the folder exists, so an empty base tells the destructor that there is nothing
    // to delete.
    std::string base;
    std::unique_ptr<tapeserver::demo::PumpStation> station;
    std::unique_ptr<tapeserver::JobRunner> runner;
    // The two workstations signal each other through these. answered means the pump side has
    // reached its verdict and serving says which; done_calling lets the pump stop.
    bool serving = false, answered = false, done_calling = false;
    ~PumpSide() {
      // The runner was given this folder, so it goes before the folder is deleted.
      runner.reset();
      std::error_code ec;
      if (!base.empty()) std::filesystem::remove_all(base, ec);
    }
  } pump;
  if (!o.pump.empty()) {
    // An array rather than a pointer to a literal, because mkdtemp writes the final name over the
    // X's.
    char tmpl[] = "/tmp/tscallpumpXXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return Bad("no folder for the pump's workstation");
    pump.base = tmpl;
    if (!tapeserver::demo::PreparePumpSystem(pump.base + "/D")) return Bad("cannot write " + pump.base);
    // A store kept from an earlier run may already hold this registration.
    if (!tape->store().Pump(tapeserver::demo::kPumpName))
      tape->AddPump(tapeserver::demo::kPumpName, tapeserver::demo::kPumpPassword);
    pump.runner = std::make_unique<tapeserver::JobRunner>(*tape, tape->store(), pump.base);
    tapeserver::demo::PumpStationSetup ps;
    ps.drive_c = o.pump;
    ps.sys_dir = pump.base + "/D";
    ps.network = kServerNet;
    const net::IpxAddress sa = server.server().Address(0);
    ps.file_server = nw::IpxAddress{sa.network.b, sa.node.b, 0};
    ps.on_windows = [&pump, tape] {
      pump.serving = tapeserver::demo::PumpServing(sim::Sec(600));
      // Until the file server has heard it, and the calls are made.
      if (pump.serving) win::WaitFromOutside([&] { return !tapeserver::SapPumps(*tape).empty(); }, sim::Sec(120));
      // Set even when the pump is not serving, so that the calling side can report that at once
      // and not sit out its own wait.
      pump.answered = true;
      // Keeps the pump running while the calls are made. StopPump then lets this workstation end,
      // which main's RunUntil also waits for.
      win::WaitFromOutside([&] { return pump.done_calling; }, sim::Sec(3600));
      tapeserver::demo::StopPump();
    };
    pump.station = tapeserver::demo::AddPumpStation(world, inet, ps);
    if (!pump.station) return Bad("the pump's workstation cannot be attached");
  }

  std::vector<std::string> words;
  if (o.attach) words = {"-a", o.password};
  words.insert(words.end(), o.call.begin(), o.call.end());
  const std::string command = "TSCALL.EXE " + tc::TSCALL_Join(words);

  // A Windows workstation booted from DOS: AUTOEXEC.BAT starts WIN, WIN.INI loads NLSTART, and
  // TSCALL (in C:\WINDOWS) runs under it.
  Result result;
  boot::WindowsWorkstationSettings s = netlib::NetworkLibraryWorkstation();
  s.dos.network = kClientNet;
  s.dos.node = 0x00001B000001;
  s.dos.server = &server.server();
  s.dos.programs.push_back({"C:\\WINDOWS\\TSCALL.EXE", "TSCALL", [] { tc::TSCALL_RegisterModule(); }});
  s.win.on_started = [&result, &command, &pump] {
    if (pump.station) {
      // The limit lies above the pump side's 600 + 120 = 720 seconds, leaving 180 for a difference
      // in when the two workstations start.
      win::WaitFromOutside([&] { return pump.answered; }, sim::Sec(900));
      if (!pump.serving) result.failure = "the pump's workstation did not start serving";
    }
    if (result.failure.empty()) result.failure = netlib::RunUnderLoader(command, "TSCALL");
    // Set after a failure as well; otherwise the pump's workstation would hold on until its wait
    // of 3600 seconds runs out.
    pump.done_calling = true;
    // Read while Windows is still running, and after a failure too, so that whatever TSCALL wrote
    // is still printed.
    result.out = netlib::ReadTextFile(win::Dos(), tc::TSCALL_kOutFile);
    // ExitWindows stands first in the condition so that it is called in any case, while an earlier
    // failure keeps its message.
    if (!win::ExitWindows() && result.failure.empty()) result.failure = "Windows did not end";
    result.done = true;
  };
  boot::Workstation ws(world, &inet, s);
  if (!ws.ok()) {
    std::fprintf(stderr, "tscall: ws1: %s\n", ws.status().c_str());
    return 1;
  }
  // The limit is in simulated seconds. Reaching it is not an error here; the checks below notice
  // an unfinished workstation.
  world.RunUntil([&] { return ws.finished() && (!pump.station || pump.station->done); }, sim::Sec(3600));
  inet.StopCapture();

  std::fputs(result.out.c_str(), stdout);
  if (o.call_log) std::printf("--- %s: call log\n%s", tape->name().c_str(), tape->LogText().c_str());
  // Replaces a more particular message, since a result from an unfinished run is not complete.
  if (!result.done || !ws.finished()) result.failure = "the call did not finish";
  if (!result.failure.empty()) {
    // The seed is printed so that the same run can be repeated with --seed.
    std::fprintf(stderr, "tscall: %s (seed %" PRIu64 ")\n", result.failure.c_str(), o.seed);
    return 1;
  }
  // The call failed when TSCALL says so (a procedure's own nonzero result is an answer).
  return result.out.find("call failed") == std::string::npos &&
                 result.out.find("tscall:") == std::string::npos
             ? 0
             : 1;
}
