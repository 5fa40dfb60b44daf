// Stream buffers on the pump's machine: reservations and commits, the rest-of-chunk flag, the
// ends of a stream, emptiness, the piece limit, destroying, and the reader's "TERMINATING".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/threads/os_thread.h"
#include "pump/stm_stream.h"
#include "pump/tests/pcp_peer.h"
#include "pump/tests/pump_world.h"

// Works a stream buffer from both ends in one task, then once across the network. In the first
// test each STM_Request result depends on the bytes committed by the steps before it, so those
// steps cannot be reordered. In the second, the body writes and closes the writer while a client
// receives the pieces, and the two meet through a shared struct.
KV_PROGRAM_BEGIN
namespace {

TEST(Stream, ReservationsCommitsAndTheEndsOfAStream) {
  pumptest::PumpWorld w;
  w.setup.serve = false;
  std::vector<std::string> fails;
  // Records a failure and goes on; the list is reported after w.Run().
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) fails.push_back(what);
  };
  w.setup.body = [&] {
    STM_tStream* s = nullptr;
    uint16_t chunk = 0;
    check(_STM_CreateForRPC(&s, &chunk) == 0 && chunk == 16384, "two chunks of 16384");
    STM_tEnd* wr = nullptr;
    STM_tEnd* rd = nullptr;
    check(STM_OpenEnd(s, &wr, 0) == 0 && STM_OpenEnd(s, &rd, 2) == 0, "open ends");
    check(STM_OpenEnd(s, &wr, 0) == STM_kAlreadyOpen, "open twice");
    // n goes in as the least number of bytes wanted and comes back as the number granted, so it
    // must be set again before each request.
    uint16_t n = 512;
    uint8_t* p = nullptr;
    check(STM_Request(wr, 0, &n, &p) == 0 && n == 16384, "a fresh writer gets the whole chunk");
    uint16_t m = 512;
    check(STM_Request(wr, 0, &m, &p) == STM_kReserved, "second request before a commit");
    check(STM_Commit(wr, 512) == 0, "commit 512");
    check(STM_Commit(wr, 1) == STM_kNoReservation, "commit without a reservation");
    n = 512;
    check(STM_Request(rd, 0, &n, &p) == 0 && n == 512, "the reader takes what was committed");
    // Although refused, this commit ends the reservation, and the 512 bytes count as taken: the
    // stream is empty next, and the reader goes on from byte 512.
    check(STM_Commit(rd, 600) == STM_kOverCommit, "over-commit");
    char empty = 9;
    check(_STM_rIsEmpty(s->id, &empty) == 0 && empty == 1, "empty after the reader took all");
    // The rest-of-chunk flag: 200 bytes left in the chunk, a request for 100 asks for 200.
    n = 16384 - 512 - 200;
    check(STM_Request(wr, 0, &n, &p) == 0, "fill up to 200 before the end");
    STM_Commit(wr, static_cast<uint16_t>(16384 - 512 - 200));
    n = 100;
    // From 512 the rest of the reader's chunk is 15872 bytes, but only 15672 are committed, so the
    // flag makes it wait for the missing 200.
    check(STM_Request(rd, STM_kReqRestOfChunk, &n, &p) == STM_kWouldBlock, "200 not all there yet");
    n = 100;
    check(STM_Request(rd, 0, &n, &p) == 0 && n == 16384 - 512 - 200, "without the flag it is");
    STM_Commit(rd, n);
    n = 100;
    check(STM_Request(rd, 0, &n, &p) == STM_kWouldBlock, "nothing yet");
    n = 300;
    // The reader is at 16184 with 200 bytes left in the chunk, so 300 cannot be had in one run.
    check(STM_Request(rd, 0, &n, &p) == STM_kPastChunk, "past the chunk while the writer is open");
    n = 100;
    check(STM_Request(wr, STM_kReqRestOfChunk, &n, &p) == 0 && n == 200, "rest of chunk");
    // Only 50 of the 200 granted are committed, so the stream ends 50 bytes past the reader; 300
    // is then refused as short and 50 succeeds.
    STM_Commit(wr, 50);
    STM_SetEOF(wr);
    n = 300;
    check(STM_Request(rd, 0, &n, &p) == STM_kShortEnd, "ended with bytes left");
    n = 50;
    check(STM_Request(rd, 0, &n, &p) == 0 && n == 50, "the last bytes");
    STM_Commit(rd, 50);
    n = 1;
    check(STM_Request(rd, 0, &n, &p) == STM_kEnded, "ended with nothing left");
    check(STM_DestroyObject(s) == STM_kEndOpen, "destroy with open ends");
    // Both ids are read before the destroy, as s and wr must not be used after it. Unlike
    // STM_DestroyObject, _STM_rDestroyStream accepts open ends.
    const uint32_t id = s->id;
    const uint32_t wr_id = STM_EndId(wr);
    check(_STM_rDestroyStream(id) == 0, "destroy");
    check(_STM_rDestroyStream(id) == STM_kNotStream, "destroy twice");
    check(STM_FindEndId(wr_id) == nullptr, "a destroyed stream's end is gone");
    // The piece limit and refused directions.
    struct Case {
      uint32_t asked, limit;
    };
    // Sizes above 16384 are cut to it, 100 is raised to 512, and 600 comes down to 512.
    for (const Case c : {Case{4096, 4096}, Case{100000, 16384}, Case{20000, 16384}, Case{600, 512},
                         Case{100, 512}}) {
      PCP_tTransfer t{};
      uint32_t sid = 0, end = 0, size = c.asked;
      check(_STM_rCreateStream(0, &t, &sid, &end, &size) == 0 && size == c.limit,
            "limit for " + std::to_string(c.asked) + " is " + std::to_string(size));
      check(STM_FindEndId(end) != nullptr, "the caller's end");
      OS_Sleep(100);
      _STM_rDestroyStream(sid);
      check(STM_FindEndId(end) == nullptr, "a destroyed stream's end is gone");
    }
    PCP_tTransfer t{};
    uint32_t sid = 0, end = 0, size = 512;
    check(_STM_rCreateStream(1, &t, &sid, &end, &size) == STM_kNotStream, "direction 1");
  };
  w.Run();
  EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails) << " seed " << w.seed();
}

