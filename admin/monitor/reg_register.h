// Client registration: the "Register Clients on Tape Server" dialog (528) with its two lists
// (the unregistered clients the server finds on the network, and the registered ones), moving
// clients between them (Add, Remove, Auto Add), and the two password dialogs a registration
// may need: "Client Password" (549) and "TSA Name and Password" (573). The Options dialog's
// Register Clients mode reads and writes the dialog's settings and searches again through the
// call-back in its part of the data.
#pragma once

#include <cstdint>

#include "admin/ops/opt_options.h"
#include "admin/shell/reg_client.h"
#include "common/util/lst.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"
#include "tsiface/adm_records.h"

KV_PROGRAM_BEGIN

constexpr int REG_kDialog = 528, REG_kPasswordDialog = 549, REG_kTsaDialog = 573;

// Controls of dialog 528.
constexpr int REG_kRegisteredList = 1, REG_kClose = 2, REG_kOptions = 3, REG_kHelp = 4, REG_kUnregisteredList = 6,
              REG_kAdd = 7, REG_kRemove = 8, REG_kAutoAdd = 9, REG_kSelName = 10, REG_kSelPreferred = 11,
              REG_kSelType = 12, REG_kSelSystem = 13, REG_kUnregisteredTotal = 19, REG_kRegisteredTotal = 23;
// Controls of dialogs 549 and 573.
constexpr int REG_kPwOk = 1, REG_kPwCancel = 2, REG_kPwHelp = 3, REG_kPwUser = 4, REG_kPwPassword = 5,
              REG_kPwClientName = 4, REG_kPwPrompt = 7, REG_kTsaClientName = 9;

// Client kinds (the pump record's client kind word).
constexpr int16_t REG_kKindPassive = 0x80, REG_kKindTsa = 0x40;

// Results of the search and the moves.
constexpr int16_t REG_kNoneFound = 2854, REG_kNoMemory = 2817, REG_kMissingControl = 2857,
                  REG_kAddNoneSelected = 2880, REG_kRemoveNoneSelected = 2881;

// A client's registration waiting on a password dialog.
struct REG_tPasswordRequest {
  REG_tClientRecord* client = nullptr;   // the record the dialog fills (a copy)
  int16_t result = 0;                    // 0, or 1328 for a wrong password
  char cancelled = 0;
  int16_t row = 0;                       // its row in the unregistered list
};

// The dialog's data. `options` comes first: the Options dialog is handed its address and
// calls its search-again call-back with it.
struct RegisterData {
  OPT_tRegisterData options;             // sort keys and choices, display filter, auto register
  xvt::WINDOW dialog = 0;
  REG_tPasswordRequest* pending = nullptr;
  uint8_t new_database = 0;              // 1: register at once every client preferring this server
  LST_tList registered{};
  LST_tList unregistered{};
};

// The display filter of an unregistered client: listed when the switch is on and its kind's
// flag is set (passive 4, TSA 2, pumps 1), else only when it names `server` as preferred.
bool REG_FilterLists(const OPT_tRegisterData* options, const ADM_tPumpRec* pump, const char* server);
// Whether the client names `server` as its preferred Tape Server (case ignored).
bool REG_PrefersServer(const ADM_tPumpRec* pump, const char* server);
// The row text, also the sort key: "%d%s %s %s" (group digit, kind word, short system name,
// client name), at most 60 characters.
void REG_FormatClientRow(const ADM_tPumpRec* pump, const char* server, char out[REG_kSortTextSize]);
// The text the list shows: the group digit as "*" for group 0, else a blank.
void REG_ShownRow(const char* sort_text, char out[REG_kSortTextSize]);

// Window factory creators: 528 (a pointer to the new-database flag byte), 549 and 573 (a
// REG_tPasswordRequest*). 549 and 573 are modal and answer once closed.
uintptr_t REG_OpenRegisterClients(uintptr_t flag_byte);
uintptr_t REG_OpenClientPassword(uintptr_t request);
uintptr_t REG_OpenTsaPassword(uintptr_t request);

// Fills both lists: 0, 2854 when no client was listed at all, or a failure.
int16_t REG_SearchClients(xvt::WINDOW dialog);
void REG_UpdateClientTotals(xvt::WINDOW dialog, RegisterData* data);
void REG_FreeClientLists(RegisterData* data);
// Registers every unregistered client preferring this server: 0, or 2854 for an empty list.
int16_t REG_AutoAdd(xvt::WINDOW dialog, RegisterData* data);

// The open dialog and its data, or 0 / null.
xvt::WINDOW REG_RegisterDialog();
RegisterData* REG_Data();
xvt::WINDOW REG_PasswordDialog();   // the open dialog 549 or 573, or 0

KV_PROGRAM_END
