// The Thread Manager on a DOS workstation: yields, sleeps and timed semaphore waits in ticks,
// tasks that end by returning, the near heap's split and merge rules, the busy bits that the
// hooked INT 21h and INT 13h keep, the switch rule around DOS's idle call, and the close that
// refuses while another program holds one of its vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "platform/dos/kernel/layout.h"
#include "pump/kvpumpd/tests/dos_run.h"
#include "pump/kvpumpd/tm_kernel.h"
#include "pump/lfs_dos.h"
#include "pump/pcp_sap.h"
#include "pump/pmp_base.h"

namespace kvpumpd {
namespace {

using testing::Bench;

// Issues INT 21h on the calling thread's machine, with the function number in the high byte of ax,
// and hands back the registers so that a test can read a result or the carry flag. 0x4800 with bx
// 1, for example, allocates one paragraph and returns its segment in ax, which the tests use as
// the home of their own interrupt handlers.
dos::Regs Dos(uint16_t ax, uint16_t bx = 0) {
  dos::Regs r;
  r.ax = ax;
  r.bx = bx;
  dos::ThisPc()->Int(0x21, r);
  return r;
}

// Sleeps round up to whole ticks of 55 ms: 55 takes one tick, 56 already takes two, 110 still two
// and 111 three. Zero returns without a tick passing.
TEST(ThreadManager, YieldWithOneTaskAndSleepsCountWholeTicks) {
  Bench bench(331);
  std::vector<std::pair<uint16_t, int>> sleeps;   // ms, ticks that passed
  bool single_yield = false;
  ASSERT_TRUE(bench.RunProgram([&] {
    ASSERT_EQ(OS_InitThreads(), 0);
    const uint16_t me = static_cast<uint16_t>(OS_GetThreadId());
    OS_Yield();
    // With a single task in the ring, a yield has to come back to the caller and not wait for a
    // partner.
    single_yield = OS_GetThreadId() == me && TM_TaskCount() == 1;
    for (uint16_t ms : {0, 1, 55, 56, 110, 111}) {
      const uint16_t before = TM_Ticks();
      OS_Sleep(ms);
      // The cast to 16 bits keeps the difference right even if the tick counter wraps during the
      // sleep.
      sleeps.push_back({ms, static_cast<uint16_t>(TM_Ticks() - before)});
    }
    EXPECT_EQ(OS_KillAllThreads(), 0);
  })) << "seed " << bench.seed();
  EXPECT_TRUE(single_yield);
  const std::vector<std::pair<uint16_t, int>> want = {{0, 0}, {1, 1}, {55, 1}, {56, 2}, {110, 2}, {111, 3}};
  EXPECT_EQ(sleeps, want);
}

// A task of the test: sleeps its ticks, then frees the semaphore it was given.
struct Clearer {
  int16_t sem = 0;
  uint16_t sleep_ms = 0;
  bool done = false;
};
// Sets done only after the semaphore is cleared. The sleep comes first so that the main task is
// already blocked in its untimed request by then.
void ClearLater(void* arg) {
  auto* c = static_cast<Clearer*>(arg);
  OS_Sleep(c->sleep_ms);
  OS_ClearSem(c->sem);
  c->done = true;
}

// A request returns 1 when its time runs out and 0 when it gets the semaphore. The first wait has
// nobody to clear the semaphore, so only the timer can end it; the second has no timer and depends
// on the Clearer task.
TEST(ThreadManager, SemaphoreWaitsTimeOutInTicksOrLastUntilCleared) {
  Bench bench(332);
  int16_t timed = -9, untimed = -9;
  uint16_t timed_ticks = 0;
  uint8_t state_after = 9;
  int timers_left = -1;
  ASSERT_TRUE(bench.RunProgram([&] {
    ASSERT_EQ(OS_InitThreads(), 0);
    const int16_t sem = OS_AllocSem();
    ASSERT_GT(sem, 0);
    OS_SetSem(sem);
    const uint16_t t0 = TM_Ticks();
    timed = OS_RequestSem(sem, 110);           // stays taken: time-out after 2 ticks
    timed_ticks = static_cast<uint16_t>(TM_Ticks() - t0);
    // Static storage keeps the record at a fixed place while both tasks run, and the assignment
    // below resets it for this run.
    static thread_local Clearer clearer;
    // 200 ms round up to four ticks, so the untimed request really has to wait.
    clearer = Clearer{sem, 200, false};
    ASSERT_NE(OS_CreateThread(&ClearLater, 512, &clearer), 0);
    untimed = OS_RequestSem(sem, 0);           // until the other task clears it
    OS_GetSem(sem, &state_after);              // taken again by the request
    // Neither the timed-out request nor the finished sleep may leave a timer record behind.
    timers_left = TM_TimerCount();
    while (TM_TaskCount() > 1) OS_Yield();
    // The semaphore is freed only once the loop has seen the second task leave the ring, as that
    // task still uses it in OS_ClearSem.
    OS_FreeSem(sem);
    EXPECT_EQ(OS_KillAllThreads(), 0);
  })) << "seed " << bench.seed();
  EXPECT_EQ(timed, 1);
  EXPECT_EQ(timed_ticks, 2);
  EXPECT_EQ(untimed, 0);
  EXPECT_EQ(state_after, 1);
  EXPECT_EQ(timers_left, 0);
}

void ReturnAtOnce(void* arg) { ++*static_cast<int*>(arg); }

TEST(ThreadManager, ATaskReturningFromItsEntryLeavesTheRingAndGivesBackItsBlocks) {
  Bench bench(333);
  uint32_t free_before = 0, free_after = 0;
  int blocks_before = 0, blocks_after = 0, ran = 0, tasks_after = 0;
  int16_t exit_gone = 0;
  ASSERT_TRUE(bench.RunProgram([&] {
    ASSERT_EQ(OS_InitThreads(), 0);
    // The baseline is taken after OS_InitThreads, so what the kernel allocates for itself does not
    // count as a loss.
    free_before = TM_HeapFreeBytes();
    blocks_before = TM_HeapFreeBlocks();
    static thread_local int count;
    count = 0;
    const int16_t id = OS_CreateThread(&ReturnAtOnce, 1024, &count);
    ASSERT_GT(id, 0);
    EXPECT_EQ(TM_TaskCount(), 2);
    OS_Yield();   // it runs, returns, and its blocks go at the next switch
    OS_Yield();
    ran = count;
    tasks_after = TM_TaskCount();
    free_after = TM_HeapFreeBytes();
    // Equal free bytes alone would not show a heap left in more pieces than before; the block
    // count shows that the neighbours were merged again.
    blocks_after = TM_HeapFreeBlocks();
    exit_gone = OS_ExitThread(id);             // the block no longer carries the magic
    EXPECT_EQ(OS_KillAllThreads(), 0);
  })) << "seed " << bench.seed();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(tasks_after, 1);
  EXPECT_EQ(free_after, free_before);
  EXPECT_EQ(blocks_after, blocks_before);
  EXPECT_EQ(exit_gone, -1);
}

// Sizes round up to 8 and a 10-byte header stands before each block, so two one-unit blocks lie 18
// bytes apart. Merging also wins back the header between two blocks, which is why 8 and 8 become
// 26. The test uses the pool without calling OS_InitThreads.
TEST(ThreadManager, NearHeapRoundsSplitsOnlyPastEighteenBytesAndMergesNeighbours) {
  Bench bench(334);
  std::map<std::string, uint16_t> got;
  ASSERT_TRUE(bench.RunProgram([&] {
    // Fresh pool: consecutive allocations lie one behind the other.
    const uint16_t a = TM_Alloc(1);
    const uint16_t b = TM_Alloc(8);
    // The two guards stay allocated so that a and b cannot merge with the x blocks, nor the x
    // blocks with the rest of the pool. Without them the merged sizes would not be exact.
    const uint16_t guard1 = TM_Alloc(8);
    const uint16_t x1 = TM_Alloc(8), x2 = TM_Alloc(8), x3 = TM_Alloc(8);
    const uint16_t guard2 = TM_Alloc(8);
    got["one byte"] = TM_HeapBlockSize(a);
    got["consecutive"] = static_cast<uint16_t>(b - a);
    TM_Free(a);
    TM_Free(b);   // merges with a: 8 + 10 + 8
    got["merged"] = TM_HeapBlockSize(a);
    const uint16_t whole = TM_Alloc(8);       // 26 exceeds 8 by 18: handed out whole
    got["whole at"] = static_cast<uint16_t>(whole == a);
    got["whole size"] = TM_HeapBlockSize(whole);
    TM_Free(x1);
    TM_Free(x3);
    // x2 goes last because it lies between two free blocks, so this one call must merge in both
    // directions: 3 * 8 bytes plus 2 headers is 44.
    TM_Free(x2);  // merges with both neighbours: 8 + 10 + 8 + 10 + 8
    got["three merged"] = TM_HeapBlockSize(x1);
    const uint16_t split = TM_Alloc(24);      // 44 exceeds 24 by 20: split
    got["split at"] = static_cast<uint16_t>(split == x1);
    got["split size"] = TM_HeapBlockSize(split);
    // The remainder starts after the 24 bytes handed out and its own header. Of the 20 bytes left
    // over, the header takes 10, which leaves a free block of 10.
    got["rest size"] = TM_HeapBlockSize(static_cast<uint16_t>(split + 24 + TM_kHeader));
    got["zero-filled"] = TM_Calloc(3, 5) != 0;
    // The request equals the whole pool, which already holds headers and live blocks, so it must
    // fail with 0.
    got["too big"] = TM_Alloc(TM_kHeapBytes);
    (void)guard1;
    (void)guard2;
  })) << "seed " << bench.seed();
  const std::map<std::string, uint16_t> want = {
      {"one byte", 8},    {"consecutive", 18},  {"merged", 26},    {"whole at", 1},
      {"whole size", 26}, {"three merged", 44}, {"split at", 1},   {"split size", 24},
      {"rest size", 10},  {"zero-filled", 1},   {"too big", 0}};
  EXPECT_EQ(got, want);
}

// The probes are installed before OS_InitThreads, so the kernel hooks on top of them and calls
// down into them. They therefore see the task's busy word after the kernel has marked it and
// before the call returns. Installed later, they would run ahead of the marking, and the close
// would find foreign vectors.
TEST(ThreadManager, BusyBitsAreSetInsideMarkedDosFunctionsAndTheDiskBios) {
  Bench bench(335);
  std::map<std::string, uint16_t> seen;   // call, busy bits of the task inside it
  ASSERT_TRUE(bench.RunProgram([&] {
    dos::Pc* pc = dos::ThisPc();
    const uint16_t seg = Dos(0x4800, 1).ax;
    // Below the kernel's hooks: what the task's busy word holds while DOS or the BIOS runs.
    const dos::FarPtr prev21 = pc->GetVector(0x21);
    const dos::FarPtr prev13 = pc->GetVector(0x13);
    auto busy = [] {
      const TM_tTask* t = TM_Task(TM_CurrentTask());
      // 0xFFFF stands for no current task and matches none of the expected values.
      return t ? t->busy : static_cast<uint16_t>(0xFFFF);
    };
    pc->SetVector(0x21, pc->RegisterHandler(seg, [&, prev21](dos::Regs& r) {
      char name[8];
      std::snprintf(name, sizeof name, "21/%02X", r.ah());
      // The probe already sees calls made before the kernel is up, when there is no task to look
      // at.
      if (TM_IsOpen()) seen[name] = busy();
      dos::ThisPc()->CallFar(prev21, r);
    }));
    pc->SetVector(0x13, pc->RegisterHandler(seg, [&, prev13](dos::Regs& r) {
      if (TM_IsOpen()) seen["13/08"] = busy();
      dos::ThisPc()->CallFar(prev13, r);
    }));
    ASSERT_EQ(OS_InitThreads(), 0);
    // Drops whatever was recorded while the kernel was starting, so that only the calls below
    // count.
    seen.clear();
    for (uint16_t ax : {0x1900, 0x2A00, 0x3000, 0x4700, 0x5900, 0x0B00, 0x6200, 0x4800}) {
      dos::Regs r;
      r.ax = ax;
      r.bx = ax == 0x4800 ? 1 : 0;
      // Function 47h writes the current directory to DS:SI, so ds must point at memory that
      // belongs to the test.
      r.ds = seg;
      r.si = 0;
      pc->Int(0x21, r);
    }
    dos::Regs d;
    d.ax = 0x0800;
    d.dx = 0x80;
    pc->Int(0x13, d);
    const TM_tTask* me = TM_Task(TM_CurrentTask());
    // Read after the last call has returned: a bit that stayed set would block task switches from
    // then on.
    seen["after"] = me ? me->busy : 0xFFFF;
    EXPECT_EQ(OS_KillAllThreads(), 0);
  })) << "seed " << bench.seed();
  EXPECT_EQ(seen["21/19"], TM_kBusyDos);
  EXPECT_EQ(seen["21/2A"], TM_kBusyDos);
  EXPECT_EQ(seen["21/30"], TM_kBusyDos);
  EXPECT_EQ(seen["21/47"], TM_kBusyDos);
  EXPECT_EQ(seen["21/59"], TM_kBusyDos);
  EXPECT_EQ(seen["21/0B"], 0);   // console status: unmarked (DOS idles there)
  EXPECT_EQ(seen["21/62"], 0);
  EXPECT_EQ(seen["21/48"], 0);
  EXPECT_EQ(seen["13/08"], TM_kBusyDisk);
  EXPECT_EQ(seen["after"], 0);
}

// The table tests the rule as a plain function of its four inputs, then a live key wait tests it
// with the machine's real flags. The idle bits lift the ban of InDOS and of the DOS bit; a disk
// call or a critical error still forbids the switch.
TEST(ThreadManager, TheSwitchRuleLetsInDosPassOnlyDuringDosIdle) {
  struct Case {
    uint16_t global, task;
    bool crit, in_dos, forbids;
  };
  const Case cases[] = {
      {0, 0, false, false, false},
      {0, 0, false, true, true},                                        // InDOS alone
      {TM_kBusyInIdle, TM_kBusyIdle, false, true, false},               // InDOS inside INT 28h
      {TM_kBusyInIdle, TM_kBusyIdle | TM_kBusyDos, false, true, false}, // and the DOS bit
      {TM_kBusyInIdle, TM_kBusyIdle, true, true, true},                 // critical error: never
      {0, TM_kBusyDos, false, false, true},
      {0, TM_kBusyIdle | TM_kBusyDisk, false, false, true},             // the BIOS still counts
      {0, TM_kBusyKeyboardIrq, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TM_BusyForbids(c.global, c.task, c.crit, c.in_dos), c.forbids)
        << std::hex << c.global << " " << c.task << " " << c.crit << c.in_dos;
  }
  // The same seen live: DOS's key wait calls INT 28h with InDOS set.
  Bench bench(336);
  bool in_dos = false, safe_idle = false, safe_crit = true;
  ASSERT_TRUE(bench.RunProgram([&] {
    dos::Pc* pc = dos::ThisPc();
    const uint16_t seg = Dos(0x4800, 1).ax;
    const dos::FarPtr prev28 = pc->GetVector(0x28);
    pc->SetVector(0x28, pc->RegisterHandler(seg, [&, prev28](dos::Regs& r) {
      // Only the first idle call with InDOS set is recorded; once in_dos is true, later ones just
      // pass through.
      if (TM_IsOpen() && !in_dos) {
        dos::Memory& m = dos::ThisPc()->mem();
        in_dos = m.Read8(dos::kSdaSeg, dos::kSdaInDos) != 0;
        safe_idle = TM_SafeToSwitch();
        // Raises DOS's critical error flag by hand for a single query. It must be back at 0 before
        // the call goes on to the previous handler, or DOS would carry on as if it were in a
        // critical error.
        m.Write8(dos::kSdaSeg, dos::kSdaCritErr, 1);
        safe_crit = TM_SafeToSwitch();
        m.Write8(dos::kSdaSeg, dos::kSdaCritErr, 0);
      }
      dos::ThisPc()->CallFar(prev28, r);
    }));
    ASSERT_EQ(OS_InitThreads(), 0);
    // The key arrives only after 300 ms, so the read below finds none waiting and has to idle
    // through INT 28h.
    pc->InjectKey(dos::KeyWordFor('k'), sim::Ms(300));
    EXPECT_EQ(Dos(0x0800).al(), 'k');
    EXPECT_EQ(OS_KillAllThreads(), 0);
  })) << "seed " << bench.seed();
  EXPECT_TRUE(in_dos);
  EXPECT_TRUE(safe_idle);
  // safe_crit starts as true, so this also fails if the probe never ran.
  EXPECT_FALSE(safe_crit);
}

// Keeps its task alive for good, so that only the kernel's close can end it.
void SleepForever(void*) {
  while (true) OS_Sleep(1000);
}
struct Opener {
  // -1 means the task has not got there yet, -2 that the create failed; other values are the DOS
  // handle. The main task spins on -1, so the field must change on both outcomes.
  int handle = -1;
};
void OpenAndWait(void* arg) {
  auto* o = static_cast<Opener*>(arg);
  dos::Regs r;
  r.ax = 0x3C00;   // create C:\TASK.TMP
  r.cx = 0;
  const uint16_t seg = TM_DataSegment();
  dos::ThisPc()->mem().WriteString(seg, 0x0000, "C:\\TASK.TMP");
  r.ds = seg;
  r.dx = 0;
  dos::ThisPc()->Int(0x21, r);
  o->handle = r.Carry() ? -2 : r.ax;
  SleepForever(nullptr);
}

// A close while INT 21h points elsewhere must return -1 and change nothing, since taking the
// kernel away would leave the other program's handler calling into it. Once the vector is put
// back, the same call succeeds, closes the handle the task opened and leaves the program's
// standard output usable.
TEST(ThreadManager, CloseRefusesWhileAVectorIsHookedOverAndClosesOnlyTasksOwnHandles) {
  Bench bench(337);
  int16_t refused = 0, closed = -9, reopened = -9;
  bool open_after_refusal = false, own_closed = false, stdout_kept = false;
  dos::FarPtr back21{};
  ASSERT_TRUE(bench.RunProgram([&] {
    dos::Pc* pc = dos::ThisPc();
    ASSERT_EQ(OS_InitThreads(), 0);
    // Near address 0 of the pool is no block's: room for the task's file name.
    static thread_local Opener opener;
    opener = Opener{};
    ASSERT_NE(OS_CreateThread(&OpenAndWait, 1024, &opener), 0);
    while (opener.handle == -1) OS_Yield();
    // Handles 0 to 4 are the standard devices that a DOS program starts with, so a newly created
    // file gets 5 or higher.
    ASSERT_GE(opener.handle, 5);
    // Another program hooks INT 21h over the kernel.
    const dos::FarPtr mine = pc->GetVector(0x21);
    const uint16_t seg = Dos(0x4800, 1).ax;
    // The handler passes each call straight on, so DOS keeps working and the changed vector is the
    // only reason to refuse.
    pc->SetVector(0x21, pc->RegisterHandler(seg, [mine](dos::Regs& r) { dos::ThisPc()->CallFar(mine, r); }));
    refused = OS_KillAllThreads();
    // Both tasks, the main one and the opener, must still be in the ring.
    open_after_refusal = TM_IsOpen() && TM_TaskCount() == 2;
    pc->SetVector(0x21, mine);
    closed = OS_KillAllThreads();
    back21 = pc->GetVector(0x21);
    own_closed = Dos(0x3E00, static_cast<uint16_t>(opener.handle)).Carry();   // already closed
    dos::Regs w;
    w.ax = 0x4000;
    w.bx = 1;
    // A write of zero bytes puts nothing on the screen but still fails with carry if handle 1 is
    // closed.
    w.cx = 0;
    pc->Int(0x21, w);
    stdout_kept = !w.Carry();
    // A second start proves that the close left no state that would stop the kernel from opening
    // again.
    reopened = OS_InitThreads();
    EXPECT_EQ(OS_KillAllThreads(), 0);
  })) << "seed " << bench.seed();
  EXPECT_EQ(refused, -1);
  EXPECT_TRUE(open_after_refusal);
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(own_closed);
  EXPECT_TRUE(stdout_kept);
  EXPECT_EQ(reopened, 0);
  EXPECT_NE(back21.seg, 0);
}

// 3.00 lies just below the limit of 3.01. A refused start must leave the INT 21h vector as it was
// and report version 0; version starts at 1 so that the 0 has to come from the call.
TEST(ThreadManager, RefusesDosOlderThan301AndHooksNothing) {
  Bench bench(338);
  int16_t r = 0;
  bool untouched = false;
  uint16_t version = 1;
  boot::DosWorkstationSettings s;
  s.dos_major = 3;
  s.dos_minor = 0;
  ASSERT_TRUE(bench.RunProgram([&] {
    const dos::FarPtr before = dos::ThisPc()->GetVector(0x21);
    r = OS_InitThreads();
    untouched = dos::ThisPc()->GetVector(0x21) == before && !TM_IsOpen();
    version = OS_GetDosVersion();
  }, s)) << "seed " << bench.seed();
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(untouched);
  EXPECT_EQ(version, 0);
}

}  // namespace
}  // namespace kvpumpd

