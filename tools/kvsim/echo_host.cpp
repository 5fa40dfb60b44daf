// kvsim echo-host: the echo scenario with one process a machine, on the wall clock, through
// the relay. The parent starts the relay (which hosts the router), the server and the two
// clients as child processes of this same program, collects the clients' reports, and
// succeeds only when every client's echoes came back.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/net/udp.h"
#include "platform/sim/world.h"
#include "tools/kvsim/args.h"
#include "tools/kvsim/echo.h"
#include "tools/kvsim/scenarios.h"

extern char** environ;

namespace kvsim {

namespace {

constexpr uint64_t kChildLifetimeMs = 60'000;   // a relay or server left behind ends by itself
// Carries the process id from Spawn in the parent to EndWithParent in the child.
constexpr const char* kParentPidVariable = "KVSIM_PARENT_PID";

// A started process and the pipe that reads it. A pid of -1 means never started or already reaped,
// so Finish can be called on a Child in either state.
struct Child {
  pid_t pid = -1;
  std::FILE* out = nullptr;   // the child's standard output
};

// Starts this program with `args`, its standard output on a pipe.
bool Spawn(const std::vector<std::string>& args, Child* child) {
  int fds[2];
  // Close-on-exec keeps the original descriptors out of this child and of those started later. The
  // copy that dup2 makes as standard output does not carry the flag, so it survives the exec.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child's environment names this process, so that the child ends with it.
  std::vector<std::string> env_text;
  // Copies the environment except an entry of exactly this name, so that a value this process
  // inherited cannot stand beside the new one. Testing for '=' spares longer names with the same
  // beginning.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, kParentPidVariable, std::strlen(kParentPidVariable)) != 0 ||
        (*e)[std::strlen(kParentPidVariable)] != '=')
      env_text.emplace_back(*e);
  env_text.push_back(std::string(kParentPidVariable) + "=" + std::to_string(::getpid()));
  // The pointers are taken only once env_text is complete, because a growing vector may move its
  // strings.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // /proc/self/exe is the running program itself, whatever args[0] says and whatever the current
  // folder is.
  const int rc = posix_spawn(&child->pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or reading would never reach the end of the output after
  // the child exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    child->pid = -1;
    return false;
  }
  child->out = fdopen(fds[0], "r");
  return child->out != nullptr;
}

// Returns the next line without its newline. The end of the output and an empty line both give "",
// which the callers take as the end of a report or as a failed start. A line of more than 511
// characters comes back in pieces.
std::string ReadLine(Child& c) {
  char buf[512];
  if (c.out == nullptr || std::fgets(buf, sizeof buf, c.out) == nullptr) return "";
  std::string s = buf;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Ends a child we started (by its pid) and reaps it; returns its exit status (-1: signalled).
int Finish(Child& c, bool terminate) {
  // Besides skipping children that are not running, this keeps -1 from reaching kill, where it
  // would mean every process this one may signal.
  if (c.pid <= 0) return -1;
  if (terminate) kill(c.pid, SIGTERM);
  int status = 0;
  // Only a wait interrupted by a signal is repeated; another error ends the loop.
  while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (c.out != nullptr) std::fclose(c.out);
  c.pid = -1;
  c.out = nullptr;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int EchoHostMain(int argc, char** argv) {
  uint64_t seed = 1, count = 10;
  double loss = 0.1;
  std::string capture;
  Options opts("kvsim echo-host", "the echo scenario as separate processes through a relay, on the wall clock");
  opts.Seed(&seed);
  opts.Number("--count", "N", "echoes a client sends (default 10)", &count, 1, 100000);
  opts.Real("--loss", "P", "share of client-b's requests lost (default 0.1)", &loss, 0, 1);
  opts.OutputFile("--capture", "the relay writes every frame it carries to this pcap file", &capture);
  if (const int rc = opts.Parse(argc, argv); rc != kRun) return rc;
  return EchoHost(seed, count, loss, capture);
}

// Ties this process to the one that started it through Spawn. Without the variable, as when a
// person runs the program by hand, nothing changes.
void EndWithParent() {
  const char* parent = std::getenv(kParentPidVariable);
  if (parent == nullptr) return;
  const pid_t want = static_cast<pid_t>(std::strtol(parent, nullptr, 10));
  unsetenv(kParentPidVariable);   // not for this process's own children
  // The signal comes when the parent ends; a parent gone before this call shows as another
  // parent process id.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The check must follow prctl: a parent that ends before the request shows here, one that ends
  // later triggers the signal. In the opposite order, an end between the two would go unnoticed.
  if (::getppid() != want) std::_Exit(1);
}

// Starts the processes in order of dependence: the relay, whose first line tells its address; the
// server, whose "ready" says that it has joined; then the clients, so that no request goes out
// before the server can answer. Returns 0 only if every client exits with 0.
int EchoHost(uint64_t seed, uint64_t count, double loss, const std::string& capture) {
  const std::string lifetime = std::to_string(kChildLifetimeMs);
  const std::string router = "router:" + net::Format(kServerNet) + "=" + net::Format(kRouterNode1) + "," +
                             net::Format(kLossyNet) + "=" + net::Format(kRouterNode2);

  Child relay, server;
  std::vector<Child> clients(std::size(kClients));
  // The common way out of a failed start: stops whatever is already running, the relay last, and
  // gives the exit status. Finish passes over children not started yet.
  auto abandon = [&](const char* why) {
    std::fprintf(stderr, "kvsim echo-host: %s\n", why);
    for (auto& c : clients) Finish(c, true);
    Finish(server, true);
    Finish(relay, true);
    return 1;
  };
  // Port 0 lets the system choose a free port, so the address is known only from the relay's first
  // line.
  std::vector<std::string> relay_args = {"kvsim", "relay", "--listen", "127.0.0.1:0", "--router", router,
                                         "--lifetime-ms", lifetime};
  if (!capture.empty()) relay_args.insert(relay_args.end(), {"--capture", capture});
  if (!Spawn(relay_args, &relay))
    return abandon("cannot start the relay");
  const std::string first = ReadLine(relay);
  const std::string prefix = "relay listening on ";
  if (first.rfind(prefix, 0) != 0) return abandon("the relay did not start");
  const std::string where = first.substr(prefix.size());
  // Adding 7 skips the "router:" at the front.
  std::printf("kvsim echo-host: relay at %s hosting router %s\n", where.c_str(), router.c_str() + 7);

  if (!Spawn({"kvsim", "echo-member", "--relay", where, "--role", "server", "--lifetime-ms", lifetime}, &server))
    return abandon("cannot start the server");
  if (ReadLine(server) != "ready") return abandon("the server did not join the relay");

  // All clients are started before any report is read, so they run side by side. Each gets its own
  // seed: with --seed 1, client-a has 1 and client-b has 2.
  for (size_t i = 0; i < clients.size(); ++i)
    if (!Spawn({"kvsim", "echo-member", "--relay", where, "--role", kClients[i].name, "--count",
                std::to_string(count), "--loss", std::to_string(loss), "--seed", std::to_string(seed + i)},
               &clients[i]))
      return abandon("cannot start a client");

  std::printf("%s\n", FormatClientHeader().c_str());
  bool ok = true;
  // Reports appear in the order of kClients, whichever client ends first. A client ended by a
  // signal has status -1 and counts as failed.
  for (auto& c : clients) {
    std::string line, report;
    while (!(line = ReadLine(c)).empty()) report += line + "\n";
    const int status = Finish(c, false);
    std::printf("%s", report.empty() ? "(no report)\n" : report.c_str());
    ok = ok && status == 0;
  }
  // The server and the relay would run on until their lifetime ends, so they are terminated; their
  // exit status plays no part in the result.
  Finish(server, true);
  Finish(relay, true);
  std::printf("%s\n", ok ? "echoes came back through the relay" : "FAILED: echoes missing");
  return ok ? 0 : 1;
}

// Builds a world with a single machine, joins it to the relay and plays one role. Standard output
// is what the parent reads: "ready" from the server, one report line from a client.
int EchoMemberMain(int argc, char** argv) {
  std::string where, role;
  uint64_t count = 10, seed = 1, lifetime_ms = kChildLifetimeMs;
  double loss = 0;
  Options opts("kvsim echo-member", "one machine of echo-host (which starts them)");
  opts.Text("--relay", "HOST:PORT", "the relay to join", &where, [](const std::string& v, std::string* why) {
    // The endpoint is resolved only to check the text; JoinRelay is given the text itself.
    net::udp::Endpoint e;
    if (net::udp::Resolve(v, &e)) return true;
    *why = "'" + v + "' is not HOST:PORT";
    return false;
  });
  opts.Required();
  opts.Text("--role", "ROLE", "server, client-a or client-b", &role, [](const std::string& v, std::string* why) {
    if (v == "server") return true;
    for (const ClientPlace& c : kClients)
      if (v == c.name) return true;
    *why = "'" + v + "' is not server, client-a or client-b";
    return false;
  });
  opts.Required();
  opts.Number("--count", "N", "echoes a client sends (default 10)", &count, 1, 100000);
  opts.Real("--loss", "P", "share of requests lost (default 0)", &loss, 0, 1);
  opts.Seed(&seed);
  opts.Number("--lifetime-ms", "N", "the server's lifetime (default 60000)", &lifetime_ms, 1);
  if (const int rc = opts.Parse(argc, argv); rc != kRun) return rc;

  sim::World world({.seed = seed, .runtime = sim::Runtime::kHost});
  net::Internetwork inet(&world);
  inet.AddNetwork(kServerNet);
  inet.AddNetwork(kLossyNet);
  // In host mode faults act where frames are sent: client-b's requests cross the lossy network.
  inet.SetFaults(kLossyNet, {.drop = loss});

  if (role == "server") {
    net::Interface* iface = inet.Attach(world.AddMachine({.name = "server"}), kServerNet, kServerNode);
    StartEchoServer(iface);
    const net::Status s = inet.JoinRelay(where);
    if (s != net::Status::kOk) {
      std::fprintf(stderr, "kvsim echo-member: server cannot join %s: %s\n", where.c_str(), net::StatusText(s));
      return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush the parent would wait for "ready" while
    // the server is already running.
    std::fflush(stdout);
    world.RunFor(static_cast<sim::Nanos>(lifetime_ms) * sim::kNsPerMs);
    return 0;
  }
  const ClientPlace* place = nullptr;
  for (const ClientPlace& c : kClients)
    if (role == c.name) place = &c;
  if (place == nullptr) {
    std::fprintf(stderr, "kvsim echo-member: unknown role '%s'\n", role.c_str());
    return 2;
  }
  net::Interface* iface = inet.Attach(world.AddMachine({.name = place->name}), place->network, place->node);
  const net::Status s = inet.JoinRelay(where);
  if (s != net::Status::kOk) {
    std::fprintf(stderr, "kvsim echo-member: %s cannot join %s: %s\n", place->name, where.c_str(),
                 net::StatusText(s));
    return 1;
  }
  // The router lives in the relay: one hop from the lossy network, through its node there.
  const bool across = place->network != kServerNet;
  EchoStats stats;
  stats.name = place->name;
  ClientPlan plan;
  // The cast loses nothing, as --count is limited to 100000. With 10 echoes the client waits 9 x
  // 20 ms + 500 ms = 680 ms in all.
  plan.count = static_cast<uint32_t>(count);
  plan.interval_ns = sim::Ms(20);
  plan.timeout_ns = sim::Ms(500);
  // The IPX destination is the server in both cases; only the next hop differs. client-b hands its
  // frames to the router's node on its own network, client-a sends straight to the server.
  StartEchoClient(iface, across ? kRouterNode2 : kServerNode, {kServerNet, kServerNode, kEchoSocket},
                  across ? 1 : 0, plan, &stats);
  world.RunUntil([&] { return stats.done; }, sim::Sec(30));
  std::printf("%s\n", FormatClientLine(stats).c_str());
  std::fflush(stdout);
  // At least one reply is needed in any case, and every one when loss is 0: 8 replies to 10
  // requests pass with --loss 0.1 but fail with --loss 0.
  const bool ok = stats.received > 0 && (loss > 0 || stats.received == stats.sent);
  return ok ? 0 : 1;
}

}  // namespace kvsim
