// Attaching the console to a Tape Server: finding Tape Servers (the saved address, the
// bindery, then the servers that one knows of), the Attach dialog (524) with its server and
// identity lists and the password field, validating the operator with the chosen server, and
// completing the attach (the attached-server record, the per-server preferences, the title,
// the alerts window, automatic client registration, a new database). Also the About box (568)
// and the hidden alerts window's stand-in (530) until the alerts land.
//
// Passwords: the typed password is raised to upper case and scrambled with the key of the
// server's or the pump's name before it leaves the dialog; its clear copies are wiped at once,
// and after a refusal the scrambled one too. Only the attached-server record keeps the
// scrambled form (re-validation needs it).
#pragma once

#include <cstdint>

#include "admin/monitor/alr_alerts.h"
#include "admin/shell/shl_state.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr int ATT_kMaxServers = 100;
constexpr int ATT_kPasswordChars = 32;
constexpr int ATT_kMaxWalk = 10000;          // steps of a walk the server ends, at most
constexpr char ATT_kSupervisor[] = "Tape Server Administrator";
constexpr int32_t ATT_kHelpContext = 0xC007;

// What the Attach dialog's opener returns when no Tape Server was found and the failure was
// reported: not null (the caller goes on as if the dialog was shown), yet never a window.
constexpr uintptr_t ATT_kNoDialog = ~uintptr_t{0};

// One server of the search.
struct ATT_tServerEntry {
  char name[SHL_kNameSize];
  char listed[SHL_kNameSize];
  PCP_tStationAddr address;
  uint16_t kind;                    // 1: a Tape Server (the only kind kept)
};
struct ATT_tServerTable {
  uint16_t count;                   // the capacity before the search, then the number kept
  ATT_tServerEntry entry[ATT_kMaxServers];
};

// Window factory creators.
uintptr_t ATT_OpenAttachDialog(SHL_tAttachRequest* request);   // 524
uintptr_t SHL_OpenAboutBox(uintptr_t data);                    // 568

// The search: 0x0B25 when at least one Tape Server was kept, else 0x0B3C.
int16_t ATT_SearchTapeServers(uint16_t* count, ATT_tServerEntry* table);
bool ATT_ConnectNearestServer(PCP_tStationAddr* address);
void ATT_FillPumpList(xvt::WINDOW dialog, SHL_tAttachRequest* request, bool refill);
void ATT_ValidateAttach(xvt::WINDOW dialog, int control, int sub);
void ATT_CompleteAttach(SHL_tAttachRequest* request, xvt::WINDOW dialog);

xvt::WINDOW ATT_Dialog();            // the open Attach dialog, or 0
int ATT_OpenCount();                 // the Attach dialogs asked for so far (shown or failed)
xvt::WINDOW SHL_AboutBox();          // the open About box, or 0

void ATT_Reset();                    // the program's end

KV_PROGRAM_END
