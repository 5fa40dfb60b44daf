// The workstation's NetWare shell: connections to file servers (attach, keyed login, logout,
// the preferred and primary connection), drive mappings D: to Z: onto server volumes, trustee
// rights, server information and NetWare path names; with the NWNETAPI calls over it. A
// mapped drive is a network drive of the machine's DOS (its folder the volume's, through the
// redirector's RemoteVolume table), so DOS programs use it as any drive.
//
// Connections
//   Connection IDs 1 to 8 are the workstation's own handles; each has the server's
//   connection number. The primary connection is the first attached (the shell attaches to the
//   client's server when it loads); the preferred one, when set, is where calls without a
//   connection go (bindery calls too), else the primary.
//
// Drive mappings
//   A mapped drive's root is the mapped directory (its status bit 0 permanent, bit 1
//   temporary); its directory handle is the drive number + 1. Detaching from a server removes
//   its drives.
//
// Results: 0, the server's completion codes (152 no such volume, 156 no such path, 252 no
// such object or account, 255 wrong password, 248 already attached, 249 and 252 attach
// refused), or kNoServer / kNoAnswer of nwnetapi.h.
//
// Threading: on the workstation's machine thread, through the machine's client.
#pragma once

#include <cstdint>
#include <string>

#include "platform/netware/client/nwnetapi.h"

namespace nw {

constexpr int kMaxConnections = 8;
constexpr uint8_t kDriveLocal = 0x80;
constexpr uint8_t kDrivePermanent = 0x01;
constexpr uint8_t kDriveTemporary = 0x02;
constexpr uint16_t kNoDirHandle = 255;
constexpr int kMapDrive = 1;
constexpr int kDeleteDrive = 3;

// Loads the shell: attaches to the client's server, maps the first network drive to
// SYS:LOGIN and, on a DOS machine, takes NetWare names ("SYS:\\DIR\\FILE", "FS1/SYS:DIR") in
// the path calls of INT 21h (39h to 3Dh, 41h, 43h, 4Bh, 4Eh, 56h both names, 5Ah, 5Bh, 60h,
// 6Ch), rewriting them into a drive path: a drive mapped to the volume's root, else a
// temporary one from Z: down that then stays. Windows' file calls reach it the same way.
//
// Rights: a path call on one of the shell's drives goes on only when the user's effective
// rights in the directory it works in (asked of the server at each call) allow it, else it
// fails as the file server refuses it: error 5 (access denied) for an open without Read
// (reading) or Write (writing), a create without Create (Write over an existing file), mkdir
// without Create, rmdir, delete without Erase, rename without Modify (and Create in another
// directory), set attributes without Modify, EXEC without Read and File Scan; a search or a
// get-attributes without File Scan finds nothing (18, 2); chdir into a directory without any
// right gives 3; a server that does not answer the question refuses the call (5). Handles
// opened are not checked again. 0 or the failure of the attachment.
int LoadShell();

}  // namespace nw

