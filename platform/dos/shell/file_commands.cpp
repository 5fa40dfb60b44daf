// The interpreter's file and directory commands, as DOS 5 gives them: DIR, TYPE, COPY,
// DEL/ERASE, REN/RENAME, MD/MKDIR, RD/RMDIR, VOL, DATE and TIME. Every one works through
// INT 21h in the interpreter's own memory, as a program at the prompt would.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/dos/kernel/kernel.h"
#include "platform/dos/shell/shell_internal.h"

namespace dos::shell {
namespace {

Memory& Mem() { return ThisPc()->mem(); }

// The cast to uint8_t keeps character codes above 7Fh from becoming negative before DosUpper sees
// them.
std::string Upper(std::string_view s) {
  std::string o(s);
  for (char& c : o) c = static_cast<char>(DosUpper(static_cast<uint8_t>(c)));
  return o;
}

// Builds the text in a 160-byte buffer; snprintf cuts longer results, so this suits short fixed
// lines. Paths and file contents of unknown length are joined as std::string instead.
std::string Format(const char* fmt, auto... args) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// --- Arguments ------------------------------------------------------------------------------

struct Args {
  // Kept as typed, not upper-cased; messages call Upper() where they show a name.
  std::vector<std::string> names;
  std::string switches;            // upper-case letters of /X switches, in order
};

// Blanks, tabs, commas and semicolons separate names, and "/" ends a name as well, so "*.TXT/W"
// gives the name "*.TXT" and the switch "W". A "/" therefore never reaches a command as part of a
// path.
Args Split(std::string_view s) {
  Args a;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t' || s[i] == ',' || s[i] == ';') {
      ++i;
    } else if (s[i] == '/') {
      if (i + 1 < s.size()) a.switches += static_cast<char>(DosUpper(static_cast<uint8_t>(s[i + 1])));
      // Steps over the slash and its letter. After a lone "/" at the end this passes s.size(),
      // which the loop condition tolerates.
      i += 2;
    } else {
      size_t j = s.find_first_of(" \t,;/", i);
      if (j == std::string_view::npos) j = s.size();
      a.names.emplace_back(s.substr(i, j - i));
      i = j;
    }
  }
  return a;
}

// True when every switch given is one of `allowed`; else "Invalid switch - /X".
bool SwitchesOk(const Args& a, std::string_view allowed) {
  for (char c : a.switches) {
    if (allowed.find(c) == std::string_view::npos) {
      Print(std::string("Invalid switch - /") + c + "\r\n");
      return false;
    }
  }
  return true;
}

// Codes without a text of their own become "General failure". Commands that need other wording for
// an error, such as COPY with its file name, test the code before they come here.
const char* Message(DosErr e) {
  switch (e) {
    case kErrFileNotFound: return "File not found";
    case kErrPathNotFound: return "Path not found";
    case kErrTooManyOpenFiles: return "Too many files open";
    case kErrAccessDenied: return "Access denied";
    case kErrInsufficientMemory: return "Insufficient memory";
    case kErrInvalidDrive: return "Invalid drive specification";
    case kErrWriteProtect: return "Write protect error";
    case kErrNotReady: return "Drive not ready";
    case kErrSharingViolation: return "Sharing violation";
    case kErrLockViolation: return "Lock violation";
    case kErrFailOnInt24: return "Fail on INT 24";
    default: return "General failure";
  }
}

// --- INT 21h in the interpreter's memory ------------------------------------------------------------

void PutPath(uint16_t off, std::string_view p) { Mem().WriteString(Psp(), off, p.substr(0, 127)); }

// DOS reports failure through the carry flag with the code in AX; on success AX is the call's
// result. kErrNone is zero, which is what lets callers write `if (DosErr e = ...)`.
DosErr Call(Regs& r) {
  Int21(r);
  return r.Carry() ? r.ax : kErrNone;
}

// For the functions that take a path at DS:DX. `out` receives the registers after a failure too,
// so a caller must look at the returned error before using them.
DosErr PathCall(uint16_t ax, std::string_view path, Regs* out = nullptr) {
  PutPath(kPathBuf, path);
  Regs r;
  r.ax = ax;
  r.ds = Psp();
  r.dx = kPathBuf;
  DosErr e = Call(r);
  if (out) *out = r;
  return e;
}

// Function 3Dh takes the access mode in AL, hence the OR. `*h` is written only on success and must
// not be closed or used after an error.
DosErr Open(std::string_view path, uint8_t mode, uint16_t* h) {
  Regs r;
  DosErr e = PathCall(static_cast<uint16_t>(0x3D00 | mode), path, &r);
  if (!e) *h = r.ax;
  return e;
}

