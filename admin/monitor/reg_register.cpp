// The Register Clients dialog and the client password dialogs (see reg_register.h).
//
// Both lists keep their records in the order of their rows, so a row's index is its record's
// position in its list. Names the server sends fill their fields without a zero when they are
// 48 characters long: they are read with their field's length, never past it. Passwords typed
// into the dialogs are scrambled at once and the typed text wiped; none is logged.
#include "admin/monitor/reg_register.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/tree_lib.h"
#include "common/station/pcp_station.h"
#include "common/util/pwd.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/user.h"
#include "tsiface/adm_browse.h"
#include "tsiface/adm_job.h"

// Runs the Register Clients window: it fills one list with the clients the server has registered
// and another with those found on the network, then moves records between them as the user adds or
// removes. The thread's state t ties it together: creating the window puts its data there, and
// destroying the window frees that data. Since the window can go away during a server call or a
// nested dialog, code that has made one compares t.data with its own pointer before touching the
// data again. Adding may first open a modal password dialog, which works on a copy of the record
// and hands back its outcome through a request.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr uint16_t kTitleRegister = 42, kTitleRemove = 43, kTitleInit = 62;
// 1318 has two uses: it ends the walk of the registered clients, and as a validation answer it
// marks a client that may be offered for registration. 1328 is the other such answer and also the
// password dialog's result for a mismatch. 1067 is the normal end of the network walk, so it isn't
// reported as a failure.
constexpr int16_t kNotRegistered = 1318, kWrongPassword = 1328, kEndOfNet = 1067;
constexpr int16_t kWalkNeverEnded = 0x0B00;   // no text of its own: reported as an internal error
constexpr int kMaxWalk = 10000;               // the enumerations have no count call to bound them
constexpr int32_t kHelpRegister = 49160, kHelpTsa = 49162;
constexpr int kTextLimitPassword = 33, kTsaPasswordLimit = 32;

// Every entry is three characters wide, which keeps the columns of a row fixed. kLongOs is indexed
// by the same number, so an entry added to one table needs its partner in the other, and the limit
// of 10 in OsIndex has to follow.
constexpr const char* kShortOs[] = {" ? ", "DOS", "NW ", "NW2", "OS2", "MAC", "UNX", "Win", "NT ", "NW4", "NDS"};
constexpr const char* kLongOs[] = {"Misc.",   "DOS",        "Vezuze NetWare", "Vezuze NetWare",
                                   "OS/2",    "Macintosh",  "Unix",           "Windows",
                                   "Windows/NT", "Vezuze NetWare", "Vezuze Dir Srv"};

struct State {
  RegisterData* data = nullptr;
  WINDOW dialog = 0;
  FONT oem = 0;
  REG_tPasswordRequest* request = nullptr;   // of the password dialog being created
  WINDOW password_dialog = 0;
  bool moving = false;   // a move waits for the server: the lists' records must stay
};
// From OnCreate to OnDestroy data is the block owned by the window. For the short time before, it
// points to a seed on the stack of REG_OpenRegisterClients. The font is fetched once and then
// shared by the lists and the password fields.
thread_local State t;

const char* ServerName() {
  SHL_tAttachedServer* a = SHL_State()->attached;
  return a != nullptr ? a->name : "";
}

// A name field's text: up to its first zero, at most its size.
std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The lengths are compared first, so a name that merely begins with the other doesn't match. The
// casts to unsigned char are needed because toupper is undefined for negative char values other
// than EOF.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool IsPassive(const ADM_tPumpRec* p) { return (p->client_kind & REG_kKindPassive) != 0; }
bool IsTsa(const ADM_tPumpRec* p) { return !IsPassive(p) && (p->client_kind & REG_kKindTsa) != 0; }

// The operating-system index: a TSA client's low bits, a pump's kind; above 10 counts as 0.
int OsIndex(const ADM_tPumpRec* p) {
  int i = IsTsa(p) ? (p->client_kind & ~REG_kKindTsa) : p->client_kind;
  return i >= 0 && i <= 10 ? i : 0;
}

// The writes go through a volatile pointer so that the compiler can't drop them as dead stores to
// a buffer that is about to go out of use.
void Wipe(void* p, size_t n) {
  volatile auto* b = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

// The typed password, upper-cased and scrambled with the client's name as the key.
void ScramblePassword(const char* typed, const ADM_tPumpRec* pump, uint8_t out[ADM_kPasswordSize]) {
  // Zeroing first pads a short password, so the same text gives the same bytes each time. Text
  // beyond ADM_kPasswordSize is ignored. The name field goes in at its full size, so the result
  // matches a stored password only when the whole name field is the same.
  std::memset(out, 0, ADM_kPasswordSize);
  for (size_t i = 0; i < ADM_kPasswordSize && typed[i] != '\0'; ++i)
    out[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(typed[i])));
  PWD_ScrambleWithName(out, ADM_kPasswordSize, pump->name, sizeof pump->name);
}

// The options hold the three keys flat, as offset and length pairs: elements 0 and 1 are the first
// key, 2 and 3 the second, 4 and 5 the third. OnCreate writes them in the same layout.
REG_tSortKeys KeysOf(const RegisterData* d) {
  REG_tSortKeys k;
  for (int i = 0; i < 3; ++i) {
    k.key[i].offset = d->options.sort_keys[2 * i];
    k.key[i].length = d->options.sort_keys[2 * i + 1];
  }
  return k;
}

WINDOW List(WINDOW dialog, int id) { return GetControl(dialog, id); }

