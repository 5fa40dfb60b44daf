/*
 * Carries each C library call down to INT 21h: arguments go into registers, names and data pass
 * through a buffer in DOS memory, and a set carry flag becomes -1 plus an error number. Streams
 * sit on the handle functions, which translate text and then use RawRead and RawWrite. The
 * thread's one State holds the buffers, handle modes and streams, told apart by process serial.
 * Since names, data and the find record share one buffer, its contents last only until the next
 * call that fills it.
 */
#include "platform/dos/crt/crt.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/dos/kernel/find_record.h"
#include "platform/dos/kernel/kernel.h"

namespace dos::crt {

// A stream adds just an end flag and an owner to a handle. There is no data buffer, so stream
// calls and handle calls on the same fd can be mixed without a flush.
struct FILE {
  int fd = -1;
  // Set when fgets or fread comes up short, whether from end of file, Ctrl-Z or an error; fseek
  // clears it.
  bool eof = false;
  uint64_t owner = 0;                  // the process (ProcessSerial) that opened it
};

namespace {

// The transfer buffer: names at 0000h and 0100h, a DTA at 0200h, data from 0000h.
constexpr uint16_t kXferParas = 0x0400;   // 16 KB when DOS has it
// 768 bytes still hold the whole layout: the second name begins at 256, and the 43-byte find
// record at 512 ends at 555.
constexpr uint16_t kXferMinParas = 0x0030;   // else the largest block, at least 768 bytes

struct Xbuf {
  uint16_t seg = 0;
  unsigned bytes = 0;
};

// XferBuf returns a reference, so its failure result needs an object that outlives the call.
constexpr Xbuf kNoXbuf{};

struct State {
  // Written on failure and left alone on success, so it means something only right after a call
  // reported an error. It is not kept per process.
  int err = 0;
  // Entries are not erased and the blocks not freed here: DOS takes a program's memory back when
  // it ends, and a later program has another serial, so it cannot find the stale segment.
  std::map<uint64_t, Xbuf> xfer;                 // process -> its transfer buffer
  std::map<std::pair<uint64_t, int>, int> fd_flags;   // (process, handle) -> O_TEXT / O_APPEND
  std::set<FILE*> streams;
  std::string getenv_value;
  unsigned tmp_counter = 0;
};
thread_local State t_crt;

Memory& Mem() { return ThisPc()->mem(); }

// Asked afresh on each use, so the key follows DOS when it switches between parent and child.
uint64_t Me() { return ProcessSerial(CurrentPsp()); }

// The current program's transfer buffer; seg 0 when DOS has no memory left for one.
const Xbuf& XferBuf() {
  const uint64_t me = Me();
  auto it = t_crt.xfer.find(me);
  if (it != t_crt.xfer.end()) return it->second;
  Regs r;
  r.ax = 0x4800;
  r.bx = kXferParas;
  Int21(r);
  Xbuf b;
  if (!r.Carry()) {
    b = Xbuf{r.ax, kXferParas * 16u};
  } else if (r.bx >= kXferMinParas) {
    // When 48h fails it leaves the size of the largest free block in BX, and the second request
    // asks for exactly that. With 0100h paragraphs free, the buffer becomes 4096 bytes instead of
    // 16384.
    const uint16_t paras = r.bx;
    r.ax = 0x4800;
    r.bx = paras;
    Int21(r);
    if (!r.Carry()) b = Xbuf{r.ax, paras * 16u};
  }
  if (b.seg == 0) return kNoXbuf;   // not remembered: a later call tries again
  return t_crt.xfer[me] = b;
}
uint16_t Xfer() { return XferBuf().seg; }
unsigned XferBytes() { return XferBuf().bytes; }

// Returns -1 so that a caller can record the error and leave in one statement.
int Fail(uint16_t dos_err) {
  t_crt.err = ErrnoFromDos(dos_err);
  return -1;
}

// Puts a name into the transfer buffer at `off`; false without a buffer.
bool Name(uint16_t off, const char* s) {
  if (!Xfer()) return false;
  // The cut at 127 characters keeps a name at 0000h clear of the second name at 0100h, and a
  // pattern clear of the find record at 0200h.
  Mem().WriteString(Xfer(), off, std::string(s).substr(0, 127));
  return true;
}

// An INT 21h call with an optional name at DS:DX; without a transfer buffer the call is not
// made and comes back with CF set and error 8.
Regs Call(uint16_t ax, const char* path = nullptr) {
  Regs r;
  r.ax = ax;
  if (path) {
    if (!Name(0, path)) {
      r.ax = kErrInsufficientMemory;
      r.SetCarry(true);
      return r;
    }
    r.ds = Xfer();
    r.dx = 0;
  }
  Int21(r);
  return r;
}

// Reads in pieces no larger than the transfer buffer: 40000 bytes through a 16384-byte buffer take
// calls of 16384, 16384 and 7232. Returns the bytes read, 0 at end of file.
int RawRead(int fd, uint8_t* buf, unsigned n) {
  if (!Xfer()) return Fail(kErrInsufficientMemory);
  unsigned done = 0;
  while (done < n) {
    unsigned chunk = std::min<unsigned>(n - done, XferBytes());
    Regs r;
    r.ax = 0x3F00;
    r.bx = static_cast<uint16_t>(fd);
    r.cx = static_cast<uint16_t>(chunk);
    r.ds = Xfer();
    r.dx = 0;
    Int21(r);
    // Bytes already delivered win over a later error: the caller gets the short count, and the
    // error number is set only when nothing was read.
    if (r.Carry()) return done ? static_cast<int>(done) : Fail(r.ax);
    Mem().ReadBytes(Xfer(), 0, std::span<uint8_t>(buf + done, r.ax));
    done += r.ax;
    // A short count means end of file, or the end of a line on the console; asking again there
    // would wait for more keys.
    if (r.ax < chunk) break;
  }
  return static_cast<int>(done);
}

// Unlike RawRead, an error in a later piece gives -1 even though earlier pieces were written. A
// full disk is no error to DOS: it shows as a short count, which ends the loop.
int RawWrite(int fd, const uint8_t* buf, unsigned n) {
  if (!Xfer()) return Fail(kErrInsufficientMemory);
  unsigned done = 0;
  // The body runs once even for n == 0, so an empty write reaches DOS with CX = 0, the same
  // request chsize uses to set a file's length at the current position.
  do {
    unsigned chunk = std::min<unsigned>(n - done, XferBytes());
    Mem().WriteBytes(Xfer(), 0, std::span<const uint8_t>(buf + done, chunk));
    Regs r;
    r.ax = 0x4000;
    r.bx = static_cast<uint16_t>(fd);
    r.cx = static_cast<uint16_t>(chunk);
    r.ds = Xfer();
    r.dx = 0;
    Int21(r);
    if (r.Carry()) return Fail(r.ax);
    done += r.ax;
    if (r.ax < chunk) break;
  } while (done < n);
  return static_cast<int>(done);
}

// Handles the program did not open itself (standard, inherited) are text.
bool IsText(int fd) {
  auto it = t_crt.fd_flags.find({Me(), fd});
  return it == t_crt.fd_flags.end() || (it->second & O_TEXT);
}

}  // namespace

int Errno() { return t_crt.err; }

// Folds the DOS codes into the few C ones. "No more files" becomes ENOENT, so the normal end of a
// findnext search reads as not found; codes not listed, such as an invalid drive, become EINVAL.
int ErrnoFromDos(uint16_t e) {
  switch (e) {
    case kErrFileNotFound: case kErrPathNotFound: case kErrNoMoreFiles: return kENOENT;
    case kErrAccessDenied: case kErrSharingViolation: case kErrLockViolation: return kEACCES;
    case kErrTooManyOpenFiles: return kEMFILE;
    case kErrInvalidHandle: return kEBADF;
    case kErrInsufficientMemory: return kENOMEM;
    case kErrFileExists: return kEEXIST;
    default: return kEINVAL;
  }
}

// --- Low-level I/O ---------------------------------------------------------------------------

int sopen(const char* path, int oflag, int shflag) {
  uint8_t access = static_cast<uint8_t>(oflag & 3);
  // 3Dh takes access in the low bits and sharing in bits 4 to 6 of AL: O_RDWR with SH_DENYWR gives
  // AX = 3D22h. The other O_ flags mean nothing to DOS and are acted on below.
  Regs r = Call(static_cast<uint16_t>(0x3D00 | access | (shflag & 0x70)), path);
  // Only a missing file is created. A missing directory gives a different code and falls through
  // to the failure return.
  if (r.Carry() && r.ax == kErrFileNotFound && (oflag & O_CREAT)) {
    // 3Ch takes no access or sharing mode, so its handle is closed and the file opened again to
    // put the caller's modes in force.
    r = Call(0x3C00, path);   // create, then reopen with the asked-for modes
    if (!r.Carry()) {
      Regs c;
      c.ax = 0x3E00;
      c.bx = r.ax;
      Int21(c);
      r = Call(static_cast<uint16_t>(0x3D00 | access | (shflag & 0x70)), path);
    }
  } else if (!r.Carry() && (oflag & O_EXCL) && (oflag & O_CREAT)) {
    // The open succeeded, so the file was there already, which O_EXCL forbids; the handle must be
    // given back before failing.
    Regs c;
    c.ax = 0x3E00;
    c.bx = r.ax;
    Int21(c);
    return Fail(kErrFileExists);
  }
  if (r.Carry()) return Fail(r.ax);
  int fd = r.ax;
  if (oflag & O_TRUNC) chsize(fd, 0);
  // Recorded under the opening process. Without O_BINARY a handle is text, even if O_TEXT was not
  // passed either.
  t_crt.fd_flags[{Me(), fd}] = ((oflag & O_BINARY) ? 0 : O_TEXT) | (oflag & O_APPEND);
  return fd;
}

int open(const char* path, int oflag) { return sopen(path, oflag, SH_COMPAT); }

int read(int fd, void* vbuf, unsigned n) {
  uint8_t* buf = static_cast<uint8_t*>(vbuf);
  if (!IsText(fd)) return RawRead(fd, buf, n);
  unsigned out = 0;
  // Dropping CRs leaves room in buf, so the loop reads again until n bytes are out. For "a", CR,
  // LF, "b" with n = 3, the first pass yields 2 bytes and the second fetches the "b".
  while (out < n) {
    std::vector<uint8_t> raw(n - out);
    int got = RawRead(fd, raw.data(), static_cast<unsigned>(raw.size()));
    if (got < 0) return out ? static_cast<int>(out) : -1;
    if (got == 0) break;
    for (int i = 0; i < got; ++i) {
      uint8_t c = raw[i];
      if (c == 0x1A) {   // Ctrl-Z ends the text: stay on it
        // Moves back over the unused bytes and the Ctrl-Z itself: found at i = 4 of 10 bytes, the
        // seek is -6. The next read meets it again and returns 0.
        lseek(fd, i - got, 1);
        return static_cast<int>(out);
      }
      if (c == '\r') {
        uint8_t next = 0;
        bool have = i + 1 < got;
        if (have) next = raw[i + 1];
        else if (RawRead(fd, &next, 1) == 1) {
          have = true;
          if (next != '\n') lseek(fd, -1, 1);
          else { buf[out++] = '\n'; continue; }
        }
        if (have && next == '\n' && i + 1 < got) {
          buf[out++] = '\n';
          ++i;
          continue;
        }
      }
      buf[out++] = c;
    }
  }
  return static_cast<int>(out);
}

int write(int fd, const void* vbuf, unsigned n) {
  const uint8_t* buf = static_cast<const uint8_t*>(vbuf);
  auto it = t_crt.fd_flags.find({Me(), fd});
  // DOS has no append mode, so each write first moves to the end, wherever an earlier seek or read
  // left the position.
  if (it != t_crt.fd_flags.end() && (it->second & O_APPEND)) lseek(fd, 0, 2);
  if (!IsText(fd)) return RawWrite(fd, buf, n);
  std::vector<uint8_t> raw;
  for (unsigned i = 0; i < n; ++i) {
    if (buf[i] == '\n') raw.push_back('\r');
    raw.push_back(buf[i]);
  }
  int w = RawWrite(fd, raw.data(), static_cast<unsigned>(raw.size()));
  if (w < 0) return -1;
  // A complete write reports the caller's count, not the expanded one: "a\nb" puts 4 bytes in the
  // file and returns 3. fputs relies on this when it compares with the string length.
  return w == static_cast<int>(raw.size()) ? static_cast<int>(n) : w;
}

// Splits the offset into CX:DX and joins the new position from DX:AX. An offset of -1 goes out as
// FFFFh:FFFFh, which DOS takes as signed when seeking from the current position or the end.
long lseek(int fd, long offset, int whence) {
  Regs r;
  r.ax = static_cast<uint16_t>(0x4200 | (whence & 3));
  r.bx = static_cast<uint16_t>(fd);
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  Int21(r);
  if (r.Carry()) return Fail(r.ax);
  return static_cast<long>((static_cast<uint32_t>(r.dx) << 16) | r.ax);
}

// A DOS write of zero bytes cuts or extends the file at the current position, so the position is
// moved to the wanted size and put back afterwards. The restoring seek has its own registers, so r
// still holds the write's result.
int chsize(int fd, long size) {
  long here = lseek(fd, 0, 1);
  if (here < 0 || lseek(fd, size, 0) < 0) return -1;
  Regs r;
  r.ax = 0x4000;
  r.bx = static_cast<uint16_t>(fd);
  r.cx = 0;
  r.ds = Xfer();
  Int21(r);
  lseek(fd, here, 0);
  return r.Carry() ? Fail(r.ax) : 0;
}

int close(int fd) {
  Regs r;
  r.ax = 0x3E00;
  r.bx = static_cast<uint16_t>(fd);
  Int21(r);
  // Forgotten even when the close fails. DOS reuses handle numbers, and a stale entry would give
  // its mode to the next file.
  t_crt.fd_flags.erase({Me(), fd});
  return r.Carry() ? Fail(r.ax) : 0;
}

// --- Streams ---------------------------------------------------------------------------------

FILE* fopen(const char* path, const char* mode) {
  bool plus = std::strchr(mode, '+') != nullptr, bin = std::strchr(mode, 'b') != nullptr;
  int flags = bin ? O_BINARY : O_TEXT;
  switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: t_crt.err = kEINVAL; return nullptr;
  }
  int fd = open(path, flags);
  if (fd < 0) return nullptr;
  FILE* f = new FILE{fd, false, Me()};
  t_crt.streams.insert(f);
  return f;
}

