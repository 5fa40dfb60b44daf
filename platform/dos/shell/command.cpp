/*
 * Runs DOS command lines, typed at the prompt or read from batch files. ShellExecute takes the
 * redirection out of a line and points handle 1 at the file, then Execute tries the built-in
 * words, the file commands, and last a program or batch file found on disk; a batch file feeds its
 * lines back into ShellExecute. DOS calls get their strings and blocks from scratch buffers in the
 * interpreter's own PSP segment, so a buffer's content lasts only until the next helper that uses
 * it. Echo, a pending GOTO and the redirection state live in one thread-local Shell, which Boot
 * must set up before a line is run.
 */
#include "platform/dos/shell/command.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/pc/bda.h"
#include "platform/dos/shell/shell_internal.h"

namespace dos {
namespace {

using shell::kIoBuf;   // the scratch buffers
using shell::kIoBufLen;
using shell::kLineBuf;
using shell::kOutBuf;
using shell::kParamBlock;
using shell::kPathBuf;
using shell::kPathBuf2;
using shell::kTailBuf;

struct Shell {
  // Segment of the interpreter's process, against which the scratch buffers are addressed. It is 0
  // until Boot has created the process.
  uint16_t psp = 0;
  // One setting for nested batch files too: ECHO OFF in an inner file still holds when the outer
  // one goes on.
  bool echo = true;
  int batch_depth = 0;
  // Asks the innermost running batch file to stop after the current line. ShellRunBatch saves and
  // restores it, so the batch file that called it goes on.
  bool batch_exit = false;
  // Upper-case label left by GOTO for the batch loop to find once the line has returned; empty
  // when no jump is pending.
  std::string goto_label;
  std::function<void(std::string_view)> windows;
  bool redirected = false;         // handle 1 goes to a file for this line
  bool output_lost = false;        // a write to that file failed or fell short
};

// Each thread has its own interpreter state, so Boot and the functions that run lines have to be
// called on the same thread.
thread_local Shell t_shell;

Memory& Mem() { return ThisPc()->mem(); }

std::string Upper(std::string_view s) {
  std::string o(s);
  // The casts keep characters of 80h and above positive on their way into DosUpper.
  for (char& c : o) c = static_cast<char>(DosUpper(static_cast<uint8_t>(c)));
  return o;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// INT 21h takes its data from DS:DX, so the text is first copied into kOutBuf in the PSP segment.
// The caller must keep it short enough for that buffer, and finds carry and the count written in
// r.
void WriteHandle(uint16_t handle, std::string_view s, Regs* r) {
  for (size_t i = 0; i < s.size(); ++i) Mem().Write8(t_shell.psp, static_cast<uint16_t>(kOutBuf + i), static_cast<uint8_t>(s[i]));
  *r = Regs{};
  r->ax = 0x4000;
  r->bx = handle;
  r->cx = static_cast<uint16_t>(s.size());
  r->ds = t_shell.psp;
  r->dx = kOutBuf;
  Int21(*r);
}

// Standard output through handle 1. When it is redirected and a write fails or falls short
// (a full disk), the rest of the line's output is dropped and the console (handle 2) says so
// once.
void Print(std::string_view s) {
  if (t_shell.output_lost) return;
  while (!s.empty()) {
    // Longer text goes out in pieces that fit kOutBuf: 600 bytes become 256, 256 and 88.
    size_t n = std::min<size_t>(s.size(), 256);
    Regs r;
    WriteHandle(1, s.substr(0, n), &r);
    // DOS reports a full disk without an error: carry is clear, but AX is less than the count
    // asked for. So both have to be tested.
    if (t_shell.redirected && (r.Carry() || r.ax < n)) {
      t_shell.output_lost = true;
      Regs e;
      // AX holds an error code only when carry is set; with carry clear it is a byte count, which
      // is why the short write is sorted out first.
      const char* why = !r.Carry() ? "Insufficient disk space\r\n" : r.ax == kErrAccessDenied ? "Access denied\r\n" : "Write fault error\r\n";
      WriteHandle(2, why, &e);
      return;
    }
    s.remove_prefix(n);
  }
}

// Cuts the path to 127 characters, which with the closing zero makes 128 bytes.
void PutPath(uint16_t off, std::string_view p) { Mem().WriteString(t_shell.psp, off, p.substr(0, 127)); }

// Function 4300h reads the attributes without opening the file, and a directory counts as not
// there. This overwrites kPathBuf, so a path put there earlier is gone; after a failed call *attr
// is just the low byte of whatever CX held.
bool Exists(std::string_view path, uint8_t* attr = nullptr) {
  PutPath(kPathBuf, path);
  Regs r;
  r.ax = 0x4300;
  r.ds = t_shell.psp;
  r.dx = kPathBuf;
  Int21(r);
  if (attr) *attr = static_cast<uint8_t>(r.cx);
  return !r.Carry() && !(r.cx & kAttrDirectory);
}

// The block is read again on each call through the segment in the PSP, so no copy here can fall
// out of step with memory.
std::vector<std::string> Env() { return ReadEnvironment(Mem().Read16(t_shell.psp, kPspEnv)); }

std::string GetVar(std::string_view name) {
  // The '=' is part of the key, so that looking for PATH does not match a variable whose name only
  // begins with it.
  std::string key = Upper(name) + "=";
  for (const std::string& v : Env()) {
    if (v.compare(0, key.size(), key) == 0) return v.substr(key.size());
  }
  return "";
}

// Rewrites the whole environment block: the old entry goes first, and an empty value adds nothing
// back, which is how a variable is deleted. GetVar can therefore use "" for "not set".
void SetVar(std::string_view name, std::string_view value) {
  std::vector<std::string> env = Env();
  std::string key = Upper(name) + "=";
  env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& v) { return v.compare(0, key.size(), key) == 0; }), env.end());
  if (!value.empty()) env.push_back(key + std::string(value));   // moved to the end, as DOS does
  if (!WriteEnvironment(Mem().Read16(t_shell.psp, kPspEnv), env)) Print("Out of environment space\r\n");
}

