// The NetWare file server machine: a machine of its own kind with one interface on each of
// its networks, a router between those networks, the bindery, SAP intake on 04 52 and the
// bindery request service; later services (volumes, login, trustees, drive mapping, the
// Tape Server stand-in) plug in as socket listeners and through the hooks below.
//
// Parts
//   machine   a sim::Machine named after the server; everything below runs on its thread,
//             as hardware events (a received frame, the ageing timer), interrupts off.
//   ports     per network: the server's interface (its own node) and, beside it, a port of
//             the server's router (a node of its own on that network: the net layer keeps
//             one node per attachment). Stations reach other networks through the router's
//             node, which is what the internetwork's Route() answers.
//   bindery   static contents from the folder's "bindery.dat" in host mode (saved after
//             each change), in memory when no folder is set; dynamic objects never persist.
//             A new bindery gets SUPERVISOR and GUEST (type 1) and EVERYONE (type 2, with
//             both as GROUP_MEMBERS), unless the configuration says otherwise; no passwords.
//   SAP       responses of any station on any of the server's networks enter the bindery
//             (see sap.h); general and nearest queries are answered from what it knows and
//             its own entry; it advertises itself only when an interval is set.
//   bindery   requests on kBinderySocket are answered to their source through the last hop
//   service   they came from (see bindery_wire.h), with the rights the caller resolver
//             gives (anyone, until login exists).
//
// Threading: built and inspected from the controller while the world does not run; its
// handlers run on the server machine's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/net/address.h"
#include "platform/net/internetwork.h"
#include "platform/net/ipx_wire.h"
#include "platform/netware/server/bindery.h"
#include "platform/netware/server/bindery_file.h"
#include "platform/netware/server/bindery_service.h"
#include "platform/netware/server/sap.h"
#include "platform/netware/server/sessions.h"
#include "platform/sim/machine.h"
#include "platform/sim/world.h"

namespace nw {

// --- Types ---------------------------------------------------------------------------------

constexpr uint16_t kNcpSocket = 0x0451;   // the server's service socket, as it advertises it

struct FileServerPort {
  net::NetworkNumber network;
  net::Node node;                 // the server's own node on that network
  net::Node router_node;          // its router's node there; zero: node with bit 7 of the
                                  // first byte flipped
};

// A user the server is set up with (created when missing; its password set at each start).
struct FileServerUser {
  std::string name;
  std::string password;             // "" for none
  std::vector<std::string> groups;  // besides EVERYONE, created when missing
};

struct FileServerConfig {
  std::string name = "FS1";       // the server's name (object type 4), upper-cased
  std::vector<FileServerPort> ports;
  uint8_t version_major = 3;      // the server's version, as the server-information call
  uint8_t version_minor = 11;     // reports it (3.10, 3.11, 3.12, 4.00, 4.01, 4.10, ...)
  uint8_t version_revision = 0;
  // Volumes on host folders. A volume named SYS gets SYSTEM, PUBLIC, LOGIN and MAIL and the
  // server's own files (SYSTEM\AUTOEXEC.NCF, SYSTEM\SYS$LOG.ERR, PUBLIC\NET$LOG.DAT, the
  // system login script) when they are missing, and a new server's grants: EVERYONE holds
  // Read and File Scan in SYS:PUBLIC, Create in SYS:MAIL. In host mode the grants are kept in
  // the folder's "trustees.dat" (trustee_file.h) and a restarted server has them again.
  std::vector<Volume> volumes;
  std::string login_script;       // a new NET$LOG.DAT's content
  std::string supervisor_password;
  std::vector<FileServerUser> users;
  std::string folder;             // host mode: where "bindery.dat" lives; empty: memory only
  bool standard_objects = true;   // SUPERVISOR, GUEST and EVERYONE in a new bindery
  bool route = true;              // host a router between the ports' networks
  SapConfig sap;
  sim::Nanos advertise_interval_ns = 0;   // its own SAP broadcast; 0: never (quiet worlds)
  sim::Nanos boot_delay_ns = 0;
};

// A frame that reached one of the server's sockets.
struct ServerPacket {
  net::Interface* iface = nullptr;   // the port it came in on
  net::IpxHeader header;             // as received
  std::span<const uint8_t> data;     // IPX data; valid during the handler only
  net::Node last_hop;                // the node it came from (the sender or a router)
};

class FileServer;
using SocketHandler = std::function<void(FileServer& server, const ServerPacket& packet)>;
// Takes the whole frame of a packet that no socket listener claimed (see
// SetUnclaimedReceiver); `frame` is valid during the call only.
using UnclaimedReceiver =
    std::function<void(std::span<const uint8_t> frame, const net::Node& last_hop)>;
// The rights of whoever sent a request from this address.
using CallerResolver = std::function<BinderyCaller(const net::IpxAddress& from)>;

struct FileServerCounters {
  uint64_t received = 0;             // frames for one of the server's nodes
  uint64_t no_listener = 0;          // dropped: no handler on that socket, no driver
  uint64_t sap_malformed = 0;
  uint64_t sap_answers = 0;          // query responses sent
  uint64_t sap_advertised = 0;       // own broadcasts sent
  uint64_t send_failed = 0;
  uint64_t save_failed = 0;          // bindery.dat or trustees.dat could not be written
};

class FileServer {
 public:
  // Adds the machine, its interfaces and router to the world, loads the bindery. Check
  // ok() afterwards: false when a port could not be attached or the folder's bindery file is
  // damaged (status()).
  FileServer(net::Internetwork* inet, FileServerConfig config);
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  bool ok() const { return ok_; }
  const std::string& status() const { return status_; }
  const FileServerConfig& config() const { return config_; }
  const std::string& name() const { return config_.name; }
  sim::Machine* machine() const { return machine_; }
  net::Router* router() const { return router_; }
  const std::vector<net::Interface*>& interfaces() const { return ifaces_; }
  // The server's address on its first network with the given socket.
  net::IpxAddress Address(uint16_t socket) const;