namespace kvpumpd {
namespace {

// The station record is built inside the running program, with the kernel open, and checked after
// it ends. In os_version the major number is the high byte, so 0x0500 is DOS 5.0.
TEST(ThreadManager, ThePumpAnnouncesItselfAsTheDosPumpWithTheDosVersion) {
  Bench bench(339);
  PCP_tStation st{};
  ASSERT_TRUE(bench.RunProgram([&] {
    ASSERT_EQ(OS_InitThreads(), 0);
    pmp_tConfig cfg{};
    std::strcpy(cfg.name, "DOSPUMP");
    st = PCP_PumpStation(&cfg);
    EXPECT_EQ(OS_KillAllThreads(), 0);
  })) << "seed " << bench.seed();
  EXPECT_EQ(st.kind, PCP_kPump);
  EXPECT_EQ(st.sub_kind, PCP_kSubDosPump);
  EXPECT_EQ(st.os_version, 0x0500);
  EXPECT_EQ(st.mark, 1);
  EXPECT_STREQ(st.name, "DOSPUMP");
}

}  // namespace
}  // namespace kvpumpd

namespace kvpumpd {
namespace {

// 5000 ms are 91 ticks, far more than the two ticks the main task sleeps, so the wait is still
// pending when the task is killed.
void WaitLong(void* arg) { OS_RequestSem(*static_cast<int16_t*>(arg), 5000); }

// A timer record that outlived its task would later point at memory already given back. The kill
// therefore has to remove the record along with the task's blocks, which the timer count and the
// free bytes check separately.
TEST(ThreadManager, ATaskEndedInsideATimedWaitTakesItsTimerRecordWithIt) {
  Bench bench(340);
  int timers_while = -1, timers_after = -1;
  uint32_t free_before = 0, free_after = 0;
  ASSERT_TRUE(bench.RunProgram([&] {
    ASSERT_EQ(OS_InitThreads(), 0);
    static thread_local int16_t sem;
    sem = OS_AllocSem();
    OS_SetSem(sem);
    // Taken after the semaphore exists and before the task does, so the later comparison covers
    // just what the task used.
    free_before = TM_HeapFreeBytes();
    const int16_t id = OS_CreateThread(&WaitLong, 512, &sem);
    ASSERT_GT(id, 0);
    // Gives the new task time to enter its wait. The sleeper's own timer is gone when this
    // returns, so the count of 1 below belongs to the waiting task.
    OS_Sleep(110);
    timers_while = TM_TimerCount();
    EXPECT_EQ(OS_KillThread(id), 0);
    timers_after = TM_TimerCount();
    free_after = TM_HeapFreeBytes();
    OS_FreeSem(sem);
    EXPECT_EQ(OS_KillAllThreads(), 0);
  })) << "seed " << bench.seed();
  EXPECT_EQ(timers_while, 1);
  EXPECT_EQ(timers_after, 0);
  EXPECT_EQ(free_after, free_before);
}

}  // namespace
}  // namespace kvpumpd

