// What the loader's files share: its resources.
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/resource.h"

KV_PROGRAM_BEGIN

// The resources compiled into NLSTART: the About dialog (resource 1) and "LoaderIcon".
win::ResourceSet NLSTART_Resources();

KV_PROGRAM_END
