// KVAdmin's resources: menu bar 1000, accelerators 9001, the tool bar's icons and the start-up
// picture (bitmap 0).
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/resource.h"

KV_PROGRAM_BEGIN

win::ResourceSet ADM_Resources();

KV_PROGRAM_END
