// The IPX driver's register-level entry for DOS programs.
#include "platform/netware/client/ipx_entry.h"

#include <algorithm>

namespace nw {

namespace {

constexpr uint8_t kNoSuchFunction = 0xFF;

}  // namespace

// Registers two handlers in the driver's segment: the far-call entry and the INT 2Fh hook that
// reveals it. The old vector must be read before it is replaced, since Int2F passes other requests
// on to it. SetShadows comes last and connects the driver to this object.
IpxRegisterEntry::IpxRegisterEntry(dos::Pc& pc, ClientStack& stack) : pc_(pc), stack_(stack) {
  entry_ = pc_.RegisterHandler(kIpxDriverSegment, [this](dos::Regs& r) { Call(r); });
  prev_int2f_ = pc_.GetVector(0x2F);
  int2f_ = pc_.RegisterHandler(kIpxDriverSegment, [this](dos::Regs& r) { Int2F(r); });
  pc_.SetVector(0x2F, int2f_);
  stack_.ipx().SetShadows(this);
}

// Pending blocks are withdrawn while their shadows still exist; only then is the memory freed. The
// vector is put back only if it is still ours, because restoring it over a later hook would cut
// that hook out.
IpxRegisterEntry::~IpxRegisterEntry() {
  for (auto& [linear, s] : shadows_) Withdraw(s.get());
  shadows_.clear();
  stack_.ipx().SetShadows(nullptr);
  if (pc_.GetVector(0x2F) == int2f_) pc_.SetVector(0x2F, prev_int2f_);
}

void IpxRegisterEntry::Withdraw(Shadow* s) {
  // Not a cancel: a cancelled block would still be completed later, into a shadow that is
  // gone by then.
  stack_.ipx().Forget(&s->host);
}

// A stack gets one entry: a second call returns the first one. The result is null when there is no
// PC to install into. The stack owns the entry, so the returned pointer lasts only as long as the
// stack keeps it.
IpxRegisterEntry* InstallDosIpx(ClientStack& stack) {
  if (auto* e = dynamic_cast<IpxRegisterEntry*>(stack.register_entry())) return e;
  dos::Pc* pc = dos::ThisPc();
  if (!pc) return nullptr;
  BindClient(&stack);
  auto entry = std::make_unique<IpxRegisterEntry>(*pc, stack);
  IpxRegisterEntry* raw = entry.get();
  stack.SetRegisterEntry(std::move(entry));
  return raw;
}

void IpxRegisterEntry::Int2F(dos::Regs& r) {
  // AX = 7A00h is the installation check: AL = FFh with the entry address in ES:DI. When the
  // driver is not installed the registers stay as they came, and the request is not passed on
  // either way.
  if (r.ax == 0x7A00) {
    if (stack_.ipx().settings().installed) {
      r.set_al(0xFF);
      r.es = entry_.seg;
      r.di = entry_.off;
    }
    return;
  }
  if (pc_.IsLiveHandler(prev_int2f_)) pc_.CallFar(prev_int2f_, r);
}

// Builds a host-side shadow of the program's ECB, since the driver works on host memory and not on
// the program's segments. It reads the socket, address, completion routine and fragments, gathers
// the data into one buffer and hands the shadow's block back for the driver call that follows.
IpxRegisterEntry::Shadow* IpxRegisterEntry::Post(uint16_t seg, uint16_t off, bool receive,
                                                 bool send) {
  dos::Memory& mem = pc_.mem();
  // The linear address is the key, so one block reached through different pairs is recognised:
  // 1000:0010 and 1001:0000 are both 10010h.
  const uint32_t linear = dos::Linear(seg, off);
  if (auto old = shadows_.find(linear); old != shadows_.end()) {
    // Posted again while pending: the old request is withdrawn first.
    Withdraw(old->second.get());
    shadows_.erase(old);
  }
  auto s = std::make_unique<Shadow>();
  s->seg = seg;
  s->off = off;
  s->esr = mem.ReadFar(seg, static_cast<uint16_t>(off + kEcbOffEsr));
  s->receive = receive;
  s->send = send;
  s->host.socketNumber = mem.Read16(seg, static_cast<uint16_t>(off + kEcbOffSocket));
  for (size_t i = 0; i < 6; ++i) {
    s->host.immediateAddress[i] = mem.Read8(seg, static_cast<uint16_t>(off + kEcbOffImmediate + i));
  }
  const uint16_t count = mem.Read16(seg, static_cast<uint16_t>(off + kEcbOffFragmentCount));
  size_t total = 0;
  // No more than 8 descriptors are read, whatever the count says. Each holds a far pointer of 4
  // bytes and then the size, hence d + 4.
  for (uint16_t i = 0; i < count && i < 8; ++i) {
    const uint16_t d = static_cast<uint16_t>(off + kEcbOffFragments + i * kEcbFragmentDescSize);
    const dos::FarPtr at = mem.ReadFar(seg, d);
    const uint16_t size = mem.Read16(seg, static_cast<uint16_t>(d + 4));
    s->frags.emplace_back(at, size);
    total += size;
  }
  // The buffer gets its full size before its address is given to the driver. Fragments of 30 and
  // 100 bytes make 130, the second starting at position 30. Listens are filled too, so bytes a
  // packet does not reach are later written back as they were when posted.
  s->buf.resize(total);
  size_t pos = 0;
  for (const auto& [at, size] : s->frags) {
    mem.ReadBytes(at.seg, at.off, std::span<uint8_t>(s->buf.data() + pos, size));
    pos += size;
  }
  // The driver sees one fragment for the gathered bytes, or the program's count when that
  // is not usable (so the driver refuses it as it would).
  if (count >= 1 && count <= kMaxFragments && !s->frags.empty() &&
      (!send || s->frags[0].second >= kIpxHeaderSize)) {
    s->host.fragmentCount = 1;
    s->host.fragmentDescriptor[0] = {s->buf.data(), static_cast<uint16_t>(total)};
  } else {
    s->host.fragmentCount = 0;
  }
  // Set before the driver is called, so a program polling the block sees it pending until
  // Completed clears it.
  mem.Write8(seg, static_cast<uint16_t>(off + kEcbOffInUse), kInUseSending);
  Shadow* raw = s.get();
  shadows_[linear] = std::move(s);
  stack_.ipx().MarkShadow(&raw->host);
  return raw;
}

bool IpxRegisterEntry::HasEsr(const ECB* ecb) const {
  // The cast relies on the host block being at the very start of Shadow, so only blocks created by
  // Post may be passed here.
  const Shadow* s = reinterpret_cast<const Shadow*>(ecb);
  return s->esr.seg != 0 || s->esr.off != 0;
}

void IpxRegisterEntry::Completed(ECB* ecb, bool call_esr) {
  Shadow* raw = reinterpret_cast<Shadow*>(ecb);
  auto it = shadows_.find(dos::Linear(raw->seg, raw->off));
  if (it == shadows_.end() || it->second.get() != raw) return;
  // The shadow leaves the map before the completion routine runs. That routine may post the same
  // ECB again, and Post would otherwise destroy the shadow still in use here.
  std::unique_ptr<Shadow> s = std::move(it->second);
  shadows_.erase(it);
  stack_.ipx().UnmarkShadow(&s->host);

  dos::Memory& mem = pc_.mem();
  const uint16_t seg = s->seg, off = s->off;
  // Data is copied back only for these two codes; after a cancel, for example, the program's
  // buffers stay untouched.
  if (s->host.completionCode == kEcbOk || s->host.completionCode == kEcbMalformed) {
    if (s->receive) {
      size_t pos = 0;
      for (const auto& [at, size] : s->frags) {
        mem.WriteBytes(at.seg, at.off, std::span<const uint8_t>(s->buf.data() + pos, size));
        pos += size;
      }
      for (size_t i = 0; i < 6; ++i) {
        mem.Write8(seg, static_cast<uint16_t>(off + kEcbOffImmediate + i),
                   s->host.immediateAddress[i]);
      }
    } else if (s->send && !s->frags.empty()) {
      // A send returns only the header, at most its own size, so the program sees the header as
      // the driver left it.
      const auto& [at, size] = s->frags[0];
      mem.WriteBytes(at.seg, at.off,
                     std::span<const uint8_t>(s->buf.data(), std::min<size_t>(size, kIpxHeaderSize)));
    }
  }
  // The code is written before the in-use byte is cleared, so a block that reads as free already
  // holds its result. The routine is called after both and finds the block finished, with its
  // address in ES:SI.
  mem.Write8(seg, static_cast<uint16_t>(off + kEcbOffCompletion), s->host.completionCode);
  mem.Write8(seg, static_cast<uint16_t>(off + kEcbOffInUse), 0);
  if (call_esr && (s->esr.seg != 0 || s->esr.off != 0)) {
    dos::Regs r;
    r.es = seg;
    r.si = off;
    r.ax = 0x00FF;
    r.flags = 0;   // interrupts stay off in the routine
    pc_.CallFar(s->esr, r);
  }
}

// BX selects the function. The program's blocks go through Post and then to the driver, while
// plain values travel in registers.
void IpxRegisterEntry::Call(dos::Regs& r) {
  IpxDriver& ipx = stack_.ipx();
  dos::Memory& mem = pc_.mem();
  switch (r.bx) {
    case 0x00: {   // open socket
      // DX carries the socket both ways: the requested number in, the opened one out. AL holds the
      // socket type on entry and the result on return.
      uint16_t socket = r.dx;
      r.set_al(ipx.OpenSocket(&socket, r.al(), stack_.DosTask()));
      r.dx = socket;
      break;
    }
    case 0x01:     // close socket
      ipx.CloseSocket(r.dx);
      break;
    case 0x02: {   // get local target
      uint8_t dest[kIpxAddressSize], imm[6];
      mem.ReadBytes(r.es, r.si, dest);
      uint16_t ticks = 0;
      const uint8_t rc = ipx.GetLocalTarget(dest, imm, &ticks);
      // On failure only AL changes; the address at ES:DI and CX keep their values.
      if (rc == 0) {
        mem.WriteBytes(r.es, r.di, imm);
        r.cx = ticks;
      }
      r.set_al(rc);
      break;
    }
    case 0x03: {   // send
      Shadow* s = Post(r.es, r.si, false, true);
      ipx.SendPacket(&s->host);
      break;
    }
    case 0x04: {   // listen
      Shadow* s = Post(r.es, r.si, true, false);
      ipx.ListenForPacket(&s->host);
      // Post has already marked the program's block in use, so a refusal must go through Completed
      // to clear it and store the code. The routine is not called, as AL tells the caller.
      if (s->host.inUseFlag == 0 && s->host.completionCode == kEcbSocketNotOpen) {
        // Refused at once: no completion will come.
        Completed(&s->host, false);
        r.set_al(kEcbSocketNotOpen);
      } else {
        r.set_al(0);
      }
      break;
    }
    case 0x05: {   // schedule an event
      // Neither receive nor send is set, so completion writes back only the status bytes and calls
      // the routine.
      Shadow* s = Post(r.es, r.si, false, false);
      ipx.ScheduleIPXEvent(r.ax, &s->host);
      break;
    }
    case 0x06: {   // cancel
      auto it = shadows_.find(dos::Linear(r.es, r.si));
      if (it == shadows_.end()) {
        // With no shadow there is nothing pending to cancel; the program's own in-use byte decides
        // which of the two codes it gets.
        const uint8_t in_use = mem.Read8(r.es, static_cast<uint16_t>(r.si + kEcbOffInUse));
        r.set_al(in_use == 0 ? kEcbSocketNotOpen : kEcbCannotCancel);
      } else {
        r.set_al(ipx.CancelEvent(&it->second->host));
      }
      break;
    }
    case 0x08:     // interval marker
      r.ax = ipx.GetIntervalMarker();
      break;
    case 0x09: {   // internetwork address
      uint8_t addr[10];
      ipx.GetInternetworkAddress(addr);
      mem.WriteBytes(r.es, r.si, addr);
      break;
    }
    case 0x0A:     // relinquish
      ipx.RelinquishControl();
      break;
    default:
      r.set_al(kNoSuchFunction);
      break;
  }
}

}  // namespace nw
