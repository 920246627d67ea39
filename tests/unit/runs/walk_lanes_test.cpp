// How a walk spreads its mail folders over its lanes.
#include "imap_service/runs/walk_lanes.h"

#include <gtest/gtest.h>

namespace corvane::runs {
namespace {

using Lanes = std::vector<std::vector<std::size_t>>;

// Builds folders named "F0", "F1" and so on, with UIDs counting from 1; size 0 gives a folder
// without messages. The lanes in `want` hold indices into this list, not names.
std::vector<FolderMessages> folders_of(const std::vector<std::size_t>& sizes) {
  std::vector<FolderMessages> mail;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    FolderMessages f;
    f.folder = "F" + std::to_string(i);
    for (std::uint32_t uid = 1; uid <= sizes[i]; ++uid) f.uids.push_back(uid);
    mail.push_back(std::move(f));
  }
  return mail;
}

// In the case of sizes 10, 40, 30, 20, 5, 5 over three lanes, 40, 30 and 20 open one lane each.
// The 10 joins the 20, giving 40, 30, 30. The first 5 then goes to the earlier of the two equal
// lanes and the second to the other, ending at 40, 35, 35.
TEST(SpreadOverLanes, EachFolderGoesWholeToOneLaneTheLargestFirstToTheLightest) {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;
    std::size_t lanes;
    Lanes want;
  } cases[] = {
      {"one lane takes everything in order", {5, 0, 9, 2}, 1, {{0, 2, 3}}},
      {"the corpus of three folders: one each", {1500, 900, 600}, 4, {{0}, {1}, {2}}},
      {"more folders than lanes: the small ones fill the light lanes, each lane in run order",
       {10, 40, 30, 20, 5, 5},
       3,
       {{1}, {2, 4}, {0, 3, 5}}},
      {"empty folders go nowhere", {0, 3, 0, 3}, 4, {{1}, {3}}},
      {"no folder with messages: one empty lane", {0, 0}, 4, {{}}},
      {"never more lanes than the most a walk opens", {1, 1, 1, 1, 1, 1}, 9, {{0, 4}, {1, 5}, {2}, {3}}},
      {"asking for none is asking for one", {2, 2}, 0, {{0, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spread_over_lanes(folders_of(c.sizes), c.lanes), c.want) << c.what;
  }
}

}  // namespace
}  // namespace corvane::runs
