// The templates of the log windows (the Logs window 560, the viewer's tool bar 559) and of the
// client registration dialogs (528, 549, 573).
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/resource.h"

KV_PROGRAM_BEGIN

void LOG_AddResources(win::ResourceSet* resources);
void REG_AddResources(win::ResourceSet* resources);

KV_PROGRAM_END