int fclose(FILE* f) {
  // Erasing from the set doubles as the validity check: a pointer that is unknown or already
  // closed is turned away without being dereferenced.
  if (!f || !t_crt.streams.erase(f)) return -1;
  int r = close(f->fd);
  delete f;
  return r;
}

int flushall() {
  const uint64_t me = Me();
  int n = 0;
  for (FILE* f : t_crt.streams) n += f->owner == me ? 1 : 0;
  return n;
}

// Needs n of at least 1, since the terminator is always stored. Reading single bytes through
// read() leaves the handle right after the line, with nothing held back. Returns nullptr when no
// byte was stored.
char* fgets(char* buf, int n, FILE* f) {
  int i = 0;
  while (i < n - 1) {
    char c;
    if (read(f->fd, &c, 1) != 1) {
      f->eof = true;
      break;
    }
    buf[i++] = c;
    if (c == '\n') break;
  }
  buf[i] = 0;
  return i == 0 ? nullptr : buf;
}

int fputs(const char* s, FILE* f) {
  unsigned n = static_cast<unsigned>(std::strlen(s));
  return write(f->fd, s, n) == static_cast<int>(n) ? 0 : -1;
}

namespace {
int VWrite(int fd, const char* fmt, va_list ap) {
  char small[512];
  va_list copy;
  // Formatting may need two passes, and a va_list cannot be walked twice, so the first pass uses a
  // copy.
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return -1;
  std::string s;
  if (static_cast<size_t>(n) < sizeof small) {
    s.assign(small, static_cast<size_t>(n));
  } else {
    // vsnprintf needs room for its terminator: 512 characters do not fit in small, so s grows to
    // 513 and is then cut back to 512.
    s.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(s.data(), s.size(), fmt, ap);
    s.resize(static_cast<size_t>(n));
  }
  return write(fd, s.data(), static_cast<unsigned>(s.size()));
}
}  // namespace

