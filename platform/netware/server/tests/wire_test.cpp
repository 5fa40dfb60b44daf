// Wire formats: SAP packets and the bindery request service, with golden bytes, every
// truncation refused, and the service's answer to a retried request.
#include <gtest/gtest.h>

#include <vector>

#include "platform/netware/server/bindery_service.h"
#include "platform/netware/server/bindery_wire.h"
#include "platform/netware/server/sap_wire.h"

namespace nw {
namespace {

// Only the last byte of the network and of the node vary, so Addr(1, 7, s) and Addr(1, 8, s) are
// two stations on the same network.
NetAddress Addr(uint8_t net_low, uint8_t node_low, uint16_t socket) {
  NetAddress a;
  a.network = {0, 0, 0, net_low};
  a.node = {0, 0, 0x1B, 0, 0, node_low};
  a.socket = socket;
  return a;
}

TEST(SapWire, IdentificationPacketBytes) {
  SapPacket p;
  p.operation = kSapGeneralResponse;
  p.entries.push_back({0x0599, "KVPUMP_0120_", Addr(1, 7, 0x83D3), 1});
  std::vector<uint8_t> bytes;
  EncodeSap(p, &bytes);
  // 2 bytes of operation plus one 64-byte entry: type 2, name 48, network 4, node 6, socket 2 and
  // hops 2.
  ASSERT_EQ(bytes.size(), 66u);
  const std::vector<uint8_t> head = {0x00, 0x02, 0x05, 0x99, 'K', 'V', 'P', 'U', 'M', 'P'};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), head);
  // The name field covers bytes 4 to 51. The 12 characters of the name end at byte 15, so byte 16
  // is the first of the padding and byte 51 the last.
  EXPECT_EQ(bytes[4 + 12], 0);   // NUL padding after the name
  EXPECT_EQ(bytes[51], 0);
  // The 14 bytes after the name: network, node, socket 0x83D3 and hops 1, the numbers with their
  // high byte first.
  const std::vector<uint8_t> tail = {0, 0, 0, 1, 0, 0, 0x1B, 0, 0, 7, 0x83, 0xD3, 0x00, 0x01};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 52, bytes.end()), tail);

  SapPacket back;
  ASSERT_EQ(DecodeSap(bytes, &back), SapDecodeStatus::kOk);
  EXPECT_EQ(back.operation, kSapGeneralResponse);
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(back.entries[0], p.entries[0]);
}

TEST(SapWire, LengthsAndOperations) {
  SapPacket seven;
  for (int i = 0; i < 7; ++i)
    seven.entries.push_back({4, "FS" + std::to_string(i), Addr(1, 1, 0x451), 2});
  std::vector<uint8_t> bytes;
  EncodeSap(seven, &bytes);
  // 2 + 7 * 64: the largest response, with seven entries.
  ASSERT_EQ(bytes.size(), 450u);
  SapPacket back;
  ASSERT_EQ(DecodeSap(bytes, &back), SapDecodeStatus::kOk);
  EXPECT_EQ(back.entries, seven.entries);

  struct Case {
    std::vector<uint8_t> bytes;
    SapDecodeStatus status;
  };
  // Repeating the first entry, bytes 2 to 65, gives 2 + 8 * 64 = 514 bytes. The length is still a
  // whole number of entries, so only the limit of seven can refuse it.
  std::vector<uint8_t> eight = bytes;
  eight.insert(eight.end(), bytes.begin() + 2, bytes.begin() + 66);
  // A response needs at least one entry, so its operation alone is too short; 65 and 67 bytes miss
  // the 66 of a single entry by one either way. Operations 1 and 3 are queries of exactly an
  // operation and a type, 4 bytes, and type 0xFFFF is accepted there.
  const std::vector<Case> cases = {
      {{}, SapDecodeStatus::kTooShort},
      {{0x00}, SapDecodeStatus::kTooShort},
      {{0x00, 0x02}, SapDecodeStatus::kTooShort},
      {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 65), SapDecodeStatus::kBadLength},
      {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 67), SapDecodeStatus::kBadLength},
      {eight, SapDecodeStatus::kBadLength},
      {{0x00, 0x03, 0x00}, SapDecodeStatus::kTooShort},
      {{0x00, 0x03, 0x00, 0x04}, SapDecodeStatus::kOk},
      {{0x00, 0x01, 0xFF, 0xFF}, SapDecodeStatus::kOk},
      {{0x00, 0x05, 0x00, 0x04}, SapDecodeStatus::kBadOperation},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(DecodeSap(cases[i].bytes, &back), cases[i].status) << "case " << i;
}

