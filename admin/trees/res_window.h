// The tree windows' templates: the button panes.
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/resource.h"

KV_PROGRAM_BEGIN

void SEL_AddWindowResources(win::ResourceSet* set);

KV_PROGRAM_END
