// KVAdmin on a Windows console workstation with the file server and the Tape Server stand-in,
// started from WIN.INI's run= line: start-up and its failures, the task window with its bars
// and menus, the preferences, the dispatcher, the Window menu, the tool bar, the counters,
// the failure boxes, the tick and a terminated Tape Server; and the failure texts, the
// template formatter and the preference readers on their own. A failing test prints its seed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "admin/monitor/log_files.h"
#include "admin/shell/att_attach.h"
#include "admin/shell/err_report.h"
#include "admin/shell/reg_client.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/gui_timeedit.h"
#include "admin/shell/install.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/resources.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_main.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/shell/tmr_ntf.h"
#include "common/ipx/gspxhlp.h"
#include "common/station/pcp_handle.h"
#include "common/station/pcp_wire.h"
#include "common/threads/os_thread.h"
#include "tsiface/adm_media.h"
#include "netlib/nlstart/install.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
#include "platform/boot/boot.h"
#include "platform/fault/fault.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/memory.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/menu.h"
#include "platform/win16/resource.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"

namespace kvadmin {
namespace {

using console_test::Helper;
using console_test::InTask;
using console_test::StartSteps;
namespace fs = std::filesystem;
// The one network of a run. The same number is written out elsewhere and has to change with it: as
// the bytes {0, 0, 0, 0x10} in the IPX addresses built further down, and as the decimal groups
// 000,000,000,016 in the ServerAddress lines put into KVADMIN.INI.
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
constexpr char kExe[] = "C:\\KV\\KVADMIN.EXE";

// --- Failure texts and the formatter (no machine needed) -------------------------------------

TEST(KvAdminReports, TablesHoldEveryTitleAndCode) {
  EXPECT_EQ(ERR_kTitleCount, 106);
  std::set<uint16_t> codes;
  std::set<std::string> texts;
  for (int i = 0; i < ERR_kResultCount; ++i) {
    codes.insert(ERR_ResultTable()[i].code);
    texts.insert(ERR_ResultTable()[i].text);
  }
  // Sets drop repeats, so these sizes count distinct values. 177 codes against 106 texts means
  // that a number of codes share their wording. That 106 is also the number of titles is no link
  // between the two tables.
  EXPECT_EQ(codes.size(), 177u) << "codes are unique";
  EXPECT_EQ(texts.size(), 106u);
  EXPECT_STREQ(ERR_TitleOf(0), "No error");
  EXPECT_STREQ(ERR_TitleOf(105), "Cannot destroy detailed status window");
  // A title number past the end gives the last title instead of reading outside the table. The
  // cast of -1 to uint16_t is 65535, the largest number a caller can pass.
  EXPECT_STREQ(ERR_TitleOf(106), "Cannot destroy detailed status window");
  EXPECT_STREQ(ERR_TitleOf(static_cast<uint16_t>(-1)), "Cannot destroy detailed status window");
  size_t longest_title = 0, longest_text = 0;
  for (uint16_t i = 0; i < 106; ++i) longest_title = std::max(longest_title, std::strlen(ERR_TitleOf(i)));
  for (const std::string& t : texts) longest_text = std::max(longest_text, t.size());
  // With the three characters ":  " between title and text and the nine of a suffix such as "
  // (0B01h)", these bounds allow a report of at most 42 + 3 + 109 + 9 = 163 characters. A longer
  // title or text needs this sum looked at again.
  EXPECT_LE(longest_title, 42u);
  EXPECT_LE(longest_text, 109u);
}

// A report is the title, a colon and two blanks, the text of the code, two blanks, and the code as
// four upper-case hex digits with an h. Each part comes from its own table, so a row here checks
// the two lookups and the joining together.
TEST(KvAdminReports, ComposedReportsForATableOfCodes) {
  struct Case {
    // The code is signed, so values from 0x8000 up need the casts in the table and are negative
    // inside the program. The expected texts show that they are still printed with four digits:
    // 0x8067 gives 8067h and not a sign-extended FFFF8067h.
    int16_t code;
    uint16_t title;
    const char* expected;
  };
  // A code that has no text of its own falls back to the internal-error text but still prints its
  // own number, as 1234h does, so the number remains the way to tell such failures apart. Code 0
  // is padded to 0000h.
  const Case cases[] = {
      {0x0B01, 66,
       "Report job not started:  No memory available on the workstation.  Close other applications and try again."
       "  (0B01h)"},
      {0x1234, 3, "Backup failed:  Internal error.  Call Morvane  Technical Support.  (1234h)"},
      {static_cast<int16_t>(0x8067), 60, "Tape Server login failed:  Tape Server not responding.  (8067h)"},
      {static_cast<int16_t>(0x8070), 46, "Could not retrieve the job status:  Communication connection to client broken.  (8070h)"},
      // Failed remote calls without a text of their own.
      {static_cast<int16_t>(0x806D), 59, "Could not initialize for Tape Server login:  Internal error.  Call Morvane  Technical Support.  (806Dh)"},
      {static_cast<int16_t>(0x806C), 3, "Backup failed:  Internal error.  Call Morvane  Technical Support.  (806Ch)"},
      {static_cast<int16_t>(0x8068), 3, "Backup failed:  Internal error.  Call Morvane  Technical Support.  (8068h)"},
      {0x0B2A, 68, "Configuration file not written:  Unable to write the KesKV.INI configuration file.  Delete the file and try again.  (0B2Ah)"},
      {0x0B50, 82, "Media rotation not started:  Select \"Rotate Media\" to enable \"Define Rotation.\"  (0B50h)"},
      {0, 0, "No error:  No error  (0000h)"},
  };
  for (const Case& c : cases) {
    char buf[ERR_kReportSize];
    ERR_ComposeMessage(buf, sizeof buf, c.code, c.title);
    EXPECT_STREQ(buf, c.expected);
  }
}

// The sizes include the terminating zero. For size 20 the text gets 20 - 10 = 10 characters, "No
// memory " with its blank, then come the nine of the suffix and the zero, which makes exactly 20.
// For size 10 the suffix stands alone.
TEST(KvAdminReports, ShortBuffersCutAndStayTerminated) {
  // The text gets size - 10 characters before its suffix; below 10 nothing is left for it.
  char buf[40];
  std::memset(buf, 'x', sizeof buf);
  ERR_ResultText(0x0B01, buf, 20);
  EXPECT_STREQ(buf, "No memory   (0B01h)");
  std::memset(buf, 'x', sizeof buf);
  ERR_ResultText(0x0B01, buf, 10);
  EXPECT_STREQ(buf, "  (0B01h)");
  // Below 10 the suffix does not fit either, and the result is an empty string rather than half a
  // code. Size 0 leaves no byte even for the terminating zero, which is why the check of the first
  // byte is skipped for it.
  for (size_t n : {0, 1, 5, 9}) {
    std::memset(buf, 'x', sizeof buf);
    ERR_ResultText(0x0B01, buf, n);
    if (n > 0) {
      EXPECT_EQ(buf[0], '\0') << n;
    }
    // The buffer was filled with x, so the byte just behind the given size still being x proves
    // that the write stopped in time. This holds for size 0 as well, where that byte is the very
    // first one.
    EXPECT_EQ(buf[n], 'x') << "nothing written past the size " << n;
  }
  // A title that fills the buffer leaves no room for the text, and nothing underflows.
  for (size_t n : {1, 5, 14, 16, 20}) {
    // The sizes sit around the 13 characters of "Backup failed": 14 holds the title and its zero,
    // 16 ends inside the separator, and 20 leaves four bytes after it. A size computed by plain
    // unsigned subtraction would wrap round to a huge number in these cases.
    std::memset(buf, 'x', sizeof buf);
    ERR_ComposeMessage(buf, n, 0x0B01, 3);
    EXPECT_LT(std::strlen(buf), n);
    EXPECT_EQ(buf[n], 'x');
  }
  // Title 13, colon 1 and one of the two blanks make 15 characters, and the zero fills the
  // sixteenth byte. The separator is therefore cut like any other text and is not put in whole or
  // left out.
  ERR_ComposeMessage(buf, 16, 0x0B01, 3);
  EXPECT_STREQ(buf, "Backup failed: ");
}

TEST(KvAdminReports, TemplateFormatter) {
  struct Case {
    const char* templ;
    // The texts are handed over with their count, and a slot number above the count gives nothing.
    // That is what lets "~9~3" with two texts come out empty instead of reading past the list; a
    // null entry within the count also counts as empty.
    std::vector<const char*> texts;
    size_t size;
    const char* expected;
  };
  // A tilde with a digit is a slot and a doubled tilde is one tilde. Before another character, or
  // at the end of the template, the tilde is dropped and the rest kept, so "~x and ~" gives "x and
  // ". With size 5, "ABC" and "DEF" are cut to "ABCD" and a zero.
  const Case cases[] = {
      {"Please insert cartridge '~1' into drive ~2.", {"MONDAY", "A:"}, 300,
       "Please insert cartridge 'MONDAY' into drive A:."},
      {"a~~1b", {"X"}, 300, "a~1b"},
      {"~x and ~", {}, 300, "x and "},
      {"~1~2", {"ABC", "DEF"}, 5, "ABCD"},
      {"only ~2", {"ONE"}, 300, "only "},              // slot 2 has no text
      {"only ~2", {"ONE", "TWO"}, 300, "only TWO"},    // the slot by its number
      {"~1 ~1 ~1", {"R"}, 300, "R R R"},               // repeats read only what was passed
      {"~9~3", {"a", "b"}, 300, ""},
      {"~1", {nullptr}, 300, ""},
      {"abc", {}, 1, ""},
  };
  for (const Case& c : cases) {
    char buf[300];
    std::memset(buf, 'x', sizeof buf);
    ERR_FormatText(buf, c.size, c.templ, ERR_tTexts(c.texts.data(), static_cast<int>(c.texts.size())));
    EXPECT_STREQ(buf, c.expected) << c.templ;
  }
  // A size of 0, a null template and a null target are each accepted and do nothing. The second
  // call has room to write an empty string but must leave "abc" as it is.
  char untouched[4] = "abc";
  ERR_FormatText(untouched, 0, "x", {});
  ERR_FormatText(untouched, sizeof untouched, nullptr, {});
  ERR_FormatText(nullptr, 10, "x", {});
  EXPECT_STREQ(untouched, "abc");
}

TEST(KvAdminBars, WrappedLines) {
  // Eight pixels a character.
  const auto measure = [](const char*, int n) { return 8 * n; };
  // At 8 pixels a character, 80 pixels hold ten. "the quick" is 9 characters and " brown" would
  // make 15, so the break goes at the blank, and the blank itself is dropped. Leading blanks
  // vanish the same way.
  EXPECT_EQ(GUI_WrapLines("the quick brown fox", 80, measure), (std::vector<std::string>{"the quick", "brown fox"}));
  EXPECT_EQ(GUI_WrapLines("   leading blanks go", 80, measure), (std::vector<std::string>{"leading", "blanks go"}));
  // 40 pixels hold five characters, so a word of sixteen letters is split into three full pieces
  // and its last letter p. That remainder starts a normal line which still takes the next word: "p
  // q".
  EXPECT_EQ(GUI_WrapLines("abcdefghijklmnop q", 40, measure), (std::vector<std::string>{"abcde", "fghij", "klmno", "p q"}));
  // Empty text gives no lines at all, not one empty line, so a caller that multiplies the number
  // of lines by a height gets 0.
  EXPECT_EQ(GUI_WrapLines("", 40, measure), std::vector<std::string>{});
  // Even when a single character of 8 pixels is wider than the 4 available, each line takes one
  // character. Without that minimum the wrapping would make no progress and never end.
  EXPECT_EQ(GUI_WrapLines("wide", 4, measure), (std::vector<std::string>{"w", "i", "d", "e"})) << "a line too narrow for one character";
}

TEST(KvAdminPrefs, ValueReaders) {
  struct Address {
    const char* text;
    bool ok;
    uint8_t first, sixth, last;
  };
  // The twelve groups are decimal byte values in address order: four of network, six of node and
  // two of socket. So 016 is 0x10, and 133,057 is 0x85 0x39. The struct samples the first, the
  // sixth and the last byte, which is enough to show a shift by one group.
  const Address addresses[] = {
      {"000,000,000,016,000,000,000,028,000,001,133,057", true, 0, 0, 57},
      {"001,002,003,004,005,006,007,008,009,010,011,012", true, 1, 6, 12},
      {"001,002", true, 1, 0, 0},           // the text ends: the rest is 0
      {"", true, 0, 0, 0},
      {"256,000", false, 0, 0, 0},          // above 255: refused
      {"001,002,003,004,005,999", false, 0, 0, 0},
  };
  for (const Address& a : addresses) {
    uint8_t out[12];
    // The fill tells three outcomes apart: a parsed value, a 0 written for a missing group, and an
    // untouched byte. For "001,002,003,004,005,999" the error comes in the sixth group, yet byte 0
    // still holds 0xEE, so the good groups before it were not stored on the way.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(PRF_ParseServerAddress(a.text, out), a.ok) << a.text;
    if (a.ok) {
      EXPECT_EQ(out[0], a.first) << a.text;
      EXPECT_EQ(out[5], a.sixth) << a.text;
      EXPECT_EQ(out[11], a.last) << a.text;
    } else {
      EXPECT_EQ(out[0], 0xEE) << "untouched";
    }
  }
  struct Number {
    const char* text;
    int32_t expected;
  };
  // The default 7 stands for a value that is empty or begins with a blank, including the no-break
  // blank 0xA0. Text that starts with a letter is a number of 0 and not the default, and digits
  // count up to the first other character. The "\xA0" "5" literal is split because the hex escape
  // would otherwise swallow the 5.
  const Number numbers[] = {{"", 7}, {" 5", 7}, {"\xA0" "5", 7}, {"12", 12}, {"-3", -3}, {"42abc", 42}, {"abc", 0}};
  for (const Number& n : numbers) EXPECT_EQ(PRF_ParseNumber(n.text, 7), n.expected) << n.text;
  // Such names become section names of the INI file. A colon is fine, but a name with a line break
  // could end its own section line and begin another, so it is refused.
  EXPECT_TRUE(PRF_SafeName("Server:FS1_TAPE"));
  EXPECT_FALSE(PRF_SafeName("Server:A]\r\n[DefaultTapeServer"));
  EXPECT_FALSE(PRF_SafeName("line\nbreak"));
}

// --- The console on a workstation -------------------------------------------------------------

void Pass(win::DWORD ms) {
  // Time here is the workstation's tick count, not the time of the machine that runs the test. The
  // unsigned difference stays right when the count wraps round to 0 in between.
  const win::DWORD start = win::GetTickCount();
  win::WaitFromOutside([&] { return win::GetTickCount() - start >= ms; }, sim::Sec(3600));
}

// The task window, by its title until attaching changes it.
win::HWND TaskHwnd() {
  // The title is exact only while nothing is attached, since attaching appends the server's name.
  // After that the handle comes from the shell's state, and the module is looked for first so that
  // the state is consulted only while the program is loaded.
  if (const win::HWND h = win::FindWindow(nullptr, "Kestrova KV Administrator"); h != 0) return h;
  if (win::GetModuleHandle("KVADMIN") == 0 || SHL_State()->task == 0) return 0;
  return xvt::NativeHandle(SHL_State()->task);
}

// Start-up is complete: the bars are there, the start-up picture is shown, and the Attach
// dialog is up (left open, or cancelled so that the console goes on unattached).
bool Up(bool keep_attach = false) {
  // The conditions are met at different moments of the start, so they are waited for together. A
  // picture state of -1 is the one that a finished start leaves behind; going on earlier could mix
  // a test's clicks with start-up work.
  if (!win::WaitFromOutside(
          [] { return GUI_ToolBar() != 0 && GUI_StatusBar() != 0 && GUI_SplashState() == -1 && TaskHwnd() != 0; },
          sim::Sec(120)))
    return false;
  // The count of openings is asked, not the dialog itself, because an attempt that finds no server
  // leaves no dialog. The script must be finished too, since a test may have one running that
  // answers a start-up box, and the cancel script below replaces whatever is there.
  if (!win::WaitFromOutside([] { return ATT_OpenCount() > 0 && win::ScriptFinished(); }, sim::Sec(120))) return false;
  // No dialog at this point means the attempt to open it has already ended, as it does without a
  // Tape Server. That is a completed start too, and there is nothing to cancel.
  if (keep_attach || ATT_Dialog() == 0) return true;
  // Button 2 is the dialog's Cancel. RunScript may be called directly because the wait above has
  // just seen the previous script end.
  win::RunScript(win::Script().Click(2));
  return win::WaitFromOutside([] { return ATT_Dialog() == 0 && win::ScriptFinished(); }, sim::Sec(120)) &&
         win::ScriptFailure().empty();
}

// The module leaves the kernel's list when the program has ended, so after a true result the INI
// file can be read as the program left it. The wait gives up after 120 simulated seconds and
// returns false.
bool Ended() {
  return win::WaitFromOutside([] { return win::GetModuleHandle("KVADMIN") == 0; }, sim::Sec(120));
}

// The message is only posted, so this returns before the command has run. A test has to wait for a
// visible effect, or let time pass with Pass, before it checks anything.
void Command(long id) {
  // As the menu or a tool-bar button gives it (a menu step whose command opens a modal box
  // waits for its menu loop to end).
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, static_cast<win::WPARAM>(id), 0);
}

// The log grows through the session and is not emptied between steps. Tests therefore note its
// size first and look at the entries from there on, or pick out the console's own boxes by their
// caption.
std::vector<win::MessageBoxRecord> Boxes() { return win::MessageBoxLog(); }
std::string LastBox() { return Boxes().empty() ? std::string() : Boxes().back().text; }

// The wait is for whichever script is running, so this belongs directly after the StartSteps it
// checks. A failed ASSERT returns from this helper alone; the calling test goes on and its own
// checks still run.
void Answered(const win::Script& script) {
  ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(120)));
  EXPECT_EQ(win::ScriptFailure(), "");
  (void)script;
}

// Posts a command that puts up one box, answers it, and returns the box's text.
// (Shift: dispatched as the menu with Shift held gives it.)
std::string CommandBox(long id, bool shift = false, const char* answer = "OK") {
  // The index of the first new entry is kept so that the box of this command is returned even if a
  // second one follows it. The last entry of the log would then be the wrong one.
  const size_t before = Boxes().size();
  // The pause after the answer gives the command's handler time to finish once its box has gone.
  // Without it the next command could arrive while this one still counts as running and be dropped
  // by the dispatcher.
  const win::Script s = win::Script().Wait(100).Answer(answer).Wait(50);
  StartSteps(s);
  if (shift) {
    // A posted WM_COMMAND carries only the number, not the state of the Shift key, so this case
    // calls the dispatcher itself. InTask comes back when the dispatcher does, that is after the
    // box was answered, which is why the script has to be started before it.
    InTask([&] { SHL_DispatchCommand(SHL_State()->task, id, true, false); });
  } else {
    Command(id);
  }
  Answered(s);
  return Boxes().size() > before ? Boxes()[before].text : std::string("(no box)");
}

std::string Text(win::HWND w) {
  char text[256] = {};
  win::GetWindowText(w, text, sizeof text);
  return text;
}

// The menu bar's top-level texts as shown.
std::vector<std::string> BarTexts() {
  std::vector<std::string> out;
  // The texts keep their ampersands, so the tests compare mnemonics as well as words. Reading them
  // from the native menu shows what Windows has, not what the program's own menu tree believes.
  const win::HMENU bar = win::GetMenu(TaskHwnd());
  for (int i = 0; i < win::GetMenuItemCount(bar); ++i) {
    char text[64] = {};
    win::GetMenuString(bar, static_cast<win::UINT>(i), text, sizeof text, win::MF_BYPOSITION);
    out.push_back(text);
  }
  return out;
}

std::string Golden(const char* name) { return std::string(KV_ADMIN_GOLDEN) + "/" + name; }

// Writes a screenshot and compares it with its golden picture (KV_UPDATE_GOLDEN=1 rewrites it).
void ExpectGolden(const sim::testing::TempFolder& dir, const char* name) {
  console_test::ExpectScreen(dir.File(name), Golden(name));
}

// A loader whose window comes only a while after its start.
int LateLoaderMain(win::HINSTANCE, win::HINSTANCE, win::LPSTR, int) {
  // PeekMessage in the loop is more than emptying a queue: in this Windows a task gives the others
  // their turn only through such calls. Without it the console could not run during these 500 ms
  // and would not notice that the loader's window is missing.
  const win::DWORD start = win::GetTickCount();
  win::MSG m;
  while (win::GetTickCount() - start < 500) win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE);
  win::WNDCLASS wc;
  wc.lpfnWndProc = &win::DefWindowProc;
  // The class name is what the console and the tests look for, while the module name is LATELOAD.
  // From its window alone this program cannot be told from the real loader; only the moment at
  // which the window appears differs.
  wc.lpszClassName = "NLSTART";
  win::RegisterClass(&wc);
  const win::HWND w = win::CreateWindow("NLSTART", "Vezuze NetWare SPX RPC", win::WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, 0,
                                        0, 0, nullptr);
  while (win::IsWindow(w) && win::GetMessage(&m, 0, 0, 0)) win::DispatchMessage(&m);
  return 0;
}

// The console's workstation (C: in a folder of the run) with the network library and
// KVADMIN.EXE in C:\KV, beside the file server with the stand-in.
class Console {
 public:
  // The seed is declared before the trace because members are set up in the order of their
  // declaration and the trace takes the seed. The folder exists by the time the body runs.
  // C/WINDOWS is made here since Read walks the parent folder, which must exist even when the
  // program saved nothing.
  Console() : seed_(sim::testing::TestSeed(27)), trace_(seed_) { fs::create_directories(dir_.File("C/KV")); fs::create_directories(dir_.File("C/WINDOWS")); }

