// The dialog templates of the schedule editor: Scheduling (531), Schedule Change (136) and
// Quick Schedule (572).
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/resource.h"

KV_PROGRAM_BEGIN

void SCH_AddResources(win::ResourceSet* resources);

KV_PROGRAM_END
