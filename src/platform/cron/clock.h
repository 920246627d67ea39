#pragma once
// The scheduler's clock, handed in so that tests move time by hand.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace corvane::cron {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Called with `lock` held on the mutex that guards the waiter's state:
  // returns when the deadline has come, when `wake` is notified, or
  // spuriously; the caller looks at its state again.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline) = 0;
};

// Wall-clock time of the system.
class SystemClock : public Clock {
 public:
  TimePoint now() override { return std::chrono::system_clock::now(); }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline) override;
};

// Time that moves only when set or advanced. Advancing wakes every waiter.
class ManualClock : public Clock {
 public:
  explicit ManualClock(TimePoint start) : now_(start) {}

  TimePoint now() override;
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline) override;

  void advance(std::chrono::seconds by);
  void set(TimePoint to);

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* wake;
  };

  std::mutex mutex_;
  TimePoint now_;
  std::vector<Waiter*> waiters_;
};

}  // namespace corvane::cron
