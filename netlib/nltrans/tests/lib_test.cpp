// NLTRANS on one workstation with its NetWare client: library start and its failures, task
// start and end, the interface version, configuration pairs and the result texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "netlib/nltrans/internal.h"
#include "netlib/nltrans/nltrans.h"
#include "netlib/nltrans/tests/nl_fixture.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/stack.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/user.h"

namespace nltrans {
namespace {

using testing::RunLoader;

// Mode and driver problems are reported by _NL_WIN3_LIBINIT_ itself, while SPXInitialize waits for
// the first successful NL_INIT and is then shared by the tasks that follow.
TEST(LibraryStart, FailuresAndOnceOnlySpxInitialize) {
  win::Settings real;
  real.mode = win::Mode::kReal;
  RunLoader([](nw::ClientStack&) { EXPECT_EQ(_NL_WIN3_LIBINIT_(), NL_kRealMode); }, {}, real);

  nw::ClientSettings absent;
  absent.nwipxspx.present = false;
  RunLoader([](nw::ClientStack&) { EXPECT_EQ(_NL_WIN3_LIBINIT_(), NL_kNoDriver); }, absent);

  // Equal to the least version but a beta build: too old.
  nw::ClientSettings beta;
  beta.nwipxspx.major = 1;
  beta.nwipxspx.minor = 3;
  beta.nwipxspx.revision = 2;
  beta.nwipxspx.beta = true;
  RunLoader([](nw::ClientStack&) { EXPECT_EQ(_NL_WIN3_LIBINIT_(), NL_kDriverTooOld); }, beta);
  // Same version numbers with only the beta flag cleared, so this start shows that the flag alone
  // caused the refusal above.
  beta.nwipxspx.beta = false;
  RunLoader([](nw::ClientStack&) { EXPECT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk); _NL_WIN3_DEINIT_(); }, beta);

