// NLSTART started from the workstation's disk: its command line, its icon's system menu and
// refused open, the About box, the start failures' boxes, closing with open connections, and
// the library's notification timer served by the loader's loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "netlib/nlstart/tests/ws_fixture.h"
#include "netlib/nltrans/internal.h"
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

// Repeats the loader's own box style, which is private to nlstart.cpp; the start failure test
// compares each logged box with it.
constexpr win::UINT kErrorBox = win::MB_OK | win::MB_ICONEXCLAMATION | win::MB_SYSTEMMODAL;

// The line of `window` in the structural dump.
std::string DumpLine(const std::string& dump, const std::string& starts) {
  size_t at = 0;
  while (at < dump.size()) {
    size_t end = dump.find('\n', at);
    // The last line may lack a newline; it then runs to the end of the dump.
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(at, end - at);
    // The text may stand anywhere in the line, so indentation or a handle in front of it does not
    // matter. Without a match the result is empty, and a caller's search in it fails as well.
    if (line.find(starts) != std::string::npos) return line;
    at = end + 1;
  }
  return std::string();
}

// Closes the loader from outside (nothing open: no question) and waits for its end.
void CloseLoader() {
  const win::HWND w = LoaderWindow();
  ASSERT_NE(w, 0);
  // Posting leaves the close to the loader's own message loop: WM_CLOSE stops the library, the
  // window is destroyed, and WM_DESTROY posts the quit message that ends WinMain.
  win::PostMessage(w, win::WM_CLOSE, 0, 0);
  EXPECT_TRUE(LoaderEnded());
}

// Runs the loader once for each command line, on the same workstation, and compares the window's
// state with the one expected. Each round closes its loader, so the next one starts the library
// anew.
TEST(Loader, CommandLineHidesOnlyForExactSlashH) {
  struct Case {
    const char* args;
    bool hidden;
  };
  // "/hx" fails because the character after "/h" must be the end, a blank or a tab; "/H" and "-h"
  // already fail the comparison of the first two characters.
  const Case cases[] = {{"/h", true},   {"/h more", true}, {"/H", false},   {"-h", false},
                        {"/hx", false}, {"other", false},  {"", false}};
  RunWorkstation([&](Workstation&) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args);
      ASSERT_GT(StartLoader(c.args), 32u);
      const win::HWND w = LoaderWindow();
      ASSERT_NE(w, 0);
      EXPECT_EQ(win::IsWindowVisible(w) != 0, !c.hidden);
      // SW_SHOWMINIMIZED makes the window both visible and iconic, while SW_HIDE leaves it
      // neither, so both checks use the same expected value.
      EXPECT_EQ(win::IsIconic(w) != 0, !c.hidden);
      const std::string line = DumpLine(win::StructuralDump(), "NLSTART \"Vezuze NetWare SPX RPC\"");
      EXPECT_NE(line.find(c.hidden ? " hidden" : " visible minimized"), std::string::npos) << line;
      // Started and joined: a client can use the library while the loader runs.
      InTask([] {
        EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
        // The client leaves the library again before the loader is closed, so that the close has
        // nothing to ask about.
        EXPECT_EQ(NL_RESET(), NL_kOk);
      });
      CloseLoader();
      InTask([] { EXPECT_EQ(NL_INIT(nullptr), NL_kNotLoaded); });   // stopped with the loader
    }
    // The log covers all the rounds: none of the starts or closes may have shown a box.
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
    // The class was registered with "LoaderIcon"; the name comes back in capitals.
    EXPECT_EQ(win::IconName(wc.hIcon), "LOADERICON");
    EXPECT_EQ(wc.style, win::CS_HREDRAW | win::CS_VREDRAW);
    EXPECT_EQ(wc.lpszMenuName, nullptr);

    // A person tries every way to open or size the icon: menu entries, a double click on the
    // icon; and a program asks with SC_RESTORE.
    win::RECT icon;
    win::GetWindowRect(w, &icon);
    // The menu entries are tried against the graying done in WM_INITMENU, the double click against
    // the refusal in WM_QUERYOPEN.
    win::RunScript(win::Script()
                       .Menu("System/Restore")
                       .Menu("System/Maximize")
                       .Menu("System/Size")
                       .Menu("System/Minimize")
                       .ClickAt((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2, true)
                       .Wait(200));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_EQ(win::ScriptFailure(), "");
    // A posted SC_RESTORE goes past the grayed menu. The window procedure hands it to
    // DefWindowProc, so only the 0 answered to WM_QUERYOPEN keeps the icon closed.
    win::PostMessage(w, win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
    Pass(200);
    EXPECT_TRUE(win::IsIconic(w));
    EXPECT_FALSE(win::IsZoomed(w));
    // Starting at -1 shows that the 0 checked below really came from the window procedure.
    win::LRESULT open = -1;
    InTask([&] { open = win::SendMessage(w, win::WM_QUERYOPEN, 0, 0); });
    EXPECT_EQ(open, 0);

    // The system menu as the last opening left it (the dump's menu lines).
    const std::vector<std::string> expected = {
        "\"&Restore\" id 61728 gray", "\"&Move\" id 61456",          "\"&Size\" id 61440 gray",
        "\"Mi&nimize\" id 61472 gray", "\"Ma&ximize\" id 61488 gray", "----",
        "\"&Close\tAlt+F4\" id 61536", "----",                        "\"S&witch To...\tCtrl+Esc\" id 61744",
        "----",                        "\"About ...\" id 1"};
    // Only the four entries that GraySystemMenu names are gray, such as id 61728, which is 0xF120
    // or SC_RESTORE. Move, Close and Switch To stay usable, and the last separator and "About ..."
    // are those appended in WM_CREATE.
    EXPECT_EQ(win::DescribeMenu(win::GetSystemMenu(w, win::FALSE)), expected);
    CloseLoader();
  });
}

