// The small dialogs of the operation windows and the shell: Partial File Details (135, the
// columns of file lists), Source (137, which backups a restore or compare offers) and Select
// Database (138, the Tape Server database the console works in).
#pragma once

#include <cstdint>
#include <string>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr int RST_kPartialDetailsDialog = 135, RST_kSourceDialog = 137, RST_kDatabaseDialog = 138;
constexpr int32_t RST_kPartialDetailsHelp = 49232, RST_kSourceHelp = 49233, RST_kDatabaseHelp = 49153;
// Controls.
constexpr int RST_kPdSize = 4, RST_kPdAttributes = 5, RST_kPdDate = 6, RST_kPdTime = 7;
constexpr int RST_kSrcRecent = 5, RST_kSrcAll = 6, RST_kSrcSelected = 7;
constexpr int RST_kDbCombo = 5;

uintptr_t RST_OpenPartialFileDetails(uintptr_t argument);
uintptr_t RST_OpenSource(uintptr_t argument);
uintptr_t RST_OpenSelectDatabase(uintptr_t argument);
// The Source dialog's choice applied to the Library selection of the open restore or compare.
void RST_ApplySourceChoice();

// A database name as typed (at most 10 bytes read), upper-cased; "" with *name set, or the
// warning.
std::string RST_CheckDatabaseName(const char* typed, std::string* name);
// A name of the server's list as the combo shows it: upper case, the part after the last "\".
std::string RST_DatabaseShownName(const char* name128);

void RST_DialogsReset();

KV_PROGRAM_END
