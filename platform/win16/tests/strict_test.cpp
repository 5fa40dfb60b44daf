// Strict mode: calls made with handles that name nothing are recorded by kind and call, and the
// fixture fails a test whose body leaves GDI objects or global blocks behind. A window being
// destroyed still answers until WM_NCDESTROY has returned.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/memory.h"
#include "platform/win16/resource.h"
#include "platform/win16/tests/win_fixture.h"
#include "platform/win16/validate.h"

namespace win {
namespace {

using testing::InvalidHandleLine;
using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

LRESULT PlainProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(h, msg, wp, lp); }

// Each kind of stale handle, used as a program would after giving it back, is one line; null
// handles ("none") and live ones are not recorded.
TEST(StrictMode, RecordsEachCallWithAStaleHandleByItsKind) {
  struct Case {
    const char* what;
    std::function<std::string()> misuse;   // returns the line it should leave
  };
  const std::vector<Case> cases = {
      {"a destroyed window", [] {
         const HWND w = CreateWindow("STRICT", "W", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 0, nullptr);
         DestroyWindow(w);
         RECT r;
         EXPECT_FALSE(GetClientRect(w, &r));
         return InvalidHandleLine("GetClientRect", "HWND", w);
       }},
      {"a released DC", [] {
         const HDC dc = GetDC(0);
         ReleaseDC(0, dc);
         EXPECT_FALSE(Rectangle(dc, 0, 0, 4, 4));
         return InvalidHandleLine("Rectangle", "HDC", dc);
       }},
      {"a deleted brush", [] {
         const HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
         DeleteObject(b);
         const HDC dc = GetDC(0);
         EXPECT_EQ(SelectObject(dc, b), 0);
         ReleaseDC(0, dc);
         return InvalidHandleLine("SelectObject", "HGDIOBJ", b);
       }},
      {"a pen where a brush belongs", [] {
         const HPEN p = CreatePen(PS_SOLID, 1, 0);
         const HDC dc = GetDC(0);
         RECT r{0, 0, 2, 2};
         FillRect(dc, &r, p);
         ReleaseDC(0, dc);
         DeleteObject(p);
         return InvalidHandleLine("FillRect", "HGDIOBJ", p);
       }},
      {"a freed global block", [] {
         const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
         GlobalFree(h);
         EXPECT_EQ(GlobalLock(h), nullptr);
         return InvalidHandleLine("GlobalLock", "HGLOBAL", h);
       }},
      {"a freed local block", [] {
         const HLOCAL h = LocalAlloc(LMEM_MOVEABLE, 16);
         LocalFree(h);
         EXPECT_EQ(LocalSize(h), 0u);
         return InvalidHandleLine("LocalSize", "HLOCAL", h);
       }},
  };
  std::vector<std::vector<std::string>> got, want;
  std::vector<std::string> after_null_and_live;
  RunWindows([&](WinEnv&) {
    RunAsTask([&] {
      testing::RegisterTestClass("STRICT", PlainProc);
      for (const Case& c : cases) {
        want.push_back({c.misuse()});
        got.push_back(InvalidHandleCalls());
        ClearInvalidHandleCalls();
      }
      // Null handles mean "none", and live handles are fine.
      const HWND w = CreateWindow("STRICT", "W", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 0, nullptr);
      RECT r;
      GetClientRect(w, &r);
      PostMessage(0, WM_USER, 0, 0);
      GlobalFree(0);
      DestroyWindow(w);
      MSG m;
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {}
      after_null_and_live = InvalidHandleCalls();
    });
  });
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], want[i]) << cases[i].what;
  EXPECT_TRUE(after_null_and_live.empty()) << after_null_and_live.front();
}

TEST(StrictMode, RecordsNothingWhenOff) {
  std::vector<std::string> calls;
  const testing::NotStrict off("this test looks at the record with strict mode off");
  RunWindows([&](WinEnv&) {
    RunAsTask([&] {
      const HDC dc = GetDC(0);
      ReleaseDC(0, dc);
      Rectangle(dc, 0, 0, 4, 4);
      calls = InvalidHandleCalls();
    });
  });
  EXPECT_TRUE(calls.empty());
}

