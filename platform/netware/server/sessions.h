// The file server's sessions and file system rights: workstation connections (attach, keyed
// login, logout), the volumes on host folders, and trustee rights per directory.
//
// Connections
//   A station (network and node; the socket does not count) attaches and gets a connection
//   number from 1 up; attaching again gives the same number. A login binds a user object to
//   the connection: a second login on it replaces the first. Bindery calls from a station
//   logged in as SUPERVISOR get the supervisor level, from any other user the logged-in level
//   on their own object; a station not logged in has the level of anyone.
//
// Passwords
//   The "PASSWORD" property of a user (security 44h: the server alone reads it) holds
//   PasswordHash(id, password) (login_hash.h); a user without it has no password. A login
//   asks for a key (fresh for each request) and proves the hash with it.
//
// Volumes and trustees
//   A volume is a host folder; directories are named by volume and a path of components
//   below it ("SYSTEM", "KESKV\\NODEPREP"), compared without regard to case. A trustee grant
//   gives an object (a user or a group) a rights mask on a directory; a user's effective
//   rights are those of the nearest directory on the way to the root where the user or one of
//   its groups holds a grant (supervisor: all rights). Every connection, logged in or not,
//   has Read and File Scan in SYS:LOGIN besides. The workstation's shell asks for these rights
//   before each file call on a mapped drive and refuses what they do not allow.
//
// Threading: on the file server machine's thread, as the bindery.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/netware/server/bindery.h"
#include "platform/netware/server/login_hash.h"

namespace nw {

// --- Types ---------------------------------------------------------------------------------
// Completion codes besides the bindery's.
constexpr uint8_t kErrNoModifyPrivileges = 0x8C;   // 140: only the supervisor grants rights
constexpr uint8_t kErrVolumeDoesNotExist = 0x98;   // 152
constexpr uint8_t kErrInvalidPath = 0x9C;          // 156
constexpr uint8_t kErrNoFreeConnection = 0xF9;     // 249: the server has no slot left
constexpr uint8_t kErrNotAttached = 0xFD;          // 253: the station holds no connection
constexpr uint8_t kErrBadPassword = 0xFF;          // 255: also a login without a key

// Trustee rights (the 3.x mask).
constexpr uint16_t kRightRead = 0x01;
constexpr uint16_t kRightWrite = 0x02;
constexpr uint16_t kRightCreate = 0x08;
constexpr uint16_t kRightErase = 0x10;
constexpr uint16_t kRightAccessControl = 0x20;
constexpr uint16_t kRightFileScan = 0x40;
constexpr uint16_t kRightModify = 0x80;
constexpr uint16_t kRightSupervisor = 0x100;
constexpr uint16_t kAllRights = 0x1FB;

constexpr char kPasswordProperty[] = "PASSWORD";

struct Volume {
  std::string name;             // "SYS", upper case, without the colon
  std::string folder;           // the host folder
  uint32_t total_bytes = 200u << 20;
  uint32_t free_bytes = 150u << 20;
};

// One grant: the object's rights on a directory (volume without colon, path as "A\\B", both
// upper case; "" for the volume's root).
struct TrusteeGrant {
  std::string volume;
  std::string path;
  uint32_t object_id = 0;
  uint16_t rights = 0;
  bool operator==(const TrusteeGrant&) const = default;
};

struct ConnectionInfo {
  uint32_t object_id = kNoObjectId;   // 0: attached, not logged in
  std::string object_name;
  uint16_t object_type = 0;
  NetAddress station;
  std::array<uint8_t, 7> login_time{};   // year - 1900, month, day, hour, minute, second, weekday
};

// The host path of a directory below a volume's folder, each component found without regard
// to case in its folder's listing (so no path leaves the folder: "." and ".." are refused).
// False when a component is missing.
bool ResolveVolumeDirectory(const std::string& folder, std::string_view path, std::string* host);

// --- Sessions --------------------------------------------------------------------------------
class Sessions {
 public:
  // `now_unix_s` gives the server's local time for login times.
  Sessions(Bindery* bindery, std::function<int64_t()> now_unix_s, uint16_t max_connections = 250)
      : bindery_(bindery), now_(std::move(now_unix_s)), max_(max_connections) {}

  // --- Connections -------------------------------------------------------------------------
  uint8_t Attach(const NetAddress& station, uint16_t* connection);
  void Detach(const NetAddress& station);
  // A key for one login attempt of the user, with the user's object id (252 no such user).
  uint8_t GetLoginKey(const NetAddress& station, std::string_view name, uint16_t type,
                      LoginKey* key, uint32_t* object_id);
  // 0, 252 no such user, 255 wrong proof (or no key asked), 253 not attached.
  uint8_t Login(const NetAddress& station, std::string_view name, uint16_t type,
                const Sha256Digest& proof, uint16_t* connection);
  void Logout(const NetAddress& station);
  uint8_t GetConnection(uint16_t connection, ConnectionInfo* out) const;
  uint16_t ConnectionOf(const NetAddress& station) const;   // 0: none
  uint16_t in_use() const;
  uint16_t max_connections() const { return max_; }
  BinderyCaller CallerOf(const NetAddress& station) const;

  // Sets (or, with an empty password, clears) a user's password: the server's own call.
  uint8_t SetPassword(std::string_view user, std::string_view password);

  // --- Volumes -----------------------------------------------------------------------------
  void AddVolume(Volume v);
  const std::vector<Volume>& volumes() const { return volumes_; }
  // 0 when the directory exists, 152 no such volume, 156 no such directory.
  uint8_t CheckPath(std::string_view volume, std::string_view path, const Volume** out) const;

  // --- Trustees ----------------------------------------------------------------------------
  uint8_t AddTrustee(const BinderyCaller& caller, std::string_view volume,
                     std::string_view path, uint32_t object_id, uint16_t rights);
  // The grant after *sequence (0 first): 0 with the object and rights, 252 when no more.
  uint8_t ScanTrustees(std::string_view volume, std::string_view path, uint32_t* sequence,
                       uint32_t* object_id, uint16_t* rights) const;
  uint8_t EffectiveRights(const NetAddress& station, std::string_view volume,
                          std::string_view path, uint16_t* rights) const;
  // Every grant in order, for the server's file; Restore replaces them all (no checks: the
  // file's grants were checked when made). `on_change` runs after each grant.
  std::vector<TrusteeGrant> Trustees() const;
  void RestoreTrustees(const std::vector<TrusteeGrant>& grants);
  void SetOnTrusteeChange(std::function<void()> on_change) { on_trustee_change_ = std::move(on_change); }

 private:
  struct Slot {
    bool used = false;
    NetAddress station;
    ConnectionInfo info;
    bool key_valid = false;
    LoginKey key{};
  };
  static NetAddress Station(const NetAddress& a);   // socket dropped
  Slot* Find(const NetAddress& station);
  const Slot* Find(const NetAddress& station) const;
  // "KESKV\NODEPREP" from "\keskv\nodeprep\" (forward slashes too).
  static std::string NormalPath(std::string_view path);

  Bindery* bindery_;
  std::function<int64_t()> now_;
  uint16_t max_;
  std::vector<Slot> slots_;            // connection n is slots_[n - 1]
  uint64_t key_counter_ = 0;
  std::vector<Volume> volumes_;
  // (volume, normal path) -> object id -> rights; ordered, so scans are deterministic.
  std::map<std::pair<std::string, std::string>, std::map<uint32_t, uint16_t>> trustees_;
  std::function<void()> on_trustee_change_;
};

}  // namespace nw