// Opens the box from the menu to check its contents and size, then runs the same dialog procedure
// three more times directly, since only a direct DialogBox call lets the test see the result.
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
    // Id 65535 is the 0xFFFF given to the static items, which need no id of their own.
    for (const char* line : {"id 65535 static \"Kelvan RPC Network Loader\"", "id 65535 static \"Kelvan RPC: SPX\"",
                             "id 65535 static \"Version 2.3.0\"", "id 65535 static \"A Kestrova KV component\"",
                             "id 65535 static icon \"LOADERICON\"", "id 1 button default push \"Ok\""}) {
      EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    }
    // 154 x 75 dialog units.
    win::RECT16 units{0, 0, 154, 75};
    // The template's size is in dialog units, so it is converted to pixels with this box's own
    // font measure. It describes the client area, hence the comparison with GetClientRect and not
    // with the whole window.
    win::MapDialogRect(box, &units);
    win::RECT client;
    win::GetClientRect(box, &client);
    EXPECT_EQ(client.right - client.left, units.right);
    EXPECT_EQ(client.bottom - client.top, units.bottom);
    // The procedure's address is read from the live box, because the test has to hand the same
    // procedure to DialogBox after this box is gone.
    const auto about = reinterpret_cast<win::DLGPROC>(
        win::ProcAt(static_cast<win::DWORD>(win::GetWindowLong(box, win::DWL_DLGPROC))));
    ASSERT_NE(about, nullptr);
    // Enter presses the default button, Ok. The box must vanish while the loader stays an icon.
    win::RunScript(win::Script().Key(win::VK_RETURN).Wait(100));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_FALSE(win::IsWindow(box));
    EXPECT_TRUE(win::IsIconic(w));

    // The dialog's result for each way a person ends it.
    const win::HINSTANCE inst = win::WindowInstance(w);
    // (The wait lets the dialog come up before the step.)
    const win::Script ends[] = {win::Script().Wait(100).Key(win::VK_RETURN),
                                win::Script().Wait(100).Key(win::VK_ESCAPE), win::Script().Wait(100).ClickText("Ok")};
    // Esc arrives as a WM_COMMAND with IDCANCEL, yet ABOUT ends with 1 for any command, so all
    // three ways give the same result.
    for (const win::Script& end : ends) {
      // The start value -2 differs both from the expected 1 and from the -1 that DialogBox returns
      // on failure.
      int result = -2;
      // The script has to be set going first: DialogBox does not return until the box has been
      // ended.
      win::RunScript(end);
      InTask([&] { result = win::DialogBox(inst, win::MAKEINTRESOURCE(1), 0, about); });
      EXPECT_EQ(result, 1);
      EXPECT_EQ(win::ScriptFailure(), "");
    }
    CloseLoader();
  });
}

