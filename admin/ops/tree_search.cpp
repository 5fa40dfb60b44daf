// The file search (see tree_search.h).
#include "admin/ops/tree_search.h"

KV_PROGRAM_BEGIN
namespace {
struct Search {
  uint16_t rule_set = 0;
  uint32_t count = 0;
};
thread_local Search t;
}  // namespace

void TREE_SetSearchRuleSet(uint16_t handle) { t.rule_set = handle; }
uint16_t TREE_SearchRuleSet() { return t.rule_set; }
uint32_t TREE_MatchCount() { return t.count; }
int16_t TREE_ListMatches(xvt::WINDOW, const char*, const char*, uint8_t, bool, uint16_t) { return -1; }
int16_t TREE_SearchLevel(xvt::WINDOW, int, const char*, const char*, uint8_t, bool, bool, uint16_t, bool) {
  return -1;
}
void TREE_SearchReset() { t = Search{}; }

KV_PROGRAM_END
