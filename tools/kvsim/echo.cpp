/*
 * Answers and times numbered echo requests over IPX and formats the results. The server is a
 * receive handler that turns a request round into a reply. The client pairs a receive handler,
 * which matches replies to requests, with a fiber that sends at intervals; both write to the
 * caller's EchoStats. Once the fiber sets done, the handler counts nothing more. The format
 * functions turn those statistics into a table.
 */
#include "tools/kvsim/echo.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/net/ipx_wire.h"
#include "tools/kvsim/echo_wire.h"

namespace kvsim {

namespace {

// Blocks the current fiber for `ns` of machine time.
void Sleep(sim::Machine* m, sim::Nanos ns) {
  sim::Fiber* self = m->Current();
  // The wake-up is scheduled before blocking, since a blocked fiber cannot schedule its own.
  m->Raise([m, self] { m->Wake(self); }, ns);
  m->Block();
}

}  // namespace

void StartEchoServer(net::Interface* iface) {
  iface->SetReceiveHandler([](net::Interface& i, std::span<const uint8_t> frame, const net::Node& from) {
    net::IpxHeader h;
    EchoMessage m;
    if (!net::DecodeIpxHeader(frame, &h) || h.destination.socket != kEchoSocket) return;
    if (!DecodeEcho(net::IpxData(frame), &m) || m.kind != kEchoRequest) return;
    m.kind = kEchoReply;
    // h.source is the original requester, while `from` is the node that handed over the frame, a
    // router when the request crossed networks.
    net::IpxHeader reply;
    reply.packet_type = net::kIpxTypePep;
    reply.destination = h.source;
    reply.source = i.Address(kEchoSocket);
    i.Send(from, net::BuildIpxPacket(reply, EncodeEcho(m)));   // back the way it came
  });
}

void StartEchoClient(net::Interface* iface, const net::Node& immediate, const net::IpxAddress& server,
                     int hops, const ClientPlan& plan, EchoStats* stats) {
  sim::Machine* m = iface->machine();
  stats->self = iface->Address(kClientSocket);
  stats->server = server;
  stats->hops = hops;
  auto answered = std::make_shared<std::vector<bool>>(plan.count, false);
  iface->SetReceiveHandler([m, stats, answered](net::Interface&, std::span<const uint8_t> frame,
                                                const net::Node&) {
    net::IpxHeader h;
    EchoMessage e;
    if (!net::DecodeIpxHeader(frame, &h) || h.destination.socket != kClientSocket) return;
    if (!DecodeEcho(net::IpxData(frame), &e) || e.kind != kEchoReply) return;
    // The bound also keeps an unexpected sequence number from indexing past the table.
    if (e.sequence >= answered->size() || stats->done) return;   // late replies do not count
    if ((*answered)[e.sequence]) {
      ++stats->duplicates;
      return;
    }
    (*answered)[e.sequence] = true;
    const sim::Nanos rtt = m->Now() - static_cast<sim::Nanos>(e.sent_ns);
    // The minimum starts at 0, so the first reply must set it outright; hence received is
    // incremented only afterwards.
    stats->rtt_min_ns = stats->received == 0 ? rtt : std::min(stats->rtt_min_ns, rtt);
    stats->rtt_max_ns = std::max(stats->rtt_max_ns, rtt);
    stats->rtt_sum_ns += rtt;
    ++stats->received;
  });
  m->Spawn("echo-client", [m, iface, immediate, server, plan, stats] {
    if (plan.start_ns > 0) Sleep(m, plan.start_ns);
    for (uint32_t seq = 0; seq < plan.count; ++seq) {
      net::IpxHeader h;
      h.packet_type = net::kIpxTypePep;
      h.destination = server;
      h.source = iface->Address(kClientSocket);
      const EchoMessage e{kEchoRequest, seq, static_cast<uint64_t>(m->Now())};
      m->DeliveryPoint();
      if (iface->Send(immediate, net::BuildIpxPacket(h, EncodeEcho(e))) == net::Status::kOk) ++stats->sent;
      // After the last request the wait is the timeout: with the default plan, 19 x 100 ms + 1000
      // ms = 2.9 s of waiting until done.
      Sleep(m, seq + 1 < plan.count ? plan.interval_ns : plan.timeout_ns);
    }
    stats->done = true;
  });
}

std::string FormatMs(sim::Nanos ns) {
  // 12,345,678 ns gives "12.345"; the remainder is cut off, not rounded.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(ns / sim::kNsPerMs),
                static_cast<long long>(ns % sim::kNsPerMs / 1000));
  return buf;
}

std::string FormatClientHeader() {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%-9s %-27s %-27s %4s %5s %5s %5s %6s  %s", "client", "address",
                "server", "hops", "sent", "recv", "lost", "loss", "rtt min/avg/max (ms)");
  return buf;
}

std::string FormatClientLine(const EchoStats& s) {
  // Clamped so that the unsigned difference cannot wrap; 20 sent and 18 received give 2 lost,
  // 10.0%.
  const uint32_t lost = s.sent - std::min(s.sent, s.received);
  const double loss = s.sent == 0 ? 0.0 : 100.0 * lost / s.sent;
  const std::string rtt =
      s.received == 0 ? std::string("-")
                      : FormatMs(s.rtt_min_ns) + "/" + FormatMs(s.rtt_sum_ns / s.received) + "/" +
                            FormatMs(s.rtt_max_ns);
  char buf[300];
  std::snprintf(buf, sizeof buf, "%-9s %-27s %-27s %4d %5u %5u %5u %5.1f%%  %s", s.name.c_str(),
                net::Format(s.self).c_str(), net::Format(s.server).c_str(), s.hops, s.sent, s.received,
                lost, loss, rtt.c_str());
  std::string line = buf;
  if (s.duplicates > 0) line += "  (" + std::to_string(s.duplicates) + " duplicate replies)";
  return line;
}

}  // namespace kvsim
