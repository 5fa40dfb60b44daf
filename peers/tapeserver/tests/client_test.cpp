// The system's RPC client meets the stand-in: a Windows workstation on the other network runs
// NLTRANS (started by NLSTART) and the client program's stubs, which reach the stand-in on the
// file server through the library's handshake, across the server's router. Two independent
// implementations of the handshake, the framing and the message format meet here; what the
// client sees of each scripted fault is what the console would see.
//
// Compiled into the client program's namespace (tsdemo): the stubs, the call routine and the
// import layer are that program's copies.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/rpc/rpc_call.h"
#include "netlib/nlimport/nlimport.h"
#include "netlib/nlstart/install.h"
#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/tests/fixture.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"
#include "tsiface/adm_conn.h"
#include "tsiface/adm_job.h"
#include "tsiface/demo/tsdemo.h"

KV_PROGRAM_BEGIN
namespace {

using tapeserver::ArrivalFault;
using tapeserver::CallFault;
using tapeserver::CallLogEntry;
using tapeserver::ReplyFault;
using tapeserver::TapeServer;
using tapeserver::testing::kNet2;

constexpr int16_t kFailed = static_cast<int16_t>(RPC_kRemoteFailure);
constexpr int32_t kDetailPeerTerminated = 201;   // NLTRANS: the receive saw the peer's termination

int16_t Failed(int16_t code) { return static_cast<int16_t>(kFailed | code); }

class ClientTest : public tapeserver::testing::StandInWorld {
 protected:
  void StartStandIn() {
    ts_ = std::make_unique<TapeServer>(inet_, *server_);
    ASSERT_TRUE(ts_->ok()) << ts_->status();
  }
  void TearDown() override { ts_.reset(); }

  // Runs `body` as a Windows task on a workstation of the second network, once WIN.INI's
  // load= line has had NLSTART start the network library there; the task leaves the library
  // (NL_RESET) and Windows ends afterwards.
  void AsClient(const std::function<void()>& body) { AsClients({body}); }

  // The same on one workstation per body, all at once: Windows workstations booted from DOS
  // with the network library installed, AUTOEXEC.BAT starting WIN.
  void AsClients(const std::vector<std::function<void()>>& bodies) {
    size_t done = 0;
    for (size_t i = 0; i < bodies.size(); ++i) {
      boot::WindowsWorkstationSettings s = netlib::NetworkLibraryWorkstation();
      s.dos.name = "ws" + std::to_string(i + 1);
      s.dos.network = kNet2;
      s.dos.node = 0x00001B00C001 + i;
      const std::function<void()>* body = &bodies[i];
      s.win.on_started = [&done, body] {
        Session(*body);
        if (win::SessionRunning()) win::EndSession();
        ++done;
      };
      AddMachine(s);
    }
    world_.RunUntil([&] { return done == bodies.size(); }, world_.Now() + sim::Sec(7200));
    ASSERT_EQ(done, bodies.size()) << "a client's session did not end";
  }

  // On WIN's operator, once WIN.INI's load= line has started NLSTART.
  static void Session(const std::function<void()>& body) {
    const std::vector<win::StartedProgram>& started = win::LastWinRun().started;
    ASSERT_FALSE(started.empty());
    ASSERT_GT(started[0].result, 32u) << "NLSTART did not start";
    ASSERT_TRUE(win::WaitFromOutside([] { return win::FindWindow("NLSTART", nullptr) != 0; }, sim::Sec(30)));
    bool ended = false;
    win::StartTask("client", [&] {
      body();
      NL_RESET();
      ended = true;
    });
    EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(3600)));
    EXPECT_TRUE(win::ExitWindows());
  }

  // On one client: finds the stand-in, opens a connection (its result in *open), runs `body`
  // on it when that succeeded and closes it (the result in *close).
  void OverConnection(int16_t* open, int16_t* close,
                      const std::function<void(NL_tConnId& conn)>& body) {
    AsClient([&] {
      uint8_t address[12];
      if (!Find(address)) return;
      NL_tConnId conn = -1;
      *open = ADM_OpenConn(RPC_tAddrDesc{12, address}, &conn);
      if (*open != 0) return;
      body(conn);
      *close = ADM_CloseConn(&conn);
    });
  }

  // The stand-in's address as the client's bindery lookup gives it (on the client's task).
  static bool Find(uint8_t address[12]) {
    char name[48] = {};
    const int r = TSDEMO_FindTapeServer(address, name);
    EXPECT_EQ(r, 0) << "the Tape Server was not found";
    return r == 0;
  }

  std::unique_ptr<TapeServer> ts_;
};

