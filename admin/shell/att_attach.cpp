// Attaching to a Tape Server and the About box (see att_attach.h).
#include "admin/shell/att_attach.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/reg_client.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_main.h"
#include "admin/shell/tmr_ntf.h"
#include "common/threads/os_thread.h"
#include "common/util/pwd.h"
#include "platform/win16/gdi.h"
#include "tsiface/adm_browse.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_sets.h"

// Finds Tape Servers, lets the operator choose one and an identity in a modeless dialog, checks
// the password with that server and records the attachment. ATT_OpenAttachDialog searches first
// and creates the window only when a server was kept; the window's handler then fills the lists,
// and ATT_ValidateAttach hands an accepted request to ATT_CompleteAttach. Dialog handles, server
// table, request and pump list sit in one thread-local State, which the handlers read. Rows of the
// two list boxes serve as indexes into the table and the pump list, so their orders must stay in
// step. The About box shares the State but none of this flow.
KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

constexpr int16_t kFound = 0x0B25;
constexpr int16_t kNotResponding = 0x0B42;
constexpr int16_t kAccessDenied = 0x0B28;
constexpr int16_t kNoClient = 0x0B3D;
constexpr int16_t kNotRegistered = 0x0B3E;
constexpr int16_t kWalkNeverEnded = 0x0B00;   // no text of its own: reported as an internal error
constexpr int16_t kEndOfList = 0x0526;        // also the server's "not registered"
// Not shown as it comes: both login paths turn it into kAccessDenied, whose text in the result
// table is "Access denied.  Invalid rights."
constexpr int16_t kWrongPassword = 0x0530;
// Indexes into the title table of err_report.cpp: 60 gives "Tape Server login failed", 61 "Client
// Pump login failed" and 42 "Could not register pump".
constexpr uint16_t kTitleLogin = 60, kTitleClientLogin = 61, kTitleAfterAttach = 42;
constexpr uint16_t kAttachFlags = 0x39, kAboutFlags = 0x49;
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;
constexpr uint32_t kAttachMask = (5u << 16) | 0xA7F7u;
constexpr int kServerList = 5, kIdentityList = 7, kPasswordField = 9;
constexpr int kPictureWidth = 460, kPictureHeight = 250;
constexpr char kTitle[] = "Kestrova KV Administrator";
constexpr char kVersion[] = "1.20 (0494)-26";

// The table is owned here, from GuiAlloc to GuiFree, and so are the records in `pumps`, which
// REG_FreeClients releases. The request belongs to the caller: only its pointer is kept, and later
// events write through it, so it must outlive the dialog.
struct State {
  WINDOW dialog = 0;
  WINDOW about = 0;
  SHL_tAttachRequest* request = nullptr;
  ATT_tServerTable* table = nullptr;
  LST_tList pumps{};
  bool pumps_ready = false;
  int opened = 0;                   // Attach dialogs asked for (shown or failed)
};
thread_local State t;

// The list is initialised on first use. ATT_Reset puts `pumps_ready` back to false, so the next
// call after it initialises the list afresh.
LST_tList* Pumps() {
  if (!t.pumps_ready) {
    LST_Init(&t.pumps);
    t.pumps_ready = true;
  }
  return &t.pumps;
}

// The volatile pointer makes every store count. A plain memset on memory that is not read again
// may be dropped by the optimiser, and the password would stay there.
void Wipe(void* p, size_t n) {
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  while (n-- > 0) *v++ = 0;
}

// The whole array is cleared, not just `password_length` bytes, because Scramble works over the
// full field.
void WipeSecret(SHL_tAttachRequest* r) {
  Wipe(r->identity.password, sizeof r->identity.password);
  r->password_length = 0;
}

// The target must hold SHL_kNameSize bytes and `from` must not be null. strncpy writes no
// terminator when the name fills its limit, so the last byte is set by hand; a longer name loses
// its tail.
void CopyName(char* to, const char* from) {
  std::strncpy(to, from, SHL_kNameSize - 1);
  to[SHL_kNameSize - 1] = '\0';
}

void CopyEntry(SHL_tAttachRequest* r, const ATT_tServerEntry& e) {
  CopyName(r->name, e.name);
  CopyName(r->listed, e.listed);
  r->address = e.address;
  // The descriptor copied with the address was made for a place in the server table, which the
  // sort may have changed and which is freed with the dialog. It is made again for the request's
  // own address.
  PCP_MakeAddrDesc(&r->address.desc, &r->address);
  r->kind = e.kind;
}

