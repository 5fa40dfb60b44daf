// Length octets, INTEGERs and the call and reply headers, against the system's byte vectors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "common/rpc/rpc_header.h"
#include "common/rpc/tests/rpc_leak_check.h"

using namespace common_rpc_testprog;

namespace {

using Bytes = std::vector<uint8_t>;

// Renders bytes as upper-case hex pairs with one space between them and none at either end, so the
// result compares directly with the wire strings in the tables. With n at 0 it returns an empty
// string.
std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  // Holds the longest piece exactly: a space, two digits and the terminating zero.
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}

// A received message over a copy of the bytes (the caller's data).
struct Message {
  // The buffer points into this object's own vector, so the bytes must not be resized while buf is
  // in use, and a copied Message would still point at the bytes of the one it came from. The
  // buffer's size is the exact byte count, which lets the truncation cases end where the message
  // does.
  explicit Message(Bytes b) : bytes(std::move(b)) {
    RPC_InitBuffer(&buf, bytes.data(), static_cast<uint16_t>(bytes.size()), 0, 0);
    // RPC_InitBuffer leaves the context as it finds it, so it is set here.
    buf.context = nullptr;
  }
  // An offset equal to the size is allowed: the tests compare the cursor with that end position
  // and do not read through it.
  uint8_t* at(size_t off) { return bytes.data() + off; }
  Bytes bytes;
  RPC_tBuffer buf{};
};

// Every test checks that it freed what the run time allocated.
using RpcTest = rpctest::LeakCheckedTest;

// --- INTEGER writers -------------------------------------------------------------------------

struct IntCase {
  // 64 bits wide so that one column holds both INT32_MIN and 0xFFFFFFFF; the loop narrows it to
  // the type the chosen writer takes.
  int64_t value;
  bool is_unsigned;
  const char* wire;  // length and contents
};

// Contents are two's complement, so a positive value whose top bit would be set gets a leading 00.
// 128 is 80 in one byte, which would read back as -128, hence 02 00 80, while -128 itself fits in
// 01 80. The same rule gives unsigned 0x80000000 five content bytes.
TEST_F(RpcTest, IntegersAreWrittenInTheFewestBytes) {
  const IntCase cases[] = {
      {0, false, "01 00"},
      {-1, false, "01 FF"},
      {127, false, "01 7F"},
      {128, false, "02 00 80"},
      {-128, false, "01 80"},
      {-129, false, "02 FF 7F"},
      {1202, false, "02 04 B2"},
      {32767, false, "02 7F FF"},
      {32768, false, "03 00 80 00"},
      {-32768, false, "02 80 00"},
      {INT32_MAX, false, "04 7F FF FF FF"},
      {INT32_MIN, false, "04 80 00 00 00"},
      {0, true, "01 00"},
      {0x8000, true, "03 00 80 00"},
      {0xFFFF, true, "03 00 FF FF"},
      {0x7FFFFFFF, true, "04 7F FF FF FF"},
      {0x80000000, true, "05 00 80 00 00 00"},
      {0xFFFFFFFF, true, "05 00 FF FF FF FF"},
  };
  for (const IntCase& c : cases) {
    // The longest encoding in the table is 6 bytes, a length and five content bytes. The writers
    // take just a cursor and no end, so the array has to be large enough beforehand.
    uint8_t out[8] = {};
    uint8_t* cur = out;
    if (c.is_unsigned) {
      RPC_EncodeUInt(static_cast<uint32_t>(c.value), &cur);
    } else {
      RPC_EncodeInt(static_cast<int32_t>(c.value), &cur);
    }
    EXPECT_EQ(Hex(out, static_cast<size_t>(cur - out)), c.wire)
        << (c.is_unsigned ? "unsigned " : "signed ") << c.value;
  }
}

// --- INTEGER readers -------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  Bytes wire;        // from the length byte on
  bool is_unsigned;
  int16_t width;
  // Nonzero asks for the exact check, which goes by the value and not by the byte count: 04 00 00
  // 00 05 passes for 16 bits because the value is 5.
  int16_t exact;
  // 0 is success. 303 leaves the cursor where it was, whereas 310 reports a value that does not
  // fit but still stores one and moves past the INTEGER.
  int16_t result;
  uint32_t value;    // as stored, sign-extended from the contents (checked unless 303); a
                     // 16-bit field takes the low half
  size_t consumed;   // bytes the cursor advanced (0: not advanced)
};