// Function 3Ch empties a file that already exists, so callers that could name a source file as the
// target have to compare the paths first.
DosErr Create(std::string_view path, uint16_t* h) {
  Regs r;
  DosErr e = PathCall(0x3C00, path, &r);   // CX = 0: a normal file
  if (!e) *h = r.ax;
  return e;
}

// Reads into or writes from the interpreter's I/O buffer.
DosErr Transfer(uint8_t fn, uint16_t h, uint16_t n, uint16_t* done) {
  Regs r;
  r.ax = static_cast<uint16_t>(fn << 8);
  r.bx = h;
  r.cx = n;
  r.ds = Psp();
  r.dx = kIoBuf;
  DosErr e = Call(r);
  *done = e ? 0 : r.ax;
  return e;
}

void Close(uint16_t h) {
  Regs r;
  r.ax = 0x3E00;
  r.bx = h;
  Call(r);
}

int CurrentDrive() {
  Regs r;
  r.ax = 0x1900;
  Int21(r);
  return r.al();
}

// The current directory of a drive ("" at the root); false for a drive that does not exist.
bool DriveDir(int drive, std::string* dir) {
  Regs r;
  r.ax = 0x4700;
  r.dx = static_cast<uint16_t>(drive + 1);
  r.ds = Psp();
  r.si = kPathBuf2;
  if (Call(r)) return false;
  *dir = Mem().ReadString(Psp(), kPathBuf2, 64);
  return true;
}

// Gives 0 for A:. A character that is no letter gives a number out of range ("1:" is 49 - 65 =
// -16), so callers check the range, mostly through DriveExists.
int DriveOf(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return DosUpper(static_cast<uint8_t>(path[0])) - 'A';
  return CurrentDrive();
}

// "X:\DIR\NAME" for a path as typed, with "." and ".." taken out; false for a drive that
// does not exist.
bool Canonical(std::string_view path, std::string* out) {
  const int drive = DriveOf(path);
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  std::string cwd;
  if (drive < 0 || drive >= 26 || !DriveDir(drive, &cwd)) return false;
  std::vector<std::string> comps;
  auto take = [&](std::string_view s) {
    size_t i = 0;
    // The `<=` lets an empty last component through, which is then ignored; it also ends the loop
    // once i has stepped past the end.
    while (i <= s.size()) {
      size_t j = s.find_first_of("\\/", i);
      if (j == std::string_view::npos) j = s.size();
      std::string c = Upper(s.substr(i, j - i));
      if (c == "..") {
        // ".." at the root has nothing to remove and stays at the root.
        if (!comps.empty()) comps.pop_back();
      } else if (!c.empty() && c != ".") {
        comps.push_back(c);
      }
      i = j + 1;
    }
  };
  // A path without a leading separator starts from the current directory of its own drive, so
  // "D:X" uses the one of D:.
  if (path.empty() || (path[0] != '\\' && path[0] != '/')) take(cwd);
  take(path);
  *out = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  for (size_t i = 0; i < comps.size(); ++i) *out += (i ? "\\" : "") + comps[i];
  return true;
}

// The last component of a path as typed, and what comes before it ("C:\DIR\", "C:", "").
std::string LastPart(std::string_view p) {
  size_t cut = p.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? p : p.substr(cut + 1));
}
// Keeps the separator at the end, so a file name can be appended directly: "C:\DIR\*.TXT" gives
// "C:\DIR\", and "C:*.TXT" gives "C:".
std::string DirPart(std::string_view p) {
  size_t cut = p.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string() : std::string(p.substr(0, cut + 1));
}
bool HasWildcards(std::string_view p) { return p.find_first_of("*?") != std::string_view::npos; }

// True when the path as typed names a directory (a drive, a root, ".", "..", or one found).
bool NamesDirectory(std::string_view p) {
  if (p.empty()) return true;
  const char last = p.back();
  if (last == ':' || last == '\\' || last == '/') return true;
  const std::string tail = LastPart(p);
  if (tail == "." || tail == "..") return true;
  if (HasWildcards(p)) return false;
  Regs r;
  // Function 4300h returns the attributes in CX, which mean something only when the call
  // succeeded.
  return PathCall(0x4300, p, &r) == kErrNone && (r.cx & kAttrDirectory);
}

// No backslash is added after a colon: "C:" and "A.TXT" must become "C:A.TXT", in the current
// directory of C:, while "C:\A.TXT" would be in the root.
std::string Joined(std::string_view dir, std::string_view name) {
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/' || dir.back() == ':') return std::string(dir) + std::string(name);
  return std::string(dir) + "\\" + std::string(name);
}

// --- Find first / next --------------------------------------------------------------------------

struct Found {
  std::string name;                // "NAME.EXT" as DOS gives it
  uint8_t attr = 0;
  uint16_t time = 0, date = 0;
  uint32_t size = 0;
};

