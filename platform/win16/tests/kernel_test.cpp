// Versions, debugging, memory, selectors, time and directories.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

// Settings are changed between calls on purpose: the next GetVersion or GetWinFlags must show the
// new value, so neither answer may be fixed when Windows starts.
TEST(Kernel, VersionModesDebugInfoAndTheDebugLog) {
  RunWindows([&](WinEnv&) {
    EXPECT_EQ(LOWORD(GetVersion()), 0x0A03);   // 3.10: major low byte, minor high byte
    // The high word is the DOS version with the bytes the other way round, major in the high byte:
    // 0x0600 is 6.00.
    EXPECT_EQ(HIWORD(GetVersion()), 0x0600);
    EXPECT_TRUE(GetWinFlags() & WF_ENHANCED);
    MutableSettings().version_minor = 0;
    EXPECT_EQ(LOWORD(GetVersion()), 0x0003);
    MutableSettings().mode = Mode::kStandard;
    // Masking with both mode bits also catches a kernel that sets the standard bit but leaves the
    // enhanced bit on.
    EXPECT_EQ(GetWinFlags() & (WF_STANDARD | WF_ENHANCED), WF_STANDARD);
    MutableSettings().mode = Mode::kReal;
    EXPECT_EQ(GetWinFlags() & (WF_STANDARD | WF_ENHANCED | WF_PMODE), 0u);
    WINDEBUGINFO info;
    EXPECT_FALSE(GetWinDebugInfo(&info, WDI_OPTIONS | WDI_FILTER));   // the retail kernel
    EXPECT_FALSE(LastDebugInfoWritten().written);
    MutableSettings().debug_kernel = true;
    ASSERT_TRUE(GetWinDebugInfo(&info, WDI_OPTIONS | WDI_FILTER));
    // The flags that the successful read stored in info stay as they are, and they tell
    // SetWinDebugInfo which fields to take.
    info.dwOptions = 0xFFFF & 0x0025;
    info.dwFilter = 0xFFFF & 0x0C09;
    EXPECT_TRUE(SetWinDebugInfo(&info));
    EXPECT_EQ(LastDebugInfoWritten().info.dwFilter, 0x0C09u);
    // SetErrorMode returns the mode it replaces, here the initial 0.
    EXPECT_EQ(SetErrorMode(0x8001), 0);
    EXPECT_EQ(ErrorMode(), 0x8001);
    OutputDebugString("one");
    // The log keeps the formatted text alone; the 0x4000 flag word leaves no trace in it.
    DebugOutput(0x4000, "%s", "pump trace");
    EXPECT_EQ(DebugLog(), (std::vector<std::string>{"one", "pump trace"}));
  });
}

TEST(Kernel, GlobalMemoryFlagsLocksFreeingAndInjectedFailure) {
  RunWindows([&](WinEnv&) {
    // The handles are kept outside the task so that they can be tried again once their owner has
    // ended.
    HGLOBAL shared = 0, own = 0;
    RunAsTask([&] {
      HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, 380);
      ASSERT_NE(h, 0);
      auto* p = static_cast<BYTE*>(GlobalLock(h));
      ASSERT_NE(p, nullptr);
      for (int i = 0; i < 380; ++i) ASSERT_EQ(p[i], 0);
      EXPECT_EQ(GlobalSize(h), 380u);
      EXPECT_NE(GlobalLock(h), nullptr);
      EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2);
      // The result tells whether locks remain: two locks were taken, so the count goes from 2 to 1
      // and then to 0.
      EXPECT_TRUE(GlobalUnlock(h));    // one lock left
      EXPECT_FALSE(GlobalUnlock(h));   // none left
      p[0] = 42;
      ASSERT_EQ(GlobalReAlloc(h, 4000, GMEM_MOVEABLE), h);
      // Growing from 380 to 4000 bytes may move the block, so its address is taken afresh; only
      // the handle is expected to stay the same.
      EXPECT_EQ(static_cast<BYTE*>(GlobalLock(h))[0], 42);   // contents kept
      GlobalUnlock(h);
      // A far address of a locked block points back into it.
      EXPECT_EQ(PtrFromFar(FarPtrFrom(static_cast<BYTE*>(GlobalLock(h)) + 10)),
                static_cast<BYTE*>(GlobalLock(h)) + 10);
      shared = h;
      own = GlobalAlloc(GMEM_FIXED, 16);
      EXPECT_EQ(GlobalPageLock(own), 1);
      InjectPageLockFailure(true);
      EXPECT_EQ(GlobalPageLock(own), 0);
      InjectPageLockFailure(false);
      // The number counts allocations from here: the first succeeds, the second fails, and the
      // third succeeds again.
      InjectGlobalAllocFailure(2);
      EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
      EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
      EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 10), 0);   // one-shot
      // With true as second argument the failure stays on from the counted call, until the reset
      // to 0 below.
      InjectGlobalAllocFailure(1, true);
      EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
      EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
      InjectGlobalAllocFailure(0);
    });
    // The task's own block went with it; the shared one lives on. A stale handle fails harmlessly.
    EXPECT_EQ(GlobalLock(own), nullptr);
    // GlobalFree returns 0 on success and the handle itself on failure, which is how the stale and
    // the repeated free are told from the good one.
    EXPECT_EQ(GlobalFree(own), own);
    EXPECT_NE(GlobalSize(shared), 0u);
    // The far-address check above left two locks on this block, and the free is still expected to
    // succeed.
    EXPECT_EQ(GlobalFree(shared), 0);
    EXPECT_EQ(GlobalFree(shared), shared);
    EXPECT_EQ(InvalidHandleCalls(), (std::vector<std::string>{testing::InvalidHandleLine("GlobalLock", "HGLOBAL", own),
                                                              testing::InvalidHandleLine("GlobalFree", "HGLOBAL", own),
                                                              testing::InvalidHandleLine("GlobalFree", "HGLOBAL", shared)}));
    ClearInvalidHandleCalls();
    EXPECT_EQ(GetFreeSystemResources(GFSR_SYSTEMRESOURCES), 75);
  });
}

