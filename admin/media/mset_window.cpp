// The Media Set List window (577), New Media Set (570), Media Set Password (571) and Media Set
// Properties (561).
#include "admin/media/mset_cache.h"

KV_PROGRAM_BEGIN

uintptr_t MSET_OpenMediaSetList(uintptr_t) { return 0; }
uintptr_t MSET_OpenNewMediaSet(uintptr_t) { return 0; }
uintptr_t MSET_OpenMediaSetPassword(uintptr_t) { return 0; }
uintptr_t MSET_OpenMediaSetProperties(uintptr_t) { return 0; }
xvt::WINDOW MSET_MediaSetListWindow() { return 0; }
void MSET_Reset() { MSET_ResetCaches(); }

KV_PROGRAM_END
