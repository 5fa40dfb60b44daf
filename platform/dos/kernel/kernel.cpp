#include "platform/dos/kernel/kernel.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/dos/kernel/find_record.h"
#include "platform/dos/kernel/stub_format.h"
#include "platform/dos/pc/bda.h"
#include "platform/fault/fault.h"

namespace dos {
namespace {

struct Process {
  uint64_t serial = 0;             // unique per process of this machine
  uint16_t psp = 0;
  uint16_t parent = 0;             // 0 for the primary process
  sim::Fiber* fiber = nullptr;
  sim::Fiber* parent_fiber = nullptr;
  FarPtr parent_dta;
  uint8_t parent_indos = 0;
  bool done = false;
  ProgramArgs args;
  std::string entry;
};

struct Kernel {
  Kernel(Pc& p, const DosConfig& c)
      : pc(p), cfg(c), tz(c.tz), fs(&tz, [this] { return pc.machine().CalendarSeconds(); }) {}
  Pc& pc;
  DosConfig cfg;
  TimeZone tz;
  Fs fs;
  uint16_t current_psp = 0;
  FarPtr dta{0x0080, 0};
  std::map<uint16_t, std::shared_ptr<Process>> procs;
  uint16_t last_exit = 0;
  bool break_abort = false;
  bool break_check = false;
  uint8_t pending_scan = 0;        // the second byte of an extended key for 01h/07h/08h
  std::string con_line;            // what a CON read by handle has not handed out yet
  DosErr last_error = 0;
  uint64_t next_serial = 1;
};

thread_local std::unique_ptr<Kernel> t_kernel;
thread_local std::map<std::string, ProgramEntry> t_programs;

Kernel& K() { return *t_kernel; }
Memory& Mem() { return K().pc.mem(); }

std::string Upper(std::string_view s) {
  std::string o(s);
  for (char& c : o) c = static_cast<char>(DosUpper(static_cast<uint8_t>(c)));
  return o;
}

void Ok(Regs& r) { r.SetCarry(false); }
void Fail(Regs& r, DosErr e) {
  K().last_error = e;
  r.ax = e;
  r.SetCarry(true);
}

uint8_t InDos() { return Mem().Read8(kSdaSeg, kSdaInDos); }
void SetInDos(uint8_t v) { Mem().Write8(kSdaSeg, kSdaInDos, v); }

// LASTDRIVE (at least E: when not set), never fewer than the drives there are and never more
// than the 26 letters the current-directory structure holds.
int LogicalDrives() {
  const int setting = K().cfg.lastdrive > 0 ? K().cfg.lastdrive : 5;
  return std::min(kMaxDrives, std::max(setting, K().fs.HighestDrive() + 1));
}

// --- Console -------------------------------------------------------------------------------

void ConOut(uint8_t ch) {
  Regs r;
  r.ax = static_cast<uint16_t>(0x0E00 | ch);
  r.bx = 0x0007;
  K().pc.Int(0x10, r);
}
void ConText(std::string_view s) {
  for (char c : s) ConOut(static_cast<uint8_t>(c));
}

// Waits for a key through INT 16h, issuing INT 28h while none is there. 0000h is Ctrl-Break.
uint16_t WaitKey() {
  Pc& pc = K().pc;
  for (;;) {
    Regs r;
    r.ax = 0x0100;
    pc.Int(0x16, r);
    if (!r.Zero()) {
      Regs t;
      t.ax = 0x0000;
      pc.Int(0x16, t);
      return t.ax;
    }
    Regs idle;
    idle.ax = 0;
    const uint64_t idles = pc.machine().IdleCount();
    pc.Int(0x28, idle);
    if (pc.machine().InInterrupt()) return 0xFFFF;
    if (pc.machine().IdleCount() == idles) pc.machine().IdlePoll();   // a hook that did not idle
  }
}

bool IsBreak(uint16_t key) { return key == 0x0000 || (key & 0xFF) == 0x03; }

void Terminate(uint8_t code, uint8_t type, bool resident, uint16_t keep_paras);

// A break seen in console input: "^C", INT 23h. True when the handler lets DOS carry on.
bool HandleBreak() {
  ConText("^C\r\n");
  Mem().Write8(kBdaSeg, kBdaBreak, static_cast<uint8_t>(Mem().Read8(kBdaSeg, kBdaBreak) & 0x7F));
  Regs r;
  r.flags = static_cast<uint16_t>(r.flags & ~kFlagCarry);
  K().pc.Int(0x23, r);
  if (!r.Carry()) return true;
  auto it = K().procs.find(K().current_psp);
  if (it == K().procs.end() || it->second->parent == 0) {
    K().break_abort = true;     // the primary process goes back to its prompt
    return false;
  }
  Terminate(0, 1, false, 0);   // does not return
  return false;
}

// One character from the console for 01h/07h/08h (extended keys give 0, then the scan code).
// -1 when a break was aborted.
int ConIn(bool check_break, bool echo) {
  Kernel& k = K();
  if (k.pending_scan) {
    uint8_t s = k.pending_scan;
    k.pending_scan = 0;
    return s;
  }
  for (;;) {
    uint16_t key = WaitKey();
    if (key == 0xFFFF) return 0;
    if (check_break && IsBreak(key)) {
      if (!HandleBreak()) return -1;
      continue;
    }
    uint8_t ch = static_cast<uint8_t>(key);
    if (ch == 0 || ch == 0xE0) {
      if (key == 0) continue;
      k.pending_scan = static_cast<uint8_t>(key >> 8);
      return 0;
    }
    if (echo) ConOut(ch);
    return ch;
  }
}

// Buffered line input (0Ah): editing with backspace and Escape, a bell on a full line.
// False when a break was aborted (the line is then empty).
bool ReadLine(size_t max, std::string* line) {
  line->clear();
  if (max == 0) return true;
  for (;;) {
    uint16_t key = WaitKey();
    if (key == 0xFFFF) return true;
    if (IsBreak(key)) {
      line->clear();
      if (!HandleBreak()) return false;
      continue;   // the handler returned: start the line again
    }
    uint8_t ch = static_cast<uint8_t>(key);
    if (ch == 0 || ch == 0xE0) continue;   // extended keys are dropped
    if (ch == '\r') {
      ConOut('\r');
      return true;
    }
    if (ch == 0x08) {
      if (!line->empty()) {
        line->pop_back();
        ConText("\b \b");
      }
      continue;
    }
    if (ch == 0x1B) {
      line->clear();
      ConText("\\\r\n");
      continue;
    }
    if (line->size() + 1 >= max) {
      ConOut(0x07);
      continue;
    }
    line->push_back(static_cast<char>(ch));
    ConOut(ch);
  }
}

// --- Critical errors -------------------------------------------------------------------------

// INT 24h for a drive that is not ready; the answer in AL (0 ignore, 1 retry, 2 abort, 3 fail).
uint8_t CriticalError(int drive, bool writing) {
  Mem().Write8(kSdaSeg, kSdaCritErr, 1);
  Regs r;
  r.ax = static_cast<uint16_t>(((0x38 | (writing ? 0x01 : 0x00)) << 8) | drive);
  r.di = 0x0002;   // drive not ready
  r.bp = kDosCodeSeg;
  r.si = 0;
  K().pc.Int(0x24, r);
  Mem().Write8(kSdaSeg, kSdaCritErr, 0);
  return r.al();
}

int DriveOf(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return DosUpper(static_cast<uint8_t>(path[0])) - 'A';
  return K().fs.CurrentDrive();
}

// Runs a file-layer call, answering "not ready" through INT 24h as DOS does.
template <typename F>
DosErr WithCritical(int drive, bool writing, F&& op) {
  for (;;) {
    DosErr e = op();
    if (e != kErrNotReady) return e;
    uint8_t a = CriticalError(drive, writing);
    if (a == 1) continue;
    if (a == 2) {
      auto it = K().procs.find(K().current_psp);
      if (it != K().procs.end() && it->second->parent != 0) Terminate(0, 2, false, 0);
    }
    return kErrFailOnInt24;
  }
}

// --- Handles ---------------------------------------------------------------------------------

int SftOf(uint16_t handle) {
  if (handle >= kJftEntries) return -1;
  uint8_t s = Mem().Read8(K().current_psp, static_cast<uint16_t>(kPspJft + handle));
  if (s == kJftClosed || !K().fs.IsOpen(s)) return -1;
  return s;
}

DosErr NewHandle(int sft, uint16_t* handle) {
  for (uint16_t h = 0; h < kJftEntries; ++h) {
    if (Mem().Read8(K().current_psp, static_cast<uint16_t>(kPspJft + h)) == kJftClosed) {
      Mem().Write8(K().current_psp, static_cast<uint16_t>(kPspJft + h), static_cast<uint8_t>(sft));
      *handle = h;
      return kErrNone;
    }
  }
  return kErrTooManyOpenFiles;
}

DosErr CloseHandle(uint16_t psp, uint16_t handle) {
  if (handle >= kJftEntries) return kErrInvalidHandle;
  uint8_t s = Mem().Read8(psp, static_cast<uint16_t>(kPspJft + handle));
  if (s == kJftClosed) return kErrInvalidHandle;
  Mem().Write8(psp, static_cast<uint16_t>(kPspJft + handle), kJftClosed);
  return K().fs.Close(s);
}

// --- Memory control blocks -----------------------------------------------------------------------

uint16_t MemTop() { return static_cast<uint16_t>(K().pc.config().memory_kb * 64); }

void McbWrite(uint16_t mcb, uint8_t type, uint16_t owner, uint16_t size) {
  Mem().Write8(mcb, kMcbType, type);
  Mem().Write16(mcb, kMcbOwner, owner);
  Mem().Write16(mcb, kMcbSize, size);
}

// Joins free blocks that follow each other. False when the chain is broken.
bool McbCoalesce() {
  uint16_t m = kFirstMcbSeg;
  for (int guard = 0; guard < 0x10000; ++guard) {
    uint8_t t = Mem().Read8(m, kMcbType);
    if (t != 'M' && t != 'Z') return false;
    if (t == 'Z') return true;
    uint16_t next = static_cast<uint16_t>(m + 1 + Mem().Read16(m, kMcbSize));
    uint8_t nt = Mem().Read8(next, kMcbType);
    if (nt != 'M' && nt != 'Z') return false;
    if (Mem().Read16(m, kMcbOwner) == 0 && Mem().Read16(next, kMcbOwner) == 0) {
      McbWrite(m, nt, 0, static_cast<uint16_t>(Mem().Read16(m, kMcbSize) + 1 + Mem().Read16(next, kMcbSize)));
      continue;
    }
    m = next;
  }
  return false;
}

void McbSplit(uint16_t m, uint16_t paras) {
  uint16_t size = Mem().Read16(m, kMcbSize);
  if (size <= paras) return;
  uint8_t t = Mem().Read8(m, kMcbType);
  uint16_t rest = static_cast<uint16_t>(m + 1 + paras);
  McbWrite(rest, t, 0, static_cast<uint16_t>(size - paras - 1));
  Mem().Write8(m, kMcbType, 'M');
  Mem().Write16(m, kMcbSize, paras);
}

void McbName(uint16_t m, std::string_view name) {
  for (uint16_t i = 0; i < 8; ++i) {
    Mem().Write8(m, static_cast<uint16_t>(kMcbName + i), i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
  }
}

}  // namespace

DosErr MemAlloc(uint16_t paras, uint16_t owner, uint16_t* seg, uint16_t* largest) {
  *largest = 0;
  if (!McbCoalesce()) return kErrMcbDestroyed;
  if (fault::Effect fx; fault::Hit(fault::Site::kDosAlloc, "", paras * 16u, kErrInsufficientMemory, &fx)) {
    return static_cast<DosErr>(fx.error);   // BX (largest) stays 0: nothing is free
  }
  for (uint16_t m = kFirstMcbSeg;;) {
    uint16_t size = Mem().Read16(m, kMcbSize);
    if (Mem().Read16(m, kMcbOwner) == 0) {
      if (size >= paras) {
        McbSplit(m, paras);
        Mem().Write16(m, kMcbOwner, owner);
        McbName(m, "");
        *seg = static_cast<uint16_t>(m + 1);
        return kErrNone;
      }
      *largest = std::max(*largest, size);
    }
    if (Mem().Read8(m, kMcbType) == 'Z') break;
    m = static_cast<uint16_t>(m + 1 + size);
  }
  return kErrInsufficientMemory;
}

DosErr MemFree(uint16_t seg) {
  uint16_t m = static_cast<uint16_t>(seg - 1);
  uint8_t t = Mem().Read8(m, kMcbType);
  if (t != 'M' && t != 'Z') return kErrInvalidBlock;
  Mem().Write16(m, kMcbOwner, 0);
  return kErrNone;
}

DosErr MemResize(uint16_t seg, uint16_t paras, uint16_t* largest) {
  uint16_t m = static_cast<uint16_t>(seg - 1);
  uint8_t t = Mem().Read8(m, kMcbType);
  if (t != 'M' && t != 'Z') return kErrInvalidBlock;
  uint16_t owner = Mem().Read16(m, kMcbOwner);
  uint16_t size = Mem().Read16(m, kMcbSize);
  if (paras <= size) {
    McbSplit(m, paras);
    McbCoalesce();
    return kErrNone;
  }
  if (fault::Effect fx; fault::Hit(fault::Site::kDosAlloc, "", paras * 16u, kErrInsufficientMemory, &fx)) {
    *largest = size;
    return static_cast<DosErr>(fx.error);
  }
  // Grow into the free blocks that follow.
  Mem().Write16(m, kMcbOwner, 0);
  McbCoalesce();
  // Coalescing may have joined this block with the free ones after it (never before: the
  // walk merges forward only from free blocks, and this block's predecessor keeps its own
  // header).
  uint16_t avail = Mem().Read16(m, kMcbSize);
  Mem().Write16(m, kMcbOwner, owner);
  if (avail < paras) {
    McbSplit(m, size);
    *largest = avail;
    return kErrInsufficientMemory;
  }
  McbSplit(m, paras);
  return kErrNone;
}

namespace {

void FreeAllOf(uint16_t owner) {
  for (uint16_t m = kFirstMcbSeg;;) {
    uint8_t t = Mem().Read8(m, kMcbType);
    if (t != 'M' && t != 'Z') return;
    if (Mem().Read16(m, kMcbOwner) == owner) Mem().Write16(m, kMcbOwner, 0);
    if (t == 'Z') break;
    m = static_cast<uint16_t>(m + 1 + Mem().Read16(m, kMcbSize));
  }
  McbCoalesce();
}

// --- Environment -------------------------------------------------------------------------------

std::vector<uint8_t> EnvBytes(const std::vector<std::string>& vars, std::string_view path) {
  std::vector<uint8_t> b;
  for (const std::string& v : vars) {
    b.insert(b.end(), v.begin(), v.end());
    b.push_back(0);
  }
  if (vars.empty()) b.push_back(0);
  b.push_back(0);
  b.push_back(0x01);
  b.push_back(0x00);
  b.insert(b.end(), path.begin(), path.end());
  b.push_back(0);
  return b;
}

// --- PSP -------------------------------------------------------------------------------------------

void BuildPsp(uint16_t psp, uint16_t parent, uint16_t env, uint16_t mem_top, std::string_view tail) {
  Memory& m = Mem();
  m.Fill(psp, 0, kPspSize, 0);
  m.Write8(psp, kPspInt20, 0xCD);
  m.Write8(psp, kPspInt20 + 1, 0x20);
  m.Write16(psp, kPspMemTop, mem_top);
  m.WriteFar(psp, kPspInt22, K().pc.GetVector(0x22));
  m.WriteFar(psp, kPspInt23, K().pc.GetVector(0x23));
  m.WriteFar(psp, kPspInt24, K().pc.GetVector(0x24));
  m.Write16(psp, kPspParent, parent);
  m.Fill(psp, kPspJft, kJftEntries, kJftClosed);
  m.Write16(psp, kPspEnv, env);
  m.Write16(psp, kPspJftSize, kJftEntries);
  m.WriteFar(psp, kPspJftPtr, FarPtr{kPspJft, psp});
  m.WriteFar(psp, kPspPrevPsp, FarPtr{0xFFFF, 0xFFFF});
  m.Write8(psp, kPspDosCall, 0xCD);
  m.Write8(psp, kPspDosCall + 1, 0x21);
  m.Write8(psp, kPspDosCall + 2, 0xCB);
  m.Fill(psp, static_cast<uint16_t>(kPspFcb1 + 1), 11, ' ');
  m.Fill(psp, static_cast<uint16_t>(kPspFcb2 + 1), 11, ' ');
  std::string t(tail.substr(0, 126));
  m.Write8(psp, kPspTail, static_cast<uint8_t>(t.size()));
  for (size_t i = 0; i < t.size(); ++i) m.Write8(psp, static_cast<uint16_t>(kPspTail + 1 + i), static_cast<uint8_t>(t[i]));
  m.Write8(psp, static_cast<uint16_t>(kPspTail + 1 + t.size()), '\r');
}

std::vector<std::string> SplitArgs(std::string_view tail) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
    size_t j = i;
    while (j < tail.size() && tail[j] != ' ' && tail[j] != '\t') ++j;
    if (j > i) out.emplace_back(tail.substr(i, j - i));
    i = j;
  }
  return out;
}

// --- Termination and EXEC ---------------------------------------------------------------------------

void Terminate(uint8_t code, uint8_t type, bool resident, uint16_t keep_paras) {
  Kernel& k = K();
  uint16_t psp = k.current_psp;
  auto it = k.procs.find(psp);
  if (it == k.procs.end() || it->second->parent == 0) return;   // the primary process stays
  std::shared_ptr<Process> p = it->second;
  k.pc.SetVector(0x22, Mem().ReadFar(psp, kPspInt22));
  k.pc.SetVector(0x23, Mem().ReadFar(psp, kPspInt23));
  k.pc.SetVector(0x24, Mem().ReadFar(psp, kPspInt24));
  if (resident) {
    uint16_t largest;
    MemResize(psp, std::max<uint16_t>(keep_paras, 0x10), &largest);
  } else {
    for (uint16_t h = 0; h < kJftEntries; ++h) CloseHandle(psp, h);
    FreeAllOf(psp);
    k.pc.ReleaseHandlers(psp);
  }
  k.last_exit = static_cast<uint16_t>((resident ? 3 : type) << 8 | code);
  k.current_psp = p->parent;
  k.dta = p->parent_dta;
  SetInDos(p->parent_indos);
  p->done = true;
  k.procs.erase(it);
  sim::Machine& mach = k.pc.machine();
  if (p->parent_fiber) mach.Wake(p->parent_fiber);
  sim::Fiber* self = p->fiber;
  p.reset();
  if (mach.Current() == self) mach.Exit();   // the frames below never return
}

void RunChild(uint16_t psp) {
  // No owning locals here: 4Ch and 31h end this fiber without unwinding it. The entry and its
  // arguments stay in the kernel's records.
  Process* p = K().procs.at(psp).get();
  int code = t_programs.at(p->entry)(p->args);
  Terminate(static_cast<uint8_t>(code), 0, false, 0);
}

DosErr Exec(std::string_view path, uint16_t env_param, std::string_view tail) {
  Kernel& k = K();
  std::string content, dos_path;
  DosErr e = WithCritical(DriveOf(path), false, [&] { return k.fs.ReadWhole(path, &content, &dos_path); });
  if (e) return e;
  Stub stub;
  if (!ParseStub(content, &stub) || !t_programs.count(stub.entry)) return kErrBadFormat;
  // The environment: the parent's (or the one given), then 0001h and the program's path.
  uint16_t src_env = env_param ? env_param : Mem().Read16(k.current_psp, kPspEnv);
  std::vector<uint8_t> env = EnvBytes(ReadEnvironment(src_env), dos_path);
  uint16_t env_seg, psp, largest;
  uint16_t env_paras = static_cast<uint16_t>((env.size() + 15) / 16);
  if ((e = MemAlloc(env_paras, kMcbOwnerDos, &env_seg, &largest))) return e;
  uint16_t paras = std::max<uint16_t>(stub.paragraphs, 0x10);
  if ((e = MemAlloc(paras, kMcbOwnerDos, &psp, &largest))) {
    MemFree(env_seg);
    return kErrInsufficientMemory;
  }
  Mem().Write16(static_cast<uint16_t>(env_seg - 1), kMcbOwner, psp);
  Mem().Write16(static_cast<uint16_t>(psp - 1), kMcbOwner, psp);
  std::string base = dos_path.substr(dos_path.rfind('\\') + 1);
  McbName(static_cast<uint16_t>(psp - 1), base.substr(0, base.find('.')));
  McbName(static_cast<uint16_t>(env_seg - 1), base.substr(0, base.find('.')));
  Mem().WriteBytes(env_seg, 0, env);
  BuildPsp(psp, k.current_psp, env_seg, static_cast<uint16_t>(psp + paras), tail);
  // Inherited handles.
  for (uint16_t h = 0; h < kJftEntries; ++h) {
    int s = SftOf(h);
    if (s < 0 || (k.fs.OpenMode(s) & kOpenNoInherit)) continue;
    k.fs.AddRef(s);
    Mem().Write8(psp, static_cast<uint16_t>(kPspJft + h), static_cast<uint8_t>(s));
  }
  auto p = std::make_shared<Process>();
  p->serial = k.next_serial++;
  p->psp = psp;
  p->parent = k.current_psp;
  p->parent_dta = k.dta;
  p->parent_indos = static_cast<uint8_t>(InDos() > 0 ? InDos() - 1 : 0);
  p->entry = stub.entry;
  p->args.psp = psp;
  p->args.path = dos_path;
  std::string t(tail);
  p->args.tail = t;
  p->args.argv = SplitArgs(t);
  p->args.argv.insert(p->args.argv.begin(), dos_path);
  sim::Machine& mach = k.pc.machine();
  p->parent_fiber = mach.Current();
  k.procs[psp] = p;
  k.current_psp = psp;
  k.dta = FarPtr{0x0080, psp};
  SetInDos(p->parent_indos);   // the child runs outside DOS
  p->fiber = mach.Spawn(base, [psp] { RunChild(psp); });
  if (p->parent_fiber) {
    mach.Transfer(p->fiber);
    while (!p->done) mach.Block();
  }
  SetInDos(static_cast<uint8_t>(p->parent_indos + 1));
  return kErrNone;
}

// --- Tables ---------------------------------------------------------------------------------------

void WriteCds() {
  Kernel& k = K();
  const uint16_t size = k.cfg.version_major >= 4 ? kCdsEntrySizeV4 : kCdsEntrySizeV3;
  for (int d = 0; d < kMaxDrives; ++d) {
    uint16_t off = static_cast<uint16_t>(d * size);
    Mem().Fill(kCdsSeg, off, size, 0);
    const DriveConfig& dc = k.fs.Drive(d);
    std::string cwd;
    k.fs.GetCurrentDir(d, &cwd);
    std::string path = std::string(1, static_cast<char>('A' + d)) + ":\\";
    uint16_t flags = 0, root = 2;
    switch (dc.kind) {
      case DriveKind::kNone: break;
      case DriveKind::kRemovable:
      case DriveKind::kFixed: flags = kCdsPhysical; path += cwd; break;
      case DriveKind::kNetwork: flags = kCdsNetwork; path += cwd; break;
      case DriveKind::kSubst:
        flags = kCdsPhysical | kCdsSubst;
        path = dc.subst_path;
        root = static_cast<uint16_t>(path.size());
        if (!cwd.empty()) path += "\\" + cwd;
        break;
    }
    path = path.substr(0, kCdsPathLen - 1);
    Mem().WriteString(kCdsSeg, static_cast<uint16_t>(off + kCdsPath), path);
    Mem().Write16(kCdsSeg, static_cast<uint16_t>(off + kCdsFlags), flags);
    Mem().Write16(kCdsSeg, static_cast<uint16_t>(off + kCdsRootOffset), root);
  }
  Mem().Write16(kLolSeg, static_cast<uint16_t>(kLolOff + kLolFirstMcb), kFirstMcbSeg);
  Mem().WriteFar(kLolSeg, static_cast<uint16_t>(kLolOff + kLolCds), FarPtr{0, kCdsSeg});
  Mem().WriteFar(kLolSeg, static_cast<uint16_t>(kLolOff + kLolFirstSft), FarPtr{0xFFFF, 0xFFFF});
  Mem().Write8(kLolSeg, static_cast<uint16_t>(kLolOff + kLolBlockDevices), static_cast<uint8_t>(std::max(0, k.fs.HighestDrive() + 1)));
  Mem().Write8(kLolSeg, static_cast<uint16_t>(kLolOff + kLolLastDrive), static_cast<uint8_t>(LogicalDrives()));
}

// --- INT 21h ---------------------------------------------------------------------------------------

std::string Str(uint16_t seg, uint16_t off) { return Mem().ReadString(seg, off, 128); }

// Asks the fault injector about a file call; kErrNone when it goes ahead.
DosErr Injected(fault::Site site, std::string_view name, uint32_t size) {
  fault::Effect fx;
  return fault::Hit(site, name, size, kErrAccessDenied, &fx) ? static_cast<DosErr>(fx.error) : kErrNone;
}

// A read or write of a file handle as the injector has it: cut short, failing (a "not ready"
// meets INT 24h first, and a retry does the transfer), or as asked.
template <typename F>
DosErr Transfer(fault::Site site, int sft, std::span<uint8_t>* buf, F&& op) {
  fault::Effect fx;
  if (!fault::Hit(site, "", static_cast<uint32_t>(buf->size()), kErrAccessDenied, &fx)) return op();
  if (fx.cut) {
    *buf = buf->first(std::min<size_t>(buf->size(), fx.bytes));
    return op();
  }
  bool first = true;
  const int drive = K().fs.OpenDrive(sft);
  return WithCritical(drive < 0 ? K().fs.CurrentDrive() : drive, site == fault::Site::kDosWrite, [&] {
    if (!first) return op();
    first = false;
    return static_cast<DosErr>(fx.error);
  });
}

void DoRead(Regs& r) {
  Kernel& k = K();
  int s = SftOf(r.bx);
  if (s < 0) return Fail(r, kErrInvalidHandle);
  std::span<uint8_t> buf = Mem().Span(r.ds, r.dx, r.cx);
  if (k.fs.DeviceOf(s) == Device::kCon) {
    if (k.con_line.empty()) {
      std::string line;
      ReadLine(128, &line);
      ConOut('\n');
      k.con_line = line + "\r\n";
    }
    size_t n = std::min(buf.size(), k.con_line.size());
    std::memcpy(buf.data(), k.con_line.data(), n);
    k.con_line.erase(0, n);
    r.ax = static_cast<uint16_t>(n);
    return Ok(r);
  }
  size_t n = 0;
  DosErr e = Transfer(fault::Site::kDosRead, s, &buf, [&] { return k.fs.Read(s, buf, &n); });
  if (e) return Fail(r, e);
  r.ax = static_cast<uint16_t>(n);
  Ok(r);
}

void DoWrite(Regs& r) {
  Kernel& k = K();
  int s = SftOf(r.bx);
  if (s < 0) return Fail(r, kErrInvalidHandle);
  std::span<uint8_t> buf = Mem().Span(r.ds, r.dx, r.cx);
  if (k.fs.DeviceOf(s) == Device::kCon) {
    for (uint8_t c : buf) ConOut(c);
    r.ax = static_cast<uint16_t>(buf.size());
    return Ok(r);
  }
  size_t n = 0;
  DosErr e = buf.empty() ? k.fs.Write(s, buf, &n)
                         : Transfer(fault::Site::kDosWrite, s, &buf, [&] { return k.fs.Write(s, buf, &n); });
  if (e) return Fail(r, e);
  r.ax = static_cast<uint16_t>(n);
  Ok(r);
}

void Dispatch21(Regs& r) {
  Kernel& k = K();
  Fs& fs = k.fs;
  switch (r.ah()) {
    case 0x00:   // terminate (CS = PSP)
      Terminate(0, 0, false, 0);
      break;
    case 0x01: {   // keyboard input with echo, break checked
      int c = ConIn(true, true);
      r.set_al(static_cast<uint8_t>(c < 0 ? 0x03 : c));
      break;
    }
    case 0x02:   // display output
      ConOut(r.dl());
      r.set_al(r.dl());
      break;
    case 0x06:   // direct console I/O: DL = FFh input (ZF set when none), else output
      if (r.dl() == 0xFF) {
        Regs q;
        q.ax = 0x0100;
        if (k.pending_scan == 0) k.pc.Int(0x16, q);
        if (k.pending_scan == 0 && q.Zero()) {
          r.set_al(0);
          r.SetZero(true);
        } else {
          r.set_al(static_cast<uint8_t>(ConIn(false, false)));
          r.SetZero(false);
        }
      } else {
        ConOut(r.dl());
        r.set_al(r.dl());
      }
      break;
    case 0x07:   // direct input without echo, no break check
      r.set_al(static_cast<uint8_t>(ConIn(false, false)));
      break;
    case 0x08: {   // input without echo, break checked
      int c = ConIn(true, false);
      r.set_al(static_cast<uint8_t>(c < 0 ? 0x03 : c));
      break;
    }
    case 0x09: {   // display a '$'-terminated string
      for (uint16_t i = 0; i < 0xFFFF; ++i) {
        uint8_t c = Mem().Read8(r.ds, static_cast<uint16_t>(r.dx + i));
        if (c == '$') break;
        ConOut(c);
      }
      r.set_al('$');
      break;
    }
    case 0x0A: {   // buffered input: DS:DX -> max, count, text ending in CR
      uint8_t max = Mem().Read8(r.ds, r.dx);
      std::string line;
      ReadLine(max, &line);
      Mem().Write8(r.ds, static_cast<uint16_t>(r.dx + 1), static_cast<uint8_t>(line.size()));
      for (size_t i = 0; i < line.size(); ++i) Mem().Write8(r.ds, static_cast<uint16_t>(r.dx + 2 + i), static_cast<uint8_t>(line[i]));
      if (max > 0) Mem().Write8(r.ds, static_cast<uint16_t>(r.dx + 2 + line.size()), '\r');
      break;
    }
    case 0x0B: {   // input status: AL FFh when a key waits
      Regs q;
      q.ax = 0x0100;
      k.pc.Int(0x16, q);
      if (!q.Zero() && IsBreak(q.ax)) {
        Regs t;
        t.ax = 0;
        k.pc.Int(0x16, t);
        if (!HandleBreak()) {
          r.set_al(0);
          break;
        }
        q.SetZero(true);
      }
      r.set_al(q.Zero() && k.pending_scan == 0 ? 0x00 : 0xFF);
      break;
    }
    case 0x0C: {   // flush the keyboard buffer, then input function AL
      Mem().Write16(kBdaSeg, kBdaKbdHead, Mem().Read16(kBdaSeg, kBdaKbdTail));
      k.pending_scan = 0;
      uint8_t f = r.al();
      if (f == 0x01 || f == 0x06 || f == 0x07 || f == 0x08 || f == 0x0A) {
        r.set_ah(f);
        Dispatch21(r);
      }
      break;
    }
    case 0x0D:   // disk reset
      break;
    case 0x0E:   // select drive DL (0 = A:); AL = number of logical drives
      fs.SetCurrentDrive(r.dl());
      r.set_al(static_cast<uint8_t>(LogicalDrives()));
      WriteCds();
      break;
    case 0x19:   // current drive
      r.set_al(static_cast<uint8_t>(fs.CurrentDrive()));
      break;
    case 0x1A:   // set DTA
      k.dta = FarPtr{r.dx, r.ds};
      break;
    case 0x25:   // set vector AL to DS:DX
      k.pc.SetVector(r.al(), FarPtr{r.dx, r.ds});
      break;
    case 0x2A: {   // date: CX year, DH month, DL day, AL day of week
      LocalTime t = ToLocal(k.tz, k.pc.machine().CalendarSeconds());
      r.cx = static_cast<uint16_t>(t.year);
      r.dx = static_cast<uint16_t>((t.month << 8) | t.day);
      r.set_al(static_cast<uint8_t>(t.wday));
      break;
    }
    case 0x2B:   // set date: the clock is the machine's
    case 0x2D:
      r.set_al(0xFF);
      break;
    case 0x2C: {   // time: CH hour, CL minute, DH second, DL hundredths
      int64_t ns = k.pc.machine().CalendarNs();
      LocalTime t = ToLocal(k.tz, ns / sim::kNsPerSec);
      r.cx = static_cast<uint16_t>((t.hour << 8) | t.minute);
      r.dx = static_cast<uint16_t>((t.second << 8) | ((ns % sim::kNsPerSec) / 10'000'000));
      break;
    }
    case 0x2F:   // get DTA in ES:BX
      r.es = k.dta.seg;
      r.bx = k.dta.off;
      break;
    case 0x30:   // version: AL major, AH minor, BH OEM
      r.ax = static_cast<uint16_t>((k.cfg.version_minor << 8) | k.cfg.version_major);
      r.bx = 0xFF00;
      r.cx = 0;
      break;
    case 0x31:   // terminate and stay resident, DX paragraphs
      Terminate(r.al(), 3, true, r.dx);
      break;
    case 0x33:   // Ctrl-Break checking; 05h boot drive
      if (r.al() == 0x00) r.set_dl(k.break_check ? 1 : 0);
      else if (r.al() == 0x01) k.break_check = r.dl() != 0;
      else if (r.al() == 0x05) r.set_dl(static_cast<uint8_t>(k.cfg.boot_drive + 1));
      break;
    case 0x34:   // ES:BX -> InDOS
      r.es = kSdaSeg;
      r.bx = kSdaInDos;
      break;
    case 0x35: {   // get vector AL in ES:BX
      FarPtr v = k.pc.GetVector(r.al());
      r.es = v.seg;
      r.bx = v.off;
      break;
    }
    case 0x36: {   // free space of drive DL (0 default): AX spc (FFFFh bad drive), BX, CX, DX
      int d = r.dl() == 0 ? fs.CurrentDrive() : r.dl() - 1;
      uint16_t spc, avail, bps, total;
      DosErr e = WithCritical(d, false, [&] { return fs.FreeSpace(d, &spc, &avail, &bps, &total); });
      if (e) {
        r.ax = 0xFFFF;
        break;
      }
      r.ax = spc;
      r.bx = avail;
      r.cx = bps;
      r.dx = total;
      break;
    }
    case 0x39:   // mkdir DS:DX
    case 0x3A:   // rmdir
    case 0x3B:   // chdir
    case 0x41: {   // delete
      std::string p = Str(r.ds, r.dx);
      uint8_t f = r.ah();
      DosErr e = WithCritical(DriveOf(p), f != 0x3B, [&] {
        if (f != 0x3B) {
          if (DosErr x = Injected(fault::Site::kDosNames, p, f)) return x;
        }
        return f == 0x39 ? fs.MkDir(p) : f == 0x3A ? fs.RmDir(p) : f == 0x3B ? fs.ChDir(p) : fs.Delete(p);
      });
      if (e) return Fail(r, e);
      if (f == 0x3B) WriteCds();
      return Ok(r);
    }
    case 0x3C:   // create DS:DX with attributes CX
    case 0x5B:   // create new
    case 0x3D: {   // open DS:DX with mode AL
      std::string p = Str(r.ds, r.dx);
      int s = -1;
      uint8_t f = r.ah();
      DosErr e = WithCritical(DriveOf(p), f != 0x3D, [&] {
        if (DosErr x = Injected(f == 0x3D ? fault::Site::kDosOpen : fault::Site::kDosCreate, p, f)) return x;
        return f == 0x3D ? fs.Open(p, r.al(), k.current_psp, &s)
                         : fs.Create(p, static_cast<uint8_t>(r.cx), k.current_psp, f == 0x5B, &s);
      });
      if (e) return Fail(r, e);
      uint16_t h;
      if ((e = NewHandle(s, &h))) {
        fs.Close(s);
        return Fail(r, e);
      }
      r.ax = h;
      return Ok(r);
    }
    case 0x3E: {   // close BX
      DosErr e = CloseHandle(k.current_psp, r.bx);
      if (e) return Fail(r, e);
      return Ok(r);
    }
    case 0x3F: return DoRead(r);    // read BX, CX bytes to DS:DX
    case 0x40: return DoWrite(r);   // write (CX = 0 sets the size)
    case 0x42: {   // seek BX, AL whence, CX:DX offset -> DX:AX
      int s = SftOf(r.bx);
      if (s < 0) return Fail(r, kErrInvalidHandle);
      uint32_t pos;
      DosErr e = fs.Seek(s, r.al(), static_cast<int32_t>((static_cast<uint32_t>(r.cx) << 16) | r.dx), &pos);
      if (e) return Fail(r, e);
      r.ax = static_cast<uint16_t>(pos);
      r.dx = static_cast<uint16_t>(pos >> 16);
      return Ok(r);
    }
    case 0x43: {   // attributes of DS:DX: AL 0 get (CX), 1 set CX
      std::string p = Str(r.ds, r.dx);
      uint8_t a = 0;
      bool set = r.al() == 0x01;
      if (r.al() > 1) return Fail(r, kErrInvalidFunction);
      DosErr e = WithCritical(DriveOf(p), set, [&] {
        if (set) {
          if (DosErr x = Injected(fault::Site::kDosNames, p, 0x43)) return x;
        }
        return set ? fs.SetAttr(p, static_cast<uint8_t>(r.cx)) : fs.GetAttr(p, &a); });
      if (e) return Fail(r, e);
      if (!set) r.cx = a;
      return Ok(r);
    }
    case 0x44: {   // IOCTL
      switch (r.al()) {
        case 0x00: {   // device information of handle BX
          int s = SftOf(r.bx);
          if (s < 0) return Fail(r, kErrInvalidHandle);
          Device d = fs.DeviceOf(s);
          if (d == Device::kCon) r.dx = 0x80D3;
          else if (d != Device::kNone) r.dx = 0x8084;
          else r.dx = static_cast<uint16_t>(fs.CurrentDrive() & 0x3F);
          r.ax = r.dx;
          return Ok(r);
        }
        case 0x01: return Ok(r);
        case 0x08: {   // removable? AX 0 removable, 1 fixed
          int d = r.bl() == 0 ? fs.CurrentDrive() : r.bl() - 1;
          if (!fs.DriveExists(d)) return Fail(r, kErrInvalidDrive);
          r.ax = fs.Drive(d).kind == DriveKind::kRemovable ? 0 : 1;
          return Ok(r);
        }
        case 0x09: {   // remote drive? DX bit 12 remote, bit 15 SUBST
          int d = r.bl() == 0 ? fs.CurrentDrive() : r.bl() - 1;
          if (!fs.DriveExists(d)) return Fail(r, kErrInvalidDrive);
          DriveKind kind = fs.Drive(d).kind;
          r.dx = kind == DriveKind::kNetwork ? 0x1000 : (kind == DriveKind::kSubst ? 0x8000 : 0x0000);
          return Ok(r);
        }
        case 0x0E:   // logical drive map: one letter per drive
          r.set_al(0);
          return Ok(r);
        default:
          return Fail(r, kErrInvalidFunction);
      }
    }
    case 0x45: {   // duplicate handle BX -> AX
      int s = SftOf(r.bx);
      if (s < 0) return Fail(r, kErrInvalidHandle);
      uint16_t h;
      if (DosErr e = NewHandle(s, &h)) return Fail(r, e);
      fs.AddRef(s);
      r.ax = h;
      return Ok(r);
    }
    case 0x46: {   // force handle CX to BX's file
      int s = SftOf(r.bx);
      if (s < 0 || r.cx >= kJftEntries) return Fail(r, kErrInvalidHandle);
      if (SftOf(r.cx) >= 0) CloseHandle(k.current_psp, r.cx);
      fs.AddRef(s);
      Mem().Write8(k.current_psp, static_cast<uint16_t>(kPspJft + r.cx), static_cast<uint8_t>(s));
      return Ok(r);
    }
    case 0x47: {   // current directory of drive DL (0 default) to DS:SI
      int d = r.dl() == 0 ? fs.CurrentDrive() : r.dl() - 1;
      std::string cwd;
      if (DosErr e = fs.GetCurrentDir(d, &cwd)) return Fail(r, e);
      Mem().WriteString(r.ds, r.si, cwd.substr(0, 63));
      r.ax = 0x0100;
      return Ok(r);
    }
    case 0x48: {   // allocate BX paragraphs -> AX, or BX = largest
      uint16_t seg, largest;
      DosErr e = MemAlloc(r.bx, k.current_psp, &seg, &largest);
      if (e) {
        r.bx = largest;
        return Fail(r, e);
      }
      r.ax = seg;
      return Ok(r);
    }
    case 0x49: {   // free ES
      if (DosErr e = MemFree(r.es)) return Fail(r, e);
      McbCoalesce();
      return Ok(r);
    }
    case 0x4A: {   // resize ES to BX
      uint16_t largest = 0;
      if (DosErr e = MemResize(r.es, r.bx, &largest)) {
        r.bx = largest;
        return Fail(r, e);
      }
      return Ok(r);
    }
    case 0x4B: {   // EXEC: DS:DX program, ES:BX parameter block
      if (r.al() != 0x00) return Fail(r, kErrInvalidFunction);
      std::string p = Str(r.ds, r.dx);
      uint16_t env = Mem().Read16(r.es, r.bx);
      FarPtr tail_ptr = Mem().ReadFar(r.es, static_cast<uint16_t>(r.bx + 2));
      uint8_t len = Mem().Read8(tail_ptr.seg, tail_ptr.off);
      std::string tail;
      for (uint8_t i = 0; i < len && i < 126; ++i) {
        uint8_t c = Mem().Read8(tail_ptr.seg, static_cast<uint16_t>(tail_ptr.off + 1 + i));
        if (c == '\r') break;
        tail.push_back(static_cast<char>(c));
      }
      DosErr e = Exec(p, env, tail);
      if (e) return Fail(r, e);
      return Ok(r);
    }
    case 0x4C:   // terminate with code AL
      Terminate(r.al(), 0, false, 0);
      break;
    case 0x4D:   // exit code of the last child
      r.ax = k.last_exit;
      k.last_exit = 0;
      return Ok(r);
    case 0x4E: {   // find first DS:DX, attribute CX, into the DTA
      std::string p = Str(r.ds, r.dx);
      std::span<uint8_t> rec = Mem().Span(k.dta.seg, k.dta.off, kFindRecordSize);
      DosErr e = WithCritical(DriveOf(p), false, [&] {
        if (DosErr x = Injected(fault::Site::kDosFind, p, 0x4E)) return x;
        return fs.FindFirst(p, static_cast<uint8_t>(r.cx), rec);
      });
      if (e) return Fail(r, e);
      r.ax = 0;
      return Ok(r);
    }
    case 0x4F: {   // find next from the DTA
      std::span<uint8_t> rec = Mem().Span(k.dta.seg, k.dta.off, kFindRecordSize);
      int d = rec.size() > 0 && rec[0] > 0 ? rec[0] - 1 : fs.CurrentDrive();
      DosErr e = WithCritical(d, false, [&] { return fs.FindNext(rec); });
      if (e) return Fail(r, e);
      r.ax = 0;
      return Ok(r);
    }
    case 0x50:   // set current PSP
      k.current_psp = r.bx;
      break;
    case 0x55: {   // create a child PSP at DX (memory top SI); it becomes the current PSP
      const uint16_t parent = k.current_psp;
      BuildPsp(r.dx, parent, Mem().Read16(parent, kPspEnv), r.si, "");
      for (uint16_t h = 0; h < kJftEntries; ++h) {   // inherited handles, as EXEC passes them
        int s = SftOf(h);
        if (s < 0 || (fs.OpenMode(s) & kOpenNoInherit)) continue;
        fs.AddRef(s);
        Mem().Write8(r.dx, static_cast<uint16_t>(kPspJft + h), static_cast<uint8_t>(s));
      }
      k.current_psp = r.dx;
      break;
    }
    case 0x51:   // get current PSP
    case 0x62:
      r.bx = k.current_psp;
      break;
    case 0x52:   // List of Lists in ES:BX
      WriteCds();
      r.es = kLolSeg;
      r.bx = kLolOff;
      break;
    case 0x56: {   // rename DS:DX to ES:DI
      std::string a = Str(r.ds, r.dx), b = Str(r.es, r.di);
      DosErr e = WithCritical(DriveOf(a), true, [&] {
        if (DosErr x = Injected(fault::Site::kDosNames, a, 0x56)) return x;
        return fs.Rename(a, b);
      });
      if (e) return Fail(r, e);
      return Ok(r);
    }
    case 0x60: {   // truename: the full upper-case path of DS:SI into ES:DI (128 bytes)
      ResolvedPath rp;
      if (DosErr e = fs.Resolve(Str(r.ds, r.si), true, &rp)) return Fail(r, e);
      if (rp.dos_path.size() > 127) return Fail(r, kErrPathNotFound);
      Mem().WriteString(r.es, r.di, rp.dos_path);
      return Ok(r);
    }
    case 0x57: {   // file time of BX: AL 0 get (CX time, DX date), 1 set
      int s = SftOf(r.bx);
      if (s < 0) return Fail(r, kErrInvalidHandle);
      if (r.al() == 0x00) {
        uint16_t date, time;
        if (DosErr e = fs.GetFileTime(s, &date, &time)) return Fail(r, e);
        r.cx = time;
        r.dx = date;
        return Ok(r);
      }
      if (r.al() == 0x01) {
        if (DosErr e = fs.SetFileTime(s, r.dx, r.cx)) return Fail(r, e);
        return Ok(r);
      }
      return Fail(r, kErrInvalidFunction);
    }
    case 0x59:   // extended error
      r.ax = k.last_error;
      r.bx = 0x0101;
      r.cx = 0x0100;
      break;
    case 0x5D:   // 06h: swappable data area in DS:SI, sizes in CX and DX
      if (r.al() != 0x06) return Fail(r, kErrInvalidFunction);
      r.ds = kSdaSeg;
      r.si = 0;
      r.cx = kSdaSize;
      r.dx = 0x0010;
      return Ok(r);
    case 0x69: {   // 00h: serial number of drive BL (0 default) into DS:DX
      if (r.al() != 0x00) return Fail(r, kErrInvalidFunction);
      int d = r.bl() == 0 ? fs.CurrentDrive() : r.bl() - 1;
      if (!fs.DriveExists(d)) return Fail(r, kErrInvalidDrive);
      uint16_t spc, avail, bps, total;
      DosErr e = WithCritical(d, false, [&] { return fs.FreeSpace(d, &spc, &avail, &bps, &total); });
      if (e) return Fail(r, e);
      const DriveConfig& dc = fs.Drive(d);
      uint32_t serial = dc.serial;
      if (serial == 0) {
        uint32_t h = 0x811C9DC5u;   // FNV-1a over the letter and the label
        for (char c : std::string(1, static_cast<char>('A' + d)) + dc.label) h = (h ^ static_cast<uint8_t>(c)) * 0x01000193u;
        serial = h;
      }
      // Info level word, serial, label (11 bytes, blank padded), file system type (8 bytes).
      Mem().Write16(r.ds, r.dx, 0);
      Mem().Write32(r.ds, static_cast<uint16_t>(r.dx + 2), serial);
      std::string label = (dc.label.empty() ? std::string("NO NAME") : dc.label.substr(0, 11));
      label.resize(11, ' ');
      const std::string tail = label + "FAT16   ";
      for (size_t i = 0; i < tail.size(); ++i) Mem().Write8(r.ds, static_cast<uint16_t>(r.dx + 6 + i), static_cast<uint8_t>(tail[i]));
      return Ok(r);
    }
    case 0x68: {   // commit BX
      int s = SftOf(r.bx);
      if (s < 0) return Fail(r, kErrInvalidHandle);
      fs.Commit(s);
      return Ok(r);
    }
    default:
      return Fail(r, kErrInvalidFunction);
  }
}

void Int21Handler(Regs& r) {
  K().pc.Sti();
  SetInDos(static_cast<uint8_t>(InDos() + 1));
  Dispatch21(r);
  if (InDos() > 0) SetInDos(static_cast<uint8_t>(InDos() - 1));
}

}  // namespace

