#include "imap_service/migration/carry_out_wait.h"

#include <algorithm>

namespace corvane::migration {

namespace {

constexpr double kSafety = 2.0;
constexpr std::chrono::milliseconds kShortest{1000};
// A Dovecot that syncs each message to disk on a loaded machine.
constexpr AppendPace kAssumed{{std::uint64_t{4} << 20, 200}, std::chrono::milliseconds(1000)};

// The part of `span` that `left` takes at `done` in that span.
double share(double left, double done) { return done > 0 ? left / done : 0; }

}  // namespace

std::chrono::milliseconds time_to_carry_out(const AppendTally& left, const std::optional<AppendPace>& pace) {
  if (left.messages == 0) return std::chrono::milliseconds(0);
  AppendPace p = pace.value_or(kAssumed);
  if (p.done.messages == 0 && p.done.bytes == 0) p = kAssumed;
  // Messages and bytes each take their time (a commit per message, the
  // link per byte): the larger share counts.
  const double spans = std::max(share(static_cast<double>(left.messages), static_cast<double>(p.done.messages)),
                                share(static_cast<double>(left.bytes), static_cast<double>(p.done.bytes)));
  const double ms = kSafety * spans * static_cast<double>(std::max<long long>(p.span.count(), 1));
  if (ms >= static_cast<double>(kLongestCarryOut.count())) return kLongestCarryOut;
  return std::max(kShortest, std::chrono::milliseconds(static_cast<long long>(ms)));
}

}  // namespace corvane::migration
