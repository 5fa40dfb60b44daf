// kvsim relay: the host-mode relay as a process.
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/net/relay.h"
#include "platform/net/udp.h"
#include "tools/kvsim/args.h"
#include "tools/kvsim/scenarios.h"

namespace kvsim {

namespace {

// Runs a net::Relay in this process with settings from the command line, then prints its counters.
// RelayMain turns each --router text into a RelayRouter through ParseRouter, opens the relay, and
// only then announces the address, because with port 0 the real port is not known earlier. The
// SIGTERM handler reaches the relay through tl_relay, which is set before the handler is installed
// and cleared after Run returns.
thread_local net::Relay* tl_relay = nullptr;   // for the SIGTERM handler

// "NAME:NET=NODE,NET=NODE..." as a relay router; false when malformed.
bool ParseRouter(const std::string& text, net::RelayRouter* r) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  r->name = text.substr(0, colon);
  std::string rest = text.substr(colon + 1);
  // Takes one port off the front in each pass. For "R:1=2,3=4" the first pass reads "1=2" and
  // leaves "3=4"; the second finds no comma, reads "3=4" and empties rest, which ends the loop.
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string port = rest.substr(0, comma);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    const size_t eq = port.find('=');
    if (eq == std::string::npos) return false;
    auto n = net::ParseNetwork(port.substr(0, eq));
    auto node = net::ParseNode(port.substr(eq + 1));
    if (!n || !node) return false;
    r->ports.emplace_back(*n, *node);
  }
  // A name with nothing after its colon skips the loop and is refused here.
  return !r->ports.empty();
}

}  // namespace

int RelayMain(int argc, char** argv) {
  net::RelayConfig config;
  config.listen = "127.0.0.1:0";
  uint64_t lifetime_ms = 0;
  std::vector<std::string> routers;
  Options opts("kvsim relay", "the host-mode relay; port 0 picks a free port and prints it");
  opts.Text("--listen", "HOST:PORT", "where to listen (default 127.0.0.1:0)", &config.listen,
            [](const std::string& v, std::string* why) {
              // The endpoint serves only to check the text; Open gets the text itself from
              // config.listen.
              net::udp::Endpoint e;
              if (net::udp::Resolve(v, &e)) return true;
              *why = "'" + v + "' is not HOST:PORT";
              return false;
            });
  opts.List("--router", "NAME:NET=NODE,...", "a router between networks (more than one may be given)", &routers);
  // The upper limit keeps the later cast to int64_t from overflowing.
  opts.Number("--lifetime-ms", "N", "end after this long (default: never)", &lifetime_ms, 0, INT64_MAX);
  opts.OutputFile("--capture", "write every frame carried to this pcap file", &config.capture);
  if (const int rc = opts.Parse(argc, argv); rc != kRun) return rc;
  config.lifetime_ms = static_cast<int64_t>(lifetime_ms);
  for (const std::string& text : routers) {
    net::RelayRouter r;
    if (!ParseRouter(text, &r)) {
      std::fprintf(stderr, "kvsim relay: --router: '%s' is not NAME:NET=NODE,NET=NODE...\n", text.c_str());
      return 2;
    }
    config.routers.push_back(r);
  }
  net::Relay relay;
  const net::Status s = relay.Open(config);
  // Opening covers the capture file as well as the socket, so the message names both when a
  // capture was asked for.
  if (s != net::Status::kOk) {
    std::fprintf(stderr, "kvsim relay: cannot listen on %s%s: %s\n", config.listen.c_str(),
                 config.capture.empty() ? "" : (" or write " + config.capture).c_str(), net::StatusText(s));
    return 1;
  }
  // SIGTERM (from the parent, or when it ends) stops the relay cleanly, so that the capture
  // is complete.
  tl_relay = &relay;
  struct sigaction sa {};
  // sa_handler takes a plain function pointer, which only a lambda without captures converts to;
  // hence the relay is reached through tl_relay.
  sa.sa_handler = [](int) {
    if (tl_relay != nullptr) tl_relay->Stop();
  };
  sigaction(SIGTERM, &sa, nullptr);
  std::printf("relay listening on %s\n", net::udp::Format(relay.endpoint()).c_str());
  for (const auto& r : config.routers) {
    std::printf("router %s", r.name.c_str());
    for (const auto& [n, node] : r.ports) std::printf(" %s:%s", net::Format(n).c_str(), net::Format(node).c_str());
    std::printf("\n");
  }
  // Output to a pipe or file is buffered, so without this a parent waiting to read the address
  // would not see it while the relay runs.
  std::fflush(stdout);
  const net::Status run = relay.Run();
  const auto& c = relay.counters();
  std::fprintf(stderr, "relay: %llu frames in, %llu out, %llu routed, %llu dropped\n",
               static_cast<unsigned long long>(c.frames_in), static_cast<unsigned long long>(c.frames_out),
               static_cast<unsigned long long>(c.forwarded),
               static_cast<unsigned long long>(c.dropped_bad + c.dropped_spoofed + c.dropped_no_receiver +
                                               c.dropped_hop_limit + c.dropped_no_route));
  // The relay is a local object, so the pointer must not outlast this function.
  tl_relay = nullptr;
  if (!config.capture.empty())
    std::fprintf(stderr, "relay: capture %s (%llu frames)\n", config.capture.c_str(),
                 static_cast<unsigned long long>(relay.CapturedFrames()));
  return run == net::Status::kOk ? 0 : 1;
}

}  // namespace kvsim