// A stand-in NLTRANS whose start fails with a code it has no text for.
NL_tResult FakeLibinit() { return 999; }
// Stands in for the stop export, which is bound but not called when libinit itself fails.
NL_tResult FakeOk() { return NL_kOk; }
// Needed only for binding: WinMain returns after the failed libinit, before it would join as a
// client.
NL_tResult FakeInit(NL_tInitInfo*) { return NL_kOk; }
// Any result other than NL_kOk makes CodeText fall back to its own "Network Library error %d".
NL_tResult FakeEstr(uint16_t, char*, uint16_t) { return NL_kBufferTooShort; }
// ReportLibinitFailure asks for the detail before it looks at the code, so this is called even
// though the message for 999 does not use it.
NL_tResult FakeGetError(int32_t* detail) {
  *detail = 0;
  return NL_kOk;
}
// Offers the five ordinals that BindLibrary asks for. If one were absent, WinMain would return 0
// without any box, and the case would have nothing to check.
void InstallFakeLibrary() {
  win::ModuleImage fake;
  fake.entry = "NLTRANS";
  fake.is_dll = true;
  fake.exports = {{1, "NL_INIT", reinterpret_cast<win::FARPROC>(&FakeInit)},
                  {18, "NL_ESTR", reinterpret_cast<win::FARPROC>(&FakeEstr)},
                  {34, "NL_GETERROR", reinterpret_cast<win::FARPROC>(&FakeGetError)},
                  {103, "_NL_WIN3_LIBINIT_", reinterpret_cast<win::FARPROC>(&FakeLibinit)},
                  {104, "_NL_WIN3_DEINIT_", reinterpret_cast<win::FARPROC>(&FakeOk)}};
  win::RegisterModuleImage(std::move(fake));
}

