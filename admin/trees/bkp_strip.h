// The Backup window as far as the selection trees need it: a bare strip (window 519) above
// the Network window's rows, with the operation's buttons bound to their commands, opened by
// command 1021 after the operation's rule set is begun; closing it asks the cancel question and
// ends the operation.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// The factory's entry for 519: the strip, or 0 (failures reported under title 1).
uintptr_t BKP_OpenBackupWindow(uintptr_t context);

KV_PROGRAM_END
