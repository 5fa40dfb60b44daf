// The hardware's input to Windows: the mouse driver's presses, releases and double clicks by
// the double-click time and box, both buttons; KEYBOARD's scan codes turned into key messages
// and characters under the shift and lock states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/input.h"
#include "platform/win16/kernel.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

// Test records live in plain globals: the tasks run on the machine's thread, not the test's.
std::vector<std::string>* t_log = nullptr;
void Log(const std::string& s) {
  if (t_log) t_log->push_back(s);
}

LRESULT ButtonsProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN: Log("ldown"); return 0;
    case WM_LBUTTONUP: Log("lup"); return 0;
    case WM_LBUTTONDBLCLK: Log("ldbl"); return 0;
    case 0x0204: Log("rdown"); return 0;
    case 0x0205: Log("rup"); return 0;
    case 0x0206: Log("rdbl"); return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

// Runs `body` on a task with a CS_DBLCLKS window of 300x200 at (0, 0), then takes its messages
// until `messages` button messages have come.
void WithButtonsWindow(size_t messages, const std::function<void(sim::Machine&, POINT)>& body) {
  RunWindows([&](WinEnv&) {
    WNDCLASS wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ButtonsProc;
    wc.lpszClassName = "BUTTONS";
    RegisterClass(&wc);
    RunAsTask([&] {
      const HWND w = CreateWindow("BUTTONS", "Buttons", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
      POINT p = MakePoint(50, 50);
      ClientToScreen(w, &p);
      body(SessionMachine(), p);
      MSG m;
      while (t_log->size() < messages && GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
      DestroyWindow(w);
    });
  });
}

TEST(MouseDriver, DoubleClicksByTheDoubleClickTimeAndBox) {
  struct Case {
    const char* what;
    unsigned button;
    int gap_ms;                 // from the first press to the second
    int dx;                     // the second press this far to the right
    std::vector<std::string> expected;
  };
  const int half_box = GetSystemMetrics(SM_CXDOUBLECLK) / 2;   // the box is the same in every session
  const std::vector<Case> cases = {
      {"quick, in place", 1, 200, 0, {"ldown", "lup", "ldbl", "lup"}},
      {"at the edge of the box", 1, 200, half_box, {"ldown", "lup", "ldbl", "lup"}},
      {"outside the box", 1, 200, half_box + 1, {"ldown", "lup", "ldown", "lup"}},
      {"later than the double-click time", 1, 800, 0, {"ldown", "lup", "ldown", "lup"}},
      {"the right button", 2, 200, 0, {"rdown", "rup", "rdbl", "rup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> log;
    t_log = &log;
    WithButtonsWindow(4, [&](sim::Machine& m, POINT p) {
      const sim::Nanos ms = sim::kNsPerMs;
      const unsigned b = c.button;
      m.Raise([=] { MouseEvent(p.x, p.y, b); }, 10 * ms);
      m.Raise([=] { MouseEvent(p.x, p.y, 0); }, 60 * ms);
      m.Raise([=] { MouseEvent(p.x + c.dx, p.y, b); }, (10 + c.gap_ms) * ms);
      m.Raise([=] { MouseEvent(p.x + c.dx, p.y, 0); }, (60 + c.gap_ms) * ms);
    });
    t_log = nullptr;
    EXPECT_EQ(log, c.expected);
  }
}

TEST(MouseDriver, AThirdQuickPressIsASingleOneAgain) {
  std::vector<std::string> log;
  t_log = &log;
  WithButtonsWindow(6, [&](sim::Machine& m, POINT p) {
    for (int i = 0; i < 3; ++i) {
      const sim::Nanos at = (10 + 150 * i) * sim::kNsPerMs;
      m.Raise([=] { MouseEvent(p.x, p.y, 1); }, at);
      m.Raise([=] { MouseEvent(p.x, p.y, 0); }, at + 50 * sim::kNsPerMs);
    }
  });
  t_log = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"ldown", "lup", "ldbl", "lup", "ldown", "lup"}));
}

LRESULT KeysProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  char buf[32];
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      wsprintf(buf, "%s%02X", msg == WM_KEYDOWN ? "k" : "s", wp);
      Log(buf);
      return 0;
    case WM_CHAR:
      wsprintf(buf, "c%02X", wp);
      Log(buf);
      return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

struct Stroke {
  uint8_t scan;
  bool extended;
  bool down;
};

// Key downs and characters that a window with the focus gets from a run of make and break codes.
std::vector<std::string> KeysFor(const std::vector<Stroke>& strokes) {
  std::vector<std::string> log;
  t_log = &log;
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("KEYS", KeysProc);
    RunAsTask([&] {
      const HWND w = CreateWindow("KEYS", "Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
      SetFocus(w);
      sim::Machine& m = SessionMachine();
      for (size_t i = 0; i < strokes.size(); ++i) {
        const Stroke s = strokes[i];
        m.Raise([s] { KeyboardEvent(s.scan, s.extended, s.down); }, static_cast<sim::Nanos>(i + 1) * sim::kNsPerMs);
      }
      // Every stroke is in by the timer's message (the strokes come within a few ticks).
      SetTimer(w, 1, 500, nullptr);
      MSG msg;
      while (GetMessage(&msg, 0, 0, 0) && msg.message != WM_TIMER) DispatchMessage(&msg);
      DestroyWindow(w);
    });
  });
  t_log = nullptr;
  return log;
}