int fprintf(FILE* f, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = VWrite(f->fd, fmt, ap);
  va_end(ap);
  return r;
}

int printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Handle 1 is standard output, so redirected output follows the redirection.
  int r = VWrite(1, fmt, ap);
  va_end(ap);
  return r;
}

size_t fread(void* buf, size_t size, size_t n, FILE* f) {
  if (size == 0) return 0;
  int got = read(f->fd, buf, static_cast<unsigned>(size * n));
  if (got <= 0) {
    f->eof = true;
    return 0;
  }
  if (static_cast<size_t>(got) < size * n) f->eof = true;
  // Counts whole items only. With size 4 and 10 bytes left, the result is 2 and the position is
  // past all 10 bytes.
  return static_cast<size_t>(got) / size;
}

size_t fwrite(const void* buf, size_t size, size_t n, FILE* f) {
  if (size == 0) return 0;
  int w = write(f->fd, buf, static_cast<unsigned>(size * n));
  return w <= 0 ? 0 : static_cast<size_t>(w) / size;
}

int fseek(FILE* f, long offset, int whence) {
  f->eof = false;
  return lseek(f->fd, offset, whence) < 0 ? -1 : 0;
}
long ftell(FILE* f) { return lseek(f->fd, 0, 1); }
int feof(FILE* f) { return f->eof ? 1 : 0; }
int fileno(FILE* f) { return f->fd; }

