// The common library's encoding side: the block checksum against a plain read of the same
// memory, and the RPC run time encoding and decoding a 60 KB OCTET STRING and 1,000 INTEGERs
// the way the record codecs write them (reserve per element with a hint of 1024, constructed
// strings in chunks of at most 32761 bytes).
//
// Built into kv_bench through the bench program common_enc_benchprog (common/util/stream.cmake).
#ifndef KV_PROGRAM_NS
#define KV_PROGRAM_NS common_enc_benchprog
#endif

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_buffer.h"
#include "common/util/checksum.h"

using namespace KV_PROGRAM_NS;

namespace {

// The seed is fixed, so two calls with the same n give the same bytes; the decode benchmark relies
// on its input staying put while it compares the result with it.
std::vector<uint8_t> Noise(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 0x9E3779B9;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of a generator that wraps at 2^32 repeat after short
    // periods.
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

// Must stay a multiple of 8, since BM_PlainMemoryRead loads whole 8-byte words: 65536 bytes make
// 8192 loads ending exactly at the end of the block. The value is one too large for 16 bits, so
// lengths are passed as uint32_t.
constexpr size_t kSumBlock = 64 * 1024;

// --- The block checksum ----------------------------------------------------------------------

void BM_ChkSum32(benchmark::State& state) {
  const std::vector<uint8_t> block = Noise(kSumBlock);
  uint32_t sum = 0;
  for (auto _ : state) {
    CHK_Sum32(block.data(), static_cast<uint32_t>(block.size()), 0, &sum);
    // Forces the sum to be produced, so the optimiser cannot drop the work being timed.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSumBlock);
}
BENCHMARK(BM_ChkSum32);

void BM_ChkSum32Words(benchmark::State& state) {
  const std::vector<uint8_t> block = Noise(kSumBlock);
  uint32_t sum = 0;
  for (auto _ : state) {
    _CHK_Sum32Words(block.data(), static_cast<uint32_t>(block.size()), &sum);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSumBlock);
}
BENCHMARK(BM_ChkSum32Words);

// The floor: reading the same block 8 bytes at a time and adding the words.
void BM_PlainMemoryRead(benchmark::State& state) {
  const std::vector<uint8_t> block = Noise(kSumBlock);
  for (auto _ : state) {
    uint64_t acc = 0;
    for (size_t i = 0; i < block.size(); i += 8) {
      uint64_t w;
      // memcpy reads the word without alignment or aliasing trouble and compiles to a plain load.
      std::memcpy(&w, block.data() + i, 8);
      acc += w;
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSumBlock);
}
BENCHMARK(BM_PlainMemoryRead);

// --- A 60 KB OCTET STRING --------------------------------------------------------------------

constexpr size_t kStringSize = 60 * 1024;
// 32761 + 6 = 32767, the largest int16_t. A larger chunk would overflow the signed size that
// EncodeOctets passes to RPC_Reserve.
constexpr uint16_t kChunk = 32761;  // the chunk limit with 6 bytes reserved beside it

// 24 80, chunks 04 82 HH LL <bytes>, 00 00, reserving each chunk with its tag and length.
bool EncodeOctets(RPC_tBuffer* b, uint8_t** cursor, const uint8_t* bytes, size_t n) {
  // Works on a copy of the cursor and stores it back on success alone, so after a failure the
  // caller's cursor still has its old value.
  uint8_t* c = *cursor;
  // The benchmarks come in with a null cursor; the writes that follow depend on this call having
  // pointed c at buffer memory.
  if (RPC_Reserve(b, &c, BER_kMaxOpenSize, BER_kReserveHint) != 0) return false;
  *c++ = BER_kOctetStringCons;
  *c++ = BER_kIndefinite;
  // For 61440 bytes this makes two chunks, 32761 and then 28679. With n = 0 no chunk is written
  // and the string is just its opening and closing bytes.
  for (size_t off = 0; off < n;) {
    const auto len = static_cast<uint16_t>(std::min<size_t>(kChunk, n - off));
    // Tag and length take 4 bytes of the 6 added to len. The reserve has to come before the tag is
    // written, and it may change c.
    if (RPC_Reserve(b, &c, static_cast<int16_t>(len + 6), BER_kReserveHint) != 0) return false;
    *c++ = BER_kOctetString;
    RPC_EncodeLength(&c, len);
    std::memcpy(c, bytes + off, len);
    c += len;
    off += len;
  }
  if (RPC_Reserve(b, &c, 2, BER_kReserveHint) != 0) return false;
  *c++ = 0;
  *c++ = 0;
  *cursor = c;
  return true;
}

// Reads the constructed string back into out (at most cap bytes); the byte count, or -1.
int32_t DecodeOctets(const RPC_tBuffer* b, uint8_t** cursor, uint8_t* out, size_t cap) {
  uint8_t* c = *cursor;
  // The end is that of the buffer's declared size, so b must describe exactly the encoded message.
  const uint8_t* end = b->data + b->size;
  uint16_t len = 0;
  if (c >= end || *c++ != BER_kOctetStringCons) return -1;
  // The result tells the length forms apart: 0 is expected here for the indefinite length, 1 below
  // for a chunk's definite length.
  if (RPC_DecodeLength(b, &len, &c) != 0) return -1;
  size_t got = 0;
  for (;;) {
    // The closing 00 00 is looked for before a chunk tag, and only when two bytes remain, so a
    // truncated message fails the tag check below instead of being read past its end.
    if (end - c >= 2 && c[0] == 0 && c[1] == 0) break;
    if (c >= end || *c++ != BER_kOctetString) return -1;
    // got never exceeds cap, so cap - got cannot wrap, and a chunk that would overrun out is
    // refused before the copy.
    if (RPC_DecodeLength(b, &len, &c) != 1 || len > cap - got) return -1;
    std::memcpy(out + got, c, len);
    c += len;
    got += len;
  }
  *cursor = c + 2;
  return static_cast<int32_t>(got);
}

void BM_EncodeOctetString60K(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Noise(kStringSize);
  for (auto _ : state) {
    RPC_tBuffer b{};
    // Starting from an empty buffer in each iteration puts allocation and growth into the measured
    // time, along with the free below.
    RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
    uint8_t* c = nullptr;
    if (!EncodeOctets(&b, &c, bytes.data(), bytes.size())) state.SkipWithError("encode");
    benchmark::DoNotOptimize(b.data);
    RPC_Free(b.data, RPC_kTagBuffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStringSize);
}
BENCHMARK(BM_EncodeOctetString60K);

void BM_DecodeOctetString60K(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Noise(kStringSize);
  RPC_tBuffer enc{};
  RPC_InitBuffer(&enc, nullptr, 0, 0, RPC_kModeClientCall);
  uint8_t* w = nullptr;
  if (!EncodeOctets(&enc, &w, bytes.data(), bytes.size())) state.SkipWithError("encode");
  // w stands one past the last byte written, so this copies the message without the unused rest of
  // the buffer. It must come before the free.
  std::vector<uint8_t> message(enc.data, w);
  RPC_Free(enc.data, RPC_kTagBuffer);
  RPC_tBuffer b{};
  // The size parameter has 16 bits: 2 + (4 + 32761) + (4 + 28679) + 2 = 61452 still fits, which
  // bounds how far kStringSize can grow.
  RPC_InitBuffer(&b, message.data(), static_cast<uint16_t>(message.size()), 0, 0);
  std::vector<uint8_t> out(kStringSize);
  for (auto _ : state) {
    uint8_t* c = b.data;
    if (DecodeOctets(&b, &c, out.data(), out.size()) != static_cast<int32_t>(kStringSize)) {
      state.SkipWithError("decode");
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Compared once, after the loop, so the check costs no measured time; out holds the last
  // iteration's result.
  if (out != bytes) state.SkipWithError("round trip");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStringSize);
}
BENCHMARK(BM_DecodeOctetString60K);

// --- 1,000 INTEGERs --------------------------------------------------------------------------

constexpr int kIntegers = 1000;

std::vector<int32_t> Values() {
  std::vector<int32_t> v(kIntegers);
  uint32_t x = 12345;
  for (auto& i : v) {
    x = x * 1664525u + 1013904223u;
    // The shift count runs from 0 to 30, below the 32 that would be undefined, and the signed
    // shift keeps negative values negative. The first x is 87628868, whose remainder is 21, giving
    // 41.
    i = static_cast<int32_t>(x) >> (x % 31);  // a spread of 1- to 4-byte encodings
  }
  return v;
}

// 30 80, the INTEGERs, 00 00, each INTEGER reserved on its own.
bool EncodeInts(RPC_tBuffer* b, uint8_t** cursor, const std::vector<int32_t>& values) {
  uint8_t* c = *cursor;
  if (RPC_Reserve(b, &c, BER_kMaxOpenSize, BER_kReserveHint) != 0) return false;
  *c++ = BER_kSequence;
  *c++ = BER_kIndefinite;
  for (int32_t v : values) {
    // One iteration makes 1002 reserve calls, one per INTEGER plus the opening and the closing, so
    // their cost is part of the result.
    if (RPC_Reserve(b, &c, BER_kMaxIntSize, BER_kReserveHint) != 0) return false;
    *c++ = BER_kInteger;
    RPC_EncodeInt(v, &c);
  }
  if (RPC_Reserve(b, &c, 2, BER_kReserveHint) != 0) return false;
  *c++ = 0;
  *c++ = 0;
  *cursor = c;
  return true;
}

void BM_EncodeIntegers1000(benchmark::State& state) {
  const std::vector<int32_t> values = Values();
  for (auto _ : state) {
    RPC_tBuffer b{};
    RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
    uint8_t* c = nullptr;
    if (!EncodeInts(&b, &c, values)) state.SkipWithError("encode");
    benchmark::DoNotOptimize(b.data);
    RPC_Free(b.data, RPC_kTagBuffer);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kIntegers);
}
BENCHMARK(BM_EncodeIntegers1000);

void BM_DecodeIntegers1000(benchmark::State& state) {
  const std::vector<int32_t> values = Values();
  RPC_tBuffer enc{};
  RPC_InitBuffer(&enc, nullptr, 0, 0, RPC_kModeClientCall);
  uint8_t* w = nullptr;
  if (!EncodeInts(&enc, &w, values)) state.SkipWithError("encode");
  std::vector<uint8_t> message(enc.data, w);
  RPC_Free(enc.data, RPC_kTagBuffer);
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, message.data(), static_cast<uint16_t>(message.size()), 0, 0);
  std::vector<int32_t> out(kIntegers);
  for (auto _ : state) {
    uint8_t* c = b.data + 2;  // past 30 80
    for (int i = 0; i < kIntegers; ++i) {
      // The tag is checked and skipped here, then RPC_DecodeInt moves c on to the next element.
      // The loop counts elements, so the closing 00 00 is not read.
      if (*c++ != BER_kInteger || RPC_DecodeInt(&b, &c, &out[i], 32, 0) != 0) {
        state.SkipWithError("decode");
        break;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != values) state.SkipWithError("round trip");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kIntegers);
}
BENCHMARK(BM_DecodeIntegers1000);

}  // namespace
