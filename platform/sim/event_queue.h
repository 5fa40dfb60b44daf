// Pending events ordered by (time, sequence number) and found again by their id (the sequence
// number). A machine queues and takes events at nearly every turn; allocating the nodes of both
// indexes anew each time cost more than keeping them in order, so taken nodes are kept for reuse.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/sim/time.h"

namespace sim {

template <typename Payload>
class EventQueue {
 public:
  using Key = std::pair<Nanos, uint64_t>;   // (time, sequence number = id)
  using Map = std::map<Key, Payload>;
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;

  bool empty() const { return by_time_.empty(); }
  iterator begin() { return by_time_.begin(); }
  iterator end() { return by_time_.end(); }
  const_iterator begin() const { return by_time_.begin(); }
  const_iterator end() const { return by_time_.end(); }

  void Add(const Key& key, Payload payload) {
    if (spare_.empty()) {
      by_time_.emplace(key, std::move(payload));
    } else {
      auto node = std::move(spare_.back());
      spare_.pop_back();
      node.key() = key;
      node.mapped() = std::move(payload);
      by_time_.insert(std::move(node));
    }
    if (spare_ids_.empty()) {
      by_id_.emplace(key.second, key);
    } else {
      auto node = std::move(spare_ids_.back());
      spare_ids_.pop_back();
      node.key() = key.second;
      node.mapped() = key;
      by_id_.insert(std::move(node));
    }
  }

  // Removes the event and gives back what it carried.
  Payload Take(iterator it) {
    auto id_node = by_id_.extract(it->first.second);
    if (spare_ids_.size() < kSpare) spare_ids_.push_back(std::move(id_node));
    auto node = by_time_.extract(it);
    Payload payload = std::move(node.mapped());
    if (spare_.size() < kSpare) {
      node.mapped() = Payload{};   // a kept node holds nothing of the event (captures die now)
      spare_.push_back(std::move(node));
    }
    return payload;
  }

  // false when no such event is pending.
  bool Cancel(uint64_t id) {
    auto it = by_id_.find(id);
    if (it == by_id_.end()) return false;
    Take(by_time_.find(it->second));
    return true;
  }

 private:
  static constexpr size_t kSpare = 64;
  Map by_time_;
  std::unordered_map<uint64_t, Key> by_id_;
  std::vector<typename Map::node_type> spare_;
  std::vector<typename std::unordered_map<uint64_t, Key>::node_type> spare_ids_;
};

}  // namespace sim
