#pragma once
// A cron scheduler: entries made of a schedule and a callback, fired at the
// schedule's local wall-clock times by a clock thread of the scheduler's own.
// Each firing is handed to the task runner as a task of its own; the clock
// thread never runs a callback itself.
//
// An instance lives through created -> started -> shut down; entries exist
// only in memory. A firing that was missed (the computer slept, the clock
// jumped) is made once, late, and the entry goes on from the current time.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/cron/clock.h"
#include "platform/cron/cron_expression.h"
#include "platform/result.h"

namespace corvane::cron {

// Runs a task, as a rule on a worker thread.
using TaskRunner = std::function<void(std::function<void()>)>;

// One firing of an entry: the due time it was made for (a late firing
// keeps the time it was due at) and that time's name (next_fire.h), by
// which processes on one set of jobs tell their firings apart.
struct Firing {
  TimePoint due;
  std::string name;
};

struct CronEntry {
  CronSchedule schedule;
  std::function<void(const Firing&)> callback;
};

// An entry from an expression; fails with "ParseSchedule".
Result<CronEntry> make_cron_entry(std::string_view expression, std::function<void(const Firing&)> callback);

class Scheduler {
 public:
  // Fails with "CantInit" when the clock or the runner is missing.
  static Result<std::unique_ptr<Scheduler>> create(std::shared_ptr<Clock> clock, TaskRunner run_task);
  ~Scheduler();  // shuts down

  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Starts the clock thread; "StartScheduler" when started or shut down
  // before, or when the thread cannot be made.
  Status start();
  // Adds an entry, due from now on. Returns the entry's random identifier;
  // "CantAdd" once the scheduler has been shut down.
  Result<std::string> add(CronEntry entry);
  // Withdraws an entry; an unknown identifier is passed over.
  void remove(const std::string& identifier);
  // Stops the clock: no entry fires any more. Firings already handed to the
  // runner go on. Waits for the clock thread unless called from it.
  void shutdown();

  std::size_t entry_count() const;
  // For tests: waits until the clock thread has handled every firing due at
  // or before `t` (or the scheduler is not running).
  void wait_until_handled(TimePoint t);

 private:
  Scheduler(std::shared_ptr<Clock> clock, TaskRunner run_task);
  void tick_loop();

  struct Entry {
    std::string identifier;
    CronEntry cron;
    TimePoint made;
    std::optional<TimePoint> next;
  };

  const std::shared_ptr<Clock> clock_;
  const TaskRunner run_task_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable handled_;
  std::vector<Entry> entries_;
  bool started_ = false;
  bool stopped_ = false;
  std::optional<TimePoint> handled_until_;
  std::thread thread_;
};

}  // namespace corvane::cron
