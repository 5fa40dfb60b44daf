// Program Manager: groups and items, their files, the group windows and the PROGMAN service.
#include "platform/winlibs/progman.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/memory.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/kernel.h"
#include "platform/win16/profile.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"
#include "platform/winlibs/ddeml.h"

namespace win {

namespace {

// Keeps groups of program items in memory, mirrors them in group files and PROGMAN.INI, and shows
// each group as a child window. Commands arrive as bracketed text, over DDE through DdeCallback or
// directly through ProgmanExecute; ParseCommands splits the whole text and RunCommand applies the
// commands in turn, saving after each change. Commands without a group name work on the active
// group, so CREATEGROUP or SHOWGROUP normally comes before ADDITEM. ProgmanMain sets up the shared
// t_pm, runs the message loop and resets t_pm at the end.
constexpr char kMainClass[] = "Progman";
constexpr char kGroupClass[] = "PMGroup";
constexpr int kCellWidth = 84;
constexpr int kCellHeight = 84;
// LoadGroups looks no further than Group40, so CREATEGROUP refuses to go beyond what could be
// loaded again.
constexpr int kMaxGroups = 40;

struct State {
  bool running = false;
  HINSTANCE instance = 0;
  HWND main = 0;
  std::vector<ProgmanGroup> groups;
  // An index into groups, -1 for none; it must be set anew when groups are erased, since later
  // ones move down.
  int active = -1;
  int replace_group = -1;   // the slot ReplaceItem freed
  // Has a meaning only while replace_group is not -1.
  size_t replace_index = 0;
  DWORD dde = 0;
  HSZ service = 0;
  bool shell = false;       // the session's shell: closing it ends Windows
};

// The machine's Program Manager (one instance per machine).
thread_local State t_pm;

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

std::string WindowsDir() {
  char dir[144] = {};
  GetWindowsDirectory(dir, sizeof dir);
  return dir;
}

std::string IniPath() { return WindowsDir() + "\\PROGMAN.INI"; }

// Program Manager is the session's shell when SYSTEM.INI's shell= line names PROGMAN (with or
// without a directory and extension).
bool NamedAsShell() {
  char line[260] = {};
  GetPrivateProfileString("boot", "shell", "", line, sizeof line, "SYSTEM.INI");
  std::string name = Trim(line);
  // The line is cut at the first blank, then after the last slash or colon:
  // "C:\WINDOWS\progman.exe /x" ends as "PROGMAN.EXE".
  name = name.substr(0, name.find_first_of(" \t"));
  const size_t slash = name.find_last_of("\\/:");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  name = Upper(name);
  return name == "PROGMAN" || name == "PROGMAN.EXE";
}

// Case is ignored and the first match wins; -1 when there is none.
int FindGroup(std::string_view name) {
  for (size_t i = 0; i < t_pm.groups.size(); ++i)
    if (Upper(t_pm.groups[i].name) == Upper(name)) return static_cast<int>(i);
  return -1;
}

int FindItem(const ProgmanGroup& g, std::string_view name) {
  for (size_t i = 0; i < g.items.size(); ++i)
    if (Upper(g.items[i].name) == Upper(name)) return static_cast<int>(i);
  return -1;
}

// --- Files -------------------------------------------------------------------------------------

void SaveGroup(const ProgmanGroup& g) {
  const char* f = g.file.c_str();
  // Rewrite from scratch: drop the sections of items that are gone.
  const UINT old_count = GetPrivateProfileInt("Group", "Items", 0, f);
  // A null key removes a whole section. Going from five items to three would otherwise leave Item4
  // and Item5 behind in the file.
  for (UINT i = 1; i <= old_count; ++i)
    WritePrivateProfileString(("Item" + std::to_string(i)).c_str(), nullptr, nullptr, f);
  WritePrivateProfileString("Group", "Name", g.name.c_str(), f);
  WritePrivateProfileString("Group", "Items", std::to_string(g.items.size()).c_str(), f);
  for (size_t i = 0; i < g.items.size(); ++i) {
    const std::string s = "Item" + std::to_string(i + 1);
    const ProgmanItem& it = g.items[i];
    WritePrivateProfileString(s.c_str(), "Name", it.name.c_str(), f);
    WritePrivateProfileString(s.c_str(), "Command", it.command.c_str(), f);
    WritePrivateProfileString(s.c_str(), "Icon", it.icon.c_str(), f);
    WritePrivateProfileString(s.c_str(), "IconIndex", std::to_string(it.icon_index).c_str(), f);
  }
}

void SaveIni() {
  const std::string ini = IniPath();
  // The section is removed first, so that the last GroupN entry does not survive when there are
  // fewer groups than before.
  WritePrivateProfileString("Groups", nullptr, nullptr, ini.c_str());
  for (size_t i = 0; i < t_pm.groups.size(); ++i)
    WritePrivateProfileString("Groups", ("Group" + std::to_string(i + 1)).c_str(),
                              t_pm.groups[i].file.c_str(), ini.c_str());
}

// A missing key or file reads as an empty string; values are cut to the 255 characters that fit
// the buffer.
std::string ReadString(const char* section, const char* key, const std::string& file) {
  char buf[256] = {};
  GetPrivateProfileString(section, key, "", buf, sizeof buf, file.c_str());
  return buf;
}

void LoadGroups() {
  const std::string ini = IniPath();
  for (int n = 1; n <= kMaxGroups; ++n) {
    const std::string file = ReadString("Groups", ("Group" + std::to_string(n)).c_str(), ini);
    // Gaps are allowed: with Group2 missing, Group3 is still read. The next SaveIni numbers the
    // groups without gaps.
    if (file.empty()) continue;
    ProgmanGroup g;
    g.file = file;
    g.name = ReadString("Group", "Name", file);
    // A group file that is missing or has no name is passed over, and the next SaveIni then leaves
    // it out of the list.
    if (g.name.empty()) continue;
    const UINT count = GetPrivateProfileInt("Group", "Items", 0, file.c_str());
    for (UINT i = 1; i <= count; ++i) {
      const std::string s = "Item" + std::to_string(i);
      ProgmanItem it;
      it.name = ReadString(s.c_str(), "Name", file);
      it.command = ReadString(s.c_str(), "Command", file);
      it.icon = ReadString(s.c_str(), "Icon", file);
      it.icon_index = static_cast<int>(GetPrivateProfileInt(s.c_str(), "IconIndex", 0, file.c_str()));
      g.items.push_back(std::move(it));
    }
    t_pm.groups.push_back(std::move(g));
  }
}

// A file name of up to 8 letters and digits of the group's name, made unique.
std::string NewGroupFile(const std::string& name) {
  // "Main Tools 2" gives MAINTOOL.GRP. If a loaded group has that file, the number replaces the
  // end of the name to keep it within 8 characters: MAINTOO1.GRP, and at ten MAINTO10.GRP.
  std::string base;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) && base.size() < 8) base += static_cast<char>(std::toupper(c));
  if (base.empty()) base = "GROUP";
  std::string file = WindowsDir() + "\\" + base + ".GRP";
  for (int n = 1; std::any_of(t_pm.groups.begin(), t_pm.groups.end(),
                              [&](const ProgmanGroup& g) { return Upper(g.file) == Upper(file); });
       ++n) {
    const std::string num = std::to_string(n);
    file = WindowsDir() + "\\" + base.substr(0, 8 - num.size()) + num + ".GRP";
  }
  return file;
}