void Arrow() { SetCursorKind(CURSOR_ARROW); }

void SetText(WINDOW ctl, const char* text) { SetTitle(ctl, text); }

// Status cleared, the dialog closed, the alerts' polling started again.
void CloseUp(WINDOW dialog) {
  GUI_SetStatusText(nullptr);
  // Zero comes from failures before a window exists; the status line and the alert timer still
  // have to be put right then.
  if (dialog != 0) CloseWindow(dialog);
  uint16_t title = 0;
  if (const int16_t rc = ALR_RestartAlertTimer(&title); rc != 0) ERR_Report(rc, title);
  Arrow();
}

void FillServerList(WINDOW dialog) {
  SetCursorKind(CURSOR_WAIT);
  REG_FreeClients(Pumps());
  const WINDOW list = GetControl(dialog, kServerList);
  // Runs during E_CREATE, so the table must already be filled and sorted by ATT_OpenAttachDialog.
  if (list == 0 || GetControl(dialog, kIdentityList) == 0 || t.table == nullptr) {
    ERR_Report(ERR_kGuiError, ERR_kTitleAttachInit);
    CloseUp(dialog);
    return;
  }
  int added = 0;
  for (int i = 0; i < t.table->count; ++i) {
    // Stopping at the first failed add keeps row i equal to table entry i. If the third of five
    // adds fails, `added` is 2 and the rows are entries 0 and 1; going on would shift later
    // servers against the table.
    if (!GUI_ListAdd(list, -1, t.table->entry[i].name, false)) break;
    ++added;
  }
  if (added == 0) {
    ERR_Report(ERR_kNoServers, ERR_kTitleAttachInit);
    CloseUp(dialog);
    return;
  }
  int chosen = 0;
  // Row 0 stays chosen without preferences or a match. The loop runs to `added`, not to the
  // table's count, so the choice is a row that exists.
  if (const PRF_tBlock* p = PRF_Working(); p != nullptr) {
    for (int i = 0; i < added; ++i)
      if (std::strncmp(t.table->entry[i].name, p->tape_server, SHL_kNameSize) == 0) chosen = i;
  }
  ListSelect(list, chosen, true);
  // Must follow the selection above: the refill reads the selected row to decide which server to
  // copy into the request and ask for its pumps.
  ATT_FillPumpList(dialog, t.request, true);
  const WINDOW field = GetControl(dialog, kPasswordField);
  SetTextLimit(field, ATT_kPasswordChars);
  SetWinFont(field, FontOemFixed());
  SetTitle(dialog, "Attach To Kestrova KV Tape Server");
  GUI_RegisterWindow(dialog, nullptr, kAttachFlags);
  GUI_PlaceWindow(dialog, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
  GUI_BringToFront(dialog, 0);
  BringToFront(dialog);
  SetFocusWin(field);
  GUI_SetStatusText("Enter Kestrova KV Server/Pump Password");
  Arrow();
}

long AttachHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE:
      // Set before the fill, since a failed fill closes the window and E_DESTROY compares its
      // handle with this one.
      t.dialog = w;
      FillServerList(w);
      break;
    case E_DESTROY:
      // The refill would be wasted on a list that goes now: the timer is only stopped.
      TMR_CancelPendingTimer(w, 0);
      // The normal end of the table's life. The pointer is cleared so that neither
      // ATT_OpenAttachDialog's failure path nor ATT_Reset frees it twice.
      if (t.table != nullptr) GuiFree(t.table);
      t.table = nullptr;
      REG_FreeClients(Pumps());
      GUI_UnregisterWindow(w);
      if (t.dialog == w) t.dialog = 0;
      GUI_ActivateWindow(SHL_State()->task);
      break;
    case E_FOCUS:
      if (ev->focus_gained) {
        GUI_BringToFront(w, 0);
      } else {
        TMR_CancelPendingTimer(w, 1);
      }
      break;
    case E_UPDATE: {
      FillClient(w, GUI_SysColor(win::COLOR_BTNFACE));
      static constexpr int kSunken[] = {kPasswordField, kIdentityList, kServerList};
      static constexpr int kRaised[] = {1, 2, 3};
      GUI_DrawControlFrames(w, kSunken, 3, 0);
      GUI_DrawControlFrames(w, kRaised, 3, 1);
      break;
    }
    case E_CLOSE:
      // ATT_CompleteAttach sets operation 1027 when it finds a new database. In that state the
      // window only closes; CloseUp would also clear the status line and restart the alert timer.
      if (SHL_CurrentOperation() == 1027) {
        GUI_UnregisterWindow(w);
        CloseWindow(w);
      } else {
        CloseUp(w);
      }
      break;
    case E_CHAR:
      TMR_CancelPendingTimer(w, 1);
      GUI_HandleKey(w, ev);
      break;
    case E_COMMAND:
      TMR_CancelPendingTimer(w, 1);
      SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control);
      break;
    case E_TIMER:
      // Stopped with 0, as on destroy, because the refill it was waiting for is done by the next
      // call.
      TMR_CancelPendingTimer(w, 0);
      ATT_FillPumpList(w, t.request, true);
      break;
    case E_CONTROL:
      ATT_ValidateAttach(w, ev->ctl.id, ev->ctl.sub);
      break;
    default:
      break;
  }
  return 0;
}

