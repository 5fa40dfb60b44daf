// The clipboard: opening by one window at a time, ownership and WM_DESTROYCLIPBOARD, data that
// outlives its task, the text formats standing for each other, delayed rendering; the edit
// control's cut, copy, paste and clear by message and by key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win16/clipboard.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/memory.h"
#include "platform/win16/script.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

// Records live in plain globals: the window procedures run on the machine's thread.
std::vector<std::string>* t_log = nullptr;
void Log(const std::string& s) {
  if (t_log) t_log->push_back(s);
}

HGLOBAL TextBlock(const std::string& text, UINT flags = GMEM_MOVEABLE) {
  const HGLOBAL h = GlobalAlloc(flags, static_cast<DWORD>(text.size() + 1));
  std::memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
  GlobalUnlock(h);
  return h;
}

// The clipboard's text in `format` as the calling task reads it ("<none>" when it has none).
std::string ReadText(HWND opener, UINT format = CF_TEXT) {
  if (!OpenClipboard(opener)) return "<not opened>";
  std::string out = "<none>";
  if (const HANDLE h = GetClipboardData(format)) {
    out = static_cast<const char*>(GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

void WriteText(HWND opener, const std::string& text) {
  ASSERT_TRUE(OpenClipboard(opener));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, TextBlock(text));
  CloseClipboard();
}

std::string Tag(HWND h) {
  char title[32];
  GetWindowText(h, title, sizeof title);
  return title;
}

// A clipboard owner: logs what the clipboard asks and renders what it promised.
LRESULT OwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROYCLIPBOARD: Log(Tag(h) + " destroyclipboard"); return 0;
    case WM_RENDERFORMAT:
      Log(Tag(h) + " renderformat " + std::to_string(wp));
      SetClipboardData(wp, TextBlock("rendered by " + Tag(h)));
      return 0;
    case WM_RENDERALLFORMATS:
      Log(Tag(h) + " renderallformats");
      if (Tag(h) != "w3") SetClipboardData(CF_TEXT, TextBlock("last of " + Tag(h)));
      return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

TEST(Clipboard, OneOpenerOwnershipAndTextThatOutlivesItsTask) {
  std::vector<std::string> log;
  t_log = &log;
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("CLIPOWNER", OwnerProc);
    RunAsTask([&] {
      const HWND a1 = CreateWindow("CLIPOWNER", "a1", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 0, nullptr);
      const HWND a2 = CreateWindow("CLIPOWNER", "a2", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 0, nullptr);
      EXPECT_FALSE(EmptyClipboard());   // not open
      EXPECT_EQ(SetClipboardData(CF_TEXT, TextBlock("x")), 0);
      EXPECT_FALSE(CloseClipboard());
      ASSERT_TRUE(OpenClipboard(a1));
      EXPECT_FALSE(OpenClipboard(a2));   // a1 has it open
      EXPECT_EQ(GetOpenClipboardWindow(), a1);
      EXPECT_TRUE(EmptyClipboard());     // no owner yet: nobody is told
      EXPECT_EQ(GetClipboardOwner(), a1);
      const HGLOBAL first = TextBlock("first");
      EXPECT_EQ(SetClipboardData(CF_TEXT, first), first);
      EXPECT_TRUE(CloseClipboard());
      EXPECT_FALSE(CloseClipboard());
      EXPECT_EQ(GetOpenClipboardWindow(), 0);
      EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));   // without opening
      EXPECT_EQ(GetClipboardData(CF_TEXT), 0);              // reading needs it open

      ASSERT_TRUE(OpenClipboard(a2));
      EXPECT_TRUE(EmptyClipboard());     // a1 loses it: WM_DESTROYCLIPBOARD, its data freed
      EXPECT_EQ(GlobalSize(first), 0u);
      EXPECT_EQ(InvalidHandleCalls(), std::vector<std::string>{testing::InvalidHandleLine("GlobalSize", "HGLOBAL", first)});
      ClearInvalidHandleCalls();
      EXPECT_EQ(GetClipboardOwner(), a2);
      SetClipboardData(CF_TEXT, TextBlock("caf\xE9"));   // a block of this task's own
      CloseClipboard();
    });
    EXPECT_EQ(GetClipboardOwner(), 0);   // its windows went with the task
    RunAsTask([&] {
      EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
      EXPECT_TRUE(IsClipboardFormatAvailable(CF_OEMTEXT));   // made from CF_TEXT when asked
      EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
      EXPECT_EQ(ReadText(0), "caf\xE9");
      EXPECT_EQ(ReadText(0, CF_OEMTEXT), "caf\x82");   // code page 437's e acute
      EXPECT_EQ(ReadText(0, CF_BITMAP), "<none>");
      // Opened and left open: the clipboard closes when the task ends.
      EXPECT_TRUE(OpenClipboard(0));
    });
    RunAsTask([&] { EXPECT_TRUE(OpenClipboard(0)); EXPECT_TRUE(CloseClipboard()); });
  });
  t_log = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"a1 destroyclipboard"}));
}