// --- Windows ----------------------------------------------------------------------------------

RECT Rect(int l, int t, int r, int b) {
  // RECT has 16-bit members, and brace initialisation from int needs the casts.
  return RECT{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
              static_cast<int16_t>(b)};
}

void Repaint(const ProgmanGroup& g) {
  // A group has no window when it was made without a main window.
  if (g.window) InvalidateRect(g.window, nullptr, TRUE);
}

HWND MakeGroupWindow(const ProgmanGroup& g, size_t index) {
  // Commands can run through ProgmanExecute without a main window; the group then exists only in
  // memory and in its file.
  if (!t_pm.main) return 0;
  // Windows cascade in steps of 24 and start over after eight: index 9 gets an offset of 24 and
  // stands at 32, 32.
  const int off = static_cast<int>(index % 8) * 24;
  return CreateWindow(kGroupClass, g.name.c_str(),
                      WS_CHILD | WS_CAPTION | WS_VISIBLE | WS_CLIPSIBLINGS, 8 + off, 8 + off, 320, 180,
                      t_pm.main, 0, t_pm.instance, nullptr);
}

void Activate(int index) {
  t_pm.active = index;
  if (index >= 0 && t_pm.groups[index].window) BringWindowToTop(t_pm.groups[index].window);
}

// Windows are matched to groups by handle, as groups move within the vector. Null is possible
// while a window is being created, before its handle is stored.
ProgmanGroup* GroupOfWindow(HWND hwnd) {
  for (ProgmanGroup& g : t_pm.groups)
    if (g.window == hwnd) return &g;
  return nullptr;
}

