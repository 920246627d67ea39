// The compact table of message sizes by UID: answers in any order land in
// order, a size known already stays when the fallback is written, and an
// unknown UID has no size.
#include "imap_service/runs/uid_sizes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using corvane::runs::UidSizes;

namespace {

std::optional<std::uint64_t> size_of(const UidSizes& sizes, std::uint32_t uid) {
  const std::uint64_t* size = sizes.find(uid);
  if (!size) return std::nullopt;
  return *size;
}

}  // namespace

TEST(UidSizes, AnswersInAnyOrderAreFoundByUid) {
  struct Case {
    std::vector<std::uint32_t> arrival;
  };
  for (const Case& c : std::vector<Case>{{{1, 2, 3, 9, 40}}, {{40, 9, 3, 2, 1}}, {{9, 1, 40, 3, 2}}}) {
    UidSizes sizes;
    for (auto uid : c.arrival) sizes.set(uid, uid * 100ull);
    EXPECT_EQ(sizes.size(), 5u);
    for (auto uid : c.arrival) EXPECT_EQ(size_of(sizes, uid), uid * 100ull) << uid;
    for (std::uint32_t absent : {0u, 4u, 10u, 41u}) EXPECT_FALSE(sizes.contains(absent)) << absent;
  }
}

TEST(UidSizes, TheFallbackKeepsASizeKnownAndAnAnswerReplacesIt) {
  UidSizes sizes;
  sizes.set(5, 1234);
  sizes.set_if_unknown(5, 0);
  sizes.set_if_unknown(3, 0);
  EXPECT_EQ(size_of(sizes, 5), 1234u);
  EXPECT_EQ(size_of(sizes, 3), 0u);
  sizes.set(3, 77);
  EXPECT_EQ(size_of(sizes, 3), 77u);
  EXPECT_EQ(sizes.size(), 2u);
  sizes.clear();
  EXPECT_FALSE(sizes.contains(5));
}
