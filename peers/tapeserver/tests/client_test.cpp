// The system's RPC client meets the stand-in: a Windows workstation on the other network runs
// NLTRANS (started by NLSTART) and the client program's stubs, which reach the stand-in on the
// file server through the library's handshake, across the server's router. Two independent
// implementations of the handshake, the framing and the message format meet here; what the
// client sees of each scripted fault is what the console would see.
//
// Compiled into the client program's namespace (tsdemo): the stubs, the call routine and the
// import layer are that program's copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/rpc/rpc_call.h"
#include "netlib/nlimport/nlimport.h"
#include "netlib/nlstart/install.h"
#include "peers/tapeserver/station_wire.h"
#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/tests/client_world.h"
#include "peers/tapeserver/tests/fixture.h"
#include "platform/net/ipx_wire.h"
#include "platform/netware/server/bindery.h"
#include "platform/netware/server/sap_wire.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"
#include "tsiface/adm_browse.h"
#include "tsiface/adm_conn.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_records.h"
#include "tsiface/adm_sets.h"
#include "tsiface/demo/tsdemo.h"

// Drives the client program's ADM_ stubs against the scripted tape server and checks both ends of
// each exchange. A typical test starts the server, seeds its store or scripts faults, runs a
// client body through AsClient or OverConnection, and judges the collected results afterwards on
// the test side. Results leave the body through captured variables that start at values a
// successful call would not leave, so a step that was skipped shows up. The server's call log,
// reached through ts_, is the second witness: its connection numbers, transaction ids and
// procedure numbers show what really arrived. Seeding and scripting come before the client runs,
// because the scripts are used up in the order in which calls or arrivals come in.
KV_PROGRAM_BEGIN
namespace {

// Adapts a raw pointer and length to the fixture's Hex, which takes a byte vector. The bytes are
// copied into a temporary, so the caller's buffer may be reused at once; n must not exceed what b
// points to.
std::string Hex(const uint8_t* b, size_t n) {
  return tapeserver::testing::Hex(tapeserver::testing::Bytes(b, b + n));
}

// The network library's error detail of the calling task.
int32_t Detail() {
  // Starts at 0 and is filled by NL_GETERROR. Call this straight after the call under test, inside
  // the client body, since the detail belongs to the calling task. The check is EXPECT and not
  // ASSERT because ASSERT cannot be used in a function that returns a value.
  int32_t d = 0;
  EXPECT_EQ(NL_GETERROR(&d), NL_kOk);
  return d;
}

// An endpoint that is no longer in use cannot be aborted.
bool EndpointGone(NL_tConnId id) { return (NL_ABORT(id) & 1) != 0; }

// Runs the whole plain path twice and compares three views of it: the stubs' results, the server's
// call log and the server's endpoint counters. The second open and close show which numbers
// restart with a new connection and which go on.
TEST_F(ClientTest, TheClientFindsTheStandInAndOpensAsksTheTimeAndClosesOnOneConnection) {
  StartStandIn();
  uint8_t address[12] = {};
  char name[48] = {};
  int find = -1;
  int16_t open = -1, time_result = -1, close = -1, reopen = -1, reclose = -1;
  NL_tConnId conn = -1, second = -1;
  uint32_t seconds = 0;
  bool gone = false;
  // The body captures by reference and checks nothing itself. If the server is not found it
  // returns early, and the ASSERT on find below stops the test before the address and the ids are
  // looked at.
  AsClient([&] {
    find = TSDEMO_FindTapeServer(address, name);
    if (find != 0) return;
    open = ADM_OpenConn(RPC_tAddrDesc{12, address}, &conn);
    time_result = ADM_GetSrvrTime(&conn, &seconds);
    close = ADM_CloseConn(&conn);
    // NL_ABORT is used as a probe here. It has to come after ADM_CloseConn, because on an endpoint
    // still in use the same call would end the connection instead of merely reporting on it.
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
  // Holds only because the first endpoint was closed before the second open. With both open at
  // once the ids would have to differ.
  EXPECT_EQ(second, conn) << "the closed endpoint's row is taken again";
  EXPECT_EQ(reclose, 0);

  // One expected log line: the server's connection number, the client's transaction id and the
  // procedure called.
  struct Want {
    uint32_t connection;
    int32_t tid;
    int16_t procedure;
  };
  // The connection number goes from 1 to 2 at the second open, while the transaction ids run on
  // from 3 to 4, since they count the program's calls and not those of one connection. Procedure 0
  // is the open, 528 the time and 1 the close.
  const Want want[] = {{1, 1, 0}, {1, 2, 528}, {1, 3, 1}, {2, 4, 0}, {2, 5, 1}};
  const std::vector<CallLogEntry>& log = ts_->log().entries();
  // ASSERT, because the loop below indexes want by the log's position; a longer log would read
  // past the end of the array.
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
  // The log keeps outputs as text, so the client's number is turned into decimal for the
  // comparison. Equality here shows that the value survived encoding, transport and decoding
  // unchanged.
  EXPECT_EQ(log[1].outputs[0].value, std::to_string(seconds));
  // A lower bound and not an exact value: the simulated clock starts at the configured epoch and
  // has moved on by the time the call is served.
  EXPECT_GE(seconds, world_.config().epoch_unix_s);
  EXPECT_TRUE(ts_->attached().empty());
  EXPECT_EQ(ts_->endpoint().counters().accepted, 2u);
  EXPECT_EQ(ts_->endpoint().open_connections(), 0u) << "the client's closes ended both";
}

// Plays nine reply faults over a single connection and puts an unfaulted call after each. The
// first result shows how the stub reports the fault, the second that leftovers of the bad reply
// were cleared away before the next one was read.
TEST_F(ClientTest, ReplyFaultsReachTheStubsAsTheCallRoutineCodesAndTheConnectionGoesOn) {
  StartStandIn();
  // One scripted fault and what the client must report for it. The two numbers differ in form:
  // result is what the stub returns, through Failed() for errors, while last_status is the bare
  // code that RPC_GetLastStatus gives.
  struct Case {
    const char* what;
    CallFault fault;
    int16_t result;        // of ADM_GetSrvrTime
    int16_t last_status;
  };
  // The scripts name this procedure, so the open and the close around the body do not use any of
  // them up.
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
    // The pair keeps script and calls in step: the faulted entry goes to the first call of a case
    // and the kNone entry to the second. Leaving out the clean entry would move the next case's
    // fault onto this case's follow-up call.
    ts_->ScriptCall(k.fault);
    ts_->ScriptCall({ReplyFault::kNone, 0, time});
  }
  // What the client saw for one case: the faulted call, its duration in milliseconds, and the
  // clean call after it. The -1 values mark a call that did not run.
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
      // Has to be read before the next stub call, which would set a new last status.
      s.last_status = RPC_GetLastStatus();
      // Taken before the follow-up call, so that the time covers the faulted call alone. Both
      // operands are unsigned, so the difference stays right even if the tick count wraps between
      // them.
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
      // The delay is given in PC timer ticks of about 18.2 a second, so 91 ticks are about 5 s.
      // Dividing by 19 gives a bound slightly below that: 91 * 1000 / 19 = 4789 ms, which leaves
      // room for rounding of the tick count.
      EXPECT_GE(s.ms, k.fault.delay_ticks * 1000 / 19) << "the reply came after the delay";
    }
  }
  // One connection throughout: open, two calls per case, close.
  const std::vector<CallLogEntry>& log = ts_->log().entries();
  // Nine cases of two calls plus the open and the close make 20 entries. A repeated or lost call
  // would change the number even if the client's results looked right.
  ASSERT_EQ(log.size(), 2 * cases.size() + 2) << ts_->LogText();
  for (const CallLogEntry& e : log) EXPECT_EQ(e.connection, 1u);
  EXPECT_EQ(ts_->endpoint().counters().accepted, 1u);
}

// Covers a connection that ends while a reply is awaited, once in an ordinary call and once in the
// close itself. In both cases the first failure's code and detail must survive the clean-up that
// follows.
TEST_F(ClientTest, ATerminationInsteadOfAReplyFailsTheCallAndKeepsTheReceivesDetail) {
  StartStandIn();
  ts_->ScriptCall({ReplyFault::kTerminate, 0, tapeserver::kProcGetSrvrTime});
  // This entry waits for a close that reaches the server. The late close of the first connection
  // fails before it is sent, so the entry is used by the second connection's close.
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
    // Read before ADM_CloseConn, whose own failure on the dead connection could leave a different
    // detail.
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
  // The result and the time in the log line show that the procedure did run on the server; the
  // termination took the place of the reply and not of the work. A client that gets code 104
  // therefore cannot conclude that nothing was done.
  EXPECT_NE(text.find("proc 528 ADM_GetSrvrTime() -> 0 time="), std::string::npos) << text;
  EXPECT_NE(text.find("fault: terminated instead of replying"), std::string::npos) << text;
  // The id of the close that could not be sent was taken all the same.
  std::vector<int32_t> tids;
  for (const CallLogEntry& e : ts_->log().entries()) tids.push_back(e.transaction_id);
  // Traced: open 1, time 2, the unsent close 3, second open 4, second close 5. The server sees 1,
  // 2, 4 and 5, so a gap in the ids it receives is normal and must not be treated as an error.
  EXPECT_EQ(tids, (std::vector<int32_t>{1, 2, 4, 5}));
  // The stand-in's own terminations end both connections once their acknowledgements are in.
  world_.RunUntil([&] { return ts_->endpoint().open_connections() == 0; }, world_.Now() + sim::Sec(30));
  EXPECT_EQ(ts_->endpoint().open_connections(), 0u);
}

// Calls a procedure number that the server does not have, then checks that the server answers with
// a status first and ends the connection afterwards. The client learns of the end only with its
// next call.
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
    // The decode wrapper stores the result through this pointer, so the variable has to live until
    // RPC_ClientCall returns.
    ADM_OpenConnArgs args{&result};
    // Bypasses the stubs, since none exists for 777, and borrows the open's encode and decode
    // wrappers. The outcome is therefore compared with the call routine's own constant and not
    // with a stub's Failed() value.
    unknown = RPC_ClientCall(RPC_kBindHandleKeep, RPC_BindByHandle(conn), 777, "unknown",
                             ADM_OpenConnEncWrap, ADM_OpenConnDecWrap, &args, &conn);
    uint32_t seconds = 0;
    after = ADM_GetSrvrTime(&conn, &seconds);
    // The result is ignored because the connection is already gone; the call is made so that the
    // local endpoint is given back.
    ADM_CloseConn(&conn);
  });
  EXPECT_EQ(open, 0);
  EXPECT_EQ(unknown, RPC_kServerStatus);
  EXPECT_EQ(after, Failed(103)) << "the stand-in ended the connection after its answer";
  const std::vector<CallLogEntry>& log = ts_->log().entries();
  // Two entries, the open and call 777: the time request after them failed at sending and so did
  // not reach the server.
  ASSERT_EQ(log.size(), 2u) << ts_->LogText();
  EXPECT_EQ(log[1].procedure, 777);
  EXPECT_EQ(log[1].status, tapeserver::kStatusNoProcedure);
  EXPECT_EQ(log[1].transaction_id, 2);
}

