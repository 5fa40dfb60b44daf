// Doubly linked lists whose header doubles as the end markers, as most lists of the system use.
//
// A list header holds two marker nodes: `front`, the node before the first (its next is the
// head, its previous always null), and `end`, the node after the last (its next always null,
// the tail; its previous is the last node). The first node's previous points at `front` and
// the last node's next at `end`; so every node of a list, markers included, has neighbours on
// both sides, and a node is a real node exactly when its next pointer is not null (backwards:
// when its previous pointer is not null). An empty list has head = &end and last = &front.
//
// Nodes are the caller's structures that begin with an LST_tNode; their owners allocate them
// (with std::malloc when the list is to be freed with LST_FreeAll). A list header must not be
// copied or moved while it holds nodes.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Types ---------------------------------------------------------------------------------

struct LST_tNode {
  LST_tNode* next = nullptr;
  LST_tNode* prev = nullptr;
};

struct LST_tList {
  LST_tNode front;   // front.next: the head; front.prev: always null
  LST_tNode end;     // end.next: the tail, always null; end.prev: the last node
};

// --- Set-up --------------------------------------------------------------------------------

void LST_Init(LST_tList* list);
bool LST_IsEmpty(const LST_tList* list);
// Frees every node with std::free (each node's next is read before it is freed), then
// LST_Init.
void LST_FreeAll(LST_tList* list);

// --- Changes -------------------------------------------------------------------------------

void LST_AddTail(LST_tList* list, LST_tNode* node);
void LST_InsertBefore(LST_tNode* node, LST_tNode* position);
// Inserts before the position's next node, or before the position itself when its next is
// null (that is, at the end of the list when the position is the end marker).
void LST_Insert(LST_tNode* position, LST_tNode* node);
// Unlinks; the node's own pointers are left as they were.
void LST_Remove(LST_tNode* node);
// The singly headed form: head->next is the first node (head may be a list's front marker,
// or a plain node used as a head pointer). node.next = the old first, node.prev = head, the
// old first's previous (when there is one) = node, head->next = node.
void LST_PushFront(LST_tNode* node, LST_tNode* head);

// --- Reading -------------------------------------------------------------------------------

LST_tNode* LST_Head(const LST_tList* list);
LST_tNode* LST_Last(const LST_tList* list);
LST_tNode* LST_Next(const LST_tNode* node);
LST_tNode* LST_Prev(const LST_tNode* node);
// A null cursor moves to the head, any other to its next node when that is not null; true
// while the cursor is a real node.
bool LST_Iterate(const LST_tList* list, LST_tNode** cursor);
// The same backwards from the last node.
bool LST_IterateBack(const LST_tList* list, LST_tNode** cursor);
// The node at 0-based position n, or null.
LST_tNode* LST_Nth(const LST_tList* list, int32_t n);
int32_t LST_Count(const LST_tList* list);

KV_PROGRAM_END
