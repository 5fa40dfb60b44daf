// A sweep of a short Windows session failing each GlobalAlloc and LocalAlloc in turn: an edit
// control copies its text to the clipboard and another pastes it, and a task keeps a growing
// global block and a local one. Every failure ends in a clean state: the clipboard holds the
// old text or the new, the pasted text is one of them or nothing, the task reports the
// failure, and no block of the task stays allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/fault/sweep.h"
#include "platform/win16/clipboard.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/memory.h"
#include "platform/win16/validate.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

std::string Text(HWND h) {
  char buf[64];
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

std::string Clipboard(HWND opener) {
  if (!OpenClipboard(opener)) return "<not opened>";
  std::string out = "<none>";
  if (const HANDLE h = GetClipboardData(CF_TEXT)) {
    out = static_cast<const char*>(GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

// The task's own work: a block that grows and a local buffer; every failure is undone and
// reported.
bool KeepBlocks() {
  const HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 2000);
  if (!g) return false;
  std::memset(GlobalLock(g), 'g', 2000);
  GlobalUnlock(g);
  bool ok = GlobalReAlloc(g, 9000, GMEM_MOVEABLE) == g;
  if (ok) {
    const HLOCAL l = LocalAlloc(LMEM_MOVEABLE, 64);
    ok = l != 0;
    if (l) {
      std::strcpy(static_cast<char*>(LocalLock(l)), "local");
      LocalUnlock(l);
      LocalFree(l);
    }
  }
  GlobalFree(g);
  return ok;
}

std::string Session(const fault::Plan& plan, fault::Report* report) {
  std::string problem;
  testing::RunWindows([&](testing::WinEnv&) {
    testing::RegisterTestClass("SWEEPHOST", DefWindowProc);
    testing::RunAsTask([&] {
      const HWND w = CreateWindow("SWEEPHOST", "Host", WS_OVERLAPPEDWINDOW, 20, 20, 300, 120, 0, 0, 0, nullptr);
      const HWND from = CreateWindow("Edit", "copy me", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 20, w,
                                     static_cast<HMENU>(100), 0, nullptr);
      const HWND to = CreateWindow("Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 40, 200, 20, w,
                                   static_cast<HMENU>(101), 0, nullptr);
      // The clipboard starts with older text.
      OpenClipboard(w);
      EmptyClipboard();
      const HGLOBAL old = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 7);
      std::strcpy(static_cast<char*>(GlobalLock(old)), "before");
      GlobalUnlock(old);
      SetClipboardData(CF_TEXT, old);
      CloseClipboard();

      const int blocks = GlobalBlockCount();   // the clipboard's data is not counted
      fault::Arm(plan);
      SendMessage(from, EM_SETSEL, 0, MAKELPARAM(0, 7));
      SendMessage(from, WM_COPY, 0, 0);
      SendMessage(to, WM_PASTE, 0, 0);
      const bool kept = KeepBlocks();
      const fault::Report seen = fault::Stats();
      fault::Disarm();
      *report = seen;

      const std::string clip = Clipboard(w), pasted = Text(to);
      if (clip != "copy me" && clip != "before") problem += "the clipboard holds \"" + clip + "\"; ";
      if (pasted != clip && pasted != "") problem += "pasted \"" + pasted + "\" with \"" + clip + "\" on the clipboard; ";
      if (Text(from) != "copy me") problem += "the copied edit changed; ";
      if (GlobalBlockCount() != blocks) problem += std::to_string(GlobalBlockCount() - blocks) + " block(s) left allocated; ";
      const bool all_fine = clip == "copy me" && pasted == "copy me" && kept;
      if (seen.fired == 0 && !all_fine) problem += "a failure without a fault; ";
      if (seen.fired > 0 && all_fine) problem += "a fault that nothing shows; ";
      DestroyWindow(w);
    });
  });
  return problem;
}

TEST(WinSweep, EveryGlobalAndLocalAllocationFailingInTurnLeavesACleanState) {
  const fault::SweepResult r = fault::Sweep(
      fault::Plan{.sites = fault::Bit(fault::Site::kGlobalAlloc) | fault::Bit(fault::Site::kLocalAlloc)},
      [](const fault::Plan& p, fault::Report* rep) { return Session(p, rep); });
  EXPECT_TRUE(r.finished);
  EXPECT_GE(r.faulted_runs, 4u);   // the copy, the block, its growth, the local buffer
}

}  // namespace
}  // namespace win