namespace kvpumpd {
namespace {

// Only an entry address to pass: the task is never created, so this does not run.
void Nothing(void*) {}

// Creation needs several blocks. When a later one does not fit, the earlier ones must go back to
// the heap, and the caller gets 0 and not a task id.
TEST(ThreadManager, ATaskThatFindsNoRoomTakesNothingFromTheHeap) {
  Bench bench(345);
  int16_t made = -1;
  uint32_t before = 0, after = 0;
  ASSERT_TRUE(bench.RunProgram([&] {
    ASSERT_EQ(OS_InitThreads(), 0);
    // Leave room for the task block and the transfer area, not for a 4 KB stack.
    uint16_t size = 0;
    TM_HeapFirstFree(&size);
    // Takes all but 400 bytes of the first free block. The split costs a 10-byte header, so
    // roughly 390 bytes remain usable.
    const uint16_t hog = TM_Alloc(static_cast<uint16_t>(size - 400));
    ASSERT_NE(hog, 0);
    before = TM_HeapFreeBytes();
    made = OS_CreateThread(&Nothing, 2048, nullptr);
    after = TM_HeapFreeBytes();
    TM_Free(hog);
    EXPECT_EQ(OS_KillAllThreads(), 0);
  })) << "seed " << bench.seed();
  EXPECT_EQ(made, 0);
  EXPECT_EQ(after, before);
}

// Runs the file layer and the block allocator without starting the Thread Manager, so neither may
// depend on its being open.
TEST(ThreadManager, ThePumpsFileLayerReachesDosMemoryWithoutWindows) {
  Bench bench(346);
  int init = -1, find = -1;
  bool subst = true, block = false;
  std::string first;
  ASSERT_TRUE(bench.RunProgram([&] {
    init = LFS_DosInit();
    // The size of DOS's find-first record: the file name starts at offset 30 and takes up to 13
    // bytes with its closing zero, which makes 43.
    uint8_t record[43] = {};
    find = LFS_DosFindFirst("C:\\*.BAT", 0x10, record);
    first = reinterpret_cast<const char*>(record + 30);
    subst = LFS_DosIsSubst(3);
    LFS_DosShutdown();
    // 70000 bytes exceed one 64 KB segment, so the test of byte 69999 below reaches past the first
    // segment and shows that the zero fill goes that far.
    void* p = PMP_Alloc(70000);   // the pump's blocks: DOS memory, zero-filled
    block = p != nullptr && static_cast<uint8_t*>(p)[69999] == 0;
    PMP_Free(p);
  })) << "seed " << bench.seed();
  EXPECT_EQ(init, 0);
  EXPECT_EQ(find, 0);
  EXPECT_EQ(first, "AUTOEXEC.BAT");
  EXPECT_FALSE(subst);
  EXPECT_TRUE(block);
}

}  // namespace
}  // namespace kvpumpd

