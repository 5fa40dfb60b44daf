// kvsim relay: the host-mode relay as a process.
#include <cstdio>
#include <string>

#include "platform/net/relay.h"
#include "tools/kvsim/args.h"
#include "tools/kvsim/scenarios.h"

namespace kvsim {

namespace {

// "NAME:NET=NODE,NET=NODE..." as a relay router; false when malformed.
bool ParseRouter(const std::string& text, net::RelayRouter* r) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  r->name = text.substr(0, colon);
  std::string rest = text.substr(colon + 1);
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
  return !r->ports.empty();
}

}  // namespace

int RelayMain(int argc, char** argv) {
  Args args(argc, argv);
  net::RelayConfig config;
  config.listen = args.Str("--listen", "127.0.0.1:0");
  uint64_t lifetime_ms = 0;
  if (!args.U64("--lifetime-ms", &lifetime_ms)) return 2;
  config.lifetime_ms = static_cast<int64_t>(lifetime_ms);
  for (const std::string& text : args.All("--router")) {
    net::RelayRouter r;
    if (!ParseRouter(text, &r)) {
      std::fprintf(stderr, "kvsim relay: bad --router '%s' (NAME:NET=NODE,NET=NODE...)\n", text.c_str());
      return 2;
    }
    config.routers.push_back(r);
  }
  if (!args.AllUsed()) return 2;
  net::Relay relay;
  const net::Status s = relay.Open(config);
  if (s != net::Status::kOk) {
    std::fprintf(stderr, "kvsim relay: cannot listen on %s: %s\n", config.listen.c_str(), net::StatusText(s));
    return 1;
  }
  std::printf("relay listening on %s\n", net::udp::Format(relay.endpoint()).c_str());
  for (const auto& r : config.routers) {
    std::printf("router %s", r.name.c_str());
    for (const auto& [n, node] : r.ports) std::printf(" %s:%s", net::Format(n).c_str(), net::Format(node).c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
  const net::Status run = relay.Run();
  const auto& c = relay.counters();
  std::fprintf(stderr, "relay: %llu frames in, %llu out, %llu routed, %llu dropped\n",
               static_cast<unsigned long long>(c.frames_in), static_cast<unsigned long long>(c.frames_out),
               static_cast<unsigned long long>(c.forwarded),
               static_cast<unsigned long long>(c.dropped_bad + c.dropped_spoofed + c.dropped_no_receiver +
                                               c.dropped_hop_limit + c.dropped_no_route));
  return run == net::Status::kOk ? 0 : 1;
}

}  // namespace kvsim
