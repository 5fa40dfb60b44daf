// The console's client records: one registered or unregistered client of a Tape Server (the
// server's record and the row text that is also its sort key), kept in linked lists in the
// order of the client sort. The Attach dialog keeps the server's registered pumps this way;
// the client registration dialog keeps both of its lists so.
#pragma once

#include <cstdint>

#include "common/util/lst.h"
#include "platform/sys/program.h"
#include "tsiface/adm_records.h"

KV_PROGRAM_BEGIN

constexpr int REG_kSortTextSize = 61;

// One client; allocated with std::calloc, so that LST_FreeAll frees a whole list.
struct REG_tClientRecord {
  LST_tNode node;                    // first: the list links
  ADM_tPumpRec pump;                 // the server's record
  char sort_text[REG_kSortTextSize]; // the row text, also the sort key
};

// A sort key: a piece of the sort text (offset and length), compared case-sensitively.
struct REG_tSortKey {
  int16_t offset = 0, length = 0;
};
struct REG_tSortKeys {
  REG_tSortKey key[3];
};

// The three keys for the primary and secondary choices (0 client type, 1 operating system,
// 2 client name; out-of-range choices count as 0); the third is the choice neither uses.
REG_tSortKeys REG_MakeSortKeys(int primary, int secondary);
// The sort text compared key by key: below 0, 0 or above 0.
int REG_CompareClients(const REG_tSortKeys* keys, const REG_tClientRecord* a, const REG_tClientRecord* b);
// Links `record` before the first client that sorts after it (after equal ones, or at the
// end) and gives its 0-based position in *position (when given).
void REG_InsertClientSorted(const REG_tSortKeys* keys, LST_tList* list, REG_tClientRecord* record, int* position);
REG_tClientRecord* REG_NewClient();    // zero-filled, or null
void REG_FreeClients(LST_tList* list); // every record freed, the list empty

KV_PROGRAM_END