// Scripts what happens to three connection attempts in a row: refused, left unanswered, and
// answered late. The failed opens must clean up after themselves, which the third one proves by
// getting the first endpoint row again.
TEST_F(ClientTest, RefusedAndIgnoredArrivalsFailTheOpenWith112AndLeaveNoEndpoint) {
  StartStandIn();
  ts_->ScriptArrival(ArrivalFault::kRefuse);
  ts_->ScriptArrival(ArrivalFault::kIgnore);
  ts_->ScriptArrival(ArrivalFault::kDelay, 91);
  // The outcome of one open. conn starts at -2 so that the -1 expected after a failure can only
  // have been written by ADM_OpenConn.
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
    // The order of this list must match the order of the scripted arrivals above, as each open
    // uses up the next one.
    for (Seen* s : {&refused, &ignored, &delayed}) {
      const win::DWORD start = win::GetTickCount();
      s->result = ADM_OpenConn(RPC_tAddrDesc{12, address}, &s->conn);
      s->ms = win::GetTickCount() - start;
    }
    // Closes only what was opened; after a failed open, conn is -1 and close keeps its -1, which
    // the check below reports.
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
  // The same rounding margin as for delayed replies: 91 ticks give a lower bound of 4789 ms.
  EXPECT_GE(delayed.ms, 91u * 1000 / 19);
  EXPECT_EQ(close, 0);
  // Only the connection that got in made calls.
  const std::vector<CallLogEntry>& log = ts_->log().entries();
  // The open and the close of the delayed connection. The refused and ignored attempts ended below
  // the level of calls, so they took no transaction id either, and the first id in the log is 1.
  ASSERT_EQ(log.size(), 2u) << ts_->LogText();
  EXPECT_EQ(log[0].procedure, tapeserver::kProcOpenConn);
  // The client's transaction ids start with the first call that reached the server.
  EXPECT_EQ(log[0].transaction_id, 1);
  EXPECT_EQ(ts_->endpoint().counters().refused, 1u);
  EXPECT_EQ(ts_->endpoint().counters().ignored, 1u);
  EXPECT_EQ(ts_->endpoint().counters().accepted, 1u);
}

// Runs the same short session from two workstations at the same time. The server may interleave
// their calls, so the log is sorted by connection before it is compared.
TEST_F(ClientTest, TwoClientsAtOnceEachGetTheirOwnConnectionAndTheirOwnIds) {
  StartStandIn();
  constexpr int kClients = 2;
  // Left uninitialised here; each body sets its own row to -1 before anything can fail.
  int16_t results[kClients][3];
  std::vector<std::function<void()>> bodies;
  for (int i = 0; i < kClients; ++i) {
    // The index is captured by value because the bodies run after this loop has ended. The array
    // is captured by reference and outlives AsClients, and each body writes only its own row.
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
  // The same list for both connections: the ids are counted per client program, so both start at
  // 1. A counter shared between the two would give one of them other numbers.
  const std::vector<std::pair<int32_t, int16_t>> want = {{1, 0}, {2, 528}, {3, 1}};
  for (const auto& [number, calls] : by_connection) EXPECT_EQ(calls, want) << "connection " << number;
  EXPECT_EQ(ts_->endpoint().counters().accepted, static_cast<uint64_t>(kClients));
}

// Repeats one small call under random loss, duplication and reordering. The transport has to hide
// the damage from both sides: the client must see correct results and the server must not see a
// request twice.
TEST_F(ClientTest, CallsGetThroughALossyNetworkWithDuplicatesAndReordering) {
  StartStandIn();
  ASSERT_EQ(inet_.SetFaults(kNet2, {.drop = 0.05, .duplicate = 0.05, .reorder = 0.05}),
            net::Status::kOk);
  constexpr int kCalls = 20;
  // A reply too long for the client in the middle: drained under loss, the connection goes on.
  ts_->ScriptCall({ReplyFault::kNone, 0, tapeserver::kProcGetSrvrTime});
  // The clean entry before this one uses up the first time call, so the oversized reply meets the
  // second, which has index 1 in the results.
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
  // Only the call with the oversized reply may fail. The 18 calls after it must succeed, which
  // shows that the long reply was read off the connection to its end even though packets were
  // lost.
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(results[i], i == 1 ? Failed(104) : 0) << i;
  EXPECT_EQ(close, 0);
  const std::vector<CallLogEntry>& log = ts_->log().entries();
  // Twenty calls, the open and the close give 22 entries with ids 1 to 22 in order. A
  // retransmitted or duplicated request that ran again would appear here as an extra entry or a
  // repeated id.
  ASSERT_EQ(log.size(), static_cast<size_t>(kCalls + 2)) << ts_->LogText();
  for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].transaction_id, static_cast<int32_t>(i + 1));
  // Guards the test itself: without at least one packet dropped by the fault setting, the results
  // above would say nothing about loss.
  EXPECT_GT(inet_.NetworkCounters(kNet2)->dropped_fault, 0u);
}


// --- Procedures 500 to 543 ----------------------------------------------------------------------

using tapeserver::JobState;


// Reads a fixed-size character field that may be filled to its last byte with no terminator.
// strnlen stops at a zero or at n, whichever comes first, so n must be the size of the field.
std::string Name(const char* field, size_t n) { return std::string(field, strnlen(field, n)); }

