// The installer's NetWare services over the client libraries, reached by ordinal through the
// modules the start-up checks loaded: supervisor test, server list, the destination server's
// attachment, version and login, path splitting, drive mappings, EVERYONE's rights, the SPX
// version and the LAN-board test.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/crt/crt.h"
#include "platform/netware/client/diag.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/client/shell.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "setup/kvsetup.h"

// Reaches NetWare through a table of function pointers that NWS_Bind fills, and keeps the session
// in the per-thread record returned by NWS_S. NWS_SelectServer undoes the previous choice of
// server, attaches to the new one, checks its version and asks for a login until the supervisor
// test passes. NWS_ParseServerPath, then NWS_ResolveSystemDir, turn the destination into drive
// paths on that server. The by_us flags record what the session itself created, so that the undo
// functions leave the workstation's own attachments, logins and mappings alone. Mappings must be
// released before detaching, because detaching clears the record of them.
KV_PROGRAM_BEGIN
namespace {

namespace api = nw::nwnetapi;
namespace ipx = nw::nwipxspx;

constexpr win::UINT kStop = win::MB_OK | win::MB_TASKMODAL | win::MB_ICONSTOP;
constexpr int kFirstDrive = 3, kLastDrive = 25;   // D: to Z:

// The entries by ordinal, typed as the client declares them.
struct Api {
  decltype(&api::AttachToFileServer) AttachToFileServer;
  decltype(&api::DetachFromFileServer) DetachFromFileServer;
  decltype(&api::LoginToFileServer) LoginToFileServer;
  decltype(&api::LogoutFromFileServer) LogoutFromFileServer;
  decltype(&api::GetConnectionNumber) GetConnectionNumber;
  decltype(&api::GetConnectionInformation) GetConnectionInformation;
  decltype(&api::GetInternetAddress) GetInternetAddress;
  decltype(&api::GetDefaultConnectionID) GetDefaultConnectionID;
  decltype(&api::GetPreferredConnectionID) GetPreferredConnectionID;
  decltype(&api::SetPreferredConnectionID) SetPreferredConnectionID;
  decltype(&api::GetFileServerName) GetFileServerName;
  decltype(&api::GetServerInformation) GetServerInformation;
  decltype(&api::CheckNetWareVersion) CheckNetWareVersion;
  decltype(&api::GetDriveInformation) GetDriveInformation;
  decltype(&api::MapDrive) MapDrive;
  decltype(&api::ParsePath) ParsePath;
  decltype(&api::AddTrusteeToDirectory) AddTrusteeToDirectory;
  decltype(&api::ScanDirectoryForTrustees) ScanDirectoryForTrustees;
  decltype(&api::CreateBinderyObject) CreateBinderyObject;
  decltype(&api::DeleteBinderyObject) DeleteBinderyObject;
  decltype(&api::GetBinderyObjectID) GetBinderyObjectID;
  decltype(&api::ScanBinderyObject) ScanBinderyObject;
  // The entries from here on come from the IPX/SPX module, the ones above from the client API
  // module.
  decltype(&ipx::SPXInitialize) SPXInitialize;
  decltype(&ipx::IPXSPXDeinit) IPXSPXDeinit;
  decltype(&ipx::BeginDiagnostics) BeginDiagnostics;
  decltype(&ipx::FindComponentOffset) FindComponentOffset;
  decltype(&ipx::GetSpecificComponent) GetSpecificComponent;
  decltype(&ipx::EndDiagnostics) EndDiagnostics;
};
thread_local Api t_api{};
// True only when the whole table was filled. Like the table it belongs to one thread, so binding
// on one thread does nothing for another.
thread_local bool t_bound = false;

// GetProcAddress takes an ordinal in place of a name. A missing entry leaves *out null and returns
// false, which ends the chain in NWS_Bind.
template <class F>
bool Bind(win::HINSTANCE lib, uint16_t ordinal, F* out) {
  *out = reinterpret_cast<F>(win::GetProcAddress(lib, static_cast<win::WORD>(ordinal)));
  return *out != nullptr;
}

// Each call through the table, named in the trace when it is on.
#define NWCALL(fn, ...) (Trace(#fn), t_api.fn(__VA_ARGS__))
// NWCALL runs this before the call with a comma operator, so a call that fails is recorded too and
// the macro still yields the call's own result.
void Trace(const char* name) {
  NWS_tState& n = NWS_S();
  if (n.trace) n.calls.emplace_back(name);
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values, so a character above 127 has to pass through
  // unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Version test of one kind (1: 3.11 or later, 2: 4.0 or later): 1 passed, 0 not, negative
// when the server cannot be attached.
int VersionTest(const char* server, int kind) {
  NWS_tState& n = NWS_S();
  uint16_t conn = 0;
  // 0 and 248 both leave a usable connection, but only 0 means that it was made here, so only then
  // is it detached at the end. Other results become negative, to stay apart from the 0 and 1 of
  // the test itself.
  const int a = NWCALL(AttachToFileServer, server, &conn);
  if (a != 0 && a != 248) return a == 249 ? -2 : a == 252 ? -3 : -1;
  // The version calls go to the preferred server, so the connection under test is made preferred
  // for as long as they run and the old choice is put back afterwards.
  const uint16_t preferred = NWCALL(GetPreferredConnectionID);
  NWCALL(SetPreferredConnectionID, conn);
  const int check = kind == 1 ? NWCALL(CheckNetWareVersion, 3, 11, 0, 0, 0) : NWCALL(CheckNetWareVersion, 4, 0, 0, 0, 0);
  uint8_t info[api::kServerInfoSize] = {};
  NWCALL(GetServerInformation, api::kServerInfoSize, info);
  char number[8];
  // The minor number is padded to two digits so that versions order as plain numbers: 3.11 gives
  // 311, and major 4 with minor 1 gives 401 rather than 41.
  std::snprintf(number, sizeof number, "%d%02d", info[api::kSiMajor], info[api::kSiMinor]);
  n.version = static_cast<int16_t>(std::atoi(number));
  NWCALL(SetPreferredConnectionID, preferred);
  if (a == 0) NWCALL(DetachFromFileServer, conn);
  return check == 0 ? 1 : 0;
}

void ClearCurrent() { NWS_S().current_server[0] = '\0'; }

}  // namespace

// Built on a thread's first call and kept for that thread's life; callers hold a reference, so a
// change made in one function is seen by the next.
NWS_tState& NWS_S() {
  thread_local NWS_tState s;
  return s;
}

// Must succeed on a thread before the other services are used there: several of them call through
// the table without looking at t_bound. The chain stops at the first missing entry and leaves the
// later ones unfilled.
bool NWS_Bind(win::HINSTANCE a, win::HINSTANCE x) {
  Api& f = t_api;
  bool ok = Bind(a, api::kOrdAttachToFileServer, &f.AttachToFileServer) &&
            Bind(a, api::kOrdDetachFromFileServer, &f.DetachFromFileServer) &&
            Bind(a, api::kOrdLoginToFileServer, &f.LoginToFileServer) &&
            Bind(a, api::kOrdLogoutFromFileServer, &f.LogoutFromFileServer) &&
            Bind(a, api::kOrdGetConnectionNumber, &f.GetConnectionNumber) &&
            Bind(a, api::kOrdGetConnectionInformation, &f.GetConnectionInformation) &&
            Bind(a, api::kOrdGetInternetAddress, &f.GetInternetAddress) &&
            Bind(a, api::kOrdGetDefaultConnectionID, &f.GetDefaultConnectionID) &&
            Bind(a, api::kOrdGetPreferredConnectionID, &f.GetPreferredConnectionID) &&
            Bind(a, api::kOrdSetPreferredConnectionID, &f.SetPreferredConnectionID) &&
            Bind(a, api::kOrdGetFileServerName, &f.GetFileServerName) &&
            Bind(a, api::kOrdGetServerInformation, &f.GetServerInformation) &&
            Bind(a, api::kOrdCheckNetWareVersion, &f.CheckNetWareVersion) &&
            Bind(a, api::kOrdGetDriveInformation, &f.GetDriveInformation) &&
            Bind(a, api::kOrdMapDrive, &f.MapDrive) && Bind(a, api::kOrdParsePath, &f.ParsePath) &&
            Bind(a, api::kOrdAddTrusteeToDirectory, &f.AddTrusteeToDirectory) &&
            Bind(a, api::kOrdScanDirectoryForTrustees, &f.ScanDirectoryForTrustees) &&
            Bind(a, api::kOrdCreateBinderyObject, &f.CreateBinderyObject) &&
            Bind(a, api::kOrdDeleteBinderyObject, &f.DeleteBinderyObject) &&
            Bind(a, api::kOrdGetBinderyObjectID, &f.GetBinderyObjectID) &&
            Bind(a, api::kOrdScanBinderyObject, &f.ScanBinderyObject) &&
            Bind(x, ipx::kOrdSPXInitialize, &f.SPXInitialize) && Bind(x, ipx::kOrdIPXSPXDeinit, &f.IPXSPXDeinit) &&
            Bind(x, ipx::kOrdBeginDiagnostics, &f.BeginDiagnostics) &&
            Bind(x, ipx::kOrdFindComponentOffset, &f.FindComponentOffset) &&
            Bind(x, ipx::kOrdGetSpecificComponent, &f.GetSpecificComponent) &&
            Bind(x, ipx::kOrdEndDiagnostics, &f.EndDiagnostics);
  t_bound = ok;
  return ok;
}

// Returns 0 whenever the question could be answered, so callers must read *supervisor and not the
// result. With no login it also returns 0, with user empty and server untouched. Both buffers need
// 48 bytes.
int TestSupervisorRights(char* user, int16_t* supervisor, char* server) {
  NWS_tState& n = NWS_S();
  user[0] = '\0';
  *supervisor = 0;
  if (!t_bound) return n.last_result = -1;
  const uint16_t preferred = NWCALL(GetDefaultConnectionID);
  char name[48] = {};
  NWCALL(GetFileServerName, preferred, name);
  const uint16_t own = NWCALL(GetConnectionNumber);
  if (own == 0) return n.last_result = 0;   // logged in nowhere
  std::snprintf(server, 48, "%s", name);
  char object[48] = {};
  uint16_t type = 0;
  uint32_t id = 0;
  uint8_t login_time[7] = {};
  int r = NWCALL(GetConnectionInformation, own, object, &type, &id, login_time);
  if (r != 0) return n.last_result = r;
  // Rights are found by trying: a scratch bindery object is created, which takes supervisor
  // rights. Result 245 is the refusal and means an ordinary user; any other failure is an error
  // and not an answer.
  r = NWCALL(CreateBinderyObject, "HalvikSetupTest", 504, 1, 0x33);
  if (r == 245) {
    *supervisor = 0;
  } else if (r != 0) {
    return n.last_result = r;
  } else {
    // The scratch object has to go again, or the next test would find its name already taken and
    // fail.
    r = NWCALL(DeleteBinderyObject, "HalvikSetupTest", 504);
    if (r != 0) return n.last_result = r;
    *supervisor = 1;
  }
  // Filled in last, so that a failed test leaves the user name empty.
  std::snprintf(user, 48, "%s", object);
  return n.last_result = 0;
}

int NWS_GetIpxSpxVersion(int* major, int* minor) {
  uint32_t task = 0;
  uint8_t ma = 0, mi = 0;
  uint16_t max_conn = 0, avail = 0;
  // Success is 0xFF here, not 0. Only the version numbers are wanted, so the task is closed at
  // once.
  if (t_bound && NWCALL(SPXInitialize, &task, 5, 576, &ma, &mi, &max_conn, &avail) == 0xFF) {
    NWCALL(IPXSPXDeinit, task);
    *major = ma;
    *minor = mi;
    return 1;
  }
  *major = *minor = -1;
  return -1;
}

// Scans the bindery twice, first to count the servers and then, if asked, to collect their names.
// If the count fails, names is left as it was.
int NWS_BuildServerList(int* count, bool fill, std::vector<std::string>* names) {
  NWS_tState& n = NWS_S();
  auto scan = [&](const std::function<void(const char*)>& each) {
    // The scan starts from all ones, and each call moves last on to the object it found.
    uint32_t last = 0xFFFFFFFFu;
    for (;;) {
      char name[48] = {};
      uint16_t type = 0;
      char props = 0, flag = 0, security = 0;
      const int r = NWCALL(ScanBinderyObject, "*", 4, &last, name, &type, &props, &flag, &security);
      // 252 is how a scan ends after the last object, so it is turned into success; other results
      // are passed on as errors.
      if (r != 0 || name[0] == '\0') return r == 252 ? 0 : r;
      each(name);
    }
  };
  if (!t_bound) return n.last_result = -1;
  int c = 0;
  int r = scan([&](const char*) { ++c; });
  *count = c;
  if (r != 0) return n.last_result = r;
  if (fill && names) {
    names->clear();
    r = scan([&](const char* name) {
      if (static_cast<int>(names->size()) <= c) names->emplace_back(name);
    });
  }
  return n.last_result = r;
}

// Returns 0 when attached, -1 when an earlier attachment is still held, and otherwise the NetWare
// result. The class is 2 for 4.0 or later, 1 for 3.11 or later and 0 for anything older.
int NWS_AttachServer(const char* server, int16_t* server_class, int16_t* version) {
  NWS_tState& n = NWS_S();
  if (n.attached) return -1;
  // The higher version is tested first. A 3.11 server fails this test and passes the next, giving
  // class 1 and version 311; a 4.x server passes here and needs no second test.
  const int v4 = VersionTest(server, 2);
  int cls = 0;
  if (v4 < 0) {
    // Not reachable at all: the attachment's own NetWare result, so that the caller refuses
    // the server with it (a negative value here would read as "still attached").
    uint16_t conn = 0;
    const int r = NWCALL(AttachToFileServer, server, &conn);
    if (r == 0) NWCALL(DetachFromFileServer, conn);
    return n.last_result = (r == 0 || r == 248) ? 255 : r;
  }
  if (v4 == 1) {
    cls = 2;
  } else if (VersionTest(server, 1) == 1) {
    cls = 1;
  }
  *version = n.version;
  *server_class = static_cast<int16_t>(cls);
  uint16_t conn = 0;
  // VersionTest has dropped its own attachment by now, so the lasting one is made here. With 248
  // the workstation already had it, and NWS_DetachServer must then leave it in place.
  const int r = NWCALL(AttachToFileServer, server, &conn);
  if (r == 248) {
    n.attached_by_us = 0;
  } else if (r == 0) {
    n.attached_by_us = 1;
  } else {
    return n.last_result = r;
  }
  n.attached = 1;
  n.connection = conn;
  // Kept for NWS_DetachServer to restore. With no preferred server set, the default connection
  // stands in for it.
  n.saved_preferred = NWCALL(GetPreferredConnectionID);
  if (n.saved_preferred == 0) {
    n.saved_preferred = NWCALL(GetDefaultConnectionID);
  }
  // From here on, calls that take no connection go to the chosen server.
  NWCALL(SetPreferredConnectionID, conn);
  return 0;
}

void NWS_DetachServer() {
  NWS_tState& n = NWS_S();
  if (!n.attached || !t_bound) return;
  // Reads attached_by_us before it is cleared below.
  if (n.attached_by_us) NWCALL(DetachFromFileServer, n.connection);
  NWCALL(SetPreferredConnectionID, n.saved_preferred);
  n.attached = n.attached_by_us = 0;
  // Detaching removed our mappings with the connection.
  if (n.attached_by_us == 0) {
    n.volume_mapped_by_us = n.sys_mapped_by_us = 0;
    n.volume_drive[0] = n.sys_drive[0] = '\0';
  }
}

// Ends only a login that NWS_LoginToServer made, and may be called when there is none.
void NWS_LogoutServer() {
  NWS_tState& n = NWS_S();
  if (n.logged_in_by_us && t_bound) NWCALL(LogoutFromFileServer, n.connection);
  n.logged_in_by_us = 0;
}

// When the connection already carries this user, nothing is done and logged_in_by_us stays as it
// was, so a login the workstation brought along is not ended later.
int NWS_LoginToServer(const char* user, const char* password) {
  NWS_tState& n = NWS_S();
  char object[48] = {};
  uint16_t type = 0;
  uint32_t id = 0;
  uint8_t login_time[7] = {};
  const uint16_t own = NWCALL(GetConnectionNumber);
  if (own != 0) NWCALL(GetConnectionInformation, own, object, &type, &id, login_time);
  // Names compare without regard to case: SUPERVISOR and supervisor are one account.
  if (own != 0 && win::lstrcmpi(object, user) == 0) return n.last_result = 0;
  const int r = NWCALL(LoginToFileServer, user, 1, password ? password : "");
  if (r == 0) n.logged_in_by_us = 1;
  return n.last_result = r;
}

// Returns 0 when the server is chosen with supervisor rights, otherwise -1. Every refusal clears
// current_server, so that choosing the same name again runs all the checks instead of taking the
// shortcut below.
int NWS_SelectServer(win::HWND owner, const char* server) {
  NWS_tState& n = NWS_S();
  if (win::lstrcmpi(server, n.current_server) == 0 && n.current_server[0]) return 0;
  std::snprintf(n.current_server, sizeof n.current_server, "%s", server);
  NWS_DetachServer();
  NWS_LogoutServer();
  int16_t cls = 0, version = 0;
  const int a = NWS_AttachServer(server, &cls, &version);
  if (a == -1) {
    ClearCurrent();
    return -1;
  }
  if (a != 0) {
    // Neither attached nor reachable: refused with a message, never taken as a 3.x server.
    SUI_Box(owner, SUI_Format(20122, server, a), kStop);
    ClearCurrent();
    return -1;
  }
  if (cls == 0) {
    SUI_Box(owner, SUI_Format(20034, server), kStop);
    NWS_DetachServer();
    ClearCurrent();
    return -1;
  }
  // Stored on another scale than the class from NWS_AttachServer: 1 for 4.0 or later, 0 for 3.11
  // up to 4.0.
  n.server_class = cls == 2 ? 1 : 0;
  char user[48] = {}, name[48] = {};
  int16_t supervisor = 0;
  // Also fetches the present user name, which the login dialog is given below.
  TestSupervisorRights(user, &supervisor, name);
  if (supervisor) return 0;
  char msg_server[48];
  std::snprintf(msg_server, sizeof msg_server, "%s", server);
  if (SUI_Box(owner, SUI_Format(20030, msg_server), win::MB_YESNOCANCEL | win::MB_ICONQUESTION) != win::IDYES) {
    ClearCurrent();
    return -1;
  }
  // Left only with supervisor rights, a cancelled login dialog, or any answer but Yes to trying
  // again.
  for (;;) {
    char typed_user[48] = {};
    if (SUI_ShowLoginToServer(owner, server, user, typed_user) != 1) {
      ClearCurrent();
      return -1;
    }
    // A login that worked proves only the password, so the rights are tested again.
    TestSupervisorRights(user, &supervisor, name);
    if (supervisor) return 0;
    NWS_LogoutServer();
    TestSupervisorRights(user, &supervisor, name);   // the login the connection has now
    if (SUI_Box(owner, SUI_Format(20033, typed_user), win::MB_YESNOCANCEL | win::MB_ICONQUESTION) != win::IDYES) {
      ClearCurrent();
      return -1;
    }
  }
}

int NWS_CheckServerVersion(win::HWND dialog, int control) {
  char server[48] = {};
  win::GetDlgItemText(dialog, control, server, 48);
  return NWS_SelectServer(dialog, server);
}

// Takes a drive number, 0 for A:, and fills the buffers only on success. They need 48, 17 and 256
// bytes.
int NWS_GetDriveServer(int drive, char* server, char* volume, char* dir) {
  char path[4] = {static_cast<char>('A' + drive), ':', '\0', '\0'};
  char srv[48] = {}, vol[17] = {}, d[256] = {};
  const int r = NWCALL(ParsePath, path, srv, vol, d);
  if (r != 0) return NWS_S().last_result = r;
  for (char* p = d; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  std::snprintf(server, 48, "%s", srv);
  std::snprintf(volume, 17, "%s", vol);
  std::snprintf(dir, 256, "%s", d);
  return 0;
}

// Sets path_was_drive, which NWS_ResolveSystemDir reads, so the two must be called in that order
// for the same path.
int NWS_ParseServerPath(win::HWND window, const char* path, std::string* volume, std::string* dir) {
  NWS_tState& n = NWS_S();
  const char* colon = std::strchr(path, ':');
  if (colon == nullptr) {
    SUI_Box(window, SUI_StringText(20035), kStop);
    return -1;
  }
  // One character before the colon means a drive letter, more a volume name: SYS:\KESKV has its
  // colon at index 3 and gives volume SYS: and directory KESKV.
  if (colon - path != 1) {
    n.path_was_drive = 0;
    *volume = std::string(path, static_cast<size_t>(colon - path + 1));
    const char* rest = colon + 1;
    if (*rest != '\0') ++rest;   // the backslash after the colon
    *dir = rest;
    return 0;
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  char server[48] = {}, vol[17] = {}, d[256] = {};
  const int r = NWS_GetDriveServer(letter - 'A', server, vol, d);
  if (r != 0) return r;
  // An empty server name means the drive is not a network drive.
  if (server[0] == '\0') {
    SUI_Box(window, SUI_Format(20037, letter), kStop);
    return -1;
  }
  if (std::strcmp(server, n.current_server) != 0) {
    SUI_Box(window, SUI_Format(20036, letter, server), kStop);
    return -1;
  }
  n.path_was_drive = 1;
  *volume = std::string(vol) + ":";
  std::string dd = d;
  while (!dd.empty() && dd.front() == '\\') dd.erase(0, 1);
  *dir = dd;
  return 0;
}

// Returns a drive number from 3 to 25, or -1. The volume is given without its colon, as
// NWS_GetDriveServer reports it.
int NWS_FindMappedDrive(const char* server, const char* volume) {
  for (int d = kFirstDrive; d <= kLastDrive; ++d) {
    uint16_t conn = 0;
    uint8_t handle = 0;
    const uint8_t status = NWCALL(GetDriveInformation, static_cast<uint8_t>(d), &conn, &handle);
    if ((status & (nw::kDrivePermanent | nw::kDriveTemporary)) == 0) continue;
    char srv[48] = {}, vol[17] = {}, dir[256] = {};
    if (NWS_GetDriveServer(d, srv, vol, dir) != 0) continue;
    if (std::strcmp(srv, server) != 0 || std::strcmp(vol, volume) != 0) continue;
    if (std::strcmp(volume, "SYS") == 0) {
      // Only a drive at the root of SYS: reaches SYS:\SYSTEM.
      const std::string probe = std::string(1, static_cast<char>('A' + d)) + ":\\SYSTEM\\SYS$LOG.ERR";
      if (dos::crt::access(probe.c_str(), 0) != 0) continue;
    }
    return d;
  }
  return -1;
}

// Local drives count as taken here, besides mapped ones.
int NWS_FindFreeDrive() {
  for (int d = kFirstDrive; d <= kLastDrive; ++d) {
    uint16_t conn = 0;
    uint8_t handle = 0;
    const uint8_t status = NWCALL(GetDriveInformation, static_cast<uint8_t>(d), &conn, &handle);
    if ((status & (nw::kDriveLocal | nw::kDrivePermanent | nw::kDriveTemporary)) == 0) return d;
  }
  return -1;
}

// Returns 1 for a mapping found, 0 for one made here, -1 when no letter is free, and otherwise the
// NetWare result. The caller should unmap only after 0. The drive buffer needs 3 bytes and is
// empty after a failure.
int NWS_MapVolumeDrive(const char* path, char* drive) {
  NWS_tState& n = NWS_S();
  const char* colon = std::strchr(path, ':');
  const std::string volume = colon ? std::string(path, static_cast<size_t>(colon - path)) : std::string(path);
  const int found = NWS_FindMappedDrive(n.current_server, volume.c_str());
  if (found >= 0) {
    drive[0] = static_cast<char>('A' + found);
    drive[1] = ':';
    drive[2] = '\0';
    return 1;
  }
  const int free_drive = NWS_FindFreeDrive();
  if (free_drive < 0) {
    drive[0] = '\0';
    SUI_Box(0, SUI_StringText(20038), kStop);
    return -1;
  }
  const char letter = static_cast<char>('A' + free_drive);
  const std::string target = volume + ":";
  const int r = NWCALL(MapDrive, n.connection, nw::kNoDirHandle, target.c_str(), nw::kMapDrive, 0, letter);
  if (r != 0) {
    // Clears whatever the failed call may have left on the letter.
    NWCALL(MapDrive, n.connection, nw::kNoDirHandle, "", nw::kDeleteDrive, 0, letter);
    drive[0] = '\0';
    if (r == 152 || r == 156 || r == 50) {
      SUI_Box(0, SUI_Format(20039, volume.c_str()), kStop);
    } else {
      SUI_Box(0, SUI_Format(20040, r), kStop);
    }
    return n.last_result = r;
  }
  drive[0] = letter;
  drive[1] = ':';
  drive[2] = '\0';
  return 0;
}

// Does nothing for a null or empty drive. The by_us flags are not touched, so the caller clears
// them.
int NWS_UnmapDrive(const char* drive) {
  if (drive == nullptr || drive[0] == '\0' || !t_bound) return 0;
  return NWS_S().last_result = NWCALL(MapDrive, NWS_S().connection, nw::kNoDirHandle, "", nw::kDeleteDrive, 0,
                                      static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0]))));
}