TEST(Kernel, SelectorsReachLinearMemory) {
  RunWindows([&](WinEnv&) {
    std::vector<BYTE> mem(0x100000);
    // The byte sits where the selector's base will point: 0x1234 * 16 + 5 = 0x12340 + 5 = 0x12345.
    mem[0x12345] = 0x5A;
    SetLinearMemory(mem.data(), static_cast<DWORD>(mem.size()));
    const UINT sel = AllocSelector(0);
    ASSERT_NE(sel, 0);
    EXPECT_EQ(SetSelectorBase(sel, 0x1234 * 16 + 5), sel);
    SetSelectorLimit(sel, 0xFFFF);
    // A far address has the selector in its high word and the offset in its low word, so offset 0
    // reads the byte at the base itself.
    EXPECT_EQ(*FarTo<BYTE>(MAKELONG(0, static_cast<WORD>(sel))), 0x5A);
    EXPECT_EQ(GetSelectorBase(sel), 0x12345u);
    EXPECT_EQ(FreeSelector(sel), 0);
    // Once freed, the selector must resolve to null and no longer to the old base.
    EXPECT_EQ(PtrFromFar(MAKELONG(0, static_cast<WORD>(sel))), nullptr);
  });
}

TEST(Kernel, TickCountAdvancesByTicksAndDirectories) {
  RunWindows([&](WinEnv& env) {
    // Drives count from 0, so 0 is A: and 5 is F:. The codes 2 and 4 must come back below as
    // DRIVE_REMOVABLE and DRIVE_REMOTE.
    env.dos.SetDriveType(0, 2);
    env.dos.SetDriveType(5, 4);
    // The length is given because the text holds NULs: each entry is 11 characters and its NUL, 24
    // in all, and the 25th byte is the empty string that ends a DOS environment.
    env.dos.SetEnvironment(std::string("PATH=C:\\DOS\0TEMP=C:\\TMP\0", 25));
    RunAsTask([&] {
      const DWORD t0 = GetTickCount();
      DWORD last = t0;
      std::vector<DWORD> steps;
      MSG m;
      while (steps.size() < 3) {
        PeekMessage(&m, GetDesktopWindow(), 0, 0, PM_NOREMOVE);   // a spinning loop sees time move
        const DWORD t = GetTickCount();
        if (t != last) steps.push_back(t - last);
        last = t;
      }
      // The PC timer ticks about every 54.9 ms, so in whole milliseconds a step is 54 or 55.
      for (DWORD s : steps) EXPECT_TRUE(s == 54 || s == 55) << s;
      EXPECT_EQ(GetCurrentTime(), GetTickCount());
    });
    char buf[144];
    // The result is the length without the closing NUL.
    EXPECT_EQ(GetWindowsDirectory(buf, sizeof buf), 10);
    EXPECT_STREQ(buf, "C:\\WINDOWS");
    EXPECT_EQ(GetSystemDirectory(buf, sizeof buf), 17);
    EXPECT_STREQ(buf, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(GetDriveType(0), DRIVE_REMOVABLE);
    EXPECT_EQ(GetDriveType(2), DRIVE_FIXED);
    EXPECT_EQ(GetDriveType(5), DRIVE_REMOTE);
    EXPECT_EQ(GetDriveType(7), 0);
    const char* env_block = GetDOSEnvironment();
    EXPECT_STREQ(env_block, "PATH=C:\\DOS");
    // The second entry starts at 12, after the 11 characters of the first and its NUL.
    EXPECT_STREQ(env_block + 12, "TEMP=C:\\TMP");
  });
}

}  // namespace
}  // namespace win
