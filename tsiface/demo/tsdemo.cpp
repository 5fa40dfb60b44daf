// TSDEMO (see tsdemo.h). It reaches the network library only through its exports (the RPC run
// time's import layer) and the bindery only through NWNETAPI's exports by ordinal, as any client
// program of the platform does.
#include "tsiface/demo/tsdemo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/rpc/rpc_call.h"
#include "netlib/nlimport/nlimport.h"
#include "platform/netware/client/nwnetapi.h"
#include "platform/win16/kernel.h"
#include "tsiface/adm_conn.h"
#include "tsiface/adm_job.h"

// Looks up a server in the bindery, opens a connection to it, asks for its time, closes the
// connection and keeps a text log of each step. Control goes from the registered image to
// TSDEMO_WinMain and on to TSDEMO_Run, which needs the 12-byte address from TSDEMO_FindTapeServer
// before it can open anything. The log is one string handed down by pointer, and it reaches the
// disk only after the run. The network library is reset after the last call that reads its error
// detail.
KV_PROGRAM_BEGIN
namespace {

using ScanFn = int (*)(const char*, uint16_t, uint32_t*, char*, uint16_t*, char*, char*, char*);
using ReadFn = int (*)(const char*, uint16_t, const char*, int, uint8_t*, uint8_t*, uint8_t*);

constexpr char kLogFile[] = "C:\\TSDEMO.LOG";

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments from the third on against the format.
void Line(std::string* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string* log, const char* format, ...) {
  // A longer line is cut to 239 characters; the line end is added to the log separately and so is
  // kept.
  char line[240];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  *log += line;
  *log += "\r\n";
}

// A stub's result as a person reads it: the server's result, or the call routine's code with
// the network library's error detail of the failing step.
std::string Outcome(int16_t result) {
  char text[96];
  if ((static_cast<uint16_t>(result) & RPC_kRemoteFailure) == 0) {
    std::snprintf(text, sizeof text, "%d", result);
  } else {
    int32_t detail = 0;
    NL_GETERROR(&detail);
    // The cast keeps the code to four digits: 0x8000 | 109 prints as 0x806D, while the
    // sign-extended value would print as 0xFFFF806D.
    std::snprintf(text, sizeof text, "0x%04X (call failed: %d, network detail %ld)",
                  static_cast<uint16_t>(result), RPC_GetLastStatus(), static_cast<long>(detail));
  }
  return text;
}

}  // namespace

int TSDEMO_FindTapeServer(uint8_t address[12], char name[48]) {
  // GetModuleHandle only finds a module that is already loaded, which is why the image registered
  // below imports NWNETAPI.DLL.
  const win::HMODULE api = win::GetModuleHandle("NWNETAPI");
  auto scan = api ? reinterpret_cast<ScanFn>(
                        win::GetProcAddress(api, static_cast<win::WORD>(nw::nwnetapi::kOrdScanBinderyObject)))
                  : nullptr;
  auto read = api ? reinterpret_cast<ReadFn>(
                        win::GetProcAddress(api, static_cast<win::WORD>(nw::nwnetapi::kOrdReadPropertyValue)))
                  : nullptr;
  if (scan == nullptr || read == nullptr) return TSDEMO_kNoClientLibrary;
  char pattern[48];
  // 0x0120 gives "KVSERVER_0120*", which matches a name such as KVSERVER_0120_TAPE.
  std::snprintf(pattern, sizeof pattern, "KVSERVER_%04x*", TSDEMO_kServerVersion);
  uint32_t id = 0xFFFFFFFF;
  uint16_t type = 0;
  char has_properties = 0, flag = 0, security = 0;
  std::memset(name, 0, 48);
  int r = scan(pattern, TSDEMO_kServerType, &id, name, &type, &has_properties, &flag, &security);
  if (r != 0) return r;
  // Ends the name within its 48 bytes whatever the scan stored; the caller prints it with %s.
  name[47] = '\0';
  uint8_t value[128] = {};
  uint8_t more = 0, flags = 0;
  r = read(name, TSDEMO_kServerType, "NET_ADDRESS", 1, value, &more, &flags);
  if (r != 0) return r;
  // Takes four bytes of network and six of node, and leaves the property's own socket behind.
  std::memcpy(address, value, 10);
  // Low byte first: 0x3985 is stored as 85, then 39.
  address[10] = static_cast<uint8_t>(TSDEMO_kRpcSocket & 0xFF);   // the word in wire order
  address[11] = static_cast<uint8_t>(TSDEMO_kRpcSocket >> 8);
  return 0;
}

int TSDEMO_Run(std::string* log) {
  uint8_t address[12] = {};
  char name[48] = {};
  const int found = TSDEMO_FindTapeServer(address, name);
  if (found != 0) {
    Line(log, "find: no Tape Server in the bindery (%d)", found);
    return 1;
  }
  Line(log, "find: %s at %02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X:%02X%02X", name, address[0],
       address[1], address[2], address[3], address[4], address[5], address[6], address[7], address[8],
       address[9], address[10], address[11]);

  NL_tConnId conn = -1;
  int16_t r = ADM_OpenConn(RPC_tAddrDesc{12, address}, &conn);
  Line(log, "ADM_OpenConn -> %s, connection %d", Outcome(r).c_str(), conn);
  // Without a connection there is nothing to ask or to close, so the run ends here.
  if (r != 0) return 1;

  int failures = 0;
  uint32_t seconds = 0;
  r = ADM_GetSrvrTime(&conn, &seconds);
  if (r == 0) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char when[40];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &tm);
    Line(log, "ADM_GetSrvrTime -> 0, server time %lu (%s)", static_cast<unsigned long>(seconds), when);
  } else {
    Line(log, "ADM_GetSrvrTime -> %s", Outcome(r).c_str());
    // Counted instead of returned, so that the connection is still closed after a failed time
    // call.
    ++failures;
  }

  r = ADM_CloseConn(&conn);
  Line(log, "ADM_CloseConn -> %s", Outcome(r).c_str());
  conn = -1;
  if (r != 0) ++failures;
  return failures == 0 ? 0 : 1;
}

int TSDEMO_WinMain(win::HINSTANCE, win::HINSTANCE, win::LPSTR, int) {
  std::string log;
  const int status = TSDEMO_Run(&log);
  NL_RESET();   // the task leaves the network library
  Line(&log, "done (%d)", status);
  // _lcreat empties a log left by an earlier run. If the file cannot be created, the log is lost
  // but the status is still returned.
  const win::HFILE f = win::_lcreat(kLogFile, 0);
  if (f != win::HFILE_ERROR) {
    win::_lwrite(f, log.data(), static_cast<win::UINT>(log.size()));
    win::_lclose(f);
  }
  return status;
}

void TSDEMO_RegisterModule() {
  win::ModuleImage m;
  m.entry = "TSDEMO";
  m.module_name = "TSDEMO";
  m.win_main = &TSDEMO_WinMain;
  m.imports = {"NLTRANS.DLL", "NWNETAPI.DLL"};
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