std::string Hex(const uint8_t* b, size_t n) {
  return tapeserver::testing::Hex(tapeserver::testing::Bytes(b, b + n));
}

// The network library's error detail of the calling task.
int32_t Detail() {
  int32_t d = 0;
  EXPECT_EQ(NL_GETERROR(&d), NL_kOk);
  return d;
}

// An endpoint that is no longer in use cannot be aborted.
bool EndpointGone(NL_tConnId id) { return (NL_ABORT(id) & 1) != 0; }

TEST_F(ClientTest, TheClientFindsTheStandInAndOpensAsksTheTimeAndClosesOnOneConnection) {
  StartStandIn();
  uint8_t address[12] = {};
  char name[48] = {};
  int find = -1;
  int16_t open = -1, time_result = -1, close = -1, reopen = -1, reclose = -1;
  NL_tConnId conn = -1, second = -1;
  uint32_t seconds = 0;
  bool gone = false;
  AsClient([&] {
    find = TSDEMO_FindTapeServer(address, name);
    if (find != 0) return;
    open = ADM_OpenConn(RPC_tAddrDesc{12, address}, &conn);
    time_result = ADM_GetSrvrTime(&conn, &seconds);
    close = ADM_CloseConn(&conn);
    gone = EndpointGone(conn);
    // A second connection: the ids go on from the program's counter.
    reopen = ADM_OpenConn(RPC_tAddrDesc{12, address}, &second);
    reclose = ADM_CloseConn(&second);
  });
  ASSERT_EQ(find, 0);
  EXPECT_STREQ(name, "KVSERVER_0120_TAPE");
  // The stand-in's network and node (the file server's first port), then socket 85 39.
  EXPECT_EQ(Hex(address, 12), "00 00 00 10 00 00 1B 00 00 01 85 39");
  EXPECT_EQ(open, 0);
  EXPECT_GE(conn, 0);
  EXPECT_EQ(time_result, 0);
  EXPECT_EQ(close, 0);
  EXPECT_TRUE(gone) << "the client's endpoint is closed after ADM_CloseConn";
  EXPECT_EQ(reopen, 0);
  EXPECT_EQ(second, conn) << "the closed endpoint's row is taken again";
  EXPECT_EQ(reclose, 0);

  struct Want {
    uint32_t connection;
    int32_t tid;
    int16_t procedure;
  };
  const Want want[] = {{1, 1, 0}, {1, 2, 528}, {1, 3, 1}, {2, 4, 0}, {2, 5, 1}};
  const std::vector<CallLogEntry>& log = ts_->log().entries();
  ASSERT_EQ(log.size(), std::size(want)) << ts_->LogText();
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].connection, want[i].connection);
    EXPECT_EQ(log[i].transaction_id, want[i].tid);
    EXPECT_EQ(log[i].procedure, want[i].procedure);
    EXPECT_TRUE(log[i].ran);
    EXPECT_EQ(log[i].status, 0);
    EXPECT_EQ(log[i].result, 0);
  }
  // The time the client decoded is the one the stand-in sent.
  ASSERT_EQ(log[1].outputs.size(), 1u);
  EXPECT_EQ(log[1].outputs[0].value, std::to_string(seconds));
  EXPECT_GE(seconds, world_.config().epoch_unix_s);
  EXPECT_TRUE(ts_->attached().empty());
  EXPECT_EQ(ts_->endpoint().counters().accepted, 2u);
  EXPECT_EQ(ts_->endpoint().open_connections(), 0u) << "the client's closes ended both";
}

