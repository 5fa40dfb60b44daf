// The NetWare shell of a workstation: connections, logins, drive mappings, trustees.
#include "platform/netware/client/shell.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <tuple>

#include "platform/dos/kernel/errors.h"
#include "platform/dos/kernel/fs.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/dos/pc/pc.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/server/login_hash.h"
#include "platform/netware/server/sessions.h"

namespace nw {

namespace {

// Keeps a workstation's server connections and drive maps in one Shell object held by the current
// ClientStack, and stands in front of DOS for calls that name network files. LoadShell attaches to
// the configured server, maps the first drive and hooks INT 21h. Later calls find a connection by
// id, or take the preferred and then the primary one, and send a bindery request to its address.
// MapDrive records a map here and also gives DOS a drive on the host folder; the INT 21h hook uses
// those maps to rewrite names and to ask the server for rights before DOS runs the call. A
// connection must exist before a drive can be mapped or a login made.
struct Connection {
  bool used = false;
  std::string server;          // upper case
  IpxAddress address;
  uint16_t number = 0;         // the server's connection number
};

// Indexed by drive letter, 0 for A. The other fields count only while status is non-zero;
// connection is an id into Shell::conns, not the server's connection number.
struct DriveMap {
  uint8_t status = 0;          // kDrivePermanent, kDriveTemporary, 0 free
  uint16_t connection = 0;
  std::string volume;          // "SYS"
  std::string dir;             // "PUBLIC\\KV", "" for the root
};

constexpr uint16_t kAnyRight = 0xFFFF;   // a call that needs some right, whichever

// Connection ids are the index in conns plus one, so 0 can mean none in primary, preferred and
// DriveMap. Directory handles follow the same pattern over drives: handle 6 is index 5, drive F.
struct Shell : ClientPart {
  std::array<Connection, kMaxConnections> conns;
  uint16_t primary = 0;
  uint16_t preferred = 0;
  std::array<DriveMap, 26> drives;
};

std::string Upper(std::string_view s) {
  std::string u(s);
  // The step through unsigned char matters: toupper is undefined for the negative values that
  // bytes above 0x7F have where char is signed.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// "\A/b\\c\" -> "A\B\C"
std::string NormalDir(std::string_view s) {
  std::string out, part;
  // An empty part adds nothing, which is how leading, doubled and trailing separators vanish.
  auto flush = [&] {
    if (part.empty()) return;
    if (!out.empty()) out += '\\';
    out += Upper(part);
    part.clear();
  };
  for (char c : s) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  return out;
}

// An empty side means a root and adds no separator: "PUBLIC" and "KV" give "PUBLIC\KV", while ""
// and "KV" give "KV".
std::string JoinDir(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "\\" + b;
}

// Makes the Shell on first use, so a null result means there is no current client. The cast relies
// on the client's shell slot holding the type that is put there here.
Shell* S() {
  ClientStack* c = CurrentClient();
  if (!c) return nullptr;
  if (!c->shell()) c->SetShell(std::make_unique<Shell>());
  return static_cast<Shell*>(c->shell());
}

// The check that id users go through: 0, an id out of range, an unused slot and a null shell all
// give null. An id left over from a closed connection is therefore harmless until its slot is used
// again.
Connection* Conn(Shell* s, uint16_t id) {
  if (!s || id == 0 || id > kMaxConnections || !s->conns[id - 1].used) return nullptr;
  return &s->conns[id - 1];
}

// Both ids are tested through Conn, so a preferred id that no longer names a live connection falls
// through to the primary one.
uint16_t DefaultId(Shell* s) {
  if (!s) return 0;
  if (Conn(s, s->preferred)) return s->preferred;
  if (Conn(s, s->primary)) return s->primary;
  return 0;
}

// Bindery calls follow the preferred (else primary) connection.
void Retarget(Shell* s) {
  // Must run after each change to the connections, preferred or primary, because Call in
  // nwnetapi.cpp reads bindery_target and knows nothing of this table. With no connection left the
  // target is cleared, and those calls go back to the configured server.
  ClientStack* c = CurrentClient();
  if (!c) return;
  if (Connection* k = Conn(s, DefaultId(s))) {
    c->bindery_target = k->address;
  } else {
    c->bindery_target.reset();
  }
}

// Folds two kinds of failure into one result: the transport's code if the exchange failed, else
// the server's own code. reply->code is read only after a completed exchange, and 0 means both
// went well.
int Request(const IpxAddress& to, BinderyRequest q, BinderyReply* reply) {
  const int rc = nwnetapi::CallServer(to, std::move(q), reply);
  return rc != 0 ? rc : reply->code;
}

// Falls back to the configured server when nothing is attached yet, so queries work before the
// first attach; AttachToFileServer depends on this to look up another server's address.
int RequestDefault(BinderyRequest q, BinderyReply* reply) {
  Shell* s = S();
  if (Connection* k = Conn(s, DefaultId(s))) return Request(k->address, std::move(q), reply);
  ClientStack* c = CurrentClient();
  if (c && c->settings().has_server) return Request(c->settings().server, std::move(q), reply);
  return nwnetapi::kNoServer;
}

// The arguments must already be in upper case; only the configured names are raised for the
// comparison.
const RemoteVolume* FindVolume(const std::string& server, const std::string& volume) {
  ClientStack* c = CurrentClient();
  if (!c) return nullptr;
  for (const RemoteVolume& v : c->settings().volumes)
    if (Upper(v.server) == server && Upper(v.volume) == volume) return &v;
  return nullptr;
}

void SetDosDrive(int drive, const std::string& host, uint32_t total, uint32_t free_bytes) {
  if (!dos::KernelInstalled()) return;
  dos::DriveConfig cfg;
  cfg.kind = dos::DriveKind::kNetwork;
  cfg.host_dir = host;
  // Sizes are given to DOS in clusters of 4096 bytes, and the counts are 16 bits wide. 100 MB is
  // 25600 clusters; 256 MB would be 65536, which the cast would turn into 0, so it is held at
  // 65535.
  constexpr uint32_t kCluster = 8 * 512;
  cfg.total_clusters = static_cast<uint16_t>(std::min<uint32_t>(total / kCluster, 65535));
  cfg.free_clusters = static_cast<uint16_t>(std::min<uint32_t>(free_bytes / kCluster, 65535));
  dos::KernelFs().SetDrive(drive, cfg);
  dos::RefreshDosTables();
}

void ClearDosDrive(int drive) {
  if (!dos::KernelInstalled()) return;
  // Only a network drive is taken away, so a local drive under the same letter stays.
  if (dos::KernelFs().Drive(drive).kind != dos::DriveKind::kNetwork) return;
  dos::KernelFs().SetDrive(drive, dos::DriveConfig{});
  dos::RefreshDosTables();
}

// A directory named by a handle and a path: "VOL:dir" (or "SERVER/VOL:dir") stands alone;
// anything else is below the handle's drive root. False for no volume.
bool DirectoryOf(Shell* s, uint8_t handle, std::string_view path, std::string* volume,
                 std::string* dir) {
  const size_t colon = path.find(':');
  // A colon at index 1 follows a drive letter, so only a longer prefix is taken as a volume name.
  if (colon != std::string_view::npos && colon > 1) {
    std::string_view prefix = path.substr(0, colon);
    const size_t slash = prefix.find_first_of("/\\");
    // The server name is dropped here; which server gets the request is decided by the caller's
    // connection.
    if (slash != std::string_view::npos) prefix = prefix.substr(slash + 1);
    *volume = Upper(prefix);
    *dir = NormalDir(path.substr(colon + 1));
    return !volume->empty();
  }
  // A handle is the drive index plus one and is good only while that drive is mapped.
  if (handle == 0 || handle > 26 || !s || s->drives[handle - 1].status == 0) return false;
  // With handle 6 on SYS:PUBLIC, the path "F:KV" loses its first two characters and gives volume
  // SYS and directory PUBLIC\KV. The handle decides the drive; the letter in the path is not
  // looked at.
  const DriveMap& m = s->drives[handle - 1];
  *volume = m.volume;
  *dir = JoinDir(m.dir, NormalDir(colon == 1 ? path.substr(2) : path));
  return true;
}

// "SYS:\\DIR\\FILE" or "FS1/SYS:DIR" as DOS calls see them: the shell rewrites the path into a
// drive path before DOS sees it. The drive is one mapped to the volume's root on the default
// connection, else a temporary one (from Z: down) that stays for later names.
bool NetWareToDrivePath(const std::string& path, std::string* out) {
  const size_t colon = path.find(':');
  // Names with a one-letter prefix are ordinary drive paths, and a backslash before the colon
  // cannot belong to a volume prefix. Such names are left as they are.
  if (colon == std::string::npos || colon < 2 || path.find('\\') < colon) return false;
  std::string prefix = Upper(path.substr(0, colon));
  std::string server;
  if (const size_t slash = prefix.find('/'); slash != std::string::npos) {
    server = prefix.substr(0, slash);
    prefix = prefix.substr(slash + 1);
  }
  Shell* s = S();
  uint16_t id = DefaultId(s);
  if (!server.empty()) {
    // Clearing the id first makes a server that is not attached fail the check below, where the
    // default connection would otherwise be used in its place.
    id = 0;
    for (uint16_t i = 1; i <= kMaxConnections; ++i)
      if (Connection* k = Conn(s, i); k && k->server == server) id = i;
  }
  if (!Conn(s, id)) return false;
  int drive = -1;
  // A map can be reused only if it sits at the volume's root, because the rest of the name counts
  // from there. The search begins at D.
  for (int d = 3; d < 26 && drive < 0; ++d)
    if (s->drives[d].status && s->drives[d].connection == id && s->drives[d].volume == prefix &&
        s->drives[d].dir.empty())
      drive = d;
  // Letters in use, by the shell or locally, are skipped. The 1 passed as search order is what
  // makes MapDrive record the drive as temporary.
  for (int d = 25; d >= 3 && drive < 0; --d) {
    if (nwnetapi::GetDriveInformation(static_cast<uint8_t>(d), nullptr, nullptr) != 0) continue;
    if (nwnetapi::MapDrive(id, kNoDirHandle, (prefix + ":").c_str(), kMapDrive, 1,
                           static_cast<char>('A' + d)) != 0)
      return false;
    drive = d;
  }
  if (drive < 0) return false;
  std::string rest = path.substr(colon + 1);
  // Without a leading separator DOS would read the rest against the drive's current directory.
  // "SYS:DIR\FILE" becomes "Z:\DIR\FILE" when Z is the drive chosen.
  if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) rest = "\\" + rest;
  *out = std::string(1, static_cast<char>('A' + drive)) + ":" + rest;
  return true;
}

thread_local uint16_t t_name_buffer = 0;   // a DOS block for rewritten names (two of 128)

// The rights a DOS call on a mapped drive needs, asked of the server for the directory the
// call works in, as the file server checks them: 0 to let the call go on, else the DOS error
// that refuses it (5, access denied; a search without File Scan finds nothing). A path that
// DOS cannot resolve, a drive that is not the shell's or a directory the server does not know
// is left to DOS to report; when the server cannot be asked the call is refused (5).
uint16_t RightsRefusal(const std::string& path, bool wild, bool self, uint16_t need,
                       uint16_t refusal) {
  Shell* s = S();
  if (!s || need == 0) return 0;
  dos::ResolvedPath rp;
  if (dos::KernelFs().Resolve(path, wild, &rp) != 0 || rp.drive < 0 || rp.drive >= 26) return 0;
  const DriveMap& m = s->drives[rp.drive];
  Connection* k = Conn(s, m.connection);
  if (!m.status || !k || rp.dos_path.size() < 2) return 0;
  std::string rest = rp.dos_path.substr(2);
  // Most calls are judged by the directory holding the name, so the last part is cut off; with
  // self set, the path is itself the directory. On a drive mapped to SYS:PUBLIC, "\KV\A.TXT" is
  // cut to "\KV" and asked about as PUBLIC\KV, and "\A.TXT" as PUBLIC.
  if (!self) {
    const size_t cut = rest.rfind('\\');
    rest = cut == std::string::npos ? std::string() : rest.substr(0, cut);
  }
  BinderyRequest q;
  q.function = kBfnEffectiveRights;
  q.volume = m.volume;
  q.path = JoinDir(m.dir, NormalDir(rest));
  BinderyReply reply;
  const int rc = Request(k->address, q, &reply);
  // A directory the server does not know is DOS's to report; a server that cannot be asked
  // (no answer, a damaged reply, the connection gone) grants nothing.
  if (rc == kErrVolumeDoesNotExist || rc == kErrInvalidPath) return 0;
  if (rc != 0) return dos::kErrAccessDenied;
  // kAnyRight has to be handled first, as the mask test below would take 0xFFFF as a demand for
  // every right at once.
  if (need == kAnyRight) return reply.rights != 0 ? 0 : refusal;
  // Supervisor stands for all rights. Otherwise every bit in need must be granted: opening for
  // read and write with only Read is refused.
  return (reply.rights & kRightSupervisor) || (reply.rights & need) == need ? 0 : refusal;
}

bool Exists(const std::string& path) {
  dos::ResolvedPath rp;
  // A path that does not resolve counts as not existing, so a create there is checked for the
  // Create right.
  return dos::KernelFs().Resolve(path, false, &rp) == 0 && rp.exists;
}

// What the call in `r` needs (its names already in drive form): the DOS error refusing it.
uint16_t CheckCallRights(const dos::Regs& r, const std::string& name, const std::string& name2) {
  constexpr uint16_t kDenied = dos::kErrAccessDenied;
  switch (r.ah()) {
    case 0x39: return RightsRefusal(name, false, false, kRightCreate, kDenied);     // mkdir
    case 0x3A: return RightsRefusal(name, false, true, kRightErase, kDenied);       // rmdir
    case 0x3B: return RightsRefusal(name, false, true, kAnyRight, dos::kErrPathNotFound);
    case 0x3C:                                                                       // create
      // Creating over an existing file replaces its contents, so it takes Write; a new name takes
      // Create.
      return RightsRefusal(name, false, false, Exists(name) ? kRightWrite : kRightCreate, kDenied);
    case 0x5B: return RightsRefusal(name, false, false, kRightCreate, kDenied);     // create new
    case 0x5A: return RightsRefusal(name, false, true, kRightCreate, kDenied);      // temporary
    case 0x3D: case 0x6C: {                                                          // open
      // Function 3Dh has the access mode in AL, 6Ch in the low byte of BX. The low two bits
      // choose: 0 read, 1 write, anything else both.
      const uint8_t mode = r.ah() == 0x3D ? r.al() : static_cast<uint8_t>(r.bx);
      const uint16_t access = (mode & 3) == 0   ? kRightRead
                              : (mode & 3) == 1 ? kRightWrite
                                                : kRightRead | kRightWrite;
      uint16_t need = access;
      if (r.ah() == 0x6C) {
        // The high half of the action byte says what to do with a missing file, the low half with
        // an existing one. With 0x12 a missing file needs Create and an existing one, being
        // replaced, Write. With 0x01 a missing file needs nothing, and DOS itself reports it.
        const uint8_t action = static_cast<uint8_t>(r.dx);
        if (!Exists(name)) need = (action & 0xF0) ? kRightCreate : 0;
        else if ((action & 0x0F) == 2) need = kRightWrite;
      }
      return RightsRefusal(name, false, false, need, kDenied);
    }
    case 0x41: return RightsRefusal(name, true, false, kRightErase, kDenied);       // delete
    case 0x43:                                                                       // attributes
      // AL 0 reads the attributes and needs only File Scan; a refusal then looks like a missing
      // file. Other values need Modify and are refused with access denied.
      return RightsRefusal(name, false, false, r.al() == 0 ? kRightFileScan : kRightModify,
                           r.al() == 0 ? dos::kErrFileNotFound : kDenied);
    case 0x4B: return RightsRefusal(name, false, false, kRightRead | kRightFileScan, kDenied);
    case 0x4E: return RightsRefusal(name, true, false, kRightFileScan, dos::kErrNoMoreFiles);
    case 0x56: {                                                                     // rename
      if (uint16_t e = RightsRefusal(name, false, false, kRightModify, kDenied)) return e;
      dos::ResolvedPath from, to;
      const dos::Fs& fs = dos::KernelFs();
      // A rename within one directory is covered by the Modify right already checked. If the
      // directories differ, or either name does not resolve, Create is also asked for where the
      // new name goes.
      if (fs.Resolve(name, false, &from) == 0 && fs.Resolve(name2, false, &to) == 0 &&
          from.drive == to.drive && from.host_dir == to.host_dir)
        return 0;
      return RightsRefusal(name2, false, false, kRightCreate, kDenied);   // a move
    }
    default:
      return 0;
  }
}

// INT 21h as the shell takes it: NetWare names in the path calls become drive paths, and the
// calls on the shell's drives are held to the user's rights there.
void NetWareInt21(dos::FarPtr prev, dos::Regs& r) {
  dos::Pc* p = dos::ThisPc();
  // These point at the registers that hold each name's address, so the later steps can read,
  // replace and restore them without knowing which function was called. A null entry means there
  // is no such name.
  uint16_t* seg[2] = {nullptr, nullptr};
  uint16_t* off[2] = {nullptr, nullptr};
  switch (r.ah()) {
    case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x41: case 0x43: case 0x4B:
    case 0x4E: case 0x5A: case 0x5B:
      seg[0] = &r.ds, off[0] = &r.dx;
      break;
    case 0x56:
      seg[0] = &r.ds, off[0] = &r.dx, seg[1] = &r.es, off[1] = &r.di;
      break;
    case 0x60: case 0x6C:
      seg[0] = &r.ds, off[0] = &r.si;
      break;
    default:
      p->CallFar(prev, r);
      return;
  }
  // Finding or mapping a drive and asking for rights talk to the server: interrupts on, as
  // the shell runs its network calls. While it waits another task may run and make calls of
  // its own, so the shared name buffer is written only once the talking is done, right before
  // the call goes on.
  p->Sti();
  std::string names[2];
  bool rewritten[2] = {false, false};
  for (int i = 0; i < 2 && seg[i]; ++i) {
    names[i] = p->mem().ReadString(*seg[i], *off[i], 128);
    std::string drive_path;
    // Each name has 128 bytes in the shared buffer, terminator included, so 127 characters is the
    // limit. A longer result leaves the caller's own name in place.
    if (!NetWareToDrivePath(names[i], &drive_path) || drive_path.size() > 127) continue;
    names[i] = drive_path;
    rewritten[i] = true;
  }
  // Checked on the rewritten names, since rights are looked up by mapped drive. A refusal is given
  // the DOS way, error in AX and carry set, and the call never reaches the previous handler.
  if (const uint16_t refusal = CheckCallRights(r, names[0], names[1])) {
    r.ax = refusal;
    r.SetCarry(true);
    return;
  }
  // The caller must get its own pointers back after the call, not the address of the name buffer.
  const uint16_t saved_seg[2] = {seg[0] ? *seg[0] : uint16_t{0}, seg[1] ? *seg[1] : uint16_t{0}};
  const uint16_t saved_off[2] = {off[0] ? *off[0] : uint16_t{0}, off[1] ? *off[1] : uint16_t{0}};
  for (int i = 0; i < 2 && seg[i]; ++i) {
    if (!rewritten[i]) continue;
    const uint16_t at = static_cast<uint16_t>(i * 128);
    p->mem().WriteString(t_name_buffer, at, names[i]);
    *seg[i] = t_name_buffer;
    *off[i] = at;
  }
  p->CallFar(prev, r);
  for (int i = 0; i < 2 && seg[i]; ++i) {
    *seg[i] = saved_seg[i];
    *off[i] = saved_off[i];
  }
}

void InstallNetWareNames() {
  // A non-zero buffer segment also marks the hook as installed, so a second LoadShell does not
  // chain the handler to itself.
  if (!dos::KernelInstalled() || t_name_buffer) return;
  dos::Pc* pc = dos::ThisPc();
  dos::Regs a;
  // DOS function 48h takes its size in 16-byte paragraphs: 16 of them make the two 128-byte names.
  a.ax = 0x4800;
  a.bx = 16;   // 256 bytes
  dos::Int21(a);
  // With no memory for the buffer the hook is not installed at all: names are not rewritten and
  // rights are not checked.
  if (a.Carry()) return;
  t_name_buffer = a.ax;
  // The old vector is read before the new one is set, as the handler passes calls on to it.
  const dos::FarPtr prev = pc->GetVector(0x21);
  pc->SetVector(0x21, pc->RegisterHandler(t_name_buffer, [prev](dos::Regs& r) {
    NetWareInt21(prev, r);
  }));
}

}  // namespace

int LoadShell() {
  ClientStack* c = CurrentClient();
  if (!c || !c->settings().has_server) return nwnetapi::kNoServer;
  // The settings hold the server's address, while attaching goes by name, so the server is asked
  // for its name first.
  BinderyRequest q;
  q.function = kBfnServerInfo;
  BinderyReply r;
  if (int rc = Request(c->settings().server, q, &r); rc != 0) return rc;
  uint16_t id = 0;
  int rc = nwnetapi::AttachToFileServer(r.server_name.c_str(), &id);
  if (rc != 0 && rc != kErrNoPropertyWritePrivilege) return rc;   // 248: attached already
  const char letter = c->settings().first_network_drive;
  // The result is not looked at: the shell counts as loaded even if this drive could not be
  // mapped. Search order 0 makes the map permanent.
  nwnetapi::MapDrive(id, kNoDirHandle, "SYS:LOGIN", kMapDrive, 0, letter);
  InstallNetWareNames();
  return 0;
}

}  // namespace nw

