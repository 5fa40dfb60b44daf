// BER length octets and INTEGER contents.
#include "common/rpc/rpc_ber.h"

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"

// Moves lengths and integers between C values and BER octets at a cursor the caller holds. Both
// INTEGER readers share DecodeInteger, which leaves the bounds check to RPC_DecodeLength, which
// measures the room with RPC_BytesLeft; the contents are then read without another check. The
// routines work on a local copy of the cursor and store it at the end, so a read that fails on its
// length leaves the caller's position where it was.
KV_PROGRAM_BEGIN

namespace {

// Content bytes of a two's-complement value, 1 to 4: leading 00 dropped while the next byte
// is below 0x80, leading FF while it is 0x80 or above.
int MinimalBytes(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  int n = 4;
  // 128 is 00 00 00 80: two bytes go and the third 00 stays, because 80 alone would read as -128.
  // The loop stops at 1, so 0 keeps one byte.
  while (n > 1) {
    const uint8_t top = static_cast<uint8_t>(v >> (8 * (n - 1)));
    const uint8_t next = static_cast<uint8_t>(v >> (8 * (n - 2)));
    if ((top == 0x00 && next < 0x80) || (top == 0xFF && next >= 0x80)) {
      --n;
    } else {
      break;
    }
  }
  return n;
}

void PutBigEndian(uint8_t** cursor, uint32_t v, int n) {
  uint8_t* p = *cursor;
  for (int i = n - 1; i >= 0; --i) *p++ = static_cast<uint8_t>(v >> (8 * i));
  *cursor = p;
}

// The common part of both INTEGER readers: the length, the unsigned decoder's leading 00,
// the width check and the sign-extended value. Stores the cursor past the contents.
int16_t DecodeInteger(const RPC_tBuffer* buffer, uint8_t** cursor, int32_t* value,
                      int16_t width, bool is_unsigned, bool exact) {
  uint8_t* c = *cursor;
  uint16_t len = 0;
  const int16_t form = RPC_DecodeLength(buffer, &len, &c);
  if (form != 1) return RPC_kBadLength;
  const uint8_t* contents = c;
  c += len;  // inside the message: RPC_DecodeLength checked it

  uint16_t n = len;
  // Unsigned 0x80000000 arrives as 00 80 00 00 00: 40 bits exceed a width of 32, so the 00 goes
  // and four bytes remain. Contents that fit the width keep their 00.
  if (is_unsigned && n > 1 && uint32_t{n} * 8 > static_cast<uint32_t>(width) &&
      contents[0] == 0x00) {
    ++contents;
    --n;
  }
  int16_t result = RPC_kOk;
  // Counts bytes, not magnitude: a signed 00 00 01 read for width 16 gives 310 although its value
  // is 1.
  if (!exact && n > width / 8) result = RPC_kIntTooWide;

  uint32_t raw = 0;
  if (n >= 4) {
    const uint8_t* last4 = contents + (n - 4);
    raw = uint32_t{last4[0]} << 24 | uint32_t{last4[1]} << 16 | uint32_t{last4[2]} << 8 |
          last4[3];
  } else if (n > 0) {
    // The bytes become the high bytes; the arithmetic shift sign-extends them.
    for (int i = 0; i < n; ++i) raw |= uint32_t{contents[i]} << (24 - 8 * i);
    // One byte FF becomes FF000000, and shifting by 24 gives FFFFFFFF, which is -1.
    raw = static_cast<uint32_t>(static_cast<int32_t>(raw) >> (8 * (4 - n)));
  }
  // No content bytes (not valid BER, but harmless): the value 0.
  *value = static_cast<int32_t>(raw);

  if (exact && width > 0 && width < 32) {
    // Signed 32768 at width 16: the low half 8000 has its sign bit set, so back becomes FFFF8000,
    // differs from 00008000 and gives 310. Width 32 stays out because a shift by 32 is undefined.
    const uint32_t mask = (uint32_t{1} << width) - 1;
    uint32_t back = raw & mask;
    if (!is_unsigned && (back & (uint32_t{1} << (width - 1))) != 0) back |= ~mask;
    if (back != raw) result = RPC_kIntTooWide;
  }
  *cursor = c;
  return result;
}

}  // namespace

