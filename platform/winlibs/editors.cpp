// NOTEPAD and WRITE: a window with an edit control showing a file.
#include "platform/winlibs/editors.h"

#include <cctype>
#include <string>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/user.h"

namespace win {

namespace {

// Shows one file in an edit control that fills a plain window, under two program names.
// RegisterEditors enters both programs, whose entry points call RunEditor with their own class and
// title; it builds the window, loads the text and runs the message loop until EditorProc sees the
// window destroyed. EditorProc finds the edit control by this id.
constexpr int kEditId = 15;

LRESULT EditorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE:
      // The new client width and height come in lParam. The test is needed because the frame can
      // be sized before its edit control exists.
      if (HWND e = GetDlgItem(hwnd, kEditId)) MoveWindow(e, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_SETFOCUS:
      // The frame hands the focus on, so typing goes to the text.
      if (HWND e = GetDlgItem(hwnd, kEditId)) SetFocus(e);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

std::string ReadWhole(const std::string& path) {
  OFSTRUCT of;
  const HFILE h = OpenFile(path.c_str(), &of, OF_READ);
  if (h == HFILE_ERROR) return "";
  std::string out;
  char block[4096];
  for (;;) {
    const UINT got = _lread(h, block, sizeof block);
    // A read error ends the loop like the end of the file does, and the text read so far is shown.
    if (got == static_cast<UINT>(HFILE_ERROR) || got == 0) break;
    out.append(block, got);
  }
  _lclose(h);
  return out;
}

int RunEditor(HINSTANCE instance, LPSTR cmd_line, int show, const char* cls, const char* app) {
  WNDCLASS wc;
  wc.lpfnWndProc = EditorProc;
  wc.hInstance = instance;
  wc.lpszClassName = cls;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClass(&wc);
  std::string file = cmd_line ? cmd_line : "";
  while (!file.empty() && file.front() == ' ') file.erase(file.begin());
  while (!file.empty() && file.back() == ' ') file.pop_back();
  // The name starts after the last backslash or colon: "C:\DOCS\Readme.txt" gives "Readme.txt" and
  // "A:NOTE.TXT" gives "NOTE.TXT". The title shows it in upper case.
  std::string name = file.substr(file.find_last_of("\\:") == std::string::npos ? 0 : file.find_last_of("\\:") + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string title = std::string(app) + " - " + (name.empty() ? "(Untitled)" : name);
  const HWND main = CreateWindow(cls, title.c_str(), WS_OVERLAPPEDWINDOW, 40, 30, 520, 360, 0, 0,
                                 instance, nullptr);
  if (!main) return 0;
  RECT r;
  // The edit control takes its first size from here; later sizes reach it through WM_SIZE.
  GetClientRect(main, &r);
  const HWND edit = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE |
                                                 ES_AUTOVSCROLL,
                                 0, 0, r.right, r.bottom, main, HMENU{kEditId}, instance, nullptr);
  const std::string text = file.empty() ? "" : ReadWhole(file);
  // The edit control holds text up to a NUL, as the programs show it.
  SetWindowText(edit, text.substr(0, text.find('\0')).c_str());
  // A show value of 0 would leave the window hidden, so it becomes SW_SHOWNORMAL.
  ShowWindow(main, show ? show : SW_SHOWNORMAL);
  UpdateWindow(main);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  // The exit code is the one EditorProc gave PostQuitMessage.
  return static_cast<int>(m.wParam);
}

int NotepadMain(HINSTANCE instance, HINSTANCE, LPSTR cmd_line, int show) {
  return RunEditor(instance, cmd_line, show, "Notepad", "Notepad");
}

int WriteMain(HINSTANCE instance, HINSTANCE, LPSTR cmd_line, int show) {
  return RunEditor(instance, cmd_line, show, "MSWRITE_MENU", "Write");
}

}  // namespace

void RegisterEditors() {
  ModuleImage notepad;
  notepad.entry = "NOTEPAD";
  notepad.win_main = NotepadMain;
  RegisterModuleImage(notepad);
  ModuleImage write;
  write.entry = "WRITE";
  write.win_main = WriteMain;
  RegisterModuleImage(write);
}

}  // namespace win