// Walks procedures 500 to 543 in one session as the supervisor. Each step stores a number in r
// under a label and text goes into notes; both are compared at the end. The steps build on one
// another, through the job ids, the access id and the suspended, answered or deleted state that
// earlier steps leave, so their order matters.
TEST_F(ClientTest, EveryJobProcedureEndToEndAsTheSupervisor) {
  tapeserver::TapeServerConfig config;
  // Stored with a capital S while the client sends "sesame": the comparison must not depend on
  // case.
  config.supervisor_password = "Sesame";
  config.scan_ms = 200;
  StartStandIn(config);
  const uint32_t running = ts_->AddJob(JobState::kRunning, "Nightly", 0);
  const uint32_t other = ts_->AddJob(JobState::kRunning, "Other", 1);
  const uint32_t queued = ts_->AddJob(JobState::kQueued, "Weekly", 0);
  {
    auto job = ts_->store().Job(running);
    // Makes the first two MonitorOn calls for this job fail with 1831; step 509 counts those
    // retries. The changed row is written back with UpdateJob.
    job->monitor_wait = 2;
    ts_->store().UpdateJob(*job);
  }
  ts_->AddAlert(running, 1, 3, 42);
  ts_->AddAlert(other, 7, 3, 43);
  for (uint32_t d = 1; d <= 3; ++d) ts_->AddDevice(d, "TAPE" + std::to_string(d), "4mm DAT");
  ts_->AddPump("PC1", "secret");
  ts_->AddTemplate("Weekly full", 2);
  ts_->AddLog(running, "Nightly");
  ts_->store().SetInUse("SET1", true);

  std::map<std::string, int32_t> r;   // results by step
  std::string notes;
  // Stores a stub's result under its label. Labels must be unique, as a second note with the same
  // one would replace the first result.
  auto note = [&](const std::string& step, int32_t result) { r[step] = result; };
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    uint32_t access = 0;
    // An empty pump name with the server's own name as the preferred server is how this test asks
    // for supervisor access. The access id returned is passed to the later calls that need one.
    const ADM_tPumpRec who = Identity("", "sesame", ts_->name());
    note("520", ADM_ValidateAccess(&conn, &access, &who));
    r["access"] = access != 0;

    ADM_tSummStat lines[8] = {};
    // Goes in as the room in lines and comes back as the number of lines filled, which is why it
    // is set to 8 again before each list call.
    uint16_t count = 8;
    note("500 running", ADM_ViewJobList(&conn, access, 0, 0, &count, lines));
    r["500 running count"] = count;
    notes += Name(lines[0].name, 32) + "," + Name(lines[1].name, 32) + ";";
    r["500 alert flag"] = lines[0].alert;
    count = 8;
    note("500 queued", ADM_ViewJobList(&conn, access, 1, 0, &count, lines));
    r["500 queued count"] = count;

    JBM_tJobInfo job{};
    note("501", ADM_ViewJobInfo(&conn, access, running, &job));
    notes += Name(job.name, 32) + ";";
    std::memset(static_cast<void*>(&job), 0x55, sizeof job);   // poisoned: the reply must zero it
    // The queued job is refused here with 1831 but is served by 503 below: 501 answers for running
    // jobs, 503 for scheduled ones.
    note("501 queued", ADM_ViewJobInfo(&conn, access, queued, &job));
    r["501 queued zeroed"] = job.spec.job_id == 0 && job.name[0] == 0;
    JBM_tGetRemoteStatusStruct status{};
    status.job_id = running;
    note("502", ADM_ViewJobStatus(&conn, access, &status));
    r["502 state"] = status.state;
    note("503", ADM_GetSchedJobInfo(&conn, access, queued, &job));
    uint32_t second = 5;
    note("504", ADM_ModifyOP(&conn, queued, &second, &job));
    r["504 second"] = second;

    // Counts the refusals: with monitor_wait at 2 the results are 1831, 1831, 0, so retries ends
    // at 2. The limit of 1000 keeps a server that stays busy from hanging the test.
    int retries = 0;
    int16_t mon = 0;
    while ((mon = ADM_MonitorOn(&conn, running)) == 1831 && retries < 1000) ++retries;
    note("509", mon);
    r["509 retries"] = retries;
    note("508", ADM_MonitorOff(&conn, running));
    note("505", ADM_SuspendOP(&conn, access, running));
    // The same query is made after the suspend and after the resume, and must answer 1836 and then
    // 1835. Both are nonzero answers about the job's state and not failures.
    note("511 suspended", ADM_CheckSuspend(&conn, running));
    note("506", ADM_ResumeOP(&conn, access, running));
    note("511 running", ADM_CheckSuspend(&conn, running));

    int16_t alerts = 0;
    note("512", ADM_Chk4CritErr(&conn, access, &alerts));
    r["512 count"] = alerts;
    // The pair is the position of the walk; it starts at 0, 0 and each call moves it on.
    uint32_t c1 = 0, c2 = 0;
    int walked = 0;
    ADM_tErrorMail mail{};
    std::string prompts;
    do {
      // The walk ends on a failed call or when the first position value comes back as 0. The
      // record that arrives together with that 0 is still counted, since the condition is tested
      // after it; at most ten records are read.
      if (ADM_GetCritErr(&conn, &c1, &c2, &mail) != 0) break;
      ++walked;
      prompts += std::to_string(mail.prompt) + " ";
    } while (c1 != 0 && walked < 10);
    r["513 walked"] = walked;
    notes += prompts + ";";
    int16_t cleared = -1;
    note("514 pending", ADM_Chk4ClearCritErr(&conn, running, 1, &cleared));
    r["514 cleared before"] = cleared;
    // Answering the alert turns cleared from 0 to 1. Answering it a second time gives 1322,
    // because no open alert with that number is left.
    note("515", ADM_RespondCritErr(&conn, access, running, 1, 1));
    ADM_Chk4ClearCritErr(&conn, running, 1, &cleared);
    r["514 cleared after"] = cleared;
    note("515 again", ADM_RespondCritErr(&conn, access, running, 1, 1));

    uint32_t ids[32] = {};
    note("516", ADM_GetDevList(&conn, ids));
    // Packs the list into one number: 1 * 100 + 2 * 10 + 3 + 0 = 123. The fourth element is added
    // in so that an extra device after the three would spoil the sum.
    r["516 ids"] = static_cast<int32_t>(ids[0] * 100 + ids[1] * 10 + ids[2] + ids[3]);
    ADM_tDevInfo info{};
    note("517", ADM_GetDevInfo(&conn, 2, &info));
    notes += Name(info.text, 32) + ";";
    r["518"] = ADM_UseLocalExclusion(&conn);
    struct ADM_GetDevParams params{};
    note("527", ADM_GetDevParams(&conn, 1, &params));
    r["527 value"] = params.value;
    ADM_tDeviceDefaults defaults{};
    note("534", ADM_GetDeviceDefaults(&conn, &defaults));
    // Only starts the scan. It goes on after the reply for the configured 200 ms, and its end is
    // checked after the session through the station counters.
    note("543", ADM_StartDevScan(&conn));

    // The pump was added with the password "secret"; the upper-case spelling must pass as well.
    ADM_tPumpRec pc1 = Identity("PC1", "SECRET", "");
    uint32_t value = 0;
    note("519", ADM_ValidatePump(&conn, &value, &pc1, 0));
    ADM_tPumpRec wrong = Identity("PC1", "guess", "");
    note("519 wrong", ADM_ValidatePump(&conn, &value, &wrong, 0));
    ADM_tPumpRec pc2 = Identity("PC2", "", "");
    note("521", ADM_RegisterPump(&conn, &pc2));
    ADM_tPumpRec listed{};
    uint32_t p1 = 0, p2 = 0;
    std::string pumps;
    // Stays 0 while pumps are returned; the 1318 that ends the walk is itself one of the checked
    // results. PC2 was registered just before and so must appear after PC1.
    int16_t walk = 0;
    while ((walk = ADM_GetFirstNextDBPump(&conn, &listed, &p1, &p2)) == 0) pumps += Name(listed.name, 48) + " ";
    note("523 end", walk);
    notes += pumps + ";";
    ADM_tPumpRec pc3 = Identity("PC3", "", "");
    // Renames PC2 to PC3. That the deletion of PC3 then works once, and gives 1318 the second
    // time, shows that the rename changed the stored row.
    note("524", ADM_ChangePumpInfo(&conn, &pc2, &pc3));
    note("522", ADM_DeletePump(&conn, &pc3));
    note("522 again", ADM_DeletePump(&conn, &pc3));
    char answer = 0;
    note("533", ADM_CheckPumpPass(&conn, &pc1, &answer));
    r["533 answer"] = answer;

    count = 8;
    note("525", ADM_GetLogList(&conn, access, 0, &count, lines));
    r["525 count"] = count;
    JBM_tJobInfo import{};
    import.spec.job_type = 24;
    uint32_t import_id = 0;
    note("526", ADM_InitTapeImport(&conn, &import, &import_id));
    // The new id must lie above that of the last job added before the session, so the import
    // became a job of its own.
    r["526 id"] = import_id > queued;
    uint32_t now = 0;
    note("528", ADM_GetSrvrTime(&conn, &now));
    answer = 0;
    note("529", ADM_SetInUse(&conn, "SET1", &answer));
    r["529 answer"] = answer;
    // A null set name is a valid request that answers 0. The variable still holds 1 from the call
    // before, so the 0 has to come from this reply.
    note("529 null", ADM_SetInUse(&conn, nullptr, &answer));
    r["529 null answer"] = answer;

    ADM_TemplateList templates[8] = {};
    count = 8;
    note("530", ADM_GetTemplates(&conn, access, 0, &count, templates));
    r["530 count"] = count;
    notes += Name(templates[0].name, 32) + ";";
    char name[32] = {};
    std::memcpy(name, "Weekly full", 11);
    uint32_t tid = 0;
    note("531", ADM_FindTemplateInDB(&conn, name, &tid));
    r["531 found"] = tid == templates[0].id && tid != 0;
    // Copies five bytes, the terminator included, because the buffer still holds "Weekly full";
    // with four the name would read "Nonely full".
    std::memcpy(name, "None", 5);
    ADM_FindTemplateInDB(&conn, name, &tid);
    r["531 none"] = tid;
    answer = 0;
    note("532", ADM_IsJobRunnable(&conn, &job.spec, &answer));
    r["532 answer"] = answer;

    JBM_tJobInfo parts[2] = {};
    std::memcpy(parts[0].name, "Restore", 7);
    uint32_t new_id = 0;
    // One stub that makes several calls: 535 begins the transfer, 537 carries each of the two
    // parts and 536 ends it. The job id is known only after the end.
    note("535-537-536", ADM_SubmitJobRecords(&conn, parts, 2, 1, &new_id));
    JBM_tJobInfo* back = nullptr;
    uint32_t n = 0, kept = 0;
    note("538-539-540", ADM_ReadJobRecords(&conn, new_id, &back, &n, &kept));
    r["538 count"] = n;
    if (back != nullptr) {
      notes += Name(back[0].name, 32) + ";";
      // The parts were sent with a zero id, so a matching id in the record read back was put there
      // by the server.
      r["538 id in record"] = back[0].spec.job_id == new_id;
      // The record array was allocated by the stub and belongs to the caller, who must free it
      // with the same tag.
      RPC_Free(back, RPC_kTagUserData);
    }
    // Passes on the kept value that the read returned, and replaces two records with one. The
    // second read below must then give a count of 1.
    note("541-537-542", ADM_ReplaceJobRecords(&conn, new_id, parts, 1, kept));
    back = nullptr;
    ADM_ReadJobRecords(&conn, new_id, &back, &n, &kept);
    r["541 count after"] = n;
    RPC_Free(back, RPC_kTagUserData);

    // Uses the second running job, so that the cancel does not disturb the steps made on the first
    // one. 510 then confirms the kill with 1838.
    note("507", ADM_CancelOP(&conn, access, other, 0));
    note("510", ADM_CheckKill(&conn, other));
  });
  ASSERT_EQ(open, 0);
  EXPECT_EQ(close, 0);
  // Longer than the scan time of 200 ms, so that the scan's end and its event happen before the
  // counters are read.
  RunMs(500);   // the device scan ends

  const std::map<std::string, int32_t> want = {
      {"520", 0}, {"access", 1},
      {"500 running", 0}, {"500 running count", 2}, {"500 alert flag", 1},
      {"500 queued", 0}, {"500 queued count", 1},
      {"501", 0}, {"501 queued", 1831}, {"501 queued zeroed", 1},
      {"502", 0}, {"502 state", 1}, {"503", 0}, {"504", 0}, {"504 second", 5},
      {"509", 0}, {"509 retries", 2}, {"508", 0},
      {"505", 0}, {"511 suspended", 1836}, {"506", 0}, {"511 running", 1835},
      {"512", 0}, {"512 count", 2}, {"513 walked", 2},
      {"514 pending", 0}, {"514 cleared before", 0}, {"515", 0}, {"514 cleared after", 1},
      {"515 again", 1322},
      {"516", 0}, {"516 ids", 123}, {"517", 0}, {"518", 0}, {"527", 0}, {"527 value", 'T'},
      {"534", 0}, {"543", 0},
      {"519", 0}, {"519 wrong", 1328}, {"521", 0}, {"523 end", 1318},
      {"524", 0}, {"522", 0}, {"522 again", 1318}, {"533", 0}, {"533 answer", 1},
      {"525", 0}, {"525 count", 1}, {"526", 0}, {"526 id", 1}, {"528", 0},
      {"529", 0}, {"529 answer", 1}, {"529 null", 0}, {"529 null answer", 0},
      {"530", 0}, {"530 count", 1}, {"531", 0}, {"531 found", 1}, {"531 none", 0},
      {"532", 0}, {"532 answer", 1},
      {"535-537-536", 0}, {"538-539-540", 0}, {"538 count", 2}, {"538 id in record", 1},
      {"541-537-542", 0}, {"541 count after", 1},
      {"507", 0}, {"510", 1838},
  };
  for (const auto& [step, value] : want) {
    // Checked before r[step] is used, because the index operator would insert a 0 for a missing
    // step and a skipped call would pass as a success.
    EXPECT_EQ(r.count(step), 1u) << step;
    EXPECT_EQ(r[step], value) << step;
  }
  // The parts in order: running jobs, the job of 501, the alert prompts, the second device, the
  // pumps, the template, and the first record read back.
  EXPECT_EQ(notes, "Nightly,Other;Nightly;42 43 ;TAPE2;PC1 PC2 ;Weekly full;Restore;");

  // Every procedure of 500 to 543 reached the stand-in and ran.
  std::set<int16_t> seen;
  for (const CallLogEntry& e : ts_->log().entries()) {
    EXPECT_TRUE(e.ran) << e.name;
    seen.insert(e.procedure);
  }
  // Results alone would not show a stub that calls the wrong procedure number; this looks for all
  // 44 numbers in what the server received.
  for (int16_t p = 500; p <= 543; ++p) EXPECT_EQ(seen.count(p), 1u) << p;
  // Passwords never reach the log: the identities' fields are masked.
  const std::string text = ts_->LogText();
  EXPECT_NE(text.find("password=********"), std::string::npos) << text;
  const auto scrambled = TapeServer::ScramblePassword("SECRET", "PC1");
  // Four bytes of the scrambled password are enough for the search: it also catches a log line
  // that prints just the start of the field.
  EXPECT_EQ(text.find(tapeserver::testing::Hex(tapeserver::testing::Bytes(scrambled.begin(), scrambled.begin() + 4))),
            std::string::npos);
  // The scan's end reached the console's station socket.
  EXPECT_EQ(ts_->station_counters().events_sent, 1u);
}