namespace nw::nwnetapi {

// --- Connections ----------------------------------------------------------------------------------

int AttachToFileServer(const char* serverName, uint16_t* connectionID) {
  Shell* s = S();
  if (!s) return kNoServer;
  ClientStack* c = CurrentClient();
  const std::string name = Upper(serverName);
  for (uint16_t i = 1; i <= kMaxConnections; ++i) {
    if (Connection* k = Conn(s, i); k && k->server == name) {
      *connectionID = i;
      return kErrNoPropertyWritePrivilege;   // 248: already attached
    }
  }
  // The server's address: the client's own server, or what a known server's bindery says.
  IpxAddress address;
  bool found = false;
  if (c->settings().has_server) {
    BinderyRequest q;
    q.function = kBfnServerInfo;
    BinderyReply r;
    // The configured server is recognised by the name it reports. If it does not answer or is
    // called something else, the lookup below goes on.
    if (Request(c->settings().server, q, &r) == 0 && Upper(r.server_name) == name) {
      address = c->settings().server;
      found = true;
    }
  }
  if (!found) {
    BinderyRequest q;
    q.function = kBfnReadPropertyValue;
    q.type = kOtFileServer;
    q.object = name;
    q.property = kNetAddressProperty;
    q.segment = 1;
    BinderyReply r;
    const int rc = RequestDefault(q, &r);
    // Transport failures are passed on as they are, so the caller can tell an unreachable network
    // from an unknown name.
    if (rc == kNoServer || rc == kNoAnswer) return rc;
    if (rc != 0) return kErrNoSuchObject;   // 252: no such server
    const NetAddress a = DecodeNetAddress(r.value.data());
    address.network = a.network;
    address.node = a.node;
    address.socket = a.socket;
  }
  // A free slot is found before the attach request, so a full table does not take up a connection
  // at the server.
  uint16_t slot = 0;
  while (slot < kMaxConnections && s->conns[slot].used) ++slot;
  if (slot == kMaxConnections) return kErrNoFreeConnection;
  BinderyRequest q;
  q.function = kBfnAttach;
  BinderyReply r;
  if (int rc = Request(address, q, &r); rc != 0) return rc;
  // The slot is filled only after the server has accepted, and r.connection is the number the
  // server gave. Slot 0 is returned as id 1.
  s->conns[slot] = Connection{true, name, address, r.connection};
  *connectionID = static_cast<uint16_t>(slot + 1);
  // The first connection becomes primary; later ones leave a live primary alone.
  if (!Conn(s, s->primary)) s->primary = *connectionID;
  Retarget(s);
  return 0;
}

void DetachFromFileServer(uint16_t connectionID) {
  Shell* s = S();
  Connection* k = Conn(s, connectionID);
  if (!k) return;
  BinderyRequest q;
  q.function = kBfnDetach;
  BinderyReply r;
  // The result is ignored on purpose of order: the local maps and the slot are released whether or
  // not the server answers.
  Request(k->address, q, &r);
  for (int d = 0; d < 26; ++d) {
    if (s->drives[d].status && s->drives[d].connection == connectionID) {
      s->drives[d] = DriveMap{};
      ClearDosDrive(d);
    }
  }
  *k = Connection{};
  if (s->preferred == connectionID) s->preferred = 0;
  if (s->primary == connectionID) {
    s->primary = 0;
    // The lowest id still in use takes over as primary. The slot was emptied above, so Conn can no
    // longer offer the one being closed.
    for (uint16_t i = 1; i <= kMaxConnections && !s->primary; ++i)
      if (Conn(s, i)) s->primary = i;
  }
  Retarget(s);
}

int LoginToFileServer(const char* objectName, uint16_t objectType, const char* password) {
  Shell* s = S();
  Connection* k = Conn(s, DefaultId(s));
  // A login needs an attached connection; there is no fallback to the configured server as in
  // RequestDefault.
  if (!k) return kNoServer;
  BinderyRequest q;
  q.function = kBfnLoginKey;
  q.type = objectType;
  q.object = Upper(objectName);
  BinderyReply r;
  if (int rc = Request(k->address, q, &r); rc != 0) return rc;
  LoginKey key;
  std::copy(r.key.begin(), r.key.end(), key.begin());
  // The proof is made from the server's key and a hash of the object id and password, so the
  // password itself is in neither request. Key and proof must go to the same server. A null
  // password counts as an empty one.
  const Sha256Digest proof = LoginProof(key, PasswordHash(r.object.id, password ? password : ""));
  BinderyRequest l;
  l.function = kBfnKeyedLogin;
  l.type = objectType;
  l.object = q.object;
  std::copy(proof.begin(), proof.end(), l.proof.begin());
  BinderyReply lr;
  return Request(k->address, l, &lr);
}

// Only the login ends: the connection stays in the table and its drive maps remain.
void LogoutFromFileServer(uint16_t connectionID) {
  Connection* k = Conn(S(), connectionID);
  if (!k) return;
  BinderyRequest q;
  q.function = kBfnLogout;
  BinderyReply r;
  Request(k->address, q, &r);
}

void Logout() {
  for (uint16_t i = 1; i <= kMaxConnections; ++i) LogoutFromFileServer(i);
}

// This is the number the server assigned, not the local connection id; 0 when nothing is attached.
uint16_t GetConnectionNumber() {
  Shell* s = S();
  Connection* k = Conn(s, DefaultId(s));
  return k ? k->number : 0;
}

int GetConnectionInformation(uint16_t connectionNumber, char* objectName, uint16_t* objectType,
                             uint32_t* objectID, uint8_t* loginTime) {
  BinderyRequest q;
  q.function = kBfnConnectionInfo;
  q.connection = connectionNumber;
  BinderyReply r;
  if (int rc = RequestDefault(q, &r); rc != 0) return rc;
  if (objectName) {
    std::memset(objectName, 0, kMaxObjectNameLen + 1);
    std::memcpy(objectName, r.object.name.data(), std::min(r.object.name.size(), kMaxObjectNameLen));
  }
  if (objectType) *objectType = r.object.type;
  if (objectID) *objectID = r.object.id;
  if (loginTime) std::copy(r.login_time.begin(), r.login_time.end(), loginTime);
  return 0;
}

int GetInternetAddress(uint16_t connectionNumber, uint8_t* network, uint8_t* node,
                       uint16_t* socket) {
  BinderyRequest q;
  q.function = kBfnConnectionAddress;
  q.connection = connectionNumber;
  BinderyReply r;
  if (int rc = RequestDefault(q, &r); rc != 0) return rc;
  if (network) std::copy(r.address.network.begin(), r.address.network.end(), network);
  if (node) std::copy(r.address.node.begin(), r.address.node.end(), node);
  if (socket) *socket = r.address.socket;
  return 0;
}

uint16_t GetDefaultConnectionID() { return DefaultId(S()); }
uint16_t GetPreferredConnectionID() {
  Shell* s = S();
  return Conn(s, s ? s->preferred : 0) ? s->preferred : 0;
}
void SetPreferredConnectionID(uint16_t connectionID) {
  Shell* s = S();
  if (!s) return;
  // An id that is not in use clears the preference, after which the primary connection serves as
  // the default.
  s->preferred = Conn(s, connectionID) ? connectionID : 0;
  Retarget(s);
}
uint16_t GetPrimaryConnectionID() {
  Shell* s = S();
  return Conn(s, s ? s->primary : 0) ? s->primary : 0;
}

void GetFileServerName(uint16_t connectionID, char* serverName) {
  // Cleared first, so an unknown id gives an empty string and a name cut to the maximum length
  // still ends in a zero.
  std::memset(serverName, 0, kMaxObjectNameLen + 1);
  if (Connection* k = Conn(S(), connectionID))
    std::memcpy(serverName, k->server.data(), std::min(k->server.size(), kMaxObjectNameLen));
}

// --- Server information ------------------------------------------------------------------------------

int GetServerInformation(int size, uint8_t* info) {
  BinderyRequest q;
  q.function = kBfnServerInfo;
  BinderyReply r;
  if (int rc = RequestDefault(q, &r); rc != 0) return rc;
  uint8_t b[kServerInfoSize] = {};
  std::memcpy(b + kSiName, r.server_name.data(), std::min<size_t>(r.server_name.size(), 47));
  b[kSiMajor] = r.major;
  b[kSiMinor] = r.minor;
  // Counts are stored high byte first: 1000 becomes 03h, E8h.
  b[kSiMaxConnections] = static_cast<uint8_t>(r.max_connections >> 8);
  b[kSiMaxConnections + 1] = static_cast<uint8_t>(r.max_connections);
  b[kSiConnectionsInUse] = static_cast<uint8_t>(r.connections_in_use >> 8);
  b[kSiConnectionsInUse + 1] = static_cast<uint8_t>(r.connections_in_use);
  b[kSiMaxVolumes + 1] = 64;
  b[kSiRevision] = r.revision;
  // The block is built in full and then cut to the caller's size: a short size gets the leading
  // part, a negative one nothing, and a large one no more than kServerInfoSize bytes.
  std::memcpy(info, b, static_cast<size_t>(std::clamp(size, 0, kServerInfoSize)));
  return 0;
}

int CheckNetWareVersion(uint16_t major, uint16_t minor, uint16_t revision, uint16_t, uint16_t) {
  BinderyRequest q;
  q.function = kBfnServerInfo;
  BinderyReply r;
  if (int rc = RequestDefault(q, &r); rc != 0) return rc;
  // Tuples compare from the left, so a server at 4.0 satisfies a wanted 3.12, while 3.11 does not
  // and gives 1. A failed request returns its own code.
  const auto want = std::make_tuple(major, minor, revision);
  return std::make_tuple(uint16_t{r.major}, uint16_t{r.minor}, uint16_t{r.revision}) >= want ? 0 : 1;
}

// --- Drives --------------------------------------------------------------------------------------------

uint8_t GetDriveInformation(uint8_t drive, uint16_t* connectionID, uint8_t* dirHandle) {
  Shell* s = S();
  if (connectionID) *connectionID = 0;
  if (dirHandle) *dirHandle = 0;
  if (drive >= 26) return 0;
  // The shell's table is asked before DOS, because a mapped drive is also a DOS drive and would
  // otherwise be reported as local.
  if (s && s->drives[drive].status) {
    if (connectionID) *connectionID = s->drives[drive].connection;
    if (dirHandle) *dirHandle = static_cast<uint8_t>(drive + 1);
    return s->drives[drive].status;
  }
  if (dos::KernelInstalled() && dos::KernelFs().Drive(drive).kind != dos::DriveKind::kNone)
    return kDriveLocal;
  return 0;
}

int MapDrive(uint16_t connectionID, uint16_t baseDirHandle, const char* path, int operation,
             int searchOrder, char driveLetter) {
  Shell* s = S();
  const int d = std::toupper(static_cast<unsigned char>(driveLetter)) - 'A';
  // Only D to Z can be mapped; A to C and non-letters give 15.
  if (!s || d < 3 || d > 25) return 15;   // DOS: invalid drive
  if (operation == kDeleteDrive) {
    if (s->drives[d].status == 0) return 15;
    s->drives[d] = DriveMap{};
    ClearDosDrive(d);
    return 0;
  }
  if (operation != kMapDrive) return 50;
  Connection* k = Conn(s, connectionID);
  if (!k) return kErrNoSuchObject;
  // A local drive is refused, but a letter the shell has already mapped may be mapped again and is
  // simply replaced.
  if (GetDriveInformation(static_cast<uint8_t>(d), nullptr, nullptr) == kDriveLocal) return 15;
  std::string volume, dir;
  const std::string_view p = path ? path : "";
  // Without a base handle, DirectoryOf accepts only a path that names its volume.
  const uint8_t base = baseDirHandle == kNoDirHandle ? 0 : static_cast<uint8_t>(baseDirHandle);
  if (!DirectoryOf(s, base, p, &volume, &dir)) return 50;
  BinderyRequest q;
  q.function = kBfnCheckPath;
  q.volume = volume;
  q.path = dir;
  BinderyReply r;
  // The server confirms the path first, and its reply also carries the sizes that DOS will be
  // told.
  if (int rc = Request(k->address, q, &r); rc != 0) return rc;
  const RemoteVolume* v = FindVolume(k->server, volume);
  if (!v) return kErrVolumeDoesNotExist;
  std::string host;
  if (!ResolveVolumeDirectory(v->folder, dir, &host)) return kErrInvalidPath;
  // Written only after every check has passed, so a failed call leaves an earlier map of the
  // letter as it was.
  s->drives[d] = DriveMap{searchOrder ? kDriveTemporary : kDrivePermanent, connectionID, volume,
                          dir};
  SetDosDrive(d, host, r.total_bytes, r.free_bytes);
  return 0;
}

int ParsePath(const char* path, char* serverName, char* volumeName, char* directory) {
  Shell* s = S();
  const std::string_view p = path ? path : "";
  std::string server, volume, dir;
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    const int d = std::toupper(static_cast<unsigned char>(p[0])) - 'A';
    const std::string rest = NormalDir(p.substr(2));
    // With G mapped to SYS:PUBLIC on FS1, "G:KV" gives FS1, SYS and PUBLIC\KV. For a drive that is
    // not mapped, server and volume come back empty.
    if (s && s->drives[d].status) {
      const DriveMap& m = s->drives[d];
      if (Connection* k = Conn(s, m.connection)) server = k->server;
      volume = m.volume;
      dir = JoinDir(m.dir, rest);
    } else {
      dir = rest;
    }
  } else {
    const size_t colon = p.find(':');
    if (colon == std::string_view::npos || colon == 0) return 50;
    const std::string_view prefix = p.substr(0, colon);
    const size_t slash = prefix.find_first_of("/\\");
    if (slash != std::string_view::npos) {
      server = Upper(prefix.substr(0, slash));
      volume = Upper(prefix.substr(slash + 1));
    } else {
      if (Connection* k = Conn(s, DefaultId(s))) server = k->server;
      volume = Upper(prefix);
    }
    dir = NormalDir(p.substr(colon + 1));
  }
  // Clears the whole field and copies at most n - 1 bytes, so the result is terminated even when
  // cut: 47, 16 and 255 characters fit. A null output is skipped.
  auto put = [](char* out, const std::string& v, size_t n) {
    if (!out) return;
    std::memset(out, 0, n);
    std::memcpy(out, v.data(), std::min(v.size(), n - 1));
  };
  put(serverName, server, 48);
  put(volumeName, volume, 17);
  put(directory, dir, 256);
  return 0;
}

