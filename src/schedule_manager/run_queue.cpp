/*
 * Runs handed-in jobs one at a time without a worker thread of its own: the submit that finds no
 * drain under way becomes the drainer and returns once the queue is empty, while other submits
 * append to waiting_ and leave. One mutex guards the queue's state and is let go around the runs
 * and the wait for other runs, so a job in progress blocks neither queries nor further submits.
 */
#include "schedule_manager/run_queue.h"

#include <algorithm>
#include <exception>

#include "platform/log/log.h"

namespace corvane {

ScheduledRunQueue::ScheduledRunQueue(AwaitOtherRuns await_other_runs)
    : await_other_runs_(std::move(await_other_runs)) {}

bool ScheduledRunQueue::submit(const std::string& job_id, const std::string& due, Run run, const Admit& admit) {
  std::unique_lock lock(mutex_);
  ++handed_in_;
  // The running firing has already left waiting_, so a job can be queued once more while it runs.
  if (std::any_of(waiting_.begin(), waiting_.end(), [&](const Firing& f) { return f.job_id == job_id; })) {
    log::warn("Scheduled job {} is already waiting for its turn; its firing for {} is dropped", job_id, due);
    return false;
  }
  if (admit && !admit()) return false;
  waiting_.push_back({job_id, std::move(run)});
  if (draining_) {
    log::info("Scheduled job {} waits for the run under way", job_id);
    return true;
  }
  draining_ = true;
  run_until_empty(lock);
  return true;
}

void ScheduledRunQueue::run_until_empty(std::unique_lock<std::mutex>& lock) {
  while (!waiting_.empty()) {
    // The next firing stays waiting (and is not queued twice) until a run
    // from the pages has ended.
    lock.unlock();
    if (await_other_runs_) await_other_runs_();
    lock.lock();
    Firing next = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = next.job_id;
    lock.unlock();
    try {
      next.run();
    } catch (const std::exception& e) {
      log::error("Scheduled job {} ended with an unexpected error: {}", next.job_id, e.what());
    } catch (...) {
      log::error("Scheduled job {} ended with an unexpected error", next.job_id);
    }
    lock.lock();
    running_.reset();
  }
  // Cleared under the same lock that saw the queue empty, so no firing can slip in between and be
  // left without a drainer.
  draining_ = false;
}

std::vector<std::string> ScheduledRunQueue::waiting() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const Firing& f : waiting_) out.push_back(f.job_id);
  return out;
}

std::optional<std::string> ScheduledRunQueue::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t ScheduledRunQueue::firings_handed_in() const {
  std::lock_guard lock(mutex_);
  return handed_in_;
}

}  // namespace corvane