  // The path is relative to the run's folder, so "C/..." lies on the workstation's drive C:. The
  // content is written in binary, which keeps the \r\n pairs of an INI text, and an existing file
  // is replaced. Tests also use it while the program runs, to change a file behind its back.
  void Put(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(dir_.File(rel)).parent_path());
    std::ofstream(dir_.File(rel), std::ios::binary) << content;
  }
  // A file of the run by its DOS name, whatever case the disk gave it.
  std::string Read(const std::string& rel) const {
    // A file that does not exist and an empty one both give "". The tests that expect nothing to
    // have been saved rely on that and compare with the empty string.
    const fs::path want = dir_.File(rel);
    for (const auto& e : fs::directory_iterator(want.parent_path())) {
      std::string a = e.path().filename().string(), b = want.filename().string();
      std::transform(a.begin(), a.end(), a.begin(), ::toupper);
      std::transform(b.begin(), b.end(), b.begin(), ::toupper);
      if (a == b) {
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
      }
    }
    return "";
  }
  const sim::testing::TempFolder& dir() const { return dir_; }

  // These settings have to be made before Run, which copies them into the machines it builds. An
  // empty run line keeps Windows from starting the console, so that a test can first arm a fault,
  // start a script or open a window and then start the program itself.
  std::string run = kExe;
  // This one decides about WIN.INI's load= line and loader_on_disk about the file being there.
  // Loader on the disk but not loaded is the case in which the console has to start it by itself.
  bool load_loader = true;
  bool loader_on_disk = true;
  bool spx = true;
  bool late_loader = false;               // NLSTART.EXE on the disk opens its window late
  std::string intl;                       // WIN.INI's [Intl] lines
  // Settings of Windows itself, such as its minor version and whether the kernel is a debug one.
  // They are fixed before the session starts; a running session is changed through
  // win::MutableSettings instead.
  win::Settings settings;
  tapeserver::TapeServer* tape = nullptr;   // the stand-in while Run runs
  bool stand_in = true;                   // false: no Tape Server on the network
  tapeserver::TapeServerConfig ts_config;

  void Run(const std::function<void()>& body) {
    // The world, the network, the server and the workstation are locals that refer to the ones
    // before them. C++ destroys them in reverse order, so the workstation goes first and the world
    // last.
    sim::World world({.seed = seed_});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    if (stand_in) {
      // The stand-in's database made by an earlier run, so that it is not new.
      if (ts_config.store_path.empty()) {
        // The store named made is closed again at the end of this block, before the service opens
        // the same path. A test that sets a path of its own skips this step and meets whatever
        // database it left there.
        ts_config.store_path = dir_.File("kvtape.db");
        tapeserver::Store made(ts_config.store_path);
      }
      fss.services = {tapeserver::StandInService(&tape, ts_config)};
    }
    boot::FileServerMachine server(inet, fss);
    ASSERT_TRUE(server.ok()) << server.status();
    boot::WindowsWorkstationSettings s;
    s.dos.name = "console";
    s.dos.network = kNet;
    // The node is spelled out as the bytes {0, 0, 0, 0x1C, 0, 0x01} where tests send datagrams to
    // the console's station. A different number here would let those datagrams go nowhere.
    s.dos.node = 0x1C0001;
    s.dos.server = &server.server();
    s.dos.drive_c = dir_.File("C");
    s.dos.client.spx.installed = spx;
    s.dos.programs = netlib::NetworkLibraryPrograms();
    // This takes off the last program of the library's list, so it has to stand before anything is
    // appended. After the next line it would remove the console's own program.
    if (!loader_on_disk) s.dos.programs.pop_back();   // NLSTART.EXE
    s.dos.programs.push_back(KvAdminProgram(kExe));
    if (late_loader) {
      // The substitute loader is put on the disk under the real loader's file name, so the console
      // starts it in the ordinary way. The case that uses it also removes the real one, which
      // leaves a single NLSTART.EXE to be found.
      s.dos.programs.push_back({"C:\\WINDOWS\\NLSTART.EXE", "LATELOAD", [] {
                                  win::ModuleImage m;
                                  m.entry = m.module_name = "LATELOAD";
                                  m.win_main = &LateLoaderMain;
                                  win::RegisterModuleImage(std::move(m));
                                }});
    }
    s.load = load_loader ? "NLSTART.EXE" : "";
    s.run = run;
    s.win_ini_more = intl.empty() ? "\n" : "\n[Intl]\n" + intl;
    s.win.settings = settings;
    bool done = false;
    // The test body is called once Windows has started, and from outside its tasks. That is why
    // the bodies wait with WaitFromOutside and use InTask or a Helper for calls that belong on a
    // task of the workstation.
    s.win.on_started = [&] {
      // The loader comes from the load= line and has its window a moment later. A test that starts
      // the console by hand would otherwise race with it. Without SPX this wait is left out, so a
      // loader that shows no window does not fail the test.
      if (load_loader && spx) {
        EXPECT_TRUE(win::WaitFromOutside([] { return win::FindWindow("NLSTART", nullptr) != 0; }, sim::Sec(60)));
      }
      // A failed ASSERT inside the body returns from the body alone. The closing of the console,
      // the done mark and the end of the session below still happen, so one failure does not leave
      // the simulation running to its time limit.
      body();
      if (win::GetModuleHandle("KVADMIN") != 0 && TaskHwnd() != 0) {
        // The script is started before the close is posted, because quitting may ask a question
        // and an unanswered box would hold the program. Most bodies leave the console running and
        // count on this ending, so a program that cannot close fails their test as well.
        StartSteps(win::Script().Wait(100).Answer("Yes"));
        win::PostMessage(TaskHwnd(), win::WM_CLOSE, 0, 0);
        EXPECT_TRUE(Ended()) << "seed " << seed_;
      }
      // The mark is set before the session is ended, since ending it is what lets the workstation
      // finish and RunUntil return. If it is still false there, the body hung until the limit of
      // 36000 simulated seconds or the session ended under it.
      done = true;
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(world, &inet, std::move(s));
    ASSERT_TRUE(ws.ok()) << ws.status();
    world.RunUntil([&] { return ws.finished(); }, world.Now() + sim::Sec(36000));
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_;
  }

 private:
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::testing::TempFolder dir_;
};

// A console window's handler: the commands it does not handle go to the dispatcher.
long Forwarding(xvt::WINDOW w, xvt::Event* ev) {
  if (ev->type == xvt::E_COMMAND) SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control);
  return 0;
}

// Other programs of the session may show boxes as well. Counting by caption makes "one box" a
// statement about the console, whatever else the log holds.
std::vector<win::MessageBoxRecord> BoxesCaptioned(const std::string& caption) {
  std::vector<win::MessageBoxRecord> out;
  for (const win::MessageBoxRecord& b : Boxes())
    if (b.caption == caption) out.push_back(b);
  return out;
}

// The help file where the console looks for it (the directory it started in).
void PutHelpFile(Console& c) {
  // The path starts at the drive, so cutting its first three characters and turning the
  // backslashes round gives the place below the run's folder: C:\KV\kvadmin.hlp becomes
  // C/KV/kvadmin.hlp. The directory is the one the console started in, so this is called while the
  // console is up.
  std::string path = GUI_HelpPath();   // "C:\\...\\kvadmin.hlp"
  ASSERT_EQ(path.rfind("C:\\", 0), 0u) << path;
  std::string rel = "C/" + path.substr(3);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  c.Put(rel, "help");
}

TEST(KvAdmin, StartsWithItsBarsAndMenusUnattached) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    EXPECT_EQ(Text(TaskHwnd()), "Kestrova KV Administrator");
    // While the dialog is open this pane shows its prompt for the password, as the test of the
    // open dialog checks. An empty pane here therefore proves that cancelling took the prompt
    // away.
    EXPECT_EQ(std::string(GUI_StatusPaneText(0)), "") << "the Attach dialog was cancelled";
    EXPECT_TRUE(PCP_IsRegistered()) << "the console's station is registered";
    EXPECT_EQ(SHL_State()->tick_timer != -1, true);
    EXPECT_FALSE(SHL_IsAttached());
    // Unattached: the Operations, Window and Help pop-ups, most commands off.
    EXPECT_EQ(BarTexts(), (std::vector<std::string>{"&Operations", "&Window", "&Help"}));
    EXPECT_EQ(GUI_ShownPopups(), (std::vector<long>{1020, 1220, 1240}));
    // With no server only a few commands make sense. The enabled ones below include 1026, which
    // attaches, and 1031, which exits; if either were off, a person could not get any further from
    // this state.
    for (long off : {1021L, 1022L, 1023L, 1024L, 1025L, 1027L, 1028L, 1029L, 1030L, 1223L, 1224L, 1225L})
      EXPECT_FALSE(GUI_ItemEnabled(off)) << off;
    for (long on : {1026L, 1031L, 1241L, 1244L}) EXPECT_TRUE(GUI_ItemEnabled(on)) << on;
    // The items the console does not offer are gone from its tree.
    for (long gone : {1070L, 1071L, 1072L, 1086L, 1087L}) EXPECT_EQ(GUI_ItemText(gone), "") << gone;
    EXPECT_EQ(GUI_ItemText(1069), "&Run...");
    ExpectGolden(c.dir(), "kvadmin_task_window.png");
    EXPECT_TRUE(BoxesCaptioned("Kestrova KV").empty()) << LastBox();
  });
}

TEST(KvAdmin, WithoutSpxTheAdviceBoxAndTheProgramEnds) {
  Console c;
  c.spx = false;
  c.Run([&] {
    // No script runs in this test, so the advice box is closed with its default button and still
    // logged. The program must then end without any further input.
    ASSERT_TRUE(Ended());
    const auto ours = BoxesCaptioned("Kestrova KV");
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0].text,
              "Could not initialize SPX.  Before continuing, insure that:\n\n"
              "  1.  The IPX/SPX driver is v3.10 or above (IPX or IPXODI)\n"
              "  2.  The Netware Workstation Shell is loaded (NETX or VLM)\n"
              "  3.  The VIPX.386 driver is loaded in SYSTEM.INI");
    EXPECT_EQ(ours[0].style & win::MB_ICONMASK, win::MB_ICONEXCLAMATION);
  });
  // The task window is closed with the start-up-failed flag set, and its destroy then skips the
  // clean-up in which the preferences are saved. An INI file here would mean that the flag was not
  // honoured.
  EXPECT_EQ(c.Read("C/WINDOWS/KVADMIN.INI"), "") << "nothing saved";
}

TEST(KvAdmin, LoaderRunningStartedOldOrMissing) {
  struct Case {
    const char* what;
    // Four switches describe the loader: its file on the disk, its window there from WIN.INI's
    // load line, an old version's window there already, and whether the console has to end. An
    // empty box text means that no box of the console may appear.
    bool on_disk, loaded, old_window, ends;
    const char* box;
    bool late = false;
  };
  const char* const old_text =
      "Using old versions of NLSTART.EXE and\nNLTRANS.DLL.  Update your system with the\nlatest version as soon as possible";
  // In the late case the real file is removed and the slow program put in its place. Its window
  // appears 500 ms after the start, too late for the console's check, so a loader that is there
  // but slow gets the same warning as an old one, and the start goes on.
  const Case cases[] = {
      {"running", true, true, false, false, ""},
      // Started, but its window is not there right after the start: an old loader.
      {"late", false, false, false, false, old_text, true},
      {"started by the console", true, false, false, false, ""},
      {"old loader", false, false, true, false,
       "Using old versions of NLSTART.EXE and\nNLTRANS.DLL.  Update your system with the\nlatest version as soon as possible"},
      {"missing", false, false, false, true, "Couldn't find Kelvan SPX Driver"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Console c;
    // The console is started by hand further down, because the old loader's window and the
    // answering script have to be there before it looks for them.
    c.run = "";
    c.load_loader = k.loaded;
    c.loader_on_disk = k.on_disk;
    c.late_loader = k.late;
    c.Run([&] {
      win::HWND old = 0;
      bool old_done = false;
      if (k.old_window) {
        // An old loader is known by its window alone: the class name NLSTART with the old title.
        // It gets a task of its own with a message loop, since a window goes when the task that
        // made it ends.
        win::StartTask("oldloader", [&] {
          win::WNDCLASS wc;
          wc.lpfnWndProc = &win::DefWindowProc;
          wc.lpszClassName = "NLSTART";
          win::RegisterClass(&wc);
          old = win::CreateWindow("NLSTART", "Netware (SPX) RPC", win::WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, 0, 0, 0, nullptr);
          win::MSG m;
          while (win::GetMessage(&m, 0, 0, 0)) win::DispatchMessage(&m);
          old_done = true;
        });
        ASSERT_TRUE(win::WaitFromOutside([&] { return old != 0; }, sim::Sec(30)));
      }
      // The box comes up during start-up, so its answer must be waiting before the program is
      // started. Without an expected box no script is started, because its answer step would find
      // nothing to press.
      if (*k.box) StartSteps(win::Script().Wait(100).Answer("OK"));
      win::UINT r = 0;
      InTask([&] { r = win::WinExec(kExe, win::SW_SHOWNORMAL); });
      // WinExec reports a failure as a small number and a success as a larger handle. Checking it
      // first separates "the program was not found" from "the program started and ended", which
      // the ended case below expects.
      ASSERT_GT(r, 32u);
      if (k.ends) {
        EXPECT_TRUE(Ended());
      } else {
        EXPECT_TRUE(Up()) << "start-up goes on";
      }
      // Without a working loader no Tape Server can be asked: the Attach dialog's search
      // reports that, which is not what this test is about.
      auto ours = BoxesCaptioned("Kestrova KV");
      std::erase_if(ours, [](const win::MessageBoxRecord& b) {
        return b.text.starts_with("Could not initialize for Tape Server login:  No Tape Servers found.");
      });
      if (*k.box) {
        ASSERT_EQ(ours.size(), 1u) << ours.back().text;
        EXPECT_EQ(ours[0].text, k.box);
      } else {
        EXPECT_TRUE(ours.empty()) << ours[0].text;
      }
      // The old loader's task works on old and old_done, which are locals of this body. Both the
      // console and that task are therefore ended here and waited for; the general clean-up in Run
      // comes after these variables are gone.
      if (k.old_window) {
        StartSteps(win::Script().Wait(100).Answer("Yes"));
        win::PostMessage(TaskHwnd(), win::WM_CLOSE, 0, 0);
        EXPECT_TRUE(Ended());
        // WM_QUIT makes GetMessage return 0, which ends the message loop and with it the task. Its
        // window needs no closing of its own, as Windows destroys a task's windows with the task.
        win::PostMessage(old, win::WM_QUIT, 0, 0);
        EXPECT_TRUE(win::WaitFromOutside([&] { return old_done; }, sim::Sec(30)));
      }
    });
  }
}

// The two runs have a debug kernel in common and differ only in the Windows version. The old
// version gives a warning that does not stop the start, and the kernel's debug settings are then
// left alone; the default version has them written and shows no such warning in the checks.
TEST(KvAdmin, WindowsThreeZeroWarnsAndLeavesTheDebugKernelAlone) {
  Console c;
  c.settings.version_minor = 0;
  c.settings.debug_kernel = true;
  c.Run([&] {
    ASSERT_TRUE(Up());
    const auto ours = BoxesCaptioned("Kestrova KV");
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0].text,
              "This program requires Windows version 3.1 or higher.Some displays may be incorrect under Windows version 3.0");
    EXPECT_FALSE(win::LastDebugInfoWritten().written);
  });
  Console d;
  d.settings.debug_kernel = true;
  d.Run([&] {
    ASSERT_TRUE(Up());
    ASSERT_TRUE(win::LastDebugInfoWritten().written);
    EXPECT_EQ(win::LastDebugInfoWritten().info.dwOptions, 0x0025u);
    EXPECT_EQ(win::LastDebugInfoWritten().info.dwFilter, 0x0C09u);
  });
}

TEST(KvAdmin, StartUpFailuresUnwindAndReportUnderTheirTitles) {
  struct Case {
    const char* what;
    fault::Plan plan;
    const char* box;
  };
  // The plan makes the first timer request fail and lets later ones through. Without the console's
  // 250 ms timer there would be no tick, so this failure has to end the start.
  fault::Plan timer;
  timer.sites = fault::Bit(fault::Site::kGuiTimer);
  timer.nth = 1;
  // The allocation is recognised by its size: at least the record itself and at most 64 bytes
  // more, which leaves room for what an allocator adds. If another block of about that size were
  // ever allocated earlier, nth = 1 would hit that one instead.
  fault::Plan prefs;   // the first allocation of the program: its Preferences record
  prefs.sites = fault::Bit(fault::Site::kGlobalAlloc);
  prefs.match = [](const fault::Call& call) {
    return call.size >= sizeof(PRF_tPreferences) && call.size <= sizeof(PRF_tPreferences) + 64;
  };
  prefs.nth = 1;
  const Case cases[] = {
      {"no timer", timer,
       "Administrator initialization failed:  No timer available.  Close any applications using a timer and try again."
       "  (0B2Ch)"},
      {"no memory for the preferences", prefs,
       "Configuration file not read:  No memory available on the workstation.  Close other applications and try "
       "again.  (0B01h)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Console c;
    c.run = "";
    c.Run([&] {
      // The fault is armed after Windows is up and before the console starts, so it strikes the
      // console and not the session's own start. It is disarmed once the program has ended, so
      // that the rest of the run is not affected.
      fault::Arm(k.plan);
      StartSteps(win::Script().Wait(100).Answer("OK"));
      InTask([&] { win::WinExec(kExe, win::SW_SHOWNORMAL); });
      EXPECT_TRUE(Ended());
      fault::Disarm();
      const auto ours = BoxesCaptioned("Kestrova KV");
      ASSERT_EQ(ours.size(), 1u);
      EXPECT_EQ(ours[0].text, k.box);
      // Whichever step failed, no station may be left registered. A leftover registration would
      // keep its socket and handlers after the program that served them has gone.
      EXPECT_FALSE(PCP_IsRegistered());
    });
    EXPECT_EQ(c.Read("C/WINDOWS/KVADMIN.INI"), "") << "nothing saved after a failed start";
  }
}

TEST(KvAdmin, QuitQueryWithNothingAttachedExitsAndSavesThePlacement) {
  Console c;
  // The four numbers are left, top, right and bottom, as the checks of 20 and 60 below show.
  // Window functions take a width and a height instead, which matters for the comparison at the
  // end.
  c.Put("C/WINDOWS/KVADMIN.INI", "[ScreenPreferences]\r\nMaximized=no\r\nScreenRect=20,60,500,400\r\n");
  c.Run([&] {
    ASSERT_TRUE(Up());
    win::RECT r;
    win::GetWindowRect(TaskHwnd(), &r);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 60);
    bool agreed = false;
    // The query is sent and not posted because its answer is the return value: nonzero agrees that
    // Windows may end. Asking does not end anything, so the console must still be usable for the
    // steps that follow.
    InTask([&] { agreed = win::SendMessage(TaskHwnd(), win::WM_QUERYENDSESSION, 0, 0) != 0; });
    EXPECT_TRUE(agreed) << "nothing attached: no question";
    EXPECT_TRUE(BoxesCaptioned("Kestrova KV").empty());
    InTask([&] { win::MoveWindow(TaskHwnd(), 40, 50, 400, 300, win::TRUE); });
    StartSteps(win::Script().Key('X', true));
    EXPECT_TRUE(Ended()) << "Alt+X exits";
  });
  const std::string ini = c.Read("C/WINDOWS/KVADMIN.INI");
  // MoveWindow was given 40, 50 and a size of 400 by 300. The file holds edges, so the right one
  // is 40 + 400 = 440 and the bottom one 50 + 300 = 350.
  EXPECT_NE(ini.find("ScreenRect=40,50,440,350"), std::string::npos) << ini;
}

TEST(KvAdmin, ARectangleOffTheScreenIsMovedInsideAndTheFileKeepsIt) {
  Console c;
  // The rectangle is 900 - 500 = 400 wide on a screen of 640, so its left edge can be at 240 at
  // most. Its height fits, and the top stays at 100.
  const std::string ini = "[ScreenPreferences]\r\nMaximized=no\r\nScreenRect=500,100,900,400\r\n";
  c.Put("C/WINDOWS/KVADMIN.INI", ini);
  c.Run([&] {
    ASSERT_TRUE(Up());
    win::RECT r;
    win::GetWindowRect(TaskHwnd(), &r);
    EXPECT_LE(r.right, 640);
    EXPECT_EQ(r.right - r.left, 400) << "moved left, its size kept";
    EXPECT_EQ(r.top, 100);
    StartSteps(win::Script().Key('X', true));
    EXPECT_TRUE(Ended());
  });
  // The comparison is with the whole text of the file. If the moved rectangle were saved, a person
  // who once starts on a smaller screen would lose the placement chosen on the larger one without
  // having touched the window.
  EXPECT_EQ(c.Read("C/WINDOWS/KVADMIN.INI"), ini) << "the clamp alone is no change to save";
}

