// The selection trees' data model: the node type table, rows, type-ahead, removal and paths.
#include "admin/trees/tree_node.h"

#include <cstdlib>
#include <cstring>

KV_PROGRAM_BEGIN

namespace {

thread_local SEL_tTreeState g_state = {};

struct TypeRange {
  int first, last;
  uint16_t kind;
  uint16_t flags_even, flags_odd;   // default flags of the even and odd codes
  const char* separator;
  uint8_t height;
};

// The node types by ranges (the 170 codes in order).
constexpr TypeRange kTypes[] = {
    {0, 1, TREE_kKindNetwork, 0x0018, 0x0038, "", 32},
    {2, 3, TREE_kKindSemicolon, 0x0010, 0x0030, "\x01;", 32},
    {4, 65, TREE_kKindGroup, 0x0010, 0x0030, "\x01:", 32},
    {66, 127, TREE_kKindClient, 0x0018, 0x0038, "\x01\x08", 32},
    {128, 139, TREE_kKindVolume, 0x0048, 0x0048, "\x01\x02", 32},
    {140, 140, TREE_kKindVolume, 0x0008, 0x0008, "\x01\x02", 32},
    {141, 142, TREE_kKindDirRoot, 0x0048, 0x0048, "\x01\x03", 16},
    {143, 144, TREE_kKindDirRoot, 0x0058, 0x0058, "\x01\x03", 16},
    {145, 146, TREE_kKindDirRoot, 0x0078, 0x0078, "\x01\x03", 16},
    {147, 148, TREE_kKindDirectory, 0x0048, 0x0048, "\x01\x03", 16},
    {149, 150, TREE_kKindDirectory, 0x0058, 0x0058, "\x01\x03", 16},
    {151, 152, TREE_kKindDirectory, 0x0078, 0x0078, "\x01\x03", 16},
    {153, 154, TREE_kKindFile, 0x000C, 0x000C, "", 16},
    {155, 155, TREE_kKindVersion, 0x000C, 0x000C, "", 16},
    {156, 156, TREE_kKindMatchRoot, 0x0004, 0x0004, "", 16},
    {157, 158, TREE_kKindLibrary, 0x0010, 0x0030, "", 16},
    {159, 160, TREE_kKindMediaSet, 0x0018, 0x0038, "\x01?", 16},
    {161, 164, TREE_kKindMedia, 0x0018, 0x0038, "\x01?", 16},
    {165, 169, TREE_kKindSession, 0x0008, 0x0008, "", 16},
};

const TypeRange* RangeOf(int type) {
  for (const TypeRange& r : kTypes)
    if (type >= r.first && type <= r.last) return &r;
  return nullptr;
}

}  // namespace

SEL_tTreeState* SEL_TreeState() { return &g_state; }

uint16_t TREE_KindOf(int type) {
  const TypeRange* r = RangeOf(type);
  return r ? r->kind : 0;
}

uint16_t TREE_DefaultFlags(int type) {
  const TypeRange* r = RangeOf(type);
  if (!r) return 0;
  uint16_t flags = (type % 2 == 0) ? r->flags_even : r->flags_odd;
  if (g_state.mode != 1) {
    // During a backup an NDS TSA client cannot be expanded, a TSA client's volume not opened.
    if (type == TREE_kTypeNdsTsaClient) flags &= ~TREE_kExpandable;
    if (type == TREE_kTypeTsaVolume) flags &= ~TREE_kOpensWindow;
  }
  return flags;
}

const char* TREE_Separator(int type) {
  const TypeRange* r = RangeOf(type);
  return r ? r->separator : "";
}

int TREE_HeightFactor(int type) {
  const TypeRange* r = RangeOf(type);
  return r ? r->height : 32;
}

bool TREE_IsFile(int type) { return type == TREE_kTypeFile || type == TREE_kTypeFileOpened; }

KV_PROGRAM_END