// Inserts a record into a list and its row into the list control: 0 or 2857.
int16_t AddClientRow(RegisterData* d, LST_tList* list, int list_id, REG_tClientRecord* record) {
  // The sort text must be made before the insertion, which orders by it. The position the
  // insertion gives is then used as the row in the control, and this is what keeps rows and
  // records in step. The record belongs to the list from here on, so callers don't free it, even
  // on an error.
  REG_FormatClientRow(&record->pump, ServerName(), record->sort_text);
  const REG_tSortKeys keys = KeysOf(d);
  int position = 0;
  REG_InsertClientSorted(&keys, list, record, &position);
  char shown[REG_kSortTextSize];
  REG_ShownRow(record->sort_text, shown);
  const WINDOW ctl = List(d->dialog, list_id);
  if (ctl == 0 || !GUI_ListAdd(ctl, position, shown, false)) return REG_kMissingControl;
  return 0;
}

int IndexOf(LST_tList* list, const REG_tClientRecord* r) {
  int i = 0;
  // Nodes are compared by address, so a pointer to a record that has already been freed can be
  // looked up without being read. The move loops rely on this to skip records that have left the
  // list.
  for (LST_tNode* n = nullptr; LST_Iterate(list, &n); ++i)
    if (n == &r->node) return i;
  return -1;
}

REG_tClientRecord* RecordAt(LST_tList* list, int row) {
  // The cast from node to record holds only while node is the first member of REG_tClientRecord.
  // The other loops that cast an LST_tNode depend on the same layout.
  return row >= 0 ? reinterpret_cast<REG_tClientRecord*>(LST_Nth(list, row)) : nullptr;
}

// Removes a record's row and frees it: 0 or 2857.
int16_t RemoveClientRow(LST_tList* list, WINDOW ctl, REG_tClientRecord* r) {
  // The row has to be found while the record is still linked, as its index comes from its place in
  // the list. When the record or the control is missing, nothing is changed and the record stays
  // allocated.
  const int row = IndexOf(list, r);
  if (row < 0 || ctl == 0) return REG_kMissingControl;
  ListDelete(ctl, row);
  LST_Remove(&r->node);
  std::free(r);
  return 0;
}

void Deselect(WINDOW ctl, LST_tList* list, const REG_tClientRecord* r) {
  const int row = IndexOf(list, r);
  if (ctl != 0 && row >= 0) ListSelect(ctl, row, false);
}

REG_tClientRecord* Copy(const REG_tClientRecord* r) {
  REG_tClientRecord* c = REG_NewClient();
  if (c != nullptr) {
    c->pump = r->pump;
    std::memcpy(c->sort_text, r->sort_text, sizeof c->sort_text);
  }
  return c;
}

void InitLists(RegisterData* d) {
  LST_Init(&d->registered);
  LST_Init(&d->unregistered);
}

}  // namespace

// --- Rows and the filter -------------------------------------------------------------------------------

bool REG_PrefersServer(const ADM_tPumpRec* pump, const char* server) {
  // An empty preferred name matches no server, not even the empty name that ServerName gives when
  // none is attached.
  const std::string preferred = Field(pump->preferred, sizeof pump->preferred);
  return !preferred.empty() && server != nullptr && SameName(preferred, server);
}

// A client whose preferred server is this one passes whatever the options say. For the rest,
// show_selected must be on and the type's bit set: 1 for pumps, 2 for TSAs, 4 for passive clients.
// With client_types 5, pumps and passive clients pass, while a TSA passes only if it prefers this
// server.
bool REG_FilterLists(const OPT_tRegisterData* o, const ADM_tPumpRec* pump, const char* server) {
  if (o->show_selected) {
    const uint16_t flag = IsPassive(pump) ? 4 : IsTsa(pump) ? 2 : 1;
    if ((o->client_types & flag) != 0) return true;
  }
  return REG_PrefersServer(pump, server);
}

// Builds the text that the sort keys cut into: the group digit at offset 0, the kind at 1 to 3,
// the system at 5 to 7 and the name from 9. A pump WS1 of kind 8 that prefers this server gives
// "0Pmp NT  WS1". Changing a column's width or place means changing the offsets that
// REG_MakeSortKeys hands out.
void REG_FormatClientRow(const ADM_tPumpRec* pump, const char* server, char out[REG_kSortTextSize]) {
  int group = 0;
  const char* kind = "Pmp";
  const char* os = kShortOs[OsIndex(pump)];
  if (IsPassive(pump)) {
    group = 3;
    kind = "Pas";
    os = "NW ";
  } else if (IsTsa(pump)) {
    group = 2;
    kind = "TSA";
  } else {
    group = REG_PrefersServer(pump, server) ? 0 : 1;
  }
  const std::string name = Field(pump->name, sizeof pump->name);
  std::snprintf(out, REG_kSortTextSize, "%d%s %s %s", group, kind, os, name.c_str());
}

void REG_ShownRow(const char* sort_text, char out[REG_kSortTextSize]) {
  std::snprintf(out, REG_kSortTextSize, "%s", sort_text);
  // The group digit is there for sorting and isn't shown. Group 0, the pumps that prefer this
  // server, gets a star and the others a blank, so "0Pmp NT  WS1" is shown as "*Pmp NT  WS1" with
  // its columns unmoved.
  if (out[0] != '\0') out[0] = out[0] == '0' ? '*' : ' ';
}

// --- Searching -----------------------------------------------------------------------------------------

void REG_FreeClientLists(RegisterData* d) {
  if (d == nullptr) return;
  // A null front link means the lists were never set up. They are initialised here so that the
  // freeing below walks valid, empty lists.
  if (d->registered.front.next == nullptr) InitLists(d);
  REG_FreeClients(&d->registered);
  REG_FreeClients(&d->unregistered);
  if (d->dialog != 0) {
    if (const WINDOW l = List(d->dialog, REG_kRegisteredList)) ListClear(l);
    if (const WINDOW l = List(d->dialog, REG_kUnregisteredList)) ListClear(l);
  }
}

