// BROWSE: a small client of a pump for "kvsim browse" and the browse benchmark. It opens a
// browse operation on the pump (procedure 802), lists the volumes (814, then 815 until the end,
// 816), closes that operation (801), then for each volume opens another browse and lists the
// volume's whole tree (814 with a full-tree rule, 815 repeated, 803). Its log (one line per
// volume and entry, indented by depth) goes to C:\BROWSE.LOG on its own disk.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sys/program.h"
#include "platform/win16/types.h"

KV_PROGRAM_BEGIN

struct BROWSE_tSetup {
  uint8_t pump[12] = {};            // the pump's RPC address
  uint8_t password[32] = {};        // as the pump stores it
  bool quiet = false;               // count entries only (the benchmark)
  // Results.
  int32_t volumes = 0;
  int32_t entries = 0;
  int16_t last_result = 0;          // the first result that was neither 0 nor the end
  bool ended = false;
};

int BROWSE_Run(BROWSE_tSetup* setup, std::string* log);
// Registers "BROWSE" (importing NLTRANS.DLL) on the calling machine with its setup.
void BROWSE_RegisterModule(BROWSE_tSetup* setup);

KV_PROGRAM_END