std::string CurrentDirText() {
  Regs r;
  r.ax = 0x1900;
  Int21(r);
  uint8_t d = r.al();
  r.ax = 0x4700;
  // DL = 0 means the current drive. Function 47h gives the path without drive or leading
  // backslash, so both are put in front: drive 2 in the root directory becomes "C:\".
  r.dx = 0;
  r.ds = t_shell.psp;
  r.si = kPathBuf2;
  Int21(r);
  return std::string(1, static_cast<char>('A' + d)) + ":\\" + Mem().ReadString(t_shell.psp, kPathBuf2, 64);
}

std::string PromptText() {
  std::string p = GetVar("PROMPT");
  if (p.empty()) p = "$P$G";
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    // A '$' that ends the string has no code after it and is printed as it stands. An unknown code
    // drops out together with its '$'.
    if (p[i] != '$' || i + 1 == p.size()) {
      out += p[i];
      continue;
    }
    char c = static_cast<char>(DosUpper(static_cast<uint8_t>(p[++i])));
    if (c == 'P') out += CurrentDirText();
    else if (c == 'N') out += CurrentDirText().substr(0, 1);
    else if (c == 'G') out += '>';
    else if (c == 'L') out += '<';
    else if (c == '$') out += '$';
    else if (c == '_') out += "\r\n";
  }
  return out;
}

// fn is the INT 21h function: 08h reads a key without showing it, 01h echoes it.
uint8_t ReadKey(uint8_t fn) {
  Regs r;
  r.ax = static_cast<uint16_t>(fn << 8);
  Int21(r);
  return r.al();
}

// Finds a program: with an extension only that name, else .COM, .EXE, .BAT; in the directory
// given, or the current directory and then each PATH directory.
std::string FindProgram(const std::string& name) {
  // Only the part after the last backslash or colon is searched for a dot, so that "..\EDIT" does
  // not count as having an extension.
  std::string base = name.substr(name.find_last_of("\\:") == std::string::npos ? 0 : name.find_last_of("\\:") + 1);
  bool has_ext = base.find('.') != std::string::npos;
  std::vector<std::string> dirs = {""};
  // A name with a drive or directory is looked for only there; PATH applies to bare names.
  if (name.find_first_of("\\:") == std::string::npos) {
    std::string path = GetVar("PATH");
    size_t i = 0;
    while (i <= path.size()) {
      size_t j = path.find(';', i);
      if (j == std::string::npos) j = path.size();
      std::string d = Trim(path.substr(i, j - i));
      // Each entry gets a closing backslash, so a name can be appended directly: "C:\DOS;D:\"
      // gives "C:\DOS\" and "D:\". Blank entries are skipped.
      if (!d.empty()) dirs.push_back(d.back() == '\\' ? d : d + "\\");
      i = j + 1;
    }
  }
  const char* exts[] = {".COM", ".EXE", ".BAT"};
  // Directories form the outer loop, so a .BAT in the current directory is found before a .COM
  // further along PATH; the extension order only decides within one directory.
  for (const std::string& d : dirs) {
    if (has_ext) {
      if (Exists(d + name)) return d + name;
      continue;
    }
    for (const char* e : exts) {
      if (Exists(d + name + e)) return d + name + e;
    }
  }
  return "";
}