// The same contents give different results by target. 00 80 00 read as unsigned 16 is stored as
// FFFF8000, whose low half is the wanted 8000; read as signed 16 it gives 310 and 00008000. For
// lengths, 82 00 02 is accepted as 2, but 83 01 00 00 means 65536, which a 16-bit length cannot
// hold, so it gives 303.
TEST_F(RpcTest, IntegersAreReadByWidthAndSignedness) {
  const DecodeCase cases[] = {
      {"0x8000 unsigned 16", {0x03, 0x00, 0x80, 0x00}, true, 16, 0, 0, 0xFFFF8000, 4},
      {"0x8000 into signed 16", {0x03, 0x00, 0x80, 0x00}, false, 16, 0, 310, 0x8000, 4},
      {"-1 signed 16", {0x01, 0xFF}, false, 16, 0, 0, 0xFFFFFFFF, 2},
      {"0xFFFF unsigned 16", {0x03, 0x00, 0xFF, 0xFF}, true, 16, 0, 0, 0xFFFFFFFF, 4},
      {"0xFFFF unsigned 32", {0x03, 0x00, 0xFF, 0xFF}, true, 32, 0, 0, 0xFFFF, 4},
      {"bit 31 unsigned 32", {0x05, 0x00, 0x80, 0x00, 0x00, 0x00}, true, 32, 0, 0, 0x80000000,
       6},
      {"5 bytes signed 32 keeps the last 4",
       {0x05, 0x01, 0x12, 0x34, 0x56, 0x78}, false, 32, 0, 310, 0x12345678, 6},
      {"1202 signed 16", {0x02, 0x04, 0xB2}, false, 16, 0, 0, 1202, 3},
      {"unsigned 80 sign-extends", {0x01, 0x80}, true, 16, 0, 0, 0xFFFFFF80, 2},
      {"long length 82 00 02", {0x82, 0x00, 0x02, 0x7F, 0xFF}, false, 16, 0, 0, 0x7FFF, 5},
      {"long length 83 01 00 00", {0x83, 0x01, 0x00, 0x00, 0x01}, false, 32, 0, 303, 0, 0},
      {"indefinite length", {0x80, 0x01, 0x00, 0x00}, false, 32, 0, 303, 0, 0},
      {"contents past the end", {0x04, 0x01, 0x02}, false, 32, 0, 303, 0, 0},
      {"no length byte", {}, false, 32, 0, 303, 0, 0},
      {"exact: 0x7FFF fits signed 16", {0x02, 0x7F, 0xFF}, false, 16, 1, 0, 0x7FFF, 3},
      {"exact: 32768 does not fit signed 16", {0x03, 0x00, 0x80, 0x00}, false, 16, 1, 310,
       0x8000, 4},
      // The exact check compares with the sign-extended value, so it refuses an unsigned
      // 16-bit value with bit 15 set (no codec of the system asks for the exact check).
      {"exact: 0x8000 unsigned 16", {0x03, 0x00, 0x80, 0x00}, true, 16, 1, 310, 0xFFFF8000, 4},
      {"exact: 0x7FFF fits unsigned 16", {0x02, 0x7F, 0xFF}, true, 16, 1, 0, 0x7FFF, 3},
      {"exact: 0x10000 does not fit unsigned 16", {0x03, 0x01, 0x00, 0x00}, true, 16, 1, 310,
       0x10000, 4},
      {"exact: 4 bytes of a small value pass", {0x04, 0x00, 0x00, 0x00, 0x05}, false, 16, 1, 0,
       5, 5},
  };
  for (const DecodeCase& c : cases) {
    Message m(c.wire);
    uint8_t* cur = m.at(0);
    // No row expects this value, so a decoder that reports a result without storing anything fails
    // the comparison below.
    uint32_t value = 0xDEADBEEF;
    int16_t r;
    if (c.is_unsigned) {
      r = RPC_DecodeUInt(&m.buf, &cur, &value, c.width, c.exact);
    } else {
      // The signed reader needs an int32_t to write to; the casts carry the bit pattern over, so
      // both readers are checked against the one unsigned column.
      int32_t v = static_cast<int32_t>(value);
      r = RPC_DecodeInt(&m.buf, &cur, &v, c.width, c.exact);
      value = static_cast<uint32_t>(v);
    }
    EXPECT_EQ(r, c.result) << c.name;
    // Nothing is promised about the stored value after a bad length. The cursor is still checked
    // below, where it must not have moved.
    if (c.result != RPC_kBadLength) {
      EXPECT_EQ(value, c.value) << c.name;
    }
    EXPECT_EQ(static_cast<size_t>(cur - m.at(0)), c.consumed) << c.name;
  }
}

