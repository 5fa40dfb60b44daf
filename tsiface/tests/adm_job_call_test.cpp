// Procedures 500 to 543 through the call routine, against its scripted network library: the
// character result of 518 on a failed call, and the three transfers of job records in several
// parts, with a part failing in the middle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/rpc/rpc_call.h"
#include "common/rpc/tests/rpc_fake_nl.h"
#include "tsiface/adm_job.h"

// Plays the server's side of the job calls and checks which requests the client sends and what
// each call hands back. Inside RunWithFake a test sets a peer function, which gets each request
// and returns the reply bytes. TransferPeer answers by procedure number, keeps the list of numbers
// it saw and counts parts, so submit, replace and read each need a fresh one. Sequence turns that
// list into text to compare with the expected order.
KV_PROGRAM_BEGIN
namespace rpctest {
namespace {

int32_t Procedure(const Bytes& request) { return RequestHeader(request).procedure; }

// The result is a character with no room for an error code, so a failed call gives 0 and only the
// last status tells why: 108 for the reply status, 109 for results that do not decode.
TEST(JobCall, UseLocalExclusionIsNoWhenTheCallFails) {
  struct Case {
    const char* what;
    int16_t status;
    Bytes results;
    char want;
    int16_t last_status;
  };
  const Case cases[] = {
      {"the server's character", 0, Bytes{0x16, 0x01, 0x59}, 'Y', 0},
      {"a nonzero reply status", 4, Bytes{0x16, 0x01, 0x59}, 0, 108},
      {"a 16-bit result instead of the character", 0, Int(1), 0, 109},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RunWithFake([&] {
      g_script.peer = [&](const Bytes& request) {
        EXPECT_EQ(Procedure(request), 518);
        return Reply(RequestId(request), k.status, k.results);
      };
      NL_tConnId conn = 3;
      EXPECT_EQ(ADM_UseLocalExclusion(&conn), k.want);
      EXPECT_EQ(RPC_GetLastStatus(), k.last_status);
    });
  }
}

// A peer that answers each procedure with the result the test gives for its n-th call and
// the elements of the procedure's row.
struct TransferPeer {
  std::vector<int32_t> procedures;
  // Counted from 0; -1 matches no part, because `parts` starts at 0 and only grows.
  int16_t fail_part = -1;      // index of the part answered with `part_result`
  int16_t part_result = 0;
  int16_t end_result = 0;
  int parts = 0;

  Bytes Answer(const Bytes& request) {
    const int32_t p = Procedure(request);
    procedures.push_back(p);
    const int32_t id = RequestId(request);
    switch (p) {
      case 535: case 541: return Reply(id, 0, Cat({Int(0), Int(40)}));         // handle 40
      case 538: return Reply(id, 0, Cat({Int(0), Int(3), Int(99), Int(40)}));  // 3 records
      case 537: {
        // The old value of `parts` is compared before it is raised: with fail_part 1 the first
        // part compares 0 and passes, the second compares 1 and fails.
        const bool fail = parts++ == fail_part;
        return Reply(id, 0, Int(fail ? part_result : 0));
      }
      case 539: {
        const bool fail = parts++ == fail_part;
        // A refused part still carries a whole record, so the reply decodes and the client sees
        // part_result instead of a decoding error.
        if (fail) return Reply(id, 0, Cat({Int(part_result), EmptyJob()}));
        return Reply(id, 0, Cat({Int(0), EmptyJob()}));
      }
      case 536: return Reply(id, 0, Cat({Int(end_result), Int(end_result == 0 ? 12 : 0)}));
      case 540: case 542: return Reply(id, 0, Int(end_result));
    }
    return Reply(id, 0, Int(-1));
  }