// Reads the password field into the request: at most 32 characters, in upper case.
void ReadPassword(WINDOW dialog, SHL_tAttachRequest* r) {
  // Clears what an earlier, longer password left behind. The full field is scrambled, so leftover
  // bytes after a shorter one would change the result.
  WipeSecret(r);
  std::string typed = GetTitle(GetControl(dialog, kPasswordField), ATT_kPasswordChars);
  size_t n = std::min<size_t>(typed.size(), ATT_kPasswordChars);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(typed[i]);
    // Only a to z are raised: 'a' (97) becomes 'A' (65). Digits, signs and bytes above 127 pass
    // unchanged, whatever the locale.
    r->identity.password[i] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  r->password_length = static_cast<uint8_t>(n);
  // This string is a second clear copy, and its memory would be released with the password still
  // in it.
  Wipe(typed.data(), typed.size());
}

// Works in place, so each call needs a password freshly read by ReadPassword; a second call would
// scramble the scrambled bytes. The key is the server's name for the administrator and the pump's
// name for a client.
void Scramble(SHL_tAttachRequest* r, const char* name) {
  PWD_ScrambleWithName(r->identity.password, sizeof r->identity.password, name, SHL_kNameSize - 1);
}

void RetypePassword(WINDOW dialog, SHL_tAttachRequest* r, bool clear_name) {
  const WINDOW field = GetControl(dialog, kPasswordField);
  WipeSecret(r);
  if (clear_name) r->identity.name[0] = '\0';
  SetText(field, "");
  SetFocusWin(field);
}

}  // namespace

// --- The search -----------------------------------------------------------------------------------

bool ATT_ConnectNearestServer(PCP_tStationAddr* address) {
  std::memset(address, 0, sizeof *address);
  // The address saved in the preferences is tried first, and it counts only if the station answers
  // the query below. With no saved address, or no answer, PCP_FindTapeServer looks for a server
  // and fills the same structure.
  if (const PRF_tBlock* p = PRF_Working(); p != nullptr)
    std::memcpy(address->address, p->server_address, sizeof address->address);
  PCP_MakeAddrDesc(&address->desc, address);
  static constexpr uint8_t kZero[12] = {};
  if (std::memcmp(address->address, kZero, sizeof kZero) != 0) {
    PCP_tStation record{};
    if (PCP_QueryStation(1, &record, PCP_kQueryForm, address) == 0) return true;
  }
  return PCP_FindTapeServer(address) == 0;
}