// Every entry matching `pattern` with the search attribute `attr`, in the order DOS gives
// them. kErrNoMoreFiles or kErrFileNotFound when none matches.
DosErr FindAll(std::string_view pattern, uint8_t attr, std::vector<Found>* out) {
  out->clear();
  // DOS writes each match to the disk transfer area, and find next continues from the search state
  // kept there. It therefore has to stay at kFindBuf until the loop has ended.
  Regs d;
  d.ax = 0x1A00;
  d.ds = Psp();
  d.dx = kFindBuf;
  Int21(d);
  Regs r;
  PutPath(kPathBuf, pattern);
  r.ax = 0x4E00;
  r.cx = attr;
  r.ds = Psp();
  r.dx = kPathBuf;
  DosErr e = Call(r);
  while (!e) {
    Found f;
    // Offsets in the DOS find record: attribute at 15h, time at 16h, date at 18h, size at 1Ah,
    // name at 1Eh. Twelve characters hold the longest name, 8 + dot + 3.
    f.attr = Mem().Read8(Psp(), kFindBuf + 0x15);
    f.time = Mem().Read16(Psp(), kFindBuf + 0x16);
    f.date = Mem().Read16(Psp(), kFindBuf + 0x18);
    f.size = Mem().Read32(Psp(), kFindBuf + 0x1A);
    f.name = Mem().ReadString(Psp(), kFindBuf + 0x1E, 12);
    out->push_back(f);
    Regs n;
    n.ax = 0x4F00;
    e = Call(n);
  }
  Regs back;   // the interpreter's DTA is its PSP's default one
  back.ax = 0x1A00;
  back.ds = Psp();
  back.dx = 0x0080;
  Int21(back);
  // Running out of matches is the normal end of a search and counts as an error only when nothing
  // was found. Any other error is passed on, even if `out` already holds some entries.
  if (e == kErrNoMoreFiles && !out->empty()) return kErrNone;
  return e;
}

// --- Volume ----------------------------------------------------------------------------------------

// The volume label and serial number lines of a drive (DIR's header, VOL). An error other
// than "no label" ends them (after "Abort, Retry, Fail?" was answered Fail, silently).
DosErr VolumeLines(int drive) {
  const char letter = static_cast<char>('A' + drive);
  std::vector<Found> label;
  // Searches the root by its full path, because the label is an entry there, whatever the current
  // directory is.
  std::string root = std::string(1, letter) + ":\\*.*";
  std::string text;
  const DosErr e = FindAll(root, kAttrVolume, &label);
  if (e && e != kErrNoMoreFiles && e != kErrFileNotFound) {
    if (e != kErrFailOnInt24) Print(std::string(Message(e)) + "\r\n");
    return e;
  }
  if (e == kErrNone) {
    for (const Found& f : label) {
      // Entries without the volume attribute are passed over, so a file name is not taken for the
      // label.
      if (!(f.attr & kAttrVolume)) continue;
      text = f.name;
      // The name comes in file form, with a dot after eight characters: "MYVOLUME.ONE" is shown as
      // "MYVOLUMEONE".
      if (text.size() > 8 && text[8] == '.') text.erase(8, 1);   // the label has no dot
      break;
    }
  }
  Print(text.empty() ? Format(" Volume in drive %c has no label\r\n", letter)
                     : Format(" Volume in drive %c is %s\r\n", letter, text.c_str()));
  // Function 69h fills a block with the serial number at offset 2. When it fails, only the serial
  // line is left out, and the result is still kErrNone. 1A2B3C4Dh prints as 1A2B-3C4D.
  Regs r;
  r.ax = 0x6900;
  r.bx = static_cast<uint16_t>(drive + 1);
  r.ds = Psp();
  r.dx = kInfoBuf;
  if (Call(r) == kErrNone) {
    uint32_t serial = Mem().Read32(Psp(), kInfoBuf + 2);
    Print(Format(" Volume Serial Number is %04X-%04X\r\n", serial >> 16, serial & 0xFFFF));
  }
  return kErrNone;
}

bool DriveExists(int drive) {
  std::string dir;
  return drive >= 0 && drive < 26 && DriveDir(drive, &dir);
}

// --- DIR -----------------------------------------------------------------------------------------

std::string DateText(uint16_t date) {
  return Format("%02u-%02u-%02u", (date >> 5) & 15, date & 31, (1980 + (date >> 9)) % 100);
}

// A DOS time has the hour in bits 11-15 and the minutes in bits 5-10. 7940h is 15:10 and prints as
// " 3:10p"; hour 0 prints as 12 with "a", hour 12 as 12 with "p".
std::string TimeText(uint16_t time) {
  unsigned h = time >> 11;
  return Format("%2u:%02u%c", h % 12 == 0 ? 12 : h % 12, (time >> 5) & 63, h < 12 ? 'a' : 'p');
}

