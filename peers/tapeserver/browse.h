// What the stand-in browses, behind two small interfaces that the job runner fills from the
// pumps and the catalogue (job_browse.h): one level of a client's tree (procedures 3500 to
// 3503) and one level of the catalogue of recorded sessions (3518 to 3521). Without a job
// runner, and in unit tests, fixture trees fill them (FixtureTree). The client level itself (an empty path) is the list
// of registered clients, which the stand-in answers from its own store, and after them the
// Tape Server itself (a NetWare 3.x TSA client of its own name, whose levels the fixture tree
// holds).
//
// Browse request (a selection rule record): u16 flags (0x25 subdirectories and volumes,
// 0x23 files), u16 date mask, u16 length of the path with its zero, two zero lengths, the
// encoded path of the level (station name, 01 08, volume, 01 02, directories each ended by
// 01 03).
//
// Browse entry (what each call of the listing returns in the caller's buffer): byte 0 the
// kind of record (0 a client, 1 an item), bytes 1 to 4 zero, the record from byte 5:
//   client record  the client's name with 01 08 after it (char[80] with the zero), u16
//                  state at +80 (0 registered, 6 offline, 7 invalid password), u16 client
//                  type word at +82 (low byte the O/S code), the 12-byte network address at
//                  +94; 106 bytes
//   item record    the 76 bytes of item dates, u64 size at +76, u16 kind at +84 (1 volume,
//                  3 file, other values a directory), u16 attributes at +86, u16 length of
//                  the path at +88, the item's encoded path with its zero from +90
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "peers/tapeserver/store.h"

namespace tapeserver {

constexpr uint16_t kBrowseDirs = 0x0004;     // the request's flag: list subdirectories
constexpr uint16_t kBrowseFiles = 0x0002;    // list files
constexpr uint16_t kItemVolume = 1;
constexpr uint16_t kItemFile = 3;
constexpr uint16_t kItemDirectory = 2;
constexpr uint16_t kAttrSubdirs = 0x0008;    // a directory that holds subdirectories

constexpr size_t kEntryRecordOffset = 5;
constexpr size_t kClientRecordSize = 106;
constexpr size_t kItemPathOffset = 90;

// One item of a level.
struct ListedItem {
  Blob dates = Blob(76, 0);        // item dates, as stored
  uint64_t size = 0;
  uint16_t kind = kItemFile;
  uint16_t attributes = 0;
  std::string path{};              // the full encoded path, without the zero
  std::vector<uint32_t> sessions{};  // catalogue: the recorded sessions holding the item
};

// A parsed browse request.
struct BrowseRequest {
  uint16_t flags = 0;
  std::string path;                // encoded, without the zero; empty: the client level
};
// 0, or 1826 for a request that is not a rule record of this form.
int16_t ParseBrowseRequest(const Blob& request, BrowseRequest* out);

// The listing source of a client's tree or of the catalogue.
class BrowseSource {
 public:
  virtual ~BrowseSource() = default;
  // The items directly below `request.path` (directories and volumes or files, as its flags
  // ask), in order: 0, or the code the listing ends with (1068: the client does not answer).
  virtual int16_t List(const BrowseRequest& request, std::vector<ListedItem>* out) = 0;
};

// A tree of items held in memory: items are listed below their parent path in the order
// they were added.
class FixtureTree : public BrowseSource {
 public:
  void Add(ListedItem item);
  // Makes the client's listing fail with `code` (1068: busy) until cleared with 0.
  void SetFailure(const std::string& client, int16_t code) { failures_[client] = code; }
  int16_t List(const BrowseRequest& request, std::vector<ListedItem>* out) override;
  size_t size() const { return items_.size(); }

 private:
  std::vector<ListedItem> items_;
  std::map<std::string, int16_t> failures_;
};

// The encoded path of a client's name (the text before its first code).
std::string ClientOfPath(const std::string& encoded);
// The level an item lies in: its path up to and including the separator before its last
// component (a trailing separator of a directory or volume path is its own).
std::string ParentOf(const std::string& path);

// The common library's matcher on one rule record and an encoded path (no item dates): 1
// when the rule matches. For callers outside the stand-in's program build.
int16_t MatchRule(const Blob& rule, const std::string& path);

// The records of a stored rule set, in order (each ten bytes of head and its three parts; a
// record of no length or one cut short ends the list).
std::vector<Blob> SplitRules(const Blob& set);
// Whether a rule record includes what it matches (false for one too short for its flags).
bool IsIncludeRule(const Blob& rule);
// A rule's pattern (part 1) without its zero; empty for a record too short to hold it.
std::string PatternOf(const Blob& rule);
// The verdict of a rule set for an encoded name: the last rule that matches it decides, and
// an include rule checks it. `dates`: the item's 76 bytes of dates, or null (no dates).
bool Checked(const std::vector<Blob>& rules, const std::string& name, const Blob* dates);

// Entry bytes of a client record and of an item record.
Blob ClientEntry(const std::string& name, uint16_t state, uint16_t type_word,
                 const uint8_t* address12);
Blob ItemEntry(const ListedItem& item);

}  // namespace tapeserver
