// The DOS side over the DOS machine's INT 21h (see dos_machine.h).
#include "platform/win16/dos_machine.h"

#include <cstring>

#include "platform/dos/kernel/find_record.h"
#include "platform/dos/kernel/kernel.h"

#include <algorithm>
#include <vector>

#include "platform/dos/kernel/kernel.h"
#include "platform/dos/kernel/layout.h"
#include "platform/dos/pc/pc.h"

namespace win {

namespace {

// The transfer buffer: a path at 0 (128 bytes), data from 128 on.
constexpr uint16_t kXferParas = 0x0400;          // 16 KB
constexpr uint16_t kNameOff = 0x0000;
// Equal to kDataOff: the name area ends where the data begins, so the two change together.
constexpr uint16_t kNameMax = 128;
constexpr uint16_t kDataOff = 0x0080;
// 16384 - 128 = 16256 bytes, the most that one read or write call can carry.
constexpr uint16_t kDataMax = kXferParas * 16 - kDataOff;
constexpr uint16_t kPspParas = 0x0010;           // a task's PSP, 256 bytes
constexpr int kErrDiskFull = 39;                 // a write that came back short

dos::Memory& Mem() { return dos::ThisPc()->mem(); }

// INT 21h; returns 0 or the DOS error in AX.
int Call(dos::Regs& r) {
  dos::Int21(r);
  // Carry with AX at 0 is turned into 1, so a failure can't pass for success.
  return r.Carry() ? (r.ax ? r.ax : 1) : 0;
}

// Function 51h gives the segment of the current PSP in BX.
uint16_t CurrentPsp() {
  dos::Regs r;
  r.ax = 0x5100;
  dos::Int21(r);
  return r.bx;
}

// The current PSP decides whose handle table DOS uses and who owns newly allocated memory, so
// every switch here has to be paired with a way back.
void SetPsp(uint16_t psp) {
  dos::Regs r;
  r.ax = 0x5000;
  r.bx = psp;
  dos::Int21(r);
}

}  // namespace

// When the allocation fails xfer_seg_ stays 0 and ok() is false; the methods that pass data
// through the buffer test that first.
MachineDos::MachineDos() {
  base_psp_ = CurrentPsp();
  dos::Regs r;
  r.ax = 0x4800;
  r.bx = kXferParas;
  if (Call(r) == 0) xfer_seg_ = r.ax;
}

MachineDos::~MachineDos() {
  SetPsp(base_psp_);
  if (xfer_seg_) {
    dos::Regs r;
    r.ax = 0x4900;
    r.es = xfer_seg_;
    dos::Int21(r);
  }
}

int MachineDos::PutName(std::string_view path) {
  // 127 characters at most, which leaves one byte of the name area for the terminator.
  if (path.size() >= kNameMax) return dos::kErrPathNotFound;
  Mem().WriteString(xfer_seg_, kNameOff, path);
  return 0;
}

bool MachineDos::FullPath(std::string_view path, std::string* full) {
  // A name with a colon after more than a letter ("SYS:\\DIR", "FS1/SYS:DIR") is no DOS
  // path: whoever serves it (the network shell) turns it into one through INT 21h 60h.
  const size_t colon = path.find(':');
  // "SYS:\DIR" has its colon at 3 and goes this way; "C:\DIR" has it at 1 and does not. A
  // backslash before the colon also rules it out.
  if (colon != std::string_view::npos && colon > 1 && path.substr(0, colon).find('\\') == std::string_view::npos) {
    if (PutName(path) != 0) return false;
    dos::Regs t;
    t.ax = 0x6000;
    t.ds = t.es = xfer_seg_;
    t.si = kNameOff;
    // The answer goes to the data area, so the name being translated is not overwritten while DOS
    // reads it.
    t.di = kDataOff;
    if (Call(t) != 0) return false;
    *full = Mem().ReadString(xfer_seg_, kDataOff, kNameMax);
    return true;
  }
  int drive;
  if (path.size() >= 2 && path[1] == ':') {
    // Setting bit 0x20 folds the letter to lower case: 'C' and 'c' both give 2.
    drive = (path[0] | 0x20) - 'a';
  } else {
    dos::Regs r;
    r.ax = 0x1900;
    dos::Int21(r);
    drive = r.al();
  }
  if (drive < 0 || drive >= dos::kMaxDrives) return false;
  std::string cwd = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  dos::Regs r;
  r.ax = 0x4700;
  // Function 47h counts drives from 1, with 0 for the default drive, while 19h counts from 0.
  r.dx = static_cast<uint16_t>(drive + 1);
  r.ds = xfer_seg_;
  r.si = kDataOff;
  // DOS returns the path without drive or leading backslash, hence the prefix built above. If the
  // call fails, the name is resolved against the drive's root.
  if (Call(r) == 0) cwd += Mem().ReadString(xfer_seg_, kDataOff, 64);
  return FullDosPath(cwd, path, full);
}

// Appends to both lists without clearing them. An empty directory gives 0 and adds nothing.
int MachineDos::ListDirectory(std::string_view dir, std::vector<std::string>* subdirs,
                              std::vector<std::string>* files) {
  std::string full;
  if (!ok() || !FullPath(dir, &full)) return dos::kErrPathNotFound;
  // A root such as "C:\" already ends in a backslash; other full paths do not.
  if (full.back() != '\\') full += '\\';
  if (int err = PutName(full + "*.*")) return err;
  // Through INT 21h, as a program searches (a network drive's server sees the search): the
  // record goes to the transfer buffer, the task's own DTA comes back after.
  dos::Regs g;
  g.ax = 0x2F00;
  dos::Int21(g);
  const uint16_t dta_seg = g.es, dta_off = g.bx;
  dos::Regs d;
  d.ax = 0x1A00;
  d.ds = xfer_seg_;
  d.dx = kDataOff;
  dos::Int21(d);
  dos::Regs f;
  f.ax = 0x4E00;
  // This attribute adds directories to the ordinary files found; hidden and system entries are
  // left out.
  f.cx = dos::kAttrDirectory;
  f.ds = xfer_seg_;
  f.dx = kNameOff;
  int e = Call(f);
  const int first = e;
  uint8_t rec[dos::kFindRecordSize] = {};
  for (; e == 0;) {
    // The record in the buffer also holds the state that 4Fh continues from, so nothing in this
    // loop may use the data area until the search is over.
    Mem().ReadBytes(xfer_seg_, kDataOff, rec);
    const char* name = reinterpret_cast<const char*>(rec + dos::kFindName);
    // The length is bounded by the field, so a name that fills it without a NUL is still read
    // correctly.
    const std::string n(name, strnlen(name, dos::kFindNameLen));
    if (n != "." && n != "..") (rec[dos::kFindAttr] & dos::kAttrDirectory ? subdirs : files)->push_back(n);
    dos::Regs next;
    next.ax = 0x4F00;
    e = Call(next);
  }
  dos::Regs back;
  back.ax = 0x1A00;
  back.ds = dta_seg;
  back.dx = dta_off;
  dos::Int21(back);
  // Only the first call's error matters, as an error from 4Fh is how the search normally ends. A
  // first search that finds no match counts as an empty directory.
  return first == dos::kErrPathNotFound ? first : 0;
}

// Looks the file up by asking for its attributes (4300h), without opening it. Wildcards and
// directories are reported as file not found.
int MachineDos::FindFile(std::string_view path, std::string* full_path) {
  std::string full;
  if (!ok() || !FullPath(path, &full)) return dos::kErrPathNotFound;
  if (full.find_first_of("*?") != std::string::npos) return dos::kErrFileNotFound;
  if (int err = PutName(full)) return err;
  dos::Regs r;
  r.ax = 0x4300;
  r.ds = xfer_seg_;
  r.dx = kNameOff;
  if (int err = Call(r)) return err;
  if (r.cx & dos::kAttrDirectory) return dos::kErrFileNotFound;
  if (full_path) *full_path = full;
  return 0;
}

int MachineDos::ReadFile(std::string_view path, std::string* content, std::string* full_path) {
  std::string full;
  if (!ok() || !FullPath(path, &full)) return dos::kErrPathNotFound;
  int h = -1;
  if (int err = Open(full, dos::kAccessRead, &h)) return err;
  std::string text;
  int err = 0;
  char buf[4096];
  for (;;) {
    size_t n = 0;
    // A read of 0 bytes is the end of the file: 10000 bytes arrive as 4096, 4096, 1808 and then 0.
    if ((err = Read(h, buf, sizeof buf, &n)) != 0 || n == 0) break;
    text.append(buf, n);
  }
  // Closed before the error is looked at, so a failed read leaves no handle open. The outputs are
  // set only once the whole file has been read.
  Close(h);
  if (err) return err;
  if (content) *content = std::move(text);
  if (full_path) *full_path = full;
  return 0;
}

int MachineDos::WriteFile(std::string_view path, std::string_view content) {
  int h = -1;
  if (int err = Create(path, 0, &h)) return err;
  size_t n = 0;
  // Create has already left the file empty, so empty content needs no write.
  int err = content.empty() ? 0 : Write(h, content.data(), content.size(), &n);
  // DOS reports a full disk as a successful but short write, so the count has to be compared.
  if (!err && n != content.size()) err = kErrDiskFull;
  const int cerr = Close(h);
  // The first error wins; a failure to close is reported when the write itself went well.
  return err ? err : cerr;
}

int MachineDos::Open(std::string_view path, uint8_t mode, int* handle) {
  if (!ok()) return dos::kErrInsufficientMemory;
  if (int err = PutName(path)) return err;
  dos::Regs r;
  r.ax = static_cast<uint16_t>(0x3D00 | mode);
  r.ds = xfer_seg_;
  r.dx = kNameOff;
  if (int err = Call(r)) return err;
  *handle = r.ax;
  return 0;
}

int MachineDos::Create(std::string_view path, uint8_t attr, int* handle) {
  if (!ok()) return dos::kErrInsufficientMemory;
  if (int err = PutName(path)) return err;
  dos::Regs r;
  // Function 3Ch also truncates a file that already exists.
  r.ax = 0x3C00;
  r.cx = attr;
  r.ds = xfer_seg_;
  r.dx = kNameOff;
  if (int err = Call(r)) return err;
  *handle = r.ax;
  return 0;
}

// Splits the request into pieces that fit the buffer: 40000 bytes become 16256, 16256 and 7488. On
// an error *done still counts the pieces that arrived before it.
int MachineDos::Read(int handle, void* buffer, size_t size, size_t* done) {
  *done = 0;
  if (!ok()) return dos::kErrInvalidHandle;
  auto* out = static_cast<uint8_t*>(buffer);
  while (*done < size) {
    const uint16_t ask = static_cast<uint16_t>(std::min<size_t>(size - *done, kDataMax));
    dos::Regs r;
    r.ax = 0x3F00;
    r.bx = static_cast<uint16_t>(handle);
    r.cx = ask;
    r.ds = xfer_seg_;
    r.dx = kDataOff;
    if (int err = Call(r)) return err;
    Mem().ReadBytes(xfer_seg_, kDataOff, std::span<uint8_t>(out + *done, r.ax));
    *done += r.ax;
    // Fewer bytes than asked for means the end of the file, or one line from a device such as the
    // console, so asking again would be wrong.
    if (r.ax < ask) break;
  }
  return 0;
}

int MachineDos::Write(int handle, const void* data, size_t size, size_t* done) {
  *done = 0;
  if (!ok()) return dos::kErrInvalidHandle;
  const auto* in = static_cast<const uint8_t*>(data);
  // The test comes last so that a size of 0 still makes one call: DOS takes a write of 0 bytes as
  // setting the file's length to the current position.
  do {
    const uint16_t put = static_cast<uint16_t>(std::min<size_t>(size - *done, kDataMax));
    Mem().WriteBytes(xfer_seg_, kDataOff, std::span<const uint8_t>(in + *done, put));
    dos::Regs r;
    r.ax = 0x4000;
    r.bx = static_cast<uint16_t>(handle);
    r.cx = put;
    r.ds = xfer_seg_;
    r.dx = kDataOff;
    if (int err = Call(r)) return err;
    *done += r.ax;
    if (r.ax < put) break;   // the disk is full
  } while (*done < size);
  return 0;
}

int MachineDos::Seek(int handle, int whence, int32_t offset, uint32_t* position) {
  dos::Regs r;
  r.ax = static_cast<uint16_t>(0x4200 | (whence & 0xFF));
  r.bx = static_cast<uint16_t>(handle);
  // The offset travels as CX:DX in two's complement, so -2 is FFFF:FFFE. The new position comes
  // back as DX:AX.
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  if (int err = Call(r)) return err;
  *position = static_cast<uint32_t>(r.dx) << 16 | r.ax;
  return 0;
}

int MachineDos::Close(int handle) {
  dos::Regs r;
  r.ax = 0x3E00;
  r.bx = static_cast<uint16_t>(handle);
  return Call(r);
}

int MachineDos::Delete(std::string_view path) {
  if (!ok()) return dos::kErrInsufficientMemory;
  if (int err = PutName(path)) return err;
  dos::Regs r;
  r.ax = 0x4100;
  r.ds = xfer_seg_;
  r.dx = kNameOff;
  return Call(r);
}

// --- Task contexts ------------------------------------------------------------------------------

uint16_t MachineDos::NewTaskContext() {
  // Returns the new PSP's segment, or 0 when there is no memory; the caller's PSP is put back
  // either way.
  const uint16_t current = CurrentPsp();
  SetPsp(base_psp_);   // every task's PSP is a child of WIN's
  dos::Regs r;
  // Allocated while the base PSP is current, so DOS records WIN as the owner and not the task that
  // happened to be running.
  r.ax = 0x4800;
  r.bx = kPspParas;
  uint16_t psp = 0;
  if (Call(r) == 0) {
    psp = r.ax;
    dos::Regs c;
    c.ax = 0x5500;
    c.dx = psp;
    // SI is the memory top stored in the new PSP, here the end of its own block: a PSP at 2000h
    // gets 2010h.
    c.si = static_cast<uint16_t>(psp + kPspParas);
    dos::Int21(c);
  }
  SetPsp(current);
  return psp;
}

// Context 0 stands for WIN's own PSP.
void MachineDos::EnterTaskContext(uint16_t context) { SetPsp(context ? context : base_psp_); }

void MachineDos::EndTaskContext(uint16_t context) {
  if (!context) return;
  const uint16_t current = CurrentPsp();
  // Handles are indexes into the current PSP's table, so the context must be current for Close to
  // reach its files and not another task's.
  SetPsp(context);
  for (uint16_t h = 0; h < dos::kJftEntries; ++h) {
    if (Mem().Read8(context, static_cast<uint16_t>(dos::kPspJft + h)) != dos::kJftClosed) Close(h);
  }
  // A context that ends itself can't stay current, since its memory is freed next; WIN's PSP takes
  // over.
  SetPsp(current == context ? base_psp_ : current);
  dos::Regs r;
  r.ax = 0x4900;
  r.es = context;
  dos::Int21(r);
}

// --- Directories, drives, environment -------------------------------------------------------------

std::string MachineDos::CurrentDirectory() {
  // Asked at every task switch: the drive (19h) and DOS's own upper-case path (47h), as they are.
  if (!ok()) return "C:\\";
  dos::Regs d;
  d.ax = 0x1900;
  dos::Int21(d);
  std::string cwd = std::string(1, static_cast<char>('A' + d.al())) + ":\\";
  dos::Regs r;
  r.ax = 0x4700;
  r.dx = static_cast<uint16_t>(d.al() + 1);
  r.ds = xfer_seg_;
  r.si = kDataOff;
  // If DOS can't give the path, the drive's root is returned.
  if (Call(r) == 0) cwd += Mem().ReadString(xfer_seg_, kDataOff, 64);
  return cwd;
}

int MachineDos::SetCurrentDirectory(std::string_view path) {
  std::string full;
  if (!ok() || !FullPath(path, &full)) return dos::kErrPathNotFound;
  const int drive = full[0] - 'A';
  // 1 is DriveType's answer for a missing drive.
  if (DriveType(drive) <= 1) return dos::kErrInvalidDrive;
  if (int err = PutName(full)) return err;
  dos::Regs r;
  r.ax = 0x3B00;
  r.ds = xfer_seg_;
  r.dx = kNameOff;
  if (int err = Call(r)) return err;
  // Function 3Bh sets a drive's directory without selecting that drive, so 0Eh follows. In this
  // order a failed change leaves the current drive alone.
  dos::Regs d;
  d.ax = 0x0E00;
  d.dx = static_cast<uint16_t>(drive);
  dos::Int21(d);
  return 0;
}

// Takes 0 for A and returns 1 for no drive, 2 removable, 3 fixed and 4 remote. Remote is tested
// first, and a drive that can't answer the removable question counts as fixed.
int MachineDos::DriveType(int drive) {
  if (drive < 0 || drive >= dos::kMaxDrives) return 1;
  dos::Regs r;
  r.ax = 0x4409;
  r.bx = static_cast<uint16_t>(drive + 1);
  if (Call(r)) return 1;                 // no such drive
  if (r.dx & 0x1000) return 4;           // remote
  dos::Regs q;
  q.ax = 0x4408;
  q.bx = static_cast<uint16_t>(drive + 1);
  if (Call(q)) return 3;
  return q.ax == 0 ? 2 : 3;
}

// Builds the usual DOS block, each string with its NUL and one more NUL at the end: A=1 and B=2
// give "A=1\0B=2\0\0".
std::string MachineDos::Environment() {
  const uint16_t env = Mem().Read16(base_psp_, dos::kPspEnv);
  std::string out;
  for (const std::string& v : dos::ReadEnvironment(env)) {
    out += v;
    out.push_back('\0');
  }
  out.push_back('\0');
  return out;
}

}  // namespace win
