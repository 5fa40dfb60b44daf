// The Tape Server calls of the media windows, on the attached server's connection with the
// current database of the preferences. A unit of its own: the interface's media records carry
// a U64 that the console's other units (the common library's) cannot meet. Records cross as
// the byte layouts of media_wire.h.
//
// Tests may replace single calls (MCALL_SetHooks) to make a store or a submission fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "admin/media/media_wire.h"
#include "platform/sys/program.h"
#include "tsiface/jbm_records.h"

KV_PROGRAM_BEGIN

int16_t MCALL_MediaSetCount(uint32_t* count);
// Up to `capacity` names of 128 bytes into `names`; *count in: asked for, out: given.
int16_t MCALL_MediaSetNames(char* names, uint32_t capacity, uint32_t* count);
int16_t MCALL_GetProperties(const char name[MSET_kNameSize], MSET_tMediaSet* record);
int16_t MCALL_SetProperties(const char name[MSET_kNameSize], const MSET_tMediaSet* record);
int16_t MCALL_GetAttributes(const char name[MSET_kNameSize], uint32_t* cartridges, uint8_t* rotation);
int16_t MCALL_SetInUse(const char* name, uint8_t* answer);
int16_t MCALL_MediaExists(const char set[MSET_kNameSize], const char subset[MSET_kNameSize]);
// Names and password as they go on the wire (scrambled by the caller).
int16_t MCALL_UnitCreate(const char set[MSET_kNameSize], const char subset[MSET_kNameSize], const uint8_t password[32],
                         const MSET_tMediaSet* record);
int16_t MCALL_SubmitJob(const JBM_tJobInfo* job, uint32_t* job_id);

// A set's subsets and a subset's media (names of 128 bytes, lists asked for count + 1).
int16_t MCALL_SubsetCount(const char set[MSET_kNameSize], uint32_t* count);
int16_t MCALL_SubsetNames(const char set[MSET_kNameSize], char* names, uint32_t capacity, uint32_t* count);
int16_t MCALL_MediaNameCount(const char set[MSET_kNameSize], const char subset[MSET_kNameSize], uint32_t* count);
int16_t MCALL_MediaNames(const char set[MSET_kNameSize], const char subset[MSET_kNameSize], char* names,
                         uint32_t capacity, uint32_t* count);
// A medium's information record (388 bytes, as ADM_tMediumInfo lies in memory) with the
// password given (32 bytes, null: none).
constexpr size_t MCALL_kMediumInfoSize = 388;
int16_t MCALL_MediumInfo(const char medium[MSET_kNameSize], const uint8_t* password, uint8_t info[MCALL_kMediumInfoSize]);
// A medium's sessions: *count in (asked) and out, their 134-byte records.
int16_t MCALL_Sessions(const char medium[MSET_kNameSize], uint32_t* count, std::vector<uint8_t>* records);
// A session's information block (its record, then 72 bytes per client).
int16_t MCALL_SessionInfo(const char medium[MSET_kNameSize], uint32_t number, const uint8_t* password, int16_t session,
                          const char text[32], uint32_t job_id, uint16_t size, std::vector<uint8_t>* block);
int16_t MCALL_ClientFileCount(const char client[48], uint32_t session, const char medium[MSET_kNameSize],
                              uint32_t* count);
int16_t MCALL_MediaLocation(const char medium[MSET_kNameSize], char* location, uint32_t size);

// Identify jobs: whether a job can run, its completion, its completion data (the medium's
// information record, into `data`), the password a medium needs and checking an answer.
int16_t MCALL_IsJobRunnable(const JBM_tJobInfo* job, uint8_t* answer);
int16_t MCALL_JobCompleted(uint16_t value, uint32_t job_id, int16_t* state, uint32_t* completion);
int16_t MCALL_ReadCompletionData(uint32_t set_id, std::vector<uint8_t>* data);
int16_t MCALL_IsPasswordRequired(uint32_t set_id, char medium[MSET_kNameSize], int32_t* medium_id,
                                 uint32_t* password_set);
int16_t MCALL_ImportMediaExists(const char set[MSET_kNameSize], const char subset[MSET_kNameSize], int32_t medium_id);
int16_t MCALL_ValidatePassword(const uint8_t password[32], uint32_t password_set, uint8_t* valid);

// The import job (its id), a running job's status, its kill state, a scheduled job's record,
// a cancel (mode 0).
int16_t MCALL_InitTapeImport(const JBM_tJobInfo* job, uint32_t* job_id);
int16_t MCALL_ViewJobStatus(JBM_tGetRemoteStatusStruct* status);
int16_t MCALL_CheckKill(uint32_t job_id);
int16_t MCALL_GetSchedJobInfo(uint32_t job_id, JBM_tJobInfo* job);
int16_t MCALL_CancelJob(uint32_t job_id);
int16_t MCALL_AddSubset(const char set[MSET_kNameSize], const char subset[MSET_kNameSize]);
int16_t MCALL_DeleteSubset(const char set[MSET_kNameSize], const char subset[MSET_kNameSize]);

// Frees a block the RPC run time allocated for the console.
void MCALL_FreeBlock(void* block);

int16_t MCALL_GetSetCount(uint16_t kind, uint32_t* count);
int16_t MCALL_GetSetIds(uint16_t kind, uint32_t* ids, uint32_t* count);
int16_t MCALL_ReadBytes(uint32_t set_id, uint32_t offset, uint8_t* data, uint32_t* count);
int16_t MCALL_GetSet(uint32_t set_id, std::vector<uint8_t>* data);
int16_t MCALL_SizeOfSet(uint32_t set_id, uint32_t* size);
int16_t MCALL_ReadSet(uint32_t set_id, uint8_t* data, uint32_t capacity, uint32_t* size);
int16_t MCALL_InsertSet(uint16_t kind, const uint8_t* data, uint32_t size, uint32_t* set_id);
int16_t MCALL_PurgeSet(uint32_t set_id);
int16_t MCALL_StartDevScan();

// Replacements for tests: a null member calls the server.
struct MCALL_tHooks {
  int16_t (*insert_set)(uint16_t kind, const uint8_t* data, uint32_t size, uint32_t* set_id) = nullptr;
  int16_t (*submit_job)(const JBM_tJobInfo* job, uint32_t* job_id) = nullptr;
};
void MCALL_SetHooks(MCALL_tHooks hooks);
// The server's store, whatever the hooks say (for hooks that fail only some calls).
int16_t MCALL_ServerInsertSet(uint16_t kind, const uint8_t* data, uint32_t size, uint32_t* set_id);

KV_PROGRAM_END