namespace nw::nwnetapi {

// --- Ordinals ---------------------------------------------------------------------------------
constexpr uint16_t kOrdAttachToFileServer = 1101;
constexpr uint16_t kOrdDetachFromFileServer = 1102;
constexpr uint16_t kOrdLoginToFileServer = 1103;
constexpr uint16_t kOrdLogoutFromFileServer = 1104;
constexpr uint16_t kOrdLogout = 1105;
constexpr uint16_t kOrdGetConnectionNumber = 1110;
constexpr uint16_t kOrdGetConnectionInformation = 1111;
constexpr uint16_t kOrdGetInternetAddress = 1112;
constexpr uint16_t kOrdGetDefaultConnectionID = 1113;
constexpr uint16_t kOrdGetPreferredConnectionID = 1114;
constexpr uint16_t kOrdSetPreferredConnectionID = 1115;
constexpr uint16_t kOrdGetPrimaryConnectionID = 1116;
constexpr uint16_t kOrdGetFileServerName = 1117;
constexpr uint16_t kOrdGetServerInformation = 1118;
constexpr uint16_t kOrdCheckNetWareVersion = 1119;
constexpr uint16_t kOrdGetDriveInformation = 1130;
constexpr uint16_t kOrdMapDrive = 1131;
constexpr uint16_t kOrdParsePath = 1132;
constexpr uint16_t kOrdAddTrusteeToDirectory = 1140;
constexpr uint16_t kOrdScanDirectoryForTrustees = 1141;
constexpr uint16_t kOrdGetEffectiveDirectoryRights = 1142;
constexpr uint16_t kOrdCreateBinderyObject = 1201;
constexpr uint16_t kOrdDeleteBinderyObject = 1202;
constexpr uint16_t kOrdGetBinderyObjectID = 1203;

// --- Connections --------------------------------------------------------------------------------
// 0 attached now, 248 already attached (the ID is the existing one), 252 no such server, 249
// no free connection ID here or none on the server.
int AttachToFileServer(const char* serverName, uint16_t* connectionID);
void DetachFromFileServer(uint16_t connectionID);
// On the preferred (else primary) connection. A second login replaces the first.
int LoginToFileServer(const char* objectName, uint16_t objectType, const char* password);
void LogoutFromFileServer(uint16_t connectionID);
void Logout();   // every connection

// The workstation's connection number on the preferred (else primary) server; 0 for none.
uint16_t GetConnectionNumber();
// objectName 48 bytes; loginTime 7 bytes (year - 1900, month, day, hour, minute, second,
// weekday). Asked of the preferred (else primary) server.
int GetConnectionInformation(uint16_t connectionNumber, char* objectName, uint16_t* objectType,
                             uint32_t* objectID, uint8_t* loginTime);
// network 4 bytes, node 6 bytes; *socket high byte first as on the wire.
int GetInternetAddress(uint16_t connectionNumber, uint8_t* network, uint8_t* node,
                       uint16_t* socket);
uint16_t GetDefaultConnectionID();     // the preferred, else the primary; 0 for none
uint16_t GetPreferredConnectionID();   // 0 when none is set
void SetPreferredConnectionID(uint16_t connectionID);   // 0 clears it
uint16_t GetPrimaryConnectionID();
void GetFileServerName(uint16_t connectionID, char* serverName);   // 48 bytes; "" for none

// --- Server information ----------------------------------------------------------------------------
// The layout filled by GetServerInformation (kServerInfoSize bytes, integers high byte first).
constexpr int kServerInfoSize = 74;
constexpr int kSiName = 0;              // 48 bytes
constexpr int kSiMajor = 48;
constexpr int kSiMinor = 49;
constexpr int kSiMaxConnections = 50;   // 2
constexpr int kSiConnectionsInUse = 52; // 2
constexpr int kSiMaxVolumes = 54;       // 2
constexpr int kSiRevision = 56;
static_assert(kSiRevision < kServerInfoSize);
// Fills min(size, 74) bytes of the preferred (else primary) server's information.
int GetServerInformation(int size, uint8_t* info);
// 0 when the preferred (else primary) server's version is at least major.minor (revision
// counts after them); 1 when it is lower; a failure otherwise.
int CheckNetWareVersion(uint16_t major, uint16_t minor, uint16_t revision, uint16_t, uint16_t);

// --- Drives -------------------------------------------------------------------------------------------
// drive 0 = A:. The status: kDriveLocal, kDrivePermanent / kDriveTemporary, 0 for a free
// letter; the connection and directory handle of a mapped drive.
uint8_t GetDriveInformation(uint8_t drive, uint16_t* connectionID, uint8_t* dirHandle);
// operation kMapDrive: maps `driveLetter` ('D'..'Z') to `path` ("SYS:", "DATA:\BACKUP",
// relative to baseDirHandle when that is not kNoDirHandle) on the connection: 0, 152, 156,
// or 50 for a path that names no volume. kDeleteDrive deletes the letter's mapping (0, or 15
// for a letter that is not mapped).
int MapDrive(uint16_t connectionID, uint16_t baseDirHandle, const char* path, int operation,
             int searchOrder, char driveLetter);
// Splits "SERVER/VOL:dir", "VOL:dir" or a drive path "F:dir" (a mapped drive's server,
// volume and directory, with the path's directory after it) into server (48), volume (17,
// without colon) and directory (256, backslashes). A local or unmapped drive gives 0 and an
// empty server and volume.
int ParsePath(const char* path, char* serverName, char* volumeName, char* directory);

// --- Trustees ----------------------------------------------------------------------------------------
// `path` relative to the directory handle (a mapped drive's root; kNoDirHandle: "VOL:dir").
int AddTrusteeToDirectory(uint16_t connectionID, uint8_t dirHandle, const char* path,
                          uint32_t objectID, uint32_t rightsMask);
// The next trustee after *sequence (0 first): 0, or 252 when there are no more.
int ScanDirectoryForTrustees(uint16_t connectionID, uint8_t dirHandle, const char* path,
                             uint32_t* sequence, uint32_t* objectID, uint16_t* rights);
int GetEffectiveDirectoryRights(uint16_t connectionID, uint8_t dirHandle, const char* path,
                                uint16_t* rights);

// --- Bindery (on the preferred, else primary, server) ------------------------------------------------
int CreateBinderyObject(const char* objectName, uint16_t objectType, uint8_t objectFlag,
                        uint8_t objectSecurity);
int DeleteBinderyObject(const char* objectName, uint16_t objectType);
int GetBinderyObjectID(const char* objectName, uint16_t objectType, uint32_t* objectID);

}  // namespace nw::nwnetapi

// The DOS client library's names for the same calls (what NODEPREP uses).
namespace nw::doslib {
inline uint16_t GetConnectionNumber() { return nwnetapi::GetConnectionNumber(); }
inline int GetInternetAddress(uint16_t connectionNumber, uint8_t* network, uint8_t* node,
                              uint16_t* socket) {
  return nwnetapi::GetInternetAddress(connectionNumber, network, node, socket);
}
inline uint8_t GetDriveInformation(uint8_t drive, uint16_t* connectionID, uint8_t* dirHandle) {
  return nwnetapi::GetDriveInformation(drive, connectionID, dirHandle);
}
}  // namespace nw::doslib
