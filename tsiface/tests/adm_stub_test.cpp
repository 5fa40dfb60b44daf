// The client stub pattern through its first procedures (0, 1 and 528): the request encoders
// and reply decoders reached through their wrappers and argument blocks, as the call routine
// reaches them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "common/rpc/rpc_header.h"
#include "common/rpc/tests/rpc_leak_check.h"
#include "tsiface/adm_conn.h"
#include "tsiface/adm_job.h"
#include "tsiface/tests/ber_forms.h"
#include "tsiface/tsi_stub.h"

namespace tsiface_test {
namespace {

using StubTest = rpctest::LeakCheckedTest;

// Builds the header in its wire order: transaction id, procedure, two zeros, and 1202, which is
// the 02 02 04 B2 at the end of each expected request.
RPC_tCallHeader Header(int32_t id, int16_t procedure) {
  return RPC_tCallHeader{id, procedure, 0, 0, 1202};
}

// Runs an encoder wrapper as the call routine does: on an empty buffer of mode 3. Returns the
// request as the buffer's size gives it.
Bytes Request(RPC_tEncodeWrapper wrap, RPC_tCallHeader header, void* args,
              int16_t* code = nullptr) {
  RPC_tBuffer b{};
  // No memory is supplied, so the encoder has to allocate its first block itself.
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  b.context = nullptr;
  const int16_t r = wrap(&b, header, args);
  if (code != nullptr) *code = r;
  Bytes out;
  // The bytes are copied out before the block is freed below, and just on success, so a failed
  // encoding returns an empty vector.
  if (r == RPC_kOk) out.assign(b.data, b.data + b.size);
  // Runs after a failure too, since a block may have been allocated before the encoder gave up,
  // and the leak check would count it.
  if (b.owned) RPC_Free(b.data, RPC_kTagBuffer);
  return out;
}

TEST_F(StubTest, RequestsOpenWithTheCallHeader) {
  struct Case {
    const char* what;
    RPC_tEncodeWrapper wrap;
    RPC_tCallHeader header;
    const char* wire;
  };
  // These requests consist of the header alone, which is why a null argument block will do. The
  // length follows the integers: 3 + 3 + 3 + 3 + 4 = 16 = 10 hex, and two more bytes when the id
  // and the procedure (528 = 0210) each need a second byte.
  const Case cases[] = {
      {"ADM_OpenConn", ADM_OpenConnEncWrap, Header(1, ADM_kProcOpenConn),
       "30 10 02 01 01 02 01 00 02 01 00 02 01 00 02 02 04 B2"},
      {"ADM_CloseConn", ADM_CloseConnEncWrap, Header(2, ADM_kProcCloseConn),
       "30 10 02 01 02 02 01 01 02 01 00 02 01 00 02 02 04 B2"},
      {"ADM_GetSrvrTime, the last id before wrapping", ADM_GetSrvrTimeEncWrap,
       Header(32767, ADM_kProcGetSrvrTime),
       "30 12 02 02 7F FF 02 02 02 10 02 01 00 02 01 00 02 02 04 B2"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int16_t code = -1;
    EXPECT_EQ(ToHex(Request(k.wrap, k.header, nullptr, &code)), k.wire);
    EXPECT_EQ(code, RPC_kOk);
  }

  // The 19-byte header of the example: transaction id 1, procedure 500.
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  b.context = nullptr;
  uint8_t* c = nullptr;
  const RPC_tCallHeader h = Header(1, 500);
  ASSERT_EQ(TSI_BeginRequest(&b, &h, &c), RPC_kOk);
  // Until the request is ended, size is that of the allocated block; TSI_EndRequest then sets it
  // to the bytes written, here 2 + 17 = 19.
  EXPECT_EQ(b.size, 1024) << "a first block of 1024 bytes";
  ASSERT_EQ(TSI_EndRequest(&b, c), RPC_kOk);
  EXPECT_EQ(ToHex(Bytes(b.data, b.data + b.size)),
            "30 11 02 01 01 02 02 01 F4 02 01 00 02 01 00 02 02 04 B2");
  RPC_Free(b.data, RPC_kTagBuffer);

  // No memory for the first block: 306, which the call routine reports as 102.
  RPC_FailAllocationsAfter(0);
  int16_t code = -1;
  Request(ADM_GetSrvrTimeEncWrap, Header(3, ADM_kProcGetSrvrTime), nullptr, &code);
  EXPECT_EQ(code, RPC_kNoMemory);
}

// The code says whether the reply could be decoded; result and time are the values it carried,
// compared just where decoding got through them.
struct ReplyCase {
  const char* what;
  const char* wire;
  int16_t code;
  int16_t result;
  uint32_t time;
};

TEST_F(StubTest, GetSrvrTimeReplyFillsTheArgumentBlock) {
  const char* kHeader = "30 06 02 01 05 02 01 00 ";
  // A failing result, FB = -5, is still a well-formed reply and gives RPC_kOk. 00 80 00 is 32768,
  // one more than a signed 16-bit result holds, while 00 80 00 00 00 still fits the unsigned time.
  const ReplyCase cases[] = {
      {"result and time", "02 01 00 02 04 5F 5E 10 00", RPC_kOk, 0, 0x5F5E1000},
      {"a time with bit 31", "02 01 00 02 05 00 80 00 00 00", RPC_kOk, 0, 0x80000000},
      {"a failing result", "02 01 FB 02 01 00", RPC_kOk, -5, 0},
      {"one byte after the last result", "02 01 00 02 01 07 00", RPC_kTrailing, 0, 7},
      {"the time missing", "02 01 00", RPC_kBadLength, 0, 0},
      {"the result missing", "", RPC_kBadLength, 0, 0},
      {"the result as a string", "04 01 00 02 01 07", RPC_kBadTag, 0, 0},
      {"a result wider than 16 bits", "02 03 00 80 00 02 01 07", RPC_kIntTooWide, 0, 0},
      {"a time wider than 32 bits", "02 01 00 02 05 01 00 00 00 00", RPC_kIntTooWide, 0, 0},
  };
  for (const ReplyCase& k : cases) {
    SCOPED_TRACE(k.what);
    Received m(FromHex(std::string(kHeader) + k.wire));
    // A value that no case expects, so a result left unwritten is noticed.
    int16_t result = 0x1234;
    uint32_t time = 0;
    // The block holds pointers to the caller's variables, the time first, although the result
    // comes first on the wire.
    ADM_GetSrvrTimeArgs args{&time, &result};
    RPC_tReplyHeader header{};
    EXPECT_EQ(ADM_GetSrvrTimeDecWrap(m.buf(), &header, &args), k.code);
    // Checked for the failing cases as well: the header is decoded before the results, so its id
    // is there even when they are bad.
    EXPECT_EQ(header.transaction_id, 5);
    // Trailing bytes are found after both results have been stored, so the values count in that
    // case too.
    if (k.code == RPC_kOk || k.code == RPC_kTrailing) {
      EXPECT_EQ(result, k.result);
      EXPECT_EQ(time, k.time);
    }
  }
}

TEST_F(StubTest, ReplyHeadersAndMessagesAreChecked) {
  struct Case {
    const char* what;
    const char* wire;
    int16_t code;
    int16_t result;
  };
  // A refusal is an ordinary result, 0712, behind a good header. The short header announces six
  // bytes and brings five. An empty message has a code of its own, apart from that of a cut one.
  const Case cases[] = {
      {"definite header", "30 06 02 01 09 02 01 00 02 01 00", RPC_kOk, 0},
      {"indefinite header", "30 80 02 01 09 02 01 00 00 00 02 01 00", RPC_kOk, 0},
      {"a refusal", "30 06 02 01 09 02 01 00 02 02 07 12", RPC_kOk, 0x0712},
      {"trailing bytes", "30 06 02 01 09 02 01 00 02 01 00 05 00", RPC_kTrailing, 0},
      {"a header one byte short", "30 06 02 01 09 02 01", RPC_kBadLength, 0},
      {"not a header", "31 06 02 01 09 02 01 00 02 01 00", RPC_kBadTag, 0},
      {"no message", "", RPC_kNoBuffer, 0},
  };
  const RPC_tDecodeWrapper wraps[] = {ADM_OpenConnDecWrap, ADM_CloseConnDecWrap};
  for (const Case& k : cases) {
    for (RPC_tDecodeWrapper wrap : wraps) {
      SCOPED_TRACE(k.what);
      Received m(FromHex(k.wire));
      int16_t result = -1;
      ADM_OpenConnArgs open{&result};  // both blocks hold just the result pointer
      ADM_CloseConnArgs close{&result};
      // The wrapper takes an untyped pointer, so each one must be given the block of its own
      // procedure.
      void* args = wrap == ADM_OpenConnDecWrap ? static_cast<void*>(&open)
                                               : static_cast<void*>(&close);
      RPC_tReplyHeader header{};
      EXPECT_EQ(wrap(m.buf(), &header, args), k.code);
      // Several of the bad replies fail in the header itself, so neither the id nor the result is
      // looked at unless decoding succeeded.
      if (k.code == RPC_kOk) {
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(header.transaction_id, 9);
      }
    }
  }
}

}  // namespace
}  // namespace tsiface_test