// Starts a program through the DOS EXEC call and comes back when it has ended. The tail keeps its
// leading separator: " /S" is stored as 03h, the three characters and a carriage return that the
// length does not count. The limit of 126 characters makes the whole 128 bytes, the size of the
// tail area in a PSP.
void RunProgram(const std::string& path, std::string_view tail) {
  std::string t(tail.substr(0, 126));
  Mem().Write8(t_shell.psp, kTailBuf, static_cast<uint8_t>(t.size()));
  for (size_t i = 0; i < t.size(); ++i) Mem().Write8(t_shell.psp, static_cast<uint16_t>(kTailBuf + 1 + i), static_cast<uint8_t>(t[i]));
  Mem().Write8(t_shell.psp, static_cast<uint16_t>(kTailBuf + 1 + t.size()), '\r');
  // A zero environment segment hands the child a copy of the interpreter's own environment. Far
  // pointers follow at offsets 2, 6 and 10, for the tail and the two file control blocks.
  Mem().Write16(t_shell.psp, kParamBlock, 0);
  Mem().WriteFar(t_shell.psp, kParamBlock + 2, FarPtr{kTailBuf, t_shell.psp});
  Mem().WriteFar(t_shell.psp, kParamBlock + 6, FarPtr{kPspFcb1, t_shell.psp});
  Mem().WriteFar(t_shell.psp, kParamBlock + 10, FarPtr{kPspFcb2, t_shell.psp});
  PutPath(kPathBuf, path);
  Regs r;
  r.ax = 0x4B00;
  r.ds = t_shell.psp;
  r.dx = kPathBuf;
  r.es = t_shell.psp;
  r.bx = kParamBlock;
  Int21(r);
  // Carry says that the program could not be started; an exit code of the program itself does not
  // show up here.
  if (r.Carry()) {
    Print(r.ax == kErrInsufficientMemory ? "Program too big to fit in memory\r\n" : "Bad command or file name\r\n");
  }
}

// Returns false when the user wants the batch job ended. Without a break any key gives true; after
// one, the question repeats until the answer is Y or N.
bool Pause() {
  Print("Press any key to continue . . .");
  uint8_t c = ReadKey(0x08);
  Print("\r\n");
  if (c == 0x03 || TakeBreakAbort()) {
    for (;;) {
      Print("Terminate batch job (Y/N)?");
      uint8_t a = static_cast<uint8_t>(DosUpper(ReadKey(0x01)));
      TakeBreakAbort();
      Print("\r\n");
      if (a == 'Y') return false;
      if (a == 'N') return true;
    }
  }
  return true;
}

// A line typed through DOS buffered input; "" after Ctrl-Break.
std::string TypedLine() {
  const uint16_t psp = t_shell.psp;
  // The first byte tells DOS the room for text including the carriage return, so 127 characters
  // can be typed. DOS puts the count into the second byte, and the text starts at the third.
  Mem().Write8(psp, kLineBuf, 128);
  Regs r;
  r.ax = 0x0A00;
  r.ds = psp;
  r.dx = kLineBuf;
  Int21(r);
  if (TakeBreakAbort()) return "";   // "^C" was shown
  // Buffered input leaves the cursor on the typed line, so a line feed is needed before the
  // command prints anything.
  Print("\n");
  uint8_t n = Mem().Read8(psp, kLineBuf + 1);
  std::string line;
  for (uint8_t i = 0; i < n; ++i) line += static_cast<char>(Mem().Read8(psp, static_cast<uint16_t>(kLineBuf + 2 + i)));
  return line;
}

// Output redirection: "> FILE" and ">> FILE" anywhere in the line are taken out of it; the
// last one counts.
struct Redirect {
  std::string file;
  bool append = false;
};