// Provokes each failure on a workstation of its own. The first four fail in libinit, where the
// code picks one of two captions; the last gets through libinit and fails in NL_INIT, which has a
// third caption.
TEST(Loader, StartFailuresReportedOnceThenTheLoaderEnds) {
  struct Case {
    const char* name;
    const char* config;             // VORURA.CFG beside NLTRANS.DLL; null: none
    bool real_mode, spx_refused, fake_library;
    const char* text;
    const char* caption;
  };
  const Case cases[] = {
      {"a key that is no parameter on line 3", "# loader\nnumlisten 2\nbogus 1\n", false, false, false,
       "(545) There is a syntax error in the configuration file at line 3.", "NLSTART:  Error in VORURA.CFG"},
      {"a value out of range on line 2", "\n  NUMASYNC 2 # too few\n", false, false, false,
       "(547) An illegal value was found in the configuration file at line 2.", "NLSTART:  Error in VORURA.CFG"},
      {"real mode", nullptr, true, false, false, "(625) Windows Real Mode not supported", "NLSTART: Libinit Failed"},
      {"a code without a text", nullptr, false, false, true, "Network Library error 999", "NLSTART: Libinit Failed"},
      {"SPX refused", nullptr, false, true, false, "(615) System error(0) in call to SPXInitialize()",
       "NLSTART: Init Failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nw::ClientSettings client;
    if (c.spx_refused) client.spx.init_result = 0x00;
    win::Settings settings;
    if (c.real_mode) settings.mode = win::Mode::kReal;
    nlstart_test::Files files;
    // The lower-case name still serves as VORURA.CFG, since DOS file names ignore case.
    if (c.config) files.push_back({"C:\\WINDOWS\\vorura.cfg", c.config});
    RunWorkstation([&](Workstation&) {
      if (c.fake_library) InstallFakeLibrary();
      // The answer is prepared before the start, because the loader waits in its error box until
      // someone presses OK.
      win::RunScript(win::Script().Answer("OK"));
      // WinExec still reports success here: the program was loaded, and it fails only later,
      // inside WinMain.
      ASSERT_GT(StartLoader(""), 32u);
      EXPECT_TRUE(LoaderEnded());
      EXPECT_EQ(win::ScriptFailure(), "");
      ASSERT_EQ(win::MessageBoxLog().size(), 1u);
      EXPECT_EQ(win::MessageBoxLog()[0].text, c.text);
      EXPECT_EQ(win::MessageBoxLog()[0].caption, c.caption);
      EXPECT_EQ(win::MessageBoxLog()[0].style, kErrorBox);
      EXPECT_TRUE(win::MessageBoxLog()[0].expected);
      if (c.fake_library) return;
      // Nothing is left started: no client can join, and the start was undone.
      InTask([] { EXPECT_EQ(NL_INIT(nullptr), NL_kNotLoaded); });
    }, client, settings, files);
  }
}

// Puts the question three times with the same endpoint open: a refused close, a refused end of
// Windows and at last an accepted close.
TEST(Loader, CloseAndEndOfWindowsAskWhileAConnectionIsOpen) {
  RunWorkstation([&](Workstation&) {
    ASSERT_GT(StartLoader("/h"), 32u);
    const win::HWND w = LoaderWindow();
    ASSERT_NE(w, 0);
    // A client holds an endpoint open and stays.
    bool opened = false, leave = false;
    // The client keeps polling for messages after it has opened its endpoint. Windows tasks share
    // the processor cooperatively, so a loop that never yielded would stop the loader from
    // running.
    win::StartTask("client", [&] {
      NL_tConnId id = -1;
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
      EXPECT_EQ(NL_OPEN(&id), NL_kOk);
      opened = true;
      win::MSG m;
      while (!leave) win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE);
    });
    ASSERT_TRUE(win::WaitFromOutside([&] { return opened; }, sim::Sec(60)));

    // The question comes up while the loader handles WM_CLOSE, so the answer has to be waiting
    // before the message is posted.
    win::RunScript(win::Script().Answer("Cancel"));
    win::PostMessage(w, win::WM_CLOSE, 0, 0);
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    // Leaves time for a wrongly accepted close to take the window away before the check.
    Pass(200);
    EXPECT_TRUE(win::IsWindow(w));   // kept running, the library with it
    InTask([] {
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
      EXPECT_EQ(NL_RESET(), NL_kOk);
    });

    win::RunScript(win::Script().Answer("Cancel"));
    win::BOOL may_end = -1;
    // The query reaches the loader as WM_QUERYENDSESSION, which makes the same stop attempt as a
    // close; the refused question turns into FALSE.
    InTask([&] { may_end = win::QueryEndSession(); });
    EXPECT_EQ(may_end, win::FALSE);
    EXPECT_TRUE(win::IsWindow(w));

    win::RunScript(win::Script().Answer("OK"));
    win::PostMessage(w, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(LoaderEnded());
    EXPECT_EQ(win::ScriptFailure(), "");
    // One box for each attempt: Cancel on the close, Cancel on the end of Windows, OK on the
    // second close.
    ASSERT_EQ(win::MessageBoxLog().size(), 3u);
    for (const win::MessageBoxRecord& box : win::MessageBoxLog()) {
      EXPECT_EQ(box.text, "OK to close these connections?");
      EXPECT_EQ(box.caption, "Open Connections Found");
    }
    InTask([] { EXPECT_EQ(NL_INIT(nullptr), NL_kNotLoaded); });
    // The client is released only now, so its endpoint was still open at each of the three
    // attempts.
    leave = true;
  });
}

// Every loader's window, in Windows' order.
thread_local std::vector<win::HWND> t_loaders;

// EnumWindows calls this for each top-level window and goes on as long as it returns TRUE.
// FindWindow would not do, as it returns a single window and both loaders share one class.
win::BOOL CollectLoader(win::HWND w, win::LPARAM) {
  char cls[16] = {};
  win::GetClassName(w, cls, sizeof cls);
  if (std::string(cls) == "NLSTART") t_loaders.push_back(w);
  return win::TRUE;
}

win::HWND LoaderOtherThan(win::HWND first) {
  // The list outlives a call, so handles from an earlier search have to go first.
  t_loaders.clear();
  win::EnumWindows(&CollectLoader, 0);
  for (win::HWND w : t_loaders) {
    if (w != first) return w;
  }
  return 0;
}

// A second loader finds the library started by the first. While a client holds a connection
// (the first loader's stop would ask), the second allows the end of Windows and closes at once,
// without a question, and the library keeps running under the first.
TEST(Loader, ASecondLoaderEndsQuietlyAndLeavesTheLibraryRunning) {
  RunWorkstation([&](Workstation&) {
    ASSERT_GT(StartLoader("/h"), 32u);
    const win::HWND first = LoaderWindow();
    ASSERT_NE(first, 0);
    bool opened = false, leave = false, left = false;
    win::StartTask("client", [&] {
      NL_tConnId id = -1;
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
      EXPECT_EQ(NL_OPEN(&id), NL_kOk);
      opened = true;
      win::MSG m;
      while (!leave) win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE);
      // The client gives up its connection itself, so that the first loader's close at the end
      // finds nothing to ask about.
      EXPECT_EQ(NL_RESET(), NL_kOk);
      left = true;
    });
    ASSERT_TRUE(win::WaitFromOutside([&] { return opened; }, sim::Sec(60)));

    ASSERT_GT(StartLoader("/h"), 32u);
    const win::HWND second = LoaderOtherThan(first);
    ASSERT_NE(second, 0);
    win::LRESULT may_end = -1;
    // Sent and not posted, because the answer is what counts. The second loader's stop yields
    // NL_kNotOwner, which LibraryStopped accepts like a success, hence TRUE.
    InTask([&] { may_end = win::SendMessage(second, win::WM_QUERYENDSESSION, 0, 0); });
    EXPECT_EQ(may_end, win::TRUE);
    win::PostMessage(second, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(win::WaitFromOutside([&] { return !win::IsWindow(second); }, sim::Sec(60)));
    EXPECT_TRUE(win::MessageBoxLog().empty());
    EXPECT_TRUE(win::IsWindow(first));
    InTask([] {
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);   // the library still runs
      EXPECT_EQ(NL_RESET(), NL_kOk);
    });
    leave = true;
    // Waiting for the client's reset matters: closing the first loader earlier would bring up the
    // question, with no script to answer it.
    ASSERT_TRUE(win::WaitFromOutside([&] { return left; }, sim::Sec(60)));
    CloseLoader();
    EXPECT_TRUE(win::MessageBoxLog().empty());
  });
}