// --- Trustees ----------------------------------------------------------------------------------------

namespace {
int TrusteeRequest(BinderyRequest q, uint16_t connectionID, uint8_t dirHandle, const char* path,
                   BinderyReply* r) {
  Shell* s = S();
  Connection* k = Conn(s, connectionID);
  if (!k) return kErrNoSuchObject;
  // Fills the volume and path straight into the request. A server name in the path has no effect,
  // as the connection id has already chosen the server.
  if (!DirectoryOf(s, dirHandle, path ? path : "", &q.volume, &q.path)) return kErrInvalidPath;
  return Request(k->address, std::move(q), r);
}
}  // namespace

int AddTrusteeToDirectory(uint16_t connectionID, uint8_t dirHandle, const char* path,
                          uint32_t objectID, uint32_t rightsMask) {
  BinderyRequest q;
  q.function = kBfnAddTrustee;
  q.object_id = objectID;
  // Only the low 16 bits of the mask are sent.
  q.rights = static_cast<uint16_t>(rightsMask);
  BinderyReply r;
  return TrusteeRequest(q, connectionID, dirHandle, path, &r);
}

int ScanDirectoryForTrustees(uint16_t connectionID, uint8_t dirHandle, const char* path,
                             uint32_t* sequence, uint32_t* objectID, uint16_t* rights) {
  BinderyRequest q;
  q.function = kBfnScanTrustees;
  // The sequence is the scan's cursor: the reply's value replaces it, and the caller passes it
  // back for the next trustee. On failure all three outputs keep their values.
  q.sequence = *sequence;
  BinderyReply r;
  if (int rc = TrusteeRequest(q, connectionID, dirHandle, path, &r); rc != 0) return rc;
  *sequence = r.sequence;
  *objectID = r.trustee;
  *rights = r.rights;
  return 0;
}

