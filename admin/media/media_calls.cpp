// The media windows' Tape Server calls (media_calls.h).
#include "admin/media/media_calls.h"

#include <cstring>

#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_state.h"
#include "common/rpc/rpc_buffer.h"
#include "common/station/pcp_station.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_media.h"
#include "tsiface/adm_sets.h"

// Forwards the media windows' requests to the Tape Server calls on the console's current
// connection, adding the working database id where the call takes one. Results come back as
// int16_t codes, with 0 for success, and the wrappers convert records and flags between console
// and wire types. Blocks allocated by the RPC run time are copied into vectors and released here,
// so those callers own plain memory. Submitting a job and inserting a set can be diverted by hooks
// held per thread.
KV_PROGRAM_BEGIN

namespace {

// Each thread has its own hooks, so setting them on one thread does not divert calls made on
// another.
thread_local MCALL_tHooks t_hooks;

// Read afresh for each call, so a changed preference applies from the next request. Without a
// working preference block the id is 0.
uint32_t Db() {
  const PRF_tBlock* p = PRF_Working();
  return p != nullptr ? p->database_id : 0;
}

// Copies field by field because the two records name and type their members differently: the
// default device set travels as `value`. The assertion compares only total sizes, so a new or
// moved field must be added here and in FromWire by hand.
MM_tMedProperty ToWire(const MSET_tMediaSet& r) {
  static_assert(sizeof(MM_tMedProperty) == sizeof(MSET_tMediaSet));
  MM_tMedProperty w;
  std::memcpy(w.name, r.name, sizeof w.name);
  w.media_type = r.media_type;
  w.client_access = static_cast<char>(r.client_access);
  w.value = r.default_device_set;
  return w;
}

MSET_tMediaSet FromWire(const MM_tMedProperty& w) {
  MSET_tMediaSet r;
  std::memcpy(r.name, w.name, sizeof r.name);
  r.media_type = w.media_type;
  r.client_access = static_cast<uint8_t>(w.client_access);
  r.default_device_set = w.value;
  return r;
}

}  // namespace

// The server call's result is narrowed to int16_t, as in many wrappers below, so a code must fit
// 16 bits to arrive unchanged.
int16_t MCALL_MediaSetCount(uint32_t* count) { return static_cast<int16_t>(ADM_GetMediaSetCount(SHL_ServerConn(), count, Db())); }

int16_t MCALL_MediaSetNames(char* names, uint32_t capacity, uint32_t* count) {
  return static_cast<int16_t>(ADM_GetMediaSetList(SHL_ServerConn(), names, capacity, count, Db()));
}

// *record is written only on success; after a failure the caller still has its earlier values.
int16_t MCALL_GetProperties(const char name[MSET_kNameSize], MSET_tMediaSet* record) {
  MM_tMedProperty w{};
  const int16_t r = static_cast<int16_t>(ADM_GetMediaProperties(SHL_ServerConn(), name, &w, Db()));
  if (r == 0) *record = FromWire(w);
  return r;
}

int16_t MCALL_SetProperties(const char name[MSET_kNameSize], const MSET_tMediaSet* record) {
  const MM_tMedProperty w = ToWire(*record);
  return static_cast<int16_t>(ADM_SetMediaProperties(SHL_ServerConn(), name, &w, Db()));
}

// The wire flag is a char, so it goes through a local. *rotation is assigned even when the call
// fails, and is then 0 unless the call had set it; look at the code first.
int16_t MCALL_GetAttributes(const char name[MSET_kNameSize], uint32_t* cartridges, uint8_t* rotation) {
  char flag = 0;
  const int16_t r = ADM_GetMediaSetAttributes(SHL_ServerConn(), name, cartridges, &flag, Db());
  *rotation = static_cast<uint8_t>(flag);
  return r;
}

// As with the rotation flag, *answer is overwritten on failure too, so a 0 there means "not in
// use" only when the returned code is 0.
int16_t MCALL_SetInUse(const char* name, uint8_t* answer) {
  char a = 0;
  const int16_t r = ADM_SetInUse(SHL_ServerConn(), name, &a);
  *answer = static_cast<uint8_t>(a);
  return r;
}

