// The Tape Server's database procedures as the Select Database dialog calls them, in a unit of
// their own (the interface's media records bring a U64 of their own, which the trees' headers
// must not meet). Tests may put in their own calls.
#pragma once

#include <cstdint>

#include "netlib/nltrans/nltrans.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

struct RST_tDatabaseCalls {
  int16_t (*count)(NL_tConnId* conn, uint32_t* count) = nullptr;
  // names: `capacity` entries of 128 bytes, values: `capacity` entries; *count in: asked for,
  // out: given.
  int16_t (*list)(NL_tConnId* conn, uint32_t start, uint32_t* count, char* names, uint32_t* values,
                  uint32_t capacity) = nullptr;
  int16_t (*create)(NL_tConnId* conn, const char* name128, uint32_t* id) = nullptr;
};
// The calls in use; null members are the server's procedures 1511, 1512 and 1514.
RST_tDatabaseCalls RST_DatabaseCalls();
void RST_SetDatabaseCalls(RST_tDatabaseCalls calls);

KV_PROGRAM_END
