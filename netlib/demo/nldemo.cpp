// NLDEMO (see nldemo.h). It reaches NLTRANS only through the library's exports, as any client
// program does, and runs as an ordinary Windows task: the library's waits yield to the others.
#include "netlib/demo/nldemo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "netlib/nlimport/nlimport.h"
#include "platform/sim/machine.h"
#include "platform/win16/kernel.h"

// Plays one of two roles named on the command line and returns an exit status. The serving side
// registers a name, accepts one caller and sends its messages back until a receive or send fails;
// the calling side looks the name up, connects, and compares what comes back with what it sent.
// Both roles write into one Log, which is saved on the way out whichever way the program ends.
// NL_INIT has to succeed before a role runs, and NL_RESET follows the role.
KV_PROGRAM_BEGIN
namespace {

// An IPX packet of 576 bytes less the 42-byte SPX header leaves 534 for data, so 534 fills one
// packet and 535 needs a second.
constexpr uint16_t kSizes[] = {0, 534, 535, 65000};
// Sizes the buffers of both roles, so it must not be below the largest entry of kSizes, and it
// must fit the 16-bit lengths of the calls.
constexpr uint16_t kMaxMessage = 65000;
constexpr int kFindTries = 60;          // one a second: SAP needs a moment to reach the server

// The log, written to the disk when the role ends.
struct Log {
  std::string text;
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // Longer lines are cut to 199 characters; the line end is added afterwards and survives the
    // cut.
    char line[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
    text += "\r\n";
  }
  void Save() const {
    const win::HFILE f = win::_lcreat("C:\\NLDEMO.LOG", 0);
    if (f == win::HFILE_ERROR) return;
    win::_lwrite(f, text.data(), static_cast<win::UINT>(text.size()));
    win::_lclose(f);
  }
};

// Mixes position and size so that an echo left from the message before does not match: byte 0 is
// 22 for size 534 and 23 for size 535.
uint8_t Pattern(size_t i, uint16_t size) { return static_cast<uint8_t>(i * 7 + size); }

double MsSince(sim::Nanos start) {
  return static_cast<double>(sim::ThisMachine()->Now() - start) / 1e6;
}

// Pauses the task for about `ms` while letting the others run.
void Pause(win::DWORD ms) {
  // The unsigned difference stays right when the tick count wraps: from FFFFFFF0h to 10h is 32.
  const win::DWORD start = win::GetTickCount();
  while (win::GetTickCount() - start < ms) win::Yield();
}

// Receives one whole message into `buffer` (502 means "more": keep reading).
NL_tResult ReceiveWhole(NL_tConnId id, std::vector<uint8_t>& buffer, size_t* length) {
  *length = 0;
  for (;;) {
    uint16_t got = 0;
    // Room shrinks as parts arrive, so a later part lands behind the earlier ones and cannot run
    // past the buffer.
    const uint16_t room = static_cast<uint16_t>(buffer.size() - *length);
    const NL_tResult r = NL_RECEIVE(id, buffer.data() + *length, room, &got);
    *length += got;
    if (r != NL_kMoreData) return r;
    if (*length == buffer.size()) return NL_kMoreData;   // longer than any message we send
  }
}

// The library's own text of a result ("(521) ..."), or the bare number.
std::string Text(NL_tResult code) {
  char text[100] = {};
  if (NL_ESTR(code, text, sizeof text) != NL_kOk) std::snprintf(text, sizeof text, "(%u)", code);
  return text;
}

int Serve(const char* name, Log& log) {
  NL_tConnId listener = -1, fresh = -1;
  uint8_t address[12];
  // Eleven letters and the closing zero fill the 12 bytes exactly.
  std::memcpy(address, "UNSPECIFIED", 12);
  uint16_t length = 12;
  NL_tResult r = NL_OPEN(&listener);
  if (r == NL_kOk) r = NL_REGISTER(name, address, &length, listener);
  if (r != NL_kOk) {
    log.Line("serve: register %s failed: %s", name, Text(r).c_str());
    return 1;
  }
  log.Line("serve: %s registered at %02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X:%02X%02X", name,
           address[0], address[1], address[2], address[3], address[4], address[5], address[6],
           address[7], address[8], address[9], address[10], address[11]);
  // One caller: accept (waiting as long as it takes), then echo until the caller ends.
  uint8_t caller[12] = {};
  // A failed accept closes its fresh endpoint, so a retry starts with a new one and leaves none
  // behind.
  do {
    r = NL_OPEN(&fresh);
    if (r == NL_kOk) {
      length = sizeof caller;
      r = NL_ACCEPT(listener, fresh, caller, &length);
      if (r != NL_kOk) NL_CLOSE(fresh);
    }
  } while (r == NL_kTimeLimit || r == 617);
  if (r != NL_kOk) {
    log.Line("serve: accept failed: %s", Text(r).c_str());
    NL_CLOSE(listener);
    return 1;
  }
  const NL_tConnId conn = listener;   // the accepted connection; fresh listens on
  listener = fresh;
  log.Line("serve: caller %02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X connected", caller[0], caller[1],
           caller[2], caller[3], caller[4], caller[5], caller[6], caller[7], caller[8], caller[9]);
  std::vector<uint8_t> buffer(kMaxMessage);
  int messages = 0;
  for (;;) {
    size_t n = 0;
    // A message of 0 bytes is a success with n at 0, and is echoed like the others.
    r = ReceiveWhole(conn, buffer, &n);
    if (r != NL_kOk) break;
    r = NL_SEND(conn, buffer.data(), static_cast<uint16_t>(n));
    if (r != NL_kOk) break;
    ++messages;
  }
  log.Line("serve: %d messages echoed; the caller ended (%s)", messages, Text(r).c_str());
  NL_CLOSE(conn);
  NL_CLOSE(listener);   // the name goes down with it
  return 0;
}

int Call(const char* name, Log& log) {
  uint8_t address[12] = {};
  NL_tResult r = NL_kOk;
  for (int i = 0; i < kFindTries; ++i) {
    // Set again for each try because the call takes the length by pointer and may change it.
    uint16_t length = sizeof address;
    r = NL_FIND(name, address, &length);
    if (r == NL_kOk) break;
    Pause(1000);
  }
  if (r != NL_kOk) {
    log.Line("call: %s not found: %s", name, Text(r).c_str());
    return 1;
  }
  log.Line("call: %s found at %02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X:%02X%02X", name, address[0],
           address[1], address[2], address[3], address[4], address[5], address[6], address[7],
           address[8], address[9], address[10], address[11]);
  NL_tConnId id = -1;
  // The time covers NL_OPEN as well as NL_CONNECT.
  const sim::Nanos connect_start = sim::ThisMachine()->Now();
  r = NL_OPEN(&id);
  if (r == NL_kOk) r = NL_CONNECT(address, sizeof address, id);
  if (r != NL_kOk) {
    log.Line("call: connect failed: %s", Text(r).c_str());
    // The id is still -1 when NL_OPEN itself failed, and there is nothing to abort.
    if (id >= 0) NL_ABORT(id);
    return 1;
  }
  log.Line("call: connected through the handshake in %.3f ms", MsSince(connect_start));
  std::vector<uint8_t> out(kMaxMessage), back(kMaxMessage);
  int failures = 0;
  for (uint16_t size : kSizes) {
    for (size_t i = 0; i < size; ++i) out[i] = Pattern(i, size);
    const sim::Nanos start = sim::ThisMachine()->Now();
    size_t n = 0;
    r = NL_SEND(id, out.data(), size);
    // Skipped after a failed send, so r keeps the send's own code for the log.
    if (r == NL_kOk) r = ReceiveWhole(id, back, &n);
    const double ms = MsSince(start);
    // The length is compared before the bytes; for size 0 the comparison covers no bytes and the
    // result and length decide.
    const bool same = r == NL_kOk && n == size && std::memcmp(out.data(), back.data(), size) == 0;
    if (!same) ++failures;
    log.Line("call: %5u bytes: round trip %9.3f ms  %s", size, ms,
             same ? "echo intact" : ("FAILED: " + Text(r)).c_str());
  }
  r = NL_CLOSE(id);
  if (r != NL_kOk) {
    log.Line("call: close failed: %s", Text(r).c_str());
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int NLDEMO_WinMain(win::HINSTANCE, win::HINSTANCE, win::LPSTR command_line, int) {
  char role[16] = {}, name[64] = {};
  Log log;
  // The widths 15 and 63 leave room for the closing zero in role and name.
  if (!command_line || std::sscanf(command_line, "%15s %63s", role, name) != 2) {
    log.Line("usage: NLDEMO serve|call NAME");
    log.Save();
    return 2;
  }
  NL_tInitInfo info;
  NL_tResult r = NL_INIT(&info);
  if (r != NL_kOk) {
    log.Line("%s: NL_INIT failed: %s", role, Text(r).c_str());
    log.Save();
    return 1;
  }
  // Stays 2 when the role is neither word, the same status as for a missing argument.
  int status = 2;
  if (std::strcmp(role, "serve") == 0) status = Serve(name, log);
  else if (std::strcmp(role, "call") == 0) status = Call(name, log);
  else log.Line("usage: NLDEMO serve|call NAME");
  NL_RESET();
  log.Line("%s: done (%d)", role, status);
  log.Save();
  return status;
}

void NLDEMO_RegisterModule() {
  win::ModuleImage m;
  m.entry = "NLDEMO";
  m.module_name = "NLDEMO";
  m.win_main = &NLDEMO_WinMain;
  m.imports = {"NLTRANS.DLL"};
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