TEST(KvAdmin, PreferencesReadFromTheFileAndIntl) {
  Console c;
  // Each line here is a case of its own: words in the wrong case, an empty number, a rectangle
  // with two of its four numbers, and the word default. The checks below go through them in about
  // the same order.
  c.Put("C/WINDOWS/KVADMIN.INI",
        "[DefaultTapeServer]\r\nTapeServer=KVSERVER_0120_TAPE\r\nServerAddress=000,000,000,016,000,000,000,000,000,001,133,057\r\n"
        "[BackupOptions]\r\nAutoCompare=no\r\nAppendToLastMedia=default\r\nQuickCompare=Yes\r\nIncludeBindery=YES\r\n"
        "WaitBeforeRetry=15\r\n"
        "[RestoreOptions]\r\nRestoreEarliest=yes\r\nTrustees=no\r\n"
        "[ScreenPreferences]\r\nMaximized=no\r\nScreenRect=10,80\r\nFileSeconds=yes\r\nToolHelp=default\r\nMaxFiles=\r\n"
        "[ViewOptions]\r\nFileFormat=size+date+attr\r\nSortFormat=Size\r\nSourceFormat=recent\r\n");
  c.intl = "iDate=3\r\nsDate=\r\niTime=1\r\niTLZero=0\r\nsTime=.\r\n";
  c.Run([&] {
    ASSERT_TRUE(Up());
    const PRF_tBlock* p = PRF_Working();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->tape_server, "KVSERVER_0120_TAPE");
    // The unary plus turns each field into a plain value first. The comparison then works on a
    // number, prints it as a number even for byte fields, and takes no reference to the field
    // inside the record.
    EXPECT_EQ(+p->server_address[3], 16);
    EXPECT_EQ(+p->server_address[10], 133);
    EXPECT_EQ(+p->backup.bits & 0x2, 0u);
    // The word default is a third state beside yes and no: the option's own bit is cleared and a
    // bit of the same value is set in the separate defaults word. Code that looks at the option
    // bits alone sees such an option as off.
    EXPECT_EQ(+p->backup.bits & 0x20000, 0u) << "default: the option bit off";
    EXPECT_NE(+p->backup.defaults & 0x20000, 0u) << "and the default bit on";
    // The words are matched in lower case only. "Yes" and "YES" are therefore unknown and leave
    // the built-in value, which is off for the first option and on for the second, so the same
    // slip looks like a no in one place and a yes in the other.
    EXPECT_EQ(+p->backup.bits & 0x4, 0u) << "\"Yes\" is not yes";
    EXPECT_NE(+p->backup.bits & 0x1000, 0u) << "\"YES\" leaves the default (yes)";
    EXPECT_NE(+p->backup.bits & 0x80, 0u);
    EXPECT_EQ(+p->backup.wait_before_retry, 15);
    EXPECT_NE(+p->restore_bits & 0x80000000u, 0u);
    EXPECT_EQ(+p->restore_bits & 0x1, 0u);
    EXPECT_NE(+p->restore_bits & 0x100, 0u);
    EXPECT_EQ(+p->maximized, 0);
    EXPECT_EQ(+p->rect_left, 10);
    EXPECT_EQ(+p->rect_top, 80);
    EXPECT_EQ(+p->rect_right, 0) << "two numbers change only left and top";
    // The tool-help bit is on when the file says nothing, as the tool bar's test relies on. It is
    // absent here because the file says ToolHelp=default, which clears the bit just as it does for
    // the backup option above.
    EXPECT_EQ(+p->screen_bits, PRF_kToolBar | PRF_kStatusBar | PRF_kMenuHelp | PRF_kFileSeconds);
    // MaxFiles= with nothing behind it gives the built-in 200. An empty value is treated as a
    // missing one and not as the number 0.
    EXPECT_EQ(+p->max_files, 200);
    EXPECT_EQ(+p->file_format, 11);
    EXPECT_EQ(+p->sort_format, 0) << "names are compared with case";
    EXPECT_EQ(+p->source_format, 0);
    EXPECT_EQ(+p->client_format, 0);
    EXPECT_EQ(+p->primary_sort, 0);
    EXPECT_EQ(+p->secondary_sort, 1);
    EXPECT_EQ(+p->client_types, 7);
    // [Intl]: iDate 3 reads as 0, an empty sDate gives "/".
    EXPECT_EQ(+p->date_order, 0);
    EXPECT_EQ(+p->date_sep, '/');
    EXPECT_EQ(+p->time_sep, '.');
    // In these calls a seconds value of -1 leaves the seconds out, while 9 is printed as two
    // digits. The last argument, when 1, asks for the 24-hour form whatever clock is chosen; the
    // hour's leading zero then follows iTLZero, which is 0 here and gives a blank.
    char buf[48];
    EXPECT_STREQ(INTL_FormatTime(buf, 8, 5, -1, 0), "08.05") << "24-hour clock: two digits";
    EXPECT_STREQ(INTL_FormatTime(buf, 8, 5, -1, 1), " 8.05") << "forced 24-hour form with iTLZero 0";
    // Years count from 1900, so 126 is 2026 and prints as 26. This call takes the month as 1 to
    // 12, unlike the date record further down, whose months start at 0. A day of 0 marks no date,
    // and its month of 1 is not printed either.
    EXPECT_STREQ(INTL_FormatDate(buf, 126, 12, 27), "12/27/26");
    EXPECT_STREQ(INTL_FormatDate(buf, 0, 1, 0), "00/00/00");
    SHL_State()->prefs->block[PRF_kWorking].clock24 = 0;
    EXPECT_STREQ(INTL_FormatTime(buf, 8, 5, -1, 0), " 8.05 am") << "12-hour form";
    EXPECT_STREQ(INTL_FormatTime(buf, 13, 5, 9, 0), " 1.05.09 pm");
    EXPECT_STREQ(INTL_FormatTime(buf, 0, 0, -1, 0), "12.00 am");
    SHL_State()->prefs->block[PRF_kWorking].date_order = 2;
    ZNT_tDateTime t{};
    t.years = 126;
    t.month = 11;
    t.day = 27;
    t.hours = 14;
    t.minutes = 30;
    // Month 11 in the record is December, and order 2 puts the year first. Of the three blanks in
    // the middle, two separate date and time and the third fills the place of the missing tens
    // digit of the hour: 14:30 is " 2.30 pm".
    EXPECT_STREQ(INTL_FormatDateTime(buf, &t), "26/12/27   2.30 pm");
    // Reading changed nothing the file holds: a save writes nothing but the clamped rectangle.
    SHL_State()->prefs->block[PRF_kWorking].clock24 = 1;
    SHL_State()->prefs->block[PRF_kWorking].date_order = 0;
  });
}

// The database calls as a server with one database or two answers them.
thread_local int t_list_calls = 0;
// These functions take the place of the calls to a server, so the tests can choose its answers. A
// nonzero result, here 2086, means that the server does not know the name, and the id is left
// unset.
int16_t UnknownName(NL_tConnId*, const char*, uint32_t*) { return 2086; }
// The name is in lower case on purpose: the tests expect it in upper case and so see that the
// program converts what a server sends. The counter lets them prove that the list was, or was not,
// asked for.
int16_t OneDatabase(NL_tConnId*, uint32_t, uint32_t* count, char* names, uint32_t, uint32_t* ids, uint32_t) {
  ++t_list_calls;
  *count = 1;
  std::strcpy(names, "sys:kvtape");
  ids[0] = 77;
  return 0;
}
int16_t TwoDatabases(NL_tConnId* conn, uint32_t start, uint32_t* count, char* names, uint32_t cap, uint32_t* ids,
                     uint32_t ids_cap) {
  // Only one name is filled in although the count says two. That is enough, because with more than
  // one database the program must go by the count and choose none of them.
  OneDatabase(conn, start, count, names, cap, ids, ids_cap);
  *count = 2;
  return 0;
}
int16_t KnownName(NL_tConnId*, const char*, uint32_t* id) {
  *id = 5;
  return 0;
}

TEST(KvAdmin, PreferenceLevelsAskTheStandInForItsDatabases) {
  Console c;
  c.Put("C/WINDOWS/KVADMIN.INI",
        "[DefaultTapeServer]\r\nTapeServer=TS1\r\n[Server:TS1]\r\nDataBase=kvmedia\r\n"
        "[DataBase:TS1:KVMEDIA]\r\nMediaSet=DAILY\r\n");
  c.Run([&] {
    ASSERT_TRUE(Up());
    // One task for every call: the cached connection belongs to the task that opened it.
    Helper h;
    // A pointer into the live working block, not a copy. What the reading functions change on the
    // helper's task shows up here at once, and writing through it prepares the next case.
    PRF_tBlock* p = PRF_Working();
    int16_t rc = -1;
    // The stand-in found in the bindery, as the Attach dialog's first search finds it; the
    // connection the search cached belongs to the console's task and is dropped first.
    InTask([] { PCP_SetServer(nullptr, PCP_kDrop, nullptr); });
    // The address goes straight into the attached record without a real attach, so the reading
    // functions have a server to ask. On the same task, the calls that follow can use the
    // connection this search opened.
    h.Do([&] { rc = PCP_FindTapeServer(&SHL_State()->attached->address); });
    ASSERT_EQ(rc, 0);
    // Level 1: the stand-in knows the name (in any case): its id, the name upper-cased.
    h.Do([&] { rc = PRF_ReadPreferences(PRF_kLevelAttach); });
    EXPECT_EQ(rc, 0);
    // The file says kvmedia while its section is called KVMEDIA. The media set is found only
    // because the name is raised to upper case before it is used to build the section's name.
    EXPECT_STREQ(p->database, "KVMEDIA");
    EXPECT_EQ(+p->database_id, 1u);
    EXPECT_STREQ(p->media_set, "DAILY");
    // Level 2 with a name it does not know: its one database.
    std::strcpy(p->database, "GONE");
    p->database_id = 0;
    h.Do([&] { rc = PRF_ReadPreferences(PRF_kLevelDatabase); });
    // The name was overwritten with one the server does not have. With a single database there is
    // no doubt about which one is meant, so it is taken without a question; the check for boxes
    // below confirms that no warning was shown.
    EXPECT_STREQ(p->database, "KVMEDIA");
    EXPECT_EQ(+p->database_id, 1u);
    EXPECT_TRUE(BoxesCaptioned("Kestrova KV").empty());
  });
}

TEST(KvAdmin, PreferenceLevelsAndSaving) {
  Console c;
  c.Put("C/WINDOWS/KVADMIN.INI",
        "[DefaultTapeServer]\r\nTapeServer=TS1\r\n[Server:TS1]\r\nAttachAs=PUMP1\r\nDataBase=main\r\nViewedLog=9\r\n"
        "MaxStreams=3\r\n[DataBase:TS1:MAIN]\r\nMediaSet=WEEKLY\r\n");
  c.Run([&] {
    ASSERT_TRUE(Up());
    PRF_tBlock* p = PRF_Working();
    // Level 0 at start: no attach record yet when the file is read, so no server keys.
    EXPECT_STREQ(p->tape_server, "TS1");
    // The value is in the file but may not be used yet: the keys below [Server:TS1] belong to a
    // server, and at start there is no attach record that names one. They are read at level 1.
    EXPECT_STREQ(p->attach_as, "");
    // Level 1 with a server that knows the name: its keys, the name upper-cased, the set.
    PRF_SetDatabaseCalls({&KnownName, &OneDatabase});
    // Each part sets the count back to 0 first, so that the check afterwards speaks of that one
    // reading. A name the server recognises needs no list, hence 0 calls here.
    t_list_calls = 0;
    int16_t rc = -1;
    InTask([&] { rc = PRF_ReadPreferences(PRF_kLevelAttach); });
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(p->attach_as, "PUMP1");
    EXPECT_STREQ(p->database, "MAIN");
    EXPECT_EQ(+p->database_id, 5u);
    EXPECT_EQ(+p->viewed_log, 9u);
    EXPECT_EQ(+p->backup.max_streams, 3);
    EXPECT_STREQ(p->media_set, "WEEKLY");
    EXPECT_EQ(t_list_calls, 0);
    // Level 2 with an unknown name: the server's one database, its id.
    std::strcpy(p->attach_as, "CHANGED");
    PRF_SetDatabaseCalls({&UnknownName, &OneDatabase});
    InTask([&] { rc = PRF_ReadPreferences(PRF_kLevelDatabase); });
    EXPECT_STREQ(p->attach_as, "CHANGED") << "level 2 leaves the server keys";
    EXPECT_STREQ(p->database, "SYS:KVTAPE");
    EXPECT_EQ(+p->database_id, 77u);
    // Several databases: the warning, name and id stay.
    PRF_SetDatabaseCalls({&UnknownName, &TwoDatabases});
    // The warning is shown from inside the reading call, and InTask returns only after that call.
    // The answer must therefore be waiting before the call is made.
    StartSteps(win::Script().Wait(100).Answer("OK"));
    InTask([&] { rc = PRF_ReadPreferences(PRF_kLevelDatabase); });
    EXPECT_EQ(LastBox(), "Unable to get names of databases from server");
    // The name kept is the one from the step before, when the server had a single database. Taking
    // the first of several would silently point later operations at a database nobody chose.
    EXPECT_STREQ(p->database, "SYS:KVTAPE");
    // Level 3 asks nothing of the server.
    t_list_calls = 0;
    InTask([&] { rc = PRF_ReadPreferences(PRF_kLevelGeneral); });
    EXPECT_EQ(t_list_calls, 0);
    // An empty set of functions puts the program's own calls back. Left in place, the replacements
    // would also answer the readings that follow this test's steps.
    PRF_SetDatabaseCalls({});
    // Saving writes the changed keys; saving again writes nothing.
    InTask([&] { rc = PRF_SavePreferences(1); });
    EXPECT_EQ(rc, 0);
    const std::string once = c.Read("C/WINDOWS/KVADMIN.INI");
    EXPECT_NE(once.find("AttachAs=CHANGED"), std::string::npos) << once;
    EXPECT_NE(once.find("DataBase=SYS:KVTAPE"), std::string::npos) << once;
    // A line is added to the file without the program knowing, and the file is then compared byte
    // by byte. The second save finds its values equal to those last written and so has no key to
    // write.
    c.Put("C/WINDOWS/KVADMIN.INI", once + "; marker\r\n");
    InTask([&] { rc = PRF_SavePreferences(1); });
    EXPECT_EQ(c.Read("C/WINDOWS/KVADMIN.INI"), once + "; marker\r\n") << "the second save wrote nothing";
    // A failed write: the box under title 68, and the key is tried again at the next save.
    p->max_files = 500;
    // Only writing fails, reading still works. The setting is part of the running Windows, so it
    // has to be switched back before the save that is meant to succeed.
    win::MutableSettings().profile_write_fails = true;
    StartSteps(win::Script().Wait(100).Answer("OK"));
    InTask([&] { rc = PRF_SavePreferences(1); });
    EXPECT_EQ(rc, ERR_kIniNotWritten);
    EXPECT_EQ(LastBox(),
              "Configuration file not written:  Unable to write the KesKV.INI configuration file.  Delete the file and "
              "try again.  (0B2Ah)");
    win::MutableSettings().profile_write_fails = false;
    InTask([&] { rc = PRF_SavePreferences(1); });
    EXPECT_EQ(rc, 0);
    // The value did not change between the failed save and this one. It is written all the same,
    // so a key counts as saved only when its write went through; marking it earlier would lose the
    // change for good.
    EXPECT_NE(c.Read("C/WINDOWS/KVADMIN.INI").find("MaxFiles=500"), std::string::npos);
    // Names from the network cannot write into other sections.
    std::strcpy(p->tape_server, "EVIL]\r\n[DefaultTapeServer");
    std::strcpy(p->attach_as, "X");
    StartSteps(win::Script().Wait(100).Answer("OK"));
    InTask([&] { rc = PRF_SavePreferences(1); });
    // The refused name comes back as the same result as a failed write and gives the same box,
    // which is why a script was started for it. The line break in the name must not have opened a
    // second [DefaultTapeServer] section in the file.
    EXPECT_EQ(rc, ERR_kIniNotWritten);
    EXPECT_EQ(c.Read("C/WINDOWS/KVADMIN.INI").find("[DefaultTapeServer]\r\nTapeServer=EVIL"), std::string::npos);
    // The ordinary name is put back because the console saves once more when it closes after this
    // body. With the refused name that last save would fail again.
    std::strcpy(p->tape_server, "TS1");
  });
}

TEST(KvAdmin, AFailedSaveAtQuitGoesToTheDebugOutput) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    // The field is changed directly so that there is something to save at the end. With nothing
    // changed, quitting would write nothing and the failure would never be met.
    PRF_Working()->max_files = 321;
    win::MutableSettings().profile_write_fails = true;
    StartSteps(win::Script().Key('X', true));
    EXPECT_TRUE(Ended());
    win::MutableSettings().profile_write_fails = false;
    // While the program is quitting, boxes are no longer shown, so a failed save has to leave its
    // trace elsewhere. The debug output is the one place where it can still be seen.
    EXPECT_TRUE(BoxesCaptioned("Kestrova KV").empty()) << "no box while quitting";
    bool logged = false;
    for (const std::string& l : win::DebugLog()) logged = logged || l.find("kvadmin.ini not written") != std::string::npos;
    EXPECT_TRUE(logged);
  });
  EXPECT_EQ(c.Read("C/WINDOWS/KVADMIN.INI").find("MaxFiles"), std::string::npos);
}

// A dialog of the console gets its update and mouse events through the message hook.
thread_local std::vector<std::string> t_dialog_events;
// The position is written horizontal first, so "down 10,12" means 10 across and 12 down. Updates
// and buttons go into one list, which lets the test check their order as well as their number.
long DialogEvents(xvt::WINDOW, xvt::Event* ev) {
  if (ev->type == xvt::E_UPDATE) t_dialog_events.push_back("update");
  if (ev->type == xvt::E_MOUSE_DOWN || ev->type == xvt::E_MOUSE_UP)
    t_dialog_events.push_back(std::string(ev->type == xvt::E_MOUSE_DOWN ? "down " : "up ") +
                              std::to_string(ev->where.h) + "," + std::to_string(ev->where.v));
  return 0;
}

TEST(KvAdmin, TheHookGivesDialogsTheirPaintingAndMouse) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    win::ResourceSet r = ADM_Resources();
    win::DialogSpec d;
    d.style = win::WS_POPUP | win::WS_CAPTION | win::WS_VISIBLE;
    d.x = 40;
    d.y = 40;
    d.cx = 120;
    d.cy = 60;
    d.caption = "Probe";
    // The dialog is added to a copy of the console's resources, which is then registered again
    // under the same module. Registering the new dialog alone would leave the module without its
    // own.
    r.dialogs["#9999"] = d;
    win::RegisterResources("KVADMIN", r);
    Helper h;
    t_dialog_events.clear();
    xvt::WINDOW dlg = 0;
    h.Do([&] {
      dlg = xvt::CreateResWin(xvt::W_MODELESS, 9999, 0, xvt::kAllEvents, &DialogEvents, 0);
      xvt::ShowWin(dlg, true);
      xvt::BringToFront(dlg);
    });
    ASSERT_NE(dlg, 0u);
    win::PaintAllNow();
    Pass(100);
    EXPECT_FALSE(t_dialog_events.empty());
    if (!t_dialog_events.empty()) {
      // What comes first must be the painting. The mouse events are checked separately, after the
      // list was emptied, since how often a window is painted is not fixed.
      EXPECT_EQ(t_dialog_events[0], "update");
    }
    win::RECT rc;
    win::GetClientRect(xvt::NativeHandle(dlg), &rc);
    // The script clicks at screen positions while the dialog reports its own. The point 10,12 is
    // converted for the click and has to come back as 10,12, which shows that the hook passes
    // positions relative to the dialog.
    win::POINT pt{10, 12};
    win::ClientToScreen(xvt::NativeHandle(dlg), &pt);
    t_dialog_events.clear();
    StartSteps(win::Script().ClickAt(pt.x, pt.y).Wait(50));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_EQ(t_dialog_events, (std::vector<std::string>{"down 10,12", "up 10,12"}));
    h.Do([&] { xvt::CloseWindow(dlg); });
  });
}

TEST(KvAdmin, MenuStateStaysWhileABoxIsUp) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    EXPECT_FALSE(GUI_ItemEnabled(1025));
    bool done = false;
    // The answer comes after 500 ms, which keeps the box up long enough for the menu update in the
    // middle. The box itself runs on a task of its own, because the call that shows it does not
    // return before the answer.
    StartSteps(win::Script().Wait(500).Answer("OK"));
    win::StartTask("box", [&] {
      GUI_WarningBox("a box");
      done = true;
    });
    ASSERT_TRUE(win::WaitFromOutside([] { return GUI_MessageBoxShown(); }, sim::Sec(10)));
    // Only the flag is set; no server is involved. It is enough to make the Logs command available
    // at the next update, so a change under the box would be noticed at once.
    SHL_State()->attached->attached = 1;
    h.Do([] { GUI_UpdateMenus(0); });
    EXPECT_FALSE(GUI_ItemEnabled(1025)) << "left as it was under the box";
    ASSERT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(60)));
    h.Do([] { GUI_UpdateMenus(0); });
    EXPECT_TRUE(GUI_ItemEnabled(1025));
    SHL_State()->attached->attached = 0;
  });
}

TEST(KvAdmin, EditUndoSwapsTheTextBothWays) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    xvt::WINDOW win = 0, edit = 0;
    // The toggle starts at 7 so that arming can be seen to set it to 0. The slot works on this
    // very record, as the later change to 1 shows, so it must outlive the arming; for that reason
    // it is declared outside the job.
    GUI_tUndoLabels labels{7, "&Undo Typing", "&Redo Typing"};
    h.Do([&] {
      win = xvt::CreateWin(xvt::W_DOC, xvt::Rect{10, 10, 120, 300}, "Edit", 0, SHL_State()->task, 0, 0, &Forwarding, 0);
      edit = xvt::CreateControl(win, xvt::WC_EDIT, 5, xvt::Rect{10, 10, 30, 200}, "new text", 0);
      // The window now holds "new text" and the slot gets "old" with the selection 0 to 3. Undo
      // exchanges the two: the field shows "old" and the slot keeps "new text" for Redo, so the
      // same command can go back and forth without end.
      GUI_ArmEditUndo(edit, "old", 0, 3, &labels);
    });
    EXPECT_EQ(labels.toggle, 0);
    EXPECT_EQ(GUI_ItemText(1181), "&Undo Typing");
    EXPECT_TRUE(GUI_ItemEnabled(1181));
    // Undo from the menu's command: the old text back, the item now offers Redo.
    Command(1181);
    Pass(100);
    EXPECT_EQ(xvt::GetTitle(edit), "old");
    EXPECT_EQ(labels.toggle, 1);
    EXPECT_EQ(GUI_ItemText(1181), "&Redo Typing");
    // An argument of 1 carries the exchange out, while the 0 used further down gives it up and
    // leaves the text alone. The menu's command did the same as this call a moment ago, which is
    // why the text now returns.
    h.Do([] { GUI_RunUndo(1); });
    EXPECT_EQ(xvt::GetTitle(edit), "new text");
    EXPECT_EQ(GUI_ItemText(1181), "&Undo Typing");
    // Discarding changes nothing; clearing the slot takes the item's text back to "Undo".
    h.Do([] {
      GUI_RunUndo(0);
      GUI_SetUndo(nullptr, nullptr, 0);
    });
    EXPECT_EQ(xvt::GetTitle(edit), "new text");
    EXPECT_EQ(GUI_ItemText(1181), "Undo");
    EXPECT_FALSE(GUI_ItemEnabled(1181));
    h.Do([&] { xvt::CloseWindow(win); });
  });
}