// The values sit on both sides of the points where the byte count changes, such as 127 and 128, or
// 0x7FFFFF and -0x800000, the extremes that fit in three bytes. A missing or needless sign byte
// would show up here as a changed value.
TEST_F(RpcTest, IntegersSurviveTheRoundTrip) {
  const int32_t signed_values[] = {0, 1, -1, 127, 128, -128, -129, 255, 256, 32767, -32768,
                                   65535, 65536, 0x7FFFFF, -0x800000, INT32_MAX, INT32_MIN};
  for (int32_t v : signed_values) {
    uint8_t bytes[8];
    uint8_t* w = bytes;
    RPC_EncodeInt(v, &w);
    // Takes just the bytes written, up to the cursor, so a reader that wants more than the writer
    // produced runs into the end of the message.
    Message m(Bytes(bytes, w));
    uint8_t* r = m.at(0);
    int32_t back = 0;
    EXPECT_EQ(RPC_DecodeInt(&m.buf, &r, &back, 32, 0), 0) << v;
    EXPECT_EQ(back, v);
  }
  const uint32_t unsigned_values[] = {0, 0x7F, 0x80, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000,
                                      0xFFFFFFFF};
  for (uint32_t v : unsigned_values) {
    uint8_t bytes[8];
    uint8_t* w = bytes;
    RPC_EncodeUInt(v, &w);
    Message m(Bytes(bytes, w));
    uint8_t* r = m.at(0);
    uint32_t back = 0;
    EXPECT_EQ(RPC_DecodeUInt(&m.buf, &r, &back, 32, 0), 0) << v;
    EXPECT_EQ(back, v);
  }
}

// --- Length octets ---------------------------------------------------------------------------

TEST_F(RpcTest, LengthsAreWrittenInTheShortestForm) {
  // Pairs around the two form changes: up to 7F the length is its own single byte, from 80 it
  // needs the prefix 81, and from 100 the prefix 82 with two bytes, high byte first.
  const std::pair<uint16_t, const char*> cases[] = {
      {0, "00"}, {0x7F, "7F"}, {0x80, "81 80"}, {0xFF, "81 FF"}, {0x100, "82 01 00"},
      {0xFFFF, "82 FF FF"}};
  for (const auto& [len, wire] : cases) {
    uint8_t out[4];
    uint8_t* cur = out;
    RPC_EncodeLength(&cur, len);
    EXPECT_EQ(Hex(out, static_cast<size_t>(cur - out)), wire) << len;
  }
}

struct LengthCase {
  const char* name;
  Bytes wire;
  // 1 is a definite length, 0 the indefinite form and -1 a failure, so 0 is not an error here and
  // callers have to tell the three apart.
  int16_t result;
  uint16_t length;
  size_t consumed;
};

