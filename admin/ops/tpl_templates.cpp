// Backup templates: the stored set, listing, opening, saving and deleting (see tpl_templates.h).
#include "admin/ops/tpl_templates.h"

#include <cstring>

KV_PROGRAM_BEGIN
namespace {

struct State {
  TPL_tCurrent current;
  std::vector<TPL_tListItem> list;
};
thread_local State t;

}  // namespace

TPL_tCurrent* TPL_Current() { return &t.current; }
void TPL_ForgetCurrentTemplate() { t.current.id = 0; }
const std::vector<TPL_tListItem>& TPL_TemplateList() { return t.list; }
void TPL_FreeTemplateList() { t.list.clear(); }

std::vector<uint8_t> TPL_EncodeSet(const JBM_tJobInfo*, uint32_t) { return {}; }
bool TPL_DecodeSet(const uint8_t*, size_t, std::vector<JBM_tJobInfo>*) { return false; }

int16_t TPL_LoadTemplateList() { return TPL_kNoMemory; }
int16_t TPL_OpenTemplate(uint32_t) { return TPL_kNoMemory; }
int16_t TPL_SaveTemplate(JBM_tJobInfo*, xvt::WINDOW, uint32_t) { return TPL_kCannotSave; }
int16_t TPL_SaveTemplateAs(xvt::WINDOW, uint32_t, const char*) { return TPL_kCannotSave; }
int16_t TPL_DeleteTemplate(uint32_t) { return TPL_kNoMemory; }

uintptr_t TPL_OpenTemplateDialog(uintptr_t) { return 0; }
uintptr_t TPL_OpenSaveAsDialog(uintptr_t request) {
  if (request != 0) reinterpret_cast<TPL_tSaveAsRequest*>(request)->answer = TPL_kCancelled;
  return 0;
}
xvt::WINDOW TPL_OpenDialogWindow() { return 0; }
xvt::WINDOW TPL_SaveAsDialogWindow() { return 0; }

void TPL_Reset() { t = State{}; }

KV_PROGRAM_END
