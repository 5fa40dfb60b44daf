// The stubs of procedures 0, 1 and 528 through the call routine, against the call routine's
// scripted network library: their bind flags, the connection kept or closed, the result
// decoded from the reply or the call routine's code with bit 15 set, and the last status.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/rpc/rpc_call.h"
#include "common/rpc/tests/rpc_fake_nl.h"
#include "tsiface/adm_conn.h"
#include "tsiface/adm_job.h"

KV_PROGRAM_BEGIN
namespace rpctest {
namespace {

uint8_t g_server[12] = {0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0x02, 0x85, 0x39};

// The request's procedure number (-1 when its header does not decode).
int32_t RequestProcedure(const Bytes& request) { return RequestHeader(request).procedure; }

const Bytes kTime = {0x02, 0x04, 0x5F, 0x5E, 0x10, 0x00};  // 0x5F5E1000 seconds

struct TimeCase {
  const char* what;
  int16_t status;        // of the reply header
  Bytes results;         // after the header
  int16_t want;          // the stub's result
  int16_t last_status;
  uint32_t time;         // when the call succeeded
};

TEST(StubCall, GetSrvrTimeTurnsTheCallIntoItsResult) {
  const TimeCase cases[] = {
      {"the server's clock", 0, Cat({Int(0), kTime}), 0, 0, 0x5F5E1000},
      {"a refusal by the procedure", 0, Cat({Int(1794), Int(0)}), 1794, 0, 0},
      {"a nonzero reply status", 5, Cat({Int(0), kTime}), static_cast<int16_t>(0x8000 | 108),
       108, 0},
      {"a byte after the last result", 0, Cat({Int(0), kTime, Bytes{0x00}}),
       static_cast<int16_t>(0x8000 | 109), 109, 0},
      {"the time missing", 0, Int(0), static_cast<int16_t>(0x8000 | 109), 109, 0},
  };
  for (const TimeCase& k : cases) {
    SCOPED_TRACE(k.what);
    RunWithFake([&] {
      g_script.peer = [&](const Bytes& request) {
        EXPECT_EQ(RequestProcedure(request), ADM_kProcGetSrvrTime);
        return Reply(RequestId(request), k.status, k.results);
      };
      NL_tConnId conn = 7;
      uint32_t time = 0;
      EXPECT_EQ(ADM_GetSrvrTime(&conn, &time), k.want);
      EXPECT_EQ(RPC_GetLastStatus(), k.last_status);
      if (k.last_status == 0) {
        EXPECT_EQ(time, k.time);
      }
      EXPECT_EQ(conn, 7) << "the handle stays";
      EXPECT_EQ(Calls().find("CLOSE"), std::string::npos) << Calls();
    });
  }
}

TEST(StubCall, OpenConnWritesTheNewHandleAndKeepsTheConnection) {
  RunWithFake([&] {
    g_script.open_id = 4;
    g_script.peer = [](const Bytes& request) { return Reply(RequestId(request), 0, Int(0)); };
    NL_tConnId conn = 99;
    EXPECT_EQ(ADM_OpenConn(RPC_tAddrDesc{12, g_server}, &conn), 0);
    EXPECT_EQ(conn, 4);
    EXPECT_EQ(RPC_GetLastStatus(), 0);
    EXPECT_EQ(RequestProcedure(g_log.sent), ADM_kProcOpenConn);
    EXPECT_EQ(g_log.connect_address, Bytes(g_server, g_server + 12));
    EXPECT_EQ(Calls().find("CLOSE"), std::string::npos) << Calls();
  });
  RunWithFake([&] {
    g_script.connect = 0x0703;  // an odd result: the server cannot be reached
    NL_tConnId conn = 99;
    EXPECT_EQ(ADM_OpenConn(RPC_tAddrDesc{12, g_server}, &conn),
              static_cast<int16_t>(0x8000 | 112));
    EXPECT_EQ(RPC_GetLastStatus(), 112);
    // The endpoint that never connected is aborted, not handed to the caller.
    EXPECT_EQ(conn, -1);
    EXPECT_EQ(Calls(), "VERSION, INIT, OPEN, CONNECT 7, ABORT 7");
  });
}

TEST(StubCall, CloseConnClosesAfterTheExchangeEvenWhenItFailed) {
  for (int16_t status : {0, 3}) {
    SCOPED_TRACE(status);
    RunWithFake([&] {
      g_script.peer = [&](const Bytes& request) {
        EXPECT_EQ(RequestProcedure(request), ADM_kProcCloseConn);
        return Reply(RequestId(request), status, Int(0));
      };
      NL_tConnId conn = 7;
      const int16_t want = status == 0 ? 0 : static_cast<int16_t>(0x8000 | 108);
      EXPECT_EQ(ADM_CloseConn(&conn), want);
      EXPECT_NE(Calls().find("CLOSE 7"), std::string::npos) << Calls();
      EXPECT_EQ(conn, 7) << "the caller drops the handle itself";
    });
  }
}

}  // namespace
}  // namespace rpctest
KV_PROGRAM_END
