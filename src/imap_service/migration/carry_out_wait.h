#pragma once
// How long a target may go on carrying out what a lost connection left
// unanswered. A server executes the APPENDs it had read before the
// connection went, at its own pace, for as long as that takes; what it
// stored is looked up only after that. The pace is that of the answers the
// target gave (a connection's confirmed messages and bytes over the span
// they took), or of what it was seen storing since the drop; a target not
// yet measured is given a modest assumed pace. The time is twice what the
// pace says, at least a second and at most a minute.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvane::migration {

struct AppendTally {
  std::uint64_t bytes = 0;
  std::size_t messages = 0;
};

// `done` carried out over `span`.
struct AppendPace {
  AppendTally done;
  std::chrono::milliseconds span{0};
};

// Counted from when the drop was seen.
inline constexpr std::chrono::milliseconds kLongestCarryOut{60000};

std::chrono::milliseconds time_to_carry_out(const AppendTally& left, const std::optional<AppendPace>& pace);

}  // namespace corvane::migration