// Makes the guarded calls first without an identity, then after failed and successful validations.
// The server remembers the access for the connection and also compares the access id in the call,
// so both have to be right.
TEST_F(ClientTest, StrictModeRefusesWhatAConnectionHasNoIdentityFor) {
  tapeserver::TapeServerConfig config;
  config.supervisor_password = "sesame";
  StartStandIn(config);
  const uint32_t running = ts_->AddJob(JobState::kRunning, "Nightly");
  ts_->AddPump("PC1", "secret");
  std::map<std::string, int32_t> r;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    ADM_tSummStat lines[8];
    uint16_t count = 8;
    r["500 before"] = ADM_ViewJobList(&conn, 0, 0, 0, &count, lines);
    r["500 before count"] = count;
    r["505 before"] = ADM_SuspendOP(&conn, 0, running);
    r["543 before"] = ADM_StartDevScan(&conn);
    ADM_tPumpRec listed{};
    uint32_t p1 = 0, p2 = 0;
    // The pump walk and the time answer without an identity; the job list, the suspend and the
    // device scan give 1794.
    r["523 before"] = ADM_GetFirstNextDBPump(&conn, &listed, &p1, &p2);   // allowed: 0
    r["528 before"] = ADM_GetSrvrTime(&conn, &p1);

    // Starts at 77 so that the 0 expected after the refusal must have been written by the call.
    uint32_t access = 77;
    ADM_tPumpRec who = Identity("", "wrong", ts_->name());
    r["520 wrong password"] = ADM_ValidateAccess(&conn, &access, &who);
    r["access after refusal"] = access;
    ADM_tPumpRec client = Identity("PC1", "SECRET", "");
    access = 0;
    r["520 client"] = ADM_ValidateAccess(&conn, &access, &client);
    // Kept apart from the variables of the next attempt. The failed validation of an unknown
    // client after this point must not take away the access already granted, as the list call
    // below shows.
    const uint32_t granted = access;
    ADM_tPumpRec stranger = Identity("NOPE", "x", "");
    uint32_t other = 0;
    r["520 unknown client"] = ADM_ValidateAccess(&conn, &other, &stranger);
    count = 8;
    r["500 with access"] = ADM_ViewJobList(&conn, granted, 0, 0, &count, lines);
    r["500 count"] = count;
    // An id one above the granted one stands for an access that this connection does not hold; it
    // is refused although the connection itself has been validated.
    r["500 another access id"] = ADM_ViewJobList(&conn, granted + 1, 0, 0, &count, lines);
    r["505 with access"] = ADM_SuspendOP(&conn, granted, running);
  });
  ASSERT_EQ(open, 0);
  const std::map<std::string, int32_t> want = {
      {"500 before", 1794}, {"500 before count", 0}, {"505 before", 1794}, {"543 before", 1794},
      {"523 before", 0}, {"528 before", 0},
      {"520 wrong password", 1328}, {"access after refusal", 0},
      {"520 client", 0}, {"520 unknown client", 1318},
      {"500 with access", 0}, {"500 count", 1}, {"500 another access id", 1794},
      {"505 with access", 0},
  };
  for (const auto& [step, value] : want) EXPECT_EQ(r[step], value) << step;
  // Looks into the store as well as at the result: the suspend refused before validation and the
  // one accepted after it differ in what they do to the job.
  EXPECT_EQ(ts_->store().Job(running)->state, JobState::kSuspended);
  EXPECT_EQ(ts_->attached().size(), 0u);
}

// The counterpart of the strict test: with strict_identity off, the same suspend with access id 0
// and no validation must succeed and change the job.
TEST_F(ClientTest, WithStrictModeOffTheOpenPeerDoesWhatItIsAsked) {
  tapeserver::TapeServerConfig config;
  config.strict_identity = false;
  StartStandIn(config);
  const uint32_t job = ts_->AddJob(JobState::kRunning, "Open");
  int16_t suspend = -1, open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) { suspend = ADM_SuspendOP(&conn, 0, job); });
  EXPECT_EQ(suspend, 0);
  EXPECT_EQ(ts_->store().Job(job)->state, JobState::kSuspended);
}

// Covers two client loops. Lists are fetched eight lines at a time until a page is not full, and a
// job is sent in parts, where a failed part must leave nothing behind on the server.
TEST_F(ClientTest, ListsArePagedInEightsAndAPartialSubmissionIsNeverQueued) {
  tapeserver::TapeServerConfig config;
  config.strict_identity = false;
  StartStandIn(config);
  for (int i = 0; i < 19; ++i) ts_->AddJob(JobState::kRunning, "Job " + std::to_string(i));
  for (int i = 0; i < 9; ++i) ts_->AddLog(static_cast<uint32_t>(i + 1), "Log " + std::to_string(i));
  std::vector<int> job_pages, log_pages;
  std::vector<uint32_t> ids;
  int16_t submit = -1, submit_job = -1;
  uint16_t queued_after = 99;
  int16_t open = -1, close = -1;
  // The second of three parts fails on the way back: the client stops and ends the
  // transfer, and the stand-in refuses an End with fewer parts than counted.
  ts_->ScriptCall({ReplyFault::kNone, 0, 537});
  // The first part passes and the second is answered with an error status, although the server has
  // taken it. The client then skips the third part, so the server holds 2 of 3 when the end
  // arrives.
  ts_->ScriptCall({ReplyFault::kStatus, 110, 537});
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    ADM_tSummStat lines[8];
    // For 19 jobs the starts are 0, 8 and 16 and the pages 8, 8 and 3; the short page ends the
    // loop. A total that divides by eight would need one more call, which returns an empty page.
    for (uint16_t start = 0;; start += 8) {
      uint16_t count = 8;
      if (ADM_ViewJobList(&conn, 0, 0, start, &count, lines) != 0) break;
      job_pages.push_back(count);
      for (uint16_t i = 0; i < count; ++i) ids.push_back(lines[i].job_id);
      // A count below the eight asked for means that the list is finished.
      if (count != 8) break;
    }
    for (uint16_t start = 0;; start += 8) {
      uint16_t count = 8;
      if (ADM_GetLogList(&conn, 0, start, &count, lines) != 0) break;
      log_pages.push_back(count);
      if (count != 8) break;
    }
    JBM_tJobInfo parts[3] = {};
    uint32_t id = 0;
    submit = ADM_SubmitJobRecords(&conn, parts, 3, 0, &id);
    submit_job = static_cast<int16_t>(id);
    // Asks for the queued jobs after the failed submission. queued_after starts at 99, so the
    // expected 0 is a real answer.
    uint16_t count = 8;
    ADM_ViewJobList(&conn, 0, 1, 0, &count, lines);
    queued_after = count;
  });
  ASSERT_EQ(open, 0);
  EXPECT_EQ(job_pages, (std::vector<int>{8, 8, 3}));
  EXPECT_EQ(log_pages, (std::vector<int>{8, 1}));
  ASSERT_EQ(ids.size(), 19u);
  // The jobs were numbered from 1 in the order of adding, so a line repeated or lost at a page
  // border would break the sequence.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], i + 1);
  EXPECT_EQ(submit, Failed(108)) << "the first failing part's result is the outcome";
  EXPECT_EQ(submit_job, 0);
  EXPECT_EQ(queued_after, 0) << "no partial job is queued";
  const std::string text = ts_->LogText();
  EXPECT_NE(text.find("refused: 2 of 3 parts"), std::string::npos) << text;
}

// --- Procedures 2, 3, 3500 to 3530 and 600 to 612 ------------------------------------------------

// "WS1<8>D<2>dos<3>" to an encoded path (<n> is the code 01 n).
std::string Enc(const std::string& s) {
  // Only a '<', one character and a '>' together are taken as a code; a lone '<' is copied as it
  // is. "WS1<8>" becomes five bytes: W, S, 1, 01, 08. The code digit is a single character, and i
  // skips two here and one more in the loop.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<' && i + 2 < s.size() && s[i + 2] == '>') {
      out += '\x01';
      out += static_cast<char>(s[i + 1] - '0');
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Builds a rule as the server reads it: flags in bytes 0 and 1, the pattern length with its zero
// in bytes 4 and 5, low byte first, and the pattern from byte 10. "WS1<8>D<2>" encodes to 8 bytes,
// so the length is 9 and the record has 19 bytes. Bit 0 of the flags tells an include from an
// exclude.
std::vector<uint8_t> RuleRecord(uint16_t flags, const std::string& pattern) {
  const std::string pat = Enc(pattern);
  std::vector<uint8_t> r(10 + pat.size() + 1, 0);
  r[0] = static_cast<uint8_t>(flags);
  r[1] = static_cast<uint8_t>(flags >> 8);
  r[4] = static_cast<uint8_t>(pat.size() + 1);
  r[5] = static_cast<uint8_t>((pat.size() + 1) >> 8);
  std::memcpy(r.data() + 10, pat.data(), pat.size());
  return r;
}

// A browse request for the level `path` (flags 0x25 directories, 0x23 files).
std::vector<uint8_t> BrowseRequest(uint16_t flags, const std::string& path) {
  // A browse request has the layout of a rule record, with the path in the pattern's place; only
  // bytes 2 and 3 differ.
  std::vector<uint8_t> r = RuleRecord(flags, path);
  r[2] = 0x00;
  r[3] = 0x3F;
  return r;
}

// Adds a server with a supervisor password and a helper that validates a connection against it.
// Strict mode stays at its default, so the tests can also show which calls are refused before
// Validated.
class StandInSetsTest : public ClientTest {
 protected:
  void Validated(NL_tConnId& conn) {
    uint32_t access = 0;
    const ADM_tPumpRec who = Identity("", "sesame", ts_->name());
    // An ASSERT in a helper leaves the helper and not its caller. After a failure here the body
    // goes on and its guarded calls fail too.
    ASSERT_EQ(ADM_ValidateAccess(&conn, &access, &who), 0);
  }
  void Start() {
    tapeserver::TapeServerConfig config;
    config.supervisor_password = "Sesame";
    StartStandIn(config);
  }
};

// Takes stored sets through their whole life, then does the same for the completion data of a job,
// which is kept as a set as well. Sizes are explicit everywhere, since contents may hold zero
// bytes.
TEST_F(StandInSetsTest, TheSetStoreInsertsReplacesListsReadsAndPurges) {
  Start();
  // Seeds job 77 with state 3, a second value 5, three data bytes and a text with its terminator.
  // The returned set id is what 606 must give as its value.
  const uint32_t done_set = ts_->AddCompletion(77, 3, 5, {0xC0, 0x00, 0x01}, std::string("Done\0", 5));
  std::map<std::string, int64_t> r;
  std::string got_set, got_bytes, got_block, got_text, got_completion;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    uint8_t flag = 9;
    r["610"] = ADM_IsDBNew(&conn, reinterpret_cast<char*>(&flag));
    r["610 flag"] = flag;
    uint32_t id = 0;
    // Made before Validated on purpose: without an identity the insert must give 1794 and store
    // nothing, or the count of 2 below would be wrong.
    r["602 refused"] = ADM_InsertSet(&conn, 13, "abc", 4, &id);
    Validated(conn);
    r["602 new"] = ADM_InsertSet(&conn, 13, "abc", 4, &id);
    // An id of 0 asks for a new set and comes back as the number given. It is saved because the
    // same variable is used again for the replacement.
    const uint32_t first = id;
    uint32_t second = 0;
    r["602 second"] = ADM_InsertSet(&conn, 13, "x\0yz", 4, &second);
    // With a known id the contents are replaced, here by 8 bytes instead of 4, and the count stays
    // at 2. An id that does not exist gives 1575 and does not create a set.
    r["602 replace"] = ADM_InsertSet(&conn, 13, "abcdefgh", 8, &id);
    uint32_t missing = 999;
    r["602 unknown id"] = ADM_InsertSet(&conn, 13, "a", 1, &missing);
    uint32_t count = 0;
    r["600"] = ADM_GetSetCount(&conn, 13, &count);
    r["600 count"] = count;
    uint32_t ids[4] = {};
    // Tells the server that one id is expected while two sets exist. The answer 1574 means that
    // the number has changed since it was counted, and the caller must count again.
    uint32_t n = 1;
    r["601 changed"] = ADM_GetSetIDs(&conn, 13, ids, &n);
    n = count;
    r["601"] = ADM_GetSetIDs(&conn, 13, ids, &n);
    r["601 ids"] = ids[0] == first && ids[1] == second && n == 2;
    char buffer[16] = {};
    uint32_t size = 0;
    r["604"] = ADM_ReadSet(&conn, buffer, sizeof buffer, first, &size);
    got_set.assign(buffer, size);
    // Four bytes of room for a set of eight: the stub reports 109 instead of writing past the
    // buffer.
    r["604 too small"] = ADM_ReadSet(&conn, buffer, 4, first, &size);
    r["605"] = ADM_SizeOfSet(&conn, second, &size);
    r["605 size"] = size;
    // In, the number of bytes wanted; out, the number read. Three bytes from offset 6 of
    // "abcdefgh" give "gh", so want comes back as 2. Offset 9 lies beyond the 8 bytes and is
    // refused with 1826.
    uint32_t want = 3;
    r["611"] = ADM_ReadBytes(&conn, buffer, sizeof buffer, first, 6, &want);
    got_bytes.assign(buffer, want);
    want = 1;
    r["611 past"] = ADM_ReadBytes(&conn, buffer, sizeof buffer, first, 9, &want);
    uint8_t* block = nullptr;
    r["612"] = ADM_GetSet(&conn, second, &block, &size);
    if (block != nullptr) got_block.assign(reinterpret_cast<char*>(block), size);
    // ADM_GetSet allocates the block, unlike ADM_ReadSet, which fills the caller's buffer; the
    // caller frees it once the contents are copied.
    RPC_Free(block, RPC_kTagUserData);
    r["603"] = ADM_PurgeSet(&conn, second);
    r["603 again"] = ADM_PurgeSet(&conn, second);
    r["605 gone"] = ADM_SizeOfSet(&conn, second, &size);

    int16_t state = 0;
    uint32_t value = 0;
    r["606"] = ADM_JobCompleted(&conn, 10, 77, &state, &value);
    r["606 state"] = state;
    r["606 value"] = value;
    // Saved here because the query for the unknown job below is given the same variable.
    const uint32_t data_set = value;
    r["606 unknown"] = ADM_JobCompleted(&conn, 10, 78, &state, &value);
    int16_t v3 = 4, v4 = 0;
    char* text = nullptr;
    r["607"] = ADM_LinkedJobCompleted(&conn, 10, 77, &v3, &v4, &text);
    r["607 v3"] = v3;
    r["607 v4"] = v4;
    if (text != nullptr) got_text = text;
    RPC_Free(text, RPC_kTagUserData);
    uint8_t* data = nullptr;
    r["609"] = ADM_ReadCompletionData(&conn, data_set, &data, &size);
    if (data != nullptr) got_completion = Hex(data, size);
    RPC_Free(data, RPC_kTagUserData);
    // Purging the data set also ends the completion itself: the next query for job 77 gives 1322,
    // as for a job that was not recorded.
    r["603 completion"] = ADM_PurgeSet(&conn, data_set);
    r["606 purged"] = ADM_JobCompleted(&conn, 12, 77, &state, &value);
  });
  ASSERT_EQ(open, 0);
  EXPECT_EQ(close, 0);
  const std::map<std::string, int64_t> want = {
      {"610", 0}, {"610 flag", 1}, {"602 refused", 1794}, {"602 new", 0}, {"602 second", 0},
      {"602 replace", 0}, {"602 unknown id", 1575}, {"600", 0}, {"600 count", 2},
      {"601 changed", 1574}, {"601", 0}, {"601 ids", 1}, {"604", 0}, {"604 too small", Failed(109)},
      {"605", 0}, {"605 size", 4}, {"611", 0}, {"611 past", 1826}, {"612", 0}, {"603", 0},
      {"603 again", 1575}, {"605 gone", 1575}, {"606", 0}, {"606 state", 3},
      {"606 value", done_set}, {"606 unknown", 1322}, {"607", 0}, {"607 v3", 3}, {"607 v4", 5},
      {"609", 0}, {"603 completion", 0}, {"606 purged", 1322}};
  for (const auto& [k, v] : want) EXPECT_EQ(r[k], v) << k;
  EXPECT_EQ(got_set, "abcdefgh");
  EXPECT_EQ(got_bytes, "gh");
  EXPECT_EQ(got_block, std::string("x\0yz", 4));
  EXPECT_EQ(got_text, "Done");
  EXPECT_EQ(got_completion, "C0 00 01");
}

