#include "ordered_jobs.h"

#include <exception>
#include <utility>

namespace ravelin {
namespace {

// The warnings of the job that runs on this thread, if one does.
thread_local std::vector<std::string>* job_warnings = nullptr;

}  // namespace

OrderedJobs::OrderedJobs() : thread_([this] { run(); }) {}

OrderedJobs::~OrderedJobs() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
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
  done_.wait(lock, [&] { return !running_job_; });
}

void OrderedJobs::drop_waiting_locked() {
  for (const auto& w : waiting_) held_bytes_ -= w.held_bytes;
  waiting_.clear();
}

std::vector<OrderedJobs::Outcome> OrderedJobs::take_outcomes() {
  std::lock_guard lock(mutex_);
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
    Waiting w = std::move(waiting_.front());
    waiting_.pop_front();
    if (output_failed_) {
      held_bytes_ -= w.held_bytes;
      done_.notify_all();
      continue;
    }
    running_job_ = true;
    lock.unlock();
    Outcome outcome;
    outcome.number = w.number;
    job_warnings = &outcome.warnings;
    try {
      outcome.status = w.job();
    } catch (const std::exception& e) {
      outcome.status = corvane::make_error(std::string("The file could not be written: ") + e.what());
    }
    job_warnings = nullptr;
    // The job and what it held go before the caller hears it is done.
    w.job = nullptr;
    lock.lock();
    held_bytes_ -= w.held_bytes;
    if (!outcome.status && outcome.status.failure().kind == corvane::ErrorKind::Output) output_failed_ = true;
    outcomes_.push_back(std::move(outcome));
    running_job_ = false;
    done_.notify_all();
  }
}

}  // namespace ravelin