LRESULT GroupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (ProgmanGroup* g = GroupOfWindow(hwnd)) {
        RECT client;
        GetClientRect(hwnd, &client);
        // At least one column, as the count divides below. A client 320 wide holds 3 cells of 84.
        const int per_row = std::max(1, static_cast<int>(client.right / kCellWidth));
        SetBkMode(dc, TRANSPARENT);
        for (size_t i = 0; i < g->items.size(); ++i) {
          // With 3 columns, item 4 is in column 1 of row 1, at x 88 and y 84.
          const int x = static_cast<int>(i % per_row) * kCellWidth + 4;
          const int y = static_cast<int>(i / per_row) * kCellHeight;
          // The icon: a framed square with the item's initial.
          Rectangle(dc, x + 26, y + 6, x + 58, y + 38);
          const std::string initial = g->items[i].name.substr(0, 1);
          RECT ir = Rect(x + 26, y + 6, x + 58, y + 38);
          DrawText(dc, initial.c_str(), static_cast<int>(initial.size()), &ir,
                   DT_CENTER | DT_VCENTER | DT_SINGLELINE);
          RECT tr = Rect(x + 2, y + 40, x + kCellWidth - 2, y + kCellHeight - 2);
          DrawText(dc, g->items[i].name.c_str(), static_cast<int>(g->items[i].name.size()), &tr,
                   DT_CENTER | DT_WORDBREAK);
        }
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      ProgmanGroup* g = GroupOfWindow(hwnd);
      if (!g) return 0;
      RECT client;
      GetClientRect(hwnd, &client);
      const int per_row = std::max(1, static_cast<int>(client.right / kCellWidth));
      const POINT pt = MAKEPOINT(lParam);
      // The reverse of the layout in WM_PAINT, so both must change together: with 3 columns a
      // click at 100, 90 is row 1, column 1, item 4.
      const size_t i = static_cast<size_t>((pt.y / kCellHeight) * per_row + pt.x / kCellWidth);
      // The column test refuses clicks right of the last cell. With 3 columns, x 260 is column 3,
      // which would otherwise start the first item of the next row.
      if (pt.x / kCellWidth < per_row && i < g->items.size())
        WinExec(g->items[i].command.c_str(), SW_SHOWNORMAL);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

constexpr UINT kCmdRun = 105;
constexpr UINT kCmdExit = 106;
constexpr int kRunEdit = 200;

// File Run: the command line typed is started with WinExec; a failure is reported.
BOOL RunDlgProc(HWND d, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SetFocus(GetDlgItem(d, kRunEdit));
    // FALSE tells the dialog manager that the focus was set here and must not be moved.
    return FALSE;
  }
  if (msg != WM_COMMAND) return FALSE;
  if (wParam == IDOK) {
    char line[256] = {};
    GetDlgItemText(d, kRunEdit, line, sizeof line);
    // WinExec reports failure with a value below 32. The dialog then stays open so that the line
    // can be corrected; an empty line just closes it.
    if (line[0] && WinExec(line, SW_SHOWNORMAL) < 32) {
      MessageBox(d, "Cannot run the program.", "Program Manager", MB_OK | MB_ICONSTOP);
      return TRUE;
    }
    EndDialog(d, IDOK);
    return TRUE;
  }
  if (wParam == IDCANCEL) {
    EndDialog(d, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

void FileRun(HWND owner) {
  DialogSpec spec;
  spec.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  spec.x = 40;
  spec.y = 40;
  spec.cx = 200;
  spec.cy = 60;
  spec.caption = "Run";
  spec.items = {{"Static", "&Command Line:", 201, WS_CHILD | WS_VISIBLE, 6, 6, 130, 9},
                {"Edit", "", kRunEdit, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 6, 18, 130, 12},
                {"Button", "OK", IDOK, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP, 144, 6, 50, 14},
                {"Button", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 144, 24, 50, 14}};
  // DialogBoxIndirect takes its template from a global memory block, so the encoded bytes are
  // copied into one.
  const std::vector<BYTE> bytes = EncodeDialogTemplate(spec);
  const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size()));
  if (void* p = h ? GlobalLock(h) : nullptr) {
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
    DialogBoxIndirect(t_pm.instance, h, owner, RunDlgProc);
  }
  // The dialog is modal, so the template is no longer needed here. The block is freed even when it
  // could not be locked.
  if (h) GlobalFree(h);
}

LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && wParam == kCmdRun) {
    FileRun(hwnd);
    return 0;
  }
  if (msg == WM_COMMAND && wParam == kCmdExit) {
    // Exit goes through WM_CLOSE, so the menu and the window's own close command lead to the same
    // question below.
    PostMessage(hwnd, WM_CLOSE, 0, 0);
    return 0;
  }
  if (msg == WM_CLOSE && t_pm.shell) {
    // Closing the shell ends the session: every window is asked first, and one that
    // refuses keeps Windows (and Program Manager) running.
    if (MessageBox(hwnd, "This will end your Windows session.", "Exit Windows",
                   MB_OKCANCEL | MB_ICONINFORMATION) == IDOK) {
      // Saved before the session is asked to end.
      SaveIni();
      ExitWindows(0, 0);
    }
    // Not passed on to DefWindowProc, which would destroy the window even after Cancel.
    return 0;
  }
  if (msg == WM_DESTROY) {
    // Reached when the window is destroyed; it ends the message loop in ProgmanMain, which then
    // takes down the DDE service.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// --- Commands -----------------------------------------------------------------------------------

bool ParseCommands(std::string_view text,
                   std::vector<std::pair<std::string, std::vector<std::string>>>* out) {
  // Reads a run of [command(arg,...)] with blanks allowed between the parts.
  // [AddItem(C:\A.EXE,"Read, me")] gives ADDITEM with the arguments C:\A.EXE and Read, me.
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  for (;;) {
    skip();
    // A NUL ends the text like its real end. Text without a single command is an error.
    if (i >= text.size() || text[i] == '\0') return !out->empty();
    if (text[i] != '[') return false;
    ++i;
    skip();
    std::string cmd;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])))) cmd += text[i++];
    skip();
    std::vector<std::string> args;
    if (i < text.size() && text[i] == '(') {
      ++i;
      std::string arg;
      bool quoted = false, was_quoted = false;
      for (;;) {
        // The text ended inside the parentheses or inside quotes.
        if (i >= text.size()) return false;
        const char c = text[i++];
        // Within quotes, commas and parentheses belong to the argument.
        if (quoted) {
          if (c == '"') {
            quoted = false;
          } else {
            arg += c;
          }
        } else if (c == '"') {
          quoted = was_quoted = true;
        } else if (c == ',' || c == ')') {
          // An argument with quotes keeps its blanks; an unquoted one is trimmed. Empty ones are
          // kept so that later arguments hold their positions.
          args.push_back(was_quoted ? arg : Trim(arg));
          arg.clear();
          was_quoted = false;
          if (c == ')') break;
        } else {
          arg += c;
        }
      }
      // Empty parentheses give one empty argument, which is dropped so that the command counts as
      // having none.
      if (args.size() == 1 && args[0].empty()) args.clear();
      skip();
    }
    if (i >= text.size() || text[i] != ']' || cmd.empty()) return false;
    ++i;
    out->emplace_back(Upper(cmd), std::move(args));
  }
}

