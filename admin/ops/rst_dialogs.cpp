// Partial File Details, Source and Select Database (see rst_dialogs.h).
#include "admin/ops/rst_dialogs.h"

#include "admin/ops/rst_dbcalls.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/win16/dialog.h"

#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/sel_rows.h"
#include "admin/trees/sel_sessions.h"
#include "admin/trees/tree_fill.h"
#include "common/station/pcp_station.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

// Runs three small modal dialogs, with their handles and working data in one thread-local record.
// An opener raises an existing window or creates the dialog, whose handler fills the controls on
// E_CREATE, passes shared events to Common and writes to the working preferences on button 1.
// Select Database also needs ReadDatabases to fill the name list before the dialog is created, and
// its OK may create a database on the server.
KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

constexpr uint16_t kDialogFlags = 0x39;   // closable; Enter, Esc and Help press their buttons
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;
constexpr size_t kNameSize = 128;
constexpr int16_t kTitleDatabases = 87, kTitleNewDatabase = 88;

// The detail bits of the four boxes.
struct DetailBox {
  int id;
  uint8_t bit;
};
// The bits do not follow the order of the control numbers: a file_format of 5 checks Size (1) and
// Time (4) and leaves Attributes and Date clear.
constexpr DetailBox kDetailBoxes[] = {
    {RST_kPdSize, 1}, {RST_kPdAttributes, 8}, {RST_kPdDate, 2}, {RST_kPdTime, 4}};

const char* const kSourceTexts[] = {"Selecting most recent backup from media set", "Selecting all backups from media set",
                                    "Selecting backups manually"};

struct Dialogs {
  WINDOW details = 0, source = 0, database = 0;
  // Edited by the check boxes and written to the preferences by OK, so Cancel simply drops it.
  uint8_t details_copy = 0;
  // The server's database list, held for the OK check.
  std::vector<std::string> names;     // as the combo shows them
  // Entry i belongs to names[i]; both stay in the server's order and are filled and cleared
  // together.
  std::vector<uint32_t> values;
};
thread_local Dialogs t;

bool UnderClientIdentity() {
  const SHL_tAttachedServer* a = SHL_State()->attached;
  return a != nullptr && a->identity.name[0] != 0;
}

void Opened(WINDOW w, const char* status) {
  GUI_RegisterWindow(w, nullptr, kDialogFlags);
  GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
  GUI_SetStatusText(status);
}

void Finish(WINDOW w) {
  GUI_SetStatusText("");
  CloseWindow(w);
}

// The events every one of these dialogs shares; true when handled.
bool Common(WINDOW w, Event* ev, WINDOW* slot) {
  switch (ev->type) {
    case E_DESTROY:
      GUI_UnregisterWindow(w);
      // Clearing the slot lets the opener create a new dialog next time instead of raising a dead
      // handle.
      if (*slot == w) *slot = 0;
      return true;
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); return true;
    case E_CLOSE: Finish(w); return true;
    case E_CHAR: GUI_HandleKey(w, ev); return true;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      return true;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); return true;
    default: return false;
  }
}

// --- Partial File Details ----------------------------------------------------------------------

long DetailsHandler(WINDOW w, Event* ev) {
  if (ev->type == E_CREATE) {
    t.details = w;
    const PRF_tBlock* p = PRF_Working();
    t.details_copy = p != nullptr ? p->file_format : 0;
    for (const DetailBox& b : kDetailBoxes) GUI_SetCheckBox(w, b.id, (t.details_copy & b.bit) != 0);
    Opened(w, "Select features you want displayed when viewing lists of files");
    return 0;
  }
  if (Common(w, ev, &t.details) || ev->type != E_CONTROL) return 0;
  const int id = ev->ctl.id;
  for (const DetailBox& b : kDetailBoxes) {
    if (b.id == id) {
      // XOR flips the one bit and leaves the others: 5 with Date's 2 becomes 7, and a second press
      // gives 5 again.
      t.details_copy ^= b.bit;
      GUI_SetCheckBox(w, id, (t.details_copy & b.bit) != 0);
      return 0;
    }
  }
  switch (id) {
    case 1: {
      PRF_tBlock* p = PRF_Working();
      // Compared before the write, since afterwards the two are equal. An OK without changes
      // closes the dialog and leaves trees and menus alone.
      const bool changed = p != nullptr && p->file_format != t.details_copy;
      if (changed) p->file_format = t.details_copy;
      Finish(w);
      if (changed) {
        SEL_RefreshTreesOfKind(3);
        GUI_UpdateMenus(0);
      }
      break;
    }
    case 2: Finish(w); break;
    case 3: GUI_ShowHelp(RST_kPartialDetailsHelp); break;
    default: GUI_ReportUnknownControl(RST_kPartialDetailsDialog, id); break;
  }
  return 0;
}

