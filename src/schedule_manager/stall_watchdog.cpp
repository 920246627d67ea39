/*
 * A thread samples the step counter: a changed value restarts the time count, and a full limit
 * without change sets fired_, calls on_stall_ and ends the thread. The destructor wakes the thread
 * and joins it, so the progress record and whatever on_stall_ uses must outlive the watchdog.
 */
#include "schedule_manager/stall_watchdog.h"

#include <algorithm>

namespace corvane {

StallWatchdog::StallWatchdog(const ProgressManager& progress, std::chrono::milliseconds limit,
                             std::function<void()> on_stall)
    : progress_(progress), limit_(limit), on_stall_(std::move(on_stall)) {
  thread_ = std::thread([this] {
    using Clock = std::chrono::steady_clock;
    // A look every tenth of the limit (at most every second): the run ends
    // within a little more than the limit.
    const auto look_every = std::clamp<std::chrono::milliseconds>(limit_ / 10, std::chrono::milliseconds(10),
                                                                  std::chrono::milliseconds(1000));
    std::uint64_t steps = progress_.steps();
    auto last_step = Clock::now();
    std::unique_lock lock(mutex_);
    while (!ending_) {
      // With a limit of 5 s this looks every 500 ms; the destructor's notify cuts the wait short.
      wake_.wait_for(lock, look_every, [this] { return ending_; });
      if (ending_) break;
      const std::uint64_t now_steps = progress_.steps();
      if (now_steps != steps) {
        steps = now_steps;
        last_step = Clock::now();
      } else if (Clock::now() - last_step >= limit_) {
        fired_ = true;
        // Unlocked first, so on_stall_ may itself call fired().
        lock.unlock();
        on_stall_();
        return;
      }
    }
  });
}

StallWatchdog::~StallWatchdog() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool StallWatchdog::fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

}  // namespace corvane
