// Doubly linked lists (see lst.h).
#include "common/util/lst.h"

#include <cstdlib>

// Links caller-owned nodes between two markers, so that inserting and removing need no special
// case for an empty list or its ends. LST_Init must come before any insertion, since the links it
// sets are followed without a check. Counting and indexing both walk with LST_Iterate.
KV_PROGRAM_BEGIN

void LST_Init(LST_tList* list) {
  list->front.next = &list->end;
  list->front.prev = nullptr;
  list->end.next = nullptr;
  list->end.prev = &list->front;
}

bool LST_IsEmpty(const LST_tList* list) { return list->end.prev == &list->front; }

void LST_FreeAll(LST_tList* list) {
  LST_tNode* n = list->front.next;
  // Stops at the end marker, which is part of the header and must not be freed; the test of n
  // covers a header still holding null pointers.
  while (n && n->next) {
    LST_tNode* next = n->next;
    std::free(n);
    n = next;
  }
  LST_Init(list);
}

// The position may be the end marker but not the front one, whose prev is null. Its prev is used
// twice before the last line overwrites it.
void LST_InsertBefore(LST_tNode* node, LST_tNode* position) {
  node->next = position;
  node->prev = position->prev;
  position->prev->next = node;
  position->prev = node;
}

void LST_AddTail(LST_tList* list, LST_tNode* node) { LST_InsertBefore(node, &list->end); }

void LST_Insert(LST_tNode* position, LST_tNode* node) {
  LST_InsertBefore(node, position->next ? position->next : position);
}

void LST_Remove(LST_tNode* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}

void LST_PushFront(LST_tNode* node, LST_tNode* head) {
  LST_tNode* first = head->next;
  node->next = first;
  node->prev = head;
  // Null when a plain head node has no chain yet.
  if (first) first->prev = node;
  head->next = node;
}

LST_tNode* LST_Head(const LST_tList* list) { return list->front.next; }
LST_tNode* LST_Last(const LST_tList* list) { return list->end.prev; }
LST_tNode* LST_Next(const LST_tNode* node) { return node->next; }
LST_tNode* LST_Prev(const LST_tNode* node) { return node->prev; }

bool LST_Iterate(const LST_tList* list, LST_tNode** cursor) {
  // At the end the cursor stays on the end marker, so further calls keep returning false.
  if (!*cursor) *cursor = list->front.next;
  else if ((*cursor)->next) *cursor = (*cursor)->next;
  return (*cursor)->next != nullptr;
}

bool LST_IterateBack(const LST_tList* list, LST_tNode** cursor) {
  if (!*cursor) *cursor = list->end.prev;
  else if ((*cursor)->prev) *cursor = (*cursor)->prev;
  return (*cursor)->prev != nullptr;
}

LST_tNode* LST_Nth(const LST_tList* list, int32_t n) {
  if (n < 0) return nullptr;
  LST_tNode* c = nullptr;
  while (LST_Iterate(list, &c)) {
    // Counts down: n = 2 passes two nodes and returns the third.
    if (n-- == 0) return c;
  }
  return nullptr;
}

int32_t LST_Count(const LST_tList* list) {
  int32_t count = 0;
  LST_tNode* c = nullptr;
  while (LST_Iterate(list, &c)) ++count;
  return count;
}

KV_PROGRAM_END
