// The Status window and its list engine (jst_status.h).
#include "admin/monitor/jst_status.h"

KV_PROGRAM_BEGIN

const char* JST_JobTypeName(uint16_t) { return "Unknown Type"; }
const char* JST_StatusName(uint16_t) { return "Unknown Status"; }
void JST_FormatJobRow(const ADM_tSummStat*, int16_t, char* row, size_t size, char* marker) {
  if (size > 0) row[0] = 0;
  if (marker != nullptr) *marker = ' ';
}
void JST_FormatLogRow(const ADM_tSummStat*, char* row, size_t size) {
  if (size > 0) row[0] = 0;
}
bool JST_SummaryChanged(const ADM_tSummStat*, const ADM_tSummStat*) { return false; }
int16_t JST_RefreshList(int16_t, LST_tList*, JST_tEntry*, xvt::WINDOW, int16_t*, int16_t*) { return JST_kNoListControl; }
int16_t JST_RefreshStatusWindow(xvt::WINDOW, LST_tList*) { return JST_kNoListControl; }
bool JOB_CanShowDetails(uint16_t, uint32_t, int16_t) { return false; }
int16_t JST_ResubmitEditedJob(xvt::WINDOW, uint16_t, uint32_t) { return 0x0B01; }
uintptr_t JST_OpenStatusWindow(uintptr_t) { return 0; }
xvt::WINDOW JST_StatusWindow() { return 0; }
LST_tList* JST_Entries() { return nullptr; }
void JST_Reset() {}

KV_PROGRAM_END