// For SYS:\KESKV with F: at the root of SYS:, gives F:\KESKV and F:\SYSTEM. For another volume a
// second drive is found or mapped for SYS:.
int NWS_ResolveSystemDir(const std::string& volume, const char* path, std::string* destination,
                         std::string* system_dir) {
  NWS_tState& n = NWS_S();
  if (n.path_was_drive) {
    n.volume_drive[0] = path[0];
    n.volume_drive[1] = ':';
    n.volume_drive[2] = '\0';
    n.volume_mapped_by_us = 0;
  } else {
    const int r = NWS_MapVolumeDrive(path, n.volume_drive);
    if (r < 0 || r > 1) return -1;
    n.volume_mapped_by_us = r == 0;
  }
  // A SYS: drive mapped by an earlier call is kept and used again.
  if (!n.sys_mapped_by_us) {
    if (volume != "SYS:") {
      const int r = NWS_MapVolumeDrive("SYS:\\", n.sys_drive);
      if (r < 0 || r > 1) {
        // Undoes the first mapping, and the flag is cleared so that NWS_ReleaseMappings does not
        // unmap it again.
        if (n.volume_mapped_by_us) NWS_UnmapDrive(n.volume_drive);
        n.volume_mapped_by_us = 0;
        return -1;
      }
      n.sys_mapped_by_us = r == 0;
    } else {
      std::memcpy(n.sys_drive, n.volume_drive, 3);
    }
  }
  const char* colon = std::strchr(path, ':');
  std::string rest = colon ? colon + 1 : "";
  while (!rest.empty() && rest.back() == '\\') rest.pop_back();
  // With trailing backslashes gone, a bare volume leaves nothing and the destination is just the
  // drive, such as F:.
  if (!rest.empty() && rest.front() != '\\') rest = "\\" + rest;
  *destination = std::string(n.volume_drive) + rest;
  *system_dir = std::string(n.sys_drive) + "\\SYSTEM";
  return 0;
}