// --- Source --------------------------------------------------------------------------------------

long SourceHandler(WINDOW w, Event* ev) {
  if (ev->type == E_CREATE) {
    t.source = w;
    const PRF_tBlock* p = PRF_Working();
    // A stored value above 2 counts as 2, so one of the three radio buttons is picked; without
    // preferences it is 0.
    const int format = p != nullptr ? std::min<int>(p->source_format, 2) : 0;
    GUI_CheckRadioGroup(w, RST_kSrcRecent, 3, format, true, 0);
    Opened(w, SHL_CurrentOperation() == 1023 ? "Select sessions to compare from" : "Select sessions to restore from");
    return 0;
  }
  if (Common(w, ev, &t.source) || ev->type != E_CONTROL) return 0;
  const int id = ev->ctl.id;
  switch (id) {
    case RST_kSrcRecent:
    case RST_kSrcAll:
    case RST_kSrcSelected: CheckRadio(w, RST_kSrcRecent, RST_kSrcSelected, id); break;
    case 1: {
      int chosen = 0;
      for (int i = 0; i < 3; ++i) {
        // The buttons have consecutive numbers, 5 to 7, so i is both the stored source_format and
        // the index into kSourceTexts.
        if (IsChecked(GetControl(w, RST_kSrcRecent + i))) chosen = i;
      }
      // Finish is not used here because it would blank the status line, which has to show the
      // chosen source after the dialog is gone. The preference is written before the refresh is
      // requested.
      CloseWindow(w);
      GUI_SetStatusText(kSourceTexts[chosen]);
      if (PRF_tBlock* p = PRF_Working()) p->source_format = static_cast<uint8_t>(chosen);
      RST_ApplySourceChoice();
      break;
    }
    case 2: Finish(w); break;
    case 3: GUI_ShowHelp(RST_kSourceHelp); break;
    default: GUI_ReportUnknownControl(RST_kSourceDialog, id); break;
  }
  return 0;
}

// --- Select Database -----------------------------------------------------------------------------

// Reads the server's list with the count + 1 rule; false when the dialog cannot open.
bool ReadDatabases() {
  t.names.clear();
  t.values.clear();
  NL_tConnId* conn = SHL_ServerConn();
  // A list that grew between the count and the read is read again from the count on. The eighth
  // attempt accepts what it got, cut to count, so a list that keeps growing cannot hold the loop.
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint32_t count = 0;
    const RST_tDatabaseCalls calls = RST_DatabaseCalls();
    int16_t r = calls.count(conn, &count);
    if (r != 0) {
      ERR_Report(r, kTitleDatabases);
      return false;
    }
    if (count == 0) {
      GUI_WarningBox("Server has no databases");
      return false;
    }
    // The peer's count is bounded before it sizes anything.
    count = std::min<uint32_t>(count, 4096);
    // One entry more than counted is asked for: with a count of 3, getting four back shows that a
    // database was added meanwhile. At the bound of 4096 the name buffer is 4097 * 128 = 524416
    // bytes.
    uint32_t asked = count + 1, got = asked;
    std::vector<char> names(static_cast<size_t>(asked) * kNameSize, 0);
    std::vector<uint32_t> values(asked, 0);
    r = calls.list(conn, 0, &got, names.data(), values.data(), asked);
    if (r != 0) {
      ERR_Report(r, kTitleDatabases);
      return false;
    }
    got = std::min(got, asked);
    if (got > count && attempt < 7) continue;   // grew meanwhile: read again
    // Fewer entries than counted bring a warning but do not stop the dialog; those that arrived
    // are shown.
    if (got < count) TREE_WarnDamagedList("Database");
    got = std::min(got, count);
    for (uint32_t i = 0; i < got; ++i) {
      t.names.push_back(RST_DatabaseShownName(names.data() + static_cast<size_t>(i) * kNameSize));
      t.values.push_back(values[i]);
    }
    return true;
  }
  return false;
}

bool Listed(const std::string& name) {
  return std::find(t.names.begin(), t.names.end(), name) != t.names.end();
}