// --- Files and directories ---------------------------------------------------------------------

int remove(const char* path) { Regs r = Call(0x4100, path); return r.Carry() ? Fail(r.ax) : 0; }
int mkdir(const char* path) { Regs r = Call(0x3900, path); return r.Carry() ? Fail(r.ax) : 0; }
int rmdir(const char* path) { Regs r = Call(0x3A00, path); return r.Carry() ? Fail(r.ax) : 0; }
int chdir(const char* path) { Regs r = Call(0x3B00, path); return r.Carry() ? Fail(r.ax) : 0; }

int rename(const char* from, const char* to) {
  if (!Name(0, from) || !Name(0x100, to)) return Fail(kErrInsufficientMemory);
  Regs r;
  r.ax = 0x5600;
  // 56h takes the old name at DS:DX and the new one at ES:DI; both lie in the same buffer, 0100h
  // apart.
  r.ds = r.es = Xfer();
  r.dx = 0;
  r.di = 0x100;
  Int21(r);
  return r.Carry() ? Fail(r.ax) : 0;
}

int getfileattr(const char* path, unsigned* attr) {
  Regs r = Call(0x4300, path);
  if (r.Carry()) return Fail(r.ax);
  *attr = r.cx;
  return 0;
}

int setfileattr(const char* path, unsigned attr) {
  if (!Name(0, path)) return Fail(kErrInsufficientMemory);
  Regs r;
  r.ax = 0x4301;
  r.cx = static_cast<uint16_t>(attr);
  r.ds = Xfer();
  r.dx = 0;
  Int21(r);
  return r.Carry() ? Fail(r.ax) : 0;
}