// Builds a rule set over the wire and compares the server's verdicts with those worked out locally
// from MatchRule. It then stores the set, loads it into a new handle and asks again, so that a
// loss or a change of order in storage would show.
TEST_F(StandInSetsTest, ARuleSetBuiltEndedAndMatchedGivesTheCommonMatchersVerdicts) {
  Start();
  // Include a directory and all below it, exclude its .tmp files anywhere, include one back.
  const std::vector<std::vector<uint8_t>> rules = {
      RuleRecord(0x002F, "WS1<8>D<2>dos<3>"),
      RuleRecord(0x0032, "WS1<8>D<2>dos<3><7>.tmp"),
      RuleRecord(0x0023, "WS1<8>D<2>dos<3>keep.tmp"),
  };
  const std::vector<std::string> paths = {
      "WS1<8>D<2>dos<3>", "WS1<8>D<2>dos<3>a.txt", "WS1<8>D<2>dos<3>sub<3>b.tmp",
      "WS1<8>D<2>dos<3>keep.tmp", "WS1<8>D<2>dos<3>x.tmp", "WS1<8>D<2>other<3>a.txt",
      "WS1<8>D<2>", "WS2<8>D<2>dos<3>a.txt"};
  // The verdicts of the common library's matcher, the last matching rule deciding.
  std::vector<int> expected;
  for (const std::string& p : paths) {
    // Starts as not included, and each matching rule replaces the verdict. For sub\b.tmp the first
    // rule gives 1 and the .tmp rule 0, which stands; for keep.tmp the third rule sets it back to
    // 1.
    int verdict = 0;
    for (const auto& rule : rules) {
      if (tapeserver::MatchRule(rule, Enc(p)) == 1) verdict = rule[0] & 1;
    }
    expected.push_back(verdict != 0 ? 1324 : 0);
  }
  std::vector<int> checked, checked_again, inferred, exact;
  std::map<std::string, int64_t> r;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    Validated(conn);
    uint16_t handle = 0;
    r["3507"] = ADM_BeginRuleSet(&conn, &handle);
    // The three results are added up under one label; the sum is 0 when the rules are accepted.
    for (const auto& rule : rules) r["3509"] += ADM_AddRule(&conn, &handle, static_cast<uint32_t>(rule.size()), rule.data());
    // Four bytes are less than the 10 that come before a rule's pattern, so the record is refused.
    // Neither this nor the null record may count: 3527 must still report 3.
    const uint8_t bad[4] = {1, 0, 0, 0};
    r["3509 malformed"] = ADM_AddRule(&conn, &handle, 4, bad);
    r["3509 null"] = ADM_AddRule(&conn, &handle, 4, nullptr);
    uint16_t count = 0;
    r["3527"] = ADM_CountRules(&conn, &handle, &count);
    r["3527 count"] = count;
    for (const std::string& p : paths) {
      const std::string e = Enc(p);
      // The length passed includes the terminator, as in the rule records.
      checked.push_back(ADM_IsNameChecked(&conn, &handle, static_cast<uint32_t>(e.size() + 1), e.c_str(), nullptr));
    }
    // Below a path that an include rule lies under: 1325.
    const std::string up = Enc("WS1<8>D<2>");
    uint16_t answer = 9;
    // An empty pending path with 255 as its tag means that no pending rule is sent.
    r["3526 above"] = ADM_IsNameInferred(&conn, &handle, static_cast<uint32_t>(up.size() + 1), up.c_str(), nullptr, "", 255, &answer);
    r["3526 above answer"] = answer;
    const std::string dir = Enc("WS1<8>D<2>dos<3>");
    r["3526 exact"] = ADM_IsNameInferred(&conn, &handle, static_cast<uint32_t>(dir.size() + 1), dir.c_str(), nullptr, "", 255, &answer);
    r["3526 exact answer"] = answer;
    uint32_t set_id = 0;
    // The fourth argument chooses between keeping and dropping: with 1 the set is stored and its
    // id returned. Either way the handle is finished, so the name check after it gives 1826.
    r["3508"] = ADM_EndRuleSet(&conn, &handle, 0, 1, &set_id);
    r["3508 id"] = set_id != 0;
    r["3510 ended"] = ADM_IsNameChecked(&conn, &handle, 2, "x", nullptr);
    // The stored set loads into a new rule set and answers the same.
    uint16_t again = 0;
    ADM_BeginRuleSet(&conn, &again);
    r["3525"] = ADM_GetRule(&conn, &again, &set_id);
    for (const std::string& p : paths) {
      const std::string e = Enc(p);
      checked_again.push_back(ADM_IsNameChecked(&conn, &again, static_cast<uint32_t>(e.size() + 1), e.c_str(), nullptr));
    }
    uint32_t saved = 0;
    r["3528"] = ADM_SaveRuleSet(&conn, &again, 0, &saved);
    r["3528 new id"] = saved != 0 && saved != set_id;
    // Starts at 7; a dropped set must return 0 and not leave the caller with an old id.
    uint32_t dropped = 7;
    r["3508 drop"] = ADM_EndRuleSet(&conn, &again, 0, 0, &dropped);
    r["3508 drop id"] = dropped;
    r["3510 null handle"] = ADM_IsNameChecked(&conn, nullptr, 2, "x", nullptr);
  });
  ASSERT_EQ(open, 0);
  EXPECT_EQ(checked, expected);
  EXPECT_EQ(checked_again, expected);
  EXPECT_EQ(expected[1], 1324);
  EXPECT_EQ(expected[2], 0) << "the exclusion decides for a .tmp file below";
  EXPECT_EQ(expected[3], 1324) << "the later include takes keep.tmp back";
  const std::map<std::string, int64_t> want = {
      {"3507", 0}, {"3509", 0}, {"3509 malformed", 1826}, {"3509 null", 1826}, {"3527", 0},
      {"3527 count", 3}, {"3526 above", 1325}, {"3526 above answer", 1}, {"3526 exact", 1324},
      {"3526 exact answer", 1}, {"3508", 0}, {"3508 id", 1}, {"3510 ended", 1826}, {"3525", 0},
      {"3528", 0}, {"3528 new id", 1}, {"3508 drop", 0}, {"3508 drop id", 0},
      {"3510 null handle", 1826}};
  for (const auto& [k, v] : want) EXPECT_EQ(r[k], v) << k;
}

