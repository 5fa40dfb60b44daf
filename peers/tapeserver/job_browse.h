// What the stand-in's browse procedures list when a job runner serves them: one level of a
// registered pump's tree, asked of the pump itself, and one level of the catalogue of the
// sessions the runner recorded.
//
// A pump's level (PumpBrowse::List)
//   the client's name (the path's text before its first code)
//     not registered ──► 1318
//   its address: the pumps advertised by SAP, each asked once who it is (identify), the
//     answer kept by name; none of that name ──► 1068 (the client does not answer)
//   802 with the registration's stored password bytes (refused: 2344 ──► 1328), 814 with the
//     request's rule record made one level deep, 815 until 2342, 803
//   each item as the pump gives it (dates, size, kind, flags, path)
//   a call that does not go through ──► 1068, and the address is asked for again next time
//
// A catalogue level (CatalogueBrowse::List): the items of complete sessions whose parent is
// the request's path, each once with the sessions that hold it, in the order the sessions
// recorded them; a directory that holds directories carries the subdirectory flag.
//
// Threading: on the file server machine, on the fiber of the procedure that lists.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "peers/tapeserver/browse.h"
#include "peers/tapeserver/pump_finder.h"

namespace tapeserver {

class JobRunner;
class TapeServer;

class PumpBrowse : public BrowseSource {
 public:
  PumpBrowse(TapeServer& ts, Store& store, JobRunner& runner) : ts_(ts), store_(store), runner_(runner) {}
  int16_t List(const BrowseRequest& request, std::vector<ListedItem>* out) override;

 private:
  bool Locate(const std::string& name, FoundPump* out);

  TapeServer& ts_;
  Store& store_;
  JobRunner& runner_;
  std::map<std::string, FoundPump> found_;   // by upper-case station name
};

class CatalogueBrowse : public BrowseSource {
 public:
  explicit CatalogueBrowse(Store& store) : store_(store) {}
  int16_t List(const BrowseRequest& request, std::vector<ListedItem>* out) override;

 private:
  Store& store_;
};

// The 32 stored password bytes of a registered client (as its pump keeps them); false when
// the name is not registered.
bool RegisteredPassword(Store& store, const std::string& name, std::array<uint8_t, 32>* out);

// 76 bytes of item dates holding one modification time (calendar seconds, UTC) in its first
// and last dates, as the pumps fill them.
Blob ItemDatesOf(uint32_t mtime_s);

}  // namespace tapeserver