int access(const char* path, int mode) {
  unsigned attr;
  if (getfileattr(path, &attr) != 0) return -1;
  // Only the write bit of mode is tested against the read-only attribute. Reading needs no test: a
  // DOS file that exists can be read.
  if ((mode & 2) && (attr & 0x01)) {
    t_crt.err = kEACCES;
    return -1;
  }
  return 0;
}

int stat(const char* path, stat_t* out) {
  *out = stat_t{};
  std::string p(path);
  // findfirst would accept a pattern and describe its first match, so wildcards are refused here.
  if (p.find_first_of("*?") != std::string::npos) return Fail(kErrFileNotFound);
  const bool has_drive = p.size() >= 2 && p[1] == ':';
  out->st_dev = has_drive ? DosUpper(static_cast<uint8_t>(p[0])) - 'A' : getdrive() - 1;
  const std::string rest = has_drive ? p.substr(2) : p;
  if (rest == "\\" || rest == "/") {
    // A root has no directory entry of its own: it exists when its drive does.
    diskfree_t df;
    if (getdiskfree(out->st_dev + 1, &df) != 0) return Fail(kErrPathNotFound);
    out->st_mode = kS_IFDIR | kS_IREAD | kS_IWRITE | kS_IEXEC;
    LocalTime t;   // 1 January 1980, 00:00
    t.isdst = -1;
    out->st_mtime_s = mktime(&t);
    return 0;
  }
  find_t f;
  // Normal files match anyway; the attribute bits add hidden files, system files and directories
  // to the search.
  if (findfirst(path, kAttrHidden | kAttrSystem | kAttrDirectory, &f) != 0) return -1;
  const bool dir = (f.attrib & kAttrDirectory) != 0;
  out->st_mode = (dir ? kS_IFDIR | kS_IEXEC : kS_IFREG) | kS_IREAD;
  if (!(f.attrib & kAttrReadOnly)) out->st_mode |= kS_IWRITE;
  const size_t dot = f.name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : f.name.substr(dot);
  if (ext == ".COM" || ext == ".EXE" || ext == ".BAT") out->st_mode |= kS_IEXEC;
  out->st_size = dir ? 0 : f.size;
  LocalTime t = UnpackDos(static_cast<uint16_t>(f.wr_date), static_cast<uint16_t>(f.wr_time));
  // -1 leaves it to the zone rules whether summer time applied on that date, as DOS stamps do not
  // say.
  t.isdst = -1;
  out->st_mtime_s = mktime(&t);
  return 0;
}

