// The NetWare client of one workstation: its link to the internetwork, the IPX driver, SPX,
// the client modules' settings and the server its bindery calls go to; and the binding
// through which the client calls find the stack of the machine they run on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/internetwork.h"
#include "platform/netware/ipx/driver.h"
#include "platform/netware/ipx/net_link.h"
#include "platform/netware/spx/spx.h"

namespace nw {

// --- Types ----------------------------------------------------------------------------------

// A client library as a machine has it installed.
struct ModuleSettings {
  bool present = true;             // the module is loaded (and its file is there)
  bool return_version = true;      // it exports "ReturnVersion"
  uint8_t major = 1;
  uint8_t minor = 3;
  uint8_t revision = 5;
  bool beta = false;
};

// A server volume as the workstation's redirector reaches it: a mapped drive's files are
// read and written in the volume's folder (the file server's rights are asked over the wire).
struct RemoteVolume {
  std::string server;     // "FS1"
  std::string volume;     // "SYS"
  std::string folder;     // the host folder
};

// ipx and spx are copied into the driver and SPX when the stack is built; change them
// through ipx().settings() and spx().settings() afterwards. The rest is read at each call.
struct ClientSettings {
  IpxSettings ipx;
  SpxSettings spx;
  ModuleSettings nwipxspx;
  ModuleSettings nwnetapi;
  // The file server the bindery calls go to (its address on any of its networks, socket
  // ignored); has_server false: the workstation is attached nowhere.
  bool has_server = false;
  IpxAddress server;
  uint16_t bindery_timeout_ticks = 18;   // per try
  uint8_t bindery_tries = 3;
  // The NetWare shell (shell.h): the volumes it can map, and where its first network drive
  // goes when it loads (the shell attaches to `server` and maps it to SYS:LOGIN).
  std::vector<RemoteVolume> volumes;
  char first_network_drive = 'F';
  // The LAN driver's description, as the IPX diagnostics report it.
  std::string lan_driver = "NE2000 Ethernet Driver";
};

// A part of the client that only some machines have (the register-level entry of a DOS
// workstation, ipx_entry.h): the stack owns it and ends it before its driver.
class ClientPart {
 public:
  virtual ~ClientPart() = default;
};

class ClientStack {
 public:
  // `iface` is the machine's interface on the internetwork.
  ClientStack(net::Internetwork& inet, net::Interface& iface, ClientSettings settings = {});
  ~ClientStack();
  ClientStack(const ClientStack&) = delete;
  ClientStack& operator=(const ClientStack&) = delete;

  sim::Machine& machine() { return *iface_.machine(); }
  net::Interface& iface() { return iface_; }
  IpxDriver& ipx() { return ipx_; }
  Spx& spx() { return spx_; }
  ClientSettings& settings() { return settings_; }

  // The DOS client library's one task registration, made at its first use.
  uint32_t DosTask();
  // The next bindery request id.
  uint16_t NextRequestId() { return ++request_id_; }

  // The register-level entry on a DOS workstation (InstallDosIpx), nullptr until installed.
  ClientPart* register_entry() const { return register_entry_.get(); }
  void SetRegisterEntry(std::unique_ptr<ClientPart> entry) { register_entry_ = std::move(entry); }
  // The NetWare shell's state (shell.cpp), made at its first use.
  ClientPart* shell() const { return shell_.get(); }
  void SetShell(std::unique_ptr<ClientPart> shell) { shell_ = std::move(shell); }
  // Where the bindery calls go: the preferred connection's server once the shell has one,
  // else settings().server.
  std::optional<IpxAddress> bindery_target;

 private:
  net::Interface& iface_;
  ClientSettings settings_;
  NetIpxLink link_;
  IpxDriver ipx_;
  Spx spx_;
  uint32_t dos_task_ = 0;
  uint16_t request_id_ = 0;
  std::unique_ptr<ClientPart> shell_;
  std::unique_ptr<ClientPart> register_entry_;   // last member: it goes first
};

// --- The machine's client -----------------------------------------------------------------------
// nullptr on a machine without a client (the calls then fail as "not installed").
ClientStack* CurrentClient();
void BindClient(ClientStack* stack);
// Binds the stack (and its IPX driver) to its machine before any fiber spawned later runs.
// Call it while setting the machine up, before its programs are spawned.
void InstallClient(ClientStack* stack);

// What IPXRelinquishControl of the Windows client does besides letting the driver deliver its
// completions: on a machine running Windows, the turn goes to other tasks that want to run (the
// Windows layer sets this while its session runs); else the machine idles to its next tick.
using RelinquishHook = void (*)();
void SetRelinquishHook(RelinquishHook hook);
RelinquishHook CurrentRelinquishHook();

}  // namespace nw