TEST(Stream, AClosedWriterMakesTheSendingThreadSayTerminating) {
  pumptest::PumpWorld w;
  w.network = true;
  struct {
    bool ready = false, closed = false;
    PCP_tTransfer t{};
    uint32_t end = 0;
  } sh;
  std::vector<uint8_t> first, last;
  uint16_t f1 = 9, f2 = 9;
  w.setup.body = [&] {
    while (!sh.ready) OS_Sleep(50);
    uint32_t sid = 0, size = 16384;
    _STM_rCreateStream(0, &sh.t, &sid, &sh.end, &size);
    STM_tEnd* e = STM_FindEndId(sh.end);
    uint16_t n = 512;
    uint8_t* p = nullptr;
    STM_Request(e, 0, &n, &p);
    // Fills the whole chunk after asking for 512, which relies on a fresh writer being granted all
    // 16384, as the first test checks.
    std::memset(p, 'z', 16384);
    STM_Commit(e, 16384);
    // Gives the full chunk time to leave as a piece of its own before the close. The writer is
    // closed without STM_SetEOF, and that is what brings the "TERMINATING" piece.
    OS_Sleep(500);
    STM_CloseEnd(e);
    sh.closed = true;
    while (!w.stop_requested()) OS_Sleep(100);
  };
  w.client = [&] {
    pcppeer::Peer peer;
    ASSERT_EQ(peer.Connect(), 0);
    sh.t = peer.Transfer();
    // Set after sh.t, because the body uses the transfer as soon as it sees this flag.
    sh.ready = true;
    EXPECT_TRUE(peer.ReceivePiece(&first, &f1));
    EXPECT_TRUE(peer.ReceivePiece(&last, &f2));
    peer.Free();
  };
  w.Run();
  EXPECT_EQ(first.size(), 16384u) << "seed " << w.seed();
  EXPECT_EQ(f1, 0);
  // Twelve bytes: the eleven letters and the terminating zero, which is sent too.
  EXPECT_EQ(std::string(last.begin(), last.end()), std::string("TERMINATING", 12));
  EXPECT_EQ(f2, PCP_kEndOfStream | PCP_kNotStreamData);
}

}  // namespace
KV_PROGRAM_END
