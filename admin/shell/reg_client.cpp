// Client records and the client sort (see reg_client.h).
#include "admin/shell/reg_client.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Keeps a client list in row-text order. The two sort choices become three slices of the text,
// REG_CompareClients compares the slices in that order, and REG_InsertClientSorted uses the result
// to find a record's place. A list must be filled with one set of keys throughout, because each
// insertion relies on the order left by the earlier ones.
KV_PROGRAM_BEGIN
namespace {

// Client type: group digit and kind word; operating system; client name.
constexpr REG_tSortKey kKeys[3] = {{0, 4}, {5, 3}, {9, 48}};

int Choice(int c) { return c >= 0 && c <= 2 ? c : 0; }

}  // namespace

REG_tSortKeys REG_MakeSortKeys(int primary, int secondary) {
  const int p = Choice(primary);
  int s = Choice(secondary);
  // Equal choices move the secondary to the next one round, so the three keys stay distinct: 2 and
  // 2 give 2, 0 and then 1.
  if (s == p) s = (p + 1) % 3;
  // The indices 0, 1 and 2 add up to 3, so the remainder is the unused one.
  const int third = 3 - p - s;
  REG_tSortKeys k;
  k.key[0] = kKeys[p];
  k.key[1] = kKeys[s];
  k.key[2] = kKeys[third];
  return k;
}

int REG_CompareClients(const REG_tSortKeys* keys, const REG_tClientRecord* a, const REG_tClientRecord* b) {
  for (const REG_tSortKey& k : keys->key) {
    const size_t off = static_cast<size_t>(k.offset);
    if (off >= REG_kSortTextSize) continue;
    const size_t len = std::min(static_cast<size_t>(k.length), REG_kSortTextSize - off);
    // The texts are terminated within their array; a key past a text's end compares empty.
    const char* ta = std::strlen(a->sort_text) > off ? a->sort_text + off : "";
    const char* tb = std::strlen(b->sort_text) > off ? b->sort_text + off : "";
    if (const int c = std::strncmp(ta, tb, len); c != 0) return c;
  }
  return 0;
}

void REG_InsertClientSorted(const REG_tSortKeys* keys, LST_tList* list, REG_tClientRecord* record, int* position) {
  int pos = 0;
  LST_tNode* cursor = nullptr;
  while (LST_Iterate(list, &cursor)) {
    // The cast holds only while node is the first member of REG_tClientRecord.
    auto* other = reinterpret_cast<REG_tClientRecord*>(cursor);
    if (REG_CompareClients(keys, record, other) < 0) {
      LST_InsertBefore(&record->node, cursor);
      if (position != nullptr) *position = pos;
      return;
    }
    ++pos;
  }
  LST_AddTail(list, &record->node);
  if (position != nullptr) *position = pos;
}

REG_tClientRecord* REG_NewClient() { return static_cast<REG_tClientRecord*>(std::calloc(1, sizeof(REG_tClientRecord))); }

void REG_FreeClients(LST_tList* list) { LST_FreeAll(list); }

KV_PROGRAM_END
