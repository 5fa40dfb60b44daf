// The keyed login's hashes. The server keeps no password: it keeps the hash of the user's
// object id and password (kept in the bindery's "PASSWORD" property, readable by the server
// only). A login asks for a fresh key and sends the hash of the key and that stored hash, so
// no password and nothing that could be replayed travels on the wire.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace nw {

using Sha256Digest = std::array<uint8_t, 32>;
constexpr size_t kLoginKeySize = 8;
using LoginKey = std::array<uint8_t, kLoginKeySize>;

Sha256Digest Sha256(std::span<const uint8_t> data);

// Hash of the object id (high byte first) and the password as typed, upper-cased: NetWare
// passwords do not depend on case.
Sha256Digest PasswordHash(uint32_t object_id, std::string_view password);

// What the workstation sends: the hash of the key followed by the password hash.
Sha256Digest LoginProof(const LoginKey& key, const Sha256Digest& password_hash);

}  // namespace nw
