/*
 * Runs a table of amounts left and measured paces through time_to_carry_out and compares each
 * result with an exact wait.
 */
#include "imap_service/migration/carry_out_wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::migration {
namespace {

using std::chrono::milliseconds;

TEST(CarryOutWait, TwiceWhatThePaceSaysWithinASecondAndAMinute) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  struct Case {
    std::string name;
    // Bytes first, then messages; the tally inside the pace has the same order.
    AppendTally left;
    // Empty when no pace was measured; a pace of {0, 0} must give the same wait.
    std::optional<AppendPace> pace;
    milliseconds want;
  };
  // The slower of bytes and messages counts, doubled: 4 MiB at 1 MiB per 2 s takes 8 s, 10
  // messages at 100 per 2 s only 0.2 s, so 16 s. With nothing left the wait is 0, below the floor.
  const std::vector<Case> cases = {
      {"nothing left", {0, 0}, AppendPace{{MiB, 100}, milliseconds(1000)}, milliseconds(0)},
      {"a slow commit: 200 left at 100 a second", {80000, 200}, AppendPace{{40000, 100}, milliseconds(1000)},
       milliseconds(4000)},
      {"the bytes take longer than the messages", {4 * MiB, 10}, AppendPace{{MiB, 100}, milliseconds(2000)},
       milliseconds(16000)},
      {"a fast target: the floor", {80000, 200}, AppendPace{{8 * MiB, 20000}, milliseconds(1000)},
       milliseconds(1000)},
      {"a span of nothing: the floor", {80000, 200}, AppendPace{{80000, 200}, milliseconds(0)}, milliseconds(1000)},
      {"a very slow target: the ceiling", {8 * MiB, 2000}, AppendPace{{4000, 10}, milliseconds(5000)},
       kLongestCarryOut},
      {"not measured: 200 messages or 4 MiB a second", {400000, 550}, std::nullopt, milliseconds(5500)},
      {"not measured, large messages", {16 * MiB, 8}, std::nullopt, milliseconds(8000)},
      {"a pace of nothing counts as not measured", {400000, 550}, AppendPace{{0, 0}, milliseconds(3000)},
       milliseconds(5500)},
  };
  // A row that fails does not stop the rows after it.
  for (const Case& c : cases) EXPECT_EQ(time_to_carry_out(c.left, c.pace), c.want) << c.name;
}

}  // namespace
}  // namespace corvane::migration
