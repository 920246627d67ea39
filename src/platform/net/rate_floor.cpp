/*
 * Builds the error for a transfer that fell below its floor; the wording follows the direction,
 * and both directions count as a timed-out connection.
 */
#include "platform/net/rate_floor.h"

#include <spdlog/fmt/fmt.h>

namespace corvane::net {

Error below_floor_error(const RateFloor& floor, bool reading) {
  // Kept fractional, so a window of 1500 ms reads as 1.5 seconds.
  const double seconds = static_cast<double>(floor.window.count()) / 1000.0;
  std::string text = reading ? fmt::format("The server sent fewer than {} bytes of an answer in {:g} seconds",
                                           floor.bytes, seconds)
                             : fmt::format("The server took fewer than {} bytes in {:g} seconds", floor.bytes,
                                           seconds);
  return make_error(std::move(text), ErrorKind::Account).with_loss(ConnectionLoss::TimedOut);
}

}  // namespace corvane::net