// Returns the line without its redirections: "DIR >>OUT.TXT /W" leaves "DIR  /W", with file
// OUT.TXT and append set. A '>' with no name after it leaves the file empty, which ShellExecute
// treats as no redirection.
std::string TakeRedirection(std::string_view line, Redirect* out) {
  std::string rest;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '>') {
      rest += line[i++];
      continue;
    }
    out->append = i + 1 < line.size() && line[i + 1] == '>';
    i += out->append ? 2 : 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '>' && line[j] != '<' && line[j] != '|') ++j;
    out->file = std::string(line.substr(i, j - i));
    i = j;
  }
  return rest;
}

// Points handle 1 at the file; returns the saved standard output (a duplicate), or -1 with a
// message when the file cannot be had.
int RedirectOutput(const Redirect& red) {
  PutPath(kPathBuf, red.file);
  Regs r;
  r.ds = t_shell.psp;
  r.dx = kPathBuf;
  r.ax = 0x3D01;   // ">>": the end of an existing file
  if (red.append) Int21(r);
  // Reached for ">", which truncates or creates, and for ">>" when the file could not be opened.
  // The registers are set up afresh because the failed open has left its error code in AX.
  if (!red.append || r.Carry()) {
    r = Regs{};
    r.ax = 0x3C00;
    r.cx = 0;
    r.ds = t_shell.psp;
    r.dx = kPathBuf;
    Int21(r);
  }
  if (r.Carry()) {
    Print("File creation error\r\n");
    return -1;
  }
  const uint16_t file = r.ax;
  if (red.append) {
    // Seeks from the end of the file; CX and DX are zero in the fresh registers, so the position
    // is the end itself.
    Regs s;
    s.ax = 0x4202;
    s.bx = file;
    Int21(s);
  }
  // Handle 1 is duplicated before it is replaced; the duplicate is the only way back to the old
  // output. If that fails, the file is closed again and the message goes out through the untouched
  // handle 1.
  Regs d;
  d.ax = 0x4500;
  d.bx = 1;
  Int21(d);
  if (d.Carry()) {
    Regs c;
    c.ax = 0x3E00;
    c.bx = file;
    Int21(c);
    Print("Too many files open\r\n");
    return -1;
  }
  const uint16_t saved = d.ax;
  // Function 46h closes handle 1 and makes it refer to the file. After that the file's first
  // handle is surplus, and closing it frees a slot without closing the file.
  Regs f;
  f.ax = 0x4600;
  f.bx = file;
  f.cx = 1;
  Int21(f);
  Regs c;
  c.ax = 0x3E00;
  c.bx = file;
  Int21(c);
  return saved;
}

// Pointing handle 1 back at the saved output also closes the file it referred to. The duplicate is
// closed afterwards, or each redirected line would use up one more handle.
void RestoreOutput(int saved) {
  Regs f;
  f.ax = 0x4600;
  f.bx = static_cast<uint16_t>(saved);
  f.cx = 1;
  Int21(f);
  Regs c;
  c.ax = 0x3E00;
  c.bx = static_cast<uint16_t>(saved);
  Int21(c);
}

// Declared ahead because ShellExecute calls it, and it comes back to ShellExecute through
// ShellRunBatch.
void Execute(std::string_view raw);

}  // namespace

namespace shell {
uint16_t Psp() { return t_shell.psp; }
// The dos:: prefix is needed: without it the name would find this function and call itself.
void Print(std::string_view s) { dos::Print(s); }
std::string ReadTypedLine() { return TypedLine(); }
std::string CurrentDirText() { return dos::CurrentDirText(); }
}  // namespace shell

uint16_t ShellPsp() { return t_shell.psp; }

void ShellExecute(std::string_view raw) {
  Redirect red;
  std::string line = TakeRedirection(raw, &red);
  if (red.file.empty()) {
    Execute(line);
    return;
  }
  const int saved = RedirectOutput(red);
  // When the file can't be had, the command is not run at all, so its output can't end up on the
  // screen instead.
  if (saved < 0) return;
  // Redirections nest: a batch file run with "> A" may hold a line with "> B". The outer state is
  // put back afterwards, so a full disk under B does not silence the rest of A.
  const bool was = t_shell.redirected, lost = t_shell.output_lost;
  t_shell.redirected = true;
  t_shell.output_lost = false;
  Execute(line);
  t_shell.redirected = was;
  t_shell.output_lost = lost;
  RestoreOutput(saved);
}