// 19h counts from 0 for A:, while callers here count from 1.
int getdrive() { return Call(0x1900).al() + 1; }

int chdrive(int drive) {
  Regs r;
  r.ax = 0x0E00;
  r.dx = static_cast<uint16_t>(drive - 1);
  Int21(r);
  // 0Eh reports no error for a missing drive, so the current drive is read back to see whether the
  // change took.
  return getdrive() == drive ? 0 : -1;
}

std::string getcwd() {
  if (!Xfer()) {
    Fail(kErrInsufficientMemory);
    return "";
  }
  Regs r;
  r.ax = 0x4700;
  r.dx = 0;
  r.ds = Xfer();
  r.si = 0;
  Int21(r);
  // 47h gives the path without drive or leading backslash, so both are added: "WORK" on C: becomes
  // "C:\WORK". getdrive passes no name and so leaves the path in the buffer intact.
  return std::string(1, static_cast<char>('A' + getdrive() - 1)) + ":\\" + Mem().ReadString(Xfer(), 0, 64);
}

int getftime(int fd, unsigned* date, unsigned* time) {
  Regs r;
  r.ax = 0x5700;
  r.bx = static_cast<uint16_t>(fd);
  Int21(r);
  if (r.Carry()) return Fail(r.ax);
  *date = r.dx;
  *time = r.cx;
  return 0;
}

int setftime(int fd, unsigned date, unsigned time) {
  Regs r;
  r.ax = 0x5701;
  r.bx = static_cast<uint16_t>(fd);
  r.cx = static_cast<uint16_t>(time);
  r.dx = static_cast<uint16_t>(date);
  Int21(r);
  return r.Carry() ? Fail(r.ax) : 0;
}

