// The database procedures (see rst_dbcalls.h).
#include "admin/ops/rst_dbcalls.h"

#include "tsiface/adm_media.h"

// Hands out the database calls of the Select Database dialog as a table of function pointers.
// RST_SetDatabaseCalls stores a table for the calling thread, and RST_DatabaseCalls returns it
// with null members replaced by the ADM_ wrappers.
KV_PROGRAM_BEGIN
namespace {

int16_t Count(NL_tConnId* conn, uint32_t* count) { return ADM_GetDataBasesCount(conn, count); }
int16_t List(NL_tConnId* conn, uint32_t start, uint32_t* count, char* names, uint32_t* values, uint32_t capacity) {
  return ADM_GetDataBasesList(conn, start, count, names, capacity, values, capacity);
}
int16_t Create(NL_tConnId* conn, const char* name128, uint32_t* id) { return ADM_NewDB(conn, name128, id); }

thread_local RST_tDatabaseCalls t_calls;

}  // namespace

RST_tDatabaseCalls RST_DatabaseCalls() {
  // Filled in on a copy, so t_calls keeps its null members.
  RST_tDatabaseCalls c = t_calls;
  if (c.count == nullptr) c.count = &Count;
  if (c.list == nullptr) c.list = &List;
  if (c.create == nullptr) c.create = &Create;
  return c;
}

void RST_SetDatabaseCalls(RST_tDatabaseCalls calls) { t_calls = calls; }

KV_PROGRAM_END