TEST(KvAdmin, PreconditionsAndUnknownCommands) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    // The conditions are checked in a fixed order, attachment first, so an unattached console
    // complains about that even for commands that also need a database. The same commands are
    // tried again below with the attachment faked.
    EXPECT_EQ(CommandBox(1021), "You must first attach to a server");
    EXPECT_EQ(CommandBox(1024), "You must first attach to a server");
    EXPECT_EQ(CommandBox(1027), "You must first attach to a server");
    EXPECT_EQ(CommandBox(1026, true), "You must first attach to a server") << "Shift+Attach";
    EXPECT_EQ(CommandBox(4321), "System malfunction: Unknown menu selection 4321");
    // Attached as a client, without a database.
    SHL_State()->attached->attached = 1;
    // A name in the identity means attached as a client; an empty one means the supervisor. So
    // command 1028 is refused for its restriction here and not for the missing server.
    std::strcpy(SHL_State()->attached->identity.name, "PUMP1");
    EXPECT_EQ(CommandBox(1021), "You must first select a database");
    EXPECT_EQ(CommandBox(1028), "Operation is restricted to supervisor");
    // Status whose window cannot be made (no server answers the attach faked here): its
    // failure reported, its block released, no operation current.
    {
      const size_t before = Boxes().size();
      // The report comes once the call gives up; with no script running the box is closed
      // with its default button (and logged).
      ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(120)));
      Command(1024);
      // Both conditions are needed: the box appears while the command is still at work, and the
      // operation is given up only after it. Checking too early would find the operation still
      // current.
      EXPECT_TRUE(win::WaitFromOutside([&] { return Boxes().size() > before && SHL_CurrentOperation() == 0; },
                                       sim::Sec(300)));
      // The new boxes are joined with a bar after each, so one comparison proves both the text and
      // that exactly one box came. A second failure box would make the string longer.
      std::string all;
      for (size_t i = before; i < Boxes().size(); ++i) all += Boxes()[i].text + "|";
      EXPECT_EQ(all, "Status window not initialized:  Tape Server not responding.  (8067h)|");
    }
    // Logs needs only the attachment: its window asks for the rows (the attachment here is
    // made up, so the list fails) and closes again.
    // The failure comes once the server has not answered, so no script waits for its box.
    {
      const size_t before = Boxes().size();
      Command(1025);
      EXPECT_TRUE(win::WaitFromOutside(
          [&] { return Boxes().size() > before && LOG_LogsWindow() == 0 && win::ScriptFinished(); },
          sim::Sec(600)));
      ASSERT_GT(Boxes().size(), before);
      EXPECT_EQ(Boxes()[before].text.rfind("List of log files not initialized:", 0), 0u) << Boxes()[before].text;
    }
    EXPECT_EQ(SHL_CurrentOperation(), 0);
    EXPECT_TRUE(GUI_ItemEnabled(1025)) << "attached: Logs on";
    EXPECT_FALSE(GUI_ItemEnabled(1021)) << "no database: Backup off";
    // With a window registered, Attach and Shift+Attach refuse.
    xvt::WINDOW w = 0;
    h.Do([&] {
      w = xvt::CreateWin(xvt::W_DOC, xvt::Rect{10, 10, 100, 200}, "Logs", 0, SHL_State()->task, 0, 0, &Forwarding, 0);
      // Being registered as a window of the console is what Attach looks at, not being on the
      // screen. The window is taken off the list before it is closed, so that no entry is left
      // that names a dead window.
      GUI_RegisterWindow(w, nullptr, GUI_kClosable);
    });
    EXPECT_EQ(CommandBox(1026), "You cannot select Attach until other windows are closed");
    EXPECT_EQ(CommandBox(1026, true), "You cannot select Database until other windows are closed");
    h.Do([&] {
      GUI_UnregisterWindow(w);
      xvt::CloseWindow(w);
    });
    // The faked attachment is withdrawn before the body ends. Run then closes a console that is
    // unattached, as it would be without this test.
    SHL_State()->attached->attached = 0;
  });
}

TEST(KvAdmin, ReentryGuardUnderANestedMessageBox) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    // While the first box is up, the same command again is dropped; another one gets through.
    StartSteps(win::Script().Wait(300).Answer("OK").Wait(300).Answer("OK").Wait(300).Answer("OK"));
    const size_t before = Boxes().size();
    Command(1021);
    Pass(100);
    // The box runs a message loop of its own inside the command's handler, so the dispatcher has
    // not returned and its depth stays at 1. The two commands posted next are taken by that inner
    // loop.
    EXPECT_EQ(SHL_DispatchDepth(), 1);
    Command(1021);
    Command(1024);
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    Pass(300);
    std::vector<std::string> texts;
    for (size_t i = before; i < Boxes().size(); ++i) texts.push_back(Boxes()[i].text);
    // The two texts are equal, so it is their number that counts: three commands were posted after
    // the count was noted, and one was dropped. The guard goes by the command's number, since
    // another command is let through at the same depth.
    EXPECT_EQ(texts, (std::vector<std::string>{"You must first attach to a server", "You must first attach to a server"}))
        << "1021, then 1024 nested; the repeated 1021 dropped";
    EXPECT_EQ(SHL_DispatchDepth(), 0);
  });
}

TEST(KvAdmin, AcceleratorsAndMenuHelp) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    // The table has no length; an entry with key 0 ends it. Code that adds an accelerator must put
    // it before that entry and raise the number expected here.
    const GUI_tAccel* a = GUI_Accelerators();
    int n = 0;
    while (a[n].key != 0) ++n;
    EXPECT_EQ(n, 6);
    // Menu help: the operation word, the Window items, a closing menu.
    InTask([] { win::SendMessage(TaskHwnd(), win::WM_MENUSELECT, 1062, win::MAKELONG(0, 0x100)); });
    EXPECT_STREQ(GUI_StatusPaneText(0), "Schedule operation to run at a future time");
    // In this message the first parameter is the item and the low half of the second holds its
    // flags; the high half is the menu, for which any nonzero value will do here. The item need
    // not be shown in the current menus for its help to be found.
    InTask([] { win::SendMessage(TaskHwnd(), win::WM_MENUSELECT, 1081, win::MAKELONG(0, 0x100)); });
    EXPECT_STREQ(GUI_StatusPaneText(0), "Select sessions to operation from");
    InTask([] { win::SendMessage(TaskHwnd(), win::WM_MENUSELECT, 1082, win::MAKELONG(0, 0x100)); });
    // The help text is a pattern into which the word for the current operation is put. With none
    // running it is "operation", written with a capital at the start of a sentence and without one
    // in the middle, as the line above shows.
    EXPECT_STREQ(GUI_StatusPaneText(0), "Operation current selection to a different location") << "raised first letter";
    InTask([] { win::SendMessage(TaskHwnd(), win::WM_MENUSELECT, 1070, win::MAKELONG(0, 0x100)); });
    EXPECT_STREQ(GUI_StatusPaneText(0), "") << "no entry clears";
    InTask([] { win::SendMessage(TaskHwnd(), win::WM_MENUSELECT, 1031, win::MAKELONG(0, 0x100)); });
    EXPECT_STREQ(GUI_StatusPaneText(0), "Exit Kestrova KV");
    InTask([] { win::SendMessage(TaskHwnd(), win::WM_MENUSELECT, 1021, win::MAKELONG(win::MF_GRAYED, 0x100)); });
    EXPECT_STREQ(GUI_StatusPaneText(0), "") << "a grayed item clears";
    InTask([] { win::SendMessage(TaskHwnd(), win::WM_MENUSELECT, 5006, win::MAKELONG(0, 0x100)); });
    // Numbers from 5006 up stand for the windows in the Window menu. None is registered here, so
    // the text is the general one; with a window behind the number the text names it, as the
    // Window menu's test shows.
    EXPECT_STREQ(GUI_StatusPaneText(0), "Bring window to front");
    // With MenuHelp off the line is left alone.
    GUI_SetStatusText("kept");
    PRF_Working()->screen_bits &= ~PRF_kMenuHelp;
    InTask([] { win::SendMessage(TaskHwnd(), win::WM_MENUSELECT, 1031, win::MAKELONG(0, 0x100)); });
    EXPECT_STREQ(GUI_StatusPaneText(0), "kept");
    PRF_Working()->screen_bits |= PRF_kMenuHelp;
    // Keys: Shift+F5 and Ctrl+Z reach their commands quietly; F1 asks for help.
    PutHelpFile(c);
    // The number is taken before the keys so that the check can prove they led to no box. The help
    // file was put on the disk for the same reason, because F1 without it would bring up a
    // message.
    const size_t boxes = Boxes().size();
    // The flags after the key are Alt, Shift and Ctrl, in that order. So the three presses are
    // Shift with function key 5, Ctrl with Z, and F1 on its own.
    StartSteps(win::Script().Key(static_cast<win::WORD>(0x74), false, true).Key('Z', false, false, true).Key(win::VK_F1).Wait(100));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_EQ(Boxes().size(), boxes);
    ASSERT_FALSE(win::WinHelpLog().empty());
    EXPECT_EQ(win::WinHelpLog().back().file, GUI_HelpPath());
    EXPECT_EQ(win::WinHelpLog().back().command, win::HELP_CONTENTS);
    // Alt+X is Exit.
    StartSteps(win::Script().Key('X', true));
    EXPECT_TRUE(Ended());
  });
}

TEST(KvAdmin, WindowMenuOrderAndRenumbering) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    std::vector<xvt::WINDOW> w(4);
    h.Do([&] {
      const char* titles[] = {"b", "a", "c", "x\\ty"};
      for (int i = 0; i < 4; ++i) {
        w[i] = xvt::CreateWin(xvt::W_DOC, xvt::Rect{10, 10, 100, 200}, titles[i], 0, SHL_State()->task, 0, 0, nullptr, 0);
        GUI_RegisterWindow(w[i], nullptr, GUI_kClosable);
      }
    });
    // The order is by title and not by registration: b came first but is listed second. The last
    // title holds a backslash and a small t, not a tab, and the menu shows that letter as a
    // capital.
    EXPECT_EQ(GUI_WindowMenuTitles(), (std::vector<std::string>{"a", "b", "c", "x\\Ty"}));
    EXPECT_EQ(GUI_WindowOfCommand(5006), w[1]);
    EXPECT_EQ(GUI_WindowOfCommand(5007), w[0]);
    EXPECT_EQ(GUI_WindowOfCommand(5008), w[2]);
    // The pop-up at position 1 is Window, the second of the three that an unattached console
    // shows. Its window entries lie at the position of their number less 5000, so 5006 is at 6 and
    // 5008, the window c, at 8.
    const win::HMENU popup = win::GetSubMenu(win::GetMenu(TaskHwnd()), 1);
    EXPECT_EQ(win::GetMenuItemID(popup, 6), 5006u);
    char text[32] = {};
    win::GetMenuString(popup, 8, text, sizeof text, win::MF_BYPOSITION);
    EXPECT_STREQ(text, "c");
    EXPECT_TRUE(GUI_ItemEnabled(1223)) << "Next with more than one window";
    EXPECT_TRUE(GUI_ItemEnabled(1224));
    h.Do([&] { GUI_UnregisterWindow(w[1]); });
    // Without a the numbers close up: b takes 5006, c 5007 and the last window 5008, so 5009 is
    // free. A number must therefore be looked up when it arrives and not be kept over a change of
    // the windows.
    EXPECT_EQ(GUI_WindowOfCommand(5006), w[0]);
    EXPECT_EQ(GUI_WindowOfCommand(5007), w[2]);
    EXPECT_EQ(GUI_WindowOfCommand(5009), 0u);
    h.Do([] { win::SendMessage(TaskHwnd(), win::WM_MENUSELECT, 5007, win::MAKELONG(0, 0x100)); });
    EXPECT_STREQ(GUI_StatusPaneText(0), "Bring window labelled 'c' to front");
    // One window that is not a background window: Next is off.
    h.Do([&] {
      GUI_UnregisterWindow(w[2]);
      GUI_UnregisterWindow(w[3]);
    });
    // Three of the four windows are gone from the list and one is left. Next would have nowhere to
    // go.
    EXPECT_FALSE(GUI_ItemEnabled(1223));
    // Close All closes the closable windows (an untitled background window stays).
    xvt::WINDOW bg = 0;
    h.Do([&] {
      bg = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{0, 0, 10, 10}, "", 0, SHL_State()->task, 0, 0, nullptr, 0);
      GUI_RegisterWindow(bg, nullptr, GUI_kBackground);
      GUI_CloseAllClosable();
    });
    // The window w[0] has no handler, so nothing reacts to its close event and it remains. The
    // background window is not among the closable ones and is not asked at all.
    EXPECT_EQ(GUI_RegisteredWindows(), (std::vector<xvt::WINDOW>{w[0], bg}))
        << "a window that does not close on its close event stays";
    for (xvt::WINDOW x : w) h.Do([&] { xvt::CloseWindow(x); });
    // The four document windows have just been closed directly, and the background window is the
    // one still alive. This stronger call destroys what is left and does not depend on a handler
    // agreeing.
    h.Do([&] { GUI_CloseAllWindows(); });
    EXPECT_FALSE(GUI_AnyWindowOpen()) << "closing all removes even windows that refuse";
    EXPECT_FALSE(xvt::IsAlive(bg));
  });
}

TEST(KvAdmin, ToolBarPressMoveReleaseAndKeys) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    win::RECT tb;
    win::GetWindowRect(xvt::NativeHandle(GUI_ToolBar()), &tb);
    // The button size follows the icon width w: a slot is 2 * w + 6 wide. With w = 16, for
    // example, the Status button is aimed at 3 + 2 * 38 + 6 + 16 = 101 pixels from the bar's left
    // edge, and the Logs button lies 38 further on.
    const int w = static_cast<int>(xvt::GetAttr(xvt::ATTR_ICON_WIDTH));
    // The Status button (slot 3): x from 3 + 2 slots + a gap.
    const int status_x = tb.left + 3 + 2 * (2 * w + 6) + 6 + w;
    const int y = tb.top + 20;
    const int logs_x = status_x + 2 * w + 6;
    // Press, move off, release elsewhere: nothing.
    size_t before = Boxes().size();
    StartSteps(win::Script().Drag(status_x, y, logs_x, y + 200).Wait(200));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_EQ(win::ScriptFailure(), "");
    // Nothing may happen when the button is released elsewhere, and the pressed mark must be gone
    // too. A leftover mark would make the bar treat the next movement as part of the old press.
    EXPECT_EQ(Boxes().size(), before);
    EXPECT_EQ(GUI_PressedToolButton(), -1);
    // Press, move off and back, release: the command.
    const win::Script off = win::Script().Drag(status_x, y, status_x, y + 200, 2);
    const win::Script back = win::Script().Drag(status_x, y + 200, status_x + 2, y, 2);
    win::Script round;
    // Two drags are joined into one. The first loses its last step, the release, and the second
    // its first, the press, so the mouse button goes down once, moves off the tool button, comes
    // back and is let go there. Two whole drags would be two separate presses.
    round.steps.assign(off.steps.begin(), off.steps.end() - 1);          // pressed, moved off
    round.steps.insert(round.steps.end(), back.steps.begin() + 1, back.steps.end());   // back, released
    round.Wait(100).Answer("OK").Wait(50);
    StartSteps(round);
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_EQ(win::ScriptFailure(), "");
    ASSERT_GT(Boxes().size(), before);
    EXPECT_EQ(Boxes().back().text, "You must first attach to a server");
    // Tool help: moving over a button shows its menu help; with ToolHelp off nothing.
    GUI_SetStatusText(nullptr);
    StartSteps(win::Script().MoveTo(logs_x, y).Wait(50));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_STREQ(GUI_StatusPaneText(0), "Display log files of completed jobs");
    StartSteps(win::Script().MoveTo(logs_x, y + 200).Wait(50));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_STREQ(GUI_StatusPaneText(0), "") << "the mouse left the button";
    // This bit governs only the help shown while the mouse moves over the bar. The help for menus
    // has a bit of its own, which stays on.
    PRF_Working()->screen_bits &= ~PRF_kToolHelp;
    StartSteps(win::Script().MoveTo(logs_x, y).Wait(50));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_STREQ(GUI_StatusPaneText(0), "");
    // First letters typed in the task window.
    InTask([] { win::SetFocus(TaskHwnd()); });
    // Typing a letter is a third way to a button, beside the mouse and the menu. The number of
    // boxes is taken again, since the drag above has added one.
    before = Boxes().size();
    StartSteps(win::Script().Type("l").Answer("OK").Wait(50));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    ASSERT_GT(Boxes().size(), before);
    EXPECT_EQ(Boxes()[before].text, "You must first attach to a server") << "L is Logs";
  });
}

TEST(KvAdmin, CountersForTwentyFiveFilesThenADirectory) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    std::vector<std::string> third;
    InTask([&] {
      // Activity 10 begins an operation, 3 counts a file, 2 a directory, and 11 ends the
      // operation. What the numbers do is seen in the panes and counts that follow.
      GUI_NoteActivity(10);
      for (int i = 0; i < 25; ++i) {
        const std::string before = GUI_StatusPaneText(2);
        GUI_NoteActivity(3);
        // A text is recorded only when it differs from the one before. Of 25 files only the tenth
        // and the twentieth changed the pane, so it lags behind the true count, which is asked
        // separately and is 25.
        if (GUI_StatusPaneText(2) != before) third.push_back(GUI_StatusPaneText(2));
      }
    });
    EXPECT_EQ(third, (std::vector<std::string>{"10 files", "20 files"}));
    EXPECT_EQ(GUI_ActivityCount(3), 25u);
    // (The third pane shows only during an operation; its text is kept.)
    InTask([] { GUI_NoteActivity(2); });
    EXPECT_STREQ(GUI_StatusPaneText(0), "Processing directory #1");
    InTask([] { GUI_NoteActivity(11); });
    EXPECT_STREQ(GUI_StatusPaneText(0), "");
    // The end resets the count as well as the text. Otherwise the next operation would begin at
    // 26.
    EXPECT_EQ(GUI_ActivityCount(3), 0u);
  });
}

TEST(KvAdmin, FailureBoxAndBoxesWhileQuitting) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    StartSteps(win::Script().Wait(200).Answer("OK"));
    bool shown = false;
    int answer = -1;
    InTask([&] {
      answer = ERR_Report(0x0B01, 66);
      shown = true;
    });
    (void)shown;
    EXPECT_EQ(answer, win::IDOK);
    EXPECT_EQ(LastBox(),
              "Report job not started:  No memory available on the workstation.  Close other applications and try "
              "again.  (0B01h)");
    EXPECT_EQ(Boxes().back().caption, "Kestrova KV");
    // The golden picture of a failure box, taken while it is up.
    sim::testing::TempFolder shots;
    bool done = false;
    // The box stays up for two seconds so that the picture can be taken. The report runs on its
    // own task because it does not return before the answer, and the test has to go on meanwhile.
    StartSteps(win::Script().Wait(2000).Answer("OK"));
    win::StartTask("report", [&] {
      ERR_Report(static_cast<int16_t>(0x8067), 60);
      done = true;
    });
    ASSERT_TRUE(win::WaitFromOutside(
        [] {
          // #32770 is the class Windows gives its dialog boxes. Together with the caption it finds
          // the console's box and no window of its own making.
          const win::HWND box = win::FindWindow("#32770", "Kestrova KV");
          return box != 0 && win::IsWindowVisible(box);
        },
        sim::Sec(60)));
    Pass(100);
    ExpectGolden(c.dir(), "kvadmin_failure_box.png");
    ASSERT_TRUE(win::WaitFromOutside([&] { return done && win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_EQ(win::ScriptFailure(), "");
    EXPECT_EQ(LastBox(), "Tape Server login failed:  Tape Server not responding.  (8067h)");
    // Reports off: nothing shown, 0.
    const size_t before = Boxes().size();
    InTask([&] {
      ERR_EnableReports(0);
      answer = ERR_Report(0x0B01, 66);
      // The switch is turned back on in the same job that turned it off. A failure after this
      // point would otherwise go unreported in the rest of the test.
      ERR_EnableReports(1);
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Boxes().size(), before);
    // GuiRealloc with a negative size: a malfunction, the block left alone, null back.
    void* block = nullptr;
    // The result starts with a value that is not null, so the check for null later proves that the
    // call returned it. The block is allocated, tried and freed on the one helper task, because it
    // is used over several steps.
    void* got = reinterpret_cast<void*>(1);
    StartSteps(win::Script().Wait(100).Answer("OK"));
    h.Do([&] {
      block = xvt::GuiAlloc(16);
      std::strcpy(static_cast<char*>(block), "kept");
      got = GuiRealloc(block, -5);
    });
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(LastBox(), "System malfunction: Trying to allocate -5 bytes in GuiRealloc");
    EXPECT_STREQ(static_cast<char*>(block), "kept");
    h.Do([&] { xvt::GuiFree(block); });
    // While quitting a box answers Cancel unseen.
    SHL_State()->quitting = true;
    InTask([&] { answer = GUI_WarningBox("unseen"); });
    // The flag is set by hand and must be cleared again, since the closing of the console at the
    // end goes through the same state. The count of boxes below has grown by one, and that one is
    // the malfunction from above.
    SHL_State()->quitting = false;
    EXPECT_EQ(answer, win::IDCANCEL);
    EXPECT_EQ(Boxes().size(), before + 1);
  });
}

// A window whose close event records what it saw, for the teardown's order.
struct Seen {
  // The starting values are those of a failed test: not closed, and reports still on. If the close
  // event never came, the checks would fail instead of passing on leftovers.
  bool closed = false;
  bool reports_on_at_close = true;
  size_t boxes_at_close = 0;
};
thread_local Seen t_seen;
long RecordingHandler(xvt::WINDOW w, xvt::Event* ev) {
  if (ev->type == xvt::E_CLOSE) {
    t_seen.closed = true;
    t_seen.reports_on_at_close = ERR_ReportsEnabled();
    t_seen.boxes_at_close = win::MessageBoxLog().size();
    // The entry goes before the window does. The console walks its list while closing, and an
    // entry that outlived its window would lead it to a dead one.
    GUI_UnregisterWindow(w);
    xvt::CloseWindow(w);
  }
  return 0;
}

TEST(KvAdmin, TapeServerTerminatedTearsDownInOrder) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    SHL_tAttachedServer* as = SHL_State()->attached;
    // The attachment is made up: the flag, a client name and a title. This is all the teardown has
    // to undo, so it can be tested without a password dialog.
    as->attached = 1;
    std::strcpy(as->identity.name, "PUMP1");
    h.Do([] {
      xvt::SetTitle(SHL_State()->task, "Kestrova KV Administrator - TS1");
      const xvt::WINDOW w = xvt::CreateWin(xvt::W_DOC, xvt::Rect{10, 10, 100, 200}, "Status", 0, SHL_State()->task,
                                           0, xvt::kAllEvents, &RecordingHandler, 0);
      GUI_RegisterWindow(w, nullptr, GUI_kClosable);
    });
    t_seen = Seen{};
    const size_t before = Boxes().size();
    StartSteps(win::Script().Wait(1000).Answer("OK"));
    // The stand-in announces its end to the console's station socket; the station's handler
    // counts the event, and the next tick broadcasts it to the task window.
    nw::IpxAddress console;
    // This is the console's own address: the network and node given to the workstation in Run, and
    // the socket on which its station listens. With any of them wrong the event would not arrive,
    // and the test would fail by waiting.
    console.network = {0, 0, 0, 0x10};
    console.node = {0, 0, 0, 0x1C, 0, 0x01};
    console.socket = 0x853A;
    c.tape->SendEvent(console, 0x20, 1);
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    // The script ends when the box is answered, but the handler that showed it still has work to
    // do. The pause lets it finish before the state is looked at.
    Pass(200);
    EXPECT_TRUE(t_seen.closed);
    EXPECT_FALSE(t_seen.reports_on_at_close) << "reports are off while the windows close";
    EXPECT_EQ(t_seen.boxes_at_close, before) << "the windows close before the warning";
    ASSERT_EQ(Boxes().size(), before + 1);
    EXPECT_EQ(Boxes().back().text,
              "The Tape Server has been terminated from the file server console.  To attach to another Tape Server "
              "click the Attach button.");
    EXPECT_TRUE(ERR_ReportsEnabled());
    EXPECT_EQ(Text(TaskHwnd()), "Kestrova KV Administrator");
    EXPECT_EQ(as->attached, 0);
    // An empty name stands for the supervisor, so a stale client name must not survive. With it,
    // the next attachment would start out as that client.
    EXPECT_STREQ(as->identity.name, "");
    EXPECT_FALSE(GUI_AnyWindowOpen());
  });
}

