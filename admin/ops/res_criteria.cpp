// The criteria dialogs' templates (see res_criteria.h).
#include "admin/ops/res_criteria.h"

KV_PROGRAM_BEGIN

void RST_AddResources(win::ResourceSet*) {}

KV_PROGRAM_END