// Each load of the library starts from its load-time state: the loader ends, the library's
// module is freed, and the next loader's library reads the edited configuration file again,
// keeps none of a refused start's values and speaks interface 2.3 again.
TEST(Loader, EachStartLoadsTheLibraryAfresh) {
  // Three starts follow one another on one workstation: one refused by its configuration, one that
  // switches the interface to 2.7, and one that must show no trace of either.
  RunWorkstation([&](Workstation& ws) {
    constexpr const char* kCfg = "C:\\WINDOWS\\vorura.cfg";
    ws.dos->WriteFile(kCfg, "noactmax 60000\nactmin 6000\n");   // above the default actmax
    win::RunScript(win::Script().Answer("OK"));
    ASSERT_GT(StartLoader(""), 32u);
    EXPECT_TRUE(LoaderEnded());
    ASSERT_EQ(win::MessageBoxLog().size(), 1u);
    EXPECT_EQ(win::MessageBoxLog()[0].text, "(547) An illegal value was found in the configuration file at line 2.");
    EXPECT_EQ(win::GetModuleHandle("NLTRANS"), 0);

    ws.dos->WriteFile(kCfg, "numlisten 4\n");
    ASSERT_GT(StartLoader("/h"), 32u);
    // The new file names neither parameter, so both must be back at their defaults, 500 and 50000,
    // instead of 6000 and 60000.
    EXPECT_EQ(nlw::L().params[nlw::kActMin].value, 500);
    EXPECT_EQ(nlw::L().params[nlw::kNoActMax].value, 50000);
    EXPECT_EQ(nlw::L().params[nlw::kNumListen].value, 4);
    InTask([] {
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
      // Selects interface 2.7 for this load only; the accept in the third start depends on its
      // being forgotten.
      EXPECT_EQ(NL_VERSION(2, 7), NL_kOk);
      EXPECT_EQ(NL_RESET(), NL_kOk);
    });
    CloseLoader();

    ws.dos->WriteFile(kCfg, "numlisten 3\n");
    ASSERT_GT(StartLoader("/h"), 32u);
    EXPECT_EQ(nlw::L().params[nlw::kNumListen].value, 3);
    InTask([] {
      int32_t zero = 0;
      // The configuration is a list of name and value pointers in turn, ended by a null pointer.
      // With an accept time limit of 0, the NL_ACCEPT below gives up instead of waiting for a
      // caller that never comes.
      const void* now[] = {"acctimout", &zero, nullptr};
      ASSERT_EQ(NL_CONFIG(now), NL_kOk);
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      NL_tConnId l = -1, fresh = -1;
      ASSERT_EQ(NL_OPEN(&l), NL_kOk);
      ASSERT_EQ(NL_OPEN(&fresh), NL_kOk);
      // An IPX address in network byte order: four bytes of network, six of node and two of
      // socket, here socket 0x4001 with network and node left zero.
      const uint8_t at[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x01};
      const uint16_t twelve = 12;
      ASSERT_EQ(NL_LISTEN(at, &twelve, l), NL_kOk);
      // The code itself tells the interface: the same timeout has another number under 2.7, so
      // this value shows that the second start's choice is gone.
      EXPECT_EQ(NL_ACCEPT(l, fresh, nullptr, nullptr), NL_kAcceptTimeLimit23);   // 573 under 2.7
      EXPECT_EQ(NL_CLOSE(fresh), NL_kOk);
      EXPECT_EQ(NL_CLOSE(l), NL_kOk);
      EXPECT_EQ(NL_RESET(), NL_kOk);
    });
    CloseLoader();
    // Still the one box from the first start: neither of the later two reported anything.
    EXPECT_EQ(win::MessageBoxLog().size(), 1u);
  });
}

