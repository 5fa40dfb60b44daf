// Printing onto the recording printer, the save-file dialog and the current directory.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fault/fault.h"
#include "platform/win16/dialog.h"
#include "platform/win16/kernel.h"
#include "platform/win16/printer.h"
#include "platform/win16/profile.h"
#include "platform/win16/user.h"
#include "platform/win16/controls/controls.h"
#include "platform/xvt/tests/xvt_fixture.h"

namespace xvt {
namespace {

using namespace win;
using testing::AppRun;
using testing::Drive;
using testing::RunApp;
using win::testing::RunWindows;
using win::testing::WinEnv;

// Carries one print run's input and results between the test's create handler and PrintLog. The
// caller sets rcd and lines; PrintLog adds to the page and band counts, which are never reset
// between runs, and overwrites lines_per_page each time.
struct PrintJob {
  PRINT_RCD* rcd = nullptr;
  int lines = 0;
  int pages_started = 0;
  int lines_per_page = 0;
  int bands = 0;
};

// The job travels as a pointer packed into a long, so it must stay alive for the whole run. The
// font, the print window and the pages are all handled here; false means only that the print
// window could not be created.
bool PrintLog(long data) {
  auto* job = reinterpret_cast<PrintJob*>(data);
  const WINDOW pw = GUI_NewPrintWindow(job->rcd, "FS1 backup log");
  if (!pw) return false;
  const FONT font = FontCreate(FAMILY_SYSTEM, STYLE_BOLD, 10);
  SetWinFont(pw, font);
  const FontMetrics m = GetFontMetrics(pw, font);
  const int line_h = m.ascent + m.descent + m.leading;
  // Computed before the loop, so even a job with 0 lines reports how many lines fit on a page. The
  // division drops a partial line at the bottom.
  job->lines_per_page = static_cast<int>(GetAttr(ATTR_PRINTER_HEIGHT)) / line_h;
  // Each pass prints one page starting at line first. With 50 lines per page and 53 lines, first
  // takes 0 and 50, giving two pages.
  for (int first = 0; first < job->lines; first += job->lines_per_page) {
    if (!_START_PAGE(pw)) break;
    ++job->pages_started;
    Rect band;
    // The page's full content is drawn again for each band, so the text must not depend on which
    // band is current.
    while (_NEXT_BAND(pw, &band)) {
      ++job->bands;
      FillClient(pw, 0xFFFFFF);
      for (int i = first; i < std::min(job->lines, first + job->lines_per_page); ++i) {
        // The row restarts on each page: line first lands at m.ascent and each later one line_h
        // lower. Pnt takes the vertical position first, so 10 is the left margin.
        DrawTextAt(pw, Pnt{static_cast<int16_t>((i - first) * line_h + m.ascent), 10}, "line " + std::to_string(i),
                   -1, 0x000000);
      }
    }
    // A page that fails to start or finish ends the loop but still reaches the release of the
    // window and the font below.
    if (!_FINISH_PAGE(pw)) break;
  }
  _CLOSE_PRINT_WINDOW(pw);
  FontFree(font);
  return true;
}

TEST(Printing, PagesAreRecordedWithTheirTextAndRenderedAsPng) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/xvt_print_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  RunWindows([&](WinEnv&) {
    ClearPrintedPages();
    AppRun run;
    run.task_handler = [](WINDOW task, Event* ev) -> long {
      if (ev->type != E_CREATE) return 0;
      // Without a default printer there is no record and nothing prints.
      EXPECT_EQ(_GET_PRINT_RCD(), nullptr);
      EXPECT_EQ(GetAttr(ATTR_PRINTER_HEIGHT), 0);
      // Choosing a default printer is what turns the null record and zero height above into a real
      // record and page size.
      WriteProfileString("windows", "device", "Recorder,RECORD,LPT1:");
      PrintJob empty, two_pages;
      empty.rcd = _GET_PRINT_RCD();
      two_pages.rcd = _GET_PRINT_RCD();   // several records may coexist
      EXPECT_NE(empty.rcd, nullptr);
      // EXPECT_NE does not stop the handler, so this closes the task itself; otherwise RunApp
      // would wait out its time limit.
      if (!empty.rcd) {
        CloseWindow(task);
        return 0;
      }
      EXPECT_EQ(GetAttr(ATTR_PRINTER_HEIGHT), kPageHeight);
      EXPECT_EQ(GetAttr(ATTR_PRINTER_WIDTH), kPageWidth);
      // A log of 0 lines opens and closes the print window without a page.
      EXPECT_TRUE(_START_PRINT_THREAD(PrintLog, reinterpret_cast<long>(&empty)));
      EXPECT_EQ(PrintedPages().size(), 0u);
      // This run with no lines is there to fill in lines_per_page, which the next run needs to
      // size its job.
      two_pages.lines = 0;
      EXPECT_TRUE(_START_PRINT_THREAD(PrintLog, reinterpret_cast<long>(&two_pages)));
      // Three lines more than a page holds forces a second page with exactly three lines.
      two_pages.lines = two_pages.lines_per_page + 3;
      EXPECT_TRUE(_START_PRINT_THREAD(PrintLog, reinterpret_cast<long>(&two_pages)));
      EXPECT_EQ(two_pages.pages_started, 2);
      EXPECT_EQ(two_pages.bands, 2);   // one band per page
      // A failed print window: the print function reports it.
      fault::Arm(fault::Plan{.sites = fault::Bit(fault::Site::kGuiPrintWindow), .nth = 1});
      EXPECT_EQ(GUI_NewPrintWindow(empty.rcd, "x"), 0u);
      fault::Disarm();
      _FREE_PRINT_RCD(empty.rcd);
      _FREE_PRINT_RCD(two_pages.rcd);
      CloseWindow(task);
      return 0;
    };
    ASSERT_TRUE(RunApp(run));
    const auto& pages = PrintedPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].document, "FS1 backup log");
    ASSERT_FALSE(pages[0].texts.empty());
    EXPECT_EQ(pages[0].texts[0].text, "line 0");
    EXPECT_EQ(pages[0].texts[0].x, 10);
    ASSERT_EQ(pages[1].texts.size(), 3u);
    EXPECT_EQ(pages[1].texts[2].text, "line " + std::to_string(pages[0].texts.size() + 2));
    EXPECT_EQ(pages[1].texts[0].y, pages[0].texts[0].y);
    // The page was drawn, not only recorded: some pixels of its first line are dark.
    int dark = 0;
    // Steps by three bytes to look at the red value of each pixel; black text on white makes that
    // enough.
    for (size_t i = 0; i < pages[0].image.rgb.size(); i += 3) dark += pages[0].image.rgb[i] < 128;
    EXPECT_GT(dark, 20);
    ASSERT_TRUE(WritePrintedPage(1, dir + "/page2.png"));
    std::ifstream png(dir + "/page2.png", std::ios::binary);
    char sig[4] = {};
    png.read(sig, 4);
    // A PNG file begins with a non-text byte followed by the letters PNG, hence the skip of one.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    ClearPrintedPages();
  });
  // Reached even when an ASSERT in the session body fails, since that returns only from the
  // lambda.
  std::filesystem::remove_all(dir);
}