  // --- Contents --------------------------------------------------------------------------
  Bindery& bindery() { return bindery_; }
  const SapTable& sap() const { return sap_; }
  const BinderyService& bindery_service() const { return service_; }
  Sessions& sessions() { return sessions_; }
  const std::vector<Volume>& volumes() const { return sessions_.volumes(); }
  // The host folder of a volume ("SYS" or "SYS:"), "" when there is none.
  std::string VolumeFolder(std::string_view volume) const;
  const FileServerCounters& counters() const { return counters_; }

  // --- Services plugging in --------------------------------------------------------------
  // A handler for frames to `socket` on any port; false when the socket is taken.
  bool Listen(uint16_t socket, SocketHandler handler);
  void Unlisten(uint16_t socket);
  void SetCallerResolver(CallerResolver resolver) { resolver_ = std::move(resolver); }
  // Frames that arrive on `iface` (one of interfaces()) for a socket without a listener go
  // to `receiver`, at interrupt time: an IPX driver of the server machine takes them there
  // (server_link.h), beside the server's own listeners. An empty receiver removes it.
  void SetUnclaimedReceiver(const net::Interface* iface, UnclaimedReceiver receiver);
  BinderyCaller CallerOf(const net::IpxAddress& from) const;

  // --- Sending (on the server's thread) ---------------------------------------------------
  // An answer to a received packet: to its source address, through the port and last hop it
  // came from.
  net::Status Reply(const ServerPacket& to, uint16_t from_socket, uint8_t packet_type,
                    std::span<const uint8_t> data);
  // A packet to any address: the port on the destination network, else the port with the
  // shortest route. kUnknownNetwork when no port reaches it.
  net::Status SendTo(const net::IpxAddress& destination, uint16_t from_socket,
                     uint8_t packet_type, std::span<const uint8_t> data);
  // A broadcast on every port's network.
  void Broadcast(uint16_t socket, uint8_t packet_type, std::span<const uint8_t> data);

 private:
  void Start();
  void OnFrame(net::Interface& iface, std::span<const uint8_t> frame, const net::Node& from);
  void OnSap(const ServerPacket& p);
  void OnBinderyRequest(const ServerPacket& p);
  void ArmAgeing();
  void OnAgeing();
  void Advertise();
  SapEntry OwnEntry(const net::Interface* iface, uint16_t hops) const;
  void EnsureOwnObject();
  void CreateStandardObjects();
  void ApplyUsers();
  void PrepareVolumes();
  void PrepareTrustees();
  void Save();

  net::Internetwork* inet_;
  FileServerConfig config_;
  bool ok_ = true;
  std::string status_ = "ok";
  sim::Machine* machine_ = nullptr;
  std::vector<net::Interface*> ifaces_;
  net::Router* router_ = nullptr;

  Bindery bindery_;
  SapTable sap_;
  BinderyService service_{&bindery_};
  Sessions sessions_;
  std::map<uint16_t, SocketHandler> listeners_;
  std::map<const net::Interface*, UnclaimedReceiver> unclaimed_;
  CallerResolver resolver_;
  FileServerCounters counters_;
  sim::EventId ageing_event_ = sim::kNoEvent;
  sim::EventId advertise_event_ = sim::kNoEvent;
  sim::Nanos ageing_at_ns_ = sim::kForever;
  bool loading_ = false;
};

// --- Conversions between the net layer's addresses and the bindery's -----------------------
NetAddress ToNetAddress(const net::IpxAddress& a);
net::IpxAddress ToIpxAddress(const NetAddress& a);

}  // namespace nw