// Uses the session's connection, so it belongs before NWS_DetachServer. The flags are cleared,
// which makes a second call harmless.
void NWS_ReleaseMappings() {
  NWS_tState& n = NWS_S();
  if (!t_bound) return;
  if (n.volume_mapped_by_us) NWS_UnmapDrive(n.volume_drive);
  if (n.sys_mapped_by_us && std::strcmp(n.sys_drive, n.volume_drive) != 0) NWS_UnmapDrive(n.sys_drive);
  n.volume_mapped_by_us = n.sys_mapped_by_us = 0;
}

// The directory is taken relative to the drive's handle. The rights mask 0x41 is the same one
// NWS_WiderGroupRights measures against.
int NWS_GrantEveryoneTrustees(const char* drive, const char* directory) {
  NWS_tState& n = NWS_S();
  const int d = std::toupper(static_cast<unsigned char>(drive[0])) - 'A';
  uint16_t conn = 0;
  uint8_t handle = 0;
  NWCALL(GetDriveInformation, static_cast<uint8_t>(d), &conn, &handle);
  uint32_t id = 0;
  int r = NWCALL(GetBinderyObjectID, "EVERYONE", 2, &id);
  if (r != 0) return n.last_result = r;
  r = NWCALL(AddTrusteeToDirectory, conn, handle, directory, id, 0x41);
  return n.last_result = r;
}

