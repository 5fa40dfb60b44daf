// The IPX driver's register-level entry for DOS programs (resident ones above all): found
// through INT 2Fh AX 7A00h, which answers AL FFh with the entry's far address in ES:DI,
// and called far with the function number in BX. Blocks live in DOS memory in the 48-byte
// layout (ecb.h); the driver works on host copies and writes results back before the
// program's routine runs.
//
// Functions (registers in, registers out)
//   00h open socket     AL longevity (00h, FFh), DX socket word -> AL result, DX socket
//   01h close socket    DX socket word
//   02h local target    ES:SI 12-byte destination, ES:DI 6-byte immediate address
//                       -> AL result, CX transport ticks
//   03h send            ES:SI block
//   04h listen          ES:SI block -> AL 00h, or FFh (socket not open)
//   05h schedule        AX ticks, ES:SI block
//   06h cancel          ES:SI block -> AL result
//   08h interval marker -> AX
//   09h address         ES:SI 10-byte buffer (network, node)
//   0Ah relinquish
//   The socket word is the one a block holds: the wire bytes in memory order (83 D3 is
//   DX D383h). Other functions return with AL FFh.
//
// Routines
//   A block's routine (its far address, 0:0 for none) is called far at interrupt time with
//   ES:SI the block and AL FFh, after the completion code is written and in-use cleared.
//
// On a booted DOS workstation
//   InstallDosIpx() loads the entry as the DOS machine's IPX driver: after dos::Boot it hooks
//   the kernel's INT 2Fh, so a resident program that hooks INT 2Fh later chains through it,
//   and every other INT 2Fh function goes on down the chain to DOS.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/dos/pc/pc.h"
#include "platform/netware/client/stack.h"

namespace nw {

// The segment of the driver's resident entry.
constexpr uint16_t kIpxDriverSegment = 0xC800;

class IpxRegisterEntry : public EcbShadows, public ClientPart {
 public:
  // Hooks INT 2Fh of `pc` (chaining other functions to the previous handler) and registers
  // the entry. Both live until this object goes; build it on the machine's thread. It may
  // go on the machine's thread or from the controller while the machine does not run: its
  // pending blocks are withdrawn without completing (nothing is written to DOS memory).
  IpxRegisterEntry(dos::Pc& pc, ClientStack& stack);
  ~IpxRegisterEntry() override;
  IpxRegisterEntry(const IpxRegisterEntry&) = delete;
  IpxRegisterEntry& operator=(const IpxRegisterEntry&) = delete;

  dos::FarPtr entry() const { return entry_; }
  // The entry's dispatch (what a far call to entry() runs).
  void Call(dos::Regs& r);
  size_t PendingBlocks() const { return shadows_.size(); }

  // --- EcbShadows ----------------------------------------------------------------------------
  bool HasEsr(const ECB* ecb) const override;
  void Completed(ECB* ecb, bool call_esr) override;

 private:
  struct Shadow {
    ECB host;                          // first member: the driver's block is the shadow
    uint16_t seg = 0, off = 0;         // the block in DOS memory
    dos::FarPtr esr;
    std::vector<uint8_t> buf;          // the fragments, gathered
    std::vector<std::pair<dos::FarPtr, uint16_t>> frags;
    bool receive = false;              // copy the packet and immediate address back
    bool send = false;                 // copy the filled IPX header back
  };

  Shadow* Post(uint16_t seg, uint16_t off, bool receive, bool send);
  void Withdraw(Shadow* s);
  void Int2F(dos::Regs& r);

  dos::Pc& pc_;
  ClientStack& stack_;
  dos::FarPtr entry_;
  dos::FarPtr int2f_;
  dos::FarPtr prev_int2f_;
  std::map<uint32_t, std::unique_ptr<Shadow>> shadows_;   // by the block's linear address
};

// --- The driver on a booted DOS workstation --------------------------------------------------
// On the machine's thread, after dos::Boot: installs the register-level entry on the
// machine's PC for `stack` (which it also binds as the machine's client, for the DOS client
// library) and hands it to the stack, which owns it from then on. Installing again returns
// the entry already there. nullptr when the machine has no PC powered on.
IpxRegisterEntry* InstallDosIpx(ClientStack& stack);

}  // namespace nw