// Checks the typed name, creates the database if the server does not list it, then moves the
// preferences to it. An early return leaves the dialog open and the preferences untouched.
void DatabaseOk(WINDOW w) {
  std::string name;
  const std::string typed = GetTitle(GetControl(w, RST_kDbCombo), 11);
  const std::string refused = RST_CheckDatabaseName(typed.c_str(), &name);
  if (!refused.empty()) {
    GUI_WarningBox(refused.c_str());
    SetFocusWin(GetControl(w, RST_kDbCombo));
    return;
  }
  if (!Listed(name)) {
    if (UnderClientIdentity()) {
      GUI_WarningBox("Database name not known");
      return;
    }
    if (GUI_MessageBox(w, "Database does not exist: Create new database?", "Select Database",
                       win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2) != win::IDYES) {
      return;
    }
    // The call takes a 128-byte field; the zero fill and a copy of at most 127 bytes keep it
    // terminated.
    char wire[kNameSize] = {};
    std::memcpy(wire, name.data(), std::min(name.size(), kNameSize - 1));
    uint32_t id = 0;
    const int16_t r = RST_DatabaseCalls().create(SHL_ServerConn(), wire, &id);
    if (r != 0) {
      ERR_Report(r, kTitleNewDatabase);
      return;
    }
  }
  // The order matters: the first save runs while the block still names the old database, then the
  // name is switched, the database level is read for the new one, and the second save follows.
  PRF_SavePreferences(0);
  if (PRF_tBlock* p = PRF_Working()) {
    std::memset(p->database, 0, sizeof p->database);
    std::memcpy(p->database, name.data(), std::min(name.size(), sizeof p->database - 1));
    p->database_id = 0;
  }
  PRF_ReadPreferences(PRF_kLevelDatabase);
  PRF_SavePreferences(0);
  Finish(w);
}

long DatabaseHandler(WINDOW w, Event* ev) {
  if (ev->type == E_CREATE) {
    t.database = w;
    const WINDOW combo = GetControl(w, RST_kDbCombo);
    // A copy is sorted, because sorting t.names itself would break its pairing with t.values.
    std::vector<std::string> sorted = t.names;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& n : sorted) ListAdd(combo, -1, n);
    const PRF_tBlock* p = PRF_Working();
    const std::string current = p != nullptr ? std::string(p->database, strnlen(p->database, sizeof p->database)) : "";
    const bool flagged = std::find(t.values.begin(), t.values.end(), 1u) != t.values.end();
    // The current name is put in the field when the server lists it, or when some entry has the
    // value 1 even though the name is not listed.
    if (!current.empty() && (Listed(current) || flagged)) ListSetEditText(combo, current);
    SetTextLimit(combo, 10);
    Opened(w, "Select new database name");
    return 0;
  }
  // Done ahead of Common, which handles E_DESTROY and so ends this function.
  if (ev->type == E_DESTROY) {
    t.names.clear();
    t.values.clear();
  }
  if (Common(w, ev, &t.database) || ev->type != E_CONTROL) return 0;
  switch (ev->ctl.id) {
    case 1: DatabaseOk(w); break;
    case 2: Finish(w); break;
    case 3: GUI_ShowHelp(RST_kDatabaseHelp); break;
    case RST_kDbCombo: break;
    default: GUI_ReportUnknownControl(RST_kDatabaseDialog, ev->ctl.id); break;
  }
  return 0;
}

}  // namespace

std::string RST_CheckDatabaseName(const char* typed, std::string* name) {
  std::string n(typed != nullptr ? typed : "");
  // Cutting to 10 cannot let a long name pass, as the limit below is 8: "main_1" gives "MAIN_1",
  // while 11 letters are cut to 10 and refused. On refusal *name is left as it was.
  if (n.size() > 10) n.resize(10);
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool good = !n.empty() && n.size() <= 8 && std::all_of(n.begin(), n.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
  if (!good) return "Database name must be 1-8 alphanumeric characters";
  *name = n;
  return "";
}

std::string RST_DatabaseShownName(const char* name128) {
  std::string n(name128, strnlen(name128, kNameSize));
  // An entry "DATA\main" is shown as "MAIN"; one without a backslash is shown whole.
  const size_t slash = n.rfind('\\');
  if (slash != std::string::npos) n.erase(0, slash + 1);
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return n;
}

uintptr_t RST_OpenPartialFileDetails(uintptr_t) {
  if (t.details != 0) {
    BringToFront(t.details);
    return t.details;
  }
  return CreateModal(RST_kPartialDetailsDialog, kAllEvents, &DetailsHandler, 0);
}

uintptr_t RST_OpenSource(uintptr_t) {
  if (t.source != 0) {
    BringToFront(t.source);
    return t.source;
  }
  return CreateModal(RST_kSourceDialog, kAllEvents, &SourceHandler, 0);
}

uintptr_t RST_OpenSelectDatabase(uintptr_t) {
  if (t.database != 0) {
    BringToFront(t.database);
    return t.database;
  }
  // Read before the dialog exists, as its E_CREATE fills the combo from t.names.
  if (!ReadDatabases()) return 0;
  return CreateModal(RST_kDatabaseDialog, kAllEvents, &DatabaseHandler, 0);
}

void RST_ApplySourceChoice() {
  const int op = SHL_CurrentOperation();
  // For other operations the choice just stays in the preferences.
  if (op == 1022 || op == 1023) SEL_RefreshSessionSelection(false);
}

void RST_DialogsReset() { t = Dialogs{}; }

KV_PROGRAM_END