// Test threads: one counts its turns, the other puts up a box inside its turn when asked.
thread_local int t_turns = 0;
thread_local bool t_thread_made = false;
thread_local bool t_box_in_thread = false;
thread_local int t_turns_during_box = -1;
void Counter(void*) {
  for (;;) {
    // The loop yields once per round, so the count goes up by one for each turn this thread is
    // given. That makes it a measure of turns and not of time.
    ++t_turns;
    OS_Yield();
  }
}
void Boxer(void*) {
  for (;;) {
    if (t_box_in_thread) {
      t_box_in_thread = false;
      // The box is shown from inside the turn, and its message loop lets further ticks arrive. The
      // difference taken afterwards is the number of turns the other thread got meanwhile; the
      // variable's initial -1 tells the test that there has been no box yet.
      const int before = t_turns;
      GUI_WarningBox("inside a thread's turn");
      t_turns_during_box = t_turns - before;
    }
    OS_Yield();
  }
}
long TimerHandler(xvt::WINDOW w, xvt::Event* ev) {
  if (ev->type != xvt::E_TIMER || t_thread_made) return 0;
  // The mark makes the threads once even if another timer event comes before the timer is stopped.
  // They are made here because the event arrives on the console's own task, whose ticks are to
  // give them their turns.
  t_thread_made = true;
  OS_CreateThread(&Counter, 1024, nullptr);
  OS_CreateThread(&Boxer, 1024, nullptr);
  TMR_KillTimer(w);
  return 0;
}

TEST(KvAdmin, TickGivesTheThreadsOneTurnUnlessNested) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    t_turns = 0;
    t_thread_made = false;
    t_turns_during_box = -1;
    xvt::WINDOW w = 0;
    h.Do([&] {
      w = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{0, 0, 10, 10}, "", 0, SHL_State()->task, xvt::WSF_INVISIBLE,
                         xvt::kAllEvents, &TimerHandler, 0);
      TMR_SetTimer(w, 250);
    });
    ASSERT_TRUE(win::WaitFromOutside([] { return t_thread_made; }, sim::Sec(10)));
    Pass(300);
    const int start = t_turns;
    Pass(2500);
    // 2500 ms hold ten ticks of 250 ms. The limits of 8 and 12 allow for ticks that fall just
    // inside or outside the two readings; two turns per tick would give about 20 and be caught.
    const int turns = t_turns - start;
    EXPECT_GE(turns, 8);
    EXPECT_LE(turns, 12) << "about one turn per 250 ms tick";
    // A box inside a thread's turn: ticks go on under it (a second of them), nested inside the
    // tick that gave the turn, and give no further turns.
    t_box_in_thread = true;
    StartSteps(win::Script().Wait(1000).Answer("OK"));
    // The box is up for a second, time for about four ticks. Each of them arrives while the tick
    // that started the thread's turn has not ended, and must see that from the depth it is at.
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_EQ(win::ScriptFailure(), "");
    EXPECT_EQ(LastBox(), "inside a thread's turn");
    ASSERT_TRUE(win::WaitFromOutside([] { return t_turns_during_box >= 0; }, sim::Sec(10)));
    EXPECT_EQ(t_turns_during_box, 0) << "no thread turn in a nested tick";
    const int after = t_turns;
    Pass(1000);
    EXPECT_GT(t_turns, after) << "turns again after the box";
    h.Do([&] { xvt::CloseWindow(w); });
  });
}

TEST(KvAdminTimers, SoftTimersFireByTheirPeriods) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    // Ticks driven by hand, with the task's own timer stopped.
    h.Do([] { xvt::TimerKill(SHL_State()->tick_timer); });
    // The list is static because the handler is a member of a local struct, which cannot reach the
    // ordinary locals of the function around it. It is emptied first, since a static keeps its
    // content.
    static thread_local std::vector<int> fired;
    fired.clear();
    struct W {
      static long H(xvt::WINDOW w, xvt::Event* ev) {
        // The window's data is the number under which it appears in the list: 1, 2 or 3, and 4
        // once the third has restarted itself. One handler can thus serve the three windows and
        // still show which one fired.
        if (ev->type == xvt::E_TIMER) fired.push_back(static_cast<int>(xvt::GetData(w)));
        if (ev->type == xvt::E_TIMER && xvt::GetData(w) == 3) {
          TMR_KillTimer(w);   // stops itself from inside its event: freed after it
          TMR_SetTimer(w, 500);
          xvt::SetData(w, 4);
        }
        return 0;
      }
    };
    h.Do([] {
      xvt::WINDOW a = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{}, "", 0, SHL_State()->task, xvt::WSF_INVISIBLE, 0, &W::H, 1);
      xvt::WINDOW b = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{}, "", 0, SHL_State()->task, xvt::WSF_INVISIBLE, 0, &W::H, 2);
      xvt::WINDOW d = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{}, "", 0, SHL_State()->task, xvt::WSF_INVISIBLE, 0, &W::H, 3);
      // Periods of 0 or less are refused (the tick would never end).
      EXPECT_FALSE(TMR_SetTimer(a, 0));
      EXPECT_FALSE(TMR_SetTimer(a, -250));
      EXPECT_EQ(TMR_Count(), 0);
      TMR_SetTimer(a, 1000);
      TMR_SetTimer(b, 1000);
      TMR_SetTimer(d, 250);
      // The eight calls stand for 2000 ms. The 500 ms timer is set inside the first tick and is
      // not charged for it, so it first comes due at the third. The two timers of 1000 ms come due
      // at the fourth and the eighth.
      for (int i = 0; i < 8; ++i) TMR_Tick(250);
      TMR_KillTimer(a);
      TMR_KillTimer(b);
      TMR_KillTimer(d);
    });
    // d fires at the first tick and turns into a 500 ms timer (4) at ticks 3, 5, 7; a and b fire
    // at ticks 4 and 8 in the order they were set.
    EXPECT_EQ(fired, (std::vector<int>{3, 4, 1, 2, 4, 4, 1, 2}));
    // The count is 0 although the third timer was exchanged for another from inside its own event.
    // Killing by window therefore catches the replacement and not only the one first set.
    EXPECT_EQ(TMR_Count(), 0);
  });
}

// "kvsim admin" as a person runs it: the console started from its disk, its task window saved.
TEST(KvAdminKvsim, AdminScenarioShowsTheAttachDialogOrAttaches) {
  sim::testing::TempFolder dir;
  const std::string shot = dir.File("admin.png");
  // The program is run as a command of its own, with the seed given so that its picture comes out
  // the same each time. Its exit status and its exact output are part of what is tested.
  sim::testing::CommandResult r =
      sim::testing::RunCommand(std::string(KVSIM_PATH) + " admin --seed 5 --screenshot " + shot);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "screenshot written to " + shot + "\n");
  // The picture belongs to the test of the dialog and is compared here without the helper that can
  // rewrite it. So in a run that updates the golden pictures it is not replaced from this side,
  // unlike the picture of the attached console below.
  EXPECT_TRUE(console_test::SameFile(shot, Golden("kvadmin_attach_dialog.png")))
      << "the scenario's picture is the Attach dialog's";
  const std::string attached = dir.File("attached.png");
  r = sim::testing::RunCommand(std::string(KVSIM_PATH) + " admin --attach --seed 5 --screenshot " + attached);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "screenshot written to " + attached + "\n");
  console_test::ExpectPicture(attached, Golden("kvadmin_attached.png"));
}


// --- The window factory, the About box and attaching ----------------------------------------

TEST(KvAdminClients, InsertedInSortOrderAfterEqualOnes) {
  // Row texts: group digit and kind word, system, name ("%d%s %s %s").
  struct Case {
    // The choices are numbers: 0 for the client type, 1 for the system and 2 for the name. What a
    // choice leaves undecided is settled by the others, as the two clients called ADA show.
    int primary, secondary;
    std::vector<const char*> rows;
    std::vector<int> positions;   // where each insertion landed
    std::vector<const char*> order;
  };
  // In the first case ZED goes to 0, the first ADA before it to 0, MAX between them to 1, and the
  // second ADA, whose type sorts later, right behind the first to 1. In the second case the last
  // row equals the one at position 1 and so lands at 2.
  const Case cases[] = {
      // By name first: the kind and system only break ties.
      {2, 0, {"1Pmp DOS ZED", "0Pmp Win ADA", "3Pas NW  MAX", "2TSA NW  ADA"},
       {0, 0, 1, 1},
       {"0Pmp Win ADA", "2TSA NW  ADA", "3Pas NW  MAX", "1Pmp DOS ZED"}},
      // By client type, then system: an equal row goes behind its equal.
      {0, 1, {"1Pmp DOS B", "1Pmp DOS A", "0Pmp Win C", "1Pmp DOS A"},
       {0, 0, 0, 2},
       {"0Pmp Win C", "1Pmp DOS A", "1Pmp DOS A", "1Pmp DOS B"}},
      // The same choice twice takes the next one as secondary; bad choices count as 0.
      {7, 7, {"1Pmp Win X", "1Pmp DOS Y"}, {0, 0}, {"1Pmp DOS Y", "1Pmp Win X"}},
  };
  for (const Case& c : cases) {
    const REG_tSortKeys keys = REG_MakeSortKeys(c.primary, c.secondary);
    LST_tList list;
    LST_Init(&list);
    std::vector<int> positions;
    for (const char* row : c.rows) {
      // The record is handed to the list and is released with it by REG_FreeClients at the end of
      // the case. The test fills in only the sort text, because the order is taken from that text
      // alone.
      REG_tClientRecord* r = REG_NewClient();
      ASSERT_NE(r, nullptr);
      std::snprintf(r->sort_text, sizeof r->sort_text, "%s", row);
      int pos = -1;
      REG_InsertClientSorted(&keys, &list, r, &pos);
      positions.push_back(pos);
    }
    std::vector<std::string> order;
    // Starting from null, the iteration sets this to each node in turn. The cast back to a client
    // works because the list's node stands at the beginning of the record.
    LST_tNode* n = nullptr;
    while (LST_Iterate(&list, &n)) order.push_back(reinterpret_cast<REG_tClientRecord*>(n)->sort_text);
    EXPECT_EQ(positions, c.positions) << c.primary << "," << c.secondary;
    EXPECT_EQ(order, std::vector<std::string>(c.order.begin(), c.order.end())) << c.primary << "," << c.secondary;
    REG_FreeClients(&list);
    EXPECT_TRUE(LST_IsEmpty(&list));
  }
}

// These three read the Attach dialog that is open now. As the tests show, control 5 lists the
// servers, 7 the names one can attach as, with the administrator first, and 9 is the password
// field.
std::string Combo(int id, int index) {
  return xvt::ListGet(xvt::GetControl(ATT_Dialog(), id), index);
}
int ComboCount(int id) { return xvt::ListCount(xvt::GetControl(ATT_Dialog(), id)); }
int ComboSelected(int id) { return xvt::ListFirstSelected(xvt::GetControl(ATT_Dialog(), id)); }

// Used on password fields, where "empty" has to mean that each of the 32 bytes is 0. A string
// comparison would stop at the first zero and miss remains behind it.
bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

TEST(KvAdminAttach, TheDialogAsItOpensAtStartUp) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up(true));
    const xvt::WINDOW d = ATT_Dialog();
    ASSERT_NE(d, 0u);
    EXPECT_EQ(xvt::GetTitle(d), "Attach To Kestrova KV Tape Server");
    EXPECT_EQ(std::string(GUI_StatusPaneText(0)), "Enter Kestrova KV Server/Pump Password");
    EXPECT_EQ(ComboCount(5), 1);
    EXPECT_EQ(Combo(5, 0), "KVSERVER_0120_TAPE");
    EXPECT_EQ(ComboCount(7), 1);
    EXPECT_EQ(Combo(7, 0), "Tape Server Administrator");
    EXPECT_EQ(ComboSelected(7), 0);
    EXPECT_EQ(GUI_EntryFlags(d), 0x39);
    const xvt::WINDOW field = xvt::GetControl(d, 9);
    EXPECT_EQ(xvt::GetFocusWin(), field) << "the password field has the focus";
    // The style is read from the native window, so the check is on what Windows does with the
    // typed characters and not on a setting of the console.
    EXPECT_NE(win::GetWindowLong(xvt::NativeHandle(field), win::GWL_STYLE) & win::ES_PASSWORD, 0) << "typing is hidden";
    // A 33rd character cannot be typed.
    StartSteps(win::Script().Type(std::string(40, 'x')));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    // Forty characters are typed and 32 arrive, which is the size of the password in the identity
    // record. The limit sits in the field itself, so nothing is cut later without the person
    // seeing it.
    EXPECT_EQ(xvt::GetTitle(field).size(), 32u);
    EXPECT_EQ(win::StructuralDump().find("xxxx"), std::string::npos) << "the screen's text dump shows no password";
    StartSteps(win::Script().Key(win::VK_END).Key(win::VK_BACK, false, true));

    // The typed characters are taken out again because the picture that follows is of the dialog
    // as it opens. The golden picture holds an empty field.
    InTask([&] { xvt::SetTitle(field, ""); });
    ExpectGolden(c.dir(), "kvadmin_attach_dialog.png");
  });
}

TEST(KvAdminAttach, AsTheSupervisorAfterAWrongPassword) {
  Console c;
  c.ts_config.supervisor_password = "SESAME";
  c.Run([&] {
    ASSERT_TRUE(Up(true));
    const size_t before = Boxes().size();
    // Click(1) presses OK. The answer for the failure box is part of the same script, since the
    // box appears as a result of that click, and the script has to be ready for it.
    const win::Script wrong = win::Script().Type("guess").Click(1).Wait(100).Answer("OK");
    StartSteps(wrong);
    Answered(wrong);
    Pass(300);   // the handler goes on once the box has gone
    ASSERT_EQ(Boxes().size(), before + 1);
    EXPECT_EQ(Boxes().back().text, "Tape Server login failed:  Access denied.  Invalid rights.  (0B28h)");
    EXPECT_EQ(Boxes().back().text.find("GUESS"), std::string::npos);
    EXPECT_FALSE(SHL_IsAttached());
    ASSERT_NE(ATT_Dialog(), 0u) << "the dialog stays";
    const xvt::WINDOW field = xvt::GetControl(ATT_Dialog(), 9);
    EXPECT_EQ(xvt::GetTitle(field), "") << "the password field is emptied";
    EXPECT_EQ(xvt::GetFocusWin(), field);
    // After a refusal the request must hold nothing that was typed, in whatever form. Its length
    // goes back to 0 with it, so the next attempt starts from an empty password and not from the
    // end of the last one.
    EXPECT_TRUE(AllZero(SHL_State()->request->identity.password, 32)) << "nothing of the refused password is kept";
    EXPECT_EQ(SHL_State()->request->password_length, 0);
    // Typed in lower case: sent in upper case.
    const win::Script right = win::Script().Type("sesame").Click(1).Wait(100);
    StartSteps(right);
    Answered(right);
    ASSERT_TRUE(win::WaitFromOutside([] { return SHL_IsAttached(); }, sim::Sec(60)));
    EXPECT_EQ(ATT_Dialog(), 0u);
    EXPECT_EQ(Text(TaskHwnd()), "Kestrova KV Administrator - KVSERVER_0120_TAPE");
    EXPECT_EQ(std::string(GUI_StatusPaneText(0)), "Now you may select an operation such as Backup or Restore.");
    const SHL_tAttachedServer* as = SHL_State()->attached;
    EXPECT_STREQ(as->name, "KVSERVER_0120_TAPE");
    // An empty name says that the console is attached as the supervisor. That is also why the
    // command checked further down is enabled.
    EXPECT_STREQ(as->identity.name, "");
    EXPECT_NE(as->access, 0u);
    // The attached record has to keep something, because the console may have to prove itself to
    // the server again later. What it keeps is not the typed word: the first six bytes are
    // compared with it. The request's own copy is cleared at the same time.
    EXPECT_FALSE(AllZero(as->identity.password, 32)) << "the scrambled form is kept for re-validation";
    EXPECT_NE(std::string(reinterpret_cast<const char*>(as->identity.password), 6), "SESAME") << "never in the clear";
    EXPECT_TRUE(AllZero(SHL_State()->request->identity.password, 32));
    EXPECT_NE(ALR_AlertsWindow(), 0u) << "the hidden alerts window is there";
    EXPECT_TRUE(GUI_ItemEnabled(1029)) << "supervisor commands on";
    EXPECT_EQ(Boxes().size(), before + 1) << LastBox();
    // The server is remembered for the next start.
    EXPECT_NE(c.Read("C/WINDOWS/KVADMIN.INI").find("TapeServer=KVSERVER_0120_TAPE"), std::string::npos);
  });
}

TEST(KvAdminAttach, AsAClientPumpAfterTheRefill) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up(true));
    // The pumps are added after the dialog has opened, so its list does not know them yet. They
    // are added in the order PC2, PC1 and listed the other way round, which shows that the dialog
    // sorts them.
    c.tape->AddPump("PC2", "secret");
    c.tape->AddPump("PC1", "other");
    // Choosing the server again asks it for its pumps a second later.
    StartSteps(win::Script().Select(5, "KVSERVER"));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    // The list is filled again only a second after the choice. A person who steps through the
    // servers with the arrow keys thus does not cause a request to each of them.
    EXPECT_EQ(ComboCount(7), 1) << "only the supervisor until the second has passed";
    Pass(1500);
    ASSERT_EQ(ComboCount(7), 3);
    EXPECT_EQ(Combo(7, 0), "Tape Server Administrator");
    EXPECT_EQ(Combo(7, 1), "PC1");
    EXPECT_EQ(Combo(7, 2), "PC2");
    // A wrong client password: the field emptied; then the right one.
    const size_t before = Boxes().size();
    // Selecting the client leaves the focus in the list, so the field is clicked before typing.
    // Without that click the letters would go to the list and change the selection.
    const win::Script wrong = win::Script().Select(7, "PC2").Click(9).Type("bad").Click(1).Wait(100).Answer("OK");
    StartSteps(wrong);
    Answered(wrong);
    Pass(300);   // the handler goes on once the box has gone
    ASSERT_EQ(Boxes().size(), before + 1);
    EXPECT_EQ(Boxes().back().text, "Client Pump login failed:  Access denied.  Invalid rights.  (0B28h)")
        << "title 61";
    const win::Script right = win::Script().Click(9).Type("secret").Click(1).Wait(100);
    StartSteps(right);
    Answered(right);
    ASSERT_TRUE(win::WaitFromOutside([] { return SHL_IsAttached(); }, sim::Sec(60)));
    // The name of the client is added to the title after the server's. For the supervisor the
    // title ends with the server, so the two kinds of attachment can be told apart at a glance.
    EXPECT_EQ(Text(TaskHwnd()), "Kestrova KV Administrator - KVSERVER_0120_TAPE as PC2");
    EXPECT_STREQ(SHL_State()->attached->identity.name, "PC2");
    EXPECT_FALSE(GUI_ItemEnabled(1029)) << "supervisor commands off for a client";
    EXPECT_NE(c.Read("C/WINDOWS/KVADMIN.INI").find("AttachAs=PC2"), std::string::npos);
  });
}

TEST(KvAdminAttach, OkWithinTheRefillSecondUsesTheChosenServersList) {
  Console c;
  c.ts_config.supervisor_password = "SESAME";
  c.Run([&] {
    ASSERT_TRUE(Up(true));
    c.tape->AddPump("PC1", "other");
    // The server is chosen and OK pressed at once, well inside the second before the refill. No
    // password is typed, so the login is refused and the dialog remains open for the checks.
    const win::Script s = win::Script().Select(5, "KVSERVER").Click(1).Wait(100).Answer("OK");
    StartSteps(s);
    Answered(s);
    EXPECT_EQ(LastBox(), "Tape Server login failed:  Access denied.  Invalid rights.  (0B28h)");
    // The two entries are the administrator and PC1, which was added after the dialog opened. The
    // client must be validated against the server now chosen, so OK cannot go ahead with the list
    // of before.
    EXPECT_EQ(ComboCount(7), 2) << "the pending refill ran before the validation";
    EXPECT_EQ(TMR_Count(), 0) << "no refill left pending";
  });
}