// There is no separate answer: the returned code itself carries the result.
int16_t MCALL_MediaExists(const char set[MSET_kNameSize], const char subset[MSET_kNameSize]) {
  return static_cast<int16_t>(ADM_MediaExists(SHL_ServerConn(), set, subset, 0, Db()));
}

int16_t MCALL_UnitCreate(const char set[MSET_kNameSize], const char subset[MSET_kNameSize], const uint8_t password[32],
                         const MSET_tMediaSet* record) {
  const MM_tMedProperty w = ToWire(*record);
  return ADM_UnitCreate(SHL_ServerConn(), set, subset, nullptr, reinterpret_cast<const char*>(password), &w, Db());
}

// A hook takes over completely: its code is returned and the server is not called.
int16_t MCALL_SubmitJob(const JBM_tJobInfo* job, uint32_t* job_id) {
  if (t_hooks.submit_job != nullptr) return t_hooks.submit_job(job, job_id);
  return ADM_SubmitJob(SHL_ServerConn(), job, job_id);
}

int16_t MCALL_SubsetCount(const char set[MSET_kNameSize], uint32_t* count) {
  return static_cast<int16_t>(ADM_GetSubsetCount(SHL_ServerConn(), set, count, Db()));
}

int16_t MCALL_SubsetNames(const char set[MSET_kNameSize], char* names, uint32_t capacity, uint32_t* count) {
  return static_cast<int16_t>(ADM_GetSubsetNames(SHL_ServerConn(), set, names, capacity, count, Db()));
}

int16_t MCALL_MediaNameCount(const char set[MSET_kNameSize], const char subset[MSET_kNameSize], uint32_t* count) {
  return static_cast<int16_t>(ADM_GetMediaNameCount(SHL_ServerConn(), set, subset, count, Db()));
}

int16_t MCALL_MediaNames(const char set[MSET_kNameSize], const char subset[MSET_kNameSize], char* names,
                         uint32_t capacity, uint32_t* count) {
  return static_cast<int16_t>(ADM_GetMediaNames(SHL_ServerConn(), set, subset, names, capacity, 0, count, Db()));
}

// `info` is filled only on success. The assertion ties the caller's buffer to the wire record, so
// the copy of the whole structure cannot overrun it.
int16_t MCALL_MediumInfo(const char medium[MSET_kNameSize], const uint8_t* password, uint8_t info[MCALL_kMediumInfoSize]) {
  static_assert(sizeof(ADM_tMediumInfo) == MCALL_kMediumInfoSize);
  // Takes the place of a null password, so the call gets 32 readable bytes either way.
  char none[32] = {};
  ADM_tMediumInfo w{};
  const int16_t r = ADM_GetMediumInfo(SHL_ServerConn(), medium, 0, password ? reinterpret_cast<const char*>(password) : none, 0,
                                      &w, Db());
  if (r == 0) std::memcpy(info, &w, sizeof w);
  return r;
}

// `records` is emptied first, so a failed call cannot leave the sessions of an earlier medium in
// it. On success it holds *count records back to back.
int16_t MCALL_Sessions(const char medium[MSET_kNameSize], uint32_t* count, std::vector<uint8_t>* records) {
  records->clear();
  char* block = nullptr;
  const int16_t r = static_cast<int16_t>(ADM_GetSessions(SHL_ServerConn(), medium, count, 0, &block, Db()));
  // The count is widened before multiplying, so the product is not limited to 32 bits where size_t
  // is wider. With records of 134 bytes, 3 sessions copy 402 bytes.
  if (r == 0 && block != nullptr) records->assign(block, block + static_cast<size_t>(*count) * ADM_kSessionRecSize);
  // Reached on success and failure alike, after the copy, so the block is released exactly once.
  RPC_Free(block, RPC_kTagUserData);
  return r;
}

// Password and `text` may each be null; the same zero-filled buffer then replaces them.
int16_t MCALL_SessionInfo(const char medium[MSET_kNameSize], uint32_t number, const uint8_t* password, int16_t session,
                          const char text[32], uint32_t job_id, uint16_t size, std::vector<uint8_t>* block) {
  block->clear();
  char none[32] = {};
  char* info = nullptr;
  // Goes in as the size asked for and comes back as the size of the block, which is the length
  // copied. Using `size` for the copy could read past a shorter block.
  uint16_t got = size;
  const int16_t r = ADM_GetSessionInfo(SHL_ServerConn(), medium, number, password ? reinterpret_cast<const char*>(password) : none,
                                       session, text ? text : none, job_id, &info, &got, Db());
  if (r == 0 && info != nullptr) block->assign(info, info + got);
  RPC_Free(info, RPC_kTagUserData);
  return r;
}