// Works in three stages: the registered clients go straight into their list, the network's clients
// are collected, and then each collected one is validated and given a row if it qualifies. Rows
// are added to what is there, so a repeated search must empty the lists first, as SearchAgain
// does. An error can leave the rows added so far in place.
int16_t REG_SearchClients(WINDOW dialog) {
  RegisterData* d = t.data;
  if (d == nullptr || dialog != d->dialog) return REG_kMissingControl;
  NL_tConnId* conn = SHL_ServerConn();
  if (conn == nullptr) return REG_kMissingControl;
  const char* server = ServerName();
  bool any = false;
  // The registered clients, record by record.
  uint32_t first = 0, second = 0;
  for (int step = 0;; ++step) {
    if (step >= kMaxWalk) return kWalkNeverEnded;
    ADM_tPumpRec pump{};
    const int16_t r = static_cast<int16_t>(ADM_GetFirstNextDBPump(conn, &pump, &first, &second));
    // If the window was destroyed during the call, OnDestroy has freed d. Only the pointer is
    // compared, and this has to come before r is looked at, because the steps after it use d.
    if (t.data != d) return REG_kMissingControl;
    if (r == kNotRegistered) break;
    if (r != 0) return r;
    if (pump.kind == ADM_kPumpNotListed) continue;
    REG_tClientRecord* rec = REG_NewClient();
    if (rec == nullptr) return REG_kNoMemory;
    rec->pump = pump;
    if (const int16_t a = AddClientRow(d, &d->registered, REG_kRegisteredList, rec); a != 0) return a;
    any = true;
  }
  GUI_SetStatusText("Searching for clients...");
  // The network's clients, one record a call, the enumeration ended whatever happens.
  std::vector<ADM_tPumpRec> found;
  // The records' passwords are wiped however the search ends.
  struct WipeFound {
    std::vector<ADM_tPumpRec>& found;
    ADM_tPumpRec& pump;
    ~WipeFound() {
      for (ADM_tPumpRec& p : found) Wipe(p.password, sizeof p.password);
      Wipe(pump.password, sizeof pump.password);
    }
  };
  uint16_t context = 0;
  ADM_tPumpRec pump{};
  // Declared after found and pump, so it is destroyed before them and its references are still
  // valid when it wipes. This covers the early returns below as well as the normal end.
  const WipeFound wipe{found, pump};
  int16_t r = static_cast<int16_t>(ADM_GetFirstNetPump(conn, &context, &pump));
  // A first call that fails but still hands back a context counts as opened, so that the
  // enumeration is ended for it too.
  const bool opened = r == 0 || context != 0;
  int16_t failure = 0;
  for (int step = 0; r == 0; ++step) {
    if (step >= kMaxWalk) {
      failure = kWalkNeverEnded;
      break;
    }
    try {
      // Records are only collected here, and the validating and registering wait until the
      // enumeration has been ended. The exception is caught so that running out of memory still
      // reaches the call that ends it.
      found.push_back(pump);
    } catch (const std::bad_alloc&) {
      failure = REG_kNoMemory;
      break;
    }
    // Each call starts from a blank record, so nothing of the previous client can remain in a
    // field the next answer leaves unfilled.
    pump = ADM_tPumpRec{};
    r = static_cast<int16_t>(ADM_GetNextNetPump(conn, context, &pump));
  }
  if (opened) ADM_GetEndNetPump(conn, context);
  // After a break r is still 0 and failure already holds the reason, so it isn't overwritten. If
  // the walk ended by itself, anything but 1067 becomes the failure, and then no collected client
  // is validated.
  if (failure == 0 && r != kEndOfNet && r != 0) failure = r;
  if (t.data != d) return REG_kMissingControl;
  for (ADM_tPumpRec& p : found) {
    if (failure != 0) break;
    uint32_t value = 0;
    const int16_t v = static_cast<int16_t>(ADM_ValidatePump(conn, &value, &p, 0));
    if (t.data != d) return REG_kMissingControl;
    // Only 1318 and 1328 let a client through to the steps below. One that validates, or fails
    // with another code, gets no row and doesn't stop the search.
    if (v != kNotRegistered && v != kWrongPassword) continue;
    // With a new database, clients that prefer this server are registered at once without asking
    // and go into the registered list. If that fails the error is reported and the client gets no
    // row in either list, while the search goes on.
    if (d->new_database && REG_PrefersServer(&p, server)) {
      if (const int16_t g = static_cast<int16_t>(ADM_RegisterPump(conn, &p)); g != 0) {
        ERR_Report(g, kTitleRegister);
        if (t.data != d) return REG_kMissingControl;
        continue;
      }
      REG_tClientRecord* rec = REG_NewClient();
      if (rec == nullptr) return REG_kNoMemory;
      rec->pump = p;
      if (const int16_t a = AddClientRow(d, &d->registered, REG_kRegisteredList, rec); a != 0) return a;
      any = true;
    } else if (REG_FilterLists(&d->options, &p, server)) {
      REG_tClientRecord* rec = REG_NewClient();
      if (rec == nullptr) return REG_kNoMemory;
      rec->pump = p;
      if (const int16_t a = AddClientRow(d, &d->unregistered, REG_kUnregisteredList, rec); a != 0) return a;
      any = true;
    }
  }
  if (failure != 0) return failure;
  // Finding nothing has a code of its own, which OnCreate accepts as an ordinary empty dialog
  // instead of closing the window.
  return any ? 0 : REG_kNoneFound;
}

void REG_UpdateClientTotals(WINDOW dialog, RegisterData* d) {
  if (d == nullptr) return;
  char text[64];
  std::snprintf(text, sizeof text, "Total of %d client(s)", static_cast<int>(LST_Count(&d->unregistered)));
  GUI_SetControlText(dialog, REG_kUnregisteredTotal, text);
  std::snprintf(text, sizeof text, "Total of %d client(s)", static_cast<int>(LST_Count(&d->registered)));
  GUI_SetControlText(dialog, REG_kRegisteredTotal, text);
  // The automatic add button is of use only if at least one unregistered client prefers this
  // server, so the scan stops at the first one. Since the lists change with each move, callers
  // must come here after moving records.
  bool preferred = false;
  for (LST_tNode* n = nullptr; !preferred && LST_Iterate(&d->unregistered, &n);)
    preferred = REG_PrefersServer(&reinterpret_cast<REG_tClientRecord*>(n)->pump, ServerName());
  GUI_EnableControl(dialog, REG_kAutoAdd, preferred);
}