namespace {
// Built-in words are tried first, so a program with the same name can't replace them. Empty lines
// and labels do nothing.
void Execute(std::string_view raw) {

  std::string line = Trim(raw);
  if (!line.empty() && line[0] == '@') line = Trim(line.substr(1));
  if (line.empty() || line[0] == ':') return;
  // The command word ends at a blank, a tab, '/', or '.' after ECHO-like words.
  size_t end = line.find_first_of(" \t/");
  std::string word = Upper(line.substr(0, end));
  // The rest keeps its leading separator, which programs and file commands get to see: "DIR/W"
  // splits into DIR and "/W". The args are the same text trimmed.
  std::string rest = end == std::string::npos ? "" : line.substr(end);
  std::string args = Trim(rest);
  if (word.size() >= 5 && word.compare(0, 5, "ECHO.") == 0) {
    Print(word.substr(5) + args + "\r\n");
    return;
  }
  if (word == "REM") return;
  if (word == "ECHO") {
    // The upper-case copy serves only for the comparison. Text is printed as typed minus one
    // separator, so "ECHO   x" keeps two of its three blanks.
    std::string u = Upper(args);
    if (u == "OFF") t_shell.echo = false;
    else if (u == "ON") t_shell.echo = true;
    else if (args.empty()) Print(std::string("ECHO is ") + (t_shell.echo ? "on" : "off") + "\r\n");
    else Print(rest.substr(1) + "\r\n");
    return;
  }
  if (word == "SET") {
    // "SET X=" passes an empty value and so deletes X. The name is trimmed, but blanks right after
    // the '=' stay in the value.
    size_t eq = args.find('=');
    if (args.empty()) {
      for (const std::string& v : Env()) Print(v + "\r\n");
    } else if (eq == std::string::npos || eq == 0) {
      Print("Syntax error\r\n");
    } else {
      SetVar(Trim(args.substr(0, eq)), args.substr(eq + 1));
    }
    return;
  }
  if (word == "PATH") {
    if (args.empty()) {
      std::string p = GetVar("PATH");
      Print(p.empty() ? "No Path\r\n" : "PATH=" + p + "\r\n");
    } else {
      // A lone ";" deletes PATH, which leaves FindProgram with just the current directory.
      SetVar("PATH", args == ";" ? "" : Upper(args[0] == '=' ? args.substr(1) : args));
    }
    return;
  }
  if (word == "PROMPT") {
    // With no argument this deletes the variable, and PromptText falls back to "$P$G".
    SetVar("PROMPT", args);
    return;
  }
  if (word == "CD" || word == "CHDIR") {
    if (args.empty()) {
      Print(CurrentDirText() + "\r\n");
      return;
    }
    PutPath(kPathBuf, args);
    Regs r;
    r.ax = 0x3B00;
    r.ds = t_shell.psp;
    r.dx = kPathBuf;
    Int21(r);
    if (r.Carry()) Print("Invalid directory\r\n");
    return;
  }
  if (word.size() == 2 && word[1] == ':' && args.empty()) {
    Regs r;
    r.ax = 0x0E00;
    r.dx = static_cast<uint16_t>(word[0] - 'A');
    Int21(r);
    // Selecting a drive reports no error, so the current drive is read back: for "D:" it must be
    // 3, otherwise the drive does not exist.
    r.ax = 0x1900;
    Int21(r);
    if (r.al() != word[0] - 'A') Print("Invalid drive specification\r\n");
    return;
  }
  if (word == "PAUSE") {
    if (!Pause()) t_shell.batch_exit = true;
    return;
  }
  if (word == "GOTO") {
    // Only notes the label; the batch loop makes the jump after this line has returned.
    t_shell.goto_label = Upper(args[0] == ':' ? args.substr(1) : args);
    return;
  }
  if (word == "CLS") {
    Regs r;
    // Setting the current video mode again clears the screen. The byte read fills AL and leaves AH
    // at 0, the function that sets the mode.
    r.ax = static_cast<uint16_t>(Mem().Read8(kBdaSeg, kBdaVideoMode));
    ThisPc()->Int(0x10, r);
    return;
  }
  if (word == "VER") {
    const DosConfig& c = KernelConfig();
    Print("\r\nKestrova DOS Version " + std::to_string(c.version_major) + "." + (c.version_minor < 10 ? "0" : "") +
          std::to_string(c.version_minor) + "\r\n\r\n");
    return;
  }
  if (word == "EXIT") {
    if (t_shell.batch_depth > 0) t_shell.batch_exit = true;
    return;
  }
  // Taken as a built-in only when a starter is installed; otherwise WIN is looked up on disk like
  // any other name.
  if (word == "WIN" && t_shell.windows) {
    t_shell.windows(rest);
    return;
  }
  if (shell::RunFileCommand(word, rest)) return;
  std::string prog = FindProgram(word);
  if (prog.empty()) {
    Print("Bad command or file name\r\n");
    return;
  }
  // The word is already in upper case and FindProgram adds its extensions in upper case, so this
  // plain comparison is enough.
  if (prog.size() > 4 && prog.compare(prog.size() - 4, 4, ".BAT") == 0) {
    ShellRunBatch(prog, args);
    return;
  }
  RunProgram(prog, rest);
}
}  // namespace

