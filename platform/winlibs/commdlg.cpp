// GetOpenFileName: the dialog's directory walk, its hook and its end.
#include "platform/winlibs/commdlg.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/dos_side.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/resource.h"
#include "platform/win16/user.h"

namespace win {

namespace {

// Runs the file-open dialog. GetOpenFileName checks the caller's structure, picks a start
// directory, pushes an Open record on a per-thread stack and runs a modal dialog from the caller's
// template or the built-in one. OpenProc finds the record by window handle; choosing a directory
// or drive changes its dir, and Fill rebuilds the lists from that. OK writes the path to the
// caller's buffer and ends with 1. The record is popped after the dialog, and CommDlgExtendedError
// gives the error code of the thread's last call.
struct Open {
  OPENFILENAME* ofn = nullptr;
  HWND dialog = 0;
  std::string dir;   // "C:\" or "C:\DIR"
};

thread_local std::vector<Open> t_open;   // nested dialogs, innermost last
thread_local DWORD t_error = 0;

// Null for messages that come before WM_INITDIALOG has stored the handle; OpenProc then returns
// FALSE.
Open* Current(HWND dialog) {
  for (auto it = t_open.rbegin(); it != t_open.rend(); ++it)
    if (it->dialog == dialog) return &*it;
  return nullptr;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Needs a non-empty dir. A root already ends in a backslash: "C:\" and "A" give "C:\A", "C:\DIR"
// and "A" give "C:\DIR\A".
std::string Join(const std::string& dir, const std::string& name) {
  return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// Uses only the first pair of the filter, upper-cased because Matches compares case-sensitively. A
// missing filter or pattern means all files.
std::string FirstPattern(const OPENFILENAME* ofn) {
  if (!ofn->lpstrFilter || !*ofn->lpstrFilter) return "*.*";
  const char* p = ofn->lpstrFilter;
  p += std::strlen(p) + 1;   // the description, then the pattern
  return *p ? Upper(p) : "*.*";
}

bool Matches(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  if (pattern.rfind("*.", 0) == 0) {
    // The last dot counts: "*.TXT" takes "A.B.TXT", and a name without a dot never matches here.
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && name.substr(dot + 1) == pattern.substr(2);
  }
  return pattern == name;
}

void Fill(Open& o) {
  DosSide* dos = SessionDosSide();
  const HWND d = o.dialog;
  SetDlgItemText(d, stc1, o.dir.c_str());
  std::vector<std::string> subdirs, files;
  if (dos) dos->ListDirectory(o.dir, &subdirs, &files);
  std::sort(subdirs.begin(), subdirs.end());
  std::sort(files.begin(), files.end());
  SendDlgItemMessage(d, lst2, LB_RESETCONTENT, 0, 0);
  // A root such as "C:\" has three characters and no parent to offer.
  if (o.dir.size() > 3) SendDlgItemMessage(d, lst2, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom("[..]")));
  for (const std::string& s : subdirs) {
    const std::string item = "[" + s + "]";
    SendDlgItemMessage(d, lst2, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(item.c_str())));
  }
  SendDlgItemMessage(d, lst1, LB_RESETCONTENT, 0, 0);
  const std::string pattern = FirstPattern(o.ofn);
  for (const std::string& f : files)
    if (Matches(pattern, f)) SendDlgItemMessage(d, lst1, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(f.c_str())));
  SendDlgItemMessage(d, cmb2, CB_RESETCONTENT, 0, 0);
  // n counts the listed drives only, so selected is a list index: with just A and C present, C is
  // 1. It stays -1 when the directory's drive is not listed, which clears the selection.
  int selected = -1, n = 0;
  for (int drive = 0; drive < 26; ++drive) {
    const int type = dos ? dos->DriveType(drive) : 1;
    if (type <= 1) continue;
    const std::string item = std::string("[-") + static_cast<char>('a' + drive) + "-]";
    SendDlgItemMessage(d, cmb2, CB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(item.c_str())));
    if (std::toupper(static_cast<unsigned char>(o.dir[0])) == 'A' + drive) selected = n;
    ++n;
  }
  SendDlgItemMessage(d, cmb2, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void GoTo(Open& o, const std::string& item) {
  if (item == "[..]") {
    const size_t k = o.dir.rfind('\\');
    // "C:\DIR\SUB" becomes "C:\DIR"; for "C:\DIR" the last backslash is at 2, so the first three
    // characters are kept, "C:\".
    o.dir = k <= 2 ? o.dir.substr(0, 3) : o.dir.substr(0, k);
  } else if (item.size() > 2 && item.front() == '[' && item.back() == ']') {
    o.dir = Join(o.dir, item.substr(1, item.size() - 2));
  }
  Fill(o);
}

std::string SelectedText(HWND d, int id, bool combo) {
  const LRESULT i = SendDlgItemMessage(d, id, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
  // A negative index means nothing is selected.
  if (i < 0) return "";
  char buf[260] = {};
  SendDlgItemMessage(d, id, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i),
                     static_cast<LPARAM>(FarPtrFrom(buf)));
  return buf;
}

BOOL OpenProc(HWND d, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // The handle is not yet known, so the record is taken from the top of the stack, where
    // GetOpenFileName has just pushed it.
    Open& o = t_open.back();
    o.dialog = d;
    if (o.ofn->lpstrTitle) SetWindowText(d, o.ofn->lpstrTitle);
    if (o.ofn->lpstrFile && *o.ofn->lpstrFile) SetDlgItemText(d, edt1, o.ofn->lpstrFile);
    Fill(o);
    // The hook runs after Fill, so it finds the controls filled and can change them; its result
    // replaces the default TRUE.
    if ((o.ofn->Flags & OFN_ENABLEHOOK) && o.ofn->lpfnHook)
      return static_cast<BOOL>(o.ofn->lpfnHook(d, msg, wParam, lParam));
    return TRUE;
  }
  Open* o = Current(d);
  if (!o) return FALSE;
  // For later messages the hook comes first, and a nonzero result stops the handling here.
  if ((o->ofn->Flags & OFN_ENABLEHOOK) && o->ofn->lpfnHook && o->ofn->lpfnHook(d, msg, wParam, lParam))
    return TRUE;
  if (msg != WM_COMMAND) return FALSE;
  const WORD notify = HIWORD(lParam);
  switch (wParam) {
    case IDOK: {
      char name[260] = {};
      GetDlgItemText(d, edt1, name, sizeof name);
      std::string n = name;
      // Drops leading spaces; a name of spaces alone becomes empty, since npos erases everything.
      n.erase(0, n.find_first_not_of(' '));
      // An empty name or a wildcard is no file choice: OK then opens the selected directory, if
      // there is one, and the dialog stays.
      if (n.empty() || n.find_first_of("*?") != std::string::npos) {
        const std::string sel = SelectedText(d, lst2, false);
        if (!sel.empty()) GoTo(*o, sel);
        return TRUE;
      }
      std::string full;
      if (!FullDosPath(o->dir, n, &full)) return TRUE;
      DosSide* dos = SessionDosSide();
      // FindFile gives 0 for a file that exists; otherwise the dialog stays open.
      if ((o->ofn->Flags & OFN_FILEMUSTEXIST) && (!dos || dos->FindFile(full, nullptr) != 0))
        return TRUE;
      // The terminator counts too: "C:\DIR\A.TXT" has 12 characters and needs nMaxFile of at least
      // 13.
      if (!o->ofn->lpstrFile || full.size() + 1 > o->ofn->nMaxFile) {
        t_error = FNERR_BUFFERTOOSMALL;
        EndDialog(d, 0);
        return TRUE;
      }
      std::memcpy(o->ofn->lpstrFile, full.c_str(), full.size() + 1);
      o->ofn->nFileOffset = static_cast<UINT>(full.rfind('\\') + 1);
      // For "C:\DIR\A.TXT" the offsets are 7 for the name and 9 for the extension. A dot in a
      // directory does not count: "C:\A.B\FILE" gives 11, the place of the terminator.
      const size_t dot = full.rfind('.');
      o->ofn->nFileExtension =
          static_cast<UINT>(dot != std::string::npos && dot > full.rfind('\\') ? dot + 1 : full.size());
      EndDialog(d, 1);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(d, 0);
      return TRUE;
    // The sender chooses the dialog's result in the low word; no path is written on this way out.
    case IDABORT:
      EndDialog(d, LOWORD(lParam));
      return TRUE;
    case lst2:
      if (notify == LBN_DBLCLK) GoTo(*o, SelectedText(d, lst2, false));
      return TRUE;
    case cmb2:
      if (notify == CBN_SELCHANGE) {
        const std::string s = SelectedText(d, cmb2, true);
        // Fill writes drives as "[-c-]", so the letter is the third character; the new directory
        // is that drive's root.
        if (s.size() >= 3) {
          o->dir = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(s[2])))) + ":\\";
          Fill(*o);
        }
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

DialogSpec OpenFileTemplate() {
  DialogSpec s;
  s.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  s.cx = 280;
  s.cy = 134;
  s.caption = "Open";
  // Fill and OpenProc reach the controls by these ids. LBS_NOTIFY on lst2 is what makes it report
  // the double click that opens a directory.
  s.items = {
      {"Static", "File &Name:", 1090, WS_CHILD | WS_VISIBLE, 6, 6, 76, 10},
      {"Edit", "", edt1, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 6, 16, 90, 12},
      {"ListBox", "", lst1, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_SORT, 6, 32, 90, 68},
      {"Static", "&Directories:", 1091, WS_CHILD | WS_VISIBLE, 110, 6, 92, 9},
      {"Static", "", stc1, WS_CHILD | WS_VISIBLE, 110, 18, 92, 9},
      {"ListBox", "", lst2, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 110, 32, 92, 68},
      {"Static", "List Files of &Type:", 1089, WS_CHILD | WS_VISIBLE, 6, 104, 90, 9},
      {"ComboBox", "", cmb1, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_BORDER, 6, 114, 90, 36},
      {"Static", "Dri&ves:", 1092, WS_CHILD | WS_VISIBLE, 110, 104, 92, 9},
      {"ComboBox", "", cmb2, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_BORDER, 110, 114, 92, 68},
      {"Button", "OK", IDOK, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP, 208, 6, 50, 14},
      {"Button", "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 208, 24, 50, 14},
  };
  return s;
}

BOOL GetOpenFileName(OPENFILENAME* ofn) {
  t_error = 0;
  if (!ofn || ofn->lStructSize != sizeof(OPENFILENAME)) {
    t_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) {
    t_error = CDERR_NOHOOK;
    return FALSE;
  }
  DosSide* dos = SessionDosSide();
  Open o;
  o.ofn = ofn;
  const std::string cwd = dos ? dos->CurrentDirectory() : "C:\\";
  std::string start;
  std::vector<std::string> sd, fl;
  // The listing only proves that the initial directory can be read, and its contents are dropped;
  // if any step fails, the current directory is used.
  if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir && FullDosPath(cwd, ofn->lpstrInitialDir, &start) &&
      dos && dos->ListDirectory(start, &sd, &fl) == 0) {
    o.dir = start;
  } else {
    o.dir = cwd;
  }
  // Must come before the dialog starts, since WM_INITDIALOG reads the top record. It is a copy, so
  // the final directory is read back from the stack, not from o.
  t_open.push_back(o);
  const DWORD far_ofn = FarPtrFrom(ofn);
  // Stays -1 if the template's memory cannot be had, which is then reported as a dialog failure.
  int r = -1;
  if (ofn->Flags & OFN_ENABLETEMPLATE) {
    // Looked up beforehand to give a missing template its own error code; the record just pushed
    // must be removed on this path too.
    if (!FindResource(ofn->hInstance, ofn->lpTemplateName, RT_DIALOG)) {
      t_open.pop_back();
      t_error = CDERR_FINDRESFAILURE;
      return FALSE;
    }
    r = DialogBoxParam(ofn->hInstance, ofn->lpTemplateName, ofn->hwndOwner, OpenProc,
                       static_cast<LPARAM>(far_ofn));
  } else {
    const std::vector<BYTE> bytes = EncodeDialogTemplate(OpenFileTemplate());
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size()));
    if (void* p = h ? GlobalLock(h) : nullptr) {
      std::memcpy(p, bytes.data(), bytes.size());
      GlobalUnlock(h);
      r = DialogBoxIndirectParam(ofn->hInstance, h, ofn->hwndOwner, OpenProc,
                                 static_cast<LPARAM>(far_ofn));
    }
    if (h) GlobalFree(h);
  }
  const std::string final_dir = t_open.back().dir;
  t_open.pop_back();
  if (r < 0) {
    t_error = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  // Only success moves the current directory, to the one last shown in the dialog. A cancel
  // returns FALSE with the error still 0, which tells it from a failure.
  if (r > 0 && !(ofn->Flags & OFN_NOCHANGEDIR) && dos) dos->SetCurrentDirectory(final_dir);
  return r > 0 ? TRUE : FALSE;
}

DWORD CommDlgExtendedError() { return t_error; }

}  // namespace win