TEST(SapWire, NameEndsAtItsFirstNul) {
  SapPacket p;
  p.entries.push_back({15, "AB", Addr(1, 1, 1), 1});
  std::vector<uint8_t> bytes;
  EncodeSap(p, &bytes);
  // "AB" lies at bytes 4 and 5 and its NUL at byte 6, so this is the first byte the decoder must
  // not look at.
  bytes[4 + 3] = 'Z';    // garbage after the NUL
  bytes[4 + 47] = 'Y';   // and in the last byte
  SapPacket back;
  ASSERT_EQ(DecodeSap(bytes, &back), SapDecodeStatus::kOk);
  EXPECT_EQ(back.entries[0].name, "AB");
  // 48 characters without NUL: the name is cut at 47.
  std::fill(bytes.begin() + 4, bytes.begin() + 52, 'Q');
  ASSERT_EQ(DecodeSap(bytes, &back), SapDecodeStatus::kOk);
  // The field's 48th byte is kept for the NUL, so it never becomes part of the name, even when it
  // holds a character.
  EXPECT_EQ(back.entries[0].name, std::string(47, 'Q'));
}

// One request of each function, with fields that show whether they travel.
std::vector<BinderyRequest> EveryRequest() {
  std::vector<BinderyRequest> v;
  // The returned pointer goes into the vector, and the next add() may move the elements. Each
  // pointer must therefore be finished with before add() is called again, as the calls below do.
  auto add = [&](uint8_t f) {
    BinderyRequest q;
    q.function = f;
    // The function is added into the id, so every request has its own: function 0x3D gets 0x123D.
    q.request_id = static_cast<uint16_t>(0x1200 + f);
    q.type = 0x059A;
    q.object = "KVSERVER_0120*";
    v.push_back(q);
    return &v.back();
  };
  auto* c = add(kBfnCreateObject);
  c->flags = kBfDynamic;
  c->security = 0x33;
  add(kBfnDeleteObject);
  add(kBfnGetObjectId);
  add(kBfnGetObjectName)->object_id = 0x01020304;
  add(kBfnScanObject)->object_id = kScanFromStart;
  auto* cp = add(kBfnCreateProperty);
  cp->property = "NET_ADDRESS";
  cp->flags = kBfDynamic;
  cp->security = 0x40;
  add(kBfnDeleteProperty)->property = "NOTE";
  auto* sp = add(kBfnScanProperty);
  sp->sequence = 7;
  sp->property = "*";
  auto* rv = add(kBfnReadPropertyValue);
  rv->segment = 1;
  rv->property = "NET_ADDRESS";
  auto* wv = add(kBfnWritePropertyValue);
  wv->segment = 2;
  wv->more = true;
  wv->property = "NOTE";
  // Each byte holds its own index, so a value that arrives shifted or out of order does not
  // compare equal.
  for (size_t i = 0; i < kSegmentSize; ++i) wv->value[i] = static_cast<uint8_t>(i);
  for (uint8_t f : {kBfnAddObjectToSet, kBfnDeleteObjectFromSet, kBfnIsObjectInSet}) {
    auto* s = add(f);
    s->property = "GROUP_MEMBERS";
    s->member_type = 1;
    s->member = "GUEST";
  }
  return v;
}

// Holds only for a request that sets nothing its function does not carry, since the decoder leaves
// such fields at their defaults. The fields of the session functions, such as proof and volume,
// are not compared.
void ExpectSame(const BinderyRequest& a, const BinderyRequest& b) {
  EXPECT_EQ(a.function, b.function);
  EXPECT_EQ(a.request_id, b.request_id);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.object, b.object);
  EXPECT_EQ(a.object_id, b.object_id);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.security, b.security);
  EXPECT_EQ(a.property, b.property);
  EXPECT_EQ(a.sequence, b.sequence);
  EXPECT_EQ(a.segment, b.segment);
  EXPECT_EQ(a.more, b.more);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.member_type, b.member_type);
  EXPECT_EQ(a.member, b.member);
}

