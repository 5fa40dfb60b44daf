// The request blocks' lists (see pcp_ecb.h).
#include "common/ipx/pcp_ecb.h"

#include "common/threads/os_thread.h"
#include "platform/sys/sys.h"

// Implements singly linked lists over request blocks, with the link field picked by a function so
// that one set of operations serves both chains. The block functions at the end use them: a posted
// block goes onto its owner's posted list, and completion takes it off and queues it. Push, append
// and remove each mask interrupts on their own, so a removal and the queueing after it are two
// separate steps.
KV_PROGRAM_BEGIN

namespace {

// Interrupts off for the guard's life when they were on; back on (a delivery point) after.
class InterruptsOff {
 public:
  InterruptsOff() : was_on_(sys::InterruptsEnabled()) {
    if (was_on_) sys::_disable();
  }
  ~InterruptsOff() {
    // A caller that already ran with interrupts off, such as an interrupt routine, gets them back
    // still off.
    if (was_on_) sys::_enable();
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  bool was_on_;
};

}  // namespace

PCP_tECB** PCP_ECBLink(PCP_tECB* node) { return &node->link; }
PCP_tECB** PCP_ECBAllLink(PCP_tECB* node) { return &node->all_link; }

void PCP_ListPush(PCP_tECB** list, PCP_tECB* node, PCP_tLinkFn link) {
  InterruptsOff off;
  *link(node) = *list;
  *list = node;
}

void PCP_ListAppend(PCP_tECB** list, PCP_tECB* node, PCP_tLinkFn link) {
  InterruptsOff off;
  *link(node) = nullptr;
  PCP_tECB** p = list;
  while (*p) p = link(*p);
  *p = node;
}

PCP_tECB* PCP_ListRemove(PCP_tECB** list, PCP_tECB* node, PCP_tLinkFn link) {
  InterruptsOff off;
  // `p` points at the pointer that holds the node, so the head and a middle node are unlinked the
  // same way.
  for (PCP_tECB** p = list; *p; p = link(*p)) {
    if (!node || *p == node) {
      PCP_tECB* found = *p;
      *p = *link(found);
      return found;
    }
  }
  return nullptr;
}

void PCP_ListDrain(PCP_tECB** list, void (*fn)(PCP_tECB* node, void* ctx), void* ctx,
                   PCP_tLinkFn link) {
  OS_BeginCritical();
  PCP_tECB* n = *list;
  while (n) {
    PCP_tECB* next = *link(n);   // `fn` may free the node
    // The list head still points at the first node during these calls, so `fn` must not walk the
    // list.
    fn(n, ctx);
    n = next;
  }
  *list = nullptr;
  OS_EndCritical();
}

PCP_tECB* PCP_ListFind(PCP_tECB** list, int (*test)(PCP_tECB* node, void* ctx), void* ctx,
                       PCP_tLinkFn link) {
  for (PCP_tECB* n = *list; n; n = *link(n)) {
    if (test(n, ctx)) return n;
  }
  return nullptr;
}

void _PCP_TrackECB(PCP_tECB* block) {
  block->link = nullptr;
  PCP_ListPush(&block->owner->posted, block, PCP_ECBLink);
}

void _PCP_UntrackECB(PCP_tECB* block) {
  PCP_tHandle* h = block->owner;
  if (h->flags & PCP_kClosing) return;
  PCP_ListRemove(&h->posted, block, PCP_ECBLink);
  block->link = nullptr;
}

void _PCP_QueueCompletedECB(PCP_tECB* block) {
  PCP_tHandle* h = block->owner;
  if (h->flags & PCP_kClosing) return;
  block->link = nullptr;
  // Completions in the order SPX 1, IPX 1, SPX 2, IPX 2 leave the list as IPX 2, IPX 1, SPX 1, SPX
  // 2.
  if (block->kind == PCP_kKindIpxReceive || block->kind == PCP_kKindIpxSend) {
    PCP_ListPush(&h->completed, block, PCP_ECBLink);
  } else {
    PCP_ListAppend(&h->completed, block, PCP_ECBLink);
  }
}

KV_PROGRAM_END