// What the console's tag boxes show comes from 3510 and 3526: a path wholly selected answers
// 1324 with 1, one that holds an item taken out 1324 with 0, one with a selected item below it
// 1325 with 1; the console's pending rule (not sent yet) counts as the set's last.
TEST_F(StandInSetsTest, InferenceAnswersWithThePendingRuleAndWhatLiesBelow) {
  Start();
  // One question to a fresh rule set: the rules sent, the path asked about, and a pending rule
  // that travels with the query and is not added to the set.
  struct Query {
    const char* name;
    std::vector<std::vector<uint8_t>> rules;
    std::string path;
    std::string pending;    // "" none
    int16_t pending_tag;    // 255 none
    int16_t result;
    uint16_t answer;        // read when the result is 1324 or 1325
  };
  const auto tag_all = RuleRecord(0x002D, "<8>");
  const auto untag_file = RuleRecord(0x0022, "WS1<8>C<2>docs<3>a.txt");
  const auto tag_docs = RuleRecord(0x002D, "WS1<8>C<2>docs<3>");
  const auto untag_vol = RuleRecord(0x002C, "WS1<8>C<2>");
  // The last rows differ in order only. With the untag of the volume first, the later tag of docs
  // holds and the volume answers 1325; with the tag first, the later untag covers docs and the
  // answer is 0.
  const std::vector<Query> queries = {
      {"everything tagged: a client", {tag_all}, "WS1<8>", "", 255, 1324, 1},
      {"a file taken out: its directory", {tag_all, untag_file}, "WS1<8>C<2>docs<3>", "", 255, 1324, 0},
      {"a file taken out: the client above", {tag_all, untag_file}, "WS1<8>", "", 255, 1324, 0},
      {"a file taken out: a directory beside it", {tag_all, untag_file}, "WS1<8>C<2>games<3>", "", 255, 1324, 1},
      {"a file taken out, tagged back after", {tag_all, untag_file, tag_docs}, "WS1<8>C<2>docs<3>", "", 255, 1324, 1},
      {"the pending untag of a file", {tag_all}, "WS1<8>C<2>docs<3>", "WS1<8>C<2>docs<3>b.txt", 0, 1324, 0},
      {"the pending tag of a file", {}, "WS1<8>C<2>", "WS1<8>C<2>docs<3>b.txt", 1, 1325, 1},
      {"the pending tag of the network", {}, "WS1<8>C<2>", "<8>", 1, 1324, 1},
      {"nothing below", {}, "WS1<8>C<2>", "", 255, 0, 0},
      {"a directory tagged below an untagged volume", {tag_all, untag_vol, tag_docs}, "WS1<8>C<2>", "", 255, 1325, 1},
      {"an older tag below a later untag", {tag_docs, untag_vol}, "WS1<8>C<2>", "", 255, 0, 0},
  };
  std::vector<std::pair<int16_t, uint16_t>> got;
  int16_t file_checked = -1;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    Validated(conn);
    for (const Query& q : queries) {
      uint16_t handle = 0;
      // A failure here leaves the lambda and not the test, so got stays short; the size check
      // below catches that before the results are compared by index.
      ASSERT_EQ(ADM_BeginRuleSet(&conn, &handle), 0);
      for (const auto& rule : q.rules) ADM_AddRule(&conn, &handle, static_cast<uint32_t>(rule.size()), rule.data());
      // Kept in named variables, because the call is given pointers into these strings.
      const std::string path = Enc(q.path), pending = Enc(q.pending);
      uint16_t answer = 99;
      const int16_t r = ADM_IsNameInferred(&conn, &handle, static_cast<uint32_t>(path.size() + 1), path.c_str(),
                                           nullptr, pending.c_str(), q.pending_tag, &answer);
      // The answer has a meaning only with 1324 and 1325. For other results 0 is recorded, so that
      // the comparison does not depend on what the variable holds then.
      got.emplace_back(r, r == 1324 || r == 1325 ? answer : 0);
      if (&q == &queries[1]) {
        const std::string file = Enc("WS1<8>C<2>docs<3>a.txt");
        file_checked = ADM_IsNameChecked(&conn, &handle, static_cast<uint32_t>(file.size() + 1), file.c_str(), nullptr);
      }
      uint32_t id = 0;
      // Drops the set without storing it, so that each query begins with its own handle and rules.
      ADM_EndRuleSet(&conn, &handle, 0, 0, &id);
    }
  });
  ASSERT_EQ(open, 0);
  ASSERT_EQ(got.size(), queries.size());
  for (size_t i = 0; i < queries.size(); ++i) {
    EXPECT_EQ(got[i].first, queries[i].result) << queries[i].name;
    EXPECT_EQ(got[i].second, queries[i].answer) << queries[i].name;
  }
  EXPECT_EQ(file_checked, 0) << "the file taken out is not checked";
}

// The client level lists the registered pumps, then the Tape Server itself (a NetWare 3.x TSA
// client), whose volumes come from the fixture tree even while pumps are listed elsewhere.
TEST_F(StandInSetsTest, TheClientLevelEndsWithTheServerItself) {
  Start();
  ts_->AddPump("WS1", "pw");
  ts_->fixture_tree().Add({.kind = tapeserver::kItemVolume, .path = Enc(ts_->name() + "<8>SYS<2>")});
  std::vector<std::string> names;
  std::vector<uint16_t> types;
  std::string volume;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    uint16_t ctx = 0;
    ASSERT_EQ(ADM_OpenGetFirst(&conn, 1, &ctx), 0);
    const auto top = BrowseRequest(0x25, "");
    std::vector<char> entry(top.size() + 546);
    int16_t kind = 0;
    uint32_t size = 0;
    // 1321 means that an entry was delivered; the loop ends at the first other result. One buffer
    // serves the whole walk, so what is needed is copied out before the next call overwrites it.
    for (int16_t r = ADM_GetFirst(&conn, ctx, static_cast<uint32_t>(top.size()), top.data(), &kind, &size, entry.data(),
                                  static_cast<uint32_t>(entry.size()), 0);
         r == 1321; r = ADM_GetNext(&conn, ctx, &kind, &size, entry.data(), static_cast<uint32_t>(entry.size()))) {
      names.emplace_back(entry.data() + 5, strnlen(entry.data() + 5, 80));
      uint16_t type = 0;
      std::memcpy(&type, entry.data() + 5 + 82, 2);
      types.push_back(type);
    }
    ADM_CloseGetNext(&conn, ctx);
    ASSERT_EQ(ADM_OpenGetFirst(&conn, 1, &ctx), 0);
    const auto q = BrowseRequest(0x25, ts_->name() + "<8>");
    // This request is longer than the one for the top level and the entry buffer is sized from it,
    // so the buffer is set up again and cleared.
    entry.assign(q.size() + 546, 0);
    if (ADM_GetFirst(&conn, ctx, static_cast<uint32_t>(q.size()), q.data(), &kind, &size, entry.data(),
                     static_cast<uint32_t>(entry.size()), 0) == 1321) {
      volume.assign(entry.data() + 95, strnlen(entry.data() + 95, 64));
    }
    ADM_CloseGetNext(&conn, ctx);
  });
  ASSERT_EQ(open, 0);
  // WS1 is a registered pump; the server's own entry must follow it and not come first.
  EXPECT_EQ(names, (std::vector<std::string>{Enc("WS1<8>"), Enc(ts_->name() + "<8>")}));
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[1], 0x42);
  EXPECT_EQ(volume, Enc(ts_->name() + "<8>SYS<2>"));
}

// Lists a large directory to check three things: that the walk is complete, that it keeps the
// order, and what it costs in calls.
TEST_F(StandInSetsTest, BrowsingADirectoryOf5000FilesTakesOneCallPerEntry) {
  Start();
  ts_->AddPump("WS1", "pw");
  tapeserver::FixtureTree& tree = ts_->fixture_tree();
  tree.Add({.kind = tapeserver::kItemVolume, .path = Enc("WS1<8>D<2>")});
  tree.Add({.kind = tapeserver::kItemDirectory, .path = Enc("WS1<8>D<2>big<3>")});
  constexpr int kFiles = 5000;
  for (int i = 0; i < kFiles; ++i) {
    tapeserver::ListedItem f;
    f.size = static_cast<uint64_t>(i);
    f.path = Enc("WS1<8>D<2>big<3>f" + std::to_string(i) + ".dat");
    tree.Add(std::move(f));
  }
  int files = 0, first_result = 0, last_result = 0, client_result = 0;
  std::string first_path, last_path, client_name;
  uint16_t client_state = 0;
  const size_t calls_before = ts_->log().entries().size();
  size_t calls_listing = 0;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    uint16_t ctx = 0;
    ASSERT_EQ(ADM_OpenGetFirst(&conn, 0x12345678, &ctx), 0);
    // The client level: the registered clients.
    const auto top = BrowseRequest(0x25, "");
    std::vector<char> entry(top.size() + 535);
    int16_t kind = -1;
    uint32_t size = 0;
    client_result = ADM_GetFirst(&conn, ctx, static_cast<uint32_t>(top.size()), top.data(), &kind, &size,
                                 entry.data(), static_cast<uint32_t>(entry.size()), 0);
    client_name = std::string(entry.data() + 5, strnlen(entry.data() + 5, 80));
    std::memcpy(&client_state, entry.data() + 5 + 80, 2);
    ADM_CloseGetNext(&conn, ctx);

    ASSERT_EQ(ADM_OpenGetFirst(&conn, 0x12345678, &ctx), 0);
    const auto q = BrowseRequest(0x23, "WS1<8>D<2>big<3>");
    entry.assign(q.size() + 535, 0);
    // Taken after the context is opened, and the difference is formed before it is closed, so
    // neither of those two calls is counted.
    const size_t before = ts_->log().entries().size();
    int16_t r = ADM_GetFirst(&conn, ctx, static_cast<uint32_t>(q.size()), q.data(), &kind, &size,
                             entry.data(), static_cast<uint32_t>(entry.size()), 0);
    first_result = r;
    while (r == 1321) {
      // The path starts at byte 95 of the entry, and the search for its end is limited to the
      // bytes left in the buffer after that.
      const std::string path(entry.data() + 5 + 90, strnlen(entry.data() + 5 + 90, entry.size() - 95));
      if (files == 0) first_path = path;
      last_path = path;
      ++files;
      r = ADM_GetNext(&conn, ctx, &kind, &size, entry.data(), static_cast<uint32_t>(entry.size()));
    }
    last_result = r;
    calls_listing = ts_->log().entries().size() - before;
    ADM_CloseGetNext(&conn, ctx);
  });
  ASSERT_EQ(open, 0);
  (void)calls_before;
  EXPECT_EQ(client_result, 1321);
  EXPECT_EQ(client_name, Enc("WS1<8>"));
  EXPECT_EQ(client_state, 6) << "registered, but it does not advertise itself: offline";
  EXPECT_EQ(first_result, 1321);
  EXPECT_EQ(files, kFiles);
  EXPECT_EQ(last_result, 1322);
  EXPECT_EQ(first_path, Enc("WS1<8>D<2>big<3>f0.dat"));
  // The files come in the order in which they were added. Sorted by name, f999.dat would be the
  // last one.
  EXPECT_EQ(last_path, Enc("WS1<8>D<2>big<3>f4999.dat"));
  // One GetFirst and 4999 GetNext calls deliver the 5000 files, and one more GetNext gives 1322,
  // which makes 5001.
  EXPECT_EQ(calls_listing, static_cast<size_t>(kFiles) + 1) << "one round trip per entry and one for the end";
}