// A missing argument reads as empty, so optional ones need no length test.
std::string Arg(const std::vector<std::string>& a, size_t n) { return n < a.size() ? a[n] : ""; }

bool RunCommand(const std::string& cmd, const std::vector<std::string>& a) {
  if (cmd == "CREATEGROUP") {
    if (a.empty() || a[0].empty()) return false;
    int g = FindGroup(a[0]);
    // A group that exists is only activated; its file and items stay, which lets an installer run
    // twice.
    if (g < 0) {
      if (t_pm.groups.size() >= kMaxGroups) return false;
      ProgmanGroup ng;
      ng.name = a[0];
      // The second argument names the group file; without it one is made from the group's name.
      ng.file = a.size() > 1 && !a[1].empty() ? a[1] : NewGroupFile(a[0]);
      t_pm.groups.push_back(ng);
      g = static_cast<int>(t_pm.groups.size() - 1);
      t_pm.groups[g].window = MakeGroupWindow(t_pm.groups[g], g);
      SaveGroup(t_pm.groups[g]);
      SaveIni();
    }
    Activate(g);
    return true;
  }
  if (cmd == "SHOWGROUP") {
    const int g = FindGroup(Arg(a, 0));
    if (g < 0 || a.size() < 2) return false;
    const int show = std::atoi(a[1].c_str());
    if (t_pm.groups[g].window) ShowWindow(t_pm.groups[g].window, show);
    // These values hide or minimise the window, so the group does not become the active one.
    if (show != 0 && show != 2 && show != 6 && show != 7) Activate(g);
    return true;
  }
  if (cmd == "ADDITEM") {
    if (t_pm.active < 0 || a.empty() || a[0].empty()) return false;
    ProgmanGroup& g = t_pm.groups[t_pm.active];
    ProgmanItem it;
    it.command = a[0];
    it.name = Arg(a, 1);
    if (it.name.empty()) {
      // Without a name the item is called after its program: "C:\APP\RUN.EXE /S" becomes "RUN".
      std::string prog = a[0].substr(0, a[0].find(' '));
      prog = prog.substr(prog.find_last_of("\\:") == std::string::npos ? 0 : prog.find_last_of("\\:") + 1);
      it.name = prog.substr(0, prog.find('.'));
    }
    it.icon = Arg(a, 2);
    it.icon_index = std::atoi(Arg(a, 3).c_str());
    size_t at = g.items.size();
    // After REPLACEITEM the new item takes the old one's place. The index is limited to the size
    // because items may have been deleted in between.
    if (t_pm.replace_group == t_pm.active) at = std::min(t_pm.replace_index, g.items.size());
    // The freed place serves one ADDITEM only, even when that one went into another group.
    t_pm.replace_group = -1;
    g.items.insert(g.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(it));
    SaveGroup(g);
    Repaint(g);
    return true;
  }
  if (cmd == "REPLACEITEM" || cmd == "DELETEITEM") {
    if (t_pm.active < 0 || a.empty()) return false;
    ProgmanGroup& g = t_pm.groups[t_pm.active];
    const int i = FindItem(g, a[0]);
    if (i < 0) return false;
    g.items.erase(g.items.begin() + i);
    if (cmd == "REPLACEITEM") {
      // Remembered by index; the item itself is already gone, and the next ADDITEM fills the
      // place.
      t_pm.replace_group = t_pm.active;
      t_pm.replace_index = static_cast<size_t>(i);
    }
    SaveGroup(g);
    Repaint(g);
    return true;
  }
  if (cmd == "DELETEGROUP") {
    const int g = FindGroup(Arg(a, 0));
    if (g < 0) return false;
    // Destroyed while the handle is still known, before the entry is erased.
    if (t_pm.groups[g].window) DestroyWindow(t_pm.groups[g].window);
    t_pm.groups.erase(t_pm.groups.begin() + g);
    // Erasing shifts the later indices, so the first group becomes active and the place kept for a
    // replacement is forgotten.
    t_pm.active = t_pm.groups.empty() ? -1 : 0;
    t_pm.replace_group = -1;
    // Only the entry in PROGMAN.INI goes; the group file itself is not touched.
    SaveIni();
    return true;
  }
  if (cmd == "EXITPROGMAN") {
    if (t_pm.shell) return false;   // the shell stays: ending it would end Windows
    // Posted rather than sent, so a client that asked over DDE can get its answer before the
    // window closes.
    if (t_pm.main) PostMessage(t_pm.main, WM_CLOSE, 0, 0);
    return true;
  }
  return false;
}

