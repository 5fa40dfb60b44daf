// Endpoints: rows and quota, slot reclaim of ended tasks, the completion queues under
// appends from the event service routines, and the routines' marks.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "netlib/nltrans/internal.h"
#include "netlib/nltrans/nltrans.h"
#include "netlib/nltrans/tests/nl_fixture.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/win16/user.h"

namespace nltrans {
namespace {

using testing::AsTask;
using testing::RunLoader;

// A top-level window for the calling task, so that slot reclaim leaves the task alone.
void OwnWindow() {
  win::WNDCLASS wc;
  wc.lpfnWndProc = &win::DefWindowProc;
  wc.lpszClassName = "NLTEST";
  win::RegisterClass(&wc);
  ASSERT_NE(win::CreateWindow("NLTEST", "t", win::WS_OVERLAPPEDWINDOW, 0, 0, 9, 9, 0, 0, 0,
                              nullptr), 0);
}

TEST(Endpoints, AllRowsTakenGive511UntilAnEndedTaskIsReclaimed) {
  RunLoader([](nw::ClientStack&) {
    OwnWindow();
    int32_t two = 2;
    const void* pool[] = {"conn_pool_size", &two, nullptr};
    ASSERT_EQ(_NL_WIN3_GLOBAL_CONFIG_(pool), NL_kOk);
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
    NL_tConnId mine = -1;
    ASSERT_EQ(NL_OPEN(&mine), NL_kOk);
    // A task opens the other row and ends without NL_RESET and without windows.
    AsTask([] {
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      NL_tConnId id = -1;
      ASSERT_EQ(NL_OPEN(&id), NL_kOk);
      EXPECT_EQ(id, 1);
    });
    EXPECT_EQ(nlw::L().endpoints[1].state, nlw::kStateInUse);
    NL_tConnId id = -1;
    EXPECT_EQ(NL_OPEN(&id), NL_kOk);   // reclaimed the ended task's row
    EXPECT_EQ(id, 1);
    EXPECT_EQ(NL_OPEN(&id), NL_kNoConnIds);
    EXPECT_EQ(NL_ABORT(1), NL_kOk);
    EXPECT_EQ(NL_CLOSE(mine), NL_kOk);
    EXPECT_EQ(NL_CLOSE(mine), NL_kBadState);
    EXPECT_EQ(NL_CLOSE(2), NL_kBadConnId);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

TEST(Endpoints, ChecksOwnerAndBrokenRows) {
  RunLoader([](nw::ClientStack&) {
    OwnWindow();
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    NL_tConnId id = -1;
    EXPECT_EQ(NL_OPEN(&id), NL_kNotInitialized);
    ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
    EXPECT_EQ(NL_OPEN(nullptr), NL_kBadArgument);
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    AsTask([&] {
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      EXPECT_EQ(NL_CLOSE(id), NL_kNotOwner);
      NL_tStatus st;
      EXPECT_EQ(NL_STATUS(id, &st), NL_kOk);   // no owner check
      EXPECT_EQ(NL_RESET(), NL_kOk);
    });
    // A lost connection reported to the receive routine marks the row broken.
    nlw::Endpoint& e = nlw::L().endpoints[static_cast<size_t>(id)];
    e.state |= nlw::kStateConnected;
    e.spx_conn = 0x1234;
    nlw::DataBlock b;
    b.ecb.socketNumber = e.socket;
    b.ecb.completionCode = nw::kEcbConnectionFailed;
    nw::SetEcbWorkspaceByte(b.ecb, 0, 0x34);
    nw::SetEcbWorkspaceByte(b.ecb, 1, 0x12);
    nlw::ReceiveRoutine(&b.ecb);
    NL_tStatus st;
    ASSERT_EQ(NL_STATUS(id, &st), NL_kOk);
    EXPECT_EQ(st.word[3], 1);
    EXPECT_EQ(st.word[2], 1);   // the mark counts as pending
    EXPECT_EQ(NL_CLOSE(id), NL_kBadState);
    // The state is checked before the owner: another task's close of the broken row is
    // refused for its state, its abort for the owner.
    AsTask([&] {
      EXPECT_EQ(NL_CLOSE(id), NL_kBadState);
      EXPECT_EQ(NL_ABORT(id), NL_kNotOwner);
    });
    e.mark = 0xFE;   // nothing left to terminate
    EXPECT_EQ(NL_ABORT(id), NL_kOk);
    EXPECT_EQ(e.state, 0);
    NL_tConnId ids[1] = {0};
    uint16_t res[1];
    EXPECT_EQ(NL_SELECT(ids, 1, 1, res), NL_kBadState);
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    ids[0] = id;
    EXPECT_EQ(NL_SELECT(ids, 1, 5, res), NL_kBadArgument);
    EXPECT_EQ(NL_SELECT(ids, 0, 1, res), NL_kBadArgument);
    EXPECT_EQ(NL_RESET(), NL_kOk);
    EXPECT_EQ(nlw::L().endpoints[static_cast<size_t>(id)].state, 0);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

TEST(Routines, QueueMarkAndPostWhenNopostIsOff) {
  RunLoader([](nw::ClientStack&) {
    OwnWindow();
    int32_t zero = 0;
    const void* p[] = {"nopost", &zero, nullptr};
    ASSERT_EQ(_NL_WIN3_GLOBAL_CONFIG_(p), NL_kOk);
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
    NL_tConnId conn = -1, listener = -1;
    ASSERT_EQ(NL_OPEN(&conn), NL_kOk);
    ASSERT_EQ(NL_OPEN(&listener), NL_kOk);
    nlw::Library& g = nlw::L();
    nlw::Endpoint& c = g.endpoints[static_cast<size_t>(conn)];
    nlw::Endpoint& l = g.endpoints[static_cast<size_t>(listener)];
    c.state |= nlw::kStateConnected;
    l.state |= nlw::kStateListening;
    l.name_index = 1;
    g.names[1].socket = 0x4455;
    const win::HWND w = win::FindWindow("NLTEST", nullptr);
    NL_tArrivalNotify arrival{.window = w, .message = 0x600};
    ASSERT_EQ(_NL_WIN3_SETHANDLE_(conn, &arrival, nullptr), NL_kOk);
    // The peer's terminate on the connection: marked, queued unread, posted, disarmed.
    nlw::DataBlock* d = nlw::TakeData();
    ASSERT_NE(d, nullptr);
    d->ecb.socketNumber = c.socket;
    d->header[31] = 0xFE;
    nlw::ReceiveRoutine(&d->ecb);
    EXPECT_EQ(c.mark, 0xFE);
    EXPECT_EQ(nlw::QueuePeek(c.recv), &d->ecb);
    EXPECT_EQ(nw::EcbWorkspaceByte(d->ecb, 0), 1);
    EXPECT_EQ(c.arr_armed, 0);
    win::MSG m;
    ASSERT_TRUE(win::PeekMessage(&m, w, 0x600, 0x600, win::PM_REMOVE));
    EXPECT_EQ(m.wParam, conn);
    // A connection request and a service packet on the listener's named socket.
    nlw::CtlBlock* k = nlw::TakeCtl();
    nlw::DataBlock* s = nlw::TakeData();
    ASSERT_TRUE(k && s);
    k->ecb.socketNumber = s->ecb.socketNumber = 0x4455;
    nlw::ConnectRoutine(&k->ecb);
    nlw::ServiceRoutine(&s->ecb);
    EXPECT_EQ(nlw::QueuePeek(l.conn), &k->ecb);
    EXPECT_EQ(nlw::QueuePeek(l.service), &s->ecb);
    EXPECT_EQ(nw::EcbWorkspaceByte(s->ecb, 0), 0);
    NL_tStatus st;
    ASSERT_EQ(NL_STATUS(listener, &st), NL_kOk);
    EXPECT_EQ(st.word[1], 1);
    EXPECT_EQ(st.word[2], 1);
    // A block on a socket of no endpoint is left alone.
    nlw::DataBlock stray;
    stray.ecb.socketNumber = 0x9999;
    nlw::ReceiveRoutine(&stray.ecb);
    EXPECT_EQ(stray.ecb.linkAddress, nullptr);
    // A lost connection's block is not queued, but its endpoint is notified all the same.
    c.spx_conn = 0x4321;
    ASSERT_EQ(_NL_WIN3_SETHANDLE_(conn, &arrival, nullptr), NL_kOk);
    nlw::DataBlock lost;
    lost.ecb.socketNumber = c.socket;
    lost.ecb.completionCode = nw::kEcbConnectionFailed;
    nw::SetEcbWorkspaceByte(lost.ecb, 0, 0x21);
    nw::SetEcbWorkspaceByte(lost.ecb, 1, 0x43);
    nlw::ReceiveRoutine(&lost.ecb);
    EXPECT_EQ(c.mark, 0xED);
    EXPECT_NE(c.state & nlw::kStateBroken, 0);
    EXPECT_EQ(lost.ecb.linkAddress, nullptr);
    EXPECT_EQ(c.arr_armed, 0);
    ASSERT_TRUE(win::PeekMessage(&m, w, 0x600, 0x600, win::PM_REMOVE));
    EXPECT_EQ(m.wParam, conn);
    // The task's end frees the rows and the blocks on their own sockets (the name's socket
    // goes with its name).
    l.state = nlw::kStateInUse;
    c.state = nlw::kStateInUse;
    EXPECT_EQ(NL_RESET(), NL_kOk);
    EXPECT_EQ(g.data_taken[static_cast<size_t>(d - g.data_pool.data())], 0);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

// The library started, this task's seltimout set to `seconds` and one endpoint open: its id
// (-1 when a step failed).
NL_tConnId StartWithSelectLimit(int32_t seconds) {
  const void* p[] = {"seltimout", &seconds, nullptr};
  NL_tConnId id = -1;
  if (_NL_WIN3_LIBINIT_() != 0 || NL_CONFIG(p) != 0 || NL_INIT(nullptr) != 0 ||
      NL_OPEN(&id) != 0) {
    return -1;
  }
  return id;
}

TEST(Endpoints, SelectTimeLimitZeroReturnsAtOnce) {
  RunLoader([](nw::ClientStack&) {
    const NL_tConnId id = StartWithSelectLimit(0);
    ASSERT_GE(id, 0);
    uint16_t res = 9;
    EXPECT_EQ(NL_SELECT(&id, 1, 3, &res), NL_kTimeLimit);
    EXPECT_EQ(res, 0);
    EXPECT_EQ(NL_SELECT(&id, 1, 4, &res), NL_kTimeLimit);
    EXPECT_EQ(NL_RESET(), NL_kOk);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

// A task that ended without NL_RESET and without windows took its own quota at NL_INIT:
// reclaiming its slot gives that quota back to later tasks.
TEST(Endpoints, ReclaimedSlotGivesItsQuotaBack) {
  const win::testing::NotStrict stale("the library frees a block that went with its task");
  RunLoader([](nw::ClientStack&) {
    OwnWindow();
    int32_t two = 2;
    const void* pool[] = {"conn_pool_size", &two, nullptr};
    ASSERT_EQ(_NL_WIN3_GLOBAL_CONFIG_(pool), NL_kOk);
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
    const void* own[] = {"numconn", &two, nullptr};
    AsTask([&] {
      ASSERT_EQ(NL_CONFIG(own), NL_kOk);
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);   // all that is left
      NL_tConnId a = -1, b = -1;
      ASSERT_EQ(NL_OPEN(&a), NL_kOk);
      ASSERT_EQ(NL_OPEN(&b), NL_kOk);
    });
    EXPECT_EQ(nlw::L().params[nlw::kNumConn].saved, 0);
    NL_tConnId id = -1;
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);   // no row free: the ended task's slot is reclaimed
    EXPECT_EQ(nlw::L().params[nlw::kNumConn].saved, 2);
    EXPECT_EQ(NL_CLOSE(id), NL_kOk);
    AsTask([&] {
      ASSERT_EQ(NL_CONFIG(own), NL_kOk);
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
      EXPECT_EQ(NL_RESET(), NL_kOk);
    });
    EXPECT_EQ(nlw::L().params[nlw::kNumConn].saved, 2);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

// Reclaim passes over free slots to the first ended task's: a client that ended with NL_RESET
// left slot 1 free before slot 2 of a task that ended holding every row, and an NL_OPEN with no
// row free gets that task's row (not 511 for a "reclaimed" free slot that freed nothing).
TEST(Endpoints, ReclaimPassesOverFreeSlotsToTheEndedTasks) {
  RunLoader([](nw::ClientStack&) {
    OwnWindow();
    int32_t two = 2;
    const void* pool[] = {"conn_pool_size", &two, nullptr};
    ASSERT_EQ(_NL_WIN3_GLOBAL_CONFIG_(pool), NL_kOk);
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);   // slot 0
    ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
    bool in = false, leave = false, left = false;
    win::StartTask("earlier", [&] {
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
      EXPECT_EQ(nlw::SlotOf(win::GetCurrentTask()), 1);
      in = true;
      while (!leave) win::Yield();
      EXPECT_EQ(NL_RESET(), NL_kOk);
      left = true;
    });
    while (!in) win::Yield();
    AsTask([] {
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      EXPECT_EQ(nlw::SlotOf(win::GetCurrentTask()), 2);
      NL_tConnId a = -1, b = -1;
      ASSERT_EQ(NL_OPEN(&a), NL_kOk);
      ASSERT_EQ(NL_OPEN(&b), NL_kOk);
    });
    leave = true;
    while (!left) win::Yield();
    ASSERT_EQ(nlw::L().slots[1].task, 0);
    ASSERT_NE(nlw::L().slots[2].task, 0);
    NL_tConnId id = -1;
    EXPECT_EQ(NL_OPEN(&id), NL_kOk);
    EXPECT_EQ(nlw::L().slots[2].task, 0);   // the ended task's slot went, both its rows with it
    EXPECT_EQ(nlw::L().endpoints[id == 0 ? 1 : 0].state, 0);
    EXPECT_EQ(NL_CLOSE(id), NL_kOk);
    EXPECT_EQ(NL_RESET(), NL_kOk);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

// NL_SELECT's results, one word per id, for each kind: a connection with a packet queued, an
// open endpoint and a listener with an arrival; then a connection readable by its mark alone.
TEST(Endpoints, SelectResultsPerKind) {
  RunLoader([](nw::ClientStack&) {
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
    NL_tConnId ids[3] = {-1, -1, -1};
    for (NL_tConnId& id : ids) ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    nlw::Library& g = nlw::L();
    nlw::Endpoint& c = g.endpoints[static_cast<size_t>(ids[0])];
    nlw::Endpoint& l = g.endpoints[static_cast<size_t>(ids[2])];
    c.state |= nlw::kStateConnected;
    l.state |= nlw::kStateListening;
    nw::ECB packet, arrival;
    nlw::QueueAppend(c.recv, &packet);
    nlw::QueueAppend(l.conn, &arrival);
    struct Case {
      uint16_t kind;
      uint16_t want[3];
    };
    const Case cases[] = {{1, {1, 0, 0}}, {2, {0, 0, 1}}, {3, {1, 0, 1}}};
    for (const Case& k : cases) {
      uint16_t res[3] = {9, 9, 9};
      EXPECT_EQ(NL_SELECT(ids, 3, k.kind, res), NL_kOk) << k.kind;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(res[i], k.want[i]) << k.kind << " " << i;
    }
    c.recv = nlw::Queue{};
    l.conn = nlw::Queue{};
    c.mark = 0xFE;
    uint16_t res[3] = {9, 9, 9};
    EXPECT_EQ(NL_SELECT(ids, 3, 3, res), NL_kOk);
    EXPECT_EQ(res[0], 1);
    EXPECT_EQ(res[1] + res[2], 0);
    EXPECT_EQ(NL_RESET(), NL_kOk);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

// The endpoint a scheduled event breaks (interrupt time, as a routine reporting a loss).
thread_local nlw::Endpoint* t_to_break = nullptr;
void BreakAtInterrupt(nw::ECB*) { t_to_break->state |= nlw::kStateBroken; }

// A select time limit above 4,294,967 seconds is more milliseconds than 32 bits hold: the
// wait still lasts (here until the endpoint breaks, about 2 seconds later).
TEST(Endpoints, SelectLimitBeyond32BitMillisecondsStillWaits) {
  RunLoader([](nw::ClientStack&) {
    const NL_tConnId id = StartWithSelectLimit(4294968);
    ASSERT_GE(id, 0);
    t_to_break = &nlw::L().endpoints[static_cast<size_t>(id)];
    nw::ECB event;
    event.ESRAddress = &BreakAtInterrupt;
    nw::nwipxspx::IPXScheduleIPXEvent(nlw::L().ipx_task, 37, &event);   // about 2 s
    const win::DWORD start = win::GetTickCount();
    uint16_t res = 9;
    EXPECT_EQ(NL_SELECT(&id, 1, 4, &res), NL_kOk);
    EXPECT_GT(win::GetTickCount() - start, 1900u);
    EXPECT_EQ(res, 1);
    EXPECT_EQ(NL_ABORT(id), NL_kOk);
    EXPECT_EQ(NL_RESET(), NL_kOk);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

// The reading side's remove, opened up so that routine appends land while it unlinks (busy
// set), between its peek and its unlink, and between removes. Every block leaves once, in
// the order it arrived.
TEST(Queues, StressWithRoutineAppendsDuringRemoves) {
  const uint64_t seed = sim::testing::TestSeed(11);
  sim::testing::SeedTrace trace(seed);
  std::mt19937_64 rng(seed);
  std::vector<nw::ECB> blocks(20000);
  nlw::Queue q;
  size_t next = 0;
  std::deque<nw::ECB*> expect;
  auto interrupt = [&] {
    for (int n = static_cast<int>(rng() % 3); n > 0 && next < blocks.size(); --n) {
      nlw::QueueAppend(q, &blocks[next]);
      expect.push_back(&blocks[next++]);
    }
  };
  while (next < blocks.size() || !expect.empty()) {
    interrupt();
    nw::ECB* head = nlw::QueuePeek(q);
    if (!head) {
      ASSERT_TRUE(expect.empty());
      ASSERT_TRUE(nlw::QueueEmpty(q));
      continue;
    }
    ASSERT_EQ(head, expect.front());
    interrupt();   // between the peek and the unlink
    // The unlink with the busy word set.
    q.busy = 1;
    interrupt();
    q.head[q.selector & 1] = head->linkAddress;
    q.busy = 0;
    head->linkAddress = nullptr;
    expect.pop_front();
    if (rng() % 2) {
      nw::ECB* b = nlw::QueueRemove(q);
      if (expect.empty()) {
        ASSERT_EQ(b, nullptr);
      } else {
        ASSERT_EQ(b, expect.front());
        expect.pop_front();
      }
    }
  }
  EXPECT_TRUE(nlw::QueueEmpty(q));
}

}  // namespace
}  // namespace nltrans
