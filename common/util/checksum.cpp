// The block checksum, on 32-bit or on 16-bit arithmetic.
#include "common/util/checksum.h"

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

namespace {

constexpr uint16_t kFlagsHigh = 0xF000;  // bits 12 to 15 of the flags word

// -1 until the first call decides, then CHK_Is386's answer.
thread_local int16_t tl_is386 = -1;

inline uint32_t Rotl1(uint32_t v) { return v << 1 | v >> 31; }

// The 1 to 3 bytes after the last group of 4, first byte highest.
uint32_t Tail(const uint8_t* p, uint32_t n) {
  uint32_t t = 0;
  for (uint32_t i = 0; i < n; ++i) t = t << 8 | p[i];
  return t;
}

}  // namespace

int16_t CHK_FlagsSay386(uint16_t after_clear, uint16_t after_set) {
  if ((after_clear & kFlagsHigh) == kFlagsHigh) return 0;  // 8086 and 8088: bits stuck at 1
  if ((after_set & kFlagsHigh) == 0) return 0;             // 80286 in real mode: stuck at 0
  return 1;
}

int16_t CHK_Is386() {
  // The machines this runs on are 80386 or later in real mode: bits 12 to 15 clear when
  // cleared, and the I/O privilege and nested-task bits (12 to 14) stay set when set.
  constexpr uint16_t kAfterClear = 0x0002;
  constexpr uint16_t kAfterSet = 0x7002;
  return CHK_FlagsSay386(kAfterClear, kAfterSet);
}

void _CHK_Sum32Dwords(const uint8_t* data, uint32_t count, uint32_t* sum) {
  uint32_t s = *sum;
  const uint8_t* p = data;
  for (uint32_t groups = count / 4; groups > 0; --groups, p += 4) {
    const uint32_t w = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                       uint32_t{p[3]} << 24;
    s = Rotl1(s + w);
  }
  if (const uint32_t rest = count % 4; rest != 0) s = Rotl1(s + Tail(p, rest));
  *sum = s;
}

void _CHK_Sum32Words(const uint8_t* data, uint32_t count, uint32_t* sum) {
  uint16_t lo = static_cast<uint16_t>(*sum);
  uint16_t hi = static_cast<uint16_t>(*sum >> 16);
  // Adds a value given as two 16-bit halves, then rotates the pair left by one: the carry
  // out of the low half goes into the high half, and the top bits cross over.
  auto add_rotate = [&lo, &hi](uint16_t add_lo, uint16_t add_hi) {
    const uint32_t l = uint32_t{lo} + add_lo;
    lo = static_cast<uint16_t>(l);
    hi = static_cast<uint16_t>(hi + add_hi + (l >> 16));
    const uint16_t lo_top = lo >> 15;
    const uint16_t hi_top = hi >> 15;
    lo = static_cast<uint16_t>(lo << 1 | hi_top);
    hi = static_cast<uint16_t>(hi << 1 | lo_top);
  };
  const uint8_t* p = data;
  for (uint32_t groups = count / 4; groups > 0; --groups, p += 4) {
    add_rotate(static_cast<uint16_t>(p[0] | p[1] << 8), static_cast<uint16_t>(p[2] | p[3] << 8));
  }
  if (const uint32_t rest = count % 4; rest != 0) {
    const uint32_t t = Tail(p, rest);
    add_rotate(static_cast<uint16_t>(t), static_cast<uint16_t>(t >> 16));
  }
  *sum = uint32_t{hi} << 16 | lo;
}

uint16_t CHK_Sum32(const uint8_t* data, uint32_t count, uint32_t /*reserved*/, uint32_t* sum) {
  if (tl_is386 < 0) tl_is386 = CHK_Is386();
  if (tl_is386 != 0) {
    _CHK_Sum32Dwords(data, count, sum);
  } else {
    _CHK_Sum32Words(data, count, sum);
  }
  return static_cast<uint16_t>(*sum);
}

KV_PROGRAM_END
