// What KVPumpW's files share: its resources.
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/resource.h"

KV_PROGRAM_BEGIN

// Menu 2, the dialogs TEST, LAYOUT and ABOUT, the error box's strings and the icon "WPUMP".
win::ResourceSet WPUMP_Resources();

KV_PROGRAM_END
