// GetOpenFileName: the installer's directory browser (its own template, a hook that ends the
// dialog with the directory shown), choosing a file, drives, and the failures.
#include <gtest/gtest.h>

#include <string>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/resource.h"
#include "platform/win16/script.h"
#include "platform/win16/tests/win_fixture.h"
#include "platform/winlibs/commdlg.h"

namespace win {
namespace {

using testing::RunWindows;

thread_local std::string t_chosen;

UINT BrowseHook(HWND d, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SetDlgItemText(d, 1155, "1.4 MB");
    return TRUE;
  }
  if (msg == WM_COMMAND && wParam == IDOK) {
    char dir[256] = {};
    GetDlgItemText(d, stc1, dir, sizeof dir);
    t_chosen = dir;
    PostMessage(d, WM_COMMAND, 3, 1);
  }
  return FALSE;
}

DialogSpec BrowseTemplate() {
  DialogSpec s = OpenFileTemplate();
  s.caption = "Browse";
  for (DialogItemSpec& i : s.items)
    if (i.id == edt1 || i.id == lst1 || i.id == cmb1) i.x = -400;   // outside the visible area
  s.items.push_back({"Static", "", 1155, WS_CHILD | WS_VISIBLE, 208, 60, 60, 10});
  return s;
}

void PrepareDisks(testing::WinEnv& env) {
  env.dos.AddDirectory("C:\\KESKV\\NODEPREP");
  env.dos.AddFile("C:\\KESKV\\KESKV.CFG", "SYS:\\KESKV\r\n");
  env.dos.AddDirectory("A:\\");
  env.dos.SetDriveType(0, 2);
  ResourceSet set;
  set.dialogs["BROWSDIR"] = BrowseTemplate();
  RegisterResources("", set);
}

// Runs GetOpenFileName in a task; `operate` acts once the dialog is up (from outside).
BOOL RunDialog(OPENFILENAME* ofn, const std::function<void(HWND)>& operate, DWORD* error) {
  bool done = false;
  BOOL result = FALSE;
  StartTask("setup", [&] {
    result = GetOpenFileName(ofn);
    *error = CommDlgExtendedError();
    done = true;
  });
  HWND d = 0;
  EXPECT_TRUE(WaitFromOutside([&] {
    d = GetActiveWindow();
    return done || (d && GetDlgItem(d, lst2));
  }, sim::Sec(10)));
  if (!done) operate(d);
  EXPECT_TRUE(WaitFromOutside([&] { return done; }, sim::Sec(30)));
  return result;
}

TEST(Commdlg, TheDirectoryBrowserReturnsADirectory) {
  RunWindows([&](testing::WinEnv& env) {
    PrepareDisks(env);
    char file[256] = {};
    OPENFILENAME ofn;
    ofn.lpstrFilter = "all\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = "C:\\";
    ofn.Flags = OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
    ofn.lpfnHook = BrowseHook;
    ofn.lpTemplateName = "BROWSDIR";
    DWORD error = 1;
    const BOOL ok = RunDialog(&ofn, [](HWND d) {
      char text[64] = {};
      GetDlgItemText(d, 1155, text, sizeof text);
      EXPECT_STREQ(text, "1.4 MB");
      GetDlgItemText(d, stc1, text, sizeof text);
      EXPECT_STREQ(text, "C:\\");
      // The first row of the directory list is [KESKV]: open it, then OK.
      RECT r;
      GetWindowRect(GetDlgItem(d, lst2), &r);
      Script s;
      s.ClickAt(r.left + 10, r.top + 5, true).Click(IDOK);
      RunScript(s);
    }, &error);
    EXPECT_TRUE(ScriptFailure().empty()) << ScriptFailure();
    EXPECT_TRUE(ok);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(t_chosen, "C:\\KESKV");
    EXPECT_STREQ(file, "");   // the hook ended it: no file name
    EXPECT_EQ(env.dos.CurrentDirectory(), "C:\\");
  });
}

TEST(Commdlg, ChoosingAFileDrivesCancelAndFailures) {
  RunWindows([&](testing::WinEnv& env) {
    PrepareDisks(env);
    char file[256] = {};
    OPENFILENAME ofn;
    ofn.lpstrFilter = "Config\0*.CFG\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = "C:\\KESKV";
    ofn.Flags = OFN_FILEMUSTEXIST;
    DWORD error = 1;
    // A missing name keeps the dialog open; an existing one ends it with the full path.
    EXPECT_TRUE(RunDialog(&ofn, [](HWND d) {
      EXPECT_EQ(SendDlgItemMessage(d, lst1, LB_GETCOUNT, 0, 0), 1);   // KESKV.CFG matches *.CFG
      Script s;
      s.Type("none.cfg").Click(IDOK).Click(edt1).Key(VK_HOME).Key(VK_END, false, true)
          .Type("keskv.cfg").Click(IDOK);
      RunScript(s);
    }, &error));
    EXPECT_STREQ(file, "C:\\KESKV\\KESKV.CFG");
    EXPECT_EQ(ofn.nFileOffset, 9u);
    EXPECT_EQ(env.dos.CurrentDirectory(), "C:\\KESKV");   // no OFN_NOCHANGEDIR

    // Another drive from the drives box, then Cancel: FALSE and no error.
    file[0] = 0;
    EXPECT_FALSE(RunDialog(&ofn, [](HWND d) {
      Script s;
      s.Select(cmb2, "[-a-]");
      RunScript(s);
      EXPECT_TRUE(WaitFromOutside([&] {
        char t[16] = {};
        GetDlgItemText(d, stc1, t, sizeof t);
        return std::string(t) == "A:\\";
      }, sim::Sec(10)));
      Script c;
      c.Click(IDCANCEL);
      RunScript(c);
    }, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_STREQ(file, "");

    ofn.Flags = OFN_ENABLETEMPLATE;
    ofn.lpTemplateName = "NOSUCH";
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_FINDRESFAILURE);
    ofn.lStructSize = 12;
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  });
}

}  // namespace
}  // namespace win