TEST_F(ClientTest, ReplyFaultsReachTheStubsAsTheCallRoutineCodesAndTheConnectionGoesOn) {
  StartStandIn();
  struct Case {
    const char* what;
    CallFault fault;
    int16_t result;        // of ADM_GetSrvrTime
    int16_t last_status;
  };
  const int16_t time = tapeserver::kProcGetSrvrTime;
  const std::vector<Case> cases = {
      {"a newer transaction id: decoded", {ReplyFault::kTransactionId, 30000, time}, 0, 0},
      {"an older transaction id: decoded", {ReplyFault::kTransactionId, 1, time}, 0, 0},
      {"transaction id 0: decoded", {ReplyFault::kZeroTransactionId, 0, time}, 0, 0},
      {"a nonzero status", {ReplyFault::kStatus, 110, time}, Failed(108), 108},
      {"the header one byte short", {ReplyFault::kShortHeader, 0, time}, Failed(105), 105},
      {"a byte after the results", {ReplyFault::kTrailingBytes, 1, time}, Failed(109), 109},
      {"64,512 bytes: taken whole, the padding is left over", {ReplyFault::kOversize, 64512, time},
       Failed(109), 109},
      {"64,513 bytes: too long", {ReplyFault::kOversize, 64513, time}, Failed(104), 104},
      {"a delay of 5 s", {ReplyFault::kNone, 0, time, 91}, 0, 0},
  };
  // Each faulted call is followed by a clean one on the same connection.
  for (const Case& k : cases) {
    ts_->ScriptCall(k.fault);
    ts_->ScriptCall({ReplyFault::kNone, 0, time});
  }
  struct Seen {
    int16_t result = -1, last_status = -1, next = -1;
    uint32_t seconds = 0, next_seconds = 0;
    win::DWORD ms = 0;
  };
  std::vector<Seen> seen(cases.size());
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    for (Seen& s : seen) {
      const win::DWORD start = win::GetTickCount();
      s.result = ADM_GetSrvrTime(&conn, &s.seconds);
      s.last_status = RPC_GetLastStatus();
      s.ms = win::GetTickCount() - start;
      s.next = ADM_GetSrvrTime(&conn, &s.next_seconds);
    }
  });
  ASSERT_EQ(open, 0);
  EXPECT_EQ(close, 0);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    const Seen& s = seen[i];
    SCOPED_TRACE(k.what);
    EXPECT_EQ(s.result, k.result);
    EXPECT_EQ(s.last_status, k.last_status);
    if (k.result == 0) {
      EXPECT_GE(s.seconds, world_.config().epoch_unix_s) << "the reply was decoded";
    }
    EXPECT_EQ(s.next, 0) << "nothing of the faulted reply stays on the connection";
    EXPECT_GE(s.next_seconds, world_.config().epoch_unix_s);
    if (k.fault.delay_ticks) {
      EXPECT_GE(s.ms, k.fault.delay_ticks * 1000 / 19) << "the reply came after the delay";
    }
  }
  // One connection throughout: open, two calls per case, close.
  const std::vector<CallLogEntry>& log = ts_->log().entries();
  ASSERT_EQ(log.size(), 2 * cases.size() + 2) << ts_->LogText();
  for (const CallLogEntry& e : log) EXPECT_EQ(e.connection, 1u);
  EXPECT_EQ(ts_->endpoint().counters().accepted, 1u);
}

