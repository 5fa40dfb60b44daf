// kvsim echo: the echo scenario in one simulated world, on virtual time.
#include <cstdio>
#include <string>

#include "platform/sim/world.h"
#include "tools/kvsim/args.h"
#include "tools/kvsim/echo.h"
#include "tools/kvsim/scenarios.h"

namespace kvsim {

namespace {

// Builds a simulated world with one echo server and the clients in kClients, on two networks
// joined by a router, runs it until each client is done, and prints a report. EchoMain parses the
// options first and leaves for EchoHost when --host is given, before any world exists. The order
// of setup matters: the networks come before the router and the machines that attach to them, and
// the stats vector has its final size before clients get pointers into it. The Describe helpers
// only turn link and fault settings into text for the report.
std::string DescribeLink(const net::LinkSettings& l) {
  char buf[120];
  std::snprintf(buf, sizeof buf, "%g Mbit/s, latency %s ms, max packet %zu", l.bandwidth_bps / 1e6,
                FormatMs(l.latency_ns).c_str(), l.max_packet);
  return buf;
}

std::string DescribeFaults(const net::FaultSettings& f) {
  if (!f.Any()) return "no faults";
  std::string s;
  char buf[80];
  // Copies the text into s at once, so that buf can be reused for the next fault. The separator
  // goes in only when s already holds an entry: a drop of 0.1 alone gives "drop 10.0%" with no
  // comma.
  auto add = [&](const char* text) { s += (s.empty() ? "" : ", ") + std::string(text); };
  if (f.drop > 0) { std::snprintf(buf, sizeof buf, "drop %.1f%%", 100 * f.drop); add(buf); }
  if (f.duplicate > 0) { std::snprintf(buf, sizeof buf, "duplicate %.1f%%", 100 * f.duplicate); add(buf); }
  if (f.reorder > 0) { std::snprintf(buf, sizeof buf, "reorder %.1f%%", 100 * f.reorder); add(buf); }
  // A delay is listed only when it has both a probability and a maximum length.
  if (f.delay > 0 && f.delay_max_ns > 0) {
    std::snprintf(buf, sizeof buf, "delay up to %s ms on %.1f%%", FormatMs(f.delay_max_ns).c_str(), 100 * f.delay);
    add(buf);
  }
  return s;
}

}  // namespace

int EchoMain(int argc, char** argv) {
  uint64_t seed = 1, count = 20;
  double loss = 0.1;
  bool host = false;
  std::string capture;
  Options opts("kvsim echo",
               "three machines, two networks, a router: IPX echoes in a simulated world");
  opts.Seed(&seed);
  opts.Number("--count", "N", "echoes a client sends (default 20)", &count, 1, 100000);
  opts.Real("--loss", "P", "share of frames lost on the second network (default 0.1)", &loss, 0, 1);
  opts.OutputFile("--capture", "write every frame to this pcap file", &capture);
  opts.Flag("--host", "run as processes through a relay on the wall clock (as echo-host)", &host);
  // Anything but kRun ends the command here: --help gives status 0, a bad option status 2.
  if (const int rc = opts.Parse(argc, argv); rc != kRun) return rc;
  if (host) return EchoHost(seed, count, loss, capture);

  sim::World world({.seed = seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kServerNet, net::kEthernet10Mbit);
  inet.AddNetwork(kLossyNet, net::kEthernet10Mbit);
  // The lossy network also jitters, so that round trips spread.
  inet.SetFaults(kLossyNet, {.drop = loss, .delay = 0.3, .delay_max_ns = sim::Ms(1)});
  net::Router* router = inet.AddRouter("router", {{kServerNet, kRouterNode1}, {kLossyNet, kRouterNode2}});
  // Capturing starts before any machine is attached, so the file holds the traffic from its first
  // frame. An empty name means no capture was asked for.
  if (!capture.empty() && inet.StartCapture(capture) != net::Status::kOk) {
    std::fprintf(stderr, "kvsim echo: cannot write the capture file '%s'\n", capture.c_str());
    return 1;
  }

  net::Interface* server = inet.Attach(world.AddMachine({.name = "server"}), kServerNet, kServerNode);
  StartEchoServer(server);
  // Must not grow after this: each client keeps writing through its &stats[i], and a reallocation
  // would leave those pointers dangling.
  std::vector<EchoStats> stats(std::size(kClients));
  ClientPlan plan;
  // The cast loses nothing, since the option accepts only 1 to 100000.
  plan.count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < std::size(kClients); ++i) {
    const ClientPlace& c = kClients[i];
    net::Interface* iface = inet.Attach(world.AddMachine({.name = c.name}), c.network, c.node);
    // Zero hops means the client shares the server's network, so its frames go straight to the
    // server's node. Otherwise they go to the next hop's node, while the IPX destination stays the
    // server's address.
    const net::RouteInfo r = inet.Route(c.network, kServerNet);
    stats[i].name = c.name;
    // Staggers the clients: the first starts at 10 ms, the second at 13 ms.
    plan.start_ns = sim::Ms(10) + static_cast<sim::Nanos>(i) * sim::Ms(3);
    StartEchoClient(iface, r.hops == 0 ? kServerNode : r.next_hop, server->Address(kEchoSocket), r.hops,
                    plan, &stats[i]);
  }
  // Ends as soon as each client is done; the hour of virtual time only bounds a run in which one
  // never finishes. The report is printed in both cases.
  world.RunUntil([&] {
    for (const auto& s : stats)
      if (!s.done) return false;
    return true;
  }, sim::Sec(3600));
  inet.StopCapture();

  std::printf("kvsim echo: seed %llu, %u echoes a client every %s ms, reply timeout %s ms\n",
              static_cast<unsigned long long>(seed), plan.count, FormatMs(plan.interval_ns).c_str(),
              FormatMs(plan.timeout_ns).c_str());
  for (net::NetworkNumber n : inet.Networks())
    std::printf("network %s  %s; %s\n", net::Format(n).c_str(), DescribeLink(*inet.Link(n)).c_str(),
                DescribeFaults(*inet.Faults(n)).c_str());
  std::printf("router  %s  %s:%s  %s:%s\n", router->name().c_str(), net::Format(kServerNet).c_str(),
              net::Format(kRouterNode1).c_str(), net::Format(kLossyNet).c_str(), net::Format(kRouterNode2).c_str());
  std::printf("server  %s (echo socket)\n\n", net::Format(server->Address(kEchoSocket)).c_str());
  std::printf("%s\n", FormatClientHeader().c_str());
  bool ok = true;
  for (const auto& s : stats) {
    std::printf("%s\n", FormatClientLine(s).c_str());
    // One reply is enough for a client, because lost echoes are a normal result here. A client
    // with none at all makes the exit status 1.
    ok = ok && s.received > 0;
  }
  std::printf("\n%-8s %6s %9s %8s %9s %10s %9s\n", "network", "sent", "delivered", "dropped", "(faults)",
              "forwarded", "delayed");
  for (net::NetworkNumber n : inet.Networks()) {
    const net::Counters& c = *inet.NetworkCounters(n);
    std::printf("%-8s %6llu %9llu %8llu %9llu %10llu %9llu\n", net::Format(n).c_str(),
                static_cast<unsigned long long>(c.sent), static_cast<unsigned long long>(c.delivered),
                static_cast<unsigned long long>(c.Dropped()), static_cast<unsigned long long>(c.dropped_fault),
                static_cast<unsigned long long>(c.forwarded), static_cast<unsigned long long>(c.delayed));
  }
  if (capture.empty())
    std::printf("\ncapture: none\n");
  else
    std::printf("\ncapture: %s (%llu frames)\n", capture.c_str(),
                static_cast<unsigned long long>(inet.CapturedFrames()));
  std::printf("virtual time: %s ms; rerun with --seed %llu\n", FormatMs(world.Now()).c_str(),
              static_cast<unsigned long long>(seed));
  return ok ? 0 : 1;
}

}  // namespace kvsim
