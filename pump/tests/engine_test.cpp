// The engine: handles, which operations may be open together, starting, the error ring, the
// wait for close on the virtual clock, and shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/threads/os_thread.h"
#include "platform/win16/kernel.h"
#include "pump/pmp_engine.h"
#include "pump/tests/pump_helpers.h"
#include "pump/tests/pump_world.h"

KV_PROGRAM_BEGIN
namespace {

using pumptest::Rule;

// The upper word stays 0x5A51 and the lower word counts. From 0xFFFE the next number is 1,
// skipping 0xFFFF and 0. The wrap does not look for numbers in use: the first and third operations
// are both open as 0x5A510001, each close removes one, and the fourth close finds none.
TEST(Engine, HandlesCountFromOneAndWrapBeforeFFFF) {
  pumptest::PumpWorld w;
  std::vector<uint32_t> handles;
  // Starts at the failing value, because an ASSERT inside the body leaves only the body and the
  // checks after Run still execute.
  bool other_high = true;
  w.setup.body = [&] {
    uint32_t h = 0;
    ASSERT_EQ(pmp_OpenOperation(nullptr, &h, PMP_kTypeEnumerate, nullptr), 0);
    handles.push_back(h);
    // Same lower word under another upper word: the lookup has to compare the whole handle.
    other_high = pmp_FindOperation((h & 0xFFFF) | 0x12340000) != nullptr;
    pmp_Engine()->next_operation = 0xFFFE;
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(pmp_OpenOperation(nullptr, &h, PMP_kTypeEnumerate, nullptr), 0);
      handles.push_back(h);
    }
    for (uint32_t x : handles) EXPECT_EQ(pmp_CloseOperation(x), 0);
    EXPECT_EQ(pmp_CloseOperation(handles[0]), PMP_kNoOperation);
  };
  w.Run();
  EXPECT_EQ(handles, (std::vector<uint32_t>{0x5A510001, 0x5A51FFFE, 0x5A510001}));
  EXPECT_FALSE(other_high);
}

TEST(Engine, BrowsesBesideAtMostOneOtherOperation) {
  struct Step {
    int16_t type;
    int16_t want;
  };
  const Step steps[] = {
      {PMP_kTypeEnumerate, 0}, {PMP_kTypeBackup, 0},         {PMP_kTypeBackup, PMP_kPumpBusy},
      {PMP_kTypeRestore, PMP_kPumpBusy}, {PMP_kTypeEnumerate, 0}, {PMP_kTypePotential, PMP_kPumpBusy},
      {PMP_kTypeEnumerate, 0},
  };
  pumptest::PumpWorld w;
  std::vector<int16_t> got;
  int16_t read_only = 0;
  w.setup.body = [&] {
    std::vector<uint32_t> open;
    for (const Step& s : steps) {
      uint32_t h = 0;
      got.push_back(pmp_OpenOperation(nullptr, &h, s.type, nullptr));
      // h is reset for each step, so a handle from an earlier step cannot be collected and closed
      // twice.
      if (h) open.push_back(h);
    }
    // Everything is closed first, so the refusal below comes from read_only and not from the busy
    // rule.
    for (uint32_t h : open) pmp_CloseOperation(h);
    pmp_Engine()->read_only = 1;
    uint32_t h = 7;
    read_only = pmp_OpenOperation(nullptr, &h, PMP_kTypeRestore, nullptr);
  };
  w.Run();
  ASSERT_EQ(got.size(), std::size(steps));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], steps[i].want) << "step " << i;
  EXPECT_EQ(read_only, PMP_kAccessDenied);
  EXPECT_NE(w.log.find("Attempt to open for restore denied!\n"), std::string::npos);
}

