// The dialog template of the Options dialog (146).
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/resource.h"

KV_PROGRAM_BEGIN

void OPT_AddResources(win::ResourceSet* resources);

KV_PROGRAM_END