int16_t ATT_SearchTapeServers(uint16_t* count, ATT_tServerEntry* table) {
  SetCursorKind(CURSOR_WAIT);
  GUI_ShowSplash("Searching for Tape Servers...");
  // `*count` carries the capacity in and the number kept out, so it has to be read before it is
  // zeroed. More than ATT_kMaxServers is never used.
  const int capacity = std::min<int>(*count, ATT_kMaxServers);
  *count = 0;
  PCP_tStationAddr first{};
  if (!ATT_ConnectNearestServer(&first)) {
    if (GUI_SplashState() == 1) GUI_HideSplash();
    return ERR_kNoServers;
  }
  NL_tConnId* conn = PCP_GetServerConn(&first);
  int kept = 0;
  uint16_t context = 0;
  // `asked` picks the first or the next call, while `kept` picks the slot. An answer of another
  // kind leaves `kept` alone and its slot is written over: kinds 1, 2, 1 end as entries 0 and 1.
  // The first call receives `context` by pointer and the next ones pass it on, so it must come
  // first.
  for (int asked = 0; kept < capacity; ++asked) {
    ATT_tServerEntry& e = table[kept];
    uint8_t address[12] = {};
    int16_t kind = 0;
    const uint16_t rc = asked == 0 ? ADM_GetFirstNetSrv(conn, &context, address, sizeof address, e.listed,
                                                        sizeof e.listed, &kind)
                                   : ADM_GetNextNetSrv(conn, context, address, sizeof address, e.listed,
                                                       sizeof e.listed, &kind);
    // The end of the list and a failure both stop the walk here; the servers kept so far are still
    // returned.
    if (rc != 0) break;
    e.listed[SHL_kNameSize - 1] = '\0';
    if (kind == 1) {
      std::memcpy(e.address.address, address, sizeof address);
      PCP_MakeAddrDesc(&e.address.desc, &e.address);
      CopyName(e.name, e.listed);
      e.kind = 1;
      ++kept;
    }
    OS_Yield();
  }
  // The calls write into the slot before its kind is known, so the last one may hold a rejected or
  // partial answer.
  if (kept < capacity) std::memset(&table[kept], 0, sizeof table[kept]);
  *count = static_cast<uint16_t>(kept);
  // Sorting has to be finished before the list box is filled, because rows are later used as
  // indexes into this table.
  std::stable_sort(table, table + kept, [](const ATT_tServerEntry& a, const ATT_tServerEntry& b) {
    return std::strncmp(a.name, b.name, SHL_kNameSize) < 0;
  });
  if (GUI_SplashState() == 1) GUI_HideSplash();
  return kept > 0 ? kFound : ERR_kNoServers;
}

// --- The dialog -----------------------------------------------------------------------------------

uintptr_t ATT_OpenAttachDialog(SHL_tAttachRequest* request) {
  // The destructor counts on every way out, including a null request, a failed search and a dialog
  // that was already open.
  struct Count {
    ~Count() { ++t.opened; }
  } count;
  ALR_ClearAlerts();
  if (request == nullptr) {
    ERR_Report(ERR_kNoPreferences, ERR_kTitleAttachInit);
    CloseUp(0);
    return 0;
  }
  // One dialog at a time: the open one comes forward and goes on with the request it was opened
  // with, not the one passed now.
  if (t.dialog != 0) {
    BringToFront(t.dialog);
    return t.dialog;
  }
  request->identity.name[0] = '\0';
  request->identity.kind = 0;
  WipeSecret(request);
  SetCursorKind(CURSOR_WAIT);
  t.table = static_cast<ATT_tServerTable*>(GuiAlloc(sizeof(ATT_tServerTable)));
  if (t.table == nullptr) {
    ERR_Report(ERR_kNoMemory, ERR_kTitleAttachInit);
    CloseUp(0);
    return 0;
  }
  t.table->count = ATT_kMaxServers;
  if (ATT_SearchTapeServers(&t.table->count, t.table->entry) == ERR_kNoServers) {
    GuiFree(t.table);
    t.table = nullptr;
    Arrow();
    ERR_Report(ERR_kNoServers, ERR_kTitleAttachInit);
    CloseUp(0);
    return ATT_kNoDialog;
  }
  // Set before the window is created, because the fill during E_CREATE passes this pointer to
  // ATT_FillPumpList.
  t.request = request;
  const WINDOW w = CreateResWin(W_MODELESS, 524, SHL_State()->task, kAttachMask, &AttachHandler, 0);
  if (w == 0) {
    // The table may be gone already: if the handler saw E_DESTROY during a failed creation, it has
    // freed the table and cleared the pointer.
    if (t.table != nullptr) GuiFree(t.table);
    t.table = nullptr;
    CloseUp(0);
  }
  Arrow();
  return w;
}

