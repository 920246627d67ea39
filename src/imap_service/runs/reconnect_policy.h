#pragma once
// When a run signs in again after a lost connection, and when it gives up.
// A lost connection (end of stream, reset, time-out, BYE, another socket or
// TLS error) is a step of a run: the side that dropped is opened again after
// a pause that doubles from try to try, and the run gives up only after a
// number of tries in a row that confirmed no message. A message confirmed
// on the new connection starts the count again, so a server that drops
// every minute still lets a long run finish.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "imap_service/runs/run_control.h"
#include "platform/result.h"

namespace corvane::runs {

struct ReconnectPolicy {
  // Tries in a row that confirm no message before the run gives up.
  std::size_t fruitless_tries = 6;
  // The pause before the first try; each later one doubles, up to the longest.
  std::chrono::milliseconds first_pause{1000};
  std::chrono::milliseconds longest_pause{30000};
};

// True for a failure that ended a connection the run may open again, or
// a refusal that asks the client to come back later (a busy server, a rate
// or connection limit), after which the run leaves the connection and
// opens it again as after a drop. Any other refusal (NO, BAD), a connection
// never made and an answer the client gave up reading (which would come
// again as it was) are not drops.
bool is_drop(const Error& failure);

// The tries of one side of a run.
class Reconnects {
 public:
  explicit Reconnects(ReconnectPolicy policy = {}) : policy_(policy) {}

  // The connection was lost, or a try to open it again failed: the pause
  // before the next try, or nothing when the run gives up.
  std::optional<std::chrono::milliseconds> next_pause();
  // A message was confirmed over the connection: the next loss starts the
  // count of tries again.
  void confirmed() { tries_ = 0; }
  // Tries made since the last confirmed message, and how many the run makes
  // before it gives up.
  std::size_t tries_in_a_row() const { return tries_; }
  std::size_t tries_allowed() const { return policy_.fruitless_tries; }

 private:
  ReconnectPolicy policy_;
  std::size_t tries_ = 0;
};

// Waits `pause` in steps of the run control's poll interval; false when the
// run was stopped meanwhile (a pause given meanwhile does not hold the wait:
// the run holds at its next item).
bool wait_unless_stopped(std::chrono::milliseconds pause, const MigrationManager& run_control);

// True for a failure of a try to open a side again that is worth another
// try: a drop, or a server not reached (which its opener marks Transient).
// A refused sign-in is neither: it ends the run as at the start.
bool worth_another_try(const Error& failure);

// Opens one side again after `lost`, pausing before each try, until `open`
// succeeds (nothing is returned) or the run gives up: with `lost` when the
// tries ran out, with the failure of a try that is not worth another, or
// with nothing and `stopped` set when the run was stopped during a pause.
struct ReopenOutcome {
  std::optional<Error> failure;
  bool stopped = false;
  bool ok() const { return !failure && !stopped; }
};
ReopenOutcome reopen_side(Reconnects& tries, const Error& lost, const std::function<Status()>& open,
                          const std::function<bool(std::chrono::milliseconds)>& wait);

// reopen_side for one side of a run ("source", "target"), its pauses ended
// by a stop of the run control, with the log lines of the loss and of the
// side opened again; the run control announces each try and the end of the
// tries (ReconnectNotice).
ReopenOutcome reopen_logged(const char* side, Reconnects& tries, const Error& lost, const std::function<Status()>& open,
                            const MigrationManager& run_control);

// Runs `step` until it succeeds or fails with something other than a drop,
// handing each drop to `recover` (which opens the side again and settles
// what was under way); a failed recovery ends it with its failure.
template <typename Step, typename Recover>
auto until_not_dropped(const Step& step, const Recover& recover) -> decltype(step()) {
  for (;;) {
    auto outcome = step();
    if (outcome || !is_drop(outcome.failure())) return outcome;
    if (Status s = recover(outcome.failure()); !s) return s.failure();
  }
}

// The outcome of a LOGOUT after a run's last step: a connection lost then
// has lost the run nothing.
inline Status logout_outcome(Status logout) {
  if (!logout && is_drop(logout.failure())) return {};
  return logout;
}

}  // namespace corvane::runs
