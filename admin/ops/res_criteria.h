// The dialog templates of Select Files (565), Redirection (133), Partial File Details (135),
// Source (137) and Select Database (138).
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/resource.h"

KV_PROGRAM_BEGIN

void RST_AddResources(win::ResourceSet* resources);

KV_PROGRAM_END