TEST(BinderyWire, RequestsRoundTripAndRefuseEveryTruncation) {
  for (const BinderyRequest& q : EveryRequest()) {
    SCOPED_TRACE(testing::Message() << "function " << std::hex << int{q.function});
    std::vector<uint8_t> bytes;
    EncodeBinderyRequest(q, &bytes);
    BinderyRequest back;
    ASSERT_EQ(DecodeBinderyRequest(bytes, &back), BinderyWireStatus::kOk);
    // Fields a function does not carry come back as defaults: compare a normalised copy.
    std::vector<uint8_t> again;
    EncodeBinderyRequest(back, &again);
    EXPECT_EQ(again, bytes);
    // add() gives every request a type and an object name, whether or not its function sends them.
    // The field by field comparison is therefore kept to functions that carry all that was set.
    if (q.function == kBfnWritePropertyValue || q.function == kBfnScanProperty ||
        q.function == kBfnAddObjectToSet)
      ExpectSame(back, q);
    // Runs from the empty prefix to one byte short of the whole. Which error comes back depends on
    // where the cut falls, so anything but kOk will do.
    for (size_t n = 0; n < bytes.size(); ++n)
      EXPECT_NE(DecodeBinderyRequest(std::span(bytes).first(n), &back), BinderyWireStatus::kOk)
          << "prefix " << n;
    // Must come after the prefix loop, which needs the exact request. The decoder now reads a
    // complete request and finds one byte left over.
    bytes.push_back(0);
    EXPECT_EQ(DecodeBinderyRequest(bytes, &back), BinderyWireStatus::kTrailingBytes);
  }
}

TEST(BinderyWire, HeaderBytesAndBadHeaders) {
  BinderyRequest q;
  q.function = kBfnReadPropertyValue;
  q.request_id = 0xBEEF;
  q.type = 0x059A;
  q.object = "TS";
  q.segment = 1;
  q.property = "NET_ADDRESS";
  std::vector<uint8_t> bytes;
  EncodeBinderyRequest(q, &bytes);
  // Magic, version 1, function 0x3D, then the request id and the type with the high byte first.
  // Strings are counted: 2 before "TS", and after the segment number 0x0B for the 11 characters of
  // NET_ADDRESS.
  const std::vector<uint8_t> head = {0x4B, 0x42, 0x01, 0x3D, 0xBE, 0xEF, 0x05, 0x9A,
                                     0x02, 'T',  'S',  0x01, 0x0B, 'N'};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 14), head);
  BinderyRequest back;
  // Each case starts from a fresh copy of the good request, so one byte alone is wrong and the
  // status has to name that very field.
  auto bad = bytes;
  bad[0] = 0;
  EXPECT_EQ(DecodeBinderyRequest(bad, &back), BinderyWireStatus::kBadMagic);
  bad = bytes;
  bad[2] = 2;
  EXPECT_EQ(DecodeBinderyRequest(bad, &back), BinderyWireStatus::kBadVersion);
  bad = bytes;
  bad[3] = 0x17;
  EXPECT_EQ(DecodeBinderyRequest(bad, &back), BinderyWireStatus::kBadFunction);
  bad = bytes;
  // Byte 8 is the length and byte 9 the 'T' of "TS". The length still fits, so it is the content
  // that is refused.
  bad[9] = 0;   // a NUL inside a counted string
  EXPECT_EQ(DecodeBinderyRequest(bad, &back), BinderyWireStatus::kBadString);
}