// The verdict counts what a body leaves behind, and only that: objects made and deleted inside
// it, and the stock objects and system brushes, do not count.
TEST(StrictMode, TheVerdictCountsABrushAndABlockLeftBehind) {
  testing::StrictVerdict leaky, clean;
  const testing::NotStrict manual("this test takes the verdicts itself");
  RunWindows([&](WinEnv&) {
    RunAsTask([&] {
      testing::StrictCounts start = testing::BeginStrict();
      const HBRUSH made_and_deleted = CreateSolidBrush(RGB(9, 9, 9));
      DeleteObject(made_and_deleted);
      SysColorBrush(COLOR_HIGHLIGHT);
      const HBRUSH leaked = CreateSolidBrush(RGB(200, 0, 0));
      const HGLOBAL kept = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 32);
      leaky = testing::EndStrict(start);
      DeleteObject(leaked);
      GlobalFree(kept);
      start = testing::BeginStrict();
      clean = testing::EndStrict(start);
    });
  });
  EXPECT_FALSE(leaky.Clean());
  EXPECT_EQ(leaky.gdi_objects_left, 1);
  EXPECT_EQ(leaky.global_blocks_left, 1);
  EXPECT_NE(leaky.Describe().find("1 GDI object(s) not deleted"), std::string::npos) << leaky.Describe();
  EXPECT_TRUE(clean.Clean()) << clean.Describe();
}

// A body that leaks a brush fails its test through the fixture alone.
void BodyThatLeaksABrush() {
  RunWindows([](WinEnv&) {
    RunAsTask([] { CreateSolidBrush(RGB(0, 128, 0)); });
  });
}
void BodyThatUsesADeletedBrush() {
  RunWindows([](WinEnv&) {
    RunAsTask([] {
      const HBRUSH b = CreateSolidBrush(RGB(0, 128, 0));
      DeleteObject(b);
      DeleteObject(b);
    });
  });
}

TEST(StrictMode, TheFixtureFailsABodyThatLeaksABrushOrUsesItWhenDeleted) {
  EXPECT_NONFATAL_FAILURE(BodyThatLeaksABrush(), "1 GDI object(s) not deleted");
  EXPECT_NONFATAL_FAILURE(BodyThatUsesADeletedBrush(), "DeleteObject: invalid HGDIOBJ");
}

// --- Windows being destroyed ----------------------------------------------------------------

std::vector<std::string>* t_seen = nullptr;

BOOL RecordingDialogProc(HWND h, UINT msg, WPARAM, LPARAM) {
  if (!t_seen) return FALSE;
  if (msg == WM_DESTROY || msg == WM_NCDESTROY) {
    char title[32] = "";
    GetWindowText(h, title, sizeof title);
    t_seen->push_back(std::string(msg == WM_DESTROY ? "destroy " : "ncdestroy ") + title);
  }
  return msg == WM_INITDIALOG;
}

// The dialog manager finds the dialog procedure through the window's data while the dialog is
// destroyed, so the procedure hears WM_DESTROY (where programs free what they made) and the
// window still answers WM_GETTEXT; the font made for the template's face goes with the dialog
// (strict mode would count it).
TEST(StrictMode, ADialogProcedureHearsItsDestructionAndTheWindowStillAnswers) {
  std::vector<std::string> seen;
  t_seen = &seen;
  RunWindows([&](WinEnv&) {
    RunAsTask([&] {
      ResourceSet r;
      DialogSpec d;
      d.style = WS_POPUP | WS_CAPTION;
      d.cx = 80;
      d.cy = 30;
      d.caption = "Going";
      d.point_size = 8;
      d.face = "Helv";
      r.dialogs["GOING"] = d;
      RegisterResources("", r);
      const HWND dlg = CreateDialog(0, "GOING", 0, RecordingDialogProc);
      ASSERT_NE(dlg, 0);
      EXPECT_NE(SendMessage(dlg, WM_GETFONT, 0, 0), 0);
      DestroyWindow(dlg);
    });
  });
  t_seen = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"destroy Going", "ncdestroy Going"}));
}

}  // namespace
}  // namespace win