  // A job record of zeros, written with the record's own codec (its bytes are guarded by
  // the record tests).
  static Bytes EmptyJob() {
    // The encoder leaves `c` just past its last byte, so the record is b.data up to `c`. It is
    // copied out before the buffer's block is freed.
    JBM_tJobInfo job{};
    RPC_tBuffer b{};
    RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
    b.context = nullptr;
    uint8_t* c = nullptr;
    EXPECT_EQ(JBM_EncodeJobInfo(&b, &job, &c), 0);
    Bytes out(b.data, c);
    RPC_Free(b.data, RPC_kTagBuffer);
    return out;
  }
};

std::string Sequence(const std::vector<int32_t>& p) {
  std::string s;
  for (int32_t n : p) s += (s.empty() ? "" : " ") + std::to_string(n);
  return s;
}

TEST(JobCall, TransfersStopAtTheFirstFailingPartAndStillEnd) {
  JBM_tJobInfo records[3] = {};
  struct Case {
    const char* what;
    int16_t fail_part, part_result, end_result;
    const char* submit_calls;   // 535, parts, 536
    int16_t submit_outcome;
    const char* read_calls;     // 538, parts, 540
    int16_t read_outcome;
  };
  // A refused End fails a submit or replace with 1794, but a read whose parts all arrived still
  // returns 0. A refused part gives 1831 and the End is sent all the same.
  const Case cases[] = {
      {"every part taken", -1, 0, 0, "535 537 537 537 536", 0, "538 539 539 539 540", 0},
      {"the second part refused", 1, 1831, 0, "535 537 537 536", 1831, "538 539 539 540", 1831},
      {"the End refused", -1, 0, 1794, "535 537 537 537 536", 1794, "538 539 539 539 540", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TransferPeer submit{{}, k.fail_part, k.part_result, k.end_result};
    RunWithFake([&] {
      g_script.peer = [&](const Bytes& r) { return submit.Answer(r); };
      NL_tConnId conn = 2;
      uint32_t job = 0;
      EXPECT_EQ(ADM_SubmitJobRecords(&conn, records, 3, 0, &job), k.submit_outcome);
      if (k.submit_outcome == 0) EXPECT_EQ(job, 12u);
    });
    EXPECT_EQ(Sequence(submit.procedures), k.submit_calls);

    TransferPeer replace{{}, k.fail_part, k.part_result, k.end_result};
    RunWithFake([&] {
      g_script.peer = [&](const Bytes& r) { return replace.Answer(r); };
      NL_tConnId conn = 2;
      EXPECT_EQ(ADM_ReplaceJobRecords(&conn, 5, records, 3, 99), k.submit_outcome);
    });
    std::string want = k.submit_calls;
    // Replace differs from submit only in its first and last procedure, each three digits long:
    // "535 537 537 536" becomes "541 537 537 542".
    want.replace(0, 3, "541");
    want.replace(want.size() - 3, 3, "542");
    EXPECT_EQ(Sequence(replace.procedures), want);

    TransferPeer read{{}, k.fail_part, k.part_result, k.end_result};
    RunWithFake([&] {
      g_script.peer = [&](const Bytes& r) { return read.Answer(r); };
      NL_tConnId conn = 2;
      JBM_tJobInfo* got = nullptr;
      uint32_t count = 0, kept = 0;
      EXPECT_EQ(ADM_ReadJobRecords(&conn, 5, &got, &count, &kept), k.read_outcome);
      // Both values come from the reply to 538, so they are set even when a later part fails.
      EXPECT_EQ(count, 3u);
      EXPECT_EQ(kept, 99u);
      RPC_Free(got, RPC_kTagUserData);
    });
    EXPECT_EQ(Sequence(read.procedures), k.read_calls);
  }
}

// At 446 bytes a record, the size used by the 2510 test, 0x00930000 records need 4296671232 bytes.
// That is just over 2^32, and a 32-bit product would wrap to 1703936.
TEST(JobCall, ACountBeyondMemoryIsTheClientsOwnOutOfMemoryAndStillEnds) {
  for (const uint32_t count : {0x00930000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    std::vector<int32_t> calls;
    RunWithFake([&] {
      g_script.peer = [&](const Bytes& r) {
        calls.push_back(Procedure(r));
        // The count is written as five bytes with a leading zero, because these integers are
        // signed and 0xFFFFFFFF in four bytes would read as -1.
        if (Procedure(r) == 538) return Reply(RequestId(r), 0, Cat({Int(0), Bytes{0x02, 0x05, 0x00, static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)}, Int(1), Int(40)}));
        return Reply(RequestId(r), 0, Int(0));
      };
      NL_tConnId conn = 2;
      JBM_tJobInfo* got = nullptr;
      uint32_t n = 0, kept = 0;
      EXPECT_EQ(ADM_ReadJobRecords(&conn, 5, &got, &n, &kept), ADM_kNoMemory);
      EXPECT_EQ(got, nullptr);
    });
    // 538 has already begun the transfer, so 540 must follow although no part was asked for.
    EXPECT_EQ(Sequence(calls), "538 540");
  }
}

TEST(JobCall, AFailedBeginSendsNothingMore) {
  std::vector<int32_t> calls;
  RunWithFake([&] {
    g_script.peer = [&](const Bytes& r) {
      calls.push_back(Procedure(r));
      // A refused Begin gives no handle to continue with, so neither a part nor an End may follow.
      return Reply(RequestId(r), 0, Cat({Int(1794), Int(0)}));
    };
    NL_tConnId conn = 2;
    JBM_tJobInfo one{};
    uint32_t job = 0;
    EXPECT_EQ(ADM_SubmitJobRecords(&conn, &one, 1, 0, &job), 1794);
  });
  EXPECT_EQ(Sequence(calls), "535");
}

}  // namespace
}  // namespace rpctest
KV_PROGRAM_END
