// The pump's procedures on the wire: hand-made requests from another workstation and the
// exact bytes that come back, and what happens to the connection after each.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netlib/nlimport/nlimport.h"
#include "pump/pmp_engine.h"
#include "pump/pcp_procs.h"
#include "pump/pmp_procs.h"
#include "pump/tests/pump_helpers.h"
#include "pump/tests/pump_world.h"
#include "pump/tests/raw_wire.h"

// Sends hand-built requests to the pump from another workstation and compares the raw reply bytes.
// The first test runs single cases, stores each reply in Results split into xid, status and
// remaining bytes, and notes for many of them whether the connection was closed; the second drives
// a table of procedures. The traffic happens in the world's client during Run, and the comparisons
// follow it. Two levels of failure are kept apart: a nonzero header status means the call was
// refused and no result follows, while a procedure's own error code comes in the body under status
// 0.
KV_PROGRAM_BEGIN
namespace {

using namespace rawwire;

struct Results {
  Reply name, unknown, program, version, garbage, trailing, open, status, wide_handle, four_byte_handle,
      wide_s16, info, error_rec, potential, browse_open, browse_bad, browse_after, browse_first_bad, browse_end, wrong_pw;
  // The flags start false and each is later expected true, so a case that never ran shows up as a
  // failure.
  bool unknown_closed = false, program_closed = false, garbage_closed = false, trailing_closed = false,
       browse_stays = false, browse_end_closed = false, wrong_pw_closed = false, one_call_closed = false;
};

TEST(PumpWire, RequestsRepliesAndConnectionFates) {
  pumptest::PumpWorld w;
  w.network = true;
  Results r;
  w.client = [&] {
    uint8_t pw[32] = {};
    // The password goes out as a field of 32 bytes padded with zeros; sizeof minus 1 leaves the
    // literal's terminator out.
    std::memcpy(pw, pumptest::kPassword, sizeof pumptest::kPassword - 1);
    {
      Conn c;
      // After this one reply the pump is expected to close the connection, which is why the cases
      // below open a new Conn each.
      r.name = Split(c.Call(Header(7, PMP_kProcGetName)));
      r.one_call_closed = c.Closed();
    }
    {
      Conn c;
      r.unknown = Split(c.Call(Header(8, 819)));
      r.unknown_closed = c.Closed();
    }
    {
      Conn c;
      r.program = Split(c.Call(Header(9, PMP_kProcGetName, 0, 0, 1203)));
      r.program_closed = c.Closed();
    }
    {
      Conn c;
      r.version = Split(c.Call(Header(10, PMP_kProcGetName, 1)));
    }
    {
      Conn c;
      // These two bytes hold no request header, so there is no xid to echo and the reply is
      // expected to carry 0.
      r.garbage = Split(c.Call({0x31, 0x00}));
      r.garbage_closed = c.Closed();
    }
    {
      Conn c;
      // The elements are complete and the extra zero byte comes after them. The call is refused
      // whole: the reply has no result, not even the code for an unknown handle.
      r.trailing = Split(c.Call(Cat({Header(12, PMP_kProcClose), Int(0x5A510001), {0x00}})));
      r.trailing_closed = c.Closed();
    }
    uint32_t handle = 0;
    {
      // The requester name in the constructed form: 16 and 32 characters.
      Bytes name = {0x36, 0x80};
      // 0x36 is the constructed form of the IA5 string tag 0x16 and 0x80 an indefinite length,
      // closed by two zero bytes. The parts of 16 and 32 characters together fill the 48 of the
      // name field.
      name = Cat({name, Octets(0x16, "ABCDEFGHIJKLMNOP", 16), Octets(0x16, std::string(32, 'q').data(), 32), {0, 0}});
      Conn c;
      r.open = Split(c.Call(Cat({Header(13, PMP_kProcOpen), name, Octets(0x04, pw, 32), Int(PMP_kTypeEnumerate)})));
      size_t at = 0;
      // The result code takes three bytes as Int(0), so more than three means that a handle
      // follows. The first ReadInt is there to move past the code. If nothing follows, handle
      // stays 0 and the cases that use it fail.
      if (r.open.rest.size() > 3) {
        ReadInt(r.open.rest, &at);
        handle = static_cast<uint32_t>(ReadInt(r.open.rest, &at));
      }
    }
    {
      Conn c;
      // The handle was obtained on another connection that is gone by now: an operation outlives
      // the connection that opened it, and this case and the next three rely on that.
      r.status = Split(c.Call(Cat({Header(14, PMP_kProcGetStatus), Int(handle)})));
    }
    {
      Conn c;
      r.info = Split(c.Call(Cat({Header(23, PMP_kProcGetInfo), Int(handle)})));
    }
    {
      Conn c;
      r.error_rec = Split(c.Call(Cat({Header(24, PMP_kProcGetErrorRec), Int(handle)})));
    }
    {
      Conn c;
      r.potential = Split(c.Call(Cat({Header(25, PMP_kProcGetPotentialData), Int(handle)})));
    }
    {
      Conn c;
      // 0x80000001 with a leading zero byte to keep it positive. The next case sends the same 32
      // bits in four bytes, which read as a signed number is negative; both must arrive as the
      // same handle.
      r.wide_handle = Split(c.Call(Cat({Header(15, PMP_kProcGetStatus), {0x02, 0x05, 0x00, 0x80, 0, 0, 1}})));
    }
    {
      Conn c;
      r.four_byte_handle = Split(c.Call(Cat({Header(16, PMP_kProcGetStatus), {0x02, 0x04, 0x80, 0, 0, 1}})));
    }
    {
      Conn c;
      // The value 4 would fit in 16 bits; it is the third content byte that makes the last element
      // undecodable.
      r.wide_s16 = Split(c.Call(Cat({Header(17, PMP_kProcOpen), Octets(0x16, std::string(48, 0).data(), 48),
                                       Octets(0x04, pw, 32), {0x02, 0x03, 0x00, 0x00, 0x04}})));
    }
    {
      Conn c;
      r.browse_open = Split(c.Call(Cat({Header(18, PMP_kProcOpenItemGetFirst), Octets(0x04, pw, 32), Int(4)})));
      size_t at = 0;
      uint32_t bh = 0;
      if (r.browse_open.rest.size() > 3) {
        ReadInt(r.browse_open.rest, &at);
        bh = static_cast<uint32_t>(ReadInt(r.browse_open.rest, &at));
      }
      // The same fault as the trailing byte above, but on a connection kept for browsing, which
      // has to survive it: the next two calls use the same Conn and the same handle.
      r.browse_bad = Split(c.Call(Cat({Header(19, PMP_kProcItemGetNext), Int(bh), Int(0), {0x00}})));
      r.browse_stays = !c.Closed();
      const uint8_t bad_rule[10] = {0x22, 0, 0, 0, 1, 0, 0, 0, 0, 0};   // an exclusion rule
      r.browse_first_bad = Split(c.Call(Cat({Header(20, PMP_kProcItemGetFirst), Int(bh), Int(11),
                                              Octets(0x04, bad_rule, 10), Int(0)})));
      r.browse_end = Split(c.Call(Cat({Header(21, PMP_kProcCloseItemGetNext), Int(bh)})));
      r.browse_end_closed = c.Closed();
    }
    {
      uint8_t wrong[32];
      std::memcpy(wrong, pw, 32);
      wrong[0] ^= 0x40;
      Conn c;
      r.wrong_pw = Split(c.Call(Cat({Header(22, PMP_kProcOpenItemGetFirst), Octets(0x04, wrong, 32), Int(4)})));
      r.wrong_pw_closed = c.Closed();
    }
  };
  w.Run();
  SCOPED_TRACE("seed " + std::to_string(w.seed()));
  // rPMP_GetName: the whole 48-byte field.
  EXPECT_EQ(r.name.xid, 7);
  EXPECT_EQ(r.name.status, 0);
  Bytes name(48, 0);
  std::memcpy(name.data(), "WS1PUMP", 7);
  // The field is sent at its full 48 bytes, so the 41 zeros after the 7 letters belong to the
  // expected bytes.
  EXPECT_EQ(r.name.rest, Cat({Int(0), Octets(0x04, name.data(), 48)}));
  EXPECT_TRUE(r.one_call_closed);
  // Refused before the procedure runs: only a reply header.
  EXPECT_EQ(r.unknown.status, 110);
  EXPECT_EQ(r.unknown.xid, 8);
  EXPECT_TRUE(r.unknown.rest.empty());
  EXPECT_TRUE(r.unknown_closed);
  EXPECT_EQ(r.program.status, 115);
  EXPECT_EQ(r.program.xid, 9);
  EXPECT_TRUE(r.program_closed);
  EXPECT_EQ(r.version.status, 115);
  EXPECT_EQ(r.garbage.status, 105);
  EXPECT_EQ(r.garbage.xid, 0);
  EXPECT_TRUE(r.garbage_closed);
  // A byte after the last element: 109, no result, and a one-call connection closes.
  EXPECT_EQ(r.trailing.status, 109);
  EXPECT_EQ(r.trailing.xid, 12);
  EXPECT_TRUE(r.trailing.rest.empty());
  EXPECT_TRUE(r.trailing_closed);
  // The constructed name was accepted and an operation opened.
  EXPECT_EQ(r.open.status, 0);
  ASSERT_GE(r.open.rest.size(), 3u);
  EXPECT_EQ(Bytes(r.open.rest.begin(), r.open.rest.begin() + 3), Int(0));
  // The status pair: the result, then exactly 30 06 16 01 x 16 01 y.
  EXPECT_EQ(r.status.rest, Cat({Int(0), {0x30, 0x06, 0x16, 0x01, 0x00, 0x16, 0x01, 0x00}}));
  // The information record: indefinite, its char arrays indefinite too; the password bytes as
  // stored, the free rule bytes of the operation's own area, the unset characters zero.
  auto chars = [](const void* p, size_t n) {
    // Each character is an element of three bytes, so 48 characters make 144 bytes, plus two to
    // open and two to close the record: 148.
    Bytes b = {0x30, 0x80};
    const auto* c = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) b.insert(b.end(), {0x16, 0x01, c[i]});
    b.insert(b.end(), {0x00, 0x00});
    return b;
  };
  uint8_t pw[32] = {};
  std::memcpy(pw, pumptest::kPassword, sizeof pumptest::kPassword - 1);
  const Bytes zeros(256, 0);
  // The name is the workstation's own, as GetName returned it, and not the requester name of 48
  // letters sent with the open.
  EXPECT_EQ(r.info.rest, Cat({Int(0), {0x30, 0x80}, chars(name.data(), 48), chars(pw, 32), Int(PMP_kTypeEnumerate),
                              Int(7), Int(0), Int(4096), Int(1), chars(zeros.data(), 12), {0x00, 0x00}}));
  // The error record when none is waiting: found 0, the record zero-filled.
  EXPECT_EQ(r.error_rec.rest, Cat({Int(0), Int(0), {0x30, 0x80}, Int(0), Int(0), Int(0), chars(zeros.data(), 256),
                                   chars(zeros.data(), 256), {0x00, 0x00}}));
  // The data-potential totals: definite lengths, the inner one filled in first.
  EXPECT_EQ(r.potential.rest, Cat({Int(0), {0x30, 0x14}, Int(0), Int(0), Int(0), Int(0), {0x30, 0x06}, Int(0), Int(0)}));
  // A handle with bit 31 set, in five and in four content bytes: decoded alike.
  EXPECT_EQ(r.wide_handle.status, 0);
  EXPECT_EQ(r.wide_handle.rest, Cat({Int(PMP_kNoOperation), {0x30, 0x06, 0x16, 0x01, 0x00, 0x16, 0x01, 0x00}}));
  EXPECT_EQ(r.four_byte_handle.rest, r.wide_handle.rest);
  EXPECT_EQ(r.wide_s16.status, 109) << "an s16 in three content bytes";
  // The browse connection stays open through a faulty call and closes after its end.
  EXPECT_EQ(r.browse_open.status, 0);
  EXPECT_EQ(r.browse_bad.status, 109);
  EXPECT_TRUE(r.browse_stays);
  // The rule is well formed on the wire, so the refusal comes in the body as the result code,
  // followed by a zero length and an empty octet string.
  EXPECT_EQ(r.browse_first_bad.rest, Cat({Int(PMP_kBadArgument), Int(0), {0x04, 0x00}}));
  EXPECT_EQ(r.browse_end.rest, Int(0));
  EXPECT_TRUE(r.browse_end_closed);
  // A wrong password: 2344, handle 0, and the connection closed after the reply.
  EXPECT_EQ(r.wrong_pw.rest, Cat({Int(PMP_kAccessDenied), Int(0)}));
  EXPECT_TRUE(r.wrong_pw_closed);
}

}  // namespace
KV_PROGRAM_END