// Reading is more lenient than writing: 5 is accepted as 05, 81 05, 82 00 05 and even 84 00 00 00
// 05, since the leading zeros add nothing to the value. A definite length must also be covered by
// the bytes that follow it, so 06 before five bytes fails. The indefinite form reports its own
// octet, 80, as the length and has no such bound to meet.
TEST_F(RpcTest, LengthsAreReadInEveryForm) {
  // Each case is followed by enough content bytes unless it tests the end of the message.
  const Bytes five(5, 0xAA);
  // The head is taken by value, so appending the tail changes a private copy.
  auto with = [](Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const LengthCase cases[] = {
      {"short", with({0x05}, five), 1, 5, 1},
      {"82 00 05", with({0x82, 0x00, 0x05}, five), 1, 5, 3},
      {"81 05", with({0x81, 0x05}, five), 1, 5, 2},
      {"leading zeros 84 00 00 00 05", with({0x84, 0x00, 0x00, 0x00, 0x05}, five), 1, 5, 5},
      {"indefinite", {0x80, 0x00, 0x00}, 0, 0x80, 1},
      {"83 01 00 00 does not fit 16 bits", {0x83, 0x01, 0x00, 0x00}, -1, 0, 0},
      {"contents past the end", {0x06, 1, 2, 3, 4, 5}, -1, 0, 0},
      {"long form cut short", {0x82, 0x00}, -1, 0, 0},
      {"empty", {}, -1, 0, 0},
  };
  for (const LengthCase& c : cases) {
    Message m(c.wire);
    uint8_t* cur = m.at(0);
    uint16_t len = 0;
    EXPECT_EQ(RPC_DecodeLength(&m.buf, &len, &cur), c.result) << c.name;
    if (c.result >= 0) {
      EXPECT_EQ(len, c.length) << c.name;
    }
    EXPECT_EQ(static_cast<size_t>(cur - m.at(0)), c.consumed) << c.name;
  }
}

// --- One-byte definite lengths ---------------------------------------------------------------

TEST_F(RpcTest, OneByteLengthHoldsUpTo255ContentBytes) {
  for (const int contents : {0, 255, 256}) {
    uint8_t data[300];
    std::fill(std::begin(data), std::end(data), 0xEE);
    RPC_tBuffer b{};
    RPC_InitBuffer(&b, data, sizeof data, 0, 0);
    uint8_t* cur = data;
    *cur++ = BER_kSequence;
    // The mark is the length byte's offset from the start of the data, here 1 because the SEQUENCE
    // tag takes offset 0.
    const uint16_t mark = RPC_MarkLength(&b, &cur);
    EXPECT_EQ(mark, 1);
    EXPECT_EQ(cur, data + 2);
    // Moving the cursor stands in for writing contents: the patch works out the count from
    // positions alone. The largest case ends at 2 + 256 = 258, inside the 300 bytes.
    cur += contents;
    const int16_t r = RPC_PatchLength(&b, cur, mark);
    if (contents <= 255) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(data[1], contents);
    } else {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(data[1], 0xEE) << "the length byte must stay unwritten";
    }
  }
}

// --- Call header -----------------------------------------------------------------------------

struct CallHeaderCase {
  int32_t id;
  int16_t procedure;
  const char* wire;
};

// In the first row the fields take 3 + 4 + 3 + 3 + 4 = 17 bytes, hence 30 11. Id 32767 needs one
// more content byte and 32768 two more, the second for its leading 00, which raises the length to
// 12 and 13.
TEST_F(RpcTest, CallHeaderMatchesTheWireExamples) {
  const CallHeaderCase cases[] = {
      {1, 500, "30 11 02 01 01 02 02 01 F4 02 01 00 02 01 00 02 02 04 B2"},
      {32767, 500, "30 12 02 02 7F FF 02 02 01 F4 02 01 00 02 01 00 02 02 04 B2"},
      {32768, 500, "30 13 02 03 00 80 00 02 02 01 F4 02 01 00 02 01 00 02 02 04 B2"},
      {-2147483647 - 1, -1,
       "30 13 02 04 80 00 00 00 02 01 FF 02 01 00 02 01 00 02 02 04 B2"},
  };
  for (const CallHeaderCase& c : cases) {
    RPC_tBuffer b{};
    RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
    // With no data and a null cursor the encoder has the run time allocate the first block and
    // points the cursor into it, which is why the buffer comes back owned and is freed at the end
    // of the loop.
    uint8_t* cur = nullptr;
    const RPC_tCallHeader h{c.id, c.procedure, 0, 0, RPC_kProgramNumber};
    ASSERT_EQ(RPC_EncodeRequestHeader(&b, &h, &cur), 0);
    EXPECT_EQ(b.owned, 1);
    EXPECT_GE(b.size, RPC_kCallHeaderReserve);
    // The header's length comes from the cursor, as b.size is the room in the block and may be
    // larger.
    const size_t n = static_cast<size_t>(cur - b.data);
    EXPECT_LE(n, static_cast<size_t>(RPC_kMaxCallHeaderSize));
    EXPECT_EQ(Hex(b.data, n), c.wire) << c.id;

    // The server reads it back.
    Message m(Bytes(b.data, b.data + n));
    uint8_t* rc = m.at(0);
    RPC_tCallHeader back{};
    EXPECT_EQ(RPC_DecodeCallHeader(&m.buf, &rc, &back), 0);
    EXPECT_EQ(rc, m.at(n));
    EXPECT_EQ(back.transaction_id, c.id);
    EXPECT_EQ(back.procedure, c.procedure);
    EXPECT_EQ(back.program, RPC_kProgramNumber);
    RPC_Free(b.data, RPC_kTagBuffer);
  }
}

