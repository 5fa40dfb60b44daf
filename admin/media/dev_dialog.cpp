// The Device Sets (144) and Edit Device Set (145) dialogs.
#include "admin/media/dev_sets.h"

KV_PROGRAM_BEGIN

uintptr_t DEV_OpenDeviceSets(uintptr_t) { return 0; }
uintptr_t DEV_OpenEditDeviceSet(uintptr_t) { return 0; }
xvt::WINDOW DEV_DeviceSetsWindow() { return 0; }

KV_PROGRAM_END
