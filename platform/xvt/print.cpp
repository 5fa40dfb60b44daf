// Printing: print records of the default printer, the print run (on the caller's stack, with
// event dispatch live), print windows that draw into the printer's DC page by page and band
// by band; the save-file dialog.
#include <algorithm>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/kernel.h"
#include "platform/win16/printer.h"
#include "platform/win16/user.h"
#include "platform/xvt/xvt_internal.h"

namespace xvt {

using namespace win;
using namespace detail;

struct PRINT_RCD {
  PrinterName printer;
};

namespace detail {
AttrValue PrinterAttr(int attr) {
  PrinterName name;
  if (!DefaultPrinter(&name)) return 0;
  return attr == ATTR_PRINTER_HEIGHT ? kPageHeight : kPageWidth;
}
}  // namespace detail

PRINT_RCD* _GET_PRINT_RCD() {
  PrinterName name;
  if (!DefaultPrinter(&name) || FaultHits(fault::Site::kGuiPrintRecord, name.device)) return nullptr;
  return new PRINT_RCD{name};
}

void _FREE_PRINT_RCD(PRINT_RCD* rcd) { delete rcd; }

bool _START_PRINT_THREAD(PrintFn fn, long data) {
  if (!fn) return false;
  // The print runs to its end here; the loops its remote calls wait in keep dispatching.
  fn(data);
  return true;
}

WINDOW GUI_NewPrintWindow(PRINT_RCD* rcd, const std::string& title) {
  if (!rcd || FaultHits(fault::Site::kGuiPrintWindow, title)) return 0;
  const HDC hdc = CreateDC(rcd->printer.driver.c_str(), rcd->printer.device.c_str(), rcd->printer.port.c_str(),
                           nullptr);
  if (!hdc) return 0;
  const std::string doc = title.substr(0, 512);
  if (Escape(hdc, STARTDOC, static_cast<int>(doc.size()), doc.c_str(), nullptr) <= 0) {
    DeleteDC(hdc);
    return 0;
  }
  WinRec* rec = NewRec(W_PRINT);
  rec->paint_dc = hdc;
  rec->parent = TaskWindow();
  return rec->id;
}

namespace {
WinRec* PrintRec(WINDOW w) {
  WinRec* r = Find(w);
  return r && r->type == W_PRINT && r->paint_dc ? r : nullptr;
}
}  // namespace

bool _START_PAGE(WINDOW w) { return PrintRec(w) != nullptr; }

bool _NEXT_BAND(WINDOW w, Rect* band) {
  WinRec* r = PrintRec(w);
  if (!r) return false;
  RECT rc;
  if (Escape(r->paint_dc, NEXTBAND, 0, nullptr, &rc) <= 0 || IsRectEmpty(&rc)) return false;
  if (band) *band = Rect{static_cast<int16_t>(rc.top), static_cast<int16_t>(rc.left),
                         static_cast<int16_t>(rc.bottom), static_cast<int16_t>(rc.right)};
  return true;
}

bool _FINISH_PAGE(WINDOW w) {
  // The band loop's empty band has ended the page already; nothing more is needed.
  return PrintRec(w) != nullptr;
}

void _CLOSE_PRINT_WINDOW(WINDOW w) {
  WinRec* r = PrintRec(w);
  if (!r) return;
  Escape(r->paint_dc, ENDDOC, 0, nullptr, nullptr);
  DeleteDC(r->paint_dc);
  r->paint_dc = 0;
  r->dead = true;
  ReleaseIfDone(r);
}

// --- The save-file dialog ------------------------------------------------------------------------------

namespace {

constexpr int kOk = 1, kCancel = 2, kName = 3, kDirs = 4, kDrives = 5, kPrompt = 6, kDirText = 7;

struct SaveState {
  std::string dir;
  FILE_SPEC* spec = nullptr;
  bool chosen = false;
};
thread_local SaveState* t_save = nullptr;

DialogItemSpec SaveItem(const char* cls, const char* text, WORD id, DWORD style, int x, int y, int cx, int cy) {
  return DialogItemSpec{cls, text, id, style | WS_VISIBLE, static_cast<int16_t>(x), static_cast<int16_t>(y),
                        static_cast<int16_t>(cx), static_cast<int16_t>(cy)};
}

DialogSpec SaveTemplate(const std::string& prompt) {
  DialogSpec d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  d.x = 40;
  d.y = 30;
  d.cx = 200;
  d.cy = 110;
  d.caption = "Save File";
  d.items = {
      SaveItem("Button", "OK", kOk, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 150, 8, 42, 14),
      SaveItem("Button", "Cancel", kCancel, BS_PUSHBUTTON | WS_TABSTOP, 150, 26, 42, 14),
      SaveItem("Edit", "", kName, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 8, 18, 134, 12),
      SaveItem("ListBox", "", kDirs, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 8, 46, 90, 40),
      SaveItem("ComboBox", "", kDrives, WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 8, 90, 90, 40),
      SaveItem("Static", prompt.c_str(), kPrompt, SS_LEFT | SS_NOPREFIX, 8, 6, 134, 8),
      SaveItem("Static", "", kDirText, SS_LEFT | SS_NOPREFIX, 8, 34, 134, 8),
  };
  return d;
}

std::string Parent(const std::string& dir) {
  const size_t slash = dir.find_last_of('\\');
  if (slash == std::string::npos || slash <= 2) return dir.substr(0, std::min<size_t>(dir.size(), 2)) + "\\";
  return dir.substr(0, slash);
}

// "C:\KV" and "LOGS" make "C:\KV\LOGS"; a root keeps its one backslash.
std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// The directory list: the directory itself, "[..]" below a root, then its subdirectories as
// "[NAME]" in name order.
void Refill(WINDOW dlg) {
  SetTitle(GetControl(dlg, kDirText), t_save->dir);
  const WINDOW dirs = GetControl(dlg, kDirs);
  ListSuspend(dirs);
  ListClear(dirs);
  ListAdd(dirs, -1, t_save->dir);
  if (t_save->dir.size() > 3) ListAdd(dirs, -1, "[..]");
  std::vector<std::string> subdirs, files;
  if (DosSide* dos = SessionDosSide(); dos && dos->ListDirectory(t_save->dir, &subdirs, &files) == 0) {
    std::sort(subdirs.begin(), subdirs.end());
    for (const std::string& d : subdirs) ListAdd(dirs, -1, "[" + d + "]");
  }
  ListResume(dirs);
}

// The drive list: every drive there is, as "[-c-]", the current one selected.
void FillDrives(WINDOW dlg) {
  const WINDOW drives = GetControl(dlg, kDrives);
  ListClear(drives);
  DosSide* dos = SessionDosSide();
  const char current = static_cast<char>(t_save->dir.empty() ? 'c' : t_save->dir[0] | 0x20);
  for (int d = 0; d < 26; ++d) {
    const char letter = static_cast<char>('a' + d);
    if (letter != current && (!dos || dos->DriveType(d) < 2)) continue;
    ListAdd(drives, -1, std::string("[-") + letter + "-]");
    if (letter == current) ListSelect(drives, ListCount(drives) - 1, true);
  }
}

// Opens the directory chosen in the directory list ("[..]" the parent, "[NAME]" a
// subdirectory); false when none is chosen.
bool EnterSelected(WINDOW dlg) {
  const WINDOW dirs = GetControl(dlg, kDirs);
  const std::string item = ListGet(dirs, ListFirstSelected(dirs));
  if (item == "[..]") {
    t_save->dir = Parent(t_save->dir);
  } else if (item.size() > 2 && item.front() == '[' && item.back() == ']') {
    t_save->dir = Join(t_save->dir, item.substr(1, item.size() - 2));
  } else {
    return false;
  }
  Refill(dlg);
  return true;
}

long SaveHandler(WINDOW w, Event* ev) {
  if (!t_save) return 0;
  if (ev->type == E_CREATE) {
    Refill(w);
    FillDrives(w);
    SetFocusWin(GetControl(w, kName));
    return 0;
  }
  if (ev->type == E_CONTROL && ev->ctl.id == kDirs && ev->ctl.sub == CS_DOUBLE) {
    EnterSelected(w);
    return 0;
  }
  if (ev->type == E_CONTROL && ev->ctl.id == kDrives && ev->ctl.sub == CS_SELECT) {
    // Another drive: its root (the dialog does not change the current directory itself).
    const std::string item = ListGet(GetControl(w, kDrives), ListFirstSelected(GetControl(w, kDrives)));
    if (item.size() == 5 && (t_save->dir.empty() || (item[2] | 0x20) != (t_save->dir[0] | 0x20))) {
      t_save->dir = std::string(1, static_cast<char>(item[2] & ~0x20)) + ":\\";
      Refill(w);
    }
    return 0;
  }
  if (ev->type == E_CONTROL && ev->ctl.id == kOk && ev->ctl.sub == CS_PRESS) {
    const std::string name = GetTitle(GetControl(w, kName));
    if (name.empty()) {
      // OK without a name opens the directory chosen in the list, as a double click does.
      EnterSelected(w);
      return 0;
    }
    t_save->spec->dir = t_save->dir;
    t_save->spec->name = name;
    const size_t dot = name.rfind('.');
    t_save->spec->type = dot == std::string::npos ? "" : name.substr(dot + 1);
    t_save->chosen = true;
    CloseWindow(w);
    return 0;
  }
  if ((ev->type == E_CONTROL && ev->ctl.id == kCancel && ev->ctl.sub == CS_PRESS) || ev->type == E_CLOSE) {
    CloseWindow(w);
  }
  return 0;
}

}  // namespace

bool _SAVE_FILE_DLG(FILE_SPEC* spec, const std::string& prompt) {
  if (!spec) return false;
  SaveState state;
  state.spec = spec;
  if (!_GET_DIR(&state.dir)) state.dir = "C:\\";
  SaveState* outer = t_save;
  t_save = &state;
  CreateModalFrom(SaveTemplate(prompt), kAllEvents, SaveHandler, 0);
  t_save = outer;
  return state.chosen;
}

}  // namespace xvt