// Browses the catalogue with three chosen sessions. An item is listed only if one of them holds
// it, and the two values that come with it are compared with the chosen sessions it belongs to.
TEST_F(StandInSetsTest, TheCatalogueBrowseListsItemsOfTheChosenSessions) {
  Start();
  ts_->AddPump("WS1", "pw");
  tapeserver::FixtureTree& cat = ts_->fixture_catalogue();
  cat.Add({.kind = tapeserver::kItemVolume, .path = Enc("WS1<8>D<2>"), .sessions = {3, 5, 9}});
  cat.Add({.path = Enc("WS1<8>D<2>a.txt"), .sessions = {3, 9}});
  cat.Add({.path = Enc("WS1<8>D<2>b.txt"), .sessions = {4}});
  cat.Add({.path = Enc("WS1<8>D<2>c.txt"), .sessions = {2, 5, 7}});
  std::vector<std::string> names;
  std::vector<std::pair<int32_t, int32_t>> pairs;
  int clients = 0;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    const int32_t chosen[] = {3, 5, 7};
    char text[128] = "DB1";
    // Walks one level with a context of its own. With collect it keeps names and values; without
    // it, it only counts the entries, as for the client level.
    auto list = [&](const std::vector<uint8_t>& q, bool collect) {
      uint16_t ctx = 0;
      ADM_OpenGetFirstTS(&conn, 1, &ctx);
      std::vector<char> entry(q.size() + 535);
      int16_t kind = 0;
      uint32_t size = 0, count = 0;
      // Cleared for each walk; the size of 2 is passed to the calls as the room available.
      int32_t values[2] = {};
      int16_t r = ADM_GetFirstTS(&conn, ctx, 3, chosen, static_cast<uint32_t>(q.size()), q.data(), &kind, &size,
                                 entry.data(), static_cast<uint32_t>(entry.size()), &count, values, 2, 0, text, 1);
      while (r == 1321) {
        if (collect) {
          names.emplace_back(entry.data() + 95, strnlen(entry.data() + 95, 64));
          pairs.emplace_back(values[0], values[1]);
        } else {
          ++clients;
        }
        r = ADM_GetNextTS(&conn, ctx, &kind, &size, entry.data(), static_cast<uint32_t>(entry.size()), &count, values, 2);
      }
      ADM_CloseGetNextTS(&conn, ctx);
    };
    list(BrowseRequest(0x25, ""), false);
    list(BrowseRequest(0x23, "WS1<8>D<2>"), true);
  });
  ASSERT_EQ(open, 0);
  EXPECT_EQ(clients, 1) << ts_->LogText();
  EXPECT_EQ(names, (std::vector<std::string>{Enc("WS1<8>D<2>a.txt"), Enc("WS1<8>D<2>c.txt")}));
  // a.txt is in 3 and 9, of which 3 was chosen, so both values are 3. c.txt is in 2, 5 and 7 and
  // gives 5 and 7. b.txt is in session 4 alone and does not appear.
  EXPECT_EQ(pairs, (std::vector<std::pair<int32_t, int32_t>>{{3, 3}, {5, 7}}));
}

// A station on the first network that advertises a service by SAP, as pumps do; with a
// record, it answers identify requests for pumps with it.
void AdvertiseFrom(sim::World& world, net::Internetwork& inet, const std::string& machine, uint64_t node,
                   const std::string& name, uint16_t type,
                   std::optional<tapeserver::StationRecord> record = std::nullopt) {
  net::Interface* iface = inet.Attach(world.AddMachine({.name = machine}), tapeserver::testing::kNet1,
                                      net::Node::FromU64(node));
  ASSERT_NE(iface, nullptr);
  if (record) {
    // The handler runs later, when packets arrive, so the record is captured by value; the
    // interface is captured as a pointer because the reply is sent through it.
    iface->SetReceiveHandler([iface, record](net::Interface&, std::span<const uint8_t> frame, const net::Node& from) {
      net::IpxHeader in;
      if (!net::DecodeIpxHeader(frame, &in) || in.destination.socket != tapeserver::kStationSocketWire) return;
      // The size is tested before the fields are read, so a short datagram is dropped without
      // being indexed. Requests of another kind, or for stations other than pumps, get no reply.
      const auto d = net::IpxData(frame);
      if (d.size() < tapeserver::kStationDatagramSize || d[tapeserver::kOffKind] != tapeserver::kMsgIdentify ||
          d[tapeserver::kOffAskedKind] != tapeserver::kStationPump) {
        return;
      }
      // Read low byte first and sent back in the reply, so that the asker can match the answer to
      // its question.
      const uint16_t query = static_cast<uint16_t>(d[tapeserver::kOffQueryId] | d[tapeserver::kOffQueryId + 1] << 8);
      net::IpxHeader h;
      h.packet_type = tapeserver::kStationPacketType;
      h.destination = in.source;
      h.source = iface->Address(tapeserver::kStationSocketWire);
      iface->Send(from, net::BuildIpxPacket(h, tapeserver::EncodeStationReply(0x8539, query, *record)));
    });
  }
  // Announces the service once, as a broadcast on the local network. The entry carries the
  // station's address with socket 83 D3, which the client level later reports for the pump.
  nw::SapPacket p;
  p.operation = nw::kSapGeneralResponse;
  p.entries.push_back({type, name, nw::ToNetAddress(iface->Address(0x83D3)), 1});
  std::vector<uint8_t> data;
  nw::EncodeSap(p, &data);
  net::IpxHeader h;
  h.packet_type = 0;
  h.destination = {net::kThisNetwork, net::kBroadcastNode, nw::kSapSocket};
  h.source = iface->Address(nw::kSapSocket);
  ASSERT_EQ(iface->Send(net::kBroadcastNode, net::BuildIpxPacket(h, data)), net::Status::kOk);
}

// Follows pumps from their SAP broadcast to the registered list. PC7 only advertises and has its
// details set by the test, while PC8 answers the identify request itself; a service with a foreign
// name and a second tape server must not turn up as pumps.
TEST_F(StandInSetsTest, PumpsThatAdvertiseThemselvesAreListedWithTheirStationRecordsAndRegistered) {
  Start();
  AdvertiseFrom(world_, inet_, "pc7", 0x00001B00A007, "KVPUMP_0120_PC7", 0x0599);
  AdvertiseFrom(world_, inet_, "other", 0x00001B00A008, "SOMETHING_ELSE", 0x0599);
  AdvertiseFrom(world_, inet_, "ts2", 0x00001B00A009, "KVSERVER_0120_TWO", tapeserver::kTapeServerObjectType);
  // A pump that answers for itself: its record gives the password, preferred server and kinds.
  tapeserver::StationRecord pc8;
  pc8.kind = tapeserver::kStationPump;
  pc8.sub_kind = 5;
  pc8.os_version = 0x0400;
  pc8.name = "PC8";
  pc8.preferred_server = "KVSERVER_0120_TWO";
  const auto pc8_password = TapeServer::ScramblePassword("Secret8", "PC8");
  std::copy(pc8_password.begin(), pc8_password.end(), pc8.password.begin());
  // Advertised as pumps do, under "KVPUMP_0120_" and its station address: its name is known
  // only from its record.
  AdvertiseFrom(world_, inet_, "pc8", 0x00001B00A00A, "KVPUMP_0120_000000100000" "1B00A00A", 0x0599, pc8);
  // Lets the broadcasts arrive and be handled before the client starts to ask.
  RunMs(50);
  ts_->SetPumpStation("PC7", {.password = "Pw7", .preferred = ts_->name(), .client_kind = 7, .os_version = 0x0303});
  ts_->AddPump("WS1", "pw");
  // PC8's service name goes on with digits, which sort before the letters of PC7, so PC8 can come
  // first; the two are swapped below before the checks if it does.
  ADM_tPumpRec first{}, after{}, third{};
  std::map<std::string, int64_t> r;
  std::vector<std::string> servers;
  std::vector<int16_t> kinds;
  std::string address_hex, pc8_address;
  std::map<std::string, uint16_t> client_states;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    uint16_t ctx = 0;
    r["3504"] = ADM_GetFirstNetPump(&conn, &ctx, &first);
    r["3505"] = ADM_GetNextNetPump(&conn, ctx, &after);
    r["3505 end"] = ADM_GetNextNetPump(&conn, ctx, &third);
    r["3506"] = ADM_GetEndNetPump(&conn, ctx);
    r["3506 again"] = ADM_GetEndNetPump(&conn, ctx);
    // Listing pumps needs no identity, but registering them does, so this call comes before
    // Validated and must give 1794.
    r["3529 refused"] = ADM_AutoRegisterPumps(&conn);
    Validated(conn);
    r["3529"] = ADM_AutoRegisterPumps(&conn);
    // The Tape Servers of the network: the stand-in first, then the other one.
    uint16_t sctx = 0;
    uint8_t address[12];
    char name[48];
    int16_t kind = 0;
    int16_t res = ADM_GetFirstNetSrv(&conn, &sctx, address, sizeof address, name, sizeof name, &kind);
    // Saved at once, because the loop below reads the next server's address into the same buffer.
    address_hex = Hex(address, 12);
    // The limit of 100 stops the loop if the server's list should not come to an end.
    while (res == 0 && servers.size() < 100) {
      servers.emplace_back(name, strnlen(name, sizeof name));
      kinds.push_back(kind);
      res = ADM_GetNextNetSrv(&conn, sctx, address, sizeof address, name, sizeof name, &kind);
    }
    r["3 end"] = res;
    char small[8];
    r["2 small buffer"] = ADM_GetFirstNetSrv(&conn, &sctx, address, sizeof address, small, sizeof small, &kind);
    char server_name[48] = {};
    r["3511"] = ADM_GetServerName(&conn, server_name, sizeof server_name);
    r["3511 name"] = std::string(server_name) == ts_->name();
    char dir[144] = {};
    r["3530"] = ADM_GetZntDirName(&conn, dir, sizeof dir);
    // The literal is split after the code 03 because a hex escape takes in as many hex digits as
    // follow: written in one piece, the d, b and a of "dbases" would become part of the number.
    r["3530 dir"] = std::string(dir).find(std::string("SYS\x01\x02keskv\x01\x03" "dbases\x01\x03")) != std::string::npos;
    // The client level: the registered pump that advertises itself is online, with its address.
    uint16_t bctx = 0;
    ADM_OpenGetFirst(&conn, 0x12345678, &bctx);
    const auto top = BrowseRequest(0x25, "");
    std::vector<char> entry(top.size() + 535);
    int16_t bkind = 0;
    uint32_t bsize = 0;
    for (int16_t br = ADM_GetFirst(&conn, bctx, static_cast<uint32_t>(top.size()), top.data(), &bkind, &bsize,
                                   entry.data(), static_cast<uint32_t>(entry.size()), 0);
         br == 1321; br = ADM_GetNext(&conn, bctx, &bkind, &bsize, entry.data(), static_cast<uint32_t>(entry.size()))) {
      uint16_t state = 0;
      std::memcpy(&state, entry.data() + 5 + 80, 2);
      client_states[std::string(entry.data() + 5, strnlen(entry.data() + 5, 80))] = state;
      if (std::string(entry.data() + 5, 3) == "PC8") pc8_address = Hex(reinterpret_cast<uint8_t*>(entry.data()) + 5 + 94, 12);
    }
    ADM_CloseGetNext(&conn, bctx);
  });
  ASSERT_EQ(open, 0);
  // Listed in the order of the SAP table (by service name).
  if (Name(first.name, 48) == "PC8") std::swap(first, after);
  EXPECT_EQ(Name(first.name, 48), "PC7");
  const auto scrambled = TapeServer::ScramblePassword("Pw7", "PC7");
  // Scrambling depends on the pump's name, so the expected bytes are made with the same name, PC7,
  // and compared in their scrambled form.
  EXPECT_EQ(Hex(first.password, 32), Hex(scrambled.data(), 32)) << "the password as the station record has it";
  EXPECT_EQ(Name(first.preferred, 48), ts_->name());
  EXPECT_EQ(first.client_kind, 7);
  EXPECT_EQ(first.os_version, 0x0303);
  EXPECT_EQ(first.kind, ADM_kPumpNotListed);
  // The pump that answered the stand-in's identify request.
  EXPECT_EQ(Name(after.name, 48), "PC8");
  EXPECT_EQ(Hex(after.password, 32), Hex(pc8_password.data(), 32));
  EXPECT_EQ(Name(after.preferred, 48), "KVSERVER_0120_TWO");
  EXPECT_EQ(after.client_kind, 5);
  EXPECT_EQ(after.os_version, 0x0400);
  // One answer, from PC8. PC7 has no receive handler and so cannot have replied.
  EXPECT_EQ(ts_->station_counters().answered_to_us, 1u);
  const std::map<std::string, int64_t> want = {
      {"3504", 0}, {"3505", 0}, {"3505 end", 1067}, {"3506", 0}, {"3506 again", 1826}, {"3529 refused", 1794},
      {"3529", 0}, {"3 end", 1322}, {"2 small buffer", Failed(109)}, {"3511", 0}, {"3511 name", 1},
      {"3530", 0}, {"3530 dir", 1}};
  for (const auto& [k, v] : want) EXPECT_EQ(r[k], v) << k;
  EXPECT_EQ(servers, (std::vector<std::string>{ts_->name(), "KVSERVER_0120_TWO"}));
  EXPECT_EQ(kinds, (std::vector<int16_t>{1, 1}));
  const nw::IpxAddress own = ts_->rpc_address();
  uint8_t own_bytes[12];
  nw::EncodeNetAddress(nw::NetAddress{own.network, own.node, own.socket}, own_bytes);
  EXPECT_EQ(address_hex, Hex(own_bytes, 12)) << "network, node and the RPC socket 85 39";
  EXPECT_TRUE(ts_->store().Pump("PC7").has_value()) << "registered by 3529";
  EXPECT_TRUE(ts_->store().Pump("PC8").has_value()) << "registered by 3529";
  // PC8 was registered by 3529 and also advertises itself, which gives state 0; WS1 was only
  // registered by hand and gives 6.
  EXPECT_EQ(client_states[Enc("PC8<8>")], 0) << "online";
  EXPECT_EQ(client_states[Enc("WS1<8>")], 6) << "registered, not advertised: offline";
  EXPECT_EQ(pc8_address, "00 00 00 10 00 00 1B 00 A0 0A 83 D3");
}

