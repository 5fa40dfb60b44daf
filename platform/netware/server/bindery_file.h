// The bindery's file in the file server's folder: the static objects and properties, so a
// server started again in host mode finds the users, groups and objects it had. Dynamic
// objects and properties (SAP entries among them) are not kept: a restarted server forgets
// them, as the real one does.
//
// File "bindery.dat", byte order high byte first:
//   0   4  magic "KVBD"
//   4   2  version, 1
//   6   4  next object id
//   10  4  object count, then per object:
//          id 4, type 2, flags 1, security 1, name (length byte + bytes),
//          property count 2, then per property:
//            name (length byte + bytes), flags 1, security 1, segment count 1,
//            the segments, 128 bytes each
//   end 4  FNV-1a (32 bit) of every byte before it
// The file is written to "bindery.dat.new" and renamed over the old one, so a crash leaves
// either the old or the new contents.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/netware/server/bindery.h"

namespace nw {

// --- Types ---------------------------------------------------------------------------------

constexpr char kBinderyFileName[] = "bindery.dat";
constexpr uint32_t kBinderyFileMagic = 0x4B564244;   // "KVBD"
constexpr uint16_t kBinderyFileVersion = 1;

enum class BinderyFileStatus { kOk, kNotFound, kIoError, kCorrupt };
const char* BinderyFileStatusText(BinderyFileStatus s);

// --- Images (bytes) ------------------------------------------------------------------------

// The static contents as file bytes.
std::vector<uint8_t> EncodeBinderyImage(const Bindery& bindery);
// Replaces the bindery's contents with the image's; on kCorrupt the bindery is unchanged.
BinderyFileStatus DecodeBinderyImage(std::span<const uint8_t> image, Bindery* bindery);

// --- The folder ----------------------------------------------------------------------------

// Writes the image into `folder` (which must exist).
BinderyFileStatus SaveBinderyFile(const Bindery& bindery, const std::string& folder);
// Reads `folder`'s file into the bindery; kNotFound (bindery unchanged) when there is none.
BinderyFileStatus LoadBinderyFile(const std::string& folder, Bindery* bindery);

// What the server's files in its folder share: the FNV-1a sum that ends them, written to
// "<name>.new" and renamed over the old one, read whole (kNotFound when missing).
uint32_t FolderFileSum(std::span<const uint8_t> bytes);
BinderyFileStatus WriteFolderFile(const std::string& folder, const char* name,
                                  std::span<const uint8_t> bytes);
BinderyFileStatus ReadFolderFile(const std::string& folder, const char* name,
                                 std::vector<uint8_t>* bytes);

}  // namespace nw
