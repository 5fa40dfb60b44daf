// The request blocks' lists: the primitives, and the moves from posted to completed that the
// event service routine makes.
#include <gtest/gtest.h>

#include <vector>

#include "common/ipx/gspxhlp.h"
#include "common/ipx/pcp_ecb.h"

namespace KV_PROGRAM_NS {
namespace {

std::vector<PCP_tECB*> Walk(PCP_tECB* list) {
  std::vector<PCP_tECB*> v;
  for (PCP_tECB* n = list; n && v.size() < 100; n = n->link) v.push_back(n);
  return v;
}

struct Blocks {
  PCP_tHandle h{};
  PCP_tECB b[4]{};
  Blocks() {
    for (auto& x : b) x.owner = &h;
  }
};

TEST(PcpLists, PushAppendRemoveFind) {
  Blocks k;
  PCP_tECB* list = nullptr;
  EXPECT_EQ(PCP_ListRemove(&list, nullptr, PCP_ECBLink), nullptr);   // empty
  PCP_ListAppend(&list, &k.b[1], PCP_ECBLink);
  PCP_ListPush(&list, &k.b[0], PCP_ECBLink);
  PCP_ListAppend(&list, &k.b[2], PCP_ECBLink);
  EXPECT_EQ(Walk(list), (std::vector<PCP_tECB*>{&k.b[0], &k.b[1], &k.b[2]}));
  EXPECT_EQ(PCP_ListRemove(&list, &k.b[3], PCP_ECBLink), nullptr);   // not in it
  EXPECT_EQ(PCP_ListRemove(&list, &k.b[1], PCP_ECBLink), &k.b[1]);   // the middle
  EXPECT_EQ(Walk(list), (std::vector<PCP_tECB*>{&k.b[0], &k.b[2]}));
  EXPECT_EQ(PCP_ListRemove(&list, &k.b[2], PCP_ECBLink), &k.b[2]);   // the last
  PCP_ListAppend(&list, &k.b[3], PCP_ECBLink);                       // after a removed tail
  EXPECT_EQ(Walk(list), (std::vector<PCP_tECB*>{&k.b[0], &k.b[3]}));
  k.b[3].kind = 7;
  EXPECT_EQ(PCP_ListFind(&list, +[](PCP_tECB* n, void*) { return n->kind == 7 ? 1 : 0; },
                         nullptr, PCP_ECBLink), &k.b[3]);
  EXPECT_EQ(PCP_ListFind(&list, +[](PCP_tECB*, void*) { return 0; }, nullptr, PCP_ECBLink),
            nullptr);
  EXPECT_EQ(PCP_ListRemove(&list, nullptr, PCP_ECBLink), &k.b[0]);   // the first
  EXPECT_EQ(Walk(list), std::vector<PCP_tECB*>{&k.b[3]});
}

TEST(PcpLists, TheTwoLinksAreIndependentAndDrainEmptiesTheList) {
  Blocks k;
  PCP_tECB* all = nullptr;
  PCP_tECB* list = nullptr;
  for (auto& x : k.b) {
    PCP_ListPush(&all, &x, PCP_ECBAllLink);
    PCP_ListAppend(&list, &x, PCP_ECBLink);
  }
  std::vector<PCP_tECB*> seen;
  PCP_ListDrain(&list, +[](PCP_tECB* n, void* ctx) {
    n->link = nullptr;   // a drain routine may reuse the node's link
    static_cast<std::vector<PCP_tECB*>*>(ctx)->push_back(n);
  }, &seen, PCP_ECBLink);
  EXPECT_EQ(seen, (std::vector<PCP_tECB*>{&k.b[0], &k.b[1], &k.b[2], &k.b[3]}));
  EXPECT_EQ(list, nullptr);
  int n = 0;
  for (PCP_tECB* x = all; x; x = x->all_link) ++n;
  EXPECT_EQ(n, 4);
}

TEST(PcpLists, CompletionMovesBlocksFromPostedToCompletedIpxFirstSpxInOrder) {
  Blocks k;
  const uint16_t kinds[4] = {PCP_kKindSpxReceive, PCP_kKindIpxReceive, PCP_kKindSpxSend,
                             PCP_kKindIpxSend};
  for (int i = 0; i < 4; ++i) {
    k.b[i].kind = kinds[i];
    k.b[i].link = &k.b[(i + 1) % 4];   // stale links are cleared on tracking
    _PCP_TrackECB(&k.b[i]);
  }
  EXPECT_EQ(Walk(k.h.posted), (std::vector<PCP_tECB*>{&k.b[3], &k.b[2], &k.b[1], &k.b[0]}));
  for (int i = 0; i < 4; ++i) GSPXHLP_EventService(&k.b[i]);
  EXPECT_EQ(k.h.posted, nullptr);
  // IPX blocks at the head (the latest first), SPX blocks at the tail in completion order.
  EXPECT_EQ(Walk(k.h.completed), (std::vector<PCP_tECB*>{&k.b[3], &k.b[1], &k.b[0], &k.b[2]}));
}

TEST(PcpLists, AClosingHandleKeepsCompletionsAwayFromItsLists) {
  Blocks k;
  k.b[0].kind = PCP_kKindIpxReceive;
  _PCP_TrackECB(&k.b[0]);
  k.h.flags = PCP_kClosing;
  GSPXHLP_EventService(&k.b[0]);
  EXPECT_EQ(Walk(k.h.posted), std::vector<PCP_tECB*>{&k.b[0]});
  EXPECT_EQ(k.h.completed, nullptr);
}

}  // namespace
}  // namespace KV_PROGRAM_NS