// Covers the remaining kinds of sets: redirections, exclusions, and copies of media and device
// sets, as well as a rule set derived for one branch and the query for a recorded session.
TEST_F(StandInSetsTest, RedirectionAndExcludeSetsCopiesAndTheDerivedBranchSet) {
  Start();
  const uint32_t media = ts_->store().AddSet(1, tapeserver::Blob(366, 0x4D));
  const uint32_t devices = ts_->store().AddSet(2, tapeserver::Blob(40, 0x44));
  tapeserver::Store::SessionRow recorded;
  recorded.job_id = 1;
  recorded.pump = "WS1";
  recorded.media = "m.kvm";
  recorded.state = 2;
  recorded.files = 0x1234;
  const uint32_t session = ts_->store().AddSession(recorded);
  // The row gets its id only when it is added, and UpdateSession needs that id to find it again.
  recorded.id = session;
  ts_->store().UpdateSession(recorded);   // the runner counts the files as it writes them
  std::map<std::string, int64_t> r;
  tapeserver::Blob stored_redirections, stored_exclude;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    Validated(conn);
    // A redirection record: flag, the two lengths with their zeros, the two paths.
    const std::string from = Enc("WS1<8>D<2>a<3>"), to = Enc("WS2<8>E<2>b<3>");
    // Six bytes of header: the flag, then the two lengths, low byte first. Each path here encodes
    // to 11 bytes, so both lengths are 12 and the whole record has 6 + 12 + 12 = 30 bytes. The
    // high bytes stay 0 because the lengths fit into one byte.
    std::vector<uint8_t> entry(6, 0);
    entry[2] = static_cast<uint8_t>(from.size() + 1);
    entry[4] = static_cast<uint8_t>(to.size() + 1);
    entry.insert(entry.end(), from.begin(), from.end());
    entry.push_back(0);
    entry.insert(entry.end(), to.begin(), to.end());
    entry.push_back(0);
    uint16_t red = 0;
    r["3514"] = ADM_BeginRedirectionSet(&conn, &red);
    r["3516"] = ADM_AddRedirection(&conn, &red, static_cast<uint32_t>(entry.size()), entry.data());
    // Five bytes do not even hold the header, so the record is refused and not added.
    r["3516 short"] = ADM_AddRedirection(&conn, &red, 5, entry.data());
    // A rule-set call on a redirection handle is refused.
    r["3509 on redirections"] = ADM_AddRule(&conn, &red, 4, entry.data());
    uint16_t copy = 0;
    // Copied while the first handle is still open, since ending a set finishes its handle. Both
    // are then stored separately and must have the same contents.
    r["3517"] = ADM_CopyRedirectionSet(&conn, red, &copy);
    r["3517 new handle"] = copy != 0 && copy != red;
    uint32_t id = 0, copy_id = 0;
    r["3515"] = ADM_EndRedirectionSet(&conn, &red, 0, 1, &id);
    r["3515 copy"] = ADM_EndRedirectionSet(&conn, &copy, 0, 1, &copy_id);
    if (auto set = ts_->store().Set(id)) stored_redirections = set->second;
    r["3515 same content"] = ts_->store().Set(copy_id).has_value() && ts_->store().Set(copy_id)->second == stored_redirections;

    // Exclude sets: a count, then that many session ids.
    const uint8_t exclude[12] = {2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0};
    uint32_t ex = 0;
    r["3524"] = ADM_CreateExcludeSet(&conn, 12, exclude, &ex);
    if (auto set = ts_->store().Set(ex)) stored_exclude = set->second;
    // The count in the data says 2, which needs 4 + 2 * 4 = 12 bytes; with 8 bytes only one id is
    // there, and the call is refused with 1826.
    r["3524 count disagrees"] = ADM_CreateExcludeSet(&conn, 8, exclude, &ex);

    uint32_t got = 0;
    r["3512"] = ADM_CopyMediaSet(&conn, media, &got);
    r["3512 copy"] = got != 0 && got != media && ts_->store().Set(got)->second == tapeserver::Blob(366, 0x4D);
    // The set exists but is of the other kind, which gives 1826; an id that is not stored at all
    // gives 1575 below.
    r["3512 a device set"] = ADM_CopyMediaSet(&conn, devices, &got);
    r["3513"] = ADM_CopyDeviceSet(&conn, devices, &got);
    r["3513 unknown"] = ADM_CopyDeviceSet(&conn, 9999, &got);

    // The branch's set: its rule and the given set's exclusions.
    uint16_t rules = 0;
    ADM_BeginRuleSet(&conn, &rules);
    const auto include = RuleRecord(0x002F, "WS1<8>D<2>");
    const auto exclusion = RuleRecord(0x0022, "WS1<8>D<2><7>.tmp");
    ADM_AddRule(&conn, &rules, static_cast<uint32_t>(include.size()), include.data());
    ADM_AddRule(&conn, &rules, static_cast<uint32_t>(exclusion.size()), exclusion.data());
    const auto branch = RuleRecord(0x002D, "WS1<8>D<2>dos<3>");
    uint16_t derived = 0;
    // The derived set gets the branch's own rule and the exclusion of the given set, 2 rules in
    // all, but not the include of the whole volume. A file under dos is therefore still selected,
    // while b.txt beside it no longer is.
    r["3522"] = ADM_BranchDataPotential(&conn, rules, static_cast<uint32_t>(branch.size()), branch.data(), &derived);
    uint16_t count = 0;
    ADM_CountRules(&conn, &derived, &count);
    r["3522 rules"] = count;
    const std::string inside = Enc("WS1<8>D<2>dos<3>a.txt"), outside = Enc("WS1<8>D<2>b.txt");
    r["3510 inside"] = ADM_IsNameChecked(&conn, &derived, static_cast<uint32_t>(inside.size() + 1), inside.c_str(), nullptr);
    r["3510 outside"] = ADM_IsNameChecked(&conn, &derived, static_cast<uint32_t>(outside.size() + 1), outside.c_str(), nullptr);

    int16_t state = 0;
    uint32_t value = 0;
    r["608"] = ADM_SessionRecorded(&conn, 0, static_cast<int32_t>(session), &state, &value);
    r["608 state"] = state;
    // Must be the file count written by UpdateSession, which shows that the query reads the
    // current row.
    r["608 value"] = value;
    r["608 unknown"] = ADM_SessionRecorded(&conn, 0, static_cast<int32_t>(session + 1), &state, &value);
  });
  ASSERT_EQ(open, 0);
  const std::map<std::string, int64_t> want = {
      {"3514", 0}, {"3516", 0}, {"3516 short", 1826}, {"3509 on redirections", 1826},
      {"3517", 0}, {"3517 new handle", 1}, {"3515", 0}, {"3515 copy", 0}, {"3515 same content", 1},
      {"3524", 0}, {"3524 count disagrees", 1826}, {"3512", 0}, {"3512 copy", 1},
      {"3512 a device set", 1826}, {"3513", 0}, {"3513 unknown", 1575}, {"3522", 0},
      {"3522 rules", 2}, {"3510 inside", 1324}, {"3510 outside", 0}, {"608", 0},
      {"608 state", 2}, {"608 value", 0x1234}, {"608 unknown", 1831}};
  for (const auto& [k, v] : want) EXPECT_EQ(r[k], v) << k;
  // Works out the 30 bytes from the two paths again, so that the stored set is seen to be the
  // record alone, with nothing added.
  EXPECT_EQ(stored_redirections.size(), 6 + Enc("WS1<8>D<2>a<3>").size() + 1 + Enc("WS2<8>E<2>b<3>").size() + 1);
  EXPECT_EQ(stored_exclude, (tapeserver::Blob{2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0}));
}

}  // namespace
KV_PROGRAM_END