TEST(BinderyWire, RepliesRoundTrip) {
  BinderyReply scan;
  scan.function = kBfnScanObject;
  scan.request_id = 9;
  scan.object = {0x00010005, "KVSERVER_0120_TAPE1", 0x059A, kBfDynamic, 0x40, true};
  BinderyReply read;
  read.function = kBfnReadPropertyValue;
  read.request_id = 10;
  read.value.fill(0x5A);
  read.more = true;
  read.property_flags = kBfDynamic;
  BinderyReply fail;
  fail.function = kBfnReadPropertyValue;
  fail.code = kErrNoSuchObject;
  // All fields are compared for all three replies. That works because each sets only what its
  // function carries, and the rest is at its default on both sides.
  for (const BinderyReply& p : {scan, read, fail}) {
    std::vector<uint8_t> bytes;
    EncodeBinderyReply(p, &bytes);
    BinderyReply back;
    ASSERT_EQ(DecodeBinderyReply(bytes, &back), BinderyWireStatus::kOk);
    EXPECT_EQ(back.code, p.code);
    EXPECT_EQ(back.request_id, p.request_id);
    EXPECT_EQ(back.object.id, p.object.id);
    EXPECT_EQ(back.object.name, p.object.name);
    EXPECT_EQ(back.object.type, p.object.type);
    EXPECT_EQ(back.object.flags, p.object.flags);
    EXPECT_EQ(back.object.security, p.object.security);
    EXPECT_EQ(back.object.has_properties, p.object.has_properties);
    EXPECT_EQ(back.value, p.value);
    EXPECT_EQ(back.more, p.more);
    for (size_t n = 0; n < bytes.size(); ++n)
      EXPECT_NE(DecodeBinderyReply(std::span(bytes).first(n), &back), BinderyWireStatus::kOk);
  }
  std::vector<uint8_t> bytes;
  EncodeBinderyReply(fail, &bytes);
  EXPECT_EQ(bytes.size(), kBinderyReplyHeaderSize);   // no fields after a failure code
}

// A reply is remembered by station and request id. Creating an object shows whether a request ran
// again, because a second run would fail where the first succeeded.
TEST(BinderyService, RetriedRequestsGetTheFirstReply) {
  Bindery b;
  BinderyService s(&b);
  const BinderyCaller super{kAccessSupervisor, 0};
  const NetAddress ws = Addr(1, 7, 0x4003);
  BinderyRequest q;
  q.function = kBfnCreateObject;
  q.request_id = 1;
  q.type = 504;
  q.object = "HalvikSetupTest";
  q.flags = kBfDynamic;
  q.security = 0x33;
  std::vector<uint8_t> req, r1, r2;
  EncodeBinderyRequest(q, &req);
  ASSERT_TRUE(s.Handle(req, ws, super, &r1));
  ASSERT_TRUE(s.Handle(req, ws, super, &r2));   // the reply was lost; the client retries
  // Had the retry been executed, r2 would carry kErrObjectAlreadyExists. Equal bytes mean the
  // stored reply was sent, and the counters agree: one request run, one repeated.
  EXPECT_EQ(r1, r2);
  BinderyReply p;
  ASSERT_EQ(DecodeBinderyReply(r2, &p), BinderyWireStatus::kOk);
  EXPECT_EQ(p.code, kBinderyOk);
  EXPECT_EQ(s.counters().requests, 1u);
  EXPECT_EQ(s.counters().repeated, 1u);
  // A new request id runs again: now the object exists.
  q.request_id = 2;
  req.clear();
  EncodeBinderyRequest(q, &req);
  ASSERT_TRUE(s.Handle(req, ws, super, &r1));
  ASSERT_EQ(DecodeBinderyReply(r1, &p), BinderyWireStatus::kOk);
  EXPECT_EQ(p.code, kErrObjectAlreadyExists);
  // The same id from another station is another request.
  ASSERT_TRUE(s.Handle(req, Addr(1, 8, 0x4003), BinderyCaller{}, &r1));
  ASSERT_EQ(DecodeBinderyReply(r1, &p), BinderyWireStatus::kOk);
  // The stored reply to id 2 for the first station says kErrObjectAlreadyExists. This different
  // code shows that the request was run for the new station, and that the caller's privilege is
  // checked before the name is looked up.
  EXPECT_EQ(p.code, kErrNoObjectCreatePrivilege);
  // Garbage is not answered.
  EXPECT_FALSE(s.Handle(std::vector<uint8_t>{1, 2, 3}, ws, super, &r1));
  EXPECT_EQ(s.counters().malformed, 1u);
}

}  // namespace
}  // namespace nw
