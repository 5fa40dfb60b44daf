// The Select Files dialog (see rst_select.h).
#include "admin/ops/rst_select.h"

KV_PROGRAM_BEGIN

uintptr_t RST_OpenSelectFiles(uintptr_t) { return 0; }
xvt::WINDOW RST_SelectFilesWindow() { return 0; }
void RST_SelectReset() {}

KV_PROGRAM_END