int16_t MCALL_ClientFileCount(const char client[48], uint32_t session, const char medium[MSET_kNameSize],
                              uint32_t* count) {
  return static_cast<int16_t>(ADM_GetClientFileCnt(SHL_ServerConn(), client, session, count, medium, Db()));
}

int16_t MCALL_MediaLocation(const char medium[MSET_kNameSize], char* location, uint32_t size) {
  return MM_GetMediaLocation(SHL_ServerConn(), medium, location, size, Db());
}

int16_t MCALL_GetSetCount(uint16_t kind, uint32_t* count) {
  return static_cast<int16_t>(ADM_GetSetCount(SHL_ServerConn(), kind, count));
}

// No capacity argument exists, so the room in `ids` can be made known to the call only through
// *count.
int16_t MCALL_GetSetIds(uint16_t kind, uint32_t* ids, uint32_t* count) {
  return static_cast<int16_t>(ADM_GetSetIDs(SHL_ServerConn(), kind, ids, count));
}

// *count works both ways: it is read as the buffer size, then replaced by the call's result. A
// caller reading in pieces must set it back to the buffer size before each call and advance
// `offset` itself.
int16_t MCALL_ReadBytes(uint32_t set_id, uint32_t offset, uint8_t* data, uint32_t* count) {
  return static_cast<int16_t>(
      ADM_ReadBytes(SHL_ServerConn(), reinterpret_cast<char*>(data), *count, set_id, offset, count));
}

// Fetches a whole set without knowing its size beforehand; MCALL_ReadSet instead fills a buffer
// the caller has already sized. `data` ends up empty on failure.
int16_t MCALL_GetSet(uint32_t set_id, std::vector<uint8_t>* data) {
  data->clear();
  uint8_t* block = nullptr;
  uint32_t size = 0;
  const int16_t r = static_cast<int16_t>(ADM_GetSet(SHL_ServerConn(), set_id, &block, &size));
  if (r == 0 && block != nullptr) data->assign(block, block + size);
  RPC_Free(block, RPC_kTagUserData);
  return r;
}

int16_t MCALL_SizeOfSet(uint32_t set_id, uint32_t* size) {
  return static_cast<int16_t>(ADM_SizeOfSet(SHL_ServerConn(), set_id, size));
}

int16_t MCALL_ReadSet(uint32_t set_id, uint8_t* data, uint32_t capacity, uint32_t* size) {
  return static_cast<int16_t>(ADM_ReadSet(SHL_ServerConn(), reinterpret_cast<char*>(data), capacity, set_id, size));
}

// Same diversion as MCALL_SubmitJob, but the server path is a function of its own.
int16_t MCALL_InsertSet(uint16_t kind, const uint8_t* data, uint32_t size, uint32_t* set_id) {
  if (t_hooks.insert_set != nullptr) return t_hooks.insert_set(kind, data, size, set_id);
  return MCALL_ServerInsertSet(kind, data, size, set_id);
}

// Ignores the hooks, so an insert hook can call this to reach the server; calling MCALL_InsertSet
// from the hook would enter the hook again.
int16_t MCALL_ServerInsertSet(uint16_t kind, const uint8_t* data, uint32_t size, uint32_t* set_id) {
  return static_cast<int16_t>(ADM_InsertSet(SHL_ServerConn(), kind, reinterpret_cast<const char*>(data), size, set_id));
}

int16_t MCALL_PurgeSet(uint32_t set_id) { return static_cast<int16_t>(ADM_PurgeSet(SHL_ServerConn(), set_id)); }

int16_t MCALL_StartDevScan() { return ADM_StartDevScan(SHL_ServerConn()); }

// Replaces both hooks together for the calling thread. A null member sends that call to the server
// again.
void MCALL_SetHooks(MCALL_tHooks hooks) { t_hooks = hooks; }