// --- The save-file dialog and directories ------------------------------------------------------------

FILE_SPEC* g_spec = nullptr;
// -1 until the second dialog returns, then 1 for a chosen file or 0 for a cancelled one.
int g_saved = -1;

// Filled by the outside body while the second dialog is open, and compared after the program has
// ended.
std::vector<std::string> g_dir_list;

TEST(Files, SaveFileDialogIsDrivenByScriptsAndChangesDirectory) {
  RunWindows([](WinEnv& env) {
    env.dos.AddDirectory("C:\\KV\\LOGS");
    env.dos.AddDirectory("C:\\KV\\ARCHIVE\\OLD");
    env.dos.AddFile("C:\\KV\\KV.CFG", "x");
    FILE_SPEC spec;
    // The handler captures nothing, so it reaches this local through the global, which is cleared
    // again before spec goes away.
    g_spec = &spec;
    g_saved = -1;
    g_dir_list.clear();
    AppRun run;
    run.task_handler = [](WINDOW task, Event* ev) -> long {
      if (ev->type == E_CREATE) TimerCreate(task, 100);
      if (ev->type == E_TIMER) {
        // Stopped before the dialogs open, so that a further tick cannot start the sequence again
        // while they are waiting for input.
        TimerKill(ev->timer_id);
        EXPECT_TRUE(_CHG_DIR("C:\\KV\\LOGS"));
        EXPECT_FALSE(_CHG_DIR("C:\\NOWHERE"));
        FILE_SPEC cancelled;
        EXPECT_FALSE(_SAVE_FILE_DLG(&cancelled, "Save..."));
        // Sets the starting directory of the second dialog, whose listing is checked from outside.
        EXPECT_TRUE(_CHG_DIR("C:\\KV"));
        g_saved = _SAVE_FILE_DLG(g_spec, "Save...") ? 1 : 0;
        CloseWindow(task);
      }
      return 0;
    };
    run.outside = [] {
      // Dismisses the first dialog, the one expected to return false; the wait after it gives the
      // second time to open.
      EXPECT_EQ(Drive(Script().Wait(300).Key(VK_ESCAPE)), "");
      EXPECT_EQ(Drive(Script().Wait(300)), "");
      // In C:\KV: the directory, its parent, its subdirectories in name order (no files).
      const HWND dlg = GetActiveWindow();
      const HWND list = GetDlgItem(dlg, 4);
      for (int i = 0; i < static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0)); ++i) {
        char text[64] = {};
        SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), static_cast<LPARAM>(FarPtrFrom(text)));
        g_dir_list.push_back(text);
      }
      // Into ARCHIVE and its OLD by choosing and OK with no name, back up by "[..]", then
      // into LOGS, and the name.
      EXPECT_EQ(Drive(Script().Select(4, "[ARCHIVE]").Click(1).Select(4, "[OLD]").Click(1)), "");
      // From OLD, two steps up pass through ARCHIVE to C:\KV, where LOGS can be chosen.
      EXPECT_EQ(Drive(Script().Select(4, "[..]").Click(1).Select(4, "[..]").Click(1).Select(4, "[LOGS]").Click(1)),
                "");
      EXPECT_EQ(Drive(Script().Click(3).Type("fs1.log").Key(VK_RETURN)), "");
    };
    ASSERT_TRUE(RunApp(run));
    EXPECT_EQ(g_dir_list, (std::vector<std::string>{"C:\\KV", "[..]", "[ARCHIVE]", "[LOGS]"}));
    EXPECT_EQ(g_saved, 1);
    EXPECT_EQ(spec.dir, "C:\\KV\\LOGS");
    EXPECT_EQ(spec.name, "fs1.log");
    EXPECT_EQ(spec.type, "log");
    // The dialog itself changes no directory.
    std::string cwd;
    EXPECT_TRUE(_GET_DIR(&cwd));
    // Still the directory the handler set before the second dialog, although spec.dir names LOGS.
    EXPECT_EQ(cwd, "C:\\KV");
    g_spec = nullptr;
  });
}

}  // namespace
}  // namespace xvt