// Output of DIR /P: waits for a key each time the screen has filled.
class Pager {
 public:
  Pager(bool on, std::string dir) : on_(on), dir_(std::move(dir)) {}
  // False once the person broke off the listing.
  bool Line(const std::string& text) {
    Print(text + "\r\n");
    // The line is printed before it is counted. With 25 rows the pause comes after the 23rd
    // counted line, leaving room for the key prompt.
    if (!on_ || ++lines_ < ThisPc()->Rows() - 2) return true;
    Print("Press any key to continue . . .");
    Regs r;
    // Function 08h waits for a key without echoing it.
    r.ax = 0x0800;
    Int21(r);
    Print("\r\n");
    // A break can arrive as the character Ctrl-C or as a pending abort, so both are checked.
    // Callers stop the listing at once on false.
    if (r.al() == 0x03 || TakeBreakAbort()) return false;
    Print("\r\n(continuing " + dir_ + ")\r\n");
    // The blank line and the "(continuing" line already take two rows of the new screen.
    lines_ = 2;
    return true;
  }

 private:
  bool on_;
  std::string dir_;
  int lines_ = 0;
};

void Dir(const std::string& arg_text) {
  Args a = Split(arg_text);
  if (!SwitchesOk(a, "WP")) return;
  if (a.names.size() > 1) {
    Print("Too many parameters - " + a.names[1] + "\r\n");
    return;
  }
  const bool wide = a.switches.find('W') != std::string::npos;
  std::string p = a.names.empty() ? "" : a.names[0];
  const int drive = DriveOf(p);
  if (!DriveExists(drive)) {
    Print("Invalid drive specification\r\n");
    return;
  }
  // A directory is listed by its contents, so "DIR SUB" searches "SUB\*.*", while "DIR FOO" for
  // anything else searches "FOO.*".
  if (NamesDirectory(p)) {
    p = Joined(p, "*.*");
  } else if (LastPart(p).find('.') == std::string::npos) {
    p += ".*";   // a name without an extension lists it with every extension
  }
  std::string shown;
  if (!Canonical(DirPart(p), &shown)) shown = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  Pager out(a.switches.find('P') != std::string::npos, shown);
  Print("\r\n");
  // VolumeLines has already reported the trouble, or the person answered Fail, so nothing more is
  // printed.
  if (VolumeLines(drive)) return;
  out.Line(" Directory of " + shown);
  out.Line("");
  std::vector<Found> found;
  DosErr e = FindAll(p, kAttrDirectory, &found);
  if (e) {
    Print(std::string(e == kErrNoMoreFiles || e == kErrFileNotFound || e == kErrPathNotFound ? "File not found" : Message(e)) + "\r\n");
    return;
  }
  uint64_t bytes = 0;
  std::string row;
  int in_row = 0;
  for (const Found& f : found) {
    bytes += f.size;
    const bool dir = f.attr & kAttrDirectory;
    if (wide) {
      std::string cell = dir ? "[" + f.name + "]" : f.name;
      // Five cells of 16 make 80 columns. The longest entry, a 12-character name in brackets,
      // takes 14, so neighbours stay apart.
      cell.resize(16, ' ');
      row += cell;
      if (++in_row == 5) {
        // Dropping the trailing blanks keeps a full row below 80 columns, so the screen does not
        // wrap and add an empty line.
        row.erase(row.find_last_not_of(' ') + 1);
        if (!out.Line(row)) return;
        row.clear();
        in_row = 0;
      }
      continue;
    }
    std::string base = f.name, ext;
    // "." and ".." are names in themselves; split at the dot, ".." would become an empty name with
    // the extension ".".
    if (base != "." && base != "..") {
      size_t dot = base.find('.');
      if (dot != std::string::npos) {
        ext = base.substr(dot + 1);
        base.resize(dot);
      }
    }
    // Both forms are ten characters wide, so the dates line up.
    std::string size = dir ? std::string(" <DIR>    ") : Format("%10u", f.size);
    std::string line = Format("%-8s %-3s", base.c_str(), ext.c_str()) + size + " " + DateText(f.date) + "  " +
                       TimeText(f.time);
    if (!out.Line(line)) return;
  }
  // Prints the last wide row when it holds fewer than five entries.
  if (in_row > 0) {
    row.erase(row.find_last_not_of(' ') + 1);
    if (!out.Line(row)) return;
  }
  if (!out.Line(Format("%9u file(s) %10llu bytes", static_cast<unsigned>(found.size()), static_cast<unsigned long long>(bytes)))) return;
  Regs r;
  r.ax = 0x3600;
  r.dx = static_cast<uint16_t>(drive + 1);
  Int21(r);
  // Function 36h returns FFFFh in AX for a drive it cannot use. Otherwise AX is sectors per
  // cluster, BX free clusters and CX bytes per sector: 8 * 10000 * 512 is 40960000 bytes. The
  // product is made in 64 bits because three 16-bit factors can overflow 32.
  if (r.ax != 0xFFFF) {
    uint64_t free_bytes = uint64_t{r.ax} * r.bx * r.cx;
    out.Line(Format("%28llu bytes free", static_cast<unsigned long long>(free_bytes)));
  }
}