namespace {

int16_t SearchAgain(OPT_tRegisterData* o) {
  // The options are turned back into the data that holds them, which needs options to be the first
  // member of RegisterData. The comparison with t.data then refuses options that don't belong to
  // the open window.
  auto* d = reinterpret_cast<RegisterData*>(o);
  if (d != t.data || d->dialog == 0) return REG_kMissingControl;
  REG_FreeClientLists(d);
  const int16_t r = REG_SearchClients(d->dialog);
  if (t.data == d) REG_UpdateClientTotals(d->dialog, d);
  return r;
}

// --- The Selected Client fields --------------------------------------------------------------------

void ShowSelectedClient(WINDOW dialog, RegisterData* d, int list_id) {
  LST_tList* list = list_id == REG_kRegisteredList ? &d->registered : &d->unregistered;
  const WINDOW ctl = List(dialog, list_id);
  const int row = ctl != 0 ? ListFirstSelected(ctl) : -1;
  if (row < 0) return;
  const REG_tClientRecord* r = RecordAt(list, row);
  if (r == nullptr) {
    ERR_Report(REG_kMissingControl, kTitleRegister);
    return;
  }
  const ADM_tPumpRec& p = r->pump;
  GUI_SetControlText(dialog, REG_kSelName, Field(p.name, sizeof p.name).c_str());
  GUI_SetControlText(dialog, REG_kSelPreferred, Field(p.preferred, sizeof p.preferred).c_str());
  const char* type = IsPassive(&p)                          ? "Passive"
                     : IsTsa(&p)                            ? "NetWare TSA"
                     : REG_PrefersServer(&p, ServerName()) ? "Client Pump (Preferred)"
                                                            : "Client Pump";
  GUI_SetControlText(dialog, REG_kSelType, type);
  char system[64];
  if (IsPassive(&p)) {
    std::snprintf(system, sizeof system, "%s ", "Vezuze NetWare");
  } else if (IsTsa(&p)) {
    std::snprintf(system, sizeof system, "%s ", kLongOs[OsIndex(&p)]);
  } else {
    // The version keeps its major number in the high byte and its minor in the low one: 0x0332 is
    // shown as 3.50. The minor isn't padded, so 0x0301 gives 3.1.
    std::snprintf(system, sizeof system, "%s %d.%d", kLongOs[OsIndex(&p)], p.os_version >> 8, p.os_version & 0xFF);
  }
  GUI_SetControlText(dialog, REG_kSelSystem, system);
}

// A selection in one list deselects the other and enables its move button.
void OnSelection(WINDOW dialog, RegisterData* d, int list_id) {
  // Keeping the selection in one list at a time is what lets AddClients and RemoveClients treat a
  // selection in the wrong list as an error.
  const bool registered = list_id == REG_kRegisteredList;
  if (const WINDOW other = List(dialog, registered ? REG_kUnregisteredList : REG_kRegisteredList))
    ListSelect(other, -1, false);
  GUI_EnableControl(dialog, REG_kAdd, !registered);
  GUI_EnableControl(dialog, REG_kRemove, registered);
  ShowSelectedClient(dialog, d, list_id);
}

// Takes pointers instead of row numbers because rows shift as records move. With rows 2 and 5
// selected, removing row 2 turns row 5 into row 4, but the pointer still names the same record.
std::vector<REG_tClientRecord*> SelectedRecords(WINDOW ctl, LST_tList* list) {
  std::vector<REG_tClientRecord*> out;
  if (ctl == 0) return out;
  for (const int row : ListSelected(ctl))
    if (REG_tClientRecord* r = RecordAt(list, row)) out.push_back(r);
  return out;
}

// A password dialog for the copy: true when the registration may go on.
bool AskPassword(RegisterData* d, REG_tClientRecord* copy, int dialog_id, WINDOW ctl, REG_tClientRecord* row) {
  auto* req = static_cast<REG_tPasswordRequest*>(GuiAlloc(sizeof(REG_tPasswordRequest)));
  if (req == nullptr) {
    ERR_Report(REG_kNoMemory, kTitleRegister);
    Deselect(ctl, &d->unregistered, row);
    return false;
  }
  new (req) REG_tPasswordRequest{};
  req->client = copy;
  req->row = static_cast<int16_t>(IndexOf(&d->unregistered, row));
  d->pending = req;
  invoke(dialog_id, reinterpret_cast<uintptr_t>(req));
  const int16_t result = req->result;
  const bool cancelled = req->cancelled != 0;
  GuiFree(req);
  if (t.data == d) d->pending = nullptr;
  if (t.data != d) return false;
  if (result != 0 || cancelled) {
    Deselect(ctl, &d->unregistered, row);
    if (result != 0) ERR_Report(result, kTitleRegister);
    return false;
  }
  return true;
}

void AddClients(WINDOW dialog, RegisterData* d) {
  const WINDOW reg = List(dialog, REG_kRegisteredList), unreg = List(dialog, REG_kUnregisteredList);
  if (reg != 0 && !ListSelected(reg).empty()) {
    ERR_Report(REG_kAddNoneSelected, kTitleRegister);
    return;
  }
  NL_tConnId* conn = SHL_ServerConn();
  for (REG_tClientRecord* row : SelectedRecords(unreg, &d->unregistered)) {
    if (t.data != d || conn == nullptr) return;
    if (IndexOf(&d->unregistered, row) < 0) continue;
    // The password dialogs may write a user and a password into the record, so they get a copy. If
    // the dialog is cancelled or the registration fails, the copy is freed and the listed record
    // is unchanged. On success the copy goes into the registered list and the old record is
    // removed.
    REG_tClientRecord* copy = Copy(row);
    if (copy == nullptr) {
      ERR_Report(REG_kNoMemory, kTitleRegister);
      Deselect(unreg, &d->unregistered, row);
      continue;
    }
    ADM_tPumpRec& p = copy->pump;
    int dialog_id = 0;
    // Chooses what to ask for. TSAs, passive clients and pumps marked as needing a user get the
    // dialog with a user field. A pump that prefers this server is asked for nothing. For any
    // other pump the server is consulted, and a non-zero answer opens the plain password dialog.
    if (IsTsa(&p) || IsPassive(&p) || p.kind == ADM_kPumpNeedsUser) {
      dialog_id = REG_kTsaDialog;
    } else if (!REG_PrefersServer(&p, ServerName())) {
      char answer = 0;
      if (const int16_t c = ADM_CheckPumpPass(conn, &p, &answer); c != 0) {
        ERR_Report(c, kTitleRegister);
        if (t.data != d) return;
        Deselect(unreg, &d->unregistered, row);
        std::free(copy);
        continue;
      }
      if (answer != 0) dialog_id = REG_kPasswordDialog;
    }
    // AskPassword also returns false when the window has gone. The copy is freed in either case,
    // and the check at the top of the loop then ends the work before the old lists are touched.
    if (dialog_id != 0 && !AskPassword(d, copy, dialog_id, unreg, row)) {
      std::free(copy);
      continue;
    }
    const int16_t g = static_cast<int16_t>(ADM_RegisterPump(conn, &p));
    if (t.data != d) {
      std::free(copy);
      return;
    }
    if (g != 0) {
      Deselect(unreg, &d->unregistered, row);
      ERR_Report(g, kTitleRegister);
      std::free(copy);
      continue;
    }
    if (const int16_t a = AddClientRow(d, &d->registered, REG_kRegisteredList, copy); a != 0)
      ERR_Report(a, kTitleRemove);
    if (const int16_t m = RemoveClientRow(&d->unregistered, unreg, row); m != 0) ERR_Report(m, kTitleRemove);
    Invalidate(dialog, nullptr);
  }
  if (t.data != d) return;
  REG_UpdateClientTotals(dialog, d);
  GUI_EnableControl(dialog, REG_kAdd, false);
  if (const WINDOW close = GetControl(dialog, REG_kClose)) SetFocusWin(close);
}

void RemoveClients(WINDOW dialog, RegisterData* d) {
  const WINDOW reg = List(dialog, REG_kRegisteredList), unreg = List(dialog, REG_kUnregisteredList);
  if (unreg != 0 && !ListSelected(unreg).empty()) {
    ERR_Report(REG_kRemoveNoneSelected, kTitleRemove);
    return;
  }
  NL_tConnId* conn = SHL_ServerConn();
  for (REG_tClientRecord* row : SelectedRecords(reg, &d->registered)) {
    if (t.data != d || conn == nullptr) return;
    if (IndexOf(&d->registered, row) < 0) continue;
    // The server deletes the client first, and the lists change only once that has succeeded, so a
    // refused removal leaves the row where it was.
    const int16_t r = static_cast<int16_t>(ADM_DeletePump(conn, &row->pump));
    if (t.data != d) return;
    if (r != 0) {
      Deselect(reg, &d->registered, row);
      ERR_Report(r, kTitleRemove);
      continue;
    }
    // A removed client comes back as unregistered only if a search with the present options would
    // list it; otherwise it disappears from both lists. The copy has to be made before
    // RemoveClientRow frees the original.
    if (REG_FilterLists(&d->options, &row->pump, ServerName())) {
      if (REG_tClientRecord* copy = Copy(row)) {
        copy->pump.kind = ADM_kPumpNotListed;
        if (const int16_t a = AddClientRow(d, &d->unregistered, REG_kUnregisteredList, copy); a != 0)
          ERR_Report(a, kTitleRemove);
      }
    }
    if (const int16_t m = RemoveClientRow(&d->registered, reg, row); m != 0) ERR_Report(m, kTitleRemove);
    Invalidate(dialog, nullptr);
  }
  if (t.data != d) return;
  REG_UpdateClientTotals(dialog, d);
  GUI_EnableControl(dialog, REG_kRemove, false);
  if (const WINDOW close = GetControl(dialog, REG_kClose)) SetFocusWin(close);
}

void CloseDialog(WINDOW dialog) {
  GUI_SetStatusText(nullptr);
  CloseWindow(dialog);
}

}  // namespace

