// The Library selection as the Restore and Compare window uses it (see sel_sessions.h).
#include "admin/trees/sel_sessions.h"

KV_PROGRAM_BEGIN

void SEL_RefreshSessionSelection(bool fresh) { (void)fresh; }

int16_t TREE_ListRequiredMedia(xvt::WINDOW list, size_t count, const uint32_t* numbers) {
  (void)list;
  (void)count;
  (void)numbers;
  return 0;
}

KV_PROGRAM_END