TEST(Engine, StartRefusals) {
  pumptest::PumpWorld w;
  int16_t no_rules = 0, enumerate = 0, no_stream = 0, no_handle = 0;
  w.setup.body = [&] {
    uint32_t b = 0, e = 0;
    pmp_OpenOperation(nullptr, &b, PMP_kTypeBackup, nullptr);
    pmp_tParams p{1, 0, 0, 0};
    pmp_SetParams(b, &p);
    no_rules = pmp_StartOperation(b);
    // Has to be closed before the restore opens below, or that open would be refused as busy.
    pmp_CloseOperation(b);
    pmp_OpenOperation(nullptr, &e, PMP_kTypeEnumerate, nullptr);
    enumerate = pmp_StartOperation(e);
    pmp_CloseOperation(e);
    pmp_OpenOperation(nullptr, &b, PMP_kTypeRestore, nullptr);
    no_stream = pmp_StartOperation(b);
    pmp_CloseOperation(b);
    // The upper word is right, but the number 0x99 was not given out in this world.
    no_handle = pmp_StartOperation(0x5A510099);
  };
  w.Run();
  EXPECT_EQ(no_rules, PMP_kBadArgument);
  EXPECT_EQ(enumerate, PMP_kNotSupported);
  EXPECT_EQ(no_stream, PMP_kBadArgument);
  EXPECT_EQ(no_handle, PMP_kNoOperation);
}

// The two callers differ only in their last byte, which is enough to hide the operation. A null
// caller finds it although a opened it.
TEST(Engine, AnOperationAnswersOnlyItsOpener) {
  pumptest::PumpWorld w;
  bool mine = false, other = true, local = false;
  w.setup.body = [&] {
    const PMP_tCaller a{{0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 2}};
    const PMP_tCaller b{{0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 3}};
    uint32_t h = 0;
    ASSERT_EQ(pmp_OpenOperation(nullptr, &h, PMP_kTypeEnumerate, &a), 0);
    mine = pmp_FindOperationFrom(h, &a) != nullptr;
    other = pmp_FindOperationFrom(h, &b) != nullptr;
    local = pmp_FindOperationFrom(h, nullptr) != nullptr;
    pmp_CloseOperation(h);
  };
  w.Run();
  EXPECT_TRUE(mine);
  EXPECT_FALSE(other);
  EXPECT_TRUE(local);
}

// The task of these tests: reports `count` failures, then ends as every task does.
thread_local int t_reports = 0;
// Counts reports that have returned, so a task blocked inside pmp_PutErrorRec shows up as a count
// that stops rising.
thread_local int t_reported = 0;
thread_local int16_t t_last_put = -1;
void ReportingTask(void* arg) {
  auto* op = static_cast<pmp_tOperation*>(arg);
  op->state = PMP_kStateRunning;
  for (int i = 0; i < t_reports; ++i) {
    t_last_put = pmp_PutErrorRec(op, static_cast<int16_t>(2339 + i), 0, i, "C:\\X", nullptr, 0);
    ++t_reported;
  }
  // Swaps the running bit for ended and keeps the others, such as abort. This comes before the
  // wait, so that pmp_GetStatus can show the end while the operation is still open.
  op->state = static_cast<uint8_t>((op->state & ~PMP_kStateRunning) | PMP_kStateEnded);
  pmp_WaitForClose(op);
}

// Sets the counters before the start, because the task reads them as it runs. The checks are
// EXPECTs since a gtest ASSERT cannot be used in a function that returns a value.
uint32_t StartReporting(int reports) {
  t_reports = reports;
  t_reported = 0;
  pmp_SetTask(PMP_kTypePotential, &ReportingTask);
  uint32_t h = 0;
  EXPECT_EQ(pmp_OpenOperation(nullptr, &h, PMP_kTypePotential, nullptr), 0);
  const auto r = Rule(0x0023, "WS1PUMP<8>C<2>");
  EXPECT_EQ(pmp_AddRule(h, r.data(), static_cast<uint32_t>(r.size())), 0);
  EXPECT_EQ(pmp_StartOperation(h), 0);
  return h;
}

// With nobody reading, the first report returns and the second waits. Each read then lets one more
// return, giving counts of 1, 2, 3 and finally 3 again, since no report is left. Records come out
// in the order they were put.
TEST(Engine, ErrorRingBlocksTheTaskAtTwoUnreadRecords) {
  pumptest::PumpWorld w;
  std::vector<int> reported;
  std::vector<int16_t> codes;
  // Starts at 9 to prove that the call writes 0; an empty ring still returns success.
  uint32_t empty_found = 9;
  w.setup.body = [&] {
    const uint32_t h = StartReporting(3);
    OS_Sleep(2000);
    reported.push_back(t_reported);   // the second report waits for a reader
    uint32_t found = 0;
    pmp_tErrorRec rec;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(pmp_GetErrorRec(h, &found, &rec), 0);
      EXPECT_EQ(found, 1u);
      codes.push_back(rec.code);
      // Gives the woken task time to finish its waiting report before the count is sampled.
      OS_Sleep(200);
      reported.push_back(t_reported);
    }
    ASSERT_EQ(pmp_GetErrorRec(h, &empty_found, &rec), 0);
    uint8_t ended = 0;
    pmp_GetStatus(h, &ended);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(pmp_CloseOperation(h), 0);
  };
  w.Run();
  EXPECT_EQ(reported, (std::vector<int>{1, 2, 3, 3}));
  EXPECT_EQ(codes, (std::vector<int16_t>{2339, 2340, 2341}));
  EXPECT_EQ(empty_found, 0u);
}