// The client's window: what the library posted to it, and when.
struct Posted {
  win::UINT msg;
  win::WPARAM wp;
  win::DWORD at_ms;
};
// The window procedure has no parameter for the test's own data, so it records here; the test
// empties the list before it starts.
thread_local std::vector<Posted> t_posted;

win::LRESULT ClientProc(win::HWND h, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
  // Keeps just the library's two notifications and passes the rest to Windows, so that the window
  // behaves normally otherwise.
  if (msg == NL_kArrivalMessage || msg == NL_kTimeoutMessage) {
    t_posted.push_back({msg, wp, win::GetTickCount()});
    return 0;
  }
  return win::DefWindowProc(h, msg, wp, lp);
}

TEST(Loader, ItsLoopServesTheLibrarysNotificationTimer) {
  RunWorkstation([&](Workstation&) {
    t_posted.clear();
    ASSERT_GT(StartLoader(""), 32u);
    // The window, the endpoint and the message loop all live in this one task, because a window's
    // messages go to the queue of the task that created it.
    InTask([] {
      win::WNDCLASS wc;
      wc.lpfnWndProc = &ClientProc;
      wc.lpszClassName = "NLCLIENT";
      win::RegisterClass(&wc);
      const win::HWND w = win::CreateWindow("NLCLIENT", "client", win::WS_OVERLAPPEDWINDOW, 0, 0, 90, 90, 0, 0, 0,
                                            nullptr);
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      NL_tConnId id = -1;
      ASSERT_EQ(NL_OPEN(&id), NL_kOk);
      NL_tTimeoutNotify timeout{.window = w, .interval_ms = 3000};
      // Taken before the notification is requested, so the measured span cannot come out shorter
      // than the real interval.
      const win::DWORD t0 = win::GetTickCount();
      ASSERT_EQ(_NL_WIN3_SETHANDLE_(id, nullptr, &timeout), NL_kOk);
      win::MSG m;
      // PeekMessage returns at once when the queue is empty, so the 20 second limit is still
      // checked if no notification comes; GetMessage would wait without end.
      while (t_posted.empty() && win::GetTickCount() - t0 < 20000) {
        while (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) win::DispatchMessage(&m);
      }
      // The loop stops after the first notification, about 3 seconds in, so exactly one is
      // expected.
      ASSERT_EQ(t_posted.size(), 1u);
      EXPECT_EQ(t_posted[0].msg, NL_kTimeoutMessage);
      EXPECT_EQ(t_posted[0].wp, static_cast<win::WPARAM>(id));
      EXPECT_GE(t_posted[0].at_ms - t0, 3000u);
      // Closing the endpoint and resetting before the window is destroyed ends the notifications
      // while their target still exists.
      EXPECT_EQ(NL_CLOSE(id), NL_kOk);
      EXPECT_EQ(NL_RESET(), NL_kOk);
      win::DestroyWindow(w);
    });
    CloseLoader();
    EXPECT_TRUE(win::MessageBoxLog().empty());
  });
}

}  // namespace
}  // namespace nltrans