TEST_F(ClientTest, ATerminationInsteadOfAReplyFailsTheCallAndKeepsTheReceivesDetail) {
  StartStandIn();
  ts_->ScriptCall({ReplyFault::kTerminate, 0, tapeserver::kProcGetSrvrTime});
  ts_->ScriptCall({ReplyFault::kTerminate, 0, tapeserver::kProcCloseConn});
  int16_t open = -1, time_result = -1, late_close = -1, open2 = -1, close2 = -1;
  int32_t time_detail = 0, close2_detail = 0;
  bool gone = false, gone2 = false;
  AsClient([&] {
    uint8_t address[12];
    if (!Find(address)) return;
    NL_tConnId conn = -1;
    uint32_t seconds = 0;
    open = ADM_OpenConn(RPC_tAddrDesc{12, address}, &conn);
    time_result = ADM_GetSrvrTime(&conn, &seconds);
    time_detail = Detail();
    // The server has dropped the connection: closing still ends the local endpoint.
    late_close = ADM_CloseConn(&conn);
    gone = EndpointGone(conn);
    // Terminated instead of the reply to ADM_CloseConn: the close that follows the failure
    // does not replace its code or its detail.
    NL_tConnId conn2 = -1;
    open2 = ADM_OpenConn(RPC_tAddrDesc{12, address}, &conn2);
    close2 = ADM_CloseConn(&conn2);
    close2_detail = Detail();
    gone2 = EndpointGone(conn2);
  });
  EXPECT_EQ(open, 0);
  EXPECT_EQ(time_result, Failed(104));
  EXPECT_EQ(time_detail, kDetailPeerTerminated);
  EXPECT_EQ(late_close, Failed(103)) << "the request cannot be sent on a terminated connection";
  EXPECT_TRUE(gone);
  EXPECT_EQ(open2, 0);
  EXPECT_EQ(close2, Failed(104));
  EXPECT_EQ(close2_detail, kDetailPeerTerminated);
  EXPECT_TRUE(gone2);
  const std::string text = ts_->LogText();
  EXPECT_NE(text.find("proc 528 ADM_GetSrvrTime() -> 0 time="), std::string::npos) << text;
  EXPECT_NE(text.find("fault: terminated instead of replying"), std::string::npos) << text;
  // The id of the close that could not be sent was taken all the same.
  std::vector<int32_t> tids;
  for (const CallLogEntry& e : ts_->log().entries()) tids.push_back(e.transaction_id);
  EXPECT_EQ(tids, (std::vector<int32_t>{1, 2, 4, 5}));
  // The stand-in's own terminations end both connections once their acknowledgements are in.
  world_.RunUntil([&] { return ts_->endpoint().open_connections() == 0; }, world_.Now() + sim::Sec(30));
  EXPECT_EQ(ts_->endpoint().open_connections(), 0u);
}

TEST_F(ClientTest, AProcedureTheStandInDoesNotServeFailsWith108AndTheConnectionEnds) {
  StartStandIn();
  int16_t open = -1, unknown = -1, after = -1;
  AsClient([&] {
    uint8_t address[12];
    if (!Find(address)) return;
    NL_tConnId conn = -1;
    open = ADM_OpenConn(RPC_tAddrDesc{12, address}, &conn);
    // Procedure 777 with the elements of procedure 0 (none asked, one result expected).
    int16_t result = 0;
    ADM_OpenConnArgs args{&result};
    unknown = RPC_ClientCall(RPC_kBindHandleKeep, RPC_BindByHandle(conn), 777, "unknown",
                             ADM_OpenConnEncWrap, ADM_OpenConnDecWrap, &args, &conn);
    uint32_t seconds = 0;
    after = ADM_GetSrvrTime(&conn, &seconds);
    ADM_CloseConn(&conn);
  });
  EXPECT_EQ(open, 0);
  EXPECT_EQ(unknown, RPC_kServerStatus);
  EXPECT_EQ(after, Failed(103)) << "the stand-in ended the connection after its answer";
  const std::vector<CallLogEntry>& log = ts_->log().entries();
  ASSERT_EQ(log.size(), 2u) << ts_->LogText();
  EXPECT_EQ(log[1].procedure, 777);
  EXPECT_EQ(log[1].status, tapeserver::kStatusNoProcedure);
  EXPECT_EQ(log[1].transaction_id, 2);
}

TEST_F(ClientTest, RefusedAndIgnoredArrivalsFailTheOpenWith112AndLeaveNoEndpoint) {
  StartStandIn();
  ts_->ScriptArrival(ArrivalFault::kRefuse);
  ts_->ScriptArrival(ArrivalFault::kIgnore);
  ts_->ScriptArrival(ArrivalFault::kDelay, 91);
  struct Seen {
    int16_t result = -1;
    NL_tConnId conn = -2;
    win::DWORD ms = 0;
  };
  Seen refused, ignored, delayed;
  int16_t close = -1;
  AsClient([&] {
    uint8_t address[12];
    if (!Find(address)) return;
    for (Seen* s : {&refused, &ignored, &delayed}) {
      const win::DWORD start = win::GetTickCount();
      s->result = ADM_OpenConn(RPC_tAddrDesc{12, address}, &s->conn);
      s->ms = win::GetTickCount() - start;
    }
    if (delayed.result == 0) close = ADM_CloseConn(&delayed.conn);
  });
  EXPECT_EQ(refused.result, Failed(112));
  EXPECT_EQ(refused.conn, -1) << "the endpoint that could not connect was aborted";
  EXPECT_EQ(ignored.result, Failed(112));
  EXPECT_EQ(ignored.conn, -1);
  // The library waits its connect time (60 s) for the socket message that never comes.
  EXPECT_GE(ignored.ms, 60000u);
  EXPECT_EQ(delayed.result, 0);
  EXPECT_EQ(delayed.conn, 0) << "the failed opens gave their endpoints back: the first row is free";
  EXPECT_GE(delayed.ms, 91u * 1000 / 19);
  EXPECT_EQ(close, 0);
  // Only the connection that got in made calls.
  const std::vector<CallLogEntry>& log = ts_->log().entries();
  ASSERT_EQ(log.size(), 2u) << ts_->LogText();
  EXPECT_EQ(log[0].procedure, tapeserver::kProcOpenConn);
  // The client's transaction ids start with the first call that reached the server.
  EXPECT_EQ(log[0].transaction_id, 1);
  EXPECT_EQ(ts_->endpoint().counters().refused, 1u);
  EXPECT_EQ(ts_->endpoint().counters().ignored, 1u);
  EXPECT_EQ(ts_->endpoint().counters().accepted, 1u);
}

