// The procedures' descriptions and their coder, without a network: the requests the client
// stubs write, byte for byte, and every procedure's request and reply read back by the other
// side and written again unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "pump/pmp_desc.h"
#include "pump/tests/raw_wire.h"

// Checks the coder of the procedure descriptions in three ways: against bytes put together by
// hand, by decoding and encoding again, and by the lengths it reports for cut or short fields.
// Filled supplies one set of values for all procedures, Request and Reply encode it through
// Written, and Received holds a message while it is decoded. Two of the tests compare the count of
// live blocks before and after, so each Received must be out of scope by the second count.
KV_PROGRAM_BEGIN
namespace {

using rawwire::Bytes;
using rawwire::Cat;
using rawwire::Int;
using rawwire::Octets;
using rawwire::Seq;

// Builds a character array as the coder writes it: a sequence of indefinite length, one three-byte
// element per character, then two zero bytes as the end mark. Twelve characters take 2 + 36 + 2 =
// 40 bytes.
Bytes Chars(const void* p, size_t n) {
  Bytes b = {0x30, 0x80};
  for (size_t i = 0; i < n; ++i) b.insert(b.end(), {0x16, 0x01, static_cast<const uint8_t*>(p)[i]});
  b.insert(b.end(), {0x00, 0x00});
  return b;
}

// An encoder's output in a buffer of the run time's own.
Bytes Written(const std::function<int16_t(RPC_tBuffer*)>& encode, int16_t* code) {
  RPC_tBuffer b{};
  // The buffer starts without storage, so the encoder has to allocate it, and owned then tells
  // that it must be freed here.
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  b.context = nullptr;
  *code = encode(&b);
  Bytes out;
  // A failed encoding gives an empty result, but its storage is still freed below so that the live
  // block count stays right.
  if (*code == RPC_kOk) out.assign(b.data, b.data + b.size);
  if (b.owned) RPC_Free(b.data, RPC_kTagBuffer);
  return out;
}

// The leading 1 and the procedure number are what the tests expect back from rawwire::Header.
Bytes Request(const PMPD_tProc& proc, const PMPD_tValues& v, int16_t* code) {
  const RPC_tCallHeader header{1, proc.number, 0, 0, 1202};
  return Written([&](RPC_tBuffer* b) { return PMPD_EncodeRequest(proc, b, &header, &v); }, code);
}

// The header's 1 and 0 come out as the two integers at the start of every expected reply.
Bytes Reply(const PMPD_tProc& proc, const PMPD_tValues& v, int16_t* code) {
  const RPC_tReplyHeader header{1, 0};
  return Written([&](RPC_tBuffer* b) { return PMPD_EncodeReply(proc, b, &header, &v); }, code);
}

// A received message: an exact copy (a read past it is seen by the sanitizer) with a call
// context, released as failed on destruction, which frees every block decoded from it.
struct Received {
  // buf points into this copy, so it must not be resized or moved while the message is in use.
  Bytes bytes;
  RPC_tBuffer buf{};
  explicit Received(const Bytes& b) : bytes(b) {
    // An empty vector may have a null data pointer; reserving a byte gives the buffer a real
    // address with size 0.
    if (bytes.empty()) bytes.reserve(1);
    RPC_InitBuffer(&buf, bytes.data(), static_cast<uint16_t>(bytes.size()), 0, 0);
    buf.context = nullptr;
    EXPECT_EQ(RPC_InitCall(&buf, 0, 0), RPC_kOk);
  }
  ~Received() {
    RPC_ReleaseCall(&buf, RPC_kReleaseFailed);
    RPC_ReleaseCall(&buf, RPC_kReleaseEnd);
  }
};

// Filled returns pointers to these two constants, so they live at namespace scope and not inside
// the function.
const uint8_t kRule[3] = {0x22, 0x01, 0x02};
const pmp_tParams kParams{1, 2, 3, 0xFFFFFFFF};

// Values that give every element of every procedure something to carry, signs and widths
// included.
PMPD_tValues Filled() {
  PMPD_tValues v{};
  // The top bit is set so that a coder treating the handle as signed would write different bytes.
  v.handle = 0x80000001;
  std::memcpy(v.requester, "REQUESTER", 9);
  std::memset(v.password, 0xA5, sizeof v.password);
  v.type = PMP_kTypeEnumerate;
  v.rule_length = 3;
  v.rule = kRule;
  v.item_length_in = 512;
  v.date[0] = 1;
  v.date[1] = 0xFFFFFFFF;
  // A count byte, then the name. The literal is split because A, B and C are hex digits and would
  // otherwise be read as part of the \x escape.
  v.file = reinterpret_cast<const uint8_t*>("\x03" "ABC");
  v.params = &kParams;
  v.result = -5;
  v.out_handle = 7;
  v.status[0] = 1;
  v.status[1] = 2;
  // The last two values are the low and high halves of one byte count. The reply test expects the
  // low one as 0xFFFFFFFF and the high one as -0x80000000.
  v.potential = {1, -2, 3, 4, 0xFFFFFFFF, 0x80000000};
  std::memcpy(v.info.name, "PUMP", 4);
  std::memset(v.info.password, 0x5A, sizeof v.info.password);
  v.info.type = -1;
  v.info.flags = 7;
  // Too large for 16 bits, so a field narrowed on the way would show.
  v.info.reserved = -70000;
  v.info.free_rule_bytes = 4096;
  v.info.version = 1;
  v.info.reserved_chars[11] = 'z';
  std::memcpy(v.pump_name, "WS1PUMP", 7);
  v.item_length = 20;
  // The values run from 0xF0 to 0xFF and wrap to 0x00 at i = 16, ending at 0x03, so both high and
  // zero bytes are covered.
  for (int i = 0; i < 20; ++i) v.item[i] = static_cast<uint8_t>(0xF0 + i);
  v.found = 1;
  v.error.code = -1;
  v.error.detail = -7;
  v.error.kind = 3;
  std::memcpy(v.error.path, "C:\\X", 4);
  std::memcpy(v.error.text, "no", 2);
  v.blocks = 4;
  v.data_size = 576;
  // As a signed 16-bit number this would be -32767; the tests expect 32769.
  v.socket = 0x8001;
  v.kind = 2;
  v.count = -3;
  v.transfer.control = 0x90000000;
  v.transfer.data = 5;
  std::memset(v.transfer.peer, 0x7F, sizeof v.transfer.peer);
  v.transfer.second[0] = 1;
  v.repeat = 1;
  v.direction = 1;
  v.size = 4096;
  v.stream = 9;
  v.end = 10;
  v.empty = 1;
  return v;
}

// Compares each request with a message built by hand, so a mistake made alike in encoder and
// decoder, which a round trip would miss, is caught here.
TEST(PumpCoder, ClientRequestsAsTheWireHasThem) {
  const int32_t live = RPC_LiveBlocks();
  const PMPD_tValues f = Filled();
  // Fixed fields travel whole: the nine letters of the name are followed by 39 zero bytes.
  Bytes requester(48, 0), password(32, 0xA5);
  std::memcpy(requester.data(), "REQUESTER", 9);
  // change adjusts a copy of the common values and is null when they serve as they are; elements
  // is what must follow the message header.
  struct Row {
    const char* what;
    const PMPD_tProc& proc;
    std::function<void(PMPD_tValues*)> change;
    Bytes elements;
  };
  const Bytes handle = Int(0x80000001);
  const Bytes transfer = Seq(Cat({Int(0x90000000), Int(5), Chars(f.transfer.peer, 12), Chars(f.transfer.second, 12)}));
  // A null pointer is expected as the two bytes 05 00. For a null rule the length 3 is still sent
  // before it. The file name takes 5 bytes: the count, three letters and the closing zero.
  const std::vector<Row> rows = {
      {"open: both fields whole", PMPD_kOpen, nullptr,
       Cat({Octets(0x16, requester.data(), 48), Octets(0x04, password.data(), 32), Int(4)})},
      {"browse open", PMPD_kOpenItemGetFirst, nullptr, Cat({Octets(0x04, password.data(), 32), Int(4)})},
      {"a handle alone", PMPD_kClose, nullptr, handle},
      {"nothing", PMPD_kGetName, nullptr, {}},
      {"params: definite", PMPD_kSetParams, nullptr, Cat({handle, Seq(Cat({Int(1), Int(2), Int(3), Int(0xFFFFFFFF)}))})},
      {"params: null", PMPD_kSetParams, [](PMPD_tValues* v) { v->params = nullptr; }, Cat({handle, {0x05, 0x00}})},
      {"rule", PMPD_kAddRule, nullptr, Cat({handle, Int(3), Octets(0x04, kRule, 3)})},
      {"rule: null", PMPD_kAddRule, [](PMPD_tValues* v) { v->rule = nullptr; }, Cat({handle, Int(3), {0x05, 0x00}})},
      {"first item", PMPD_kItemGetFirst, nullptr, Cat({handle, Int(3), Octets(0x04, kRule, 3), Int(512)})},
      {"next item", PMPD_kItemGetNext, nullptr, Cat({handle, Int(512)})},
      {"backup date: the name with its zero", PMPD_kItemSetBackupDate, nullptr,
       Cat({handle, Int(1), Int(0xFFFFFFFF), Octets(0x04, "\x03" "ABC", 5)})},
      {"backup date: no name", PMPD_kItemSetBackupDate, [](PMPD_tValues* v) { v->file = nullptr; },
       Cat({handle, Int(1), Int(0xFFFFFFFF), {0x05, 0x00}})},
      {"alloc: the socket unsigned", PMPD_kAllocHandle, nullptr, Cat({Int(4), Int(576), Int(0x8001)})},
      {"submit", PMPD_kSubmitECBs, nullptr, Cat({handle, Int(2), Int(-3)})},
      {"test thread", PMPD_kStartTestThread, nullptr, Cat({transfer, Int(1), Int(-3)})},
      {"create stream", PMPD_kCreateStream, nullptr, Cat({Int(1), transfer, Int(4096)})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh copy for each row keeps one row's change from reaching the next.
    PMPD_tValues v = f;
    if (row.change) row.change(&v);
    int16_t code = -1;
    const Bytes got = Request(row.proc, v, &code);
    EXPECT_EQ(code, RPC_kOk);
    EXPECT_EQ(got, Cat({rawwire::Header(1, row.proc.number), row.elements}));
  }
  EXPECT_EQ(RPC_LiveBlocks(), live);
}

// Each expected reply is the header, the result code -5 and then the procedure's own elements. The
// result goes out even when, as for close, nothing follows it.
TEST(PumpCoder, ServerRepliesAsTheWireHasThem) {
  const PMPD_tValues f = Filled();
  // A sequence of 6 bytes holding the integers 1 and 0, as set in Reply.
  const Bytes head = {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00};
  const Bytes result = Int(-5);
  // Both texts are sent at their full 256 characters, so the expected bytes are padded with zeros.
  Bytes path(256, 0), text(256, 0);
  std::memcpy(path.data(), "C:\\X", 4);
  std::memcpy(text.data(), "no", 2);
  const struct {
    const PMPD_tProc& proc;
    Bytes elements;
  } rows[] = {
      {PMPD_kClose, {}},
      {PMPD_kOpen, Int(7)},
      {PMPD_kGetStatus, {0x30, 0x06, 0x16, 0x01, 0x01, 0x16, 0x01, 0x02}},
      // The high half of the data bytes goes signed, the low half unsigned.
      {PMPD_kGetPotentialData,
       Seq(Cat({Int(1), Int(-2), Int(3), Int(4), Seq(Cat({Int(0xFFFFFFFF), Int(-0x80000000LL)}))}))},
      {PMPD_kGetInfo, Cat({{0x30, 0x80}, Chars(f.info.name, 48), Chars(f.info.password, 32), Int(-1), Int(7),
                           Int(-70000), Int(4096), Int(1), Chars(f.info.reserved_chars, 12), {0x00, 0x00}})},
      {PMPD_kGetName, Octets(0x04, f.pump_name, 48)},
      {PMPD_kItemGetFirst, Cat({Int(20), Octets(0x04, f.item, 20)})},
      // The detail and the kind go unsigned.
      {PMPD_kGetErrorRec, Cat({Int(1), {0x30, 0x80}, Int(-1), Int(0xFFFFFFF9), Int(3), Chars(path.data(), 256),
                               Chars(text.data(), 256), {0x00, 0x00}})},
      {PMPD_kAllocHandle, Cat({Int(0x8001), Int(7)})},
      {PMPD_kCreateStream, Cat({Int(9), Int(10), Int(4096)})},
      {PMPD_kIsEmpty, {0x16, 0x01, 0x01}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.proc.name);
    int16_t code = -1;
    EXPECT_EQ(Reply(row.proc, f, &code), Cat({head, result, row.elements}));
    EXPECT_EQ(code, RPC_kOk);
  }
}

// Every procedure's request as the client writes it, read by the server and written again,
// and its reply as the server writes it, read by the client and written again: an element
// whose reader and writer disagree changes the bytes.
TEST(PumpCoder, EveryProcedureReadsBackWhatTheOtherSideWrote) {
  const int32_t live = RPC_LiveBlocks();
  // The same 28 numbers as in the dispatcher's table, written out so that a description that
  // cannot be found fails the test.
  const int16_t numbers[] = {800, 801, 802, 803, 804, 805, 806, 807, 808, 809, 810, 811, 812, 813, 814,
                             815, 816, 817, 818, 400, 401, 402, 403, 404, 405, 4096, 4097, 4098};
  for (const int16_t number : numbers) {
    SCOPED_TRACE(number);
    const PMPD_tProc* proc = PMPD_Find(number);
    // Has to stop the test here, as proc is dereferenced below.
    ASSERT_NE(proc, nullptr);
    const PMPD_tValues f = Filled();
    int16_t code = -1;
    const Bytes request = Request(*proc, f, &code);
    ASSERT_EQ(code, RPC_kOk);
    {
      // The inner block releases the request and all that was decoded from it before the reply is
      // handled.
      Received m(request);
      // Starts zeroed, so an element the decoder skips is encoded as zero or null and the bytes
      // differ from the first ones.
      PMPD_tValues v{};
      RPC_tCallHeader header{};
      ASSERT_EQ(PMPD_DecodeRequest(*proc, &m.buf, &header, &v), RPC_kOk);
      EXPECT_EQ(header.procedure, number);
      // Must run while m is alive, because pointers in v, such as the rule, may lead to blocks
      // that m's destructor frees.
      EXPECT_EQ(Request(*proc, v, &code), request);
    }
    const Bytes reply = Reply(*proc, f, &code);
    ASSERT_EQ(code, RPC_kOk);
    Received m(reply);
    PMPD_tValues v{};
    RPC_tReplyHeader header{};
    int16_t result = 0;
    ASSERT_EQ(PMPD_DecodeReply(*proc, &m.buf, &header, &v, &result), RPC_kOk);
    EXPECT_EQ(result, -5);
    // The decoder hands the result back separately, while the encoder takes it from the values, so
    // it is put back before encoding.
    v.result = result;
    EXPECT_EQ(Reply(*proc, v, &code), reply);
  }
  // One past the last pump procedure, to show that an unknown number gives null.
  EXPECT_EQ(PMPD_Find(819), nullptr);
  EXPECT_EQ(RPC_LiveBlocks(), live);
}

// An item reply carries at most 512 bytes whatever length it states; a received name or item
// reports how many bytes came, so that the stubs leave the rest of the caller's buffer alone.
TEST(PumpCoder, ItemsAndNamesReportTheBytesThatCame) {
  PMPD_tValues f = Filled();
  // More than the 512 bytes an item can carry, so the stated length and the bytes sent must
  // differ.
  f.item_length = 600;
  int16_t code = -1;
  const Bytes reply = Reply(PMPD_kItemGetNext, f, &code);
  ASSERT_EQ(code, RPC_kOk);
  Received m(reply);
  PMPD_tValues v{};
  RPC_tReplyHeader header{};
  int16_t result = 0;
  ASSERT_EQ(PMPD_DecodeReply(PMPD_kItemGetNext, &m.buf, &header, &v, &result), RPC_kOk);
  // The stated length comes through uncut, so a reader must go by item_got when copying: 512 here,
  // not 600.
  EXPECT_EQ(v.item_length, 600);
  EXPECT_EQ(v.item_got, 512u);
  EXPECT_EQ(0, std::memcmp(v.item, f.item, 512));

  f.item_length = 20;
  // Built by hand because the encoder writes the name at its full 48 bytes and so could not
  // produce one of only 2.
  const Bytes name_reply = Cat({{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00}, Int(0), Octets(0x04, "AB", 2)});
  Received n(name_reply);
  ASSERT_EQ(PMPD_DecodeReply(PMPD_kGetName, &n.buf, &header, &v, &result), RPC_kOk);
  // Only these two bytes came from the message; the rest of pump_name says nothing about the
  // reply.
  EXPECT_EQ(v.pump_name_got, 2u);
  EXPECT_EQ(std::string(v.pump_name, 2), "AB");
}

}  // namespace
KV_PROGRAM_END
