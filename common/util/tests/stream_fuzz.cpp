// libFuzzer target: stream header records and chains as they arrive in a stream, and the
// block checksum.
//
// The input is the chain (its head first), in an exact-size buffer: the sanitizer sees any
// read past it. What must hold beyond not crashing: every record a search returns lies wholly
// inside the buffer and the chain and carries the magic; iteration ends; a chain that checks
// out gives each of its counted records by number; the records found, added one by one to a
// new head, read back the same; the checksum of a block does not depend on how it is split
// at multiples of 4.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/util/checksum.h"
#include "common/util/stream_hdr.h"
#include "tools/fuzz/require.h"

using namespace common_stream_testprog;

namespace {

void RequireSound(const std::vector<uint8_t>& chain, const uint8_t* r) {
  if (r == nullptr) return;
  const uint8_t* begin = chain.data();
  KV_REQUIRE(r >= begin + STH_kHeadSize && r + STH_kPrefixSize <= begin + chain.size());
  KV_REQUIRE(STH_HasMagic(r) && STH_Length(r) >= STH_kPrefixSize);
  KV_REQUIRE(r + STH_Length(r) <= begin + chain.size());
  KV_REQUIRE(static_cast<size_t>(r - begin) + STH_Length(r) <= STH_Length(begin));
}

const char* const kTypes[] = {STH_kTypeDos1, STH_kTypeNw23, STH_kTypeNwmc, STH_kTypePump,
                              STH_kTypeTrlr, STH_kTypeData, STH_kTypeNwns};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  std::vector<uint8_t> chain(data, data + size);
  uint8_t* head = chain.data();
  const uint32_t n = static_cast<uint32_t>(size);

  // Iteration, by position.
  std::vector<const uint8_t*> found;
  uint8_t* pos = nullptr;
  while (STH_NextRecord(head, n, &pos) != nullptr) {
    RequireSound(chain, pos);
    found.push_back(pos);
    KV_REQUIRE(found.size() <= size / STH_kPrefixSize);   // each record at least its prefix
  }
  // By number and by type.
  if (size >= STH_kHeadSize) {
    const uint16_t count = STH_Count(head);
    const bool sound = STH_CheckChain(head, n) == STH_kOk;
    for (uint32_t i = 0; i < count && i < 600; ++i) {
      uint8_t* r = STH_GetRecord(head, n, static_cast<uint16_t>(i));
      RequireSound(chain, r);
      if (sound) KV_REQUIRE(r != nullptr && i < found.size() && r == found[i]);
    }
    KV_REQUIRE(STH_GetRecord(head, n, count) == nullptr);
  }
  for (const char* type : kTypes) {
    uint8_t* r = STH_FindRecord(head, n, type);
    RequireSound(chain, r);
    if (r) KV_REQUIRE(STH_IsType(r, type));
  }
  for (uint32_t kind : {0u, 1u, 2u, 3u, 16u}) RequireSound(chain, STH_FindData(head, n, kind));
  STH_DataTotal(head, n);
  const int16_t empty = STH_HasEmptyData(head, n);
  KV_REQUIRE(empty == 0 || empty == 1);

  // The records found, appended to a new head with the same name: they read back the same.
  if (size >= STH_kHeadSize) {
    std::vector<uint8_t> copy(size + 64, 0);
    if (STH_BuildRecord(copy.data(), static_cast<uint32_t>(copy.size()), nullptr, "ZQFH") ==
        STH_kOk) {
      size_t added = 0;
      for (const uint8_t* r : found) {
        if (STH_AddRecord(copy.data(), static_cast<uint32_t>(copy.size()), r) != STH_kOk) break;
        ++added;
      }
      KV_REQUIRE(STH_CheckChain(copy.data(), static_cast<uint32_t>(copy.size())) == STH_kOk);
      uint8_t* c = nullptr;
      for (size_t i = 0; i < added; ++i) {
        KV_REQUIRE(STH_NextRecord(copy.data(), static_cast<uint32_t>(copy.size()), &c) != nullptr);
        KV_REQUIRE(std::memcmp(c, found[i], STH_Length(found[i])) == 0);
      }
    }
  }

  // The checksum, whole and in pieces split at a multiple of 4.
  uint32_t whole = 0;
  CHK_Sum32(chain.data(), n, 0, &whole);
  uint32_t pieces = 0;
  const uint32_t cut = (n / 3) & ~uint32_t{3};
  CHK_Sum32(chain.data(), cut, 0, &pieces);
  CHK_Sum32(chain.data() + cut, n - cut, 0, &pieces);
  KV_REQUIRE(whole == pieces);
  // The 32-bit and the 16-bit way agree.
  uint32_t dwords = 0, words = 0;
  _CHK_Sum32Dwords(chain.data(), n, &dwords);
  _CHK_Sum32Words(chain.data(), n, &words);
  KV_REQUIRE(dwords == whole && words == whole);
  return 0;
}