// Names the groups holding more than EVERYONE is granted here. Trustees that are not groups match
// no id and are passed over.
std::vector<std::string> NWS_WiderGroupRights(const char* drive, const char* directory) {
  std::vector<std::string> out;
  const int d = std::toupper(static_cast<unsigned char>(drive[0])) - 'A';
  uint16_t conn = 0;
  uint8_t handle = 0;
  NWCALL(GetDriveInformation, static_cast<uint8_t>(d), &conn, &handle);
  // The groups by id, to name the trustees that are groups.
  std::vector<std::pair<uint32_t, std::string>> groups;
  uint32_t last = 0xFFFFFFFFu;
  for (;;) {
    char name[48] = {};
    uint16_t type = 0;
    char props = 0, flag = 0, security = 0;
    if (NWCALL(ScanBinderyObject, "*", 2, &last, name, &type, &props, &flag, &security) != 0 || name[0] == '\0') break;
    uint32_t id = 0;
    if (NWCALL(GetBinderyObjectID, name, 2, &id) == 0) groups.emplace_back(id, name);
  }
  uint32_t seq = 0;
  for (;;) {
    uint32_t id = 0;
    uint16_t rights = 0;
    if (NWCALL(ScanDirectoryForTrustees, conn, handle, directory, &seq, &id, &rights) != 0) break;
    // Keeps only bits outside the grant: 0x41 leaves 0 and is skipped, 0x43 leaves 0x02 and is
    // reported.
    if ((rights & ~0x41u) == 0) continue;
    for (const auto& g : groups) {
      if (g.first == id) out.push_back(g.second);
    }
  }
  return out;
}