// These values encode to 19 bytes, yet 31 bytes of room are refused: the encoder asks for a fixed
// amount before it writes, not for what the fields turn out to need. On failure neither the cursor
// nor the data pointer has changed.
TEST_F(RpcTest, CallHeaderInACallersBufferTooSmallFails) {
  uint8_t data[31] = {};
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, data, sizeof data, 0, 0);
  uint8_t* cur = data;
  const RPC_tCallHeader h{1, 500, 0, 0, RPC_kProgramNumber};
  EXPECT_EQ(RPC_EncodeRequestHeader(&b, &h, &cur), RPC_kNoMemory);
  EXPECT_EQ(cur, data);
  EXPECT_EQ(b.data, data);
}

// --- Reply header ----------------------------------------------------------------------------

struct ReplyCase {
  const char* name;
  Bytes wire;
  int16_t result;
  int32_t id;
  int16_t status;
};

// The two INTEGERs in the first row take 3 + 3 bytes, matching 06. In the two wrong-length rows an
// extra byte follows, so a length of 07 still lies inside the message and the mismatch with the
// fields gives 301; a length that runs past the end gives 303 instead. 309 is a wrong tag, and 310
// a status such as 32768 that a signed 16-bit field cannot hold.
TEST_F(RpcTest, ReplyHeaderIsCheckedAsTheSystemExpects) {
  const ReplyCase cases[] = {
      {"definite", {0x30, 0x06, 0x02, 0x01, 0x07, 0x02, 0x01, 0x00}, 0, 7, 0},
      {"indefinite with 00 00", {0x30, 0x80, 0x02, 0x01, 0x07, 0x02, 0x01, 0x6C, 0x00, 0x00},
       0, 7, 108},
      {"long length 81 07", {0x30, 0x81, 0x07, 0x02, 0x02, 0x7F, 0xFF, 0x02, 0x01, 0xFF}, 0,
       32767, -1},
      {"definite one byte too short", {0x30, 0x05, 0x02, 0x01, 0x07, 0x02, 0x01, 0x00, 0x00},
       301, 0, 0},
      {"definite one byte too long", {0x30, 0x07, 0x02, 0x01, 0x07, 0x02, 0x01, 0x00, 0x00},
       301, 0, 0},
      {"indefinite not closed", {0x30, 0x80, 0x02, 0x01, 0x07, 0x02, 0x01, 0x00, 0x00, 0x01},
       301, 0, 0},
      {"indefinite at the end", {0x30, 0x80, 0x02, 0x01, 0x07, 0x02, 0x01, 0x00}, 301, 0, 0},
      {"not a SEQUENCE", {0x31, 0x06, 0x02, 0x01, 0x07, 0x02, 0x01, 0x00}, 309, 0, 0},
      {"field not an INTEGER", {0x30, 0x06, 0x02, 0x01, 0x07, 0x04, 0x01, 0x00}, 309, 0, 0},
      {"status wider than 16 bits",
       {0x30, 0x08, 0x02, 0x01, 0x07, 0x02, 0x03, 0x00, 0x80, 0x00}, 310, 0, 0},
      {"header length 83 01 00 00",
       {0x30, 0x83, 0x01, 0x00, 0x00, 0x02, 0x01, 0x07, 0x02, 0x01, 0x00}, 303, 0, 0},
      {"INTEGER length 83 01 00 00",
       {0x30, 0x80, 0x02, 0x83, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00}, 303, 0, 0},
      {"cut inside the status", {0x30, 0x06, 0x02, 0x01, 0x07, 0x02, 0x01}, 303, 0, 0},
      {"cut before the status", {0x30, 0x80, 0x02, 0x01, 0x07}, 303, 0, 0},
  };
  for (const ReplyCase& c : cases) {
    Message m(c.wire);
    uint8_t* cur = m.at(0);
    // No row expects -5, so a field left unwritten on success is noticed.
    RPC_tReplyHeader h{-5, -5};
    EXPECT_EQ(RPC_DecodeReplyHeader(&m.buf, &cur, &h), c.result) << c.name;
    if (c.result == 0) {
      // The whole message has to be consumed, which for the indefinite form includes the closing
      // 00 00.
      EXPECT_EQ(cur, m.at(m.bytes.size())) << c.name;
      EXPECT_EQ(h.transaction_id, c.id) << c.name;
      EXPECT_EQ(h.status, c.status) << c.name;
    } else {
      EXPECT_EQ(cur, m.at(0)) << c.name << ": the cursor moves only on success";
    }
  }
}

