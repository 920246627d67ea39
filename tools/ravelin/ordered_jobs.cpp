/*
 * Runs jobs in batches on one worker thread. submit queues them under the mutex; run swaps the
 * entire queue out, works through it unlocked, then locks again to publish the outcomes and wake
 * waiting callers. The bytes of a batch count as held until it ends. Callers need to call
 * take_outcomes regularly, since outcomes and dropped jobs pile up until then.
 */
#include "ordered_jobs.h"

#include <exception>
#include <utility>

namespace ravelin {
namespace {

// The warnings of the job that runs on this thread, if one does.
thread_local std::vector<std::string>* job_warnings = nullptr;

}  // namespace

// thread_ is declared last, so the mutex, conditions and flags that run uses are constructed
// before the thread starts.
OrderedJobs::OrderedJobs() : thread_([this] { run(); }) {}

OrderedJobs::~OrderedJobs() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropping_ = true;
    drop_waiting_locked();
  }
  work_.notify_all();
  thread_.join();
}

bool OrderedJobs::collect_warning(const std::string& text) {
  if (job_warnings == nullptr) return false;
  job_warnings->push_back(text);
  return true;
}

void OrderedJobs::submit(std::uint64_t number, std::size_t held_bytes, Job job) {
  std::unique_lock lock(mutex_);
  const auto room = [&] {
    return waiting_.empty() || (waiting_.size() < kMaxWaitingJobs && held_bytes_ + held_bytes <= kMaxHeldBytes);
  };
  // One job is always taken, whatever it holds.
  if (!room()) {
    // The thread may still sleep below its wake-up marks: with one 1 MiB job waiting, a 3.5 MiB
    // job passes the 4 MiB bound, yet nothing has woken the thread. Without this call both sides
    // would wait for ever.
    work_.notify_one();
    done_.wait(lock, room);
  }
  waiting_.push_back(Waiting{number, held_bytes, std::move(job)});
  held_bytes_ += held_bytes;
  if (sleeping_ && (waiting_.size() >= kWakeAtJobs || held_bytes_ >= kMaxHeldBytes / 2)) work_.notify_one();
}

void OrderedJobs::wait_idle() {
  std::unique_lock lock(mutex_);
  if (!waiting_.empty()) work_.notify_one();
  done_.wait(lock, [&] { return waiting_.empty() && !running_job_; });
}

void OrderedJobs::drop_waiting() {
  std::unique_lock lock(mutex_);
  drop_waiting_locked();
  // run reads this flag between jobs without the mutex, hence the atomic; the job already started
  // finishes, the rest of its batch is skipped.
  dropping_ = true;
  done_.wait(lock, [&] { return !running_job_; });
  dropping_ = false;
  dropped_.clear();
}

void OrderedJobs::drop_waiting_locked() {
  for (const auto& w : waiting_) held_bytes_ -= w.held_bytes;
  waiting_.clear();
}

std::vector<OrderedJobs::Outcome> OrderedJobs::take_outcomes() {
  // Declared before the lock, so it is destroyed after it: the dropped jobs are freed with the
  // mutex released.
  std::vector<Job> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(dropped_);
  return std::exchange(outcomes_, {});
}

void OrderedJobs::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!stopping_ && waiting_.empty()) {
      sleeping_ = true;
      work_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      sleeping_ = false;
    }
    if (stopping_) return;
    // Every job waiting is taken at once, so the two threads meet once a
    // batch rather than once a job.
    std::deque<Waiting> batch = std::exchange(waiting_, {});
    running_job_ = true;
    lock.unlock();
    std::vector<Outcome> done;
    std::size_t batch_bytes = 0;
    for (auto& w : batch) {
      batch_bytes += w.held_bytes;
      // A skipped job stays in its batch entry, from where it is moved to dropped_ below.
      // output_failed_ is not reset, so later batches are skipped too.
      if (output_failed_ || dropping_.load()) continue;
      Outcome outcome;
      outcome.number = w.number;
      job_warnings = &outcome.warnings;
      try {
        outcome.status = w.job();
      } catch (const std::exception& e) {
        outcome.status = corvane::make_error(std::string("The file could not be written: ") + e.what());
      }
      job_warnings = nullptr;
      if (!outcome.status && outcome.status.failure().kind == corvane::ErrorKind::Output) output_failed_ = true;
      outcome.spent = std::move(w.job);
      done.push_back(std::move(outcome));
    }
    lock.lock();
    held_bytes_ -= batch_bytes;
    for (auto& o : done) outcomes_.push_back(std::move(o));
    // The jobs dropped unrun go back to the caller too, to be freed there.
    for (auto& w : batch)
      if (w.job) dropped_.push_back(std::move(w.job));
    running_job_ = false;
    done_.notify_all();
  }
}

}  // namespace ravelin
