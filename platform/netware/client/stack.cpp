// The NetWare client of one workstation.
#include "platform/netware/client/stack.h"

namespace nw {

namespace {
// One binding per thread, so code running on one machine's thread doesn't see the stack bound on
// another's.
thread_local ClientStack* t_client = nullptr;
thread_local RelinquishHook t_relinquish = nullptr;
}  // namespace

void SetRelinquishHook(RelinquishHook hook) { t_relinquish = hook; }
RelinquishHook CurrentRelinquishHook() { return t_relinquish; }

ClientStack* CurrentClient() { return t_client; }

void BindClient(ClientStack* stack) {
  t_client = stack;
  // The IPX binding follows the client's; a null stack clears both.
  BindIpx(stack ? &stack->ipx() : nullptr);
}

void InstallClient(ClientStack* stack) {
  stack->machine().Spawn("netware-client", [stack] { BindClient(stack); });
}

// Initialisation follows the member order in the class: the driver takes link_, and SPX takes the
// driver.
ClientStack::ClientStack(net::Internetwork& inet, net::Interface& iface, ClientSettings settings)
    : iface_(iface),
      settings_(settings),
      link_(inet, iface),
      ipx_(*iface.machine(), link_, settings.ipx),
      spx_(ipx_, settings.spx) {}

ClientStack::~ClientStack() {
  // Done here, while ipx_ is still alive.
  register_entry_.reset();   // it withdraws its blocks from the driver
}

uint32_t ClientStack::DosTask() {
  // 0 marks no registration yet; later calls return the stored id.
  if (dos_task_ == 0) dos_task_ = ipx_.RegisterTask();
  return dos_task_;
}

}  // namespace nw