HDDEDATA DdeCallback(UINT type, UINT, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA data, DWORD, DWORD) {
  switch (type) {
    case XTYP_CONNECT:
      // Service and topic must both be PROGMAN. Comparing handles is enough, since equal texts
      // share one whatever their case.
      return hsz1 == t_pm.service && hsz2 == t_pm.service ? 1 : 0;
    case XTYP_EXECUTE: {
      // The first call, with no buffer, gives the size; the second copies the bytes.
      const DWORD n = DdeGetData(data, nullptr, 0, 0);
      std::string text(n, '\0');
      DdeGetData(data, reinterpret_cast<BYTE*>(text.data()), n, 0);
      // A client may send its terminating NUL along; the commands end there.
      text = text.substr(0, text.find('\0'));
      return ProgmanExecute(text) ? DDE_FACK : DDE_FNOTPROCESSED;
    }
    default:
      return 0;
  }
}

int ProgmanMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  if (t_pm.running) return 0;   // one Program Manager
  t_pm = State{};
  t_pm.running = true;
  t_pm.instance = instance;
  t_pm.shell = NamedAsShell();
  WNDCLASS wc;
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.lpszClassName = kMainClass;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  RegisterClass(&wc);
  WNDCLASS gc;
  // Without this class style no WM_LBUTTONDBLCLK arrives, and items could not be started.
  gc.style = CS_DBLCLKS;
  gc.lpfnWndProc = GroupProc;
  gc.hInstance = instance;
  gc.lpszClassName = kGroupClass;
  gc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClass(&gc);
  t_pm.main = CreateWindow(kMainClass, "Program Manager", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                           0, 0, 560, 400, 0, 0, instance, nullptr);
  const HMENU bar = CreateMenu();
  const HMENU file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, kCmdRun, "&Run...");
  AppendMenu(file, MF_STRING, kCmdExit, "E&xit Windows...");
  AppendMenu(bar, MF_POPUP, file, "&File");
  SetMenu(t_pm.main, bar);
  // Comes after the main window, which MakeGroupWindow needs as the parent.
  LoadGroups();
  for (size_t i = 0; i < t_pm.groups.size(); ++i)
    t_pm.groups[i].window = MakeGroupWindow(t_pm.groups[i], i);
  t_pm.active = t_pm.groups.empty() ? -1 : static_cast<int>(t_pm.groups.size() - 1);
  ShowWindow(t_pm.main, show ? show : SW_SHOWNORMAL);
  UpdateWindow(t_pm.main);

  // The service starts once the groups are loaded, so the first command works on the full list.
  DdeInitialize(&t_pm.dde, DdeCallback, APPCLASS_STANDARD | APPCMD_FILTERINITS, 0);
  t_pm.service = DdeCreateStringHandle(t_pm.dde, "PROGMAN", CP_WINANSI);
  DdeNameService(t_pm.dde, t_pm.service, 0, DNS_REGISTER);

  // As the shell, the items of the startup group (PROGMAN.INI's [Settings] Startup=, by
  // default "StartUp") start once the windows are up.
  if (t_pm.shell) {
    const std::string startup = ReadString("Settings", "Startup", IniPath());
    const int g = FindGroup(startup.empty() ? "StartUp" : startup);
    if (g >= 0) {
      // A copy, so the loop does not depend on t_pm.groups staying as it is while the programs
      // start.
      const std::vector<ProgmanItem> items = t_pm.groups[g].items;
      for (const ProgmanItem& it : items) WinExec(it.command.c_str(), SW_SHOWNORMAL);
    }
  }

  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  // Service 0 drops all names of the instance. Both this and freeing the string need a live
  // instance, so DdeUninitialize comes last.
  DdeNameService(t_pm.dde, 0, 0, DNS_UNREGISTER);
  DdeFreeStringHandle(t_pm.dde, t_pm.service);
  DdeUninitialize(t_pm.dde);
  // Clears running too, so Program Manager can be started again and reads its groups back from the
  // files.
  t_pm = State{};
  return static_cast<int>(m.wParam);
}

}  // namespace