TEST(KvAdminAttach, NoTapeServerReportedOnceAndStartUpGoesOn) {
  Console c;
  c.stand_in = false;
  // The console is started by hand so that the script for its box is in place first. Up then
  // succeeds without a dialog, since the attempt to open one has ended with the report.
  c.run = "";
  c.Run([&] {
    StartSteps(win::Script().Wait(100).Answer("OK"));
    win::UINT r = 0;
    InTask([&] { r = win::WinExec(kExe, win::SW_SHOWNORMAL); });
    ASSERT_GT(r, 32u);
    ASSERT_TRUE(Up());
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    const auto ours = BoxesCaptioned("Kestrova KV");
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0].text,
              "Could not initialize for Tape Server login:  No Tape Servers found.  Ensure that a Tape Server is running "
              "and connected to the network, then try again.  (0B3Ch)");
    EXPECT_EQ(ATT_Dialog(), 0u);
    EXPECT_FALSE(SHL_IsAttached());
    EXPECT_EQ(Text(TaskHwnd()), "Kestrova KV Administrator") << "the console stays up";
    // Operations > Attach tries again.
    EXPECT_EQ(CommandBox(1026),
              "Could not initialize for Tape Server login:  No Tape Servers found.  Ensure that a Tape Server is running "
              "and connected to the network, then try again.  (0B3Ch)");
  });
}

// A datagram from the console's workstation on a socket of its own (not the station's):
// `ipx_data` bytes after the 30-byte IPX header, or the station's own header and its 155 data
// bytes when `station_form`. Run on the workstation.
void SendFromTheConsole(const uint8_t to[12], const uint8_t* data, uint16_t size, bool station_form) {
  PCP_tHandle* h = nullptr;
  // A socket different from the station's is used on purpose. The receiver sees it in the sender's
  // address, so the datagram can be told from one that the station itself sent.
  uint16_t socket = 0x4646;
  ASSERT_EQ(_PCP_AllocHandle(2, PCP_kDatagramDataBytes, &socket, &h), 0);
  // The block is taken from the handle's own stock, so it has to be given back before the handle
  // is freed, as the last lines do. The functions called in between follow the usual order:
  // format, address, data, sizes, send.
  PCP_tECB* b = _PCP_GetFreeECB(h);
  _PCP_FormatECBs(h, b, PCP_kKindIpxSend);
  std::memcpy(b->header + PCP_kOffDestination, to, 12);
  // The destination in the header says where the packet is to end up; this call fills in the
  // neighbour it is handed to first. IPX needs both, even when they are the same machine.
  GSPXHLP_GetLocalTarget(b, to, nullptr);
  std::memset(b->data, 0, PCP_kDatagramDataBytes);
  std::memcpy(b->data, data, std::min<size_t>(size, PCP_kDatagramDataBytes));
  if (!station_form) {
    // The two fragments are the header and the data. The raw form sets them to the 30 bytes of a
    // plain IPX header and to the exact size of the data, so nothing of the station's own header
    // and no padding goes on the wire.
    b->ecb.fragmentDescriptor[0].size = 30;
    b->ecb.fragmentDescriptor[1].size = size;
  }
  GSPXHLP_SendPacket(b, 0);
  _PCP_ReturnECB(h, b);
  _PCP_FreeHandle(h);
}

// The layout is network, node and socket, 4 + 6 + 2 bytes with the high byte first. The first
// address has the station's socket 0x853A, the second the socket 0x0452 on which a NetWare file
// server takes service advertisements.
constexpr uint8_t kConsoleStation[12] = {0, 0, 0, 0x10, 0, 0, 0, 0x1C, 0, 0x01, 0x85, 0x3A};
constexpr uint8_t kFileServerSap[12] = {0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0x01, 0x04, 0x52};

// 120 more Tape Servers advertised to the file server, two to a SAP response: the stand-in
// lists itself first, then them by name, so the first 100 found are the stand-in and S000 to
// S098; the list shows those sorted by name.
TEST(KvAdminAttach, MoreThanAHundredServersListTheFirstHundredFoundByName) {
  Console c;
  c.Put("C/WINDOWS/KVADMIN.INI",
        "[DefaultTapeServer]\r\nTapeServer=KVSERVER_0120_TAPE\r\nServerAddress=000,000,000,016,000,000,000,000,000,001,133,057\r\n");
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    h.Do([] {
      // Two entries of 64 bytes and the 2 bytes of the operation make 130, which fits into the 155
      // bytes one of these datagrams carries; three would need 194. So 120 servers take 60
      // datagrams.
      for (int i = 0; i < 120; i += 2) {
        uint8_t sap[2 + 2 * 64] = {0, 2};   // a general response
        for (int k = 0; k < 2; ++k) {
          uint8_t* e = sap + 2 + 64 * k;
          e[0] = 0x05;
          e[1] = 0x9A;
          // Each entry has its fixed places: two bytes of type, 48 of name, twelve of address and
          // two of hops. Every server gets a node of its own from i + k, so they are 120 separate
          // stations and not one under many names.
          std::snprintf(reinterpret_cast<char*>(e + 2), 48, "KVSERVER_0120_S%03d", i + k);
          const uint8_t where[12] = {0, 0, 0, 0x10, 0, 0, 0, 0x20, 0, static_cast<uint8_t>(i + k), 0x85, 0x39};
          std::memcpy(e + 50, where, 12);
          e[63] = 1;   // one hop
        }
        SendFromTheConsole(kFileServerSap, sap, sizeof sap, false);
      }
    });
    Pass(500);
    Command(1026);
    ASSERT_TRUE(win::WaitFromOutside([] { return ATT_Dialog() != 0 && win::ScriptFinished(); }, sim::Sec(120)));
    // 121 servers are known and the search stops at 100: the Tape Server found first and S000 to
    // S098. The other 21 do not appear. Had the search sorted before stopping, the Tape Server
    // would have been missing, since it sorts behind the others.
    ASSERT_EQ(ComboCount(5), 100);
    for (int i = 0; i < 99; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "KVSERVER_0120_S%03d", i);
      EXPECT_EQ(Combo(5, i), name);
    }
    EXPECT_EQ(Combo(5, 99), "KVSERVER_0120_TAPE") << "the stand-in, found first, sorts last";
    // The entry at the very end of the list is chosen and attached to. This shows that after the
    // sorting each name still goes with its own address, since the other addresses have no server
    // behind them.
    const win::Script s = win::Script().Select(5, "KVSERVER_0120_TAPE").Click(1).Wait(100);
    StartSteps(s);
    Answered(s);
    ASSERT_TRUE(win::WaitFromOutside([] { return SHL_IsAttached(); }, sim::Sec(60)));
    EXPECT_EQ(Text(TaskHwnd()), "Kestrova KV Administrator - KVSERVER_0120_TAPE");
  });
}

// Attached, the console takes server events only from the Tape Server's network and node: a
// "terminated" event from another station (the console's own workstation, another socket)
// changes nothing; the same event from the Tape Server ends the attachment.
TEST(KvAdminAttach, AForgedTerminatedEventFromAnotherStationChangesNothing) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up(true));
    // OK is clicked without a password, and the attachment succeeds because this server was given
    // none. The attachment is a real one here, so the console knows the address from which events
    // may come.
    const win::Script s = win::Script().Click(1).Wait(100);
    StartSteps(s);
    Answered(s);
    ASSERT_TRUE(win::WaitFromOutside([] { return SHL_IsAttached(); }, sim::Sec(60)));
    Helper h;
    const size_t boxes = Boxes().size();
    const std::string title = Text(TaskHwnd());
    h.Do([] {
      // An event starts with its kind in one byte, followed by the four bytes of the mask and the
      // two of the value; hence the offsets 1 and 5. The content equals what the Tape Server sends
      // below, so only the sender's address differs.
      uint8_t ev[PCP_kDatagramDataBytes] = {PCP_kMsgEvent};
      PCP_Put32(ev + 1, 0x20);
      PCP_Put16(ev + 5, 1);
      SendFromTheConsole(kConsoleStation, ev, sizeof ev, true);
    });
    // 1500 ms are six ticks, enough for an accepted event to be handled and its box to be shown.
    // Checking right after sending would pass even if the event were going to be obeyed.
    Pass(1500);
    EXPECT_TRUE(SHL_IsAttached()) << "a forged event ended the attachment";
    EXPECT_EQ(Boxes().size(), boxes);
    EXPECT_EQ(Text(TaskHwnd()), title);
    // The Tape Server's own event with the same value is taken.
    StartSteps(win::Script().Wait(1000).Answer("OK"));
    nw::IpxAddress console;
    console.network = {0, 0, 0, 0x10};
    console.node = {0, 0, 0, 0x1C, 0, 0x01};
    console.socket = 0x853A;
    c.tape->SendEvent(console, 0x20, 1);
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    Pass(200);
    EXPECT_FALSE(SHL_IsAttached());
    EXPECT_EQ(Text(TaskHwnd()), "Kestrova KV Administrator");
  });
}

TEST(KvAdmin, FactoryAboutBoxAndUnknownIds) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    // The value starts as 1, so the 0 checked below must have come from the call. An unknown
    // number is answered with a box and a null window, and the program goes on.
    uintptr_t got = 1;
    const win::Script s = win::Script().Wait(100).Answer("OK");
    StartSteps(s);
    h.Do([&] { got = invoke(9999, 0); });
    Answered(s);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(LastBox(), "System malfunction: invoke: Unknown dialog or window 9999");
    // The hidden alerts window: one, made once.
    uintptr_t a = 0, b = 0;
    // The second call has to find the window the first one made. Two such windows would each react
    // to the same alerts.
    h.Do([&] {
      a = invoke(530, 0);
      b = invoke(530, 0);
    });
    EXPECT_NE(a, 0u);
    EXPECT_EQ(a, b);
    // Help > About: one box; asked again, the same one comes to the front.
    Command(1244);
    ASSERT_TRUE(win::WaitFromOutside([] { return SHL_AboutBox() != 0; }, sim::Sec(30)));
    const xvt::WINDOW about = SHL_AboutBox();
    Command(1244);
    // The second command opens nothing, so there is no event to wait for. A short time is let
    // pass, and the box must then be the same window as before.
    Pass(200);
    EXPECT_EQ(SHL_AboutBox(), about);
    EXPECT_EQ(GUI_EntryFlags(about), 0x49);
    EXPECT_EQ(xvt::GetClientRect(about).right, 460);
    const xvt::Rect box = xvt::GetOuterRect(xvt::GetControl(about, 2));
    // The height is not a constant: the client area is 250 plus the height that control 2 turned
    // out to have. A change of that control's text or font moves the bottom edge with it.
    EXPECT_EQ(xvt::GetClientRect(about).bottom, 250 + (box.bottom - box.top));
    ExpectGolden(c.dir(), "kvadmin_about_box.png");
    StartSteps(win::Script().Click(1));
    ASSERT_TRUE(win::WaitFromOutside([] { return SHL_AboutBox() == 0; }, sim::Sec(30)));
    EXPECT_FALSE(GUI_IsRegistered(about));
  });
}


thread_local std::vector<uint32_t> t_notified;
// Only the console's own notification is recorded; a window also receives other events through the
// same handler. The value is the mask of the changed bit, so the list shows which changes were
// told and in what order.
long Subscribed(xvt::WINDOW, xvt::Event* ev) {
  if (ev->type == xvt::E_USER && ev->user_id == NTF_kUserEvent) t_notified.push_back(ev->user_data);
  return 0;
}

TEST(KvAdmin, ServerEventsGiveOneNotificationPerTickAndNoneForARepeatedValue) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up(true));
    // Attached, so that the server's datagrams are taken.
    const win::Script s = win::Script().Click(1).Wait(100);
    StartSteps(s);
    Answered(s);
    ASSERT_TRUE(win::WaitFromOutside([] { return SHL_IsAttached(); }, sim::Sec(60)));
    Helper h;
    t_notified.clear();
    xvt::WINDOW w = 0;
    int16_t id = 0;
    h.Do([&] {
      w = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{}, "", 0, SHL_State()->task, xvt::WSF_INVISIBLE, xvt::kAllEvents,
                         &Subscribed, 0);
      // The subscription is for bits 0x1 and 0x8. Leaving out 0x2 is deliberate, because one of
      // the events sent below has that bit and must not show up.
      EXPECT_EQ(NTF_Subscribe(w, 0x1 | 0x8, &id), 0);
    });
    nw::IpxAddress console;
    console.network = {0, 0, 0, 0x10};
    console.node = {0, 0, 0, 0x1C, 0, 0x01};
    console.socket = 0x853A;
    // Three changes of bit 0 counted within one tick (the station's handler counts each
    // datagram whose value changed): one event at the next tick.
    h.Do([] {
      // The console's own timer is stopped so that no tick can come between the three counts. The
      // first tick by hand reports them as one event; the second shows that nothing is left over
      // to be reported again.
      xvt::TimerKill(SHL_State()->tick_timer);
      for (int i = 0; i < 3; ++i) NTF_CountEvent(0x1, 0, 0);
      TMR_Tick(250);
      TMR_Tick(250);
    });
    EXPECT_EQ(t_notified, (std::vector<uint32_t>{0x1})) << "three changes of bit 0 in a tick: one event";
    h.Do([] { SHL_State()->tick_timer = xvt::TimerCreate(SHL_State()->task, 250); });
    // From the server: a value, the same value again (nothing), a device change, and a bit
    // nobody subscribed to. The datagrams go a second apart: the station's listener takes
    // one per turn of the threads.
    t_notified.clear();
    // The first event changes the value and is reported, the second repeats it and is not. The
    // third changes another bit the window has asked for. The fourth is a change too, but of a bit
    // outside the subscription, so the result is 0x1 and 0x8.
    const std::pair<uint32_t, uint16_t> sent[] = {{0x1, 5}, {0x1, 5}, {0x8, 7}, {0x2, 7}};
    for (const auto& [mask, value] : sent) {
      c.tape->SendEvent(console, mask, value);
      Pass(1000);
    }
    EXPECT_EQ(t_notified, (std::vector<uint32_t>{0x1, 0x8}));
    h.Do([&] {
      // The subscription ends before its window is closed. Otherwise a later tick could send its
      // event to a window that no longer exists.
      NTF_Unsubscribe(id);
      xvt::CloseWindow(w);
    });
  });
}


// --- The time-entry text ----------------------------------------------------------------------

GUI_tTimeForm DateForm(uint16_t allowed = 0) {
  GUI_tTimeForm f;
  // The flags say which parts the text has. As these tests use them, 0x07 gives day, month and
  // year, 0x58 gives hours and minutes with the am/pm marker when the clock has twelve hours, and
  // 0xF8 may show seconds as well.
  f.flags = 0x07;
  f.allowed = allowed;
  f.date_order = 1;   // day-month-year
  f.date_sep = '/';
  return f;
}
GUI_tTimeForm TimeForm(uint16_t flags = 0x58, bool twelve = true, uint16_t allowed = 0) {
  GUI_tTimeForm f;
  f.flags = flags;
  f.allowed = allowed;
  f.twelve_hour = twelve;
  f.time_sep = ':';
  return f;
}
ZNT_tDateTime Date(int day, int month0, int years) {
  // The helper takes the month from 0 and the year from 1900, as the record stores them. So
  // Date(31, 11, 94) is 31 December 1994 and the year 105 is 2005.
  ZNT_tDateTime v;
  v.day = static_cast<int16_t>(day);
  v.month = static_cast<int16_t>(month0);
  v.years = static_cast<int16_t>(years);
  return v;
}
ZNT_tDateTime Time(int h, int m, int s = 0) {
  ZNT_tDateTime v;
  v.hours = static_cast<int16_t>(h);
  v.minutes = static_cast<int16_t>(m);
  v.seconds = static_cast<int16_t>(s);
  return v;
}

TEST(KvAdminTimeEntry, ShownInTheRegionalForm) {
  EXPECT_EQ(GUI_FormatTimeText(DateForm(), Date(31, 11, 94), 0), "31/12/94");
  // A year is shown by its last two digits, 105 as 05. What was lost is restored when the text is
  // read: below 80 it is taken as 20xx and otherwise as 19xx.
  EXPECT_EQ(GUI_FormatTimeText(DateForm(), Date(5, 0, 105), 0), "05/01/05");
  GUI_tTimeForm ymd = DateForm();
  ymd.date_order = 2;
  ymd.date_sep = '-';
  EXPECT_EQ(GUI_FormatTimeText(ymd, Date(31, 11, 94), 0), "94-12-31");
  ymd.date_order = 0;
  EXPECT_EQ(GUI_FormatTimeText(ymd, Date(31, 11, 94), 0), "12-31-94");
  EXPECT_EQ(GUI_FormatTimeText(TimeForm(), Time(13, 5), 0), "01:05 pm");
  EXPECT_EQ(GUI_FormatTimeText(TimeForm(), Time(0, 5), 0), "12:05 am");
  EXPECT_EQ(GUI_FormatTimeText(TimeForm(0x58, false), Time(13, 5), 0), "13:05");
  // Seconds by preference.
  GUI_tTimeForm secs = TimeForm(0xF8, false);
  // The seconds flag alone does not bring the seconds out; the person's preference must want them
  // too. The same value is therefore shown without and with its 9 seconds.
  EXPECT_EQ(GUI_FormatTimeText(secs, Time(13, 5, 9), 0), "13:05");
  secs.seconds_pref = true;
  EXPECT_EQ(GUI_FormatTimeText(secs, Time(13, 5, 9), 0), "13:05:09");
  // "*" where allowed, "00" where the state says any but "*" is not allowed; wild hours
  // carry no am/pm.
  EXPECT_EQ(GUI_FormatTimeText(TimeForm(0x58, true, GUI_kAnyMinutes), Time(13, 5), GUI_kAnyMinutes), "01:* pm");
  // The state claims any minute, but the form does not allow that. The text then shows 00 and not
  // the stored 5, so the person sees at once that the value did not count.
  EXPECT_EQ(GUI_FormatTimeText(TimeForm(0x58, true, 0), Time(13, 5), GUI_kAnyMinutes), "01:00 pm");
  EXPECT_EQ(GUI_FormatTimeText(TimeForm(0x58, true, GUI_kAnyHours), Time(13, 5), GUI_kAnyHours), "*:05");
}

TEST(KvAdminTimeEntry, ReadsWhatThePersonTyped) {
  struct Case {
    GUI_tTimeForm form;
    const char* text;
    bool ok;
    ZNT_tDateTime want;
    uint16_t state;
  };
  // The time starts as 7:07:07 and the date as a day, month and year that no valid case produces
  // in full. A seconds value still at 7 shows that a part missing from the form is not touched,
  // and a refused text must leave the whole value as it was.
  const ZNT_tDateTime before = Time(7, 7, 7);
  const ZNT_tDateTime d_before = Date(9, 9, 99);
  // Years from 80 to 99 belong to the last century and those from 00 to 79 to this one, so 80
  // gives 80 and 79 gives 179. For the clock, 12 am is hour 0, 12 pm stays 12, and other pm hours
  // gain 12: 1:05 P is 13:05.
  const Case cases[] = {
      {DateForm(), "1/2/95", true, Date(1, 1, 95), 0},
      {DateForm(), " 31 / 12 / 05 ", true, Date(31, 11, 105), 0},   // this century
      {DateForm(), "1/2/80", true, Date(1, 1, 80), 0},
      {DateForm(), "1/2/79", true, Date(1, 1, 179), 0},
      {DateForm(), "123/1/94", false, d_before, 0},                   // a third digit
      {DateForm(), "1/*/94", false, d_before, 0},                     // "*" not allowed
      {DateForm(GUI_kAnyMonth), "1/*/94", true, Date(1, 9, 94), GUI_kAnyMonth},
      {DateForm(), "1/2/95x", false, d_before, 0},                    // not used up
      {TimeForm(), "1:05 P", true, Time(13, 5, 7), 0},
      {TimeForm(), "1:05 pm", true, Time(13, 5, 7), 0},
      {TimeForm(), "1:05 m", true, Time(1, 5, 7), 0},                 // "am" is tried first
      {TimeForm(), "12:30 am", true, Time(0, 30, 7), 0},
      {TimeForm(), "12:30 PM", true, Time(12, 30, 7), 0},
      {TimeForm(), "1:05", true, Time(1, 5, 7), 0},                   // no marker: morning
      {TimeForm(), "1:05 x", false, before, 0},
      {TimeForm(0x58, false), "13:05", true, Time(13, 5, 7), 0},
      {TimeForm(0x58, false), "", true, Time(0, 0, 7), 0},            // empty parts read as 0
      {TimeForm(0x58, false, GUI_kAnySeconds), "13:05", true, Time(13, 5, 7), GUI_kAnySeconds},
  };
  for (const Case& c : cases) {
    // The starting value is chosen by whether the form has date parts. The state begins at 0 and
    // must still be 0 after a refusal, even when the text contained a star.
    ZNT_tDateTime v = (c.form.flags & 0x07) ? d_before : before;
    uint16_t st = 0;
    EXPECT_EQ(GUI_ParseTimeText(c.form, c.text, &v, &st), c.ok) << c.text;
    EXPECT_EQ(v.hours, c.want.hours) << c.text;
    EXPECT_EQ(v.minutes, c.want.minutes) << c.text;
    EXPECT_EQ(v.seconds, c.want.seconds) << c.text;
    EXPECT_EQ(v.day, c.want.day) << c.text;
    EXPECT_EQ(v.month, c.want.month) << c.text;
    EXPECT_EQ(v.years, c.want.years) << c.text;
    EXPECT_EQ(st, c.state) << c.text;
  }
  // A part read as "*" is written back as "*".
  const GUI_tTimeForm any = TimeForm(0x58, false, GUI_kAnyMinutes);
  // The stored minutes are 2 before the reading, and the star does not change them. The state is
  // what remembers it, so value and state have to be kept and passed on together.
  ZNT_tDateTime v = Time(1, 2);
  uint16_t st = 0;
  ASSERT_TRUE(GUI_ParseTimeText(any, "10:*", &v, &st));
  EXPECT_EQ(GUI_FormatTimeText(any, v, st), "10:*");
}

