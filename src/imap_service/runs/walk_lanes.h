#pragma once
// How a walk spreads its mail folders over several lanes (a source and a
// sink of their own each), so that lanes whose every message waits on a
// round trip of its own overlap those waits: each folder goes whole to one
// lane, the largest first to the lane with the fewest messages so far, and
// each lane takes its folders in the run's order.
#include <cstddef>
#include <vector>

#include "imap_service/runs/folder_count.h"

namespace corvane::runs {

// The most lanes a walk opens: with a source and a target connection each,
// well within the connections a hosted server allows one account (Gmail:
// 15).
constexpr std::size_t kMostWalkLanes = 4;

// The indices into `mail` of the folders with messages, per lane, each
// lane's ascending; at most `lanes` lanes (and at least one), none empty
// but the first when no folder has messages.
std::vector<std::vector<std::size_t>> spread_over_lanes(const std::vector<FolderMessages>& mail, std::size_t lanes);

}  // namespace corvane::runs
