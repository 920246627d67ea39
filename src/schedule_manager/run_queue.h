#pragma once
// The queue of scheduled runs. Runs share the one run-control state and the
// one progress record, so they go one at a time: a firing that comes while a
// run is under way waits for it and then runs, in the order the firings came.
// A firing of a job that is already waiting is not queued twice: it is
// dropped with a warning that names the job and its due time. Before each
// run the queue also waits for a run started from the pages to end.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class ScheduledRunQueue {
 public:
  using Run = std::function<void()>;
  // Decides, once the firing is not dropped, whether it is queued at all
  // (the claim of its due time); called under the queue's lock, so no other
  // firing of the job is queued meanwhile.
  using Admit = std::function<bool()>;
  // Returns once no run started from the pages is under way.
  using AwaitOtherRuns = std::function<void()>;

  explicit ScheduledRunQueue(AwaitOtherRuns await_other_runs);

  // Queues one firing of the job. When no run is under way the caller's task
  // runs the queue until it is empty; otherwise the call returns at once and
  // the task that runs the queue takes the firing in its turn. False when a
  // firing of the job was already waiting (this one, due at `due`, is
  // dropped) or admit said no.
  bool submit(const std::string& job_id, const std::string& due, Run run, const Admit& admit = {});

  // The ids of the jobs waiting, in their order; the one running, if any.
  std::vector<std::string> waiting() const;
  std::optional<std::string> running() const;
  // For tests: how many firings were handed in, queued or dropped.
  std::size_t firings_handed_in() const;

 private:
  struct Firing {
    std::string job_id;
    Run run;
  };
  void run_until_empty(std::unique_lock<std::mutex>& lock);

  const AwaitOtherRuns await_other_runs_;
  mutable std::mutex mutex_;
  std::deque<Firing> waiting_;
  bool draining_ = false;
  std::optional<std::string> running_;
  std::size_t handed_in_ = 0;
};

}  // namespace corvane