  RunLoader([](nw::ClientStack& c) {
    NL_tInitInfo info;
    // NL_INIT fills the info block even when it fails, so a caller can learn the 12-byte address
    // length before the library is loaded.
    EXPECT_EQ(NL_INIT(&info), NL_kNotLoaded);
    EXPECT_EQ(info.first, -1);
    EXPECT_EQ(info.address_length, 12);
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    // Repeating the start from the loader is accepted, unlike a repeated NL_INIT from one task,
    // which returns NL_kAlreadyInitialized below.
    EXPECT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
    EXPECT_EQ(c.spx().counters().initialize_calls, 1u);
    EXPECT_EQ(c.spx().counters().last_max_ecbs, 60);
    EXPECT_EQ(NL_INIT(nullptr), NL_kAlreadyInitialized);
    // Tasks take turns only when they yield, so the loader yields until the client sets this flag.
    // The wait also keeps the locals alive that the client's lambda holds by reference.
    bool other = false;
    win::StartTask("client", [&] {
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
      EXPECT_EQ(NL_RESET(), NL_kOk);
      other = true;
    });
    while (!other) win::Yield();
    EXPECT_EQ(c.spx().counters().initialize_calls, 1u);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

TEST(LibraryStart, BlockSizesAndAllocationFailures559) {
  const win::testing::NotStrict keep("the started cases leave the library loaded with its blocks");
  // The products tried are 26 x 4 = 104, 32 x 10 = 320 and 32 x 3 = 96. Only 96 loads, so the
  // largest product accepted is at least 96 and below 104.
  struct Case {
    int32_t pool, async;
    NL_tResult result;
  };
  // A x N = 104 makes the data block 66,144 bytes.
  for (const Case& c : {Case{26, 4, NL_kNoMemory}, Case{32, 10, NL_kNoMemory},
                        Case{32, 3, NL_kOk}}) {
    SCOPED_TRACE(c.pool * c.async);
    RunLoader([&](nw::ClientStack& stack) {
      // Configuration is a list of name and pointer-to-value pairs ended by a null. It has to be
      // given before the start, because the start sizes its blocks from it.
      const void* pairs[] = {"conn_pool_size", &c.pool, "NUMASYNC", &c.async, nullptr};
      ASSERT_EQ(_NL_WIN3_GLOBAL_CONFIG_(pairs), NL_kOk);
      EXPECT_EQ(_NL_WIN3_LIBINIT_(), c.result);
      if (c.result == 0) {
        EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
        // For the case that loads this is 96 + 8 + 4 = 108 ECBs. The 60 expected in the test above
        // fits the same sum with a product of 48.
        EXPECT_EQ(stack.spx().counters().last_max_ecbs, c.pool * c.async + 4 * 2 + 4);
      }
    });
  }
  // The second block cannot be had: nothing stays allocated, a later start succeeds.
  RunLoader([](nw::ClientStack&) {
    win::InjectGlobalAllocFailure(2);
    EXPECT_EQ(_NL_WIN3_LIBINIT_(), NL_kNoMemory);
    EXPECT_EQ(NL_INIT(nullptr), NL_kNotLoaded);
    // A block that cannot be page locked gives the same result as one that cannot be allocated.
    // The injection is switched off before the last start, which must then succeed.
    win::InjectPageLockFailure(true);
    EXPECT_EQ(_NL_WIN3_LIBINIT_(), NL_kNoMemory);
    win::InjectPageLockFailure(false);
    EXPECT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

// Fills the task table with the loader, 30 running tasks and one that ended without NL_RESET, then
// checks that a newcomer gets the ended task's slot and that its endpoint row is cleared.
TEST(Tasks, FullTableReclaimsTheEndedTasksSlotAndRows) {
  RunLoader([](nw::ClientStack&) {
    win::WNDCLASS wc;
    wc.lpfnWndProc = &win::DefWindowProc;
    wc.lpszClassName = "NLLIVE";
    win::RegisterClass(&wc);
    auto own_window = [] {
      win::CreateWindow("NLLIVE", "t", win::WS_OVERLAPPEDWINDOW, 0, 0, 9, 9, 0, 0, 0, nullptr);
    };
    own_window();
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);   // slot 0
    bool release = false;
    int live = 0, ended_gone = 0;
    for (int k = 0; k < 30; ++k) {
      win::StartTask("live", [&] {
        own_window();
        EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
        ++live;
        while (!release) win::Yield();
        EXPECT_EQ(NL_RESET(), NL_kOk);
        --live;
      });
    }
    // This task leaves without NL_RESET or NL_CLOSE, so its slot and its open endpoint stay
    // behind. No other task here opens an endpoint, which is why the row is number 0.
    testing::AsTask([&] {
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      NL_tConnId id = -1;
      ASSERT_EQ(NL_OPEN(&id), NL_kOk);
      ended_gone = 1;
    });
    while (live < 30) win::Yield();
    int used = 0;
    // The loader, 30 live tasks and the ended one make 1 + 30 + 1 = 32.
    for (const nlw::TaskSlot& s : nlw::L().slots) used += s.task != 0;
    ASSERT_EQ(used, 32);
    // Read before the next NL_INIT, which clears the row and with it the link to the ended task.
    const int ended_slot = nlw::L().endpoints[0].owner_slot;
    testing::AsTask([&] {
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
      EXPECT_EQ(nlw::SlotOf(win::GetCurrentTask()), ended_slot);
      EXPECT_EQ(nlw::L().endpoints[0].state, 0);
      EXPECT_EQ(NL_RESET(), NL_kOk);
    });
    // The live tasks use this body's locals, so they must all finish before it returns.
    release = true;
    while (live > 0) win::Yield();
    EXPECT_EQ(ended_gone, 1);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

TEST(Tasks, VersionAndGlobalResetFromAnotherTask) {
  RunLoader([](nw::ClientStack&) {
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    EXPECT_EQ(NL_VERSION(2, 5), NL_kBadVersion);
    int32_t d = 0;
    NL_GETERROR(&d);
    // After a refused version the detail holds the supported one, major in the high word and minor
    // in the low word: 0x00020007 is 2.7.
    EXPECT_EQ(d, 0x00020007);
    bool other = false;
    // Stopping and global reset belong to the task that started the library; a client gets
    // NL_kNotOwner and changes nothing.
    win::StartTask("client", [&] {
      EXPECT_EQ(_NL_WIN3_GLOBAL_RESET_(), NL_kNotOwner);
      EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kNotOwner);
      other = true;
    });
    while (!other) win::Yield();
    EXPECT_EQ(_NL_WIN3_GLOBAL_RESET_(), NL_kOk);
  });
}

TEST(Config, QuotaCheckedDeductedAndEndpointsLimited) {
  RunLoader([](nw::ClientStack&) {
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
    bool other = false;
    win::StartTask("client", [&] {
      // The client configures its own limit before its NL_INIT. A value of 40 is refused, and the
      // differently cased name below shows that case does not matter.
      int32_t big = 40, two = 2;
      const void* bad[] = {"numconn", &big, nullptr};
      EXPECT_EQ(NL_CONFIG(bad), NL_kBadParamValue);
      const void* ok[] = {"NumConn", &two, nullptr};
      EXPECT_EQ(NL_CONFIG(ok), NL_kOk);
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      NL_tConnId a = -1, b = -1, c = -1;
      EXPECT_EQ(NL_OPEN(&a), NL_kOk);
      EXPECT_EQ(NL_OPEN(&b), NL_kOk);
      EXPECT_EQ(NL_OPEN(&c), NL_kNoConnIds);
      // Closing gives back one of the two endpoints allowed, so the open refused just before now
      // succeeds.
      EXPECT_EQ(NL_CLOSE(a), NL_kOk);
      EXPECT_EQ(NL_OPEN(&c), NL_kOk);
      NL_tStatus st;
      EXPECT_EQ(NL_STATUS(c, &st), NL_kOk);
      EXPECT_EQ(st.word[0] + st.word[1] + st.word[2] + st.word[3], 0);
      // Two endpoints are still open here; the reset releases them, so the loader's stop finds
      // nothing to ask about.
      EXPECT_EQ(NL_RESET(), NL_kOk);
      other = true;
    });
    while (!other) win::Yield();
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

TEST(Texts, TableDetailAndShortBuffers) {
  RunLoader([](nw::ClientStack&) {
    char buf[100];
    // The texts need no started library: the detail set here is put into whichever message is
    // asked for next.
    NL_SETERROR(254);
    ASSERT_EQ(NL_ESTR(601, buf, sizeof buf), NL_kOk);
    EXPECT_STREQ(buf, "(601) System error(254) in call to SPXListenForConnection()");
    ASSERT_EQ(NL_ESTR(605, buf, sizeof buf), NL_kOk);
    EXPECT_STREQ(buf, "(605) System error(254) in call to SPXSendSequeuncedPacket()");
    NL_SETERROR(0);
    // An unknown code is not an error for NL_ESTR; it returns NL_kOk with a generic text holding
    // the code and the current detail.
    ASSERT_EQ(NL_ESTR(999, buf, sizeof buf), NL_kOk);
    EXPECT_STREQ(buf, "Unknown error code 999 (_nl_error_ = 0)");
    EXPECT_EQ(NL_ESTR(619, buf, 10), NL_kBufferTooShort);
    EXPECT_EQ(NL_ESTR(517, buf, 21), NL_kBufferTooShort);   // 18 + 3 not below 21
    EXPECT_EQ(NL_ESTR(517, buf, 22), NL_kOk);
    EXPECT_EQ(NL_ESTR(517, nullptr, 22), NL_kBadArgument);
  });
}

}  // namespace
}  // namespace nltrans

namespace nltrans {
namespace {

TEST(LibraryStop, OpenEndpointsAskOnceAndCancelKeepsRunning) {
  RunLoader([](nw::ClientStack& c) {
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
    NL_tConnId id = -1;
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    // The answer is queued first because the box opens inside the stop call, which does not return
    // until it is answered.
    win::RunScript(win::Script().Answer("Cancel"));
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kStillOpen23);
    EXPECT_EQ(win::ScriptFailure(), "");
    ASSERT_EQ(win::MessageBoxLog().size(), 1u);
    EXPECT_EQ(win::MessageBoxLog()[0].text, "OK to close these connections?");
    EXPECT_EQ(win::MessageBoxLog()[0].caption, "Open Connections Found");
    EXPECT_EQ(win::MessageBoxLog()[0].style, win::MB_ICONHAND | win::MB_OKCANCEL);
    // Global reset refuses without asking: the log holds three boxes at the end, one for each of
    // the three stops.
    EXPECT_EQ(_NL_WIN3_GLOBAL_RESET_(), NL_kStillOpen23);
    NL_tStatus st;
    EXPECT_EQ(NL_STATUS(id, &st), NL_kOk);   // still running
    // Declaring version 2.7 changes the code a cancelled stop returns, from NL_kStillOpen23 to
    // NL_kStillOpen27.
    ASSERT_EQ(NL_VERSION(2, 7), NL_kOk);
    win::RunScript(win::Script().Answer("Cancel"));
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kStillOpen27);
    win::RunScript(win::Script().Answer("OK"));
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
    EXPECT_EQ(win::MessageBoxLog().size(), 3u);
    EXPECT_EQ(NL_INIT(nullptr), NL_kNotLoaded);
    // A second start after the stop asks SPX once more (a new IPX task).
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
    EXPECT_EQ(c.spx().counters().initialize_calls, 2u);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

TEST(LibraryStart, SpxInitializeRefusedGives615WithItsResult) {
  nw::ClientSettings refused;
  // SPXInitialize reports success as 0xFF, so a zero result is a refusal even though it looks like
  // success.
  refused.spx.init_result = 0x00;
  RunLoader([](nw::ClientStack&) {
    // The start still succeeds, since SPX is first asked in NL_INIT.
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    EXPECT_EQ(NL_INIT(nullptr), NL_kSpxInitFailed);
    // Starting from -1 proves that the 0 read back was really stored as the detail.
    int32_t d = -1;
    NL_GETERROR(&d);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(NL_INIT(nullptr), NL_kSpxInitFailed);   // tried again, not 504
    char text[100];
    ASSERT_EQ(NL_ESTR(615, text, sizeof text), NL_kOk);
    EXPECT_STREQ(text, "(615) System error(0) in call to SPXInitialize()");
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  }, refused);
}

}  // namespace
}  // namespace nltrans