int getdiskfree(int drive, diskfree_t* out) {
  Regs r;
  r.ax = 0x3600;
  r.dx = static_cast<uint16_t>(drive);
  Int21(r);
  // 36h signals a bad drive with AX = FFFFh rather than the carry flag. Otherwise AX is the
  // sectors per cluster.
  if (r.ax == 0xFFFF) return Fail(kErrInvalidDrive);
  *out = diskfree_t{r.dx, r.bx, r.ax, r.cx};
  return 0;
}

namespace {
// Runs one search step. DOS keeps its place in the record itself, so copying it in before and out
// after lets several searches interleave, each with its own find_t. findnext needs the record
// exactly as the last call left it.
int FindCall(uint16_t ax, const char* pattern, unsigned attr, find_t* f) {
  // Our own DTA in the transfer buffer for the call, the record kept in f between calls.
  if (!Xfer()) return Fail(kErrInsufficientMemory);
  // The program may have its own transfer area in use, so its address is fetched first and put
  // back before the result is tested, on failure too.
  Regs g;
  g.ax = 0x2F00;
  Int21(g);
  const uint16_t dta = 0x200;
  Mem().WriteBytes(Xfer(), dta, f->record);
  Regs s;
  s.ax = 0x1A00;
  s.ds = Xfer();
  s.dx = dta;
  Int21(s);
  Regs r;
  r.ax = ax;
  r.cx = static_cast<uint16_t>(attr);
  if (pattern) Name(0, pattern);
  r.ds = Xfer();
  r.dx = 0;
  Int21(r);
  Mem().ReadBytes(Xfer(), dta, f->record);
  Regs back;
  back.ax = 0x1A00;
  back.ds = g.es;
  back.dx = g.bx;
  Int21(back);
  if (r.Carry()) return Fail(r.ax);
  f->attrib = f->record[kFindAttr];
  f->wr_time = static_cast<unsigned>(f->record[kFindTime] | f->record[kFindTime + 1] << 8);
  f->wr_date = static_cast<unsigned>(f->record[kFindDate] | f->record[kFindDate + 1] << 8);
  f->size = 0;
  // The size is stored low byte first, so the bytes are folded in from the top: 05 00 00 00 gives
  // 5.
  for (int i = 3; i >= 0; --i) f->size = (f->size << 8) | f->record[kFindSize + i];
  f->name = reinterpret_cast<const char*>(f->record + kFindName);
  return 0;
}
}  // namespace

int findfirst(const char* pattern, unsigned attr, find_t* f) {
  std::memset(f->record, 0, sizeof f->record);
  return FindCall(0x4E00, pattern, attr, f);
}
int findnext(find_t* f) { return FindCall(0x4F00, nullptr, 0, f); }

// Tries TMP00001.$$$ and onward, taking the first name whose attributes cannot be read. The file
// is not created, so the name is taken only once the caller creates it. After 99999 the number
// wraps to 00000.
std::string tmpnam() {
  for (;;) {
    char name[16];
    std::snprintf(name, sizeof name, "TMP%05u.$$$", ++t_crt.tmp_counter % 100000);
    unsigned attr;
    if (getfileattr(name, &attr) != 0) return name;
  }
}

// --- Environment, keyboard, time -------------------------------------------------------------------

std::vector<std::string> environ() { return ReadEnvironment(Mem().Read16(CurrentPsp(), kPspEnv)); }

const char* getenv(const char* name) {
  // With the "=" in the key, PATH cannot match PATHEXT=. The comparison is case-sensitive.
  std::string key = std::string(name) + "=";
  for (const std::string& v : environ()) {
    if (v.compare(0, key.size(), key) == 0) {
      // environ() returns a temporary list, so the value is copied into the state before the list
      // goes away.
      t_crt.getenv_value = v.substr(key.size());
      return t_crt.getenv_value.c_str();
    }
  }
  return nullptr;
}

int getch() { return Call(0x0700).al(); }
int getche() { return Call(0x0100).al(); }
int kbhit() { return Call(0x0B00).al() != 0 ? 1 : 0; }