void ATT_FillPumpList(WINDOW dialog, SHL_tAttachRequest* request, bool refill) {
  const WINDOW list = GetControl(dialog, kIdentityList);
  if (list == 0 || request == nullptr) return;
  ListSuspend(list);
  ListClear(list);
  // After a change of server only the administrator row is shown and the server is not asked yet.
  // The timer set here brings E_TIMER, which calls back with `refill` true, so moving through the
  // server list does not wait for each server.
  if (!refill) {
    ListAdd(list, -1, ATT_kSupervisor);
    ListResume(list);
    ListSelect(list, 0, true);
    TMR_SetPendingTimer(dialog, 1000);
    return;
  }
  SetCursorKind(CURSOR_WAIT);
  if (t.table != nullptr && t.table->count > 0) {
    int sel = ListFirstSelected(GetControl(dialog, kServerList));
    // Without a usable selection the first server is taken, so the request always gets an address
    // from a table that has entries.
    if (sel < 0 || sel >= t.table->count) sel = 0;
    CopyEntry(request, t.table->entry[sel]);
  }
  LST_tList* pumps = Pumps();
  // The old records go before the new walk; the list box was emptied above, and the two must
  // describe the same pumps.
  REG_FreeClients(pumps);
  const PRF_tBlock* p = PRF_Working();
  const REG_tSortKeys keys = REG_MakeSortKeys(p ? p->primary_sort : 0, p ? p->secondary_sort : 1);
  NL_tConnId* conn = PCP_GetServerConn(&request->address);
  // Both start at zero and are passed by pointer on every step; they carry the walk's position, so
  // they must not be reset inside the loop.
  uint32_t first = 0, second = 0;
  int16_t rc = 0;
  int steps = 0;
  for (;;) {
    // The server normally ends the walk with a result code. This bound stops one that never does:
    // step 10001 leaves the loop before another call, and skipped records count as steps too.
    if (++steps > ATT_kMaxWalk) {
      rc = kWalkNeverEnded;
      break;
    }
    ADM_tPumpRec pump{};
    rc = static_cast<int16_t>(ADM_GetFirstNextDBPump(conn, &pump, &first, &second));
    if (rc != 0) break;
    if (pump.kind == 0) continue;
    REG_tClientRecord* record = REG_NewClient();
    if (record == nullptr) {
      rc = ERR_kNoMemory;
      break;
    }
    record->pump = pump;
    record->pump.name[sizeof record->pump.name - 1] = '\0';
    Wipe(pump.password, sizeof pump.password);
    std::snprintf(record->sort_text, sizeof record->sort_text, "%s", record->pump.name);
    // The position found by the sorted insert is used for the list box as well, which keeps both
    // in the same order. The administrator row is still absent here, so no offset is needed.
    int position = 0;
    REG_InsertClientSorted(&keys, pumps, record, &position);
    if (!GUI_ListAdd(list, position, record->sort_text, false)) {
      rc = ERR_kGuiError;
      break;
    }
  }
  // kEndOfList is the normal end and stays silent. After any other code the failure is reported,
  // and the pumps read so far remain listed.
  if (rc != kEndOfList) ERR_Report(rc, ERR_kTitleAttachInit);
  // Added after the walk, this row moves every pump down by one. With pumps A and B the rows are
  // administrator, A, B, and ATT_ValidateAttach subtracts one to get back to the pump list.
  ListAdd(list, 0, ATT_kSupervisor);
  ListResume(list);
  char saved[SHL_kNameSize] = {};
  PRF_ReadAttachAs(request->name, saved, sizeof saved);
  const std::string want = saved[0] != '\0' ? saved : ATT_kSupervisor;
  int chosen = 0;
  for (int i = 0; i < ListCount(list); ++i) {
    char entry[REG_kSortTextSize + 1];
    GUI_ListGetItem(list, i, entry, sizeof entry, false);
    // The saved identity must equal the whole row text. If that pump is no longer listed, `chosen`
    // stays 0 and the administrator is selected.
    if (want == entry) {
      chosen = i;
      break;
    }
  }
  ListSelect(list, chosen, true);
  Arrow();
}