// Registers the listed clients that prefer this server, with no password dialog. Failures are
// reported one by one and those clients stay in their list, so 0 means the pass was completed, not
// that each client was registered.
int16_t REG_AutoAdd(WINDOW dialog, RegisterData* d) {
  if (d == nullptr) return REG_kMissingControl;
  if (LST_IsEmpty(&d->unregistered)) return REG_kNoneFound;
  NL_tConnId* conn = SHL_ServerConn();
  const WINDOW unreg = List(dialog, REG_kUnregisteredList);
  // The rows are gathered before any is moved, because RemoveClientRow frees the node that a
  // running iteration would have to step on from.
  std::vector<REG_tClientRecord*> rows;
  for (LST_tNode* n = nullptr; LST_Iterate(&d->unregistered, &n);) {
    auto* r = reinterpret_cast<REG_tClientRecord*>(n);
    if (REG_PrefersServer(&r->pump, ServerName())) rows.push_back(r);
  }
  for (REG_tClientRecord* row : rows) {
    if (t.data != d || conn == nullptr) return REG_kMissingControl;
    if (IndexOf(&d->unregistered, row) < 0) continue;
    const int16_t g = static_cast<int16_t>(ADM_RegisterPump(conn, &row->pump));
    if (t.data != d) return REG_kMissingControl;
    if (g != 0) {
      Deselect(unreg, &d->unregistered, row);
      ERR_Report(g, kTitleRegister);
      continue;
    }
    if (REG_tClientRecord* copy = Copy(row)) {
      if (const int16_t a = AddClientRow(d, &d->registered, REG_kRegisteredList, copy); a != 0)
        ERR_Report(a, kTitleRemove);
    }
    if (const int16_t m = RemoveClientRow(&d->unregistered, unreg, row); m != 0) ERR_Report(m, kTitleRemove);
  }
  REG_UpdateClientTotals(dialog, d);
  Invalidate(dialog, nullptr);
  return 0;
}

