/*
 * Sorts failures into those worth a new connection and those that end the run, and drives the
 * tries in between. Each round takes a pause from the try counter, waits it out while watching for
 * a stop, then calls the opener. The counter outlives a successful reopening: only a confirmed
 * message resets it, so a connection that opens but delivers nothing still uses up the tries.
 */
#include "imap_service/runs/reconnect_policy.h"

#include <algorithm>
#include <thread>

#include <spdlog/fmt/fmt.h>

#include "platform/log/log.h"

namespace corvane::runs {

bool is_drop(const Error& failure) {
  switch (failure.loss) {
    case ConnectionLoss::EndOfStream:
    case ConnectionLoss::Reset:
    case ConnectionLoss::TimedOut:
    case ConnectionLoss::Bye:
    case ConnectionLoss::Failed:
    case ConnectionLoss::Throttled: return true;
    case ConnectionLoss::None:
    case ConnectionLoss::Abandoned: return false;
  }
  return false;
}

bool worth_another_try(const Error& failure) {
  return is_drop(failure) || (!failure.connection_lost() && failure.kind == ErrorKind::Transient);
}

std::optional<std::chrono::milliseconds> Reconnects::next_pause() {
  if (tries_ >= policy_.fruitless_tries) return std::nullopt;
  std::chrono::milliseconds pause = policy_.first_pause;
  // With the defaults the pauses are 1, 2, 4, 8, 16 and 30 seconds: the sixth reaches 32000 ms and
  // is cut below, and a seventh call gives nothing. Stopping at the longest pause also keeps the
  // doubling from overflowing.
  for (std::size_t i = 0; i < tries_ && pause < policy_.longest_pause; ++i) pause *= 2;
  ++tries_;
  return std::min(pause, policy_.longest_pause);
}

bool wait_unless_stopped(std::chrono::milliseconds pause, const MigrationManager& run_control) {
  const auto until = std::chrono::steady_clock::now() + pause;
  for (;;) {
    // Checked before the deadline, so a stop wins even when the pause is already over or zero.
    if (run_control.get() == RunControl::Stopped) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now,
                                                                              run_control.pause_poll_interval()));
  }
}

ReopenOutcome reopen_side(Reconnects& tries, const Error& lost, const std::function<Status()>& open,
                          const std::function<bool(std::chrono::milliseconds)>& wait) {
  for (;;) {
    const auto pause = tries.next_pause();
    // Reports the original loss, not the failure of the latest try.
    if (!pause) return {lost, false};
    if (!wait(*pause)) return {std::nullopt, true};
    const Status opened = open();
    if (opened) return {};
    if (!worth_another_try(opened.failure())) return {opened.failure(), false};
  }
}

ReopenOutcome reopen_logged(const char* side, Reconnects& tries, const Error& lost, const std::function<Status()>& open,
                            const MigrationManager& run_control) {
  if (lost.loss == ConnectionLoss::Throttled) {
    log::write(log::Level::Warn, log::kMailTarget,
               fmt::format("The {} server refused a command for now ({}); the {} is signed in to again after a "
                           "pause and the command sent again.",
                           side, lost.text, side));
  } else {
    log::write(log::Level::Warn, log::kMailTarget, fmt::format("The {} connection was lost: {}", side, lost.text));
  }
  ReopenOutcome outcome = reopen_side(tries, lost, open, [&](std::chrono::milliseconds pause) {
    // next_pause() has already counted this try, so the first notice carries 1.
    run_control.announce_reconnect({side, tries.tries_in_a_row(), tries.tries_allowed()});
    return wait_unless_stopped(pause, run_control);
  });
  // Sent on every outcome, a stop included, so listeners always learn that the tries are over.
  run_control.announce_reconnect({side, 0, tries.tries_allowed()});
  if (outcome.ok()) log::write(log::Level::Info, log::kMailTarget, fmt::format("The {} connection was opened again.", side));
  return outcome;
}

}  // namespace corvane::runs