TEST(Engine, AbortReleasesATaskBlockedOnAFullRing) {
  pumptest::PumpWorld w;
  int16_t put = 0;
  w.setup.body = [&] {
    const uint32_t h = StartReporting(3);
    OS_Sleep(1000);
    EXPECT_EQ(t_reported, 1);
    // Nothing reads the ring here, so only the abort can let the second and third reports return.
    pmp_Abort(h);
    OS_Sleep(1000);
    put = t_last_put;
    EXPECT_EQ(t_reported, 3) << "the record reported while the ring is full after an abort is dropped";
    pmp_CloseOperation(h);
  };
  w.Run();
  EXPECT_EQ(put, 1);
}

TEST(Engine, AnEndedOperationNotClosedGoesAfter900Seconds) {
  pumptest::PumpWorld w;
  win::DWORD gone_after_ms = 0;
  bool closed_early_gone = false;
  w.setup.body = [&] {
    const win::DWORD start = win::GetTickCount();
    const uint32_t h = StartReporting(0);
    while (pmp_FindOperation(h) != nullptr) OS_Sleep(500);
    gone_after_ms = win::GetTickCount() - start;
    // A close within the wait ends it at its next one-second step.
    const uint32_t h2 = StartReporting(0);
    OS_Sleep(3000);
    EXPECT_EQ(pmp_CloseOperation(h2), 0);
    OS_Sleep(1500);
    closed_early_gone = pmp_FindOperation(h2) == nullptr;
  };
  w.Run();
  // The clock started before the operation was opened, so 900 s is a true lower bound. The 3 s
  // above it cover the one-second steps of the wait and this test's 500 ms polling.
  EXPECT_GE(gone_after_ms, 900000u);
  EXPECT_LE(gone_after_ms, 903000u);
  EXPECT_TRUE(closed_early_gone);
}

// Stays running until it sees the abort bit, then 2.5 s longer, so a shutdown that did not wait
// would be noticed.
void RunningTask(void* arg) {
  auto* op = static_cast<pmp_tOperation*>(arg);
  op->state = PMP_kStateRunning;
  while (!(op->state & PMP_kStateAbort)) OS_Sleep(100);
  OS_Sleep(2500);   // a task that takes its time to stop
  op->state = static_cast<uint8_t>((op->state & ~PMP_kStateRunning) | PMP_kStateEnded);
  pmp_WaitForClose(op);
}

TEST(Engine, ShutdownAbortsAndWaitsForRunningTasks) {
  pumptest::PumpWorld w;
  win::DWORD took = 0;
  bool engine_gone = false;
  w.setup.body = [&] {
    pmp_SetTask(PMP_kTypePotential, &RunningTask);
    uint32_t h = 0;
    ASSERT_EQ(pmp_OpenOperation(nullptr, &h, PMP_kTypePotential, nullptr), 0);
    const auto r = Rule(0x0023, "WS1PUMP<8>C<2>");
    pmp_AddRule(h, r.data(), static_cast<uint32_t>(r.size()));
    ASSERT_EQ(pmp_StartOperation(h), 0);
    // Lets the task set its running state before the shutdown looks at it.
    OS_Sleep(500);
    const win::DWORD start = win::GetTickCount();
    EXPECT_EQ(pmp_Shutdown(), 0);
    took = win::GetTickCount() - start;
    engine_gone = pmp_Engine() == nullptr;
  };
  w.Run();
  EXPECT_TRUE(engine_gone);
  // One-second steps until the task left its running state (3 s), then 5 seconds more.
  EXPECT_GE(took, 8000u);
  // The task notices the abort within 100 ms and stops about 2.6 s in, which the third one-second
  // step sees; 3 s plus 5 s gives the lower bound of 8 s.
  EXPECT_LE(took, 9500u);
}

}  // namespace
KV_PROGRAM_END