// --- Dialog 528 ----------------------------------------------------------------------------------------

namespace {

constexpr int kListFrames[] = {REG_kUnregisteredList, REG_kRegisteredList, 27};
constexpr int kButtons[] = {REG_kClose, REG_kOptions, REG_kHelp, REG_kAdd, REG_kRemove, REG_kAutoAdd};
constexpr int kFrames[] = {28, 29, 30, 31};

void OnCreate(WINDOW w) {
  SetCursorKind(CURSOR_WAIT);
  auto* d = static_cast<RegisterData*>(GuiAlloc(sizeof(RegisterData)));
  if (d == nullptr) {
    SetCursorKind(CURSOR_ARROW);
    ERR_Report(REG_kNoMemory, kTitleInit);
    CloseWindow(w);
    return;
  }
  new (d) RegisterData{};
  InitLists(d);
  d->dialog = w;
  // At this point t.data is still the seed of REG_OpenRegisterClients, so the flag has to be read
  // before the next line replaces the pointer. The search below needs the new pointer in place, as
  // it refuses a dialog that isn't the one in t.data.
  d->new_database = t.data != nullptr ? t.data->new_database : 0;
  t.data = d;
  t.dialog = w;
  if (const PRF_tBlock* p = PRF_Working()) {
    d->options.primary_sort = p->primary_sort;
    d->options.secondary_sort = p->secondary_sort;
    d->options.show_selected = p->show_selected;
    d->options.client_types = p->client_types;
    d->options.auto_register = p->auto_register;
  }
  // The keys are worked out once from the two sort choices and kept flat in the options, where
  // KeysOf reads them back for each insertion. They must be set before the search adds its first
  // row.
  const REG_tSortKeys keys = REG_MakeSortKeys(d->options.primary_sort, d->options.secondary_sort);
  for (int i = 0; i < 3; ++i) {
    d->options.sort_keys[2 * i] = keys.key[i].offset;
    d->options.sort_keys[2 * i + 1] = keys.key[i].length;
  }
  d->options.search_again = &SearchAgain;
  const int16_t r = REG_SearchClients(w);
  // The search also returns an error when the window went away during it. In that case d is
  // already freed, so this check has to come before r is examined.
  if (t.data != d) return;
  REG_UpdateClientTotals(w, d);
  GUI_SetStatusText(nullptr);
  if (r != 0 && r != REG_kNoneFound) {
    SetCursorKind(CURSOR_ARROW);
    CloseWindow(w);
    ERR_Report(r, kTitleInit);
    return;
  }
  char title[128];
  std::snprintf(title, sizeof title, "%s - %s", "Register Clients on Tape Server", ServerName());
  SetTitle(w, title);
  // A fixed-pitch font is needed for the columns built by REG_FormatClientRow to line up in the
  // lists.
  if (t.oem == 0) t.oem = FontOemFixed();
  for (const int id : {REG_kRegisteredList, REG_kUnregisteredList})
    if (const WINDOW l = List(w, id)) SetWinFont(l, t.oem);
  for (const int id : {REG_kSelName, REG_kSelPreferred, REG_kSelType, REG_kSelSystem}) GUI_SetControlText(w, id, "");
  GUI_RegisterWindow(w, nullptr, 73);
  GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), 13);
  GUI_SetStatusText("Select pumps to add or remove");
  GUI_SetDefaultButton(w, REG_kClose);
  if (const WINDOW unreg = List(w, REG_kUnregisteredList)) {
    SetFocusWin(unreg);
    if (ListCount(unreg) > 0) ListSelect(unreg, 0, true);
  }
  GUI_EnableControl(w, REG_kAdd, true);
  ShowSelectedClient(w, d, REG_kUnregisteredList);
  SetCursorKind(CURSOR_ARROW);
}

void OnDestroy(WINDOW w) {
  GUI_UnregisterWindow(w);
  // The data is released only by the window that owns it. The records go first, as clearing them
  // needs the lists and the dialog handle in d. The destructor is called by hand because the block
  // came from GuiAlloc and placement new.
  if (RegisterData* d = t.data; d != nullptr && d->dialog == w) {
    REG_FreeClientLists(d);
    d->~RegisterData();
    GuiFree(d);
    t.data = nullptr;
  }
  if (t.dialog == w) t.dialog = 0;
  // If operation 1027 is still current when the window goes, it ends with it: its options are
  // closed, the current operation is set to 0 and the menus are brought up to date.
  if (SHL_CurrentOperation() == 1027) {
    OPT_CloseOperationOptions();
    SHL_SetCurrentOperation(0);
    GUI_UpdateMenus(0);
  }
  GUI_ActivateWindow(SHL_State()->task);
}