void ATT_ValidateAttach(WINDOW dialog, int control, int sub) {
  // A refill may still be waiting after a change of server, with only the administrator in the
  // identity list. It has to be settled before the code below reads that list by row; the server
  // list is left out because its selection starts the wait.
  if (control != kServerList) TMR_CancelPendingTimer(dialog, 1);
  SHL_tAttachRequest* r = t.request;
  switch (control) {
    case 1:
      break;
    case 2:
      CloseUp(dialog);
      return;
    case 3:
      GUI_ShowHelp(ATT_kHelpContext);
      return;
    case kServerList:
      if (sub == CS_SELECT) ATT_FillPumpList(dialog, r, false);
      return;
    case kIdentityList:
    case kPasswordField:
      return;
    default:
      GUI_ReportUnknownControl(524, control);
      return;
  }
  if (r == nullptr) {
    ERR_Report(ERR_kNoPreferences, kTitleLogin);
    return;
  }
  SetCursorKind(CURSOR_WAIT);
  ReadPassword(dialog, r);
  if (t.table != nullptr) {
    const int sel = ListFirstSelected(GetControl(dialog, kServerList));
    if (sel >= 0 && sel < t.table->count) CopyEntry(r, t.table->entry[sel]);
  }
  PCP_tStation station{};
  // Asked before any login, so that a silent server gets its own message. From here on, each
  // failure wipes the password before its report.
  if (PCP_QueryStation(1, &station, PCP_kQueryForm, &r->address) != 0) {
    WipeSecret(r);
    Arrow();
    ERR_Report(kNotResponding, kTitleLogin);
    return;
  }
  const int who = ListFirstSelected(GetControl(dialog, kIdentityList));
  if (who < 0) {
    WipeSecret(r);
    Arrow();
    ERR_Report(kNotRegistered, kTitleClientLogin);
    return;
  }
  NL_tConnId* conn = nullptr;
  if (who == 0) {
    // Row 0 is the administrator, marked by kind 0 and an empty identity name. ATT_CompleteAttach
    // relies on that empty name for the title and for automatic registration.
    r->identity.kind = 0;
    r->identity.name[0] = '\0';
    Scramble(r, r->name);
    conn = PCP_GetServerConn(&r->address);
    const int16_t rc = static_cast<int16_t>(ADM_ValidateAccess(conn, &r->access, &r->identity));
    Arrow();
    if (rc == 0) {
      ATT_CompleteAttach(r, dialog);
      return;
    }
    WipeSecret(r);
    r->identity.name[0] = '\0';
    // No pump was named here, so 0x0526 is shown as 0x0B42, not responding. 0x0530 becomes 0x0B28,
    // and any other code is reported as it came.
    ERR_Report(rc == kEndOfList ? kNotResponding : rc == kWrongPassword ? kAccessDenied : rc, kTitleLogin);
    RetypePassword(dialog, r, true);
    return;
  }
  r->identity.kind = 1;
  // Row 0 is the administrator, so row 1 is pump 0 of the sorted list. A missing record gives an
  // empty name, which the test below refuses.
  const auto* pump = reinterpret_cast<const REG_tClientRecord*>(LST_Nth(Pumps(), who - 1));
  CopyName(r->identity.name, pump != nullptr ? pump->pump.name : "");
  if (r->identity.name[0] == '\0') {
    WipeSecret(r);
    Arrow();
    ERR_Report(kNoClient, kTitleClientLogin);
    SetFocusWin(GetControl(dialog, kIdentityList));
    return;
  }
  Scramble(r, r->identity.name);
  conn = PCP_GetServerConn(&r->address);
  const int16_t rc = static_cast<int16_t>(ADM_ValidateAccess(conn, &r->access, &r->identity));
  Arrow();
  if (rc == 0) {
    ATT_CompleteAttach(r, dialog);
    return;
  }
  if (rc == kWrongPassword) {
    WipeSecret(r);
    ERR_Report(kAccessDenied, kTitleClientLogin);
    RetypePassword(dialog, r, false);
  } else if (rc == kEndOfList) {
    WipeSecret(r);
    ERR_Report(kNotRegistered, kTitleClientLogin);
    SetFocusWin(GetControl(dialog, kIdentityList));
  } else {
    WipeSecret(r);
    ERR_Report(rc, kTitleClientLogin);
  }
}