// --- TYPE --------------------------------------------------------------------------------------------

void Type(const std::string& arg_text) {
  Args a = Split(arg_text);
  if (a.names.empty()) {
    Print("Required parameter missing\r\n");
    return;
  }
  if (a.names.size() > 1) {
    Print("Too many parameters - " + a.names[1] + "\r\n");
    return;
  }
  const std::string& name = a.names[0];
  if (HasWildcards(name)) {
    Print("Invalid filename or file not found\r\n");
    return;
  }
  uint16_t h;
  if (DosErr e = Open(name, kAccessRead, &h)) {
    if (e == kErrFileNotFound || e == kErrPathNotFound) Print("File not found - " + Upper(name) + "\r\n");
    else Print(std::string(Message(e)) + "\r\n");
    return;
  }
  // Each way out of this loop is a break, so the handle is closed after a read error as well.
  for (;;) {
    uint16_t n;
    if (DosErr e = Transfer(0x3F, h, kIoBufLen, &n)) {
      Print(std::string("\r\n") + Message(e) + " reading " + Upper(name) + "\r\n");
      break;
    }
    if (n == 0) break;
    std::string chunk(n, '\0');
    for (uint16_t i = 0; i < n; ++i) chunk[i] = static_cast<char>(Mem().Read8(Psp(), static_cast<uint16_t>(kIoBuf + i)));
    size_t eof = chunk.find('\x1A');   // text ends at Ctrl-Z
    // Without a Ctrl-Z `eof` is npos, and substr then gives the whole chunk.
    Print(chunk.substr(0, eof));
    if (eof != std::string::npos) break;
  }
  Close(h);
}

// --- COPY ----------------------------------------------------------------------------------------------