long RegisterEvent(WINDOW w, Event* ev) {
  // This is null before OnCreate has stored the data, since the seed has no dialog handle, and
  // again after OnDestroy. Control events arriving at such times are dropped.
  RegisterData* d = t.data != nullptr && t.data->dialog == w ? t.data : nullptr;
  switch (ev->type) {
    case E_CREATE: OnCreate(w); return 0;
    case E_DESTROY: OnDestroy(w); return 0;
    case E_FOCUS:
      if (ev->focus_gained) {
        GUI_BringToFront(w, 0);
        SHL_State()->help_context = kHelpRegister;
      }
      return 0;
    case E_UPDATE:
      FillClient(w, GUI_SysColor(win::COLOR_BTNFACE));
      GUI_DrawControlFrames(w, kListFrames, 3, 0);
      GUI_DrawControlFrames(w, kButtons, 6, 1);
      GUI_DrawControlFrames(w, kFrames, 4, 3);
      return 0;
    case E_CLOSE: CloseDialog(w); return 0;
    case E_CHAR: GUI_HandleKey(w, ev); return 0;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); return 0;
    case E_CONTROL:
      if (d == nullptr) return 0;
      switch (ev->ctl.id) {
        case REG_kClose: CloseDialog(w); return 0;
        case REG_kHelp: GUI_ShowHelp(kHelpRegister); return 0;
        case REG_kOptions:
        case REG_kAdd:
        case REG_kRemove:
        case REG_kAutoAdd:
          // One at a time: a second move, or a search again, while one waits for the server
          // would free the records the first one walks.
          if (t.moving) return 0;
          // The flag is kept in t and not in d, because the window may be closed and d freed
          // before the move returns, and the flag must still be cleared then.
          t.moving = true;
          if (ev->ctl.id == REG_kOptions) invoke(146, reinterpret_cast<uintptr_t>(&d->options));
          if (ev->ctl.id == REG_kAdd) AddClients(w, d);
          if (ev->ctl.id == REG_kRemove) RemoveClients(w, d);
          // An empty list has nothing to add (the button is off then); nothing to report.
          if (ev->ctl.id == REG_kAutoAdd) REG_AutoAdd(w, d);
          t.moving = false;
          return 0;
        case REG_kRegisteredList:
        case REG_kUnregisteredList:
          if (ev->ctl.sub == CS_SELECT || ev->ctl.sub == CS_DOUBLE) OnSelection(w, d, ev->ctl.id);
          return 0;
        default: return 0;
      }
    default: return 0;
  }
}

// --- Dialogs 549 and 573 -----------------------------------------------------------------------------------

std::string ReadTyped(WINDOW dialog, int id, size_t limit) {
  // One byte more than the limit is requested, to leave room for the ending zero: 34 for a limit
  // of 33. The local buffer is wiped here, but the returned string still holds the text and a
  // caller that reads a password must wipe it.
  char buffer[64] = {};
  GUI_GetControlText(dialog, id, buffer, std::min(sizeof buffer, limit + 1));
  std::string s(buffer);
  Wipe(buffer, sizeof buffer);
  return s;
}

void WipeField(WINDOW dialog, int id) { GUI_SetControlText(dialog, id, ""); }

long PasswordEvent(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      REG_tPasswordRequest* req = t.request;
      SetData(w, 0);
      t.password_dialog = w;
      if (req == nullptr || req->client == nullptr) return 0;
      const ADM_tPumpRec& p = req->client->pump;
      // The type is passed as a code made from the form and the system, 4 + 2 * (form * 10 + os).
      // A pump of kind 8 gives 4 + 2 * 8 = 20, and a TSA with index 3 gives 4 + 2 * 23 = 50. Index
      // 10 doesn't fit the single digit, so a TSA with it becomes form 3 with system 0, giving 64.
      const int form = IsPassive(&p) ? 1 : IsTsa(&p) ? (OsIndex(&p) == 10 ? 3 : 2) : 0;
      const int os = OsIndex(&p) == 10 ? 0 : OsIndex(&p);
      char type[64];
      TREE_FormatClientType(type, sizeof type, 4 + 2 * (form * 10 + os), false);
      const std::string prompt = std::string("Registering ") + type + ":";
      GUI_SetControlText(w, REG_kPwPrompt, prompt.c_str());
      GUI_SetControlText(w, REG_kPwClientName, Field(p.name, sizeof p.name).c_str());
      GUI_RegisterWindow(w, nullptr, 57);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), 13);
      if (const WINDOW f = GetControl(w, REG_kPwPassword)) {
        SetTextLimit(f, kTextLimitPassword);
        if (t.oem == 0) t.oem = FontOemFixed();
        SetWinFont(f, t.oem);
        SetFocusWin(f);
      }
      GUI_SetStatusText("Enter Pump Password");
      return 0;
    }
    case E_DESTROY:
      WipeField(w, REG_kPwPassword);
      GUI_UnregisterWindow(w);
      if (t.password_dialog == w) t.password_dialog = 0;
      return 0;
    case E_CLOSE:
      if (t.request != nullptr) t.request->cancelled = 1;
      CloseWindow(w);
      return 0;
    case E_CHAR: GUI_HandleKey(w, ev); return 0;
    case E_CONTROL: {
      REG_tPasswordRequest* req = t.request;
      switch (ev->ctl.id) {
        case REG_kPwOk: {
          if (req == nullptr || req->client == nullptr) {
            CloseWindow(w);
            return 0;
          }
          std::string typed = ReadTyped(w, REG_kPwPassword, kTextLimitPassword);
          uint8_t scrambled[ADM_kPasswordSize];
          ScramblePassword(typed.c_str(), &req->client->pump, scrambled);
          Wipe(typed.data(), typed.size());
          // The check is made here, without asking the server: the typed text is scrambled in the
          // same way and compared with the password in the client's record. On a mismatch the
          // dialog stays open with an empty field for another try.
          const bool same = std::memcmp(scrambled, req->client->pump.password, ADM_kPasswordSize) == 0;
          Wipe(scrambled, sizeof scrambled);
          if (same) {
            req->result = 0;
            CloseWindow(w);
          } else {
            req->result = kWrongPassword;
            ERR_Report(kWrongPassword, kTitleRegister);
            WipeField(w, REG_kPwPassword);
            if (const WINDOW f = GetControl(w, REG_kPwPassword)) SetFocusWin(f);
          }
          return 0;
        }
        case REG_kPwCancel:
          if (req != nullptr) {
            req->cancelled = 1;
            // An earlier wrong try leaves 1328 in result. Clearing it makes this a plain cancel,
            // which AskPassword doesn't report as an error.
            req->result = 0;
          }
          CloseWindow(w);
          return 0;
        case REG_kPwHelp: GUI_ShowHelp(kHelpRegister); return 0;
        case REG_kPwClientName:
        case REG_kPwPassword:
        case REG_kPwPrompt: return 0;
        default: GUI_ReportUnknownControl(REG_kPasswordDialog, ev->ctl.id); return 0;
      }
    }
    default: return 0;
  }
}