// The workstation asks itself: it opens SPX diagnostics to its own address and searches the shell
// driver's description for the board's name. Returns 1 when found, and 0 otherwise, also when
// there is no login to take the address from.
int TestLanBoard() {
  if (!t_bound) return 0;
  const uint16_t own = NWCALL(GetConnectionNumber);
  nw::IpxAddress target{};
  uint8_t network[4] = {}, node[6] = {};
  uint16_t socket = 0;
  if (own == 0 || NWCALL(GetInternetAddress, own, network, node, &socket) != 0) return 0;
  std::memcpy(target.network.data(), network, 4);
  std::memcpy(target.node.data(), node, 6);
  // The diagnostic socket, byte-swapped for the wire as the client expects it.
  target.socket = nw::nwnetapi::IntSwap(nw::kDiagnosticSocket);
  uint32_t task = 0;
  uint8_t ma = 0, mi = 0;
  uint16_t max_conn = 0, avail = 0;
  NWCALL(SPXInitialize, &task, 40, 576, &ma, &mi, &max_conn, &avail);
  uint16_t diag = 0;
  uint8_t list[nw::kDiagComponentListSize] = {};
  int found = 0;
  if (NWCALL(BeginDiagnostics, &target, &diag, list) == 0) {
    // The component's position in the list is what GetSpecificComponent needs; a negative one
    // means that there is no shell driver to ask.
    const int offset = NWCALL(FindComponentOffset, list, nw::kDiagShellDriver);
    char answer[nw::kDiagDescriptionSize + 1] = {};
    if (offset >= 0 && NWCALL(GetSpecificComponent, diag, static_cast<uint8_t>(offset), answer, sizeof answer) == 0) {
      found = Upper(answer).find("3COM 3C503") != std::string::npos ? 1 : 0;
    }
    // Ended only if it was begun, and before the SPX task it runs on is closed.
    NWCALL(EndDiagnostics, diag);
  }
  NWCALL(IPXSPXDeinit, task);
  return found;
}

KV_PROGRAM_END
