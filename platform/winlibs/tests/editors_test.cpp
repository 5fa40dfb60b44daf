// NOTEPAD.EXE and WRITE.EXE as the installers start and wait for them.
#include <gtest/gtest.h>

#include <string>

#include "platform/win16/dialog.h"
#include "platform/win16/tests/win_fixture.h"
#include "platform/winlibs/editors.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;

// Starts the two editors through WinExec on files of the DOS side and checks the window each one
// shows: class, title, and the text of its first child. RegisterEditors and the stub programs must
// be in place before the first start. A case ends by waiting until its window is gone, because two
// cases share the class Notepad and FindWindow could otherwise return the previous window.
std::string Text(HWND hwnd) {
  char buf[512] = {};
  GetWindowText(hwnd, buf, sizeof buf);
  return buf;
}

TEST(Editors, ShowTheFileTheyAreGivenUntilClosed) {
  RunWindows([&](testing::WinEnv& env) {
    RegisterEditors();
    env.dos.AddFile("C:\\WINDOWS\\NOTEPAD.EXE", MakeStubFile("NOTEPAD"));
    env.dos.AddFile("C:\\WINDOWS\\WRITE.EXE", MakeStubFile("WRITE"));
    env.dos.AddFile("C:\\KESKV\\AUTOEXEC.BAT", "@ECHO OFF\r\nC:\\KESKV\\KVTSR\r\n");
    env.dos.AddFile("C:\\KESKV\\README.WRI", "Read me.");
    struct Case {
      const char* command;
      const char* cls;
      const char* title;
      const char* text;
    };
    // MISSING.TXT is not among the files added above: the editor must still open, with the name in
    // its title and no text.
    const Case cases[] = {
        {"notepad.exe C:\\KESKV\\AUTOEXEC.BAT", "Notepad", "Notepad - AUTOEXEC.BAT",
         "@ECHO OFF\r\nC:\\KESKV\\KVTSR\r\n"},
        {"write.exe C:\\KESKV\\README.WRI", "MSWRITE_MENU", "Write - README.WRI", "Read me."},
        {"notepad.exe C:\\KESKV\\MISSING.TXT", "Notepad", "Notepad - MISSING.TXT", ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command);
      // WinExec reports errors as values up to 32, so a started program gives more.
      RunAsTask([&] { EXPECT_GT(WinExec(c.command, SW_SHOWNORMAL), 32u); });
      const HWND w = FindWindow(c.cls, nullptr);
      ASSERT_NE(w, 0);
      EXPECT_EQ(Text(w), c.title);
      const HWND edit = GetWindow(w, GW_CHILD);
      ASSERT_NE(edit, 0);
      EXPECT_EQ(Text(edit), c.text);
      // The installer waits while the window exists; closing it ends the program.
      PostMessage(w, WM_CLOSE, 0, 0);
      EXPECT_TRUE(WaitFromOutside([&] { return !IsWindow(w); }, sim::Sec(10)));
    }
  });
}

}  // namespace
}  // namespace win
