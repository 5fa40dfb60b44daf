// Browse requests, the fixture tree and the entry records (browse.h).
#include "peers/tapeserver/browse.h"

#include <algorithm>
#include <cstring>

#include "common/util/rule.h"

namespace tapeserver {

namespace rpc = KV_PROGRAM_NS;

namespace {

// Reads browse requests, lists one level of a tree held in memory, and packs clients and items
// into the entry bytes a caller receives. Paths are names joined by two-byte codes, 0x01 and a
// code byte, and ParentOf and ClientOfPath cut them at those codes. A parsed request goes to
// FixtureTree::List, which compares its path with each item's parent. The rule helpers work on
// stored selection sets: SplitRules cuts a set into records, and Checked runs these over a name.
constexpr char kEsc = 0x01;

void PutU16(Blob* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t GetU16(const Blob& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

// A code at the very end belongs to the item itself, so it is dropped before the backward search.
// For SRV 01 08 C 01 02 the search starts after C and returns SRV 01 08; for SRV 01 08 it finds no
// earlier code and returns the empty client level.
std::string ParentOf(const std::string& path) {
  size_t end = path.size();
  if (end >= 2 && path[end - 2] == kEsc) end -= 2;
  for (size_t i = end; i >= 2; --i) {
    if (path[i - 2] == kEsc) return path.substr(0, i);
  }
  return {};
}

int16_t ParseBrowseRequest(const Blob& request, BrowseRequest* out) {
  constexpr int16_t kBad = 1826;
  if (request.size() < 10) return kBad;
  // The three lengths are summed as size_t, so they cannot wrap at 16 bits. Bytes beyond the total
  // are accepted, and `out` is written only once the sizes hold.
  const uint16_t len1 = GetU16(request, 4);
  const size_t total = size_t{10} + len1 + GetU16(request, 6) + GetU16(request, 8);
  if (total > request.size()) return kBad;
  out->flags = GetU16(request, 0);
  const char* p = reinterpret_cast<const char*>(request.data()) + 10;
  out->path.assign(p, strnlen(p, len1));
  return 0;
}

void FixtureTree::Add(ListedItem item) { items_.push_back(std::move(item)); }

int16_t FixtureTree::List(const BrowseRequest& request, std::vector<ListedItem>* out) {
  // A failure set for the client ends the listing before `out` is touched; otherwise items are
  // appended to what `out` already holds.
  const auto failure = failures_.find(ClientOfPath(request.path));
  if (failure != failures_.end() && failure->second != 0) return failure->second;
  for (const ListedItem& item : items_) {
    if (ParentOf(item.path) != request.path) continue;
    const bool file = item.kind == kItemFile;
    // Volumes and directories share one flag: 0x25 has bit 0x04 but not 0x02 and lists them, while
    // 0x23 has 0x02 but not 0x04 and lists files.
    if (file ? (request.flags & kBrowseFiles) == 0 : (request.flags & kBrowseDirs) == 0) continue;
    out->push_back(item);
  }
  return 0;
}

std::string ClientOfPath(const std::string& encoded) {
  const size_t at = encoded.find(kEsc);
  return at == std::string::npos ? encoded : encoded.substr(0, at);
}

Blob ClientEntry(const std::string& name, uint16_t state, uint16_t type_word,
                 const uint8_t* address12) {
  Blob e(kEntryRecordOffset + kClientRecordSize, 0);
  e[0] = 0;
  // The name and the station code after it, within the 80 bytes of the name field.
  const std::string coded = name.substr(0, 77) + std::string{kEsc, 0x08};
  std::memcpy(e.data() + kEntryRecordOffset, coded.data(), coded.size());
  PutU16(&e, kEntryRecordOffset + 80, state);
  PutU16(&e, kEntryRecordOffset + 82, type_word);
  // The address fills the record's last bytes, 94 + 12 = 106; a null pointer leaves them zero.
  if (address12 != nullptr) std::memcpy(e.data() + kEntryRecordOffset + 94, address12, 12);
  return e;
}

Blob ItemEntry(const ListedItem& item) {
  // The extra byte is the path's closing zero, which the fill supplies; the length stored at +88
  // does not count it.
  Blob e(kEntryRecordOffset + kItemPathOffset + item.path.size() + 1, 0);
  e[0] = 1;
  uint8_t* r = e.data() + kEntryRecordOffset;
  std::memcpy(r, item.dates.data(), std::min<size_t>(76, item.dates.size()));
  // Lowest byte first: a size of 0x1234 is stored as 34 12 and six zeros.
  for (int i = 0; i < 8; ++i) r[76 + i] = static_cast<uint8_t>(item.size >> (8 * i));
  PutU16(&e, kEntryRecordOffset + 84, item.kind);
  PutU16(&e, kEntryRecordOffset + 86, item.attributes);
  PutU16(&e, kEntryRecordOffset + 88, static_cast<uint16_t>(item.path.size()));
  std::memcpy(r + kItemPathOffset, item.path.data(), item.path.size());
  return e;
}

int16_t MatchRule(const Blob& rule, const std::string& path) {
  return rpc::RULE_Match(rule.data(), path.c_str(), nullptr);
}

std::vector<Blob> SplitRules(const Blob& set) {
  std::vector<Blob> out;
  size_t at = 0;
  while (at + rpc::kRULE_HeaderSize <= set.size()) {
    const size_t n = rpc::kRULE_HeaderSize + size_t{GetU16(set, at + rpc::kRULE_OffLen1)} +
                     GetU16(set, at + rpc::kRULE_OffLen2) + GetU16(set, at + rpc::kRULE_OffLen3);
    // Stopping at a record without parts also keeps `at` from running on through zero bytes.
    // Lengths 6, 0 and 0 give a record of the head plus 6 bytes.
    if (n == rpc::kRULE_HeaderSize || at + n > set.size()) break;
    out.emplace_back(set.begin() + static_cast<long>(at), set.begin() + static_cast<long>(at + n));
    at += n;
  }
  return out;
}

bool IsIncludeRule(const Blob& rule) {
  return rule.size() >= 2 && (GetU16(rule, rpc::kRULE_OffFlags) & rpc::kRULE_FlagInclude) != 0;
}

std::string PatternOf(const Blob& rule) {
  if (rule.size() < rpc::kRULE_HeaderSize) return {};
  const size_t len = GetU16(rule, rpc::kRULE_OffLen1);
  if (rule.size() < rpc::kRULE_HeaderSize + len) return {};
  const char* p = reinterpret_cast<const char*>(rule.data()) + rpc::kRULE_HeaderSize;
  return std::string(p, strnlen(p, len));
}

bool Checked(const std::vector<Blob>& rules, const std::string& name, const Blob* dates) {
  rpc::RULE_tItemDates loaded;
  if (dates != nullptr) {
    // Fewer bytes than the record holds read as zero (a date not present).
    Blob raw(rpc::kRULE_ItemDatesSize, 0);
    std::memcpy(raw.data(), dates->data(), std::min(raw.size(), dates->size()));
    rpc::RULE_LoadItemDates(raw.data(), &loaded);
  }
  bool checked = false;
  // There is no early exit, because a later match overrides an earlier one: an include followed by
  // a matching exclude gives false. A name that no rule matches stays unchecked.
  for (const Blob& r : rules) {
    if (rpc::RULE_Match(r.data(), name.c_str(), dates != nullptr ? &loaded : nullptr) == 1)
      checked = IsIncludeRule(r);
  }
  return checked;
}

}  // namespace tapeserver
