// The Select Files criteria and their rule (see rst_criteria.h).
#include "admin/ops/rst_criteria.h"

KV_PROGRAM_BEGIN
namespace {
thread_local RST_tCriteria t_criteria;
}  // namespace

RST_tCriteria* RST_Criteria() { return &t_criteria; }

std::string RST_BuildSelectRule(const RST_tCriteria&, int, const RST_tRuleEnv&, RST_tRule*) {
  return "Insufficient memory to create rule";
}
std::string RST_PatternText(int16_t, const std::string&) { return ""; }
std::string RST_CheckDates(const RST_tCriteria&, bool) { return ""; }
uint16_t RST_DateMask(const RST_tCriteria&, bool, bool, bool) { return RST_kNoDateMask; }
void RST_ClientKindLimits(int, int16_t, bool*, bool*) {}
int RST_ClientKind(int node_type) { return node_type; }

KV_PROGRAM_END
