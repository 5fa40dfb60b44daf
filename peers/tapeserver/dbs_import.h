// The template sets of a job database the installer upgraded: the type-17 records of
// <database directory>\KesKV.DBS on the file server, taken into the store's type-17 sets when
// the stand-in starts, once (the store remembers that it took them).
#pragma once

#include <string>
#include <vector>

#include "peers/tapeserver/store.h"
#include "platform/netware/server/sessions.h"

namespace tapeserver {

// The number of sets taken (0 when the file is missing, was taken before, or holds none in
// the current layout); sets still in the previous layout are left out.
int ImportTemplateSets(Store& store, const std::vector<nw::Volume>& volumes, const std::string& database_dir);

}  // namespace tapeserver
