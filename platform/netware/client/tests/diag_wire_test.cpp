// The IPX diagnostic exchange's bytes: each operation round-trips, and damaged packets are
// refused rather than read past their end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/netware/client/diag_wire.h"

namespace nw {
namespace {

// Each case checks two halves: the encoder must give the literal bytes, then the decoder must give
// the packet back from them. Without the literals, a field order changed alike on both sides would
// still round-trip.
TEST(DiagWire, EachOperationRoundTripsInItsOwnBytes) {
  DiagPacket config;
  config.operation = kDiagOpConfigAnswer;
  config.id = 0x1234;
  config.major = 1;
  config.components = {0, 2, 3};
  DiagPacket component;
  component.operation = kDiagOpComponentAnswer;
  component.id = 7;
  component.offset = 1;
  component.description = "3Com 3C503";
  DiagPacket request;
  request.operation = kDiagOpComponentRequest;
  request.id = 0xBEEF;
  request.offset = 2;
  struct Case {
    DiagPacket p;
    std::vector<uint8_t> bytes;
  };
  // In the first row 2 is the operation, 0x12 0x34 the id with its high byte first, and 3 the
  // count of the component types 0, 2, 3 after it. In the second, 10 is the length of the text.
  const Case cases[] = {
      {config, {2, 0x12, 0x34, 1, 0, 3, 0, 2, 3}},
      {component, {4, 0, 7, 1, 0, 0, 0, 10, '3', 'C', 'o', 'm', ' ', '3', 'C', '5', '0', '3'}},
      {request, {3, 0xBE, 0xEF, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.p.operation});
    std::vector<uint8_t> out;
    EncodeDiag(c.p, &out);
    EXPECT_EQ(out, c.bytes);
    DiagPacket back;
    ASSERT_EQ(DecodeDiag(out, &back), DiagDecodeStatus::kOk);
    EXPECT_EQ(back, c.p);
  }
}

TEST(DiagWire, DamagedPacketsAreRefused) {
  struct Case {
    std::vector<uint8_t> bytes;
    DiagDecodeStatus want;
  };
  // The statuses also fix the order of checks. The length 200 has no text after it and still gives
  // kBadCount, so the limit is tested first; the nine component types are all present, so their
  // number alone refuses them.
  const Case cases[] = {
      {{1, 0}, DiagDecodeStatus::kShort},
      {{9, 0, 0}, DiagDecodeStatus::kBadOperation},
      {{1, 0, 0, 0}, DiagDecodeStatus::kBadLength},              // trailing byte
      {{2, 0, 0, 1, 0, 0}, DiagDecodeStatus::kBadCount},          // no components
      {{2, 0, 0, 1, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DiagDecodeStatus::kBadCount},
      {{2, 0, 0, 1, 0, 3, 0, 2}, DiagDecodeStatus::kShort},       // one type missing
      {{3, 0, 0}, DiagDecodeStatus::kShort},
      {{4, 0, 0, 1, 0, 1, 0, 200}, DiagDecodeStatus::kBadCount},  // description too long
      {{4, 0, 0, 1, 0, 1, 0, 5, 'a', 'b'}, DiagDecodeStatus::kShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    DiagPacket p;
    EXPECT_EQ(DecodeDiag(c.bytes, &p), c.want);
  }
}

}  // namespace
}  // namespace nw
