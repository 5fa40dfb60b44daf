// DOS services of the file layer (see lfs_dos.h).
#include "pump/lfs_dos.h"

#include <cstring>

#include "platform/dos/pc/pc.h"
#ifndef KV_TARGET_DOS
#include "platform/win16/memory.h"
#endif

KV_PROGRAM_BEGIN

namespace {

// The transfer block: a path at 0 (128 bytes), the DTA at 128.
constexpr uint16_t kXferParas = 16;
constexpr uint16_t kNameOff = 0;
constexpr uint16_t kNameMax = 128;
constexpr uint16_t kDtaOff = 128;
constexpr uint16_t kRecordSize = 43;

struct DosState {
  uint16_t xfer = 0;       // segment of the transfer block, 0 when none
#ifndef KV_TARGET_DOS
  win::UINT selector = 0;  // a selector onto real-mode memory
#endif
};
thread_local DosState t_dos;

// INT 21h, as the pump's run time issues it.
void Int21(dos::Regs& r) { dos::ThisPc()->Int(0x21, r); }

int Call(dos::Regs& r) {
  Int21(r);
  return r.Carry() ? (r.ax ? r.ax : 1) : 0;
}

#ifdef KV_TARGET_DOS
// The bytes at seg:off, as a real-mode program reaches them (to the end of the segment).
uint8_t* Real(uint16_t seg, uint16_t off) {
  auto span = dos::ThisPc()->mem().Span(seg, off, 0x10000u - off);
  return span.empty() ? nullptr : span.data();
}
#else
// The host bytes at seg:off of the DOS machine's memory, through the pump's selector.
uint8_t* Real(uint16_t seg, uint16_t off) {
  if (t_dos.selector == 0) {
    t_dos.selector = win::AllocSelector(0);
    if (t_dos.selector == 0) return nullptr;
    win::SetSelectorLimit(t_dos.selector, 0xFFFF);
  }
  win::SetSelectorBase(t_dos.selector, static_cast<win::DWORD>(seg) * 16);
  return static_cast<uint8_t*>(
      win::PtrFromFar((static_cast<win::DWORD>(t_dos.selector) << 16) | off));
}
#endif

bool PutName(const char* path) {
  if (t_dos.xfer == 0) return false;
  const size_t n = std::strlen(path);
  if (n >= kNameMax) return false;
  uint8_t* p = Real(t_dos.xfer, kNameOff);
  if (p == nullptr) return false;
  std::memcpy(p, path, n + 1);
  return true;
}

// A call with DS:DX on the path; 3 (path not found) for a path that does not fit.
int NameCall(dos::Regs& r, const char* path) {
  if (t_dos.xfer == 0) return LFS_kDosNoMemory;
  if (!PutName(path)) return 3;
  r.ds = t_dos.xfer;
  r.dx = kNameOff;
  return Call(r);
}

// Find first or next with the pump's DTA; the record is copied in and out.
int FindCall(uint16_t ax, const char* pattern, uint16_t attr, uint8_t* record) {
  if (t_dos.xfer == 0) return LFS_kDosNoMemory;
  dos::Regs g;
  g.ax = 0x2F00;
  Int21(g);
  dos::Regs s;
  s.ax = 0x1A00;
  s.ds = t_dos.xfer;
  s.dx = kDtaOff;
  Int21(s);
  uint8_t* dta = Real(t_dos.xfer, kDtaOff);
  if (dta == nullptr) return LFS_kDosNoMemory;
  std::memcpy(dta, record, kRecordSize);
  dos::Regs r;
  r.ax = ax;
  r.cx = attr;
  int err;
  if (pattern != nullptr) {
    err = NameCall(r, pattern);
  } else {
    err = Call(r);
  }
  dta = Real(t_dos.xfer, kDtaOff);
  if (dta != nullptr) std::memcpy(record, dta, kRecordSize);
  dos::Regs back;
  back.ax = 0x1A00;
  back.ds = g.es;
  back.dx = g.bx;
  Int21(back);
  return err;
}

}  // namespace

int LFS_DosInit() {
  if (t_dos.xfer != 0) return 0;
  dos::Regs r;
  r.ax = 0x4800;
  r.bx = kXferParas;
  const int err = Call(r);
  if (err != 0) return err;
  t_dos.xfer = r.ax;
  return 0;
}

void LFS_DosShutdown() {
  if (t_dos.xfer != 0) {
    dos::Regs r;
    r.ax = 0x4900;
    r.es = t_dos.xfer;
    Int21(r);
  }
#ifndef KV_TARGET_DOS
  if (t_dos.selector != 0) win::FreeSelector(t_dos.selector);
#endif
  t_dos = DosState{};
}

int LFS_DosGetAttr(const char* path, uint16_t* attr) {
  dos::Regs r;
  r.ax = 0x4300;
  const int err = NameCall(r, path);
  if (err == 0) *attr = r.cx;
  return err;
}

int LFS_DosSetAttr(const char* path, uint16_t attr) {
  dos::Regs r;
  r.ax = 0x4301;
  r.cx = attr;
  return NameCall(r, path);
}

int LFS_DosFindFirst(const char* pattern, uint16_t attr, uint8_t* record) {
  std::memset(record, 0, kRecordSize);
  return FindCall(0x4E00, pattern, attr, record);
}

int LFS_DosFindNext(uint8_t* record) { return FindCall(0x4F00, nullptr, 0, record); }

int LFS_DosFreeSpace(int drive, uint16_t* avail, uint16_t* sectors, uint16_t* bytes) {
  dos::Regs r;
  r.ax = 0x3600;
  r.dx = static_cast<uint16_t>(drive);
  Int21(r);
  if (r.ax == 0xFFFF) return 15;   // invalid drive
  *avail = r.bx;
  *sectors = r.ax;
  *bytes = r.cx;
  return 0;
}

int LFS_DosMkDir(const char* path) {
  dos::Regs r;
  r.ax = 0x3900;
  return NameCall(r, path);
}

int LFS_DosIsRemote(int drive, bool* remote) {
  dos::Regs r;
  r.ax = 0x4409;
  r.bx = static_cast<uint16_t>(drive);
  const int err = Call(r);
  if (err == 0) *remote = (r.dx & 0x1000) != 0;
  return err;
}

bool LFS_DosIsSubst(int drive) {
  if (drive < 1 || drive > 26) return false;
  dos::Regs r;
  r.ax = 0x5200;
  Int21(r);
  const uint8_t* lol = Real(r.es, r.bx);
  if (lol == nullptr) return false;
  // The CDS pointer (offset, segment) at 16h and the number of its entries at 21h.
  const uint16_t cds_off = static_cast<uint16_t>(lol[0x16] | (lol[0x17] << 8));
  const uint16_t cds_seg = static_cast<uint16_t>(lol[0x18] | (lol[0x19] << 8));
  const uint8_t last = lol[0x21];
  if (drive > last) return false;
  const uint16_t entry = (LFS_DosVersion() >> 8) >= 4 ? 88 : 81;
  const uint8_t* e = Real(cds_seg, static_cast<uint16_t>(cds_off + (drive - 1) * entry));
  if (e == nullptr) return false;
  const uint16_t flags = static_cast<uint16_t>(e[0x43] | (e[0x44] << 8));
  return (flags & 0x1000) != 0;
}

uint16_t LFS_DosVersion() {
  dos::Regs r;
  r.ax = 0x3000;
  Int21(r);
  return static_cast<uint16_t>((r.al() << 8) | r.ah());
}

KV_PROGRAM_END
