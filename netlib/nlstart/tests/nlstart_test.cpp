// NLSTART started from the workstation's disk: its command line, its icon's system menu and
// refused open, the About box, the start failures' boxes, closing with open connections, and
// the library's notification timer served by the loader's loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "netlib/nlstart/tests/ws_fixture.h"
#include "netlib/nltrans/nltrans.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/memory.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/script.h"

namespace nltrans {
namespace {

using nlstart_test::InTask;
using nlstart_test::LoaderEnded;
using nlstart_test::LoaderWindow;
using nlstart_test::Pass;
using nlstart_test::RunWorkstation;
using nlstart_test::StartLoader;
using nlstart_test::Workstation;

constexpr win::UINT kErrorBox = win::MB_OK | win::MB_ICONEXCLAMATION | win::MB_SYSTEMMODAL;

// The line of `window` in the structural dump.
std::string DumpLine(const std::string& dump, const std::string& starts) {
  size_t at = 0;
  while (at < dump.size()) {
    size_t end = dump.find('\n', at);
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(at, end - at);
    if (line.find(starts) != std::string::npos) return line;
    at = end + 1;
  }
  return std::string();
}

// Closes the loader from outside (nothing open: no question) and waits for its end.
void CloseLoader() {
  const win::HWND w = LoaderWindow();
  ASSERT_NE(w, 0);
  win::PostMessage(w, win::WM_CLOSE, 0, 0);
  EXPECT_TRUE(LoaderEnded());
}

TEST(Loader, CommandLineHidesOnlyForExactSlashH) {
  struct Case {
    const char* args;
    bool hidden;
  };
  const Case cases[] = {{"/h", true},   {"/h more", true}, {"/H", false},   {"-h", false},
                        {"/hx", false}, {"other", false},  {"", false}};
  RunWorkstation([&](Workstation&) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args);
      ASSERT_GT(StartLoader(c.args), 32u);
      const win::HWND w = LoaderWindow();
      ASSERT_NE(w, 0);
      EXPECT_EQ(win::IsWindowVisible(w) != 0, !c.hidden);
      EXPECT_EQ(win::IsIconic(w) != 0, !c.hidden);
      const std::string line = DumpLine(win::StructuralDump(), "NLSTART \"Vezuze NetWare SPX RPC\"");
      EXPECT_NE(line.find(c.hidden ? " hidden" : " visible minimized"), std::string::npos) << line;
      // Started and joined: a client can use the library while the loader runs.
      InTask([] {
        EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
        EXPECT_EQ(NL_RESET(), NL_kOk);
      });
      CloseLoader();
      InTask([] { EXPECT_EQ(NL_INIT(nullptr), NL_kNotLoaded); });   // stopped with the loader
    }
    EXPECT_TRUE(win::MessageBoxLog().empty());
  });
}

TEST(Loader, SystemMenuGrayedAndTheIconNeverOpens) {
  RunWorkstation([&](Workstation&) {
    ASSERT_GT(StartLoader(""), 32u);
    const win::HWND w = LoaderWindow();
    ASSERT_NE(w, 0);
    win::WNDCLASS wc;
    ASSERT_TRUE(win::GetClassInfo(win::WindowInstance(w), "NLSTART", &wc));
    EXPECT_EQ(win::IconName(wc.hIcon), "LOADERICON");
    EXPECT_EQ(wc.style, win::CS_HREDRAW | win::CS_VREDRAW);
    EXPECT_EQ(wc.lpszMenuName, nullptr);

    // A person tries every way to open or size the icon: menu entries, a double click on the
    // icon; and a program asks with SC_RESTORE.
    win::RECT icon;
    win::GetWindowRect(w, &icon);
    win::RunScript(win::Script()
                       .Menu("System/Restore")
                       .Menu("System/Maximize")
                       .Menu("System/Size")
                       .Menu("System/Minimize")
                       .ClickAt((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2, true)
                       .Wait(200));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_EQ(win::ScriptFailure(), "");
    win::PostMessage(w, win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
    Pass(200);
    EXPECT_TRUE(win::IsIconic(w));
    EXPECT_FALSE(win::IsZoomed(w));
    win::LRESULT open = -1;
    InTask([&] { open = win::SendMessage(w, win::WM_QUERYOPEN, 0, 0); });
    EXPECT_EQ(open, 0);

    // The system menu as the last opening left it (the dump's menu lines).
    const std::vector<std::string> expected = {
        "\"&Restore\" id 61728 gray", "\"&Move\" id 61456",          "\"&Size\" id 61440 gray",
        "\"Mi&nimize\" id 61472 gray", "\"Ma&ximize\" id 61488 gray", "----",
        "\"&Close\tAlt+F4\" id 61536", "----",                        "\"S&witch To...\tCtrl+Esc\" id 61744",
        "----",                        "\"About ...\" id 1"};
    EXPECT_EQ(win::DescribeMenu(win::GetSystemMenu(w, win::FALSE)), expected);
    CloseLoader();
  });
}

TEST(Loader, AboutBoxFromTheSystemMenuEndsWithOneOnEnterEscAndOk) {
  RunWorkstation([&](Workstation&) {
    ASSERT_GT(StartLoader(""), 32u);
    const win::HWND w = LoaderWindow();
    ASSERT_NE(w, 0);
    win::RunScript(win::Script().Menu("System/About ...").Wait(100));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    ASSERT_EQ(win::ScriptFailure(), "");
    const win::HWND box = win::GetActiveWindow();
    char cls[16] = {};
    win::GetClassName(box, cls, sizeof cls);
    ASSERT_STREQ(cls, "#32770");
    EXPECT_EQ(win::GetParent(box), w);
    const std::string dump = win::StructuralDump();
    for (const char* line : {"id 65535 static \"Kelvan RPC Network Loader\"", "id 65535 static \"Kelvan RPC: SPX\"",
                             "id 65535 static \"Version 2.3.0\"", "id 65535 static \"A Kestrova KV component\"",
                             "id 65535 static icon \"LOADERICON\"", "id 1 button default push \"Ok\""}) {
      EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    }
    // 154 x 75 dialog units.
    win::RECT16 units{0, 0, 154, 75};
    win::MapDialogRect(box, &units);
    win::RECT client;
    win::GetClientRect(box, &client);
    EXPECT_EQ(client.right - client.left, units.right);
    EXPECT_EQ(client.bottom - client.top, units.bottom);
    const auto about = reinterpret_cast<win::DLGPROC>(
        win::ProcAt(static_cast<win::DWORD>(win::GetWindowLong(box, win::DWL_DLGPROC))));
    ASSERT_NE(about, nullptr);
    win::RunScript(win::Script().Key(win::VK_RETURN).Wait(100));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_FALSE(win::IsWindow(box));
    EXPECT_TRUE(win::IsIconic(w));

    // The dialog's result for each way a person ends it.
    const win::HINSTANCE inst = win::WindowInstance(w);
    // (The wait lets the dialog come up before the step.)
    const win::Script ends[] = {win::Script().Wait(100).Key(win::VK_RETURN),
                                win::Script().Wait(100).Key(win::VK_ESCAPE), win::Script().Wait(100).ClickText("Ok")};
    for (const win::Script& end : ends) {
      int result = -2;
      win::RunScript(end);
      InTask([&] { result = win::DialogBox(inst, win::MAKEINTRESOURCE(1), 0, about); });
      EXPECT_EQ(result, 1);
      EXPECT_EQ(win::ScriptFailure(), "");
    }
    CloseLoader();
  });
}

}  // namespace
}  // namespace nltrans