TEST_F(ClientTest, TwoClientsAtOnceEachGetTheirOwnConnectionAndTheirOwnIds) {
  StartStandIn();
  constexpr int kClients = 2;
  int16_t results[kClients][3];
  std::vector<std::function<void()>> bodies;
  for (int i = 0; i < kClients; ++i) {
    bodies.push_back([&results, i] {
      int16_t* r = results[i];
      r[0] = r[1] = r[2] = -1;
      uint8_t address[12];
      if (!Find(address)) return;
      NL_tConnId conn = -1;
      uint32_t seconds = 0;
      r[0] = ADM_OpenConn(RPC_tAddrDesc{12, address}, &conn);
      r[1] = ADM_GetSrvrTime(&conn, &seconds);
      r[2] = ADM_CloseConn(&conn);
    });
  }
  AsClients(bodies);
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i][0], 0);
    EXPECT_EQ(results[i][1], 0);
    EXPECT_EQ(results[i][2], 0);
  }
  // Each connection carries one client's calls, ids 1, 2 and 3 of that workstation's program.
  std::map<uint32_t, std::vector<std::pair<int32_t, int16_t>>> by_connection;
  for (const CallLogEntry& e : ts_->log().entries()) {
    EXPECT_TRUE(e.ran);
    by_connection[e.connection].push_back({e.transaction_id, e.procedure});
  }
  ASSERT_EQ(by_connection.size(), static_cast<size_t>(kClients)) << ts_->LogText();
  const std::vector<std::pair<int32_t, int16_t>> want = {{1, 0}, {2, 528}, {3, 1}};
  for (const auto& [number, calls] : by_connection) EXPECT_EQ(calls, want) << "connection " << number;
  EXPECT_EQ(ts_->endpoint().counters().accepted, static_cast<uint64_t>(kClients));
}

TEST_F(ClientTest, CallsGetThroughALossyNetworkWithDuplicatesAndReordering) {
  StartStandIn();
  ASSERT_EQ(inet_.SetFaults(kNet2, {.drop = 0.05, .duplicate = 0.05, .reorder = 0.05}),
            net::Status::kOk);
  constexpr int kCalls = 20;
  // A reply too long for the client in the middle: drained under loss, the connection goes on.
  ts_->ScriptCall({ReplyFault::kNone, 0, tapeserver::kProcGetSrvrTime});
  ts_->ScriptCall({ReplyFault::kOversize, 64513, tapeserver::kProcGetSrvrTime});
  std::vector<int16_t> results;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    for (int i = 0; i < kCalls; ++i) {
      uint32_t seconds = 0;
      results.push_back(ADM_GetSrvrTime(&conn, &seconds));
    }
  });
  EXPECT_EQ(open, 0);
  ASSERT_EQ(results.size(), static_cast<size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(results[i], i == 1 ? Failed(104) : 0) << i;
  EXPECT_EQ(close, 0);
  const std::vector<CallLogEntry>& log = ts_->log().entries();
  ASSERT_EQ(log.size(), static_cast<size_t>(kCalls + 2)) << ts_->LogText();
  for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].transaction_id, static_cast<int32_t>(i + 1));
  EXPECT_GT(inet_.NetworkCounters(kNet2)->dropped_fault, 0u);
}

}  // namespace
KV_PROGRAM_END