// DOS gives date and time as local fields, which the machine's zone turns into seconds; the
// hundredths in DL are dropped.
int64_t time() {
  Regs d = Call(0x2A00);
  Regs t = Call(0x2C00);
  LocalTime lt;
  lt.year = d.cx;
  lt.month = d.dh();
  lt.day = d.dl();
  lt.hour = t.ch();
  lt.minute = t.cl();
  lt.second = t.dh();
  lt.isdst = -1;
  int64_t s;
  return FromLocal(LocalZone(), &lt, &s) ? s : -1;
}

LocalTime localtime(int64_t t) { return ToLocal(LocalZone(), t); }

int64_t mktime(LocalTime* t) {
  int64_t s;
  return FromLocal(LocalZone(), t, &s) ? s : -1;
}

long clock_ticks() {
  Regs r;
  r.ax = 0x0000;
  ThisPc()->Int(0x1A, r);
  return static_cast<long>((static_cast<uint32_t>(r.cx) << 16) | r.dx);
}

void exit(int code) {
  // The program's streams are closed (their handles too: DOS would close them anyway).
  const uint64_t me = Me();
  std::vector<FILE*> mine;
  // Collected first because fclose erases from the set being walked. The owner test spares a
  // parent's streams, which must stay open when a child exits.
  for (FILE* f : t_crt.streams) {
    if (f->owner == me) mine.push_back(f);
  }
  for (FILE* f : mine) fclose(f);
  mine = {};   // 4Ch does not return to this frame: nothing owning may stay on it
  Regs r;
  // DOS takes the code in AL, so only the low byte survives: exit(-1) ends with FFh.
  r.ax = static_cast<uint16_t>(0x4C00 | (code & 0xFF));
  Int21(r);
  ThisPc()->machine().Exit();   // the primary process cannot end: its fiber does
}

}  // namespace dos::crt

namespace dos::crt {

// DOS hands out 16-byte paragraphs, so n is rounded up: 17 bytes take 2, and 0 still takes 1,
// giving a pointer free() can use. The limit of FFFFh is what BX can hold; smaller requests that
// exceed free memory are refused by DOS. The result is a host pointer into the emulated memory.
void* malloc(size_t n) {
  const size_t paras = (std::max<size_t>(n, 1) + 15) / 16;
  if (paras > 0xFFFF) {
    t_crt.err = kENOMEM;
    return nullptr;
  }
  Regs r;
  r.ax = 0x4800;
  r.bx = static_cast<uint16_t>(paras);
  Int21(r);
  if (r.Carry()) {
    t_crt.err = kENOMEM;
    return nullptr;
  }
  return Mem().LinearSpan(Linear(r.ax, 0), paras * 16).data();
}

void* calloc(size_t n, size_t size) {
  // A product that wrapped would allocate a small block for a large request.
  if (size != 0 && n > SIZE_MAX / size) {
    t_crt.err = kENOMEM;
    return nullptr;
  }
  void* p = malloc(n * size);
  if (p) std::memset(p, 0, n * size);
  return p;
}

void free(void* p) {
  if (!p) return;
  // Back from the host address to the block's segment; anything that is not a block of the
  // current program is left alone.
  const uintptr_t base = reinterpret_cast<uintptr_t>(Mem().LinearSpan(0, 1).data());
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  // A block starts on a paragraph boundary, and one paragraph is needed below it for its control
  // block; this also keeps seg - 1 from wrapping.
  if (at < base + 16 || at >= base + kLinearMask + 1 || (at - base) % 16 != 0) return;
  const uint16_t seg = static_cast<uint16_t>((at - base) / 16);
  // The memory control block in the paragraph before a block names its owner, so memory belonging
  // to another process is not released.
  if (Mem().Read16(static_cast<uint16_t>(seg - 1), kMcbOwner) != CurrentPsp()) return;
  Regs r;
  r.ax = 0x4900;
  r.es = seg;
  Int21(r);
}

}  // namespace dos::crt
