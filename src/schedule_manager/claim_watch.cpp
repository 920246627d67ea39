/*
 * Runs one thread that looks for forsaken claims, then waits out the interval, until the
 * destructor ends it. A look sets the claims against the stored jobs and this process's queue, and
 * so hands a claim to run_task_, leaves it or has it dropped.
 */
#include "schedule_manager/claim_watch.h"

#include <algorithm>
#include <set>

#include "records/state_files.h"
#include "schedule_manager/due_time_claims.h"

namespace corvane {

ClaimWatch::ClaimWatch(FiringContext context, cron::TaskRunner run_task, std::chrono::milliseconds interval)
    : context_(std::move(context)), run_task_(std::move(run_task)), interval_(interval) {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!ending_) {
      // look runs without the lock, so the destructor can set ending_ meanwhile; the wait then
      // checks it before sleeping.
      lock.unlock();
      look();
      lock.lock();
      wake_.wait_for(lock, interval_, [this] { return ending_; });
    }
  });
}

ClaimWatch::~ClaimWatch() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ClaimWatch::look() {
  const std::vector<ForsakenClaim> forsaken = forsaken_claims(context_.data_dir);
  if (forsaken.empty()) return;
  std::set<std::string> stored;
  for (const auto& job : records::load_schedule_config(context_.data_dir).jobs) stored.insert(job.id);
  const std::vector<std::string> waiting = context_.queue->waiting();
  bool of_removed_jobs = false;
  for (const ForsakenClaim& claim : forsaken) {
    if (!stored.count(claim.job_id)) {
      of_removed_jobs = true;
      continue;
    }
    if (std::find(waiting.begin(), waiting.end(), claim.job_id) != waiting.end()) continue;
    // Context and claim are captured by copy, so the task does not depend on this look's locals.
    run_task_([context = context_, claim] { on_firing_due(context, claim.job_id, claim.firing); });
  }
  if (of_removed_jobs) drop_claims_of_removed_jobs(context_.data_dir, stored);
}

}  // namespace corvane
