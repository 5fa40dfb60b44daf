// The program build's namespace moved to the system's contract folder; this name is kept for
// the platform's own tests. System code includes platform/sys/program.h.
#pragma once

#include "platform/sys/program.h"
