// Partial File Details, Source and Select Database (see rst_dialogs.h).
#include "admin/ops/rst_dialogs.h"

KV_PROGRAM_BEGIN

uintptr_t RST_OpenPartialFileDetails(uintptr_t) { return 0; }
uintptr_t RST_OpenSource(uintptr_t) { return 0; }
uintptr_t RST_OpenSelectDatabase(uintptr_t) { return 0; }
std::string RST_CheckDatabaseName(const char*, std::string*) { return "Database name must be 1-8 alphanumeric characters"; }
std::string RST_DatabaseShownName(const char* name128) { return name128 != nullptr ? name128 : ""; }
void RST_DialogsReset() {}

KV_PROGRAM_END