long TsaEvent(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      REG_tPasswordRequest* req = t.request;
      t.password_dialog = w;
      if (req == nullptr || req->client == nullptr) return 0;
      const ADM_tPumpRec& p = req->client->pump;
      SetTitle(w, IsPassive(&p) ? "Passive Client registration" : "TSA Client registration");
      GUI_SetControlText(w, REG_kTsaClientName, Field(p.name, sizeof p.name).c_str());
      GUI_RegisterWindow(w, nullptr, 57);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), 13);
      if (const WINDOW f = GetControl(w, REG_kPwPassword)) {
        SetTextLimit(f, kTsaPasswordLimit);
        if (t.oem == 0) t.oem = FontOemFixed();
        SetWinFont(f, t.oem);
      }
      if (const WINDOW u = GetControl(w, REG_kPwUser)) {
        SetTextLimit(u, ADM_kNameSize);
        SetFocusWin(u);
      }
      GUI_SetStatusText("Enter Pump Password");
      return 0;
    }
    case E_DESTROY:
      WipeField(w, REG_kPwPassword);
      GUI_UnregisterWindow(w);
      if (t.password_dialog == w) t.password_dialog = 0;
      return 0;
    case E_CLOSE:
      if (t.request != nullptr) t.request->cancelled = 1;
      CloseWindow(w);
      return 0;
    case E_CHAR: GUI_HandleKey(w, ev); return 0;
    case E_CONTROL: {
      REG_tPasswordRequest* req = t.request;
      switch (ev->ctl.id) {
        case REG_kPwOk: {
          if (req != nullptr && req->client != nullptr) {
            ADM_tPumpRec& p = req->client->pump;
            const std::string user = ReadTyped(w, REG_kPwUser, ADM_kNameSize);
            // The field is cleared and then filled up to its size, so a shorter name is followed
            // by zeros, while one as long as the field has no ending zero.
            std::memset(p.user, 0, sizeof p.user);
            std::memcpy(p.user, user.data(), std::min(user.size(), sizeof p.user));
            std::string typed = ReadTyped(w, REG_kPwPassword, kTsaPasswordLimit);
            // Unlike the plain password dialog, nothing is compared here. The scrambled password
            // is stored in the copy, and the answer comes from the ADM_RegisterPump call that
            // AddClients makes next.
            ScramblePassword(typed.c_str(), &p, p.password);
            Wipe(typed.data(), typed.size());
            req->result = 0;
          }
          CloseWindow(w);
          return 0;
        }
        case REG_kPwCancel:
          if (req != nullptr) {
            req->cancelled = 1;
            req->result = 0;
          }
          CloseWindow(w);
          return 0;
        case REG_kPwHelp: GUI_ShowHelp(kHelpTsa); return 0;
        case REG_kPwUser:
        case REG_kPwPassword: return 0;
        default: GUI_ReportUnknownControl(REG_kTsaDialog, ev->ctl.id); return 0;
      }
    }
    default: return 0;
  }
}

uintptr_t OpenPasswordDialog(int id, EventHandler handler, uintptr_t request) {
  // The request is handed over through t because the create event runs inside CreateModal and
  // reads it there. The earlier value is put back afterwards, so a dialog opened from within
  // another doesn't lose the outer one's request.
  REG_tPasswordRequest* before = t.request;
  t.request = reinterpret_cast<REG_tPasswordRequest*>(request);
  const WINDOW w = CreateModal(id, kAllEvents, handler, 0);
  t.request = before;
  GUI_SetStatusText(nullptr);
  return w;
}

}  // namespace

// One window at a time: if it is already open it is brought to the front and the new flag is
// ignored. The argument is the address of a byte passed as an integer, and 0 means that no flag is
// given.
uintptr_t REG_OpenRegisterClients(uintptr_t flag_byte) {
  if (t.dialog != 0) {
    GUI_BringToFront(t.dialog, 0);
    BringToFront(t.dialog);
    return t.dialog;
  }
  // The flag reaches the create event through a placeholder of the data.
  RegisterData seed;
  seed.new_database = flag_byte != 0 ? *reinterpret_cast<const uint8_t*>(flag_byte) : 0;
  t.data = &seed;
  const WINDOW w = CreateResWin(W_MODELESS, REG_kDialog, SHL_State()->task, kAllEvents, &RegisterEvent, 0);
  // If the create event didn't run, or failed before storing its own data, t.data still points to
  // the seed on this stack and must be cleared before returning.
  if (t.data == &seed) t.data = nullptr;
  // The create event may close its own window after a failed search, so the handle is returned
  // only if the window is still the current dialog and alive.
  return w != 0 && t.dialog == w && IsAlive(w) ? w : 0;
}

uintptr_t REG_OpenClientPassword(uintptr_t request) {
  return OpenPasswordDialog(REG_kPasswordDialog, &PasswordEvent, request);
}

uintptr_t REG_OpenTsaPassword(uintptr_t request) { return OpenPasswordDialog(REG_kTsaDialog, &TsaEvent, request); }

WINDOW REG_RegisterDialog() { return t.dialog; }
RegisterData* REG_Data() { return t.data; }
WINDOW REG_PasswordDialog() { return t.password_dialog; }

KV_PROGRAM_END