int GetEffectiveDirectoryRights(uint16_t connectionID, uint8_t dirHandle, const char* path,
                                uint16_t* rights) {
  BinderyRequest q;
  q.function = kBfnEffectiveRights;
  BinderyReply r;
  if (int rc = TrusteeRequest(q, connectionID, dirHandle, path, &r); rc != 0) return rc;
  *rights = r.rights;
  return 0;
}

// --- Bindery ----------------------------------------------------------------------------------------

int CreateBinderyObject(const char* objectName, uint16_t objectType, uint8_t objectFlag,
                        uint8_t objectSecurity) {
  BinderyRequest q;
  q.function = kBfnCreateObject;
  q.object = objectName;
  q.type = objectType;
  q.flags = objectFlag;
  q.security = objectSecurity;
  BinderyReply r;
  // The reply carries nothing the caller needs; the combined transport or bindery code is the
  // whole result.
  return RequestDefault(q, &r);
}

int DeleteBinderyObject(const char* objectName, uint16_t objectType) {
  BinderyRequest q;
  q.function = kBfnDeleteObject;
  q.object = objectName;
  q.type = objectType;
  BinderyReply r;
  return RequestDefault(q, &r);
}

int GetBinderyObjectID(const char* objectName, uint16_t objectType, uint32_t* objectID) {
  BinderyRequest q;
  q.function = kBfnGetObjectId;
  q.object = objectName;
  q.type = objectType;
  BinderyReply r;
  // *objectID is written only on success, so a failed lookup leaves the caller's value alone.
  if (int rc = RequestDefault(q, &r); rc != 0) return rc;
  *objectID = r.object.id;
  return 0;
}

}  // namespace nw::nwnetapi