// Reads the whole file and closes it before the first line runs, so no handle stays open during
// the commands and later changes to the file have no effect on this run. It returns false only
// when the file can't be opened.
bool ShellRunBatch(std::string_view path, std::string_view) {
  PutPath(kPathBuf2, path);
  Regs r;
  r.ax = 0x3D00;
  r.ds = t_shell.psp;
  r.dx = kPathBuf2;
  Int21(r);
  if (r.Carry()) return false;
  uint16_t h = r.ax;
  std::string text;
  for (;;) {
    Regs q;
    q.ax = 0x3F00;
    q.bx = h;
    q.cx = kIoBufLen;
    q.ds = t_shell.psp;
    q.dx = kIoBuf;
    Int21(q);
    // A read error ends the text just as the end of the file does; the lines read so far still
    // run.
    if (q.Carry() || q.ax == 0) break;
    for (uint16_t i = 0; i < q.ax; ++i) text += static_cast<char>(Mem().Read8(t_shell.psp, static_cast<uint16_t>(kIoBuf + i)));
  }
  Regs c;
  c.ax = 0x3E00;
  c.bx = h;
  Int21(c);
  // Ctrl-Z (1Ah) marks the end of a DOS text file, and whatever follows it is not part of the
  // batch.
  if (size_t z = text.find('\x1A'); z != std::string::npos) text.resize(z);
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    std::string l = text.substr(i, j - i);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
    i = j + 1;
  }
  ++t_shell.batch_depth;
  // The caller's request is kept aside, so that EXIT in a nested batch file ends that file and not
  // the one around it.
  bool saved_exit = t_shell.batch_exit;
  t_shell.batch_exit = false;
  for (size_t n = 0; n < lines.size() && !t_shell.batch_exit; ++n) {
    std::string l = Trim(lines[n]);
    if (l.empty() || l[0] == ':') continue;
    // The line is shown before ShellExecute sets up its redirection, so the echo goes to the
    // batch's own output and not into the line's file.
    if (t_shell.echo && l[0] != '@') Print(PromptText() + l + "\r\n");
    ShellExecute(l);
    if (!t_shell.goto_label.empty()) {
      std::string want = t_shell.goto_label;
      t_shell.goto_label.clear();
      // The search starts at the top of the file, so a jump can go backwards to form a loop, and
      // the first of two equal labels wins.
      size_t k = 0;
      for (; k < lines.size(); ++k) {
        std::string t = Trim(lines[k]);
        if (t.size() > 1 && t[0] == ':' && Upper(Trim(t.substr(1))) == want) break;
      }
      if (k == lines.size()) {
        Print("Label not found\r\n");
        break;
      }
      // The loop's own step then moves on to the line after the label.
      n = k;
    }
  }
  t_shell.batch_exit = saved_exit;
  --t_shell.batch_depth;
  return true;
}

