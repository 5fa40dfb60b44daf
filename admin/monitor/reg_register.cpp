// The Register Clients dialog and the client password dialogs (see reg_register.h).
#include "admin/monitor/reg_register.h"

KV_PROGRAM_BEGIN

bool REG_FilterLists(const OPT_tRegisterData*, const ADM_tPumpRec*, const char*) { return false; }
bool REG_PrefersServer(const ADM_tPumpRec*, const char*) { return false; }
void REG_FormatClientRow(const ADM_tPumpRec*, const char*, char out[REG_kSortTextSize]) { out[0] = 0; }
void REG_ShownRow(const char*, char out[REG_kSortTextSize]) { out[0] = 0; }
uintptr_t REG_OpenRegisterClients(uintptr_t) { return 0; }
uintptr_t REG_OpenClientPassword(uintptr_t) { return 0; }
uintptr_t REG_OpenTsaPassword(uintptr_t) { return 0; }
int16_t REG_SearchClients(xvt::WINDOW) { return REG_kNoneFound; }
void REG_UpdateClientTotals(xvt::WINDOW, RegisterData*) {}
void REG_FreeClientLists(RegisterData*) {}
int16_t REG_AutoAdd(xvt::WINDOW, RegisterData*) { return REG_kNoneFound; }
xvt::WINDOW REG_RegisterDialog() { return 0; }
RegisterData* REG_Data() { return nullptr; }

KV_PROGRAM_END