void ATT_CompleteAttach(SHL_tAttachRequest* r, WINDOW dialog) {
  SHL_tState* s = SHL_State();
  SHL_tAttachedServer* as = s->attached;
  if (as == nullptr) return;
  // Tested before the record is cleared below, which would make each attach look like the first.
  if (as->attached == 0) GUI_SetStatusText("Now you may select an operation such as Backup or Restore.");
  SetCursorKind(CURSOR_WAIT);
  std::memset(as, 0, sizeof *as);
  CopyName(as->name, r->name);
  CopyName(as->listed, r->listed);
  as->address = r->address;
  PCP_MakeAddrDesc(&as->address.desc, &as->address);
  CopyName(as->identity.name, r->identity.name);
  std::memcpy(as->identity.password, r->identity.password, sizeof as->identity.password);
  as->access = r->access;
  as->attached = 1;
  // The request keeps no password once the record has it.
  WipeSecret(r);
  // Saved while the block still holds the earlier server, before its name and address are
  // replaced. The identity is stored only after the read that follows, since that read may replace
  // the block's contents, and a second save writes it out.
  PRF_SavePreferences(1);
  if (PRF_tBlock* p = PRF_Working(); p != nullptr) {
    CopyName(p->tape_server, as->name);
    std::memcpy(p->server_address, as->address.address, sizeof p->server_address);
  }
  PRF_ReadPreferences(1);
  if (PRF_tBlock* p = PRF_Working(); p != nullptr) CopyName(p->attach_as, as->identity.name);
  PRF_SavePreferences(1);
  // CloseWindow and not CloseUp, which would clear the status text set above.
  if (dialog != 0) CloseWindow(dialog);
  char title[160];
  if (as->identity.name[0] == '\0') {
    std::snprintf(title, sizeof title, "%s - %s", kTitle, as->name);
  } else {
    std::snprintf(title, sizeof title, "%s - %s as %s", kTitle, as->name, as->identity.name);
  }
  SetTitle(s->task, title);
  const PRF_tBlock* p = PRF_Working();
  if (p != nullptr && (p->database[0] == '\0' || p->database_id == 0)) invoke(138, 0);
  r->password_length = 0;
  invoke(530, 0);
  NL_tConnId* conn = PCP_GetServerConn(&as->address);
  // Only the administrator, known by the empty identity name, registers pumps automatically. A
  // failure is reported, but the attachment stands.
  if (p != nullptr && p->auto_register != 0 && as->identity.name[0] == '\0') {
    if (const int16_t rc = ADM_AutoRegisterPumps(conn); rc != 0) ERR_Report(rc, kTitleAfterAttach);
  }
  char is_new = 0;
  if (const int16_t rc = ADM_IsDBNew(conn, &is_new); rc != 0) {
    ERR_Report(rc, kTitleAfterAttach);
  } else if (is_new != 0) {
    // The address travels through invoke as a plain integer. Static storage keeps it valid even if
    // it is read after this function has returned.
    static thread_local uint8_t t_new_database = 1;
    SHL_SetCurrentOperation(1027);
    invoke(528, reinterpret_cast<uintptr_t>(&t_new_database));
  }
  GUI_UpdateMenus(0);
  Arrow();
}

WINDOW ATT_Dialog() { return t.dialog; }
int ATT_OpenCount() { return t.opened; }

// --- The About box ----------------------------------------------------------------------------------

