/*
 * Balances lanes greedily by message count: folders without messages drop out, the rest are placed
 * by size, and each lane's indices are sorted back at the end.
 */
#include "imap_service/runs/walk_lanes.h"

#include <algorithm>
#include <numeric>

namespace corvane::runs {

std::vector<std::vector<std::size_t>> spread_over_lanes(const std::vector<FolderMessages>& mail, std::size_t lanes) {
  std::vector<std::size_t> largest_first;
  for (std::size_t i = 0; i < mail.size(); ++i) {
    if (!mail[i].uids.empty()) largest_first.push_back(i);
  }
  std::stable_sort(largest_first.begin(), largest_first.end(),
                   [&](std::size_t a, std::size_t b) { return mail[a].uids.size() > mail[b].uids.size(); });
  // At least one even for zero lanes, so the search for the lightest load always has an element to
  // find.
  const std::size_t used = std::clamp<std::size_t>(std::min(lanes, largest_first.size()), 1, kMostWalkLanes);
  std::vector<std::vector<std::size_t>> spread(used);
  std::vector<std::size_t> load(used, 0);
  for (std::size_t folder : largest_first) {
    // The first lane wins a tie: folders of 5, 9 and 4 messages over two lanes give {1} and {0,
    // 2}, nine messages each.
    const auto lightest = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    spread[lightest].push_back(folder);
    load[lightest] += mail[folder].uids.size();
  }
  for (auto& lane : spread) std::sort(lane.begin(), lane.end());
  return spread;
}

}  // namespace corvane::runs
