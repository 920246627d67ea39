#include "platform/cron/clock.h"

#include <algorithm>

namespace corvane::cron {

void SystemClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline) {
  // Waking at least once a minute also catches a system clock that was set.
  const TimePoint latest = std::chrono::system_clock::now() + std::chrono::minutes(1);
  wake.wait_until(lock, std::min(deadline, latest));
}

TimePoint ManualClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline) {
  Waiter me{lock.mutex(), &wake};
  {
    // Registered before the time is read: an advance either happened
    // already (and is seen here) or will find this waiter and wake it.
    std::lock_guard guard(mutex_);
    if (now_ >= deadline) return;
    waiters_.push_back(&me);
  }
  wake.wait(lock);
  std::lock_guard guard(mutex_);
  std::erase(waiters_, &me);
}

void ManualClock::set(TimePoint to) {
  std::vector<Waiter> to_wake;
  {
    std::lock_guard guard(mutex_);
    now_ = to;
    for (Waiter* w : waiters_) to_wake.push_back(*w);
  }
  // Taking the waiter's own mutex orders the notification after its wait
  // began, so it cannot be lost.
  for (const Waiter& w : to_wake) {
    std::lock_guard guard(*w.mutex);
    w.wake->notify_all();
  }
}

void ManualClock::advance(std::chrono::seconds by) { set(now() + by); }

}  // namespace corvane::cron