// --- Public API ------------------------------------------------------------------------------------

void KernelInstall(Pc& pc, const DosConfig& cfg) {
  t_kernel = std::make_unique<Kernel>(pc, cfg);
  Kernel& k = K();
  for (int d = 0; d < kMaxDrives; ++d) {
    if (cfg.drives[d].kind != DriveKind::kNone) k.fs.SetDrive(d, cfg.drives[d]);
  }
  k.fs.SetCurrentDrive(cfg.boot_drive);
  Mem().Fill(kSdaSeg, 0, kSdaSize, 0);
  McbWrite(kFirstMcbSeg, 'Z', 0, static_cast<uint16_t>(MemTop() - kFirstMcbSeg - 1));
  // DOS's own handlers. INT 23h and 24h defaults: abort (the interpreter installs its own).
  pc.SetVector(0x21, pc.RegisterHandler(kDosCodeSeg, [](Regs& r) { Int21Handler(r); }));
  pc.SetVector(0x20, pc.RegisterHandler(kDosCodeSeg, [](Regs&) { Terminate(0, 0, false, 0); }));
  pc.SetVector(0x22, pc.RegisterHandler(kDosCodeSeg, [](Regs&) {}));
  pc.SetVector(0x23, pc.RegisterHandler(kDosCodeSeg, [](Regs& r) { r.SetCarry(true); }));
  pc.SetVector(0x24, pc.RegisterHandler(kDosCodeSeg, [](Regs& r) { r.set_al(3); }));
  // The idle interrupt: a caller with interrupts on is a program (or DOS itself) with nothing
  // to do, so the machine sleeps until its next tick or event, as a HLT would.
  pc.SetVector(0x28, pc.RegisterHandler(kDosCodeSeg, [&pc](Regs& r) {
    if (!r.Interrupt() || pc.machine().InInterrupt()) return;
    pc.machine().Enable();
    pc.machine().IdlePoll();
  }));
  pc.SetVector(0x2F, pc.RegisterHandler(kDosCodeSeg, [](Regs&) {}));
  pc.SetVector(0x1B, pc.RegisterHandler(kDosCodeSeg, [](Regs&) {}));
  WriteCds();
}