void RegisterProgramManager() {
  ModuleImage image;
  image.entry = "PROGMAN";
  image.win_main = ProgmanMain;
  RegisterModuleImage(image);
}

// The live list, not a copy: commands that add or delete change it under the caller.
const std::vector<ProgmanGroup>& ProgmanGroups() { return t_pm.groups; }
int ProgmanActiveGroup() { return t_pm.active; }

bool ProgmanExecute(std::string_view commands) {
  std::vector<std::pair<std::string, std::vector<std::string>>> list;
  // The whole text is parsed before anything runs, so a syntax error at the end changes nothing. A
  // command that fails later stops the run, but those before it stay in effect.
  if (!ParseCommands(commands, &list)) return false;
  for (const auto& [cmd, args] : list)
    if (!RunCommand(cmd, args)) return false;
  return true;
}

UINT StartProgmanItem(std::string_view group, std::string_view item) {
  const int g = FindGroup(group);
  // 0 means no such group or item; otherwise the result is WinExec's, where a value below 32 is a
  // failure.
  if (g < 0) return 0;
  const int i = FindItem(t_pm.groups[g], item);
  if (i < 0) return 0;
  return WinExec(t_pm.groups[g].items[i].command.c_str(), SW_SHOWNORMAL);
}

}  // namespace win