// --- Reading -----------------------------------------------------------------------------------

uint32_t RPC_BytesLeft(const RPC_tBuffer* buffer, const uint8_t* cursor) {
  if (buffer == nullptr || buffer->data == nullptr || cursor == nullptr) return 0;
  const auto d = reinterpret_cast<uintptr_t>(buffer->data);
  const auto c = reinterpret_cast<uintptr_t>(cursor);
  // c < d is tested first, since the unsigned difference would wrap. A cursor exactly at the end
  // gives 0.
  if (c < d || c - d > buffer->size) return 0;
  return static_cast<uint32_t>(buffer->size - (c - d));
}

// --- Lengths ---------------------------------------------------------------------------------

void RPC_EncodeLength(uint8_t** cursor, uint16_t length) {
  uint8_t* p = *cursor;
  if (length <= BER_kMaxShortLength) {
    *p++ = static_cast<uint8_t>(length);
  } else if (length <= 0xFF) {
    *p++ = BER_kLong1;
    *p++ = static_cast<uint8_t>(length);
  } else {
    *p++ = BER_kLong2;
    *p++ = static_cast<uint8_t>(length >> 8);
    *p++ = static_cast<uint8_t>(length);
  }
  *cursor = p;
}

int16_t RPC_DecodeLength(const RPC_tBuffer* buffer, uint16_t* length, uint8_t** cursor) {
  uint8_t* c = *cursor;
  uint32_t left = RPC_BytesLeft(buffer, c);
  if (left < 1) return -1;
  const uint8_t first = *c++;
  --left;
  // Tested before the long form: 0x80 is that form with a count of 0 and would otherwise pass as a
  // definite length of 0.
  if (first == BER_kIndefinite) {
    *length = BER_kIndefinite;
    *cursor = c;
    return 0;
  }
  uint32_t value = first;
  if ((first & BER_kLongForm) != 0) {
    const uint32_t count = first & 0x7F;
    if (count > left) return -1;
    value = 0;
    for (uint32_t i = 0; i < count; ++i) {
      value = value << 8 | *c++;
      // Checked after each octet, so value is at most FFFF before a shift and cannot overflow.
      // Leading zero octets pass: 83 00 00 05 gives 5.
      if (value > UINT16_MAX) return -1;
    }
    left -= count;
  }
  if (value > left) return -1;
  *length = static_cast<uint16_t>(value);
  *cursor = c;
  return 1;
}

// --- INTEGERs --------------------------------------------------------------------------------

void RPC_EncodeInt(int32_t value, uint8_t** cursor) {
  const int n = MinimalBytes(value);
  uint8_t* p = *cursor;
  *p++ = static_cast<uint8_t>(n);
  PutBigEndian(&p, static_cast<uint32_t>(value), n);
  *cursor = p;
}

void RPC_EncodeUInt(uint32_t value, uint8_t** cursor) {
  uint8_t* p = *cursor;
  if ((value & 0x80000000u) != 0) {
    *p++ = 5;
    *p++ = 0x00;
    PutBigEndian(&p, value, 4);
  } else {
    const int n = MinimalBytes(static_cast<int32_t>(value));
    *p++ = static_cast<uint8_t>(n);
    PutBigEndian(&p, value, n);
  }
  *cursor = p;
}

int16_t RPC_DecodeInt(const RPC_tBuffer* buffer, uint8_t** cursor, int32_t* value,
                      int16_t width, int16_t exact) {
  return DecodeInteger(buffer, cursor, value, width, /*is_unsigned=*/false, exact != 0);
}

int16_t RPC_DecodeUInt(const RPC_tBuffer* buffer, uint8_t** cursor, uint32_t* value,
                       int16_t width, int16_t exact) {
  int32_t v = 0;
  const int16_t r = DecodeInteger(buffer, cursor, &v, width, /*is_unsigned=*/true, exact != 0);
  // After 303 v is only its initial 0, so the caller's value is left alone.
  if (r != RPC_kBadLength) *value = static_cast<uint32_t>(v);
  return r;
}

KV_PROGRAM_END
