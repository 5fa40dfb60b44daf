// The DOS pump's run time: a call's transaction id taken as 16 bits and answered so, reply
// statuses in the fewest bytes, call headers of both length forms, the 64-byte receive step.
#include <gtest/gtest.h>

#include <vector>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_header.h"

// Checks call header decoding and reply header encoding against bytes written out by hand. Each
// decode case runs on its own copy of the bytes, and each reply is built in a fresh buffer and
// copied out. The ids show the 16-bit cut in both directions: 70000 is 0x11170, so 0x1170, or
// 4464, is what remains.
KV_PROGRAM_BEGIN
namespace {

using Bytes = std::vector<uint8_t>;

int16_t Decode(Bytes bytes, RPC_tCallHeader* h) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, bytes.data(), static_cast<uint16_t>(bytes.size()), 0, 0);
  uint8_t* c = b.data;
  return RPC_DecodeCallHeader(&b, &c, h);
}

// The buffer starts with no storage, so the encoder has to supply it. The bytes are copied out
// before RPC_Free because the result must outlive the buffer.
Bytes Reply(int32_t xid, int16_t status) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  const RPC_tReplyHeader h{xid, status};
  EXPECT_EQ(RPC_PutReplyHeader(&b, &h), 0);
  Bytes out(b.data, b.data + b.size);
  RPC_Free(b.data, RPC_kTagBuffer);
  return out;
}

TEST(DosRunTime, CallHeadersTakeTheTransactionIdAs16Bits) {
  struct Case {
    const char* what;
    Bytes header;
    int16_t result;
    int32_t xid;
  };
  // The fields behind a one-byte id take 3+4+3+3+4 = 17 bytes, so a stated length of 0x12, or 18,
  // does not match them and gives 301. A wrong outer tag gives 309 instead.
  const Case cases[] = {
      {"70000 as its low 16 bits", {0x30, 0x13, 0x02, 0x03, 0x01, 0x11, 0x70, 0x02, 0x02, 0x03, 0x20, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x02, 0x04, 0xB2}, 0, 4464},
      {"32767", {0x30, 0x12, 0x02, 0x02, 0x7F, 0xFF, 0x02, 0x02, 0x03, 0x20, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x02, 0x04, 0xB2}, 0, 32767},
      {"indefinite, closed by 00 00", {0x30, 0x80, 0x02, 0x01, 0x05, 0x02, 0x02, 0x03, 0x20, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x02, 0x04, 0xB2, 0x00, 0x00}, 0, 5},
      {"indefinite without 00 00", {0x30, 0x80, 0x02, 0x01, 0x05, 0x02, 0x02, 0x03, 0x20, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x02, 0x04, 0xB2}, 301, 0},
      {"a definite length past its fields", {0x30, 0x12, 0x02, 0x01, 0x05, 0x02, 0x02, 0x03, 0x20, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x02, 0x04, 0xB2, 0x00}, 301, 0},
      {"a wrong tag", {0x31, 0x03, 0x02, 0x01, 0x05}, 309, 0},
  };
  for (const Case& c : cases) {
    RPC_tCallHeader h{};
    EXPECT_EQ(Decode(c.header, &h), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(h.transaction_id, c.xid) << c.what;
      EXPECT_EQ(h.procedure, 800) << c.what;
      EXPECT_EQ(h.program, 1202) << c.what;
    }
  }
}

TEST(DosRunTime, ReplyHeadersCarryA16BitIdAndTheStatusInTheFewestBytes) {
  EXPECT_EQ(Reply(4464, -1), (Bytes{0x30, 0x07, 0x02, 0x02, 0x11, 0x70, 0x02, 0x01, 0xFF}));
  EXPECT_EQ(Reply(70000, 0), (Bytes{0x30, 0x07, 0x02, 0x02, 0x11, 0x70, 0x02, 0x01, 0x00}));
  EXPECT_EQ(Reply(1, 2338), (Bytes{0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x02, 0x09, 0x22}));
  // -129 needs two bytes, FF 7F, since a lone 7F would read back as +127; -2 fits in the single
  // byte FE.
  EXPECT_EQ(Reply(-2, -129), (Bytes{0x30, 0x07, 0x02, 0x01, 0xFE, 0x02, 0x02, 0xFF, 0x7F}));
  // A request grows 64 bytes at a time: 200 bytes come in four steps.
  EXPECT_EQ(RPC_kReceiveStep, 64);
}

}  // namespace
KV_PROGRAM_END