// A name made from a template: '?' takes the source's character in its place ("*.BAK").
std::string FromTemplate(const std::string& name, const std::string& templ) {
  FcbName n, t, o;
  if (!ToFcbName(name, false, &n) || !ToFcbName(templ, true, &t)) return templ;
  for (size_t i = 0; i < o.size(); ++i) o[i] = t[i] == '?' ? n[i] : t[i];
  std::string s = FcbToString(o);
  // A '?' beyond the end of a shorter source name picks up padding blanks, which have no place in
  // the result.
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// kFailed means this one source could not be opened and the next may be tried; kStop ends the
// whole command.
enum class CopyStatus { kCopied, kFailed, kStop };

// Appends (or copies) the open file `src` into `dst` through the I/O buffer.
CopyStatus Pour(uint16_t src, uint16_t dst) {
  for (;;) {
    uint16_t n, put;
    if (DosErr e = Transfer(0x3F, src, kIoBufLen, &n)) {
      Print(std::string(Message(e)) + "\r\n");
      return CopyStatus::kStop;
    }
    if (n == 0) return CopyStatus::kCopied;
    if (DosErr e = Transfer(0x40, dst, n, &put)) {
      Print(std::string(Message(e)) + "\r\n");
      return CopyStatus::kStop;
    }
    // DOS reports a full disk as a short count without setting carry, so the count has to be
    // compared.
    if (put < n) {
      Print("Insufficient disk space\r\n");
      return CopyStatus::kStop;
    }
  }
}

void CreateError(DosErr e) {
  Print(e == kErrPathNotFound ? "Invalid directory\r\n" : e == kErrAccessDenied ? "Access denied\r\n" : "File creation error\r\n");
}

// Prints its own messages, so Copy only looks at the status. If the target cannot be created, the
// source is closed and nothing is deleted.
CopyStatus CopyOne(const std::string& from, const std::string& to) {
  uint16_t s, d;
  if (DosErr e = Open(from, kAccessRead, &s)) {
    Print(e == kErrFileNotFound || e == kErrPathNotFound ? "File not found - " + Upper(from) + "\r\n" : std::string(Message(e)) + "\r\n");
    return CopyStatus::kFailed;
  }
  Regs t;
  t.ax = 0x5700;
  t.bx = s;
  const bool have_time = Call(t) == kErrNone;
  if (DosErr e = Create(to, &d)) {
    CreateError(e);
    Close(s);
    return CopyStatus::kStop;
  }
  CopyStatus st = Pour(s, d);
  if (st == CopyStatus::kCopied && have_time) {
    // `t` still has the time in CX and the date in DX from 5700h, just where 5701h expects them.
    // This comes after the last write, which would stamp the file anew, and before the close,
    // because the call needs the open handle.
    Regs u = t;   // the copy keeps the source's date and time
    u.ax = 0x5701;
    u.bx = d;
    Call(u);
  }
  Close(d);
  Close(s);
  // Done only after the close, so that no open handle refers to the file being deleted.
  if (st != CopyStatus::kCopied) PathCall(0x4100, to);   // no half copy stays behind
  return st;
}

void Copy(const std::string& arg_text) {
  Args a = Split(arg_text);
  if (!SwitchesOk(a, "ABV")) return;
  if (a.names.empty()) {
    Print("Required parameter missing\r\n");
    return;
  }
  if (a.names.size() > 2) {
    Print("Too many parameters - " + a.names[2] + "\r\n");
    return;
  }
  if (arg_text.find('+') != std::string::npos) {
    Print("Invalid parameter - +\r\n");
    return;
  }
  std::string src = a.names[0];
  const std::string dst = a.names.size() > 1 ? a.names[1] : "";
  // An empty destination is checked as the current drive.
  if (!DriveExists(DriveOf(src)) || !DriveExists(DriveOf(dst))) {
    Print("Invalid drive specification\r\n");
    return;
  }
  bool many = HasWildcards(src);
  if (!many && NamesDirectory(src)) {
    src = Joined(src, "*.*");
    many = true;
  }
  // Taken after the join above, so a source given as the directory "SUB" yields "SUB\" here.
  const std::string src_dir = DirPart(src);
  std::vector<Found> found;
  if (DosErr e = FindAll(src, 0, &found)) {
    Print(e == kErrNoMoreFiles || e == kErrFileNotFound || e == kErrPathNotFound ? "File not found - " + Upper(a.names[0]) + "\r\n"
                                                                                 : std::string(Message(e)) + "\r\n");
    Print(Format("%9d file(s) copied\r\n", 0));
    return;
  }
  // Where each copy goes: a directory (the source's name), a template, or one file (which,
  // for several sources, receives them all one after another).
  const bool to_dir = dst.empty() || NamesDirectory(dst);
  const bool to_template = !to_dir && HasWildcards(LastPart(dst));
  int copied = 0;
  if (many && !to_dir && !to_template) {
    std::string target;
    Canonical(dst, &target);
    uint16_t d;
    if (DosErr e = Create(dst, &d)) {
      CreateError(e);
      Print(Format("%9d file(s) copied\r\n", 0));
      return;
    }
    CopyStatus st = CopyStatus::kCopied;
    for (const Found& f : found) {
      // Full paths are compared because the same file can be written in several ways, such as
      // "ALL.TXT" and "C:\ALL.TXT".
      std::string from = src_dir + f.name, canon;
      Canonical(from, &canon);
      if (canon == target) continue;   // the target itself, just created
      Print(Upper(from) + "\r\n");
      uint16_t s;
      if (DosErr e = Open(from, kAccessRead, &s)) {
        Print(std::string(Message(e)) + "\r\n");
        st = CopyStatus::kStop;
        break;
      }
      st = Pour(s, d);
      Close(s);
      if (st != CopyStatus::kCopied) break;
    }
    Close(d);
    if (st == CopyStatus::kCopied) {
      // Many sources joined into one target count as one file.
      copied = 1;
    } else {
      PathCall(0x4100, dst);
    }
    Print(Format("%9d file(s) copied\r\n", copied));
    return;
  }
  for (const Found& f : found) {
    const std::string from = src_dir + f.name;
    // For a template only the last part is merged with the source's name: A.TXT copied to
    // "C:\OLD\*.BAK" goes to "C:\OLD\A.BAK".
    std::string to = to_dir ? Joined(dst, f.name) : to_template ? DirPart(dst) + FromTemplate(f.name, LastPart(dst)) : dst;
    if (many) Print(Upper(from) + "\r\n");
    std::string cf, ct;
    // Has to come before CopyOne, since creating the target would empty the source before it was
    // read.
    if (Canonical(from, &cf) && Canonical(to, &ct) && cf == ct) {
      Print("File cannot be copied onto itself\r\n");
      continue;
    }
    CopyStatus st = CopyOne(from, to);
    if (st == CopyStatus::kCopied) ++copied;
    if (st == CopyStatus::kStop) break;
  }
  Print(Format("%9d file(s) copied\r\n", copied));
}

// --- DEL, REN, MD, RD ---------------------------------------------------------------------------------------

void Del(const std::string& arg_text) {
  Args a = Split(arg_text);
  if (!SwitchesOk(a, "")) return;
  if (a.names.empty()) {
    Print("Required parameter missing\r\n");
    return;
  }
  if (a.names.size() > 1) {
    Print("Too many parameters - " + a.names[1] + "\r\n");
    return;
  }
  std::string p = a.names[0];
  // Naming a directory means its files, so "DEL SUB" becomes "SUB\*.*" and gets the question
  // below.
  if (NamesDirectory(p)) p = Joined(p, "*.*");
  FcbName pat;
  // In FCB form "*.*" is '?' in every position, so other spellings that match all names are caught
  // too.
  if (ToFcbName(LastPart(p), true, &pat) && std::all_of(pat.begin(), pat.end(), [](char c) { return c == '?'; })) {
    for (;;) {
      Print("All files in directory will be deleted!\r\nAre you sure (Y/N)?");
      std::string answer = ReadTypedLine();
      // An empty answer counts as No; anything but Y or N asks again.
      char c = answer.empty() ? 'N' : static_cast<char>(DosUpper(static_cast<uint8_t>(answer[0])));
      if (c == 'N') return;
      if (c == 'Y') break;
    }
  }
  std::vector<Found> found;
  if (DosErr e = FindAll(p, 0, &found)) {
    Print(std::string(e == kErrNoMoreFiles || e == kErrPathNotFound ? "File not found" : Message(e)) + "\r\n");
    return;
  }
  for (const Found& f : found) {
    if (DosErr e = PathCall(0x4100, DirPart(p) + f.name)) {
      Print(std::string(Message(e)) + "\r\n");
      if (e != kErrAccessDenied) return;   // a read-only file is skipped; other trouble ends it
    }
  }
}

void Ren(const std::string& arg_text) {
  Args a = Split(arg_text);
  if (a.names.size() < 2) {
    Print("Required parameter missing\r\n");
    return;
  }
  if (a.names.size() > 2 || !a.switches.empty()) {
    Print("Invalid number of parameters\r\n");
    return;
  }
  const std::string& from = a.names[0];
  const std::string& to = a.names[1];
  // The new name may not carry a drive or directory: the files are renamed where they are.
  if (to.find_first_of("\\/:") != std::string::npos) {
    Print("Invalid parameter\r\n");
    return;
  }
  std::vector<Found> found;
  if (FindAll(from, 0, &found)) {
    Print("Duplicate file name or file not found\r\n");
    return;
  }
  const std::string dir = DirPart(from);
  bool trouble = false;
  for (const Found& f : found) {
    PutPath(kPathBuf, dir + f.name);
    // The old name at DS:DX and the new one at ES:DI are needed in the same call, hence two
    // buffers. Each file gets its own name from the template.
    PutPath(kPathBuf2, dir + FromTemplate(f.name, to));
    Regs r;
    r.ax = 0x5600;
    r.ds = Psp();
    r.dx = kPathBuf;
    r.es = Psp();
    r.di = kPathBuf2;
    if (DosErr e = Call(r)) {
      // A name already taken or a file that is gone does not stop the rest; it is remembered and
      // reported once at the end. Other errors end the command at once.
      if (e != kErrAccessDenied && e != kErrFileNotFound) {
        Print(std::string(Message(e)) + "\r\n");
        return;
      }
      trouble = true;
    }
  }
  if (trouble) Print("Duplicate file name or file not found\r\n");
}

void MdRd(bool make, const std::string& arg_text) {
  Args a = Split(arg_text);
  if (a.names.empty()) {
    Print("Required parameter missing\r\n");
    return;
  }
  if (a.names.size() > 1) {
    Print("Too many parameters - " + a.names[1] + "\r\n");
    return;
  }
  const std::string& p = a.names[0];
  // Function 39h makes a directory, 3Ah removes one.
  DosErr e = PathCall(make ? 0x3900 : 0x3A00, p);
  if (!e) return;
  if (make) {
    Print("Unable to create directory\r\n");
  } else if (e == kErrCurrentDirectory) {
    std::string canon;
    // Shows the full path even when the directory was typed in a relative form.
    Canonical(p, &canon);
    Print("Attempt to remove current directory - " + canon + "\r\n");
  } else {
    Print("Invalid path, not directory,\r\nor directory not empty\r\n");
  }
}

// --- VOL, DATE, TIME -----------------------------------------------------------------------------------------

void Vol(const std::string& arg_text) {
  Args a = Split(arg_text);
  int drive = CurrentDrive();
  if (!a.names.empty()) {
    const std::string& d = a.names[0];
    // Accepts exactly a letter position and a colon; a path such as "C:\" is refused.
    if (d.size() != 2 || d[1] != ':') {
      Print("Invalid drive specification\r\n");
      return;
    }
    drive = DriveOf(d);
  }
  if (!DriveExists(drive)) {
    Print("Invalid drive specification\r\n");
    return;
  }
  Print("\r\n");
  VolumeLines(drive);
}

// Asks for a new value until none is typed; the machine's clock cannot be set, so every
// value typed is refused as DOS refuses one it cannot take.
void AskToSet(const std::string& first, const char* question, const char* refused, uint8_t fn,
              bool (*parse)(const std::string&, Regs*)) {
  std::string typed = first;
  for (;;) {
    if (!typed.empty()) {
      Regs r;
      r.ax = static_cast<uint16_t>(fn << 8);
      // `parse` fills only CX and DX; the function number is already in AH. Text that does not
      // parse is not passed to DOS and gets the same message as a value DOS turns down with a
      // nonzero AL.
      if (parse(typed, &r)) {
        Int21(r);
        if (r.al() == 0) return;
      }
      Print(std::string(refused) + "\r\n");
    }
    Print(question);
    typed = ReadTypedLine();
    if (typed.empty()) return;
  }
}

// One bad part makes the whole result empty, so "12--25" is refused like "12-xx". The limit of
// four digits also keeps std::stoi within range.
std::vector<int> Numbers(const std::string& s, const char* separators) {
  std::vector<int> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find_first_of(separators, i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (part.empty() || part.size() > 4 || part.find_first_not_of("0123456789") != std::string::npos) return {};
    out.push_back(std::stoi(part));
    i = j + 1;
  }
  return out;
}

bool ParseDate(const std::string& s, Regs* r) {
  std::vector<int> n = Numbers(s, "-/.");
  if (n.size() != 3) return false;
  // Two-digit years below 80 fall in the 2000s, the others in the 1900s. "3-10-92" gives CX = 1992
  // and DX = 030Ah, month in DH and day in DL.
  int year = n[2] < 80 ? 2000 + n[2] : n[2] < 100 ? 1900 + n[2] : n[2];
  r->cx = static_cast<uint16_t>(year);
  r->dx = static_cast<uint16_t>((n[0] << 8) | (n[1] & 0xFF));
  return true;
}

bool ParseTime(const std::string& s, Regs* r) {
  std::vector<int> n = Numbers(s, ":.");
  if (n.empty() || n.size() > 4) return false;
  // Parts left out count as zero: "14:30" gives CX = 0E1Eh, hour and minutes, and DX = 0, seconds
  // and hundredths.
  n.resize(4, 0);
  r->cx = static_cast<uint16_t>((n[0] << 8) | (n[1] & 0xFF));
  r->dx = static_cast<uint16_t>((n[2] << 8) | (n[3] & 0xFF));
  return true;
}

void Date(const std::string& args) {
  // A value on the command line skips the display of the current date and goes straight to
  // AskToSet.
  std::string typed = Split(args).names.empty() ? "" : Split(args).names[0];
  if (typed.empty()) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    Regs r;
    r.ax = 0x2A00;
    Int21(r);
    // Function 2Ah returns the weekday in AL with 0 for Sunday, the year in CX, the month in DH
    // and the day in DL. The modulo keeps the index inside the table.
    Print(Format("Current date is %s %02u-%02u-%04u\r\n", kDays[r.al() % 7], r.dh(), r.dl(), r.cx));
    Print("Enter new date (mm-dd-yy): ");
    typed = ReadTypedLine();
    if (typed.empty()) return;
  }
  AskToSet(typed, "Enter new date (mm-dd-yy): ", "Invalid date", 0x2B, ParseDate);
}

