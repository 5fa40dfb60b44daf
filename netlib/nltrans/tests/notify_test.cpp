// The exports by ordinal, notification settings and the timer's 1010 and 1011 messages.
#include <gtest/gtest.h>

#include <vector>

#include "netlib/nltrans/internal.h"
#include "netlib/nltrans/nltrans.h"
#include "netlib/nltrans/tests/nl_fixture.h"
#include "platform/win16/user.h"

namespace nltrans {
namespace {

using testing::RunLoader;

// Two tests run as the loader task on a simulated workstation: one calls the library through
// addresses looked up at run time, the other gives it a window and watches what is posted there.
// Loop dispatches messages until the machine's clock has moved on, and Proc records the two
// notification messages with their arrival time in t_seen. The test compares those times with the
// moment it made the settings.
struct Seen {
  win::UINT msg;
  win::WPARAM wp;
  win::DWORD at_ms;
};
thread_local std::vector<Seen> t_seen;

win::LRESULT Proc(win::HWND h, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
  if (msg == NL_kArrivalMessage || msg == NL_kTimeoutMessage) {
    t_seen.push_back({msg, wp, win::GetTickCount()});
    return 0;
  }
  return win::DefWindowProc(h, msg, wp, lp);
}

// The loader's loop for `ms` of machine time: it serves the library's timer.
void Loop(win::DWORD ms) {
  // The unsigned difference stays right even if the tick count wraps to zero during the loop.
  const win::DWORD start = win::GetTickCount();
  win::MSG m;
  while (win::GetTickCount() - start < ms) {
    while (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) win::DispatchMessage(&m);
  }
}

TEST(Module, ExportsByOrdinalAndName) {
  RunLoader([](nw::ClientStack&) {
    NLTRANS_RegisterModule();
    const win::HINSTANCE lib = win::LoadLibrary("NLTRANS");
    // A Win16 LoadLibrary result below 32 is an error code, not a module handle.
    ASSERT_GT(lib, 32);
    using Init = NL_tResult (*)();
    auto start = reinterpret_cast<Init>(win::GetProcAddress(lib, static_cast<win::WORD>(103)));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start(), NL_kOk);
    EXPECT_EQ(win::GetProcAddress(lib, "NL_ESTR"), win::GetProcAddress(lib, static_cast<win::WORD>(18)));
    using Wep = int (*)(int);
    EXPECT_EQ(reinterpret_cast<Wep>(win::GetProcAddress(lib, "WEP"))(0), 1);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  }, {}, {}, testing::Files{{"C:\\WINDOWS\\SYSTEM\\NLTRANS.DLL", win::MakeStubFile("NLTRANS")}});
}

TEST(Notify, TimerPostsArrivalThenTimeout) {
  RunLoader([](nw::ClientStack&) {
    t_seen.clear();
    win::WNDCLASS wc;
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "NLNOTE";
    win::RegisterClass(&wc);
    const win::HWND w = win::CreateWindow("NLNOTE", "n", win::WS_OVERLAPPEDWINDOW, 0, 0, 9, 9, 0, 0, 0, nullptr);
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
    NL_tConnId id = -1;
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    // The next id was not opened, which is a wrong state; -1 is no id at all and gets a different
    // error.
    EXPECT_EQ(_NL_WIN3_SETHANDLE_(id + 1, nullptr, nullptr), NL_kBadState);
    EXPECT_EQ(_NL_WIN3_SETHANDLE_(-1, nullptr, nullptr), NL_kBadConnId);
    NL_tArrivalNotify arrival{.window = w};
    NL_tTimeoutNotify timeout{.window = w, .interval_ms = 20000};
    const win::DWORD t0 = win::GetTickCount();
    ASSERT_EQ(_NL_WIN3_SETHANDLE_(id, &arrival, &timeout), NL_kOk);
    // Data pending on a connection (the peer's terminate mark counts).
    nlw::Endpoint& e = nlw::L().endpoints[static_cast<size_t>(id)];
    // State and mark are set by hand because no peer runs in this test.
    e.state |= nlw::kStateConnected;
    e.mark = 0xFE;
    Loop(6000);
    ASSERT_EQ(t_seen.size(), 1u);
    EXPECT_EQ(t_seen[0].msg, NL_kArrivalMessage);
    EXPECT_EQ(t_seen[0].wp, id);
    EXPECT_LE(t_seen[0].at_ms - t0, 5200u);   // the first interval is noactmin
    EXPECT_EQ(e.arr_armed, 0);
    // Re-armed with a deadline: the time-out comes once it has passed.
    e.mark = 0;
    // With the mark cleared nothing is pending, so the deadline is what posts this time.
    timeout.interval_ms = 3000;
    ASSERT_EQ(_NL_WIN3_SETHANDLE_(id, &arrival, &timeout), NL_kOk);
    const win::DWORD t1 = win::GetTickCount();
    Loop(10000);
    ASSERT_EQ(t_seen.size(), 2u);
    EXPECT_EQ(t_seen[1].msg, NL_kTimeoutMessage);
    EXPECT_GE(t_seen[1].at_ms - t1, 3000u);
    // The message may trail the deadline by one timer interval: 3000 + 5200 = 8200 ms, which the
    // 10000 ms loop covers.
    EXPECT_LE(t_seen[1].at_ms - t1, 3000u + 5200u);
    // Takes the connected flag off again before NL_RESET, as no peer stands behind it.
    e.state = nlw::kStateInUse;
    EXPECT_EQ(NL_RESET(), NL_kOk);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

}  // namespace
}  // namespace nltrans
