#pragma once
// The RFC822.SIZE of a folder's messages by UID, kept compact: a folder of a
// hundred thousand messages costs 1.6 MB here instead of the 4.8 MB of a
// tree of nodes. Sizes mostly arrive in rising UID order, which appends.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane::runs {

class UidSizes {
 public:
  // The size of a UID, or nothing when none is known.
  const std::uint64_t* find(std::uint32_t uid) const {
    auto it = lower(uid);
    return it != entries_.end() && it->first == uid ? &it->second : nullptr;
  }
  bool contains(std::uint32_t uid) const { return find(uid) != nullptr; }
  void set(std::uint32_t uid, std::uint64_t size) { place(uid, size, true); }
  // Keeps a size known already.
  void set_if_unknown(std::uint32_t uid, std::uint64_t size) { place(uid, size, false); }
  void clear() {
    entries_.clear();
    entries_.shrink_to_fit();
  }
  std::size_t size() const { return entries_.size(); }

 private:
  using Entry = std::pair<std::uint32_t, std::uint64_t>;
  std::vector<Entry>::const_iterator lower(std::uint32_t uid) const {
    return std::lower_bound(entries_.begin(), entries_.end(), uid,
                            [](const Entry& e, std::uint32_t u) { return e.first < u; });
  }
  void place(std::uint32_t uid, std::uint64_t size, bool replace) {
    if (entries_.empty() || entries_.back().first < uid) {
      entries_.emplace_back(uid, size);
      return;
    }
    auto it = entries_.begin() + (lower(uid) - entries_.cbegin());
    if (it != entries_.end() && it->first == uid) {
      if (replace) it->second = size;
      return;
    }
    entries_.insert(it, Entry{uid, size});
  }

  std::vector<Entry> entries_;
};

}  // namespace corvane::runs