void Time(const std::string& args) {
  std::string typed = Split(args).names.empty() ? "" : Split(args).names[0];
  if (typed.empty()) {
    Regs r;
    r.ax = 0x2C00;
    Int21(r);
    // Function 2Ch returns the hour in CH, minutes in CL, seconds in DH and hundredths in DL. The
    // hour is shown in twelve-hour form as in TimeText.
    unsigned h = r.ch();
    Print(Format("Current time is %2u:%02u:%02u.%02u%c\r\n", h % 12 == 0 ? 12 : h % 12, r.cl(), r.dh(), r.dl(),
                 h < 12 ? 'a' : 'p'));
    Print("Enter new time: ");
    typed = ReadTypedLine();
    if (typed.empty()) return;
  }
  AskToSet(typed, "Enter new time: ", "Invalid time", 0x2D, ParseTime);
}

}  // namespace

// `word` must already be in upper case, as the comparisons are exact. True means that the word was
// one of these commands, not that it succeeded; errors are printed by the commands themselves.
bool RunFileCommand(const std::string& word, const std::string& args) {
  if (word == "DIR") Dir(args);
  else if (word == "TYPE") Type(args);
  else if (word == "COPY") Copy(args);
  else if (word == "DEL" || word == "ERASE") Del(args);
  else if (word == "REN" || word == "RENAME") Ren(args);
  else if (word == "MD" || word == "MKDIR") MdRd(true, args);
  else if (word == "RD" || word == "RMDIR") MdRd(false, args);
  else if (word == "VOL") Vol(args);
  else if (word == "DATE") Date(args);
  else if (word == "TIME") Time(args);
  else return false;
  return true;
}

}  // namespace dos::shell