KV_PROGRAM_BEGIN
namespace {

using namespace rawwire;

// A zero-filled record of one-character strings (the char arrays of the reply records).
Bytes Chars(size_t n) {
  Bytes b = {0x30, 0x80};
  for (size_t i = 0; i < n; ++i) b.insert(b.end(), {0x16, 0x01, 0x00});
  b.insert(b.end(), {0x00, 0x00});
  return b;
}

// One call of the table: the procedure, its request elements as sent, and the reply header's
// status with the bytes after it, pinned byte for byte. Handle 1 names no operation, so every
// procedure that takes one answers 2336 with its reply elements zero.
struct WireRow {
  const char* what;
  int16_t procedure;
  Bytes elements;
  int32_t status;
  Bytes reply;
};

TEST(PumpWire, EveryProcedureDecodesAndEncodesItsElementsAsPinned) {
  const Bytes none = {0x05, 0x00};
  const Bytes params = Seq(Cat({Int(1), Int(2), Int(3), Int(4)}));
  // The same four integers as params, closed by a zero pair in place of a counted length; both
  // forms must be accepted.
  const Bytes params_indefinite = Cat({{0x30, 0x80}, Int(1), Int(2), Int(3), Int(4), {0x00, 0x00}});
  const Bytes transfer = Seq(Cat({Int(1), Int(2), Chars(12), Chars(12)}));
  const uint8_t rule[3] = {0x22, 0x00, 0x00};
  const Bytes no_op = Int(PMP_kNoOperation);
  const Bytes status_zero = {0x30, 0x06, 0x16, 0x01, 0x00, 0x16, 0x01, 0x00};
  const Bytes potential_zero = Cat({{0x30, 0x14}, Int(0), Int(0), Int(0), Int(0), {0x30, 0x06}, Int(0), Int(0)});
  const Bytes info_zero = Cat({{0x30, 0x80}, Chars(48), Chars(32), Int(0), Int(0), Int(0), Int(0), Int(0), Chars(12),
                               {0x00, 0x00}});
  const Bytes error_zero = Cat({Int(0), {0x30, 0x80}, Int(0), Int(0), Int(0), Chars(256), Chars(256), {0x00, 0x00}});
  // Null is sent as 05 00 and is accepted for the parameters, the rule and the item data, while
  // leaving the parameters out gives 109. Tags must match as well: the same three rule bytes under
  // 0x16 are refused. A password of 2 bytes is decoded and then denied by the procedure, but 33
  // bytes exceed the 32-byte field and fail in decoding.
  const std::vector<WireRow> rows = {
      {"close", PMP_kProcClose, Int(1), 0, no_op},
      {"close without its handle", PMP_kProcClose, {}, 109, {}},
      {"browse end", PMP_kProcCloseItemGetNext, Int(1), 0, no_op},
      {"status", PMP_kProcGetStatus, Int(1), 0, Cat({no_op, status_zero})},
      {"potential", PMP_kProcGetPotentialData, Int(1), 0, Cat({no_op, potential_zero})},
      {"info", PMP_kProcGetInfo, Int(1), 0, Cat({no_op, info_zero})},
      {"params null", PMP_kProcSetParams, Cat({Int(1), none}), 0, no_op},
      {"params definite", PMP_kProcSetParams, Cat({Int(1), params}), 0, no_op},
      {"params indefinite", PMP_kProcSetParams, Cat({Int(1), params_indefinite}), 0, no_op},
      {"params short", PMP_kProcSetParams, Cat({Int(1), Seq(Cat({Int(1), Int(2), Int(3)}))}), 109, {}},
      {"params missing", PMP_kProcSetParams, Int(1), 109, {}},
      {"start", PMP_kProcStartOperation, Int(1), 0, no_op},
      {"suspend", PMP_kProcSuspend, Int(1), 0, no_op},
      {"resume", PMP_kProcResume, Int(1), 0, no_op},
      {"abort", PMP_kProcAbort, Int(1), 0, no_op},
      {"rule", PMP_kProcAddRule, Cat({Int(1), Int(3), Octets(0x04, rule, 3)}), 0, no_op},
      {"rule null", PMP_kProcAddRule, Cat({Int(1), Int(0), none}), 0, no_op},
      {"rule as IA5", PMP_kProcAddRule, Cat({Int(1), Int(3), Octets(0x16, rule, 3)}), 109, {}},
      {"name with an element", PMP_kProcGetName, Int(1), 109, {}},
      {"first item", PMP_kProcItemGetFirst, Cat({Int(1), Int(0), none, Int(0)}), 0, Cat({no_op, Int(0), {0x04, 0x00}})},
      {"first item without its length", PMP_kProcItemGetFirst, Cat({Int(1), Int(0), none}), 109, {}},
      {"next item", PMP_kProcItemGetNext, Cat({Int(1), Int(0)}), 0, Cat({no_op, Int(0), {0x04, 0x00}})},
      {"items finished", PMP_kProcItemGetFinished, Int(1), 0, no_op},
      {"backup date", PMP_kProcItemSetBackupDate, Cat({Int(1), Int(5), Int(6), Octets(0x04, "A\0", 2)}), 0, no_op},
      {"backup date null", PMP_kProcItemSetBackupDate, Cat({Int(1), Int(5), Int(6), none}), 0, no_op},
      {"error record", PMP_kProcGetErrorRec, Int(1), 0, Cat({no_op, error_zero})},
      {"open, short password", PMP_kProcOpen,
       Cat({Octets(0x16, "X", 1), Octets(0x04, "pw", 2), Int(PMP_kTypeEnumerate)}), 0,
       Cat({Int(PMP_kAccessDenied), Int(0)})},
      {"open, long password", PMP_kProcOpen,
       Cat({Octets(0x16, "X", 1), Octets(0x04, std::string(33, 'p').data(), 33), Int(PMP_kTypeEnumerate)}), 109, {}},
      {"open, name as octets", PMP_kProcOpen,
       Cat({Octets(0x04, "X", 1), Octets(0x04, "pw", 2), Int(PMP_kTypeEnumerate)}), 109, {}},
      {"browse open, wrong password", PMP_kProcOpenItemGetFirst, Cat({Octets(0x04, "pw", 2), Int(4)}), 0,
       Cat({Int(PMP_kAccessDenied), Int(0)})},
      {"submit", PCP_kProcSubmitECBs, Cat({Int(1), Int(2), Int(1)}), 0, Int(0)},
      {"wait", PCP_kProcWaitForConnection, Int(1), 0, Int(1058)},
      {"free", PCP_kProcFreeHandle, Int(1), 0, Int(1058)},
      {"abort connection", PCP_kProcAbortSPXConn, Int(1), 0, Int(0)},
      {"test thread, short transfer", PCP_kProcStartTestThread,
       Cat({Seq(Cat({Int(1), Int(2), Chars(12)})), Int(1), Int(0)}), 109, {}},
      {"create stream, unknown direction", STM_kProcCreateStream, Cat({Int(9), transfer, Int(4096)}), 0,
       Cat({Int(2592), Int(0), Int(0), Int(4096)})},
      {"destroy stream", STM_kProcDestroyStream, Int(1), 0, Int(2592)},
      {"stream empty", STM_kProcIsEmpty, Int(1), 0, Cat({Int(2592), {0x16, 0x01, 0x00}})},
  };
  // Sized beforehand so that the client can fill it by index and row i meets reply i.
  std::vector<Reply> got(rows.size());
  pumptest::PumpWorld w;
  w.network = true;
  w.client = [&] {
    for (size_t i = 0; i < rows.size(); ++i) {
      // Each row gets a new connection, since the pump may close one after its reply. The xid 100
      // + i, for example 103 for the fourth row, shows which request a reply belongs to.
      Conn c;
      got[i] = Split(c.Call(Cat({Header(static_cast<int32_t>(100 + i), rows[i].procedure), rows[i].elements})));
    }
  };
  w.Run();
  SCOPED_TRACE("seed " + std::to_string(w.seed()));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(got[i].xid, static_cast<int32_t>(100 + i));
    EXPECT_EQ(got[i].status, rows[i].status);
    EXPECT_EQ(got[i].rest, rows[i].reply);
  }
}

}  // namespace
KV_PROGRAM_END