namespace {

Rect ControlRect(WINDOW w, int id) { return GetOuterRect(GetControl(w, id)); }

// Centres across `width` and lifts by `up`, keeping the size. In a width of 460 a control 200 wide
// gets left 130 and right 330.
void CentreControl(WINDOW w, int id, int width, int up) {
  const WINDOW c = GetControl(w, id);
  if (c == 0) return;
  Rect r = GetOuterRect(c);
  const int cw = r.right - r.left, ch = r.bottom - r.top;
  r.left = static_cast<int16_t>((width - cw) / 2);
  r.right = static_cast<int16_t>(r.left + cw);
  r.top = static_cast<int16_t>(r.top - up);
  r.bottom = static_cast<int16_t>(r.top + ch);
  MoveWin(c, r);
}

std::string VersionLine() { return std::string("Version ") + kVersion; }

std::string SpxLine() {
  char text[64];
  const uint16_t v = SHL_GetSpxVersion();
  // The high byte is the major and the low byte the minor number, both printed in decimal: 0x0314
  // gives 3.20.
  std::snprintf(text, sizeof text, "Current SPX version: %d.%d", v >> 8, v & 0xFF);
  return text;
}

void LayOutAbout(WINDOW w) {
  Rect outer = GetOuterRect(w);
  const Rect client = GetClientRect(w);
  // Border and caption sizes are the outer size less the client size. Adding them back below makes
  // the client area, not the whole window, fit the picture with box 2 under it.
  const int frame_w = (outer.right - outer.left) - client.right, frame_h = (outer.bottom - outer.top) - client.bottom;
  const Rect box = ControlRect(w, 2);
  outer.right = static_cast<int16_t>(outer.left + kPictureWidth + frame_w);
  outer.bottom = static_cast<int16_t>(outer.top + kPictureHeight + (box.bottom - box.top) + frame_h);
  MoveWin(w, outer);
  const FontMetrics m = GetFontMetrics(w, GetWinFont(w));
  const int up = m.ascent + m.descent >= 17 ? 55 : 0;
  for (int id : {2, 3, 5, 4}) CentreControl(w, id, kPictureWidth, up);
  // OK under the wider of the two title lines.
  const int wide = std::max(TextWidth(w, kTitle), TextWidth(w, VersionLine()));
  const int left = (kPictureWidth - wide) / 2;
  const WINDOW ok = GetControl(w, 1);
  Rect r = GetOuterRect(ok);
  const int bw = r.right - r.left;
  // With a text 300 wide and a button 80 wide, `left` is 80 and the button runs from 190 to 270,
  // centred on 230 like the text.
  r.left = static_cast<int16_t>(left + (wide - bw) / 2);
  r.right = static_cast<int16_t>(r.left + bw);
  MoveWin(ok, r);
}

void PaintAbout(WINDOW w) {
  const COLOR white = 0xFFFFFF, black = 0x000000;
  FillClient(w, white);
  const Rect client = GetClientRect(w);
  // Pnt takes the vertical coordinate first, here and in the text lines below.
  DrawPictureAt(w, Pnt{0, static_cast<int16_t>((client.right - kPictureWidth) / 2)}, "WBBOARD");
  static constexpr int kOk[] = {1};
  GUI_DrawControlFrames(w, kOk, 1, 1);
  // The box is painted after the picture and before the texts, which would otherwise be covered.
  // Hidden controls still supply the rectangles.
  DrawFilledRect(w, ControlRect(w, 2), white);
  const auto line = [&](int id, const std::string& text) {
    const Rect r = ControlRect(w, id);
    DrawTextAt(w, Pnt{static_cast<int16_t>(r.bottom - 5), r.left}, text, -1, black);
  };
  line(3, kTitle);
  line(5, VersionLine());
  line(4, SpxLine());
}

long AboutHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE:
      t.about = w;
      LayOutAbout(w);
      // The texts are drawn on the white area; the static controls only hold their places.
      for (int id : {2, 3, 4, 5}) ShowWin(GetControl(w, id), false);
      GUI_RegisterWindow(w, nullptr, kAboutFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_WINDOW), kPlaceFlags);
      // Hidden a second time because the placement above runs with GUI_kPlaceShowControls.
      for (int id : {2, 3, 4, 5}) ShowWin(GetControl(w, id), false);
      GUI_BringToFront(w, 0);
      BringToFront(w);
      break;
    case E_DESTROY:
      if (t.about == w) t.about = 0;
      GUI_UnregisterWindow(w);
      GUI_ActivateWindow(SHL_State()->task);
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_UPDATE:
      PaintAbout(w);
      break;
    case E_CLOSE:
      CloseWindow(w);
      break;
    case E_CHAR:
      GUI_HandleKey(w, ev);
      break;
    case E_COMMAND:
      SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control);
      break;
    case E_CONTROL:
      if (ev->ctl.id == 1) {
        CloseWindow(w);
      } else if (ev->ctl.id != 2) {
        GUI_ReportUnknownControl(568, ev->ctl.id);
      }
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

uintptr_t SHL_OpenAboutBox(uintptr_t) {
  if (t.about != 0) {
    GUI_BringToFront(t.about, 0);
    BringToFront(t.about);
    return t.about;
  }
  return CreateResWin(W_MODELESS, 568, SHL_State()->task, kAllEvents, &AboutHandler, 0);
}

WINDOW SHL_AboutBox() { return t.about; }

// Handles are forgotten, not closed, so the dialogs should be gone by now. Only the calling
// thread's State is released and reset.
void ATT_Reset() {
  if (t.pumps_ready) REG_FreeClients(&t.pumps);
  if (t.table != nullptr) GuiFree(t.table);
  t = State{};
}

KV_PROGRAM_END