TEST(Clipboard, PromisedDataIsRenderedWhenAskedOrWhenItsOwnerGoes) {
  std::vector<std::string> log;
  std::vector<std::string> read;
  t_log = &log;
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("CLIPOWNER", OwnerProc);
    RunAsTask([&] {
      const HWND w1 = CreateWindow("CLIPOWNER", "w1", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 0, nullptr);
      const HWND w2 = CreateWindow("CLIPOWNER", "w2", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 0, nullptr);
      const HWND w3 = CreateWindow("CLIPOWNER", "w3", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 0, nullptr);
      ASSERT_TRUE(OpenClipboard(w1));
      EmptyClipboard();
      SetClipboardData(CF_TEXT, 0);
      CloseClipboard();
      EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
      read.push_back(ReadText(w2));   // the owner renders now
      read.push_back(ReadText(w2));   // and only once
      ASSERT_TRUE(OpenClipboard(w1));
      EmptyClipboard();
      SetClipboardData(CF_TEXT, 0);
      CloseClipboard();
      DestroyWindow(w1);               // renders everything before it goes
      EXPECT_EQ(GetClipboardOwner(), 0);
      read.push_back(ReadText(w2));
      ASSERT_TRUE(OpenClipboard(w3));
      EmptyClipboard();
      SetClipboardData(CF_DIB, 0);     // w3 never renders it
      CloseClipboard();
      DestroyWindow(w3);
      EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
      DestroyWindow(w2);
    });
  });
  t_log = nullptr;
  EXPECT_EQ(read, (std::vector<std::string>{"rendered by w1", "rendered by w1", "last of w1"}));
  EXPECT_EQ(log, (std::vector<std::string>{"w1 renderformat 1", "w1 destroyclipboard", "w1 renderallformats",
                                           "w3 renderallformats"}));
}

// An edit child of a plain window, its text and selection set.
HWND MakeEdit(HWND parent, DWORD style, const char* text, int sel_from, int sel_to, int limit = 0) {
  const HWND e = CreateWindow("Edit", text, WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10, 200, 20, parent,
                              static_cast<HMENU>(100), 0, nullptr);
  if (limit) SendMessage(e, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(static_cast<WORD>(sel_from), static_cast<WORD>(sel_to)));
  return e;
}

std::string EditText(HWND e) {
  char buf[128];
  GetWindowText(e, buf, sizeof buf);
  return buf;
}

std::vector<WORD>* t_notes = nullptr;
LRESULT NoteProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && t_notes) t_notes->push_back(HIWORD(static_cast<DWORD>(lp)));
  return DefWindowProc(h, msg, wp, lp);
}