void KernelRemove() { t_kernel.reset(); }
bool KernelInstalled() { return t_kernel != nullptr; }

void RegisterProgram(std::string_view name, ProgramEntry entry) { t_programs[Upper(name)] = std::move(entry); }

uint16_t CreatePrimaryProcess(std::string_view path, const std::vector<std::string>& env) {
  Kernel& k = K();
  uint16_t env_seg, psp, largest;
  uint16_t env_paras = static_cast<uint16_t>((k.cfg.env_bytes + 15) / 16);
  MemAlloc(env_paras, kMcbOwnerDos, &env_seg, &largest);
  MemAlloc(0x0100, kMcbOwnerDos, &psp, &largest);
  Mem().Write16(static_cast<uint16_t>(env_seg - 1), kMcbOwner, psp);
  Mem().Write16(static_cast<uint16_t>(psp - 1), kMcbOwner, psp);
  McbName(static_cast<uint16_t>(psp - 1), "COMMAND");
  Mem().Fill(env_seg, 0, k.cfg.env_bytes, 0);
  std::vector<uint8_t> bytes = EnvBytes(env, path);
  Mem().WriteBytes(env_seg, 0, std::span<const uint8_t>(bytes.data(), std::min<size_t>(bytes.size(), k.cfg.env_bytes)));
  BuildPsp(psp, psp, env_seg, static_cast<uint16_t>(psp + 0x100), "");
  int con = k.fs.OpenDevice(Device::kCon, psp);
  k.fs.AddRef(con);
  k.fs.AddRef(con);
  for (uint16_t h = 0; h < 3; ++h) Mem().Write8(psp, static_cast<uint16_t>(kPspJft + h), static_cast<uint8_t>(con));
  Mem().Write8(psp, kPspJft + 3, static_cast<uint8_t>(k.fs.OpenDevice(Device::kAux, psp)));
  Mem().Write8(psp, kPspJft + 4, static_cast<uint8_t>(k.fs.OpenDevice(Device::kPrn, psp)));
  auto p = std::make_shared<Process>();
  p->serial = k.next_serial++;
  p->psp = psp;
  p->parent = 0;
  p->args.psp = psp;
  p->args.path = std::string(path);
  k.procs[psp] = p;
  k.current_psp = psp;
  k.dta = FarPtr{0x0080, psp};
  return psp;
}

