// The file server's service table: SAP intake into the bindery, and ageing.
#include "platform/netware/server/sap.h"

#include <algorithm>

namespace nw {

// Keeps a table of heard services, keyed by type and upper-cased name, in step with dynamic
// objects in the bindery. A response goes through OnResponse entry by entry, which adds,
// refreshes, replaces or removes a row; Enter and Remove do the matching bindery work. Expire
// drops rows by the time of their last refresh or replacement, and NextExpiryNs tells the caller
// when to run it. Enter leaves the table alone, so its caller adds or drops the row according to
// the result.
bool SapTable::Enter(const SapEntry& e, const std::string& upper) {
  if (bindery_->CreateObject(kServerCaller, upper, e.type, kBfDynamic, config_.security) !=
      kBinderyOk)
    return false;
  Segment seg{};
  EncodeNetAddress(e.address, seg.data());
  if (bindery_->CreateProperty(kServerCaller, upper, e.type, kNetAddressProperty,
                               kBfDynamic | kBfItem, config_.security) != kBinderyOk ||
      bindery_->WritePropertyValue(kServerCaller, upper, e.type, kNetAddressProperty, 1, seg,
                                   false) != kBinderyOk) {
    // Undo the object when its address could not be stored, so a failed Enter leaves no object
    // without an address.
    bindery_->DeleteObject(kServerCaller, upper, e.type);
    return false;
  }
  return true;
}

void SapTable::Remove(std::map<std::pair<uint16_t, std::string>, SapService>::iterator it) {
  // The object goes first, because its name and type are read from the row that the erase
  // destroys.
  bindery_->DeleteObject(kServerCaller, it->second.name, it->second.type);
  table_.erase(it);
}

void SapTable::OnResponse(const SapPacket& packet, const std::array<uint8_t, 4>& heard_on,
                          const std::array<uint8_t, 6>& heard_from, sim::Nanos now_ns) {
  if (packet.operation != kSapGeneralResponse && packet.operation != kSapNearestResponse)
    return;
  for (const SapEntry& e : packet.entries) {
    const std::string upper = BinderyUpper(e.name);
    if (CheckObjectName(upper) != kBinderyOk || e.type == kOtWild) {
      ++counters_.ignored;
      continue;
    }
    const auto key = std::make_pair(e.type, upper);
    auto it = table_.find(key);
    // Anything from 16 up counts as down, so 17 does too.
    const bool down = e.hops >= kSapHopsDown;
    if (it == table_.end()) {
      if (down) continue;                       // going down: nothing to remove
      uint32_t id = 0;
      // An object found here without a table row was not entered by this table, so it is left
      // untouched.
      if (bindery_->GetObjectId(kServerCaller, upper, e.type, &id) == kBinderyOk ||
          !Enter(e, upper)) {
        ++counters_.ignored;                    // an object SAP did not make, or no room
        continue;
      }
      SapService s{e.type, upper, e.address, e.hops, heard_on, heard_from, now_ns};
      table_.emplace(key, std::move(s));
      ++counters_.added;
      continue;
    }
    SapService& s = it->second;
    if (s.address == e.address) {
      if (down) {
        Remove(it);
        ++counters_.removed_down;
      } else {
        // Deleted by a supervisor meanwhile: the service is still there, so is its object.
        uint32_t id = 0;
        if (bindery_->GetObjectId(kServerCaller, upper, e.type, &id) != kBinderyOk &&
            !Enter(e, upper)) {
          // A plain erase is enough: the lookup found no object, and a failed Enter leaves none
          // behind.
          table_.erase(it);
          ++counters_.ignored;
          continue;
        }
        s.hops = e.hops;
        s.heard_on = heard_on;
        s.heard_from = heard_from;
        s.last_heard_ns = now_ns;
        ++counters_.refreshed;
      }
      continue;
    }
    // Only strictly fewer hops win: against a row at 3 hops, 2 replaces it and 3 is ignored. A
    // down notice from another address never removes the row.
    if (!down && e.hops < s.hops) {
      // A nearer instance of the same name: the route to it wins, as SAP keeps the best.
      Segment seg{};
      EncodeNetAddress(e.address, seg.data());
      bindery_->WritePropertyValue(kServerCaller, upper, e.type, kNetAddressProperty, 1, seg,
                                   false);
      s = SapService{e.type, upper, e.address, e.hops, heard_on, heard_from, now_ns};
      ++counters_.replaced;
      continue;
    }
    ++counters_.ignored;
  }
}

size_t SapTable::Expire(sim::Nanos now_ns) {
  size_t n = 0;
  for (auto it = table_.begin(); it != table_.end();) {
    // Taken before Remove, which invalidates the current iterator.
    auto next = std::next(it);
    // The bound is inclusive to match NextExpiryNs: heard at 10 s with a 180 s limit, a service
    // goes at exactly 190 s.
    if (now_ns - it->second.last_heard_ns >= config_.age_out_ns) {
      Remove(it);
      ++counters_.aged_out;
      ++n;
    }
    it = next;
  }
  return n;
}

sim::Nanos SapTable::NextExpiryNs() const {
  sim::Nanos next = sim::kForever;
  for (const auto& [key, s] : table_)
    next = std::min(next, s.last_heard_ns + config_.age_out_ns);
  return next;
}

std::vector<SapEntry> SapTable::Services(uint16_t type) const {
  std::vector<const SapService*> found;
  for (const auto& [key, s] : table_)
    if (type == kSapAnyType || s.type == type) found.push_back(&s);
  // Stability keeps the map's order, type then name, among services with equal hops.
  std::stable_sort(found.begin(), found.end(),
                   [](const SapService* a, const SapService* b) { return a->hops < b->hops; });
  std::vector<SapEntry> out;
  for (const SapService* s : found) out.push_back({s->type, s->name, s->address, s->hops});
  return out;
}

}  // namespace nw