TEST(KeyboardDriver, ScanCodesBecomeVirtualKeysAndCharactersUnderTheShiftStates) {
  constexpr uint8_t kA = 0x1E, kOne = 0x02, kShift = 0x2A, kCtrl = 0x1D, kAlt = 0x38, kCaps = 0x3A,
                    kNum = 0x45, kPad7 = 0x47, kF1 = 0x3B, kSlash = 0x35;
  struct Case {
    const char* what;
    std::vector<Stroke> strokes;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a letter", {{kA, false, true}, {kA, false, false}}, {"k41", "c61"}},
      {"Shift and a letter, Shift and a digit",
       {{kShift, false, true}, {kA, false, true}, {kA, false, false}, {kOne, false, true}, {kOne, false, false},
        {kShift, false, false}},
       {"k10", "k41", "c41", "k31", "c21"}},
      {"Caps Lock, then Shift under it",
       {{kCaps, false, true}, {kCaps, false, false}, {kA, false, true}, {kShift, false, true}, {kA, false, true}},
       {"k14", "k41", "c41", "k10", "k41", "c61"}},
      {"Ctrl and a letter", {{kCtrl, false, true}, {kA, false, true}}, {"k11", "k41", "c01"}},
      {"Alt and a letter: system keys, no character", {{kAlt, false, true}, {kA, false, true}}, {"s12", "s41"}},
      {"the keypad without Num Lock, then with it",
       {{kPad7, false, true}, {kNum, false, true}, {kNum, false, false}, {kPad7, false, true}},
       {"k24", "k90", "k67", "c37"}},
      {"the grey Home with Num Lock", {{kNum, false, true}, {kPad7, true, true}}, {"k90", "k24"}},
      {"a function key, the slash and the keypad's divide",
       {{kF1, false, true}, {kSlash, false, true}, {kSlash, true, true}},
       {"k70", "kBF", "c2F", "k6F", "c2F"}},
      {"punctuation, plain and shifted",
       {{0x27, false, true}, {0x28, false, true}, {0x1A, false, true}, {kShift, false, true}, {0x27, false, true},
        {0x2B, false, true}, {0x33, false, true}},
       {"kBA", "c3B", "kDE", "c27", "kDB", "c5B", "k10", "kBA", "c3A", "kDC", "c7C", "kBC", "c3C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KeysFor(c.strokes), c.expected);
  }
}

}  // namespace
}  // namespace win
