// The record encoding rules against the system's byte vectors, and their decoders on
// short, overlong and malformed input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "common/rpc/tests/rpc_leak_check.h"
#include "tsiface/jbm_codec.h"
#include "tsiface/tests/ber_forms.h"
#include "tsiface/tsi_codec.h"

namespace tsiface_test {
namespace {

// Every test checks that it freed what the run time allocated.
using RulesTest = rpctest::LeakCheckedTest;

using Encoder = std::function<int16_t(RPC_tBuffer*, uint8_t**)>;

// One row of the byte-vector table: `encode` is run into a fresh buffer and must produce exactly
// `wire`. `what` only labels a failure.
struct GoldenCase {
  const char* what;
  Encoder encode;
  Bytes wire;
};

// Each row pins one encoding rule to literal bytes. A change in an encoder that its own decoder
// would still accept, such as a definite length in place of an indefinite one, fails here although
// a round trip would pass.
TEST_F(RulesTest, ElementsAreWrittenAsTheSystemsByteVectors) {
  ZNT_tDateTime all_minus_one;
  all_minus_one.seconds = all_minus_one.minutes = all_minus_one.hours = -1;
  all_minus_one.day = all_minus_one.month = all_minus_one.years = -1;
  all_minus_one.weekday = all_minus_one.yearday = all_minus_one.dst = -1;
  // The yearday of 165 is 0xA5, whose top bit would read as a sign, so it travels as 02 02 00 A5.
  // That field takes four bytes and the other eight take three, which makes the contents 28 bytes
  // (1C) where the row of -1 values has 27 (1B).
  ZNT_tDateTime some_day{0, 30, 22, 15, 5, 94, 3, 165, 1};
  static const char kJob[32] = "JOB";
  static const char kTail[32] = {'A', 'B', 0, 'X', 'Y'};  // bytes after the zero travel too
  static const char kTwo[2] = {'A', 0};

  const GoldenCase cases[] = {
      {"date-time, all fields -1",
       [&](RPC_tBuffer* b, uint8_t** c) { return ZNT_EncodeDateTime(b, &all_minus_one, c); },
       Cat({FromHex("30 1B"), Repeat(FromHex("02 01 FF"), 9)})},
      {"date-time, a day",
       [&](RPC_tBuffer* b, uint8_t** c) { return ZNT_EncodeDateTime(b, &some_day, c); },
       FromHex("30 1C 02 01 00 02 01 1E 02 01 16 02 01 0F 02 01 05 02 01 5E 02 01 03 "
               "02 02 00 A5 02 01 01")},
      {"a one-character group with a patched length",
       [](RPC_tBuffer* b, uint8_t** c) {
         // `mark` carries the place of the length from the open call to the close call, which
         // fills it in once the contents are written: here 16 01 41 makes it 3. Both calls must be
         // given the same form flag, and the chain stops at the first error.
         uint16_t mark = 0;
         int16_t r = TSI_OpenSeqDefinite(b, c, 5, false, &mark);
         if (r == 0) r = TSI_PutChar(b, c, 'A');
         if (r == 0) r = TSI_CloseSeqDefinite(b, c, false, mark);
         return r;
       },
       FromHex("30 03 16 01 41")},
      {"an empty text", [](RPC_tBuffer* b, uint8_t** c) { return TSI_PutText(b, c, "", TSI_kChunk); },
       FromHex("04 01 00")},
      {"a null text",
       [](RPC_tBuffer* b, uint8_t** c) { return TSI_PutText(b, c, nullptr, TSI_kChunk); },
       FromHex("05 00")},
      {"a text", [](RPC_tBuffer* b, uint8_t** c) { return TSI_PutText(b, c, "AB", TSI_kChunk); },
       FromHex("04 03 41 42 00")},
      {"an empty byte block",
       [](RPC_tBuffer* b, uint8_t** c) {
         // The byte count is explicit, so no terminating zero is added and the contents are empty.
         // TSI_PutText on the same "" counts the zero and gives 04 01 00.
         return TSI_PutString(b, c, BER_kOctetString, "", 0, TSI_kChunk);
       },
       FromHex("04 00")},
      {"a char[2] array, zero included",
       [](RPC_tBuffer* b, uint8_t** c) { return TSI_PutCharArray(b, c, kTwo, 2); },
       FromHex("30 80 16 01 41 16 01 00 00 00")},
      {"a char[32] string shorter than its field",
       [](RPC_tBuffer* b, uint8_t** c) {
         // The declared size of 32 is written, not the text's length: three letters and 29 zeros
         // give the length byte 0x20.
         return TSI_PutString(b, c, BER_kIA5String, kJob, 32, TSI_kChunk);
       },
       Cat({FromHex("16 20 4A 4F 42"), Bytes(29, 0)})},
      {"a char[32] string with bytes after its zero",
       [](RPC_tBuffer* b, uint8_t** c) {
         // The zero at index 2 does not end the string. The five leading bytes and 27 zeros make
         // up the full 32, so an encoder that stopped at the zero or cleared the tail would
         // differ.
         return TSI_PutString(b, c, BER_kIA5String, kTail, 32, TSI_kChunk);
       },
       Cat({FromHex("16 20 41 42 00 58 59"), Bytes(27, 0)})},
      {"unsigned 0xFFFF", [](RPC_tBuffer* b, uint8_t** c) { return TSI_PutUInt(b, c, 0xFFFF); },
       FromHex("02 03 00 FF FF")},
      {"unsigned with bit 31",
       [](RPC_tBuffer* b, uint8_t** c) { return TSI_PutUInt(b, c, 0x80000000u); },
       FromHex("02 05 00 80 00 00 00")},
      {"signed -1", [](RPC_tBuffer* b, uint8_t** c) { return TSI_PutInt(b, c, int16_t{-1}); },
       FromHex("02 01 FF")},
      {"a null optional record",
       [](RPC_tBuffer* b, uint8_t** c) {
         // The encoder takes the address of a pointer, so an absent record is a null pointer
         // behind a valid address. It is written as the BER NULL, 05 00, not as an empty SEQUENCE.
         const JBM_tJobInfo* none = nullptr;
         return JBM_EncodeJobInfoPtr(b, &none, c);
       },
       FromHex("05 00")},
      {"an empty counted array",
       [](RPC_tBuffer* b, uint8_t** c) {
         // With no elements between open and close, only the indefinite header and the two end
         // bytes remain. This keeps an empty array distinct from a null one.
         int16_t r = TSI_OpenSeq(b, c);
         return r == 0 ? TSI_CloseSeq(b, c) : r;
       },
       FromHex("30 80 00 00")},
  };
  for (const GoldenCase& k : cases) {
    // Starts at a value that is not RPC_kOk, so the check below cannot pass on a code that was
    // never set.
    int16_t code = -1;
    const Bytes got = Encode(k.encode, &code);
    EXPECT_EQ(code, RPC_kOk) << k.what;
    // Compared as hex text so that a mismatch prints both byte strings in readable form.
    EXPECT_EQ(ToHex(got), ToHex(k.wire)) << k.what;
  }
}

// A block of n bytes whose values show where a chunk boundary falls.
Bytes Pattern(size_t n) {
  // The term i * 7 alone repeats every 256 bytes. Adding i / 251 shifts each repeat by one or two,
  // so data displaced by 256 bytes shows up. The second chunk, at offset 32761, starts with 229327
  // + 130 = 229457, which is 0x51 in the low byte.
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return b;
}

// Checks a long string in both directions: the encoder's output against bytes assembled here by
// hand, then the decoder on that output with exactly enough room and with one byte too few.
TEST_F(RulesTest, LongStringsTravelInChunksOf32761) {
  struct Case {
    size_t size;
    uint8_t tag;
    // The content sizes of the expected chunks, in order; they must add up to `size`.
    std::vector<size_t> chunks;  // empty: primitive
  };
  // The sizes sit on the edges of the rule. 32761 bytes still fit one primitive string, one more
  // byte forces the constructed form with a chunk of 1, and 65522 is exactly two full chunks with
  // no empty third one after them.
  const Case cases[] = {
      {40000, BER_kOctetString, {32761, 7239}},
      {40000, BER_kIA5String, {32761, 7239}},
      {32761, BER_kOctetString, {}},
      {32762, BER_kOctetString, {32761, 1}},
      {65522, BER_kOctetString, {32761, 32761}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.size);
    const Bytes data = Pattern(k.size);
    int16_t code = -1;
    const Bytes got = Encode(
        [&](RPC_tBuffer* b, uint8_t** c) {
          return TSI_PutString(b, c, k.tag, data.data(), static_cast<uint32_t>(data.size()),
                               TSI_kChunk);
        },
        &code);
    ASSERT_EQ(code, RPC_kOk);

    // The expected bytes, built independently of the encoder.
    Bytes want;
    // Appends one primitive element holding n bytes from `off`, with the shortest BER length: one
    // byte up to 127, 81 LL up to 255, otherwise 82 HH LL. A chunk of 7239 bytes therefore starts
    // with the tag and 82 1C 47.
    auto primitive = [&](size_t off, size_t n) {
      want.push_back(k.tag);
      if (n <= 0x7F) {
        want.push_back(static_cast<uint8_t>(n));
      } else if (n <= 0xFF) {
        want.insert(want.end(), {0x81, static_cast<uint8_t>(n)});
      } else {
        want.insert(want.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
      }
      want.insert(want.end(), data.begin() + static_cast<long>(off),
                  data.begin() + static_cast<long>(off + n));
    };
    if (k.chunks.empty()) {
      primitive(0, k.size);
    } else {
      // Bit 0x20 marks the constructed form, so 04 becomes 24 and 16 becomes 36. 0x80 is the
      // indefinite length, which is why two zero bytes must follow the last chunk.
      want.insert(want.end(), {static_cast<uint8_t>(k.tag | 0x20), 0x80});
      size_t off = 0;
      for (size_t n : k.chunks) {
        primitive(off, n);
        off += n;
      }
      want.insert(want.end(), {0x00, 0x00});
    }
    // The sizes are settled first, and the contents are then compared as a plain bool, so a
    // mismatch does not print tens of thousands of bytes.
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    // Spot checks with literal offsets: two bytes of outer header and four of chunk header put the
    // first data byte at 6, so the second chunk's header starts at 6 + 32761.
    if (k.size == 40000) {
      EXPECT_EQ(ToHex(Bytes(got.begin(), got.begin() + 6)),
                ToHex(Bytes{static_cast<uint8_t>(k.tag | 0x20), 0x80, k.tag, 0x82, 0x7F, 0xF9}));
      EXPECT_EQ(ToHex(Bytes(got.begin() + 6 + 32761, got.begin() + 6 + 32761 + 4)),
                ToHex(Bytes{k.tag, 0x82, 0x1C, 0x47}));
    }

    // Read back in full; one byte less room fails instead of writing past it.
    Received m(got);
    // One byte larger than the capacity passed to the decoder. The extra 0xEE is a guard that must
    // survive the read.
    Bytes back(k.size + 1, 0xEE);
    uint32_t count = 0;
    uint8_t* c = m.start();
    ASSERT_EQ(TSI_GetString(m.buf(), &c, k.tag, back.data(), static_cast<uint32_t>(k.size),
                            &count),
              RPC_kOk);
    EXPECT_EQ(count, k.size);
    EXPECT_EQ(c, m.end());
    EXPECT_EQ(std::memcmp(back.data(), data.data(), k.size), 0);
    EXPECT_EQ(back[k.size], 0xEE) << "wrote past the field";
    c = m.start();
    // The strings that travel in chunks show that the capacity limits their sum, since no single
    // chunk is too long for this field. The count argument may be null, as it is here.
    Bytes small(k.size - 1);
    EXPECT_EQ(TSI_GetString(m.buf(), &c, k.tag, small.data(),
                            static_cast<uint32_t>(small.size()), nullptr),
              RPC_kBadLength);
    EXPECT_EQ(c, m.start()) << "cursor moved on failure";
  }
}

// A text has no explicit size: its length is found from the terminating zero, which is then sent
// as part of the contents. The 39999 letters therefore split like a 40000-byte block, into 32761
// and 7239.
TEST_F(RulesTest, LongTextsAreChunkedWithTheirZero) {
  std::string text(39999, 'k');
  const Bytes got = Encode([&](RPC_tBuffer* b, uint8_t** c) {
    return TSI_PutText(b, c, text.c_str(), TSI_kChunk);
  });
  // Outer header, two chunks with four header bytes each, and the end bytes: 40012 in total. The
  // assertion also protects the fixed offsets used below.
  ASSERT_EQ(got.size(), 2u + 4 + 32761 + 4 + 7239 + 2);
  EXPECT_EQ(ToHex(Bytes(got.begin(), got.begin() + 6)), "24 80 04 82 7F F9");
  const size_t second = 6 + 32761;
  EXPECT_EQ(ToHex(Bytes(got.begin() + second, got.begin() + second + 4)), "04 82 1C 47");
  EXPECT_EQ(ToHex(Bytes(got.end() - 3, got.end())), "00 00 00") << "the text's zero, then 00 00";
}

// One message for the string decoder, with the tag it is told to expect and the room it is given.
struct StringCase {
  const char* what;
  uint8_t tag;
  const char* wire;
  uint32_t capacity;
  int16_t code;
  const char* bytes;  // what lands in the field on success
};

// The decoder takes a primitive string of definite length or a constructed one of indefinite
// length. The two other pairings are refused with RPC_kBadLength, even though BER itself allows a
// constructed string with a definite length.
TEST_F(RulesTest, StringDecoderAcceptsBothFormsAndRefusesTheRest) {
  const StringCase cases[] = {
      {"primitive", 0x16, "16 03 41 42 43", 8, RPC_kOk, "ABC"},
      {"primitive, shorter than the field", 0x16, "16 01 5A", 8, RPC_kOk, "Z"},
      {"constructed", 0x16, "36 80 16 02 41 42 16 01 43 00 00", 8, RPC_kOk, "ABC"},
      {"constructed with an empty chunk", 0x04, "24 80 04 00 04 01 41 00 00", 8, RPC_kOk, "A"},
      {"octet string", 0x04, "04 02 61 62", 2, RPC_kOk, "ab"},
      {"long length form", 0x04, "04 82 00 02 61 62", 2, RPC_kOk, "ab"},
      {"exactly the field", 0x16, "16 04 41 42 43 44", 4, RPC_kOk, "ABCD"},
      {"longer than the field", 0x16, "16 05 41 42 43 44 45", 4, RPC_kBadLength, ""},
      {"chunks longer than the field", 0x16, "36 80 16 03 41 42 43 16 02 44 45 00 00", 4,
       RPC_kBadLength, ""},
      {"constructed with a definite length", 0x16, "36 03 16 01 41", 8, RPC_kBadLength, ""},
      {"primitive with the indefinite length", 0x16, "16 80 41 00 00", 8, RPC_kBadLength, ""},
      {"a chunk of another type", 0x16, "36 80 04 01 41 00 00", 8, RPC_kBadTag, ""},
      {"another identifier", 0x16, "04 01 41", 8, RPC_kBadTag, ""},
      {"contents past the end of the message", 0x16, "16 05 41 42", 8, RPC_kBadLength, ""},
      {"constructed, never closed", 0x16, "36 80 16 01 41", 8, RPC_kBadLength, ""},
      {"nothing left", 0x16, "", 8, RPC_kBadLength, ""},
  };
  for (const StringCase& k : cases) {
    SCOPED_TRACE(k.what);
    const Bytes wire = FromHex(k.wire);
    Received m(wire);
    // The largest capacity in the table is 8, so the ninth byte is there as a guard. The dots make
    // any byte the decoder touches visible.
    char field[9];
    std::memset(field, '.', sizeof field);
    uint8_t* c = m.start();
    // No row expects 99, so a decoder that succeeds without storing the count is caught.
    uint32_t count = 99;
    EXPECT_EQ(TSI_GetString(m.buf(), &c, k.tag, field, k.capacity, &count), k.code);
    if (k.code == RPC_kOk) {
      EXPECT_EQ(c, m.end());
      EXPECT_EQ(count, std::strlen(k.bytes));
      EXPECT_EQ(std::string(field, count), k.bytes);
      // The decoder neither terminates nor pads. After 16 01 5A the field holds 'Z' and still a
      // dot at index 1, so callers must rely on the count or prepare the field beforehand.
      EXPECT_EQ(field[count], '.') << "bytes after the string's were touched";
    } else {
      EXPECT_EQ(c, m.start());
    }
    EXPECT_EQ(field[k.capacity], '.') << "wrote past the capacity";
  }
}

// One message for a field of four characters. A null `chars` marks a row that must fail, for which
// only the code, the cursor and the guard byte are checked.
struct ArrayCase {
  const char* what;
  const char* wire;
  int16_t code;
  const char* chars;  // the field afterwards, '.' where untouched
};

// Elements fill the field from index 0, and a short array leaves the rest as it was. The codes
// separate two bounds: 30 05 with three bytes left exceeds the message and gives RPC_kBadLength,
// while 30 02 before a three-byte element fits the message but cuts the element and gives
// RPC_kBadEnd.
TEST_F(RulesTest, CharArrayDecoderStoresByIndexWithinItsField) {
  const ArrayCase cases[] = {
      {"indefinite", "30 80 16 01 41 16 01 42 16 01 43 16 01 44 00 00", RPC_kOk, "ABCD"},
      {"definite", "30 09 16 01 41 16 01 42 16 01 43", RPC_kOk, "ABC."},
      {"fewer than the field", "30 80 16 01 41 00 00", RPC_kOk, "A..."},
      {"empty", "30 80 00 00", RPC_kOk, "...."},
      {"one more than the field", "30 80 16 01 41 16 01 42 16 01 43 16 01 44 16 01 45 00 00",
       RPC_kBadLength, nullptr},
      {"an element of two characters", "30 80 16 02 41 42 00 00", RPC_kBadLength, nullptr},
      {"an element of another type", "30 80 04 01 41 00 00", RPC_kBadTag, nullptr},
      {"not a SEQUENCE", "31 80 16 01 41 00 00", RPC_kBadTag, nullptr},
      {"never closed", "30 80 16 01 41", RPC_kBadEnd, nullptr},
      {"definite, an element across its end", "30 02 16 01 41", RPC_kBadEnd, nullptr},
      {"definite, longer than the message", "30 05 16 01 41", RPC_kBadLength, nullptr},
  };
  for (const ArrayCase& k : cases) {
    SCOPED_TRACE(k.what);
    const Bytes wire = FromHex(k.wire);
    Received m(wire);
    // The decoder is told of four characters; the '#' behind them catches a fifth one being
    // stored.
    char field[5] = {'.', '.', '.', '.', '#'};
    uint8_t* c = m.start();
    EXPECT_EQ(TSI_GetCharArray(m.buf(), &c, field, 4), k.code);
    if (k.chars != nullptr) {
      EXPECT_EQ(std::string(field, 4), k.chars);
      EXPECT_EQ(c, m.end());
    } else {
      EXPECT_EQ(c, m.start());
    }
    EXPECT_EQ(field[4], '#') << "wrote past the field";
  }
}

// `is_signed` and `width` choose the decoder. `value` has 64 bits so that -1 and 0xFFFFFFFF stay
// distinct, and it is ignored in rows that must fail.
struct IntCase {
  const char* what;
  const char* wire;
  bool is_signed;
  int width;
  int16_t code;
  int64_t value;
};

// The same bytes can fit one type and not another: 02 03 00 80 00 is 32768, valid for uint16_t but
// over the int16_t limit of 32767. Five bytes are accepted for a uint32_t whose top bit needs a
// leading 00, yet refused for an int32_t even though the value there is just 1.
TEST_F(RulesTest, IntegerFieldsAreReadByTheirDeclaredWidthAndSign) {
  const IntCase cases[] = {
      {"u16 0x8000", "02 03 00 80 00", false, 16, RPC_kOk, 0x8000},
      {"s16 given 0x8000", "02 03 00 80 00", true, 16, RPC_kIntTooWide, 0},
      {"s16 -1", "02 01 FF", true, 16, RPC_kOk, -1},
      {"u32 with bit 31", "02 05 00 FF FF FF FF", false, 32, RPC_kOk, 0xFFFFFFFF},
      {"u16 of three bytes", "02 03 01 00 00", false, 16, RPC_kIntTooWide, 0},
      {"s32 of five bytes", "02 05 00 00 00 00 01", true, 32, RPC_kIntTooWide, 0},
      {"another identifier", "04 01 00", false, 16, RPC_kBadTag, 0},
      {"indefinite length", "02 80 01 00 00", false, 16, RPC_kBadLength, 0},
      {"contents past the end", "02 02 01", false, 16, RPC_kBadLength, 0},
      {"nothing left", "", false, 16, RPC_kBadLength, 0},
  };
  for (const IntCase& k : cases) {
    SCOPED_TRACE(k.what);
    Received m(FromHex(k.wire));
    uint8_t* c = m.start();
    int64_t got = 0;
    int16_t r = 0;
    // The result is widened from the field's own type, so a sign lost or invented by the decoder
    // shows in `got`.
    if (k.is_signed && k.width == 16) {
      int16_t v = 0;
      r = TSI_GetInt16(m.buf(), &c, &v);
      got = v;
    } else if (k.is_signed) {
      int32_t v = 0;
      r = TSI_GetInt32(m.buf(), &c, &v);
      got = v;
    } else if (k.width == 16) {
      uint16_t v = 0;
      r = TSI_GetUInt16(m.buf(), &c, &v);
      got = v;
    } else {
      uint32_t v = 0;
      r = TSI_GetUInt32(m.buf(), &c, &v);
      got = v;
    }
    EXPECT_EQ(r, k.code);
    if (r == RPC_kOk) {
      EXPECT_EQ(got, k.value);
      EXPECT_EQ(c, m.end());
    } else {
      EXPECT_EQ(c, m.start()) << "cursor moved on failure";
    }
  }
}

// Covers the open, read, close sequence used for a record. The field itself is well formed in
// these rows; what varies is the header and what follows the field. A length of 30 83 01 00 00
// means 65536, one more than 16 bits hold.
TEST_F(RulesTest, RecordBoundsAreCheckedInBothForms) {
  struct Case {
    const char* what;
    const char* wire;
    int16_t code;
  };
  // A record of one unsigned INTEGER field, read with the record coders.
  const Case cases[] = {
      {"indefinite", "30 80 02 01 07 00 00", RPC_kOk},
      {"definite", "30 03 02 01 07", RPC_kOk},
      {"definite, long form", "30 81 03 02 01 07", RPC_kOk},
      {"definite, one byte short", "30 02 02 01 07", RPC_kBadEnd},
      {"definite, one byte too long", "30 04 02 01 07 FF", RPC_kBadEnd},
      {"indefinite, an extra element", "30 80 02 01 07 02 01 08 00 00", RPC_kBadEnd},
      {"indefinite, closed by a single 00", "30 80 02 01 07 00", RPC_kBadEnd},
      {"length past the message", "30 09 02 01 07", RPC_kBadLength},
      {"a long length over 16 bits", "30 83 01 00 00 02 01 07", RPC_kBadLength},
      {"not a SEQUENCE", "31 03 02 01 07", RPC_kBadTag},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Received m(FromHex(k.wire));
    uint8_t* c = m.start();
    // Set by TSI_OpenRecord and handed back to TSI_CloseRecord, which needs it to tell whether the
    // fields used up the record exactly. TSI_GetUInt32 is not given it.
    const uint8_t* end = nullptr;
    int16_t r = TSI_OpenRecord(m.buf(), &c, &end);
    uint32_t v = 0;
    if (r == RPC_kOk) r = TSI_GetUInt32(m.buf(), &c, &v);
    if (r == RPC_kOk) r = TSI_CloseRecord(m.buf(), &c, end);
    // `r` holds the first failure, since later steps are skipped. The cursor is not checked on
    // failure here, because a step that succeeded may already have moved it.
    EXPECT_EQ(r, k.code);
    if (r == RPC_kOk) {
      EXPECT_EQ(v, 7u);
      EXPECT_EQ(c, m.end());
    }
  }
}

TEST_F(RulesTest, OneByteDefiniteLengthsRefuseWhatDoesNotFit) {
  // The short form holds up to 127 content bytes; 30 81 LL up to 255.
  struct Case {
    bool long_form;
    int chars;  // one-character strings of 3 bytes each
    int16_t code;
  };
  // Each pair straddles a limit: 42 strings are 126 bytes and 43 are 129, around 127; 85 are 255
  // and 86 are 258, around 255.
  const Case cases[] = {
      {false, 42, RPC_kOk}, {false, 43, RPC_kBadLength},
      {true, 85, RPC_kOk},  {true, 86, RPC_kBadLength},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.chars);
    int16_t code = -1;
    const Bytes got = Encode(
        [&](RPC_tBuffer* b, uint8_t** c) {
          uint16_t mark = 0;
          int16_t r = TSI_OpenSeqDefinite(b, c, 3, k.long_form, &mark);
          for (int i = 0; r == 0 && i < k.chars; ++i) r = TSI_PutChar(b, c, 'x');
          if (r == 0) r = TSI_CloseSeqDefinite(b, c, k.long_form, mark);
          return r;
        },
        &code);
    EXPECT_EQ(code, k.code);
    if (code == RPC_kOk) {
      // Bytes before the contents: 30 LL or 30 81 LL. The length is the last of them, so got[head
      // - 1] must be 126 for 42 strings and 255 for 85.
      const size_t head = k.long_form ? 3 : 2;
      ASSERT_EQ(got.size(), head + 3u * k.chars);
      EXPECT_EQ(got[head - 1], 3 * k.chars);
    }
  }
}

// Two ways to run out of room: a fixed buffer that is too small, and failing allocations in a
// buffer the run time provides. Both must give the same code.
TEST_F(RulesTest, EncodersReportShortRoomAndLeaveTheCursor) {
  JBM_tJobInfo job{};
  // A caller's buffer never grows: too small a buffer fails with 306.
  uint8_t small[100];
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, small, sizeof small, 0, 0);
  b.context = nullptr;
  uint8_t* c = small;
  EXPECT_EQ(JBM_EncodeJobInfo(&b, &job, &c), RPC_kNoMemory);
  // The encoder may have written part of the record into `small`, but the caller's cursor must
  // still be at the start.
  EXPECT_EQ(c, small);

  // Memory running out at every step of the encoding: 306, nothing leaked.
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    int16_t code = -1;
    // Raising n moves the failure one allocation further on each pass, so that different steps of
    // the encoding meet it.
    RPC_FailAllocationsAfter(n);
    Encode([&](RPC_tBuffer* rb, uint8_t** rc) { return JBM_EncodeJobInfo(rb, &job, rc); },
           &code);
    // Switched off before anything else runs, because the setting belongs to no single buffer and
    // would make later allocations fail as well.
    RPC_FailAllocationsAfter(-1);
    // Success means the encoding needed no more than the allocations granted, so a larger n would
    // test nothing new.
    if (code == RPC_kOk) break;
    EXPECT_EQ(code, RPC_kNoMemory);
  }
}

}  // namespace
}  // namespace tsiface_test
