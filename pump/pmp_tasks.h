// The engine's tasks: backup, restore and compare, data potential (pmp_tasks.cpp), and the one
// way in which they obtain stream space.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "pump/pmp_engine.h"

KV_PROGRAM_BEGIN

// Installs the tasks of types 1, 2, 3 and 5 (pmp_Init calls it).
void pmp_RegisterTasks();

// Stream space for a task: STM_Request on the end `stream` (flags 2 with rest_of_chunk),
// retried while it would block. 2355 once the operation is aborted; 2599 (end of stream) sets
// the ended bit; any other failure sets the abort bit. *length is the grant.
int16_t pmp_StreamRequest(pmp_tOperation* op, uint32_t stream, uint16_t* length, uint8_t** ptr,
                          bool rest_of_chunk);

KV_PROGRAM_END
