// The Library's media catalogue calls (tree_media.h).
#include "admin/trees/tree_media.h"

#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_state.h"
#include "common/rpc/rpc_buffer.h"
#include "common/station/pcp_station.h"
#include "tsiface/adm_media.h"

// Forwards catalogue queries to the media interface, supplying the shell's server connection and
// the preferences' database id, both fetched anew on each call, so a change of either takes effect
// at the next query. Status codes go back to the caller unchanged. Session records alone are
// copied, out of a block the interface allocates and into a vector.
KV_PROGRAM_BEGIN

namespace {

// Without a preferences block the queries go out with database id 0.
uint32_t Db() {
  const PRF_tBlock* p = PRF_Working();
  return p != nullptr ? p->database_id : 0;
}

}  // namespace

int16_t TMED_MediaSetCount(uint32_t* count) { return ADM_GetMediaSetCount(SHL_ServerConn(), count, Db()); }

int16_t TMED_MediaSetList(char* names, uint32_t capacity, uint32_t* count) {
  return ADM_GetMediaSetList(SHL_ServerConn(), names, capacity, count, Db());
}

int16_t TMED_SubsetCount(const char* set, uint32_t* count) { return ADM_GetSubsetCount(SHL_ServerConn(), set, count, Db()); }

int16_t TMED_SubsetNames(const char* set, char* names, uint32_t capacity, uint32_t* count) {
  return ADM_GetSubsetNames(SHL_ServerConn(), set, names, capacity, count, Db());
}

int16_t TMED_MediaNameCount(const char* set, const char* subset, uint32_t* count) {
  return ADM_GetMediaNameCount(SHL_ServerConn(), set, subset, count, Db());
}

int16_t TMED_MediaNames(const char* set, const char* subset, char* names, uint32_t capacity, uint32_t* count) {
  return ADM_GetMediaNames(SHL_ServerConn(), set, subset, names, capacity, 0, count, Db());
}

int16_t TMED_SessionCount(const char* set, const char* subset, const char* medium, uint32_t* count) {
  return ADM_GetSessionCount(SHL_ServerConn(), set, subset, medium, count, Db());
}

int16_t TMED_Sessions(const char* medium, uint32_t* count, std::vector<uint8_t>* records) {
  records->clear();
  char* block = nullptr;
  const int16_t r = ADM_GetSessions(SHL_ServerConn(), medium, count, 0, &block, Db());
  // Uses *count as it stands after the call, widened before the multiplication: 3 sessions copy
  // 402 bytes. On failure the vector stays empty.
  if (r == 0 && block != nullptr) records->assign(block, block + static_cast<size_t>(*count) * TMED_kSessionSize);
  RPC_Free(block, RPC_kTagUserData);
  return r;
}

KV_PROGRAM_END