// An empty buffer and a null one get the same code, and the null cursor is passed along with both,
// so the buffer check has to come before any use of the cursor.
TEST_F(RpcTest, ReplyHeaderDecoderRejectsAMissingMessage) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, 0);
  uint8_t* cur = nullptr;
  RPC_tReplyHeader h{};
  EXPECT_EQ(RPC_DecodeReplyHeader(&b, &cur, &h), RPC_kNoBuffer);
  EXPECT_EQ(RPC_DecodeReplyHeader(nullptr, &cur, &h), RPC_kNoBuffer);
}

TEST_F(RpcTest, ServerRepliesWithAHeaderOnly) {
  // Into run-time data: from a one-byte first block, grown to hold the header.
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  const RPC_tReplyHeader h{42, 109};
  // On success the buffer's size becomes the length of the encoded header, so it can be sent or
  // decoded as it stands.
  ASSERT_EQ(RPC_PutReplyHeader(&b, &h), 0);
  // 42 is 2A and 109 is 6D, each a three-byte INTEGER, which makes 6 content bytes and 8 in all.
  EXPECT_EQ(Hex(b.data, b.size), "30 06 02 01 2A 02 01 6D");
  EXPECT_EQ(b.owned, 1);

  RPC_tReplyHeader back{};
  uint8_t* cur = b.data;
  EXPECT_EQ(RPC_DecodeReplyHeader(&b, &cur, &back), 0);
  EXPECT_EQ(back.transaction_id, 42);
  EXPECT_EQ(back.status, 109);
  // Must come before the buffer is initialised again, because that overwrites the data pointer and
  // clears the owned flag, and the block would be lost.
  RPC_Free(b.data, RPC_kTagBuffer);

  // Into a caller's buffer: fits in 14 bytes, fails in fewer.
  uint8_t fits[14];
  RPC_InitBuffer(&b, fits, sizeof fits, 0, 0);
  ASSERT_EQ(RPC_PutReplyHeader(&b, &h), 0);
  // Down from 14 to the 8 bytes used. The 13-byte buffer below would hold those 8 as well but is
  // refused, since the room is asked for before encoding.
  EXPECT_EQ(b.size, 8);
  EXPECT_EQ(b.owned, 0);
  uint8_t small[13];
  RPC_InitBuffer(&b, small, sizeof small, 0, 0);
  EXPECT_EQ(RPC_PutReplyHeader(&b, &h), RPC_kNoMemory);

  // Out of memory.
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  // With 0 no further allocation succeeds, so the very first block cannot be had and the call
  // reports the same code as for a caller's buffer that is too small.
  RPC_FailAllocationsAfter(0);
  EXPECT_EQ(RPC_PutReplyHeader(&b, &h), RPC_kNoMemory);
}

}  // namespace
