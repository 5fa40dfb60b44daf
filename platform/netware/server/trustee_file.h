// The trustee grants' file in the file server's folder, so a server started again in host
// mode keeps the rights given on its volumes (the bindery's file keeps the objects they name).
//
// File "trustees.dat", byte order high byte first:
//   0   4  magic "KVTR"
//   4   2  version, 1
//   6   4  grant count, then per grant:
//          volume (length byte + bytes, at most 16), path (2-byte length + bytes, at most
//          255), object id 4, rights 2
//   end 4  FNV-1a (32 bit) of every byte before it
// Written to "trustees.dat.new" and renamed over the old one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/netware/server/bindery_file.h"
#include "platform/netware/server/sessions.h"

namespace nw {

constexpr char kTrusteeFileName[] = "trustees.dat";
constexpr uint32_t kTrusteeFileMagic = 0x4B565452;   // "KVTR"
constexpr uint16_t kTrusteeFileVersion = 1;
constexpr size_t kTrusteeMaxVolume = 16;
constexpr size_t kTrusteeMaxPath = 255;
constexpr uint32_t kTrusteeMaxGrants = 1u << 20;

std::vector<uint8_t> EncodeTrusteeImage(const std::vector<TrusteeGrant>& grants);
// kOk with the grants, or kCorrupt (a bad magic, version, length, sum or field).
BinderyFileStatus DecodeTrusteeImage(std::span<const uint8_t> image, std::vector<TrusteeGrant>* out);

BinderyFileStatus SaveTrusteeFile(const std::vector<TrusteeGrant>& grants, const std::string& folder);
// kNotFound when the folder has no file.
BinderyFileStatus LoadTrusteeFile(const std::string& folder, std::vector<TrusteeGrant>* out);

}  // namespace nw
