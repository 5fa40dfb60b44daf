// The templates of the Status window (521) and of the Alerts dialog (579).
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/resource.h"

KV_PROGRAM_BEGIN

void JST_AddResources(win::ResourceSet* resources);

KV_PROGRAM_END