TEST(EditClipboard, KeysCutCopyPasteAndDelete) {
  struct Case {
    const char* name;
    WORD vk;
    bool shift, ctrl;
    const char* text;   // the edit afterwards ("hello world" with "hello" selected before)
    const char* clip;   // the clipboard afterwards ("PASTE" before)
  };
  const Case cases[] = {
      {"Shift+Del", VK_DELETE, true, false, " world", "hello"},
      {"Ctrl+Ins", VK_INSERT, false, true, "hello world", "hello"},
      {"Shift+Ins", VK_INSERT, true, false, "PASTE world", "PASTE"},
      {"Ctrl+X", 'X', false, true, " world", "hello"},
      {"Ctrl+C", 'C', false, true, "hello world", "hello"},
      {"Ctrl+V", 'V', false, true, "PASTE world", "PASTE"},
      {"Del", VK_DELETE, false, false, " world", "PASTE"},
  };
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("EDITHOST", DefWindowProc);
    RunAsTask([&] {
      const HWND w = CreateWindow("EDITHOST", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300, 120, 0, 0, 0,
                                  nullptr);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(w, "PASTE");
        const HWND e = MakeEdit(w, 0, "hello world", 0, 5);
        SetFocus(e);
        RunScript(Script().Key(c.vk, false, c.shift, c.ctrl));
        MSG m;
        while (!ScriptFinished() || PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) {
          if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
          }
          TranslateMessage(&m);
          DispatchMessage(&m);
        }
        EXPECT_EQ(ScriptFailure(), "");
        EXPECT_EQ(EditText(e), c.text);
        EXPECT_EQ(ReadText(w), c.clip);
        DestroyWindow(e);
      }
      DestroyWindow(w);
    });
  });
}

TEST(EditClipboard, MessagesKeepToTheLimitTheLineAndTheStyle) {
  struct Case {
    const char* name;
    DWORD style;
    int limit;
    const char* text;
    int from, to;
    const char* clip_before;
    UINT msg;
    const char* text_after;
    const char* clip_after;
    bool maxtext;
  };
  const Case cases[] = {
      // The first line only, and only as much as the limit leaves room for.
      {"paste cut to fit", 0, 8, "abc", 3, 3, "12345678\r\nnext", WM_PASTE, "abc12345", "12345678\r\nnext", true},
      {"paste one line", 0, 0, "ab", 1, 1, "xy\nz", WM_PASTE, "axyb", "xy\nz", false},
      {"paste empty", 0, 0, "ab", 0, 2, "", WM_PASTE, "ab", "", false},
      // A password edit keeps its text off the clipboard.
      {"password copy", ES_PASSWORD, 0, "secret", 0, 6, "PASTE", WM_COPY, "secret", "PASTE", false},
      {"password cut", ES_PASSWORD, 0, "secret", 0, 6, "PASTE", WM_CUT, "secret", "PASTE", false},
      // A read-only edit gives its text but takes none.
      {"read-only copy", ES_READONLY, 0, "fixed", 0, 5, "PASTE", WM_COPY, "fixed", "fixed", false},
      {"read-only cut", ES_READONLY, 0, "fixed", 0, 5, "PASTE", WM_CUT, "fixed", "PASTE", false},
      {"read-only paste", ES_READONLY, 0, "fixed", 0, 5, "PASTE", WM_PASTE, "fixed", "PASTE", false},
      {"read-only clear", ES_READONLY, 0, "fixed", 0, 5, "PASTE", WM_CLEAR, "fixed", "PASTE", false},
      // Nothing selected: nothing to copy or clear.
      {"copy nothing", 0, 0, "abc", 1, 1, "PASTE", WM_COPY, "abc", "PASTE", false},
      {"clear nothing", 0, 0, "abc", 1, 1, "PASTE", WM_CLEAR, "abc", "PASTE", false},
      {"clear", 0, 0, "abc", 1, 3, "PASTE", WM_CLEAR, "a", "PASTE", false},
  };
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("EDITHOST", NoteProc);
    RunAsTask([&] {
      const HWND w = CreateWindow("EDITHOST", "Host", WS_OVERLAPPEDWINDOW, 20, 20, 300, 120, 0, 0, 0, nullptr);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(w, c.clip_before);
        const HWND e = MakeEdit(w, c.style, c.text, c.from, c.to, c.limit);
        std::vector<WORD> notes;
        t_notes = &notes;
        SendMessage(e, c.msg, 0, 0);
        t_notes = nullptr;
        EXPECT_EQ(EditText(e), c.text_after);
        EXPECT_EQ(ReadText(w), c.clip_after);
        EXPECT_EQ(std::count(notes.begin(), notes.end(), EN_MAXTEXT), c.maxtext ? 1 : 0);
        EXPECT_EQ(std::count(notes.begin(), notes.end(), EN_CHANGE), strcmp(c.text, c.text_after) ? 1 : 0);
        DestroyWindow(e);
      }
      DestroyWindow(w);
    });
  });
}

}  // namespace
}  // namespace win