// The order counts: the kernel needs a powered-on PC, and the primary process needs the kernel.
// The state is reset in between, before the new PSP is stored in it.
Pc* Boot(sim::Machine& machine, const BootConfig& cfg) {
  Pc* pc = PowerOn(machine, cfg.pc);
  KernelInstall(*pc, cfg.dos);
  t_shell = Shell{};
  std::string comspec = "C:\\COMMAND.COM";
  for (const std::string& v : cfg.env) {
    // If the environment names COMSPEC more than once, the last one is used; 8 is the length of
    // "COMSPEC=".
    if (v.compare(0, 8, "COMSPEC=") == 0) comspec = v.substr(8);
  }
  t_shell.psp = CreatePrimaryProcess(comspec, cfg.env);
  const uint16_t psp = t_shell.psp;
  // Ctrl-Break: the line is given up (CF set asks DOS to abort); the handler's segment is the
  // interpreter's own PSP, as resident programs expect when they look for it.
  FarPtr brk = pc->RegisterHandler(psp, [](Regs& r) { r.SetCarry(true); });
  // Critical errors: "Abort, Retry, Fail?" with the answer typed on the keyboard.
  FarPtr crit = pc->RegisterHandler(psp, [](Regs& r) {
    // DOS is in the middle of a call when this handler runs, and INT 21h can't be entered again
    // for text or keys. So everything here goes through the BIOS, INT 10h and INT 16h.
    Pc* p = ThisPc();
    char drive = static_cast<char>('A' + r.al());
    // AL is the drive number, with 0 for A, and bit 0 of AH tells a write from a read.
    std::string msg = std::string("\r\nNot ready ") + ((r.ah() & 1) ? "writing" : "reading") + " drive " + drive +
                      "\r\nAbort, Retry, Fail?";
    for (;;) {
      for (char c : msg) {
        Regs t;
        t.ax = static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c));
        p->Int(0x10, t);
      }
      Regs k;
      k.ax = 0;
      p->Int(0x16, k);
      uint8_t c = static_cast<uint8_t>(DosUpper(k.al()));
      // The codes DOS expects back in AL: 1 retries, 2 aborts the program and 3 fails the call.
      // FFh marks any other key, for which the shorter question is asked again.
      uint8_t answer = c == 'A' ? 2 : c == 'R' ? 1 : c == 'F' ? 3 : 0xFF;
      Regs t;
      // The key is echoed, with control characters shown as a blank because teletype output would
      // act on them, for example by beeping.
      t.ax = static_cast<uint16_t>(0x0E00 | (k.al() >= 0x20 ? k.al() : ' '));
      p->Int(0x10, t);
      for (char e : std::string("\r\n")) {
        Regs u;
        u.ax = static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(e));
        p->Int(0x10, u);
      }
      if (answer != 0xFF) {
        r.set_al(answer);
        return;
      }
      msg = "Abort, Retry, Fail?";
    }
  });
  pc->SetVector(0x23, brk);
  pc->SetVector(0x24, crit);
  // The PSP fields get the same two addresses, so they agree with the vector table.
  pc->mem().WriteFar(psp, kPspInt23, brk);
  pc->mem().WriteFar(psp, kPspInt24, crit);
  return pc;
}

void ShellRun(const ShellOptions& opts) {
  if (opts.run_autoexec) {
    std::string autoexec = std::string(1, static_cast<char>('A' + KernelConfig().boot_drive)) + ":\\AUTOEXEC.BAT";
    if (Exists(autoexec)) ShellRunBatch(autoexec);
    // An ECHO OFF in AUTOEXEC.BAT must not hold for batch files started later from the prompt.
    t_shell.echo = true;
  }
  if (opts.after_autoexec) opts.after_autoexec();
  for (;;) {
    // Looked at only between lines: while a line is being typed or run, a stop has to wait.
    // Without a stop function the loop does not end.
    if (opts.stop && opts.stop()) return;
    Print("\r\n" + PromptText());
    ShellExecute(TypedLine());   // after Ctrl-Break: an empty line, and a fresh prompt
  }
}

// Has to be called after Boot, which replaces the whole state and with it any starter set before.
void SetWindowsStarter(std::function<void(std::string_view)> starter) { t_shell.windows = std::move(starter); }

// Tells resident programs over INT 2Fh that Windows is about to start. The caller fills the other
// registers and finds the answers in the same r, where a nonzero CX is a refusal.
void BroadcastWindowsStart(Regs& r) {
  r.ax = 0x1605;
  ThisPc()->Int(0x2F, r);
}

// The counterpart of function 1605h, sent when Windows ends.
void BroadcastWindowsExit(Regs& r) {
  r.ax = 0x1606;
  ThisPc()->Int(0x2F, r);
}

}  // namespace dos