TEST(KvAdminTimeEntry, SpinsThePartAtTheMark) {
  struct Case {
    GUI_tTimeForm form;
    const char* text;
    int start, end, step;
    const char* want;
    int want_start, want_end;
  };
  // The mark decides what is stepped: a whole part steps through its range and wraps, while a
  // single marked digit steps alone. So 21 with its first digit marked becomes 31 and not 22. The
  // mark afterwards covers what was changed, ready for the next step.
  const Case cases[] = {
      {DateForm(), "31/12/94", 0, 2, 1, "01/12/94", 0, 2},      // day 31 up: 01
      {DateForm(), "01/12/94", 0, 0, -1, "31/12/94", 0, 2},     // the caret marks the digits after it
      {DateForm(), "31/12/94", 5, 5, 1, "31/01/94", 3, 5},      // ... or before it
      {DateForm(), "31/12/94", 2, 6, 1, "31/01/94", 3, 5},      // separators shrink the mark
      {DateForm(), "31/12/80", 6, 8, -1, "31/12/79", 6, 8},     // years run 1980 to 2079
      {DateForm(), "31/12/79", 6, 8, 1, "31/12/80", 6, 8},
      {DateForm(), "31/12/99", 6, 8, 1, "31/12/00", 6, 8},
      {DateForm(), "21/12/94", 0, 1, 1, "31/12/94", 0, 1},      // the tens digit, 0 to 3
      {DateForm(), "21/12/94", 1, 2, -1, "20/12/94", 1, 2},     // the units digit, 0 to 9
      {TimeForm(), "12:05 pm", 0, 2, 1, "01:05 pm", 0, 2},      // 12-hour: 1 to 12
      {TimeForm(), "01:05 pm", 8, 8, 1, "01:05 am", 6, 8},      // am and pm swap
      {TimeForm(0x58, false), "23:59", 0, 2, 1, "00:59", 0, 2},
      {TimeForm(0x58, false), "23:00", 3, 5, -1, "23:59", 3, 5},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    int a = c.start, b = c.end;
    // Text and mark are changed in place, so the locals have to be set afresh for each case. The
    // result says whether there was a part to step at all.
    EXPECT_TRUE(GUI_SpinTimeText(c.form, &text, &a, &b, c.step)) << c.text;
    EXPECT_EQ(text, c.want) << c.text;
    EXPECT_EQ(a, c.want_start) << c.text;
    EXPECT_EQ(b, c.want_end) << c.text;
  }
  std::string text = "12:05 pm";
  // The marker pm lies at 6 to 8, so position 7 is between its two letters. A caret takes the part
  // that begins or ends where it stands, and here there is none; the text must come back
  // unchanged.
  int a = 7, b = 7;
  EXPECT_FALSE(GUI_SpinTimeText(TimeForm(), &text, &a, &b, 1)) << "a caret inside the marker marks nothing";
  EXPECT_EQ(text, "12:05 pm");
}



// --- Declared time-entry controls ---------------------------------------------------------------

long TimeEditWindow(xvt::WINDOW w, xvt::Event* ev) {
  // A window with such controls has to pass on three kinds of events: those of the controls and
  // the mouse, the keys, and its own end. The entries point at values owned by whoever attached
  // them, so they must be given up when the window is destroyed.
  switch (ev->type) {
    case xvt::E_CONTROL:
    case xvt::E_MOUSE_DOWN:
    case xvt::E_MOUSE_DBL:
    case xvt::E_MOUSE_MOVE:
    case xvt::E_MOUSE_UP: GUI_TimeEditEvent(w, ev); break;
    case xvt::E_CHAR: GUI_HandleKey(w, ev); break;
    case xvt::E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
    case xvt::E_DESTROY: GUI_DetachTimeEdits(w, 0); break;
    default: break;
  }
  return 0;
}

// A date control (day may be "*") and a 12-hour time control in a plain console window, with
// day-month-year dates, "/" and ":" and a 12-hour clock; keys and clicks come from a script.
TEST(KvAdminTimeEntry, DeclaredControlsTakeKeysSpinsAndUndoBadReads) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    xvt::WINDOW win = 0, date = 0, time = 0;
    // The controls keep the addresses of these values and write to them after each readable
    // change. They are locals of the body and live longer than the window, which is closed at the
    // end.
    ZNT_tDateTime dv = Date(31, 11, 94), tv = Time(13, 5);
    uint16_t ds = 0, ts = 0;
    h.Do([&] {
      // The regional form is set in the working preferences before the controls are attached,
      // because attaching already writes the first text in that form. The program's default order
      // and clock would give other texts.
      PRF_tBlock* p = PRF_Working();
      p->date_order = 1;
      p->date_sep = '/';
      p->time_sep = ':';
      p->clock24 = 0;
      win = xvt::CreateWin(xvt::W_DOC, xvt::Rect{20, 20, 200, 400}, "Times", 0, SHL_State()->task, 0, xvt::kAllEvents,
                           &TimeEditWindow, 0);
      date = xvt::CreateControl(win, xvt::WC_EDIT, 1, xvt::Rect{10, 10, 34, 150}, "", 0);
      time = xvt::CreateControl(win, xvt::WC_EDIT, 2, xvt::Rect{50, 10, 74, 150}, "", 0);
      GUI_AttachTimeEdit(win, 1, 0x07, &dv, &ds, GUI_kAnyDay);
      GUI_AttachTimeEdit(win, 2, 0x58, &tv, &ts, 0);
      xvt::BringToFront(win);
    });
    EXPECT_EQ(xvt::GetTitle(date), "31/12/94");
    EXPECT_EQ(xvt::GetTitle(time), "01:05 pm");
    EXPECT_NE(GUI_FindTimeEdit(win, 1), nullptr);
    EXPECT_EQ(GUI_FindTimeEdit(win, 3), nullptr);

    // The steps run one after the other on the same two controls, and each begins with the text
    // the one before has left. Adding or moving a step changes what the following ones start from.
    struct Step {
      const char* what;
      xvt::WINDOW* focus;             // the control that gets the focus and the selection first
      int sel_start, sel_end;
      win::Script keys;
      const char* text;               // the control's text afterwards
      std::function<bool()> value;    // what the value holds afterwards
      int beeps;
    };
    const auto day_month_year = [&](int d, int m0, int y) { return dv.day == d && dv.month == m0 && dv.years == y; };
    // Selecting from 0 to 99 marks the whole text, as the end is past it. Typing is read after
    // each character, so "1:05 x" is accepted up to "1:05 ", taken as 1 in the morning, and only
    // the x is undone, with one beep.
    const Step steps[] = {
        {"typed 1/2/95 is 1 February 1995", &date, 0, 99, win::Script().Type("1/2/95"), "1/2/95",
         [&] { return day_month_year(1, 1, 95); }, 0},
        {"a year below 80 is this century's", &date, 0, 99, win::Script().Type("31/12/05"), "31/12/05",
         [&] { return day_month_year(31, 11, 105); }, 0},
        {"Up on day 31 gives 01", &date, 0, 0, win::Script().Key(win::VK_UP), "01/12/05",
         [&] { return day_month_year(1, 11, 105); }, 0},
        {"Down on day 01 gives 31", &date, 0, 0, win::Script().Key(win::VK_DOWN), "31/12/05",
         [&] { return day_month_year(31, 11, 105); }, 0},
        {"year 79 spun up is 1980", &date, 0, 99, win::Script().Type("31/12/79").Key(win::VK_UP), "31/12/80",
         [&] { return dv.years == 80; }, 0},
        {"year 80 spun down is 2079", &date, 6, 6, win::Script().Key(win::VK_DOWN), "31/12/79",
         [&] { return dv.years == 179; }, 0},
        {"\"*\" where the day allows it", &date, 0, 2, win::Script().Type("*"), "*/12/79",
         [&] { return (ds & GUI_kAnyDay) != 0 && dv.month == 11; }, 0},
        {"\"*\" in the month is undone with a beep", &date, 2, 4, win::Script().Type("*"), "*/12/79",
         [&] { return ds == GUI_kAnyDay && dv.month == 11; }, 1},
        {"1:05 P is 13:05", &time, 0, 99, win::Script().Type("1:05 P"), "1:05 P",
         [&] { return tv.hours == 13 && tv.minutes == 5; }, 0},
        {"1:05 x is undone to the last text that read", &time, 0, 99, win::Script().Type("1:05 x"), "1:05 ",
         [&] { return tv.hours == 1 && tv.minutes == 5 && !GUI_ItemEnabled(1181); }, 1},
        {"Up on the marker swaps it", &time, 5, 5, win::Script().Type("pm").Key(win::VK_UP), "1:05 am",
         [&] { return tv.hours == 1; }, 0},
    };
    for (const Step& s : steps) {
      // The log of beeps covers the whole session, so its size is noted before each step. A
      // refused character must beep exactly once, and an accepted one not at all.
      const size_t beeps = win::BeepLog().size();
      h.Do([&] {
        xvt::SetFocusWin(*s.focus);
        xvt::SetSelection(*s.focus, s.sel_start, s.sel_end);
      });
      // The step is constant and Wait adds to the script it is called on, so a copy is made. The
      // pause lets the console handle the last key before the text is read.
      win::Script keys = s.keys;
      StartSteps(keys.Wait(50));
      ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
      EXPECT_EQ(win::ScriptFailure(), "") << s.what;
      EXPECT_EQ(xvt::GetTitle(*s.focus), s.text) << s.what;
      EXPECT_TRUE(s.value()) << s.what;
      EXPECT_EQ(win::BeepLog().size() - beeps, static_cast<size_t>(s.beeps)) << s.what;
    }

    // Typing arms Undo; Undo takes the text (and the value) back, then offers Redo.
    h.Do([&] { xvt::SetSelection(time, 3, 4); });
    // The mark from 3 to 4 covers the 5 in "1:05 am", which the typed digit replaces. Text and
    // value change together, and the undo further down has to take back both.
    StartSteps(win::Script().Type("7").Wait(50));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_EQ(xvt::GetTitle(time), "1:07 am");
    EXPECT_EQ(tv.minutes, 7);
    EXPECT_EQ(GUI_ItemText(1181), "Undo typing");
    Command(1181);
    Pass(100);
    EXPECT_EQ(xvt::GetTitle(time), "1:05 am");
    EXPECT_EQ(tv.minutes, 5);
    EXPECT_EQ(GUI_ItemText(1181), "Redo typing");

    // Tab walks the fields of the control, then leaves it: the text shows the normal form again
    // and the next control gets its first field.
    h.Do([&] {
      xvt::SetFocusWin(time);
      xvt::SetSelection(time, 0, 1);
    });
    // In "1:07 am" and "1:05 am" alike the minutes lie at 2 to 4 and the marker at 5 to 7. The
    // text is still the one the person typed, without a leading zero, since it is put into its
    // normal form only when the focus leaves.
    const std::pair<int, int> fields[] = {{2, 4}, {5, 7}};
    for (const auto& f : fields) {
      StartSteps(win::Script().Type("\t").Wait(50));
      ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
      int a = -1, b = -1;
      xvt::GetSelection(time, &a, &b);
      EXPECT_EQ(xvt::GetFocusWin(), time);
      EXPECT_EQ(std::make_pair(a, b), f);
    }
    StartSteps(win::Script().Type("\t").Wait(50));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_EQ(xvt::GetFocusWin(), date) << "Tab past the last field leaves the control";
    EXPECT_EQ(xvt::GetTitle(time), "01:05 am") << "shown again in its normal form";
    const GUI_tTimeEditEntry* left = GUI_FindTimeEdit(win, 2);
    ASSERT_NE(left, nullptr);
    // The saved positions 5 and 7 are those in the short text. In the normal form, which is one
    // character longer, the marker lies at 6 to 8, so they describe the text as it was at the
    // moment of leaving.
    EXPECT_EQ(std::make_pair(int{left->saved_start}, int{left->saved_end}), std::make_pair(5, 7))
        << "the selection it had when it lost the focus is saved";
    EXPECT_EQ(xvt::GetTitle(date), "*/12/79") << "a \"*\" part is written back as \"*\"";
    int a = -1, b = -1;
    xvt::GetSelection(date, &a, &b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(0, 1)) << "the first field selected";

    // The spin arrows right of the date control: the upper one steps the year up, the lower
    // one down; the control keeps the focus and the marked year.
    win::POINT up{}, down{};
    h.Do([&] {
      xvt::SetSelection(date, 5, 7);
      const xvt::Rect r = GUI_SpinArea(win, 1);
      // Both points are two pixels in from the left edge. One is near the top of the area and the
      // other near its bottom, so they hit the upper and the lower arrow whatever the exact height
      // is.
      up = win::POINT{static_cast<int16_t>(r.left + 2), static_cast<int16_t>(r.top + 2)};
      down = win::POINT{static_cast<int16_t>(r.left + 2), static_cast<int16_t>(r.bottom - 3)};
      win::ClientToScreen(xvt::NativeHandle(win), &up);
      win::ClientToScreen(xvt::NativeHandle(win), &down);
    });
    StartSteps(win::Script().ClickAt(up.x, up.y).Wait(50));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_EQ(xvt::GetTitle(date), "*/12/80");
    EXPECT_EQ(dv.years, 80);
    StartSteps(win::Script().ClickAt(down.x, down.y).Wait(50));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    EXPECT_EQ(xvt::GetTitle(date), "*/12/79");
    EXPECT_EQ(dv.years, 179);
    EXPECT_EQ(xvt::GetFocusWin(), date);
    xvt::GetSelection(date, &a, &b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(5, 7));
    // The mouse is captured while an arrow is held down. If it were not released, later clicks
    // anywhere on the screen would still go to this window.
    EXPECT_EQ(win::GetCapture(), 0u) << "the capture is released";

    h.Do([&] { xvt::CloseWindow(win); });
    EXPECT_EQ(GUI_FindTimeEdit(win, 1), nullptr) << "a destroyed window's entries are gone";
  });
}


TEST(KvAdmin, HelpWithAMissingFileAndItsContexts) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    const std::string path = GUI_HelpPath();
    EXPECT_NE(path.find("\\kvadmin.hlp"), std::string::npos) << path;
    const size_t calls = win::WinHelpLog().size();
    const win::Script s = win::Script().Wait(100).Answer("OK");
    StartSteps(s);
    // With the file missing the program itself shows a message that names the place it looked in.
    // The number of WinHelp calls is compared afterwards, because Windows' own help program would
    // otherwise come up with an error of its own.
    h.Do([] { GUI_ShowHelp(0); });
    Answered(s);
    EXPECT_EQ(LastBox(), "Help file not in " + path +
                             ". Be sure that your current working directory (Properties) is set to the same "
                             "directory as the Administrator.");
    EXPECT_EQ(win::WinHelpLog().size(), calls) << "no WinHelp without the file";
    PutHelpFile(c);
    const size_t boxes = Boxes().size();
    struct Case {
      int32_t context;
      win::UINT command;
      win::DWORD data;
    };
    // Both 0 and -1 mean that there is no particular subject, and the contents are shown. Any
    // other number is passed on as it is: 0xC007 must arrive as 0xC007 and not with its upper bits
    // filled from a 16-bit sign.
    for (const Case& k : {Case{0, win::HELP_CONTENTS, 0}, Case{-1, win::HELP_CONTENTS, 0},
                          Case{0xC007, win::HELP_CONTEXT, 0xC007}}) {
      h.Do([&] { GUI_ShowHelp(k.context); });
      ASSERT_FALSE(win::WinHelpLog().empty());
      EXPECT_EQ(win::WinHelpLog().back().file, path);
      EXPECT_EQ(win::WinHelpLog().back().command, k.command) << k.context;
      EXPECT_EQ(win::WinHelpLog().back().data, k.data) << k.context;
    }
    EXPECT_EQ(Boxes().size(), boxes);
  });
}


TEST(KvAdminBars, ProgressBarShareAndText) {
  struct Case {
    int width;
    long count;
    int percent, start, end;
    bool as_percent;
    const char* text;
    int done;
  };
  // The percentage is first taken as a share of its span and then as a share of the width: 25 of a
  // span of 50 is half, and half of 200 pixels is 100. The count changes only the text; the length
  // of the bar comes from the percentage in either case.
  const Case cases[] = {
      {100, 0, 50, 0, 100, true, "50%", 50},
      {100, 0, 150, 0, 100, true, "100%", 100},   // clamped
      {100, 0, -5, 0, 100, true, "0%", 0},
      {200, 0, 25, 0, 50, true, "50%", 100},      // a share of another span
      {100, 0, 50, 10, 10, true, "50%", 50},      // no span: counted as 100
      {100, 42, 50, 0, 100, false, "42", 50},
      {100, -3, 50, 0, 100, false, "0", 50},
  };
  for (const Case& c : cases) {
    const GUI_tProgress p = GUI_ProgressParts(c.width, c.count, c.percent, c.start, c.end, c.as_percent);
    EXPECT_EQ(p.text, c.text) << c.percent << " of " << c.start << "-" << c.end;
    EXPECT_EQ(p.done_width, c.done) << c.percent << " of " << c.start << "-" << c.end;
  }
}

TEST(KvAdmin, ProgressBarDrawsItsHalves) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    std::vector<win::COLORREF> left, right;
    h.Do([&] {
      struct Bar {
        static long H(xvt::WINDOW w, xvt::Event* ev) {
          if (ev->type == xvt::E_UPDATE)
            GUI_DrawProgressBar(w, xvt::Rect{10, 10, 30, 110}, 0, 50, 0, 100, true, 0x0000FF, 0xFFFFFF);
          return 0;
        }
      };
      const xvt::WINDOW w = xvt::CreateWin(xvt::W_DOC, xvt::Rect{100, 100, 200, 300}, "Bar", 0, GUI_Workspace(), 0,
                                           xvt::kAllEvents, &Bar::H, 0);
      xvt::Invalidate(w, nullptr);
      // The painting is forced here, so the pixels can be read in the next lines. Without it the
      // window would wait for its next turn and still show its empty background.
      xvt::UpdateNow(w);
      const win::HDC dc = win::GetDC(xvt::NativeHandle(w));
      // The bar runs from x = 10 to 110, so half of it ends at 60. The samples lie on both sides
      // close to that edge, at 58 and 62, and near the two ends. The row y = 12 is just below the
      // bar's upper edge at 10.
      for (int x : {12, 30, 58}) left.push_back(win::GetPixel(dc, x, 12));
      for (int x : {62, 90, 108}) right.push_back(win::GetPixel(dc, x, 12));
      win::ReleaseDC(xvt::NativeHandle(w), dc);
      xvt::CloseWindow(w);
    });
    // Only the lower three bytes hold the colour, so the top byte is masked on both sides. The
    // expected value goes through the same conversion as the drawing, since the toolkit and
    // Windows need not order the bytes alike.
    for (win::COLORREF p : left) EXPECT_EQ(p & 0xFFFFFF, xvt::NativeColor(0x0000FF) & 0xFFFFFF) << "the done half";
    for (win::COLORREF p : right) EXPECT_EQ(p & 0xFFFFFF, xvt::NativeColor(0xFFFFFF) & 0xFFFFFF) << "the rest";
  });
}


TEST(KvAdmin, AnAttachDialogThatCannotBeMadeEndsTheStartUpUnderTitle69) {
  fault::Plan dialog;
  // The first dialog made after arming is the Attach dialog of the start-up, so nth = 1 hits it.
  // The case differs from a missing server, after which the console stays up: without a dialog the
  // start counts as failed.
  dialog.sites = fault::Bit(fault::Site::kGuiDialog);
  dialog.nth = 1;
  Console c;
  c.run = "";
  c.Run([&] {
    fault::Arm(dialog);
    StartSteps(win::Script().Wait(100).Answer("OK"));
    InTask([&] { win::WinExec(kExe, win::SW_SHOWNORMAL); });
    EXPECT_TRUE(Ended());
    fault::Disarm();
    const auto ours = BoxesCaptioned("Kestrova KV");
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0].text.rfind("Administrator initialization failed:  ", 0), 0u) << ours[0].text;
    EXPECT_NE(ours[0].text.find("(0B45h)"), std::string::npos) << ours[0].text;
    EXPECT_FALSE(PCP_IsRegistered());
  });
}


// A list's row step and margin follow the height of the font in three steps.
TEST(KvAdminDraw, ListMetricsByFontHeight) {
  struct Case {
    int leading, ascent, descent;
    int line, row, step, margin;
  };
  // The line height is the sum of the three parts: 3 + 13 + 4 = 20. The row step and margin depend
  // on ascent and descent alone: 17 pixels give 29 and 4, 16 give 24 and 3, and less gives 19 and
  // 2. The leading plays no part in that choice.
  const Case cases[] = {
      {3, 13, 4, 20, 13, 29, 4},   // 17 pixels and more
      {2, 12, 4, 18, 12, 24, 3},   // 16
      {2, 11, 4, 17, 11, 19, 2},   // 15
      {0, 8, 2, 10, 8, 19, 2},     // the row height is at least 8
  };
  for (const Case& c : cases) {
    const GUI_tListMetrics m = GUI_ListMetricsOf(c.leading, c.ascent, c.descent);
    EXPECT_EQ(m.line_height, c.line) << c.ascent + c.descent;
    EXPECT_EQ(m.row_height, c.row) << c.ascent + c.descent;
    EXPECT_EQ(m.row_step, c.step) << c.ascent + c.descent;
    EXPECT_EQ(m.margin, c.margin) << c.ascent + c.descent;
  }
}