// Only the job's `spec` part is sent, so the other fields of `job` have no influence on the
// answer.
int16_t MCALL_IsJobRunnable(const JBM_tJobInfo* job, uint8_t* answer) {
  char a = 0;
  const int16_t r = ADM_IsJobRunnable(SHL_ServerConn(), &job->spec, &a);
  *answer = static_cast<uint8_t>(a);
  return r;
}

int16_t MCALL_JobCompleted(uint16_t value, uint32_t job_id, int16_t* state, uint32_t* completion) {
  return ADM_JobCompleted(SHL_ServerConn(), value, job_id, state, completion);
}

// Follows the pattern of MCALL_GetSet: empty the vector, copy on success, release the block in
// either case.
int16_t MCALL_ReadCompletionData(uint32_t set_id, std::vector<uint8_t>* data) {
  data->clear();
  uint8_t* block = nullptr;
  uint32_t size = 0;
  const int16_t r = static_cast<int16_t>(ADM_ReadCompletionData(SHL_ServerConn(), set_id, &block, &size));
  if (r == 0 && block != nullptr) data->assign(block, block + size);
  RPC_Free(block, RPC_kTagUserData);
  return r;
}

// `medium` must have room for MSET_kNameSize bytes, since that size is what the call is told.
int16_t MCALL_IsPasswordRequired(uint32_t set_id, char medium[MSET_kNameSize], int32_t* medium_id,
                                 uint32_t* password_set) {
  return ADM_IsPswdReqd(SHL_ServerConn(), set_id, medium, MSET_kNameSize, medium_id, password_set);
}

int16_t MCALL_ImportMediaExists(const char set[MSET_kNameSize], const char subset[MSET_kNameSize], int32_t medium_id) {
  return static_cast<int16_t>(ADM_ImportMediaExists(SHL_ServerConn(), set, subset, medium_id, Db()));
}

// The returned code says whether the check could be made, *valid what it found. A wrong password
// can thus come with code 0, so callers need to test both.
int16_t MCALL_ValidatePassword(const uint8_t password[32], uint32_t password_set, uint8_t* valid) {
  char v = 0;
  const int16_t r = ADM_ValidateMedPswd(SHL_ServerConn(), reinterpret_cast<const char*>(password), password_set, &v);
  *valid = static_cast<uint8_t>(v);
  return r;
}

int16_t MCALL_AddSubset(const char set[MSET_kNameSize], const char subset[MSET_kNameSize]) {
  return static_cast<int16_t>(ADM_AddSubset2Set(SHL_ServerConn(), set, subset, Db()));
}

int16_t MCALL_DeleteSubset(const char set[MSET_kNameSize], const char subset[MSET_kNameSize]) {
  return static_cast<int16_t>(ADM_DeleteSubsetFromSet(SHL_ServerConn(), set, subset, Db()));
}

namespace {
}  // namespace

// Does not consult the submit hook: an import reaches the server even on a thread where
// MCALL_SubmitJob is diverted.
int16_t MCALL_InitTapeImport(const JBM_tJobInfo* job, uint32_t* job_id) {
  return ADM_InitTapeImport(SHL_ServerConn(), job, job_id);
}
// Viewing, looking up and cancelling a job also pass the console's server access value;
// MCALL_CheckKill sends just the connection and the job id.
int16_t MCALL_ViewJobStatus(JBM_tGetRemoteStatusStruct* status) { return ADM_ViewJobStatus(SHL_ServerConn(), SHL_ServerAccess(), status); }
int16_t MCALL_CheckKill(uint32_t job_id) { return ADM_CheckKill(SHL_ServerConn(), job_id); }
int16_t MCALL_GetSchedJobInfo(uint32_t job_id, JBM_tJobInfo* job) {
  return static_cast<int16_t>(ADM_GetSchedJobInfo(SHL_ServerConn(), SHL_ServerAccess(), job_id, job));
}
int16_t MCALL_CancelJob(uint32_t job_id) { return ADM_CancelOP(SHL_ServerConn(), SHL_ServerAccess(), job_id, 0); }

// For blocks that the RPC run time allocated and a caller kept. The tag matches the one used for
// the blocks released above; memory the console allocated itself must be freed its own way.
void MCALL_FreeBlock(void* block) { RPC_Free(block, RPC_kTagUserData); }

KV_PROGRAM_END