uint16_t CurrentPsp() { return K().current_psp; }

uint64_t ProcessSerial(uint16_t psp) {
  auto it = K().procs.find(psp);
  return it == K().procs.end() ? 0 : it->second->serial;
}
uint16_t LastExitCode() { return K().last_exit; }

bool TakeBreakAbort() {
  bool b = K().break_abort;
  K().break_abort = false;
  return b;
}

std::vector<std::string> ReadEnvironment(uint16_t env_seg, std::string* program_path) {
  std::vector<std::string> vars;
  uint16_t off = 0;
  while (off < 0x7FFF) {
    std::string v = Mem().ReadString(env_seg, off, 0x7FFF);
    off = static_cast<uint16_t>(off + v.size() + 1);
    if (v.empty()) break;
    vars.push_back(v);
  }
  if (program_path) {
    program_path->clear();
    if (Mem().Read16(env_seg, off) >= 1) *program_path = Mem().ReadString(env_seg, static_cast<uint16_t>(off + 2), 128);
  }
  return vars;
}

bool WriteEnvironment(uint16_t env_seg, const std::vector<std::string>& vars) {
  std::string path;
  ReadEnvironment(env_seg, &path);
  uint16_t size = static_cast<uint16_t>(Mem().Read16(static_cast<uint16_t>(env_seg - 1), kMcbSize) * 16);
  std::vector<uint8_t> b = EnvBytes(vars, path);
  if (b.size() > size) return false;
  Mem().Fill(env_seg, 0, size, 0);
  Mem().WriteBytes(env_seg, 0, b);
  return true;
}

Fs& KernelFs() { return K().fs; }
const TimeZone& LocalZone() { return K().tz; }
void SetLocalZone(const TimeZone& tz) { K().tz = tz; }
const DosConfig& KernelConfig() { return K().cfg; }
void SetVersion(uint8_t major, uint8_t minor) {
  K().cfg.version_major = major;
  K().cfg.version_minor = minor;
  WriteCds();
}
void RefreshDosTables() { WriteCds(); }
void Int21(Regs& r) { K().pc.Int(0x21, r); }

}  // namespace dos