// Selecting a list entry by its OEM text, a combo box with an edit field taking the text, a
// drop-down fitted to its entries (at most 15), the focused control of a combo box's edit, and
// a child's client rectangle in the workspace's coordinates.
TEST(KvAdminDraw, ListWrappersAndWindowGeometry) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    // The literal is split because the D would otherwise be read as a third hex digit of the
    // escape. Character 0x84 is an umlaut in the OEM set and something else in the ANSI set, so a
    // missing conversion shows.
    const char oem[] = "M\x84" "DCHEN";
    xvt::WINDOW win = 0, list = 0, edit_combo = 0, drop = 0;
    // The starting values differ from the expected results: -2 is neither an index nor the -1 for
    // "not found", and the two flags begin with the opposite of what is expected. A call that did
    // nothing would thus be noticed.
    int found = -2, missing = -2, selected = -1, height = 0, want = 0;
    bool no_match = true, combo_set = false;
    std::string combo_text;
    xvt::WINDOW focused = 0;
    xvt::Rect in_parent{}, outer{};
    h.Do([&] {
      win = xvt::CreateWin(xvt::W_DOC, xvt::Rect{30, 40, 300, 400}, "Lists", 0, SHL_State()->task, 0, xvt::kAllEvents,
                           &Forwarding, 0);
      list = xvt::CreateControl(win, xvt::WC_LBOX, 1, xvt::Rect{5, 5, 100, 150}, "", 0);
      edit_combo = xvt::CreateControl(win, xvt::WC_LISTEDIT, 2, xvt::Rect{5, 160, 100, 300}, "", 0);
      drop = xvt::CreateControl(win, xvt::WC_LISTBUTTON, 3, xvt::Rect{110, 5, 130, 150}, "", 0);
      // Both entries are added at the end, so the text with the umlaut has index 1. The last
      // argument false says that the text is given in the OEM set and has to be converted if the
      // list's font wants the other one.
      GUI_ListAdd(list, -1, "ZURICH", false);
      GUI_ListAdd(list, -1, oem, false);
      found = GUI_FindListText(list, oem);
      missing = GUI_FindListText(list, "MUNICH");
      no_match = GUI_SelectListText(list, "MUNICH");
      GUI_SelectListText(list, oem);
      selected = xvt::ListFirstSelected(list);
      combo_set = GUI_SelectListText(edit_combo, "NEW ENTRY");
      combo_text = xvt::GetTitle(edit_combo);
      for (int i = 0; i < 20; ++i) GUI_ListAdd(drop, -1, "entry", false);
      GUI_FitListHeight(win, 3);
      // A drop-down keeps its closed height; the fitted height is the one it has dropped.
      win::RECT r{};
      win::SendMessage(xvt::NativeHandle(drop), win::CB_GETDROPPEDCONTROLRECT, 0,
                       static_cast<win::LPARAM>(win::FarPtrFrom(&r)));
      height = r.bottom - r.top;
      int leading = 0, ascent = 0, descent = 0;
      GUI_GetFontMetrics(drop, &leading, &ascent, &descent);
      const GUI_tListMetrics m = GUI_ListMetricsOf(leading, ascent, descent);
      // The height is that of the closed part, step and margin, plus 15 rows, although there are
      // 20 entries. With a leading of 2, an ascent of 11 and a descent of 4 this gives 19 + 2 + 15
      // * (2 + 11 + 4) = 276.
      want = m.row_step + m.margin + 15 * (m.margin + ascent + descent);
      xvt::SetFocusWin(edit_combo);
      focused = GUI_FocusedControl(win);
      // A borderless pane: its client rectangle is where it lies in its parent.
      const xvt::WINDOW pane = xvt::CreateWin(xvt::W_NOBORDER, xvt::Rect{140, 20, 200, 220}, "", 0, win, 0, 0, nullptr, 0);
      in_parent = GUI_GetClientRectInParent(pane);
      outer = xvt::GetOuterRect(pane);
    });
    EXPECT_EQ(found, 1) << "the entry reads back in the OEM set";
    EXPECT_EQ(missing, -1);
    EXPECT_FALSE(no_match);
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(combo_set);
    EXPECT_EQ(combo_text, "NEW ENTRY");
    EXPECT_EQ(height, want) << "fifteen rows of twenty";
    EXPECT_EQ(focused, edit_combo) << "a combo box's edit field counts as the combo box";
    EXPECT_EQ(in_parent.top, outer.top);
    EXPECT_EQ(in_parent.left, outer.left);
    EXPECT_EQ(in_parent.bottom, outer.bottom);
    EXPECT_EQ(in_parent.right, outer.right);
    h.Do([&] { xvt::CloseWindow(win); });
  });
}

// Rectangles hold 16-bit numbers, and a computed int in braces would not be accepted without a
// cast. This keeps the tables and loops below readable.
int16_t S(int v) { return static_cast<int16_t>(v); }

// The control helpers on a window of three radio buttons (1-3), a check box (4), two push
// buttons (5, 6), a list (7) and two labels (8, 9).
TEST(KvAdminDraw, ControlHelpers) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    xvt::WINDOW win = 0;
    h.Do([&] {
      win = xvt::CreateWin(xvt::W_DOC, xvt::Rect{30, 40, 300, 400}, "Helpers", 0, SHL_State()->task, 0,
                           xvt::kAllEvents, &Forwarding, 0);
      for (int id = 1; id <= 3; ++id)
        xvt::CreateControl(win, xvt::WC_RADIOBUTTON, id, xvt::Rect{S(10 * id), 5, S(10 * id + 9), 80}, "r", 0);
      xvt::CreateControl(win, xvt::WC_CHECKBOX, 4, xvt::Rect{50, 5, 60, 80}, "c", 0);
      xvt::CreateControl(win, xvt::WC_PUSHBUTTON, 5, xvt::Rect{70, 5, 90, 80}, "OK", 0);
      xvt::CreateControl(win, xvt::WC_PUSHBUTTON, 6, xvt::Rect{70, 90, 90, 170}, "Cancel", 0);
      const xvt::WINDOW list = xvt::CreateControl(win, xvt::WC_LBOX, 7, xvt::Rect{100, 5, 160, 150}, "", 0);
      for (const char* e : {"a", "b", "c"}) xvt::ListAdd(list, -1, e);
      xvt::CreateControl(win, xvt::WC_TEXT, 8, xvt::Rect{170, 5, 190, 150}, "label", 0);
      xvt::CreateControl(win, xvt::WC_TEXT, 9, xvt::Rect{200, 5, 240, 150}, "label", 0);
    });
    // This gives the number of the first checked button, or 0 for none. A group that kept an old
    // button checked beside the new one would show up whenever the old one has the lower number.
    const auto checked = [&] {
      for (int id = 1; id <= 3; ++id)
        if (xvt::IsChecked(xvt::GetControl(win, id))) return id;
      return 0;
    };
    struct Radio {
      int index;
      bool force;
      int current;
      int want;
    };
    // The index counts from 0 while the controls are numbered from 1, so index 1 means control 2.
    // The rows run in order on the same group, and the last one expects the 2 left by the row
    // before, because its index is outside the group.
    const Radio radios[] = {
        {0, false, 0, 1},    // no current control: the index
        {2, false, 2, 2},    // the current control, the index not forced
        {0, true, 3, 1},     // a forced index wins
        {1, false, 9, 2},    // a current id outside the group: the index
        {7, true, 0, 2},     // an index outside the group changes nothing
    };
    for (const Radio& r : radios) {
      h.Do([&] { GUI_CheckRadioGroup(win, 1, 3, r.index, r.force, r.current); });
      EXPECT_EQ(checked(), r.want) << r.index << " " << r.force << " " << r.current;
    }
    bool box = false, enabled = true, shown = true;
    int selected = -2, none = -2, def = 0;
    xvt::WINDOW focus = 0;
    h.Do([&] {
      GUI_SetCheckBox(win, 4, true);
      box = xvt::IsChecked(xvt::GetControl(win, 4));
      GUI_EnableControl(win, 4, false);
      enabled = win::IsWindowEnabled(xvt::NativeHandle(xvt::GetControl(win, 4)));
      GUI_ShowControl(win, 4, false);
      shown = win::IsWindowVisible(xvt::NativeHandle(xvt::GetControl(win, 4)));
      GUI_ListSelectIndex(win, 7, 2);
      selected = xvt::ListFirstSelected(xvt::GetControl(win, 7));
      GUI_ListSelectIndex(win, 7, -1);
      none = xvt::ListFirstSelected(xvt::GetControl(win, 7));
      // The two calls are checked by different signs: setting the default button also gives it the
      // focus, read here, while moving it is seen in the window's default number afterwards.
      GUI_SetDefaultButton(win, 5);
      focus = xvt::GetFocusWin();
      GUI_MoveDefaultButton(win, 5, 6);
      def = xvt::GetDefaultId(win);
      GUI_SetCheckBox(win, 99, true);   // missing controls: nothing
      GUI_MoveControl(win, GUI_kMoveAway, 99, 0);
    });
    EXPECT_TRUE(box);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(shown);
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(focus, xvt::GetControl(win, 5));
    EXPECT_EQ(def, 6);

    struct Move {
      int mode, id, value;
      xvt::Rect want;
    };
    // Rectangles are top, left, bottom, right, and each row starts where the last one left the
    // control. Control 9 is 40 high and keeps that when put at the place of 8: 175 to 215. Its
    // bottom then becomes 175 + 70 = 245, as control 5 begins at 70. Moving away takes 4000 from
    // each edge.
    const Move moves[] = {
        {GUI_kMoveRight, 8, 15, xvt::Rect{170, 20, 190, 165}},
        {GUI_kMoveDown, 8, 5, xvt::Rect{175, 20, 195, 165}},
        {GUI_kMoveOnto, 9, 8, xvt::Rect{175, 20, 215, 165}},     // its own size at the other's place
        {GUI_kMoveBottom, 9, 5, xvt::Rect{175, 20, 245, 165}},   // bottom = top + the top of control 5
        {GUI_kMoveAway, 8, 0, xvt::Rect{-3825, -3980, -3805, -3835}},
    };
    for (const Move& m : moves) {
      xvt::Rect got{};
      h.Do([&] {
        GUI_MoveControl(win, m.mode, m.id, m.value);
        got = xvt::GetOuterRect(xvt::GetControl(win, m.id));
      });
      // The four edges are compared as one tuple, so a failure prints them together. Which edge is
      // wrong tells whether the move, the size or the mode was at fault.
      EXPECT_EQ(std::make_tuple(got.top, got.left, got.bottom, got.right),
                std::make_tuple(m.want.top, m.want.left, m.want.bottom, m.want.right))
          << "mode " << m.mode;
    }
    EXPECT_FALSE(win::IsWindowEnabled(xvt::NativeHandle(xvt::GetControl(win, 8)))) << "moved away is disabled";

    // The small font on the labels: Arial, the third control as high as the second; deleted
    // as the window goes.
    std::string face;
    int third_height = 0, second_height = 0;
    GUI_tSmallFont f;
    h.Do([&] {
      // The numbers after the window are three controls, with 0 for none. The third takes its
      // height from the second: control 9 had grown to 70 and must now be 20, as control 5 is.
      f = GUI_CreateSmallFont(win, 0, 5, 9);
      face = xvt::FontFace(xvt::GetWinFont(xvt::GetControl(win, 9)));
      const xvt::Rect a = xvt::GetOuterRect(xvt::GetControl(win, 5)), b = xvt::GetOuterRect(xvt::GetControl(win, 9));
      second_height = a.bottom - a.top;
      third_height = b.bottom - b.top;
    });
    EXPECT_EQ(face, "Arial");
    EXPECT_EQ(third_height, second_height);
    EXPECT_EQ(xvt::GetWinFont(win), f.font);
    h.Do([&] {
      xvt::CloseWindow(win);
      // The font is deleted after the window has gone, since until then the controls still draw
      // with it. The record is set to 0 as well, so that a second call has nothing to delete.
      GUI_DeleteFont(win, &f);
    });
    EXPECT_EQ(f.font, 0u);
  });
}

TEST(KvAdmin, ControlTextsInTheSetOfTheirFont) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up(true));
    Helper h;
    const char oem[] = "M\x84" "DCHEN";   // an OEM umlaut
    std::string raw_list, raw_field, back_list, back_field, back_ansi, missing = "x";
    bool field_oem = false, list_oem = true;
    h.Do([&] {
      const xvt::WINDOW d = ATT_Dialog();
      const xvt::WINDOW list = xvt::GetControl(d, 5), field = xvt::GetControl(d, 9);
      field_oem = GUI_IsOemControl(field);
      list_oem = GUI_IsOemControl(list);
      // The same text goes into a list with an ANSI font and into a field with an OEM one. Only
      // the list needs a conversion, on the way in and again on the way out, and the caller does
      // not have to know which is which.
      GUI_ListAdd(list, -1, oem, false);
      const int last = xvt::ListCount(list) - 1;
      raw_list = xvt::ListGet(list, last);
      char buf[64];
      // The last argument chooses the set in which the text is handed back: false gives the OEM
      // form and true leaves the ANSI form the list holds. The raw text read above serves as the
      // comparison for the second.
      GUI_ListGetItem(list, last, buf, sizeof buf, false);
      back_list = buf;
      GUI_ListGetItem(list, last, buf, sizeof buf, true);
      back_ansi = buf;
      GUI_SetControlText(d, 9, oem);
      raw_field = xvt::GetTitle(field);
      GUI_GetControlText(d, 9, buf, sizeof buf);
      back_field = buf;
      GUI_SetControlText(d, 9, "");
      // The dialog has no control 77. The buffer still holds the text from the call before, so an
      // empty result proves that it was cleared and not just left alone.
      GUI_GetControlText(d, 77, buf, sizeof buf);
      missing = buf;
    });
    EXPECT_TRUE(field_oem) << "the password field has the OEM fixed font";
    EXPECT_FALSE(list_oem);
    EXPECT_NE(raw_list, oem) << "an ANSI list holds the ANSI form";
    EXPECT_EQ(back_list, oem) << "and gives the OEM text back";
    EXPECT_EQ(back_ansi, raw_list);
    EXPECT_EQ(raw_field, oem) << "an OEM control holds the text unchanged";
    EXPECT_EQ(back_field, oem);
    EXPECT_EQ(missing, "") << "a missing control reads as empty";
  });
}


// Keys driven into the Attach dialog: Tab and back-Tab walk its tab stops by id and wrap, a
// mnemonic on a label moves to the control after it, Esc presses Cancel while a list has the focus.
TEST(KvAdminKeys, TabMnemonicsAndEscInTheAttachDialog) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up(true));
    const xvt::WINDOW d = ATT_Dialog();
    ASSERT_NE(d, 0u);
    // The focus is compared by control number, which is also the order in which Tab walks: 1, 2,
    // 3, 5, 7, 9 and round again. Numbers 4, 6 and 8 do not take the focus.
    const auto focused = [&] { return xvt::ControlId(xvt::GetFocusWin()); };
    ASSERT_EQ(focused(), 9) << "the password field has the focus";
    struct Step {
      const char* what;
      win::Script keys;
      int focus;
    };
    // Each step starts from where the last one ended. The letter a works as a mnemonic while a
    // button has the focus, but in a list the letters belong to the list, so p does not move away
    // from 7. That is why the next step continues from there with Tab.
    const Step steps[] = {
        {"Tab from the last field reaches OK", win::Script().Key(win::VK_TAB), 1},
        {"Tab to Cancel", win::Script().Key(win::VK_TAB), 2},
        {"Tab to Help", win::Script().Key(win::VK_TAB), 3},
        {"Tab wraps past the labels to the first list", win::Script().Key(win::VK_TAB), 5},
        {"back-Tab wraps back to Help", win::Script().Key(win::VK_TAB, false, true), 3},
        {"a label's mnemonic focuses the control after it", win::Script().Type("a"), 7},
        {"a letter with a list focused stays with the list", win::Script().Type("p"), 7},
        {"Tab past a label into the password field", win::Script().Key(win::VK_TAB), 9},
    };
    for (const Step& s : steps) {
      win::Script keys = s.keys;
      StartSteps(keys.Wait(50));   // the console takes the last key before the check
      ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
      EXPECT_EQ(focused(), s.focus) << s.what;
    }
    // From the password field two steps back lead over 7 to 5. The point is to have a list focused
    // when Esc comes, since a list might have taken that key for itself.
    StartSteps(win::Script().Key(win::VK_TAB, false, true).Key(win::VK_TAB, false, true).Wait(50));
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
    ASSERT_EQ(focused(), 5) << "back to the server list";
    StartSteps(win::Script().Key(win::VK_ESCAPE));
    EXPECT_TRUE(win::WaitFromOutside([] { return ATT_Dialog() == 0 && win::ScriptFinished(); }, sim::Sec(60)))
        << "Esc presses Cancel with the list focused";
    EXPECT_FALSE(SHL_IsAttached());
  });
}


thread_local std::vector<std::pair<xvt::WINDOW, long>> t_commands;
long PaneWindow(xvt::WINDOW w, xvt::Event* ev) {
  // The key event goes to the console's own handler, which finds the next field or leaves the
  // pane. A pane without this line would not react to Tab at all, because it is a plain window and
  // not a dialog.
  if (ev->type == xvt::E_CHAR) GUI_HandleKey(w, ev);
  // The bound command is recorded; the others go on to the dispatcher as a console window's do.
  if (ev->type == xvt::E_COMMAND && ev->tag == 1188) t_commands.emplace_back(w, ev->tag);
  else if (ev->type == xvt::E_COMMAND) SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control);
  return 0;
}

// A pane (two edit fields) inside a window: Tab past its ends leaves the pane, for the parent
// or, with 0x0200, for the window the parent names; a pane's bound control fires its command
// at a target of the same top-level window only; Window > Next brings the back window forward.
TEST(KvAdminKeys, PanesTabOutPaneCommandsAndWindowNext) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    xvt::WINDOW outer = 0, pane = 0, other = 0, first = 0, last = 0;
    h.Do([&] {
      outer = xvt::CreateWin(xvt::W_DOC, xvt::Rect{10, 10, 200, 300}, "Outer", 0, SHL_State()->task, 0, xvt::kAllEvents,
                             &PaneWindow, 0);
      pane = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{10, 10, 100, 250}, "", 0, outer, 0, xvt::kAllEvents, &PaneWindow, 0);
      first = xvt::CreateControl(pane, xvt::WC_EDIT, 1, xvt::Rect{5, 5, 25, 100}, "one", 0);
      last = xvt::CreateControl(pane, xvt::WC_EDIT, 2, xvt::Rect{30, 5, 50, 100}, "two", 0);
      other = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{110, 10, 180, 250}, "", 0, outer, 0, xvt::kAllEvents, &PaneWindow, 0);
      GUI_RegisterWindow(outer, "Outer", GUI_kClosable);
      GUI_RegisterWindow(pane, nullptr, GUI_kTabToParent);
      // The outer window names a target for leaving forwards and none, 0, for leaving backwards.
      // The table below needs the difference: in one direction the named window gets the focus and
      // in the other the parent itself.
      GUI_SetFocusTargets(outer, other, 0);
    });
    struct Step {
      const char* what;
      uint16_t flags;
      xvt::WINDOW* from;
      const char* keys;
      xvt::WINDOW* focus;
    };
    const Step steps[] = {
        {"Tab inside the pane", GUI_kTabToParent, &first, "\t", &last},
        {"Tab past the last field: the parent", GUI_kTabToParent, &last, "\t", &outer},
        {"with 0x0200 the window the parent names", GUI_kTabToParent | GUI_kParentNamesFocus, &last, "\t", &other},
        {"none named backwards: the parent", GUI_kTabToParent | GUI_kParentNamesFocus, &first, "\x0f", &outer},
        {"without 0x0100 Tab wraps", 0, &last, "\t", &first},
    };
    for (const Step& s : steps) {
      h.Do([&] {
        // The flags belong to the entry and are given when it is made, so the pane is taken out
        // and registered again for each row. The focus is set after that, on the field from which
        // the step starts.
        GUI_UnregisterWindow(pane);
        GUI_RegisterWindow(pane, nullptr, s.flags);
        xvt::SetFocusWin(*s.from);
      });
      // "\x0f" stands for back-Tab: Shift held over a Tab.
      win::Script keys = s.keys[0] == '\x0f' ? win::Script().KeyDown(win::VK_SHIFT).Type("\t").KeyUp(win::VK_SHIFT)
                                              : win::Script().Type(s.keys);
      StartSteps(keys.Wait(50));
      ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(60)));
      EXPECT_EQ(xvt::GetFocusWin(), *s.focus) << s.what;
    }

    // Pane commands: a target in the pane's own top-level window gets the bound command; one
    // in another top-level window gets nothing; an unbound control fires nothing.
    xvt::WINDOW elsewhere = 0;
    t_commands.clear();
    h.Do([&] {
      elsewhere = xvt::CreateWin(xvt::W_DOC, xvt::Rect{220, 10, 300, 300}, "Elsewhere", 0, SHL_State()->task, 0,
                                 xvt::kAllEvents, &PaneWindow, 0);
      GUI_RegisterWindow(elsewhere, "Elsewhere", GUI_kClosable);
      // The binding is from control 1 of the pane to command 1188. Of the three calls that follow
      // only the first meets both conditions: a bound control, and a target below the same
      // top-level window.
      GUI_BindPaneCommand(pane, 1, 1188);
      GUI_FirePaneCommand(pane, 1, other);
      GUI_FirePaneCommand(pane, 1, elsewhere);
      GUI_FirePaneCommand(pane, 2, other);
    });
    EXPECT_EQ(t_commands, (std::vector<std::pair<xvt::WINDOW, long>>{{other, 1188}}));

    // Window > Next: the window at the back of the activation list comes to the front.
    h.Do([&] { GUI_UnregisterWindow(pane); });
    const std::vector<xvt::WINDOW> before = GUI_RegisteredWindows();
    ASSERT_GE(before.size(), 2u);
    xvt::WINDOW back = 0;
    // The loop keeps overwriting the variable, so it ends with the last window in the list that is
    // not a background one. This is the window that has gone longest without being activated.
    for (xvt::WINDOW w : before)
      if (!(GUI_EntryFlags(w) & GUI_kBackground)) back = w;
    ASSERT_NE(back, GUI_HeadWindow());
    Command(1223);
    Pass(100);
    EXPECT_EQ(GUI_HeadWindow(), back);

    // The entries live in the helper task's memory: gone before the task ends.
    h.Do([&] {
      // The order is from the inside out: first the focus targets and the bound command, then the
      // entries, and the windows last. Closing a window while an entry still names it would leave
      // the list pointing at something that no longer exists.
      GUI_SetFocusTargets(outer, 0, 0);
      GUI_UnbindPaneCommands(pane, 0);
      GUI_UnregisterWindow(elsewhere);
      GUI_UnregisterWindow(outer);
      xvt::CloseWindow(elsewhere);
      xvt::CloseWindow(outer);
    });
  });
}

// The About box takes Enter as its default button and Esc as closing it.
TEST(KvAdminKeys, EnterAndEscCloseTheAboutBox) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    // The box is opened anew for each key, as the first key has closed it. The handle is taken
    // while it is open, because afterwards it is needed to ask whether an entry for that window is
    // still registered.
    for (const win::WORD key : {win::VK_RETURN, win::VK_ESCAPE}) {
      Command(1244);
      ASSERT_TRUE(win::WaitFromOutside([] { return SHL_AboutBox() != 0; }, sim::Sec(30)));
      const xvt::WINDOW about = SHL_AboutBox();
      StartSteps(win::Script().Key(key).Wait(50));
      EXPECT_TRUE(win::WaitFromOutside([] { return SHL_AboutBox() == 0; }, sim::Sec(30))) << "key " << key;
      // Closing must also take the box off the list of registered windows. An entry left behind
      // would keep Attach refusing, as it does while other windows are open.
      EXPECT_FALSE(GUI_IsRegistered(about));
    }
  });
}

}  // namespace
}  // namespace kvadmin