namespace kvpumpd {
namespace {

// Counts about once a tick, but only while the other tasks let it run, so its count measures how
// much a key wait gives away.
void CountTicks(void* arg) {
  while (true) {
    OS_Sleep(55);
    ++*static_cast<int*>(arg);
  }
}

// Each key comes 500 ms after it is injected, about nine ticks. At least seven counts must fall
// into each wait; a wait that kept the processor would leave the count near zero.
TEST(ThreadManager, KeyWaitsThroughTheBiosAndDosIdleLetOtherTasksRun) {
  Bench bench(347);
  int during_bios = 0, during_dos = 0;
  uint16_t bios_key = 0;
  uint8_t dos_key = 0;
  ASSERT_TRUE(bench.RunProgram([&] {
    ASSERT_EQ(OS_InitThreads(), 0);
    static thread_local int count;
    count = 0;
    ASSERT_NE(OS_CreateThread(&CountTicks, 512, &count), 0);
    dos::Pc* pc = dos::ThisPc();
    pc->InjectKey(dos::KeyWordFor('b'), sim::Ms(500));
    dos::Regs r;
    r.ax = 0x0000;   // INT 16h: read a key, none waiting yet
    // This BIOS call returns only when a key is there, so the switches to the counting task must
    // happen inside it.
    pc->Int(0x16, r);
    bios_key = r.ax;
    during_bios = count;
    pc->InjectKey(dos::KeyWordFor('d'), sim::Ms(500));
    dos_key = Dos(0x0800).al();   // DOS's read idles through INT 28h
    // The counter is never reset between the two waits, so the share of the first is subtracted.
    during_dos = count - during_bios;
    EXPECT_EQ(OS_KillAllThreads(), 0);
  })) << "seed " << bench.seed();
  EXPECT_EQ(bios_key, dos::KeyWordFor('b'));
  EXPECT_EQ(dos_key, 'd');
  EXPECT_GE(during_bios, 7);
  EXPECT_GE(during_dos, 7);
}

}  // namespace
}  // namespace kvpumpd
