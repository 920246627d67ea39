#pragma once
// Jobs that run one after another on one thread of their own, in the order
// they were handed over, while the caller goes on with the next item. A
// writer of one file per message hands it the filling and naming of each
// file: the kernel's work for a new file then overlaps the reading and
// naming of the next message, and the files are named in the same order as
// when they were written one by one, so every name is the same.
//
// What waits is bounded: at most kMaxWaitingJobs jobs, holding at most
// kMaxHeldBytes of copies between them (and as many again that have run and
// are not yet taken back with their outcomes). After a job fails with a failure of
// the output (a full disk), the jobs after it are dropped unrun, as no item
// after that one would fare better.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/result.h"

namespace ravelin {

class OrderedJobs {
 public:
  static constexpr std::size_t kMaxWaitingJobs = 64;
  static constexpr std::size_t kMaxHeldBytes = std::size_t{4} << 20;
  // A thread that has run out of jobs is woken once this many wait (or
  // when the caller waits for it): waking it costs more than a small file,
  // so it runs them in batches.
  static constexpr std::size_t kWakeAtJobs = 16;

  using Job = std::function<corvane::Status()>;
  // What became of one job: its number as given, the warnings it gave (see
  // collect_warning) and its status. The job itself comes back with it, so
  // that what it holds is freed on the caller's thread, which allocated it:
  // memory freed on another thread's heap costs that heap's lock.
  struct Outcome {
    std::uint64_t number = 0;
    std::vector<std::string> warnings;
    corvane::Status status;
    Job spent;
  };

  OrderedJobs();
  ~OrderedJobs();  // drops the jobs not started and waits for the running one
  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  // Hands over a job that holds held_bytes of its own; waits while the
  // bounds are reached.
  void submit(std::uint64_t number, std::size_t held_bytes, Job job);
  // Waits until every job handed over has run (or been dropped).
  void wait_idle();
  // Drops the jobs not started and waits for the running one.
  void drop_waiting();
  // The outcomes of the jobs that have run since the last call, in order.
  std::vector<Outcome> take_outcomes();

  // A warning of the job running on this thread, kept with its outcome;
  // false when no job runs on this thread (the caller reports it itself).
  static bool collect_warning(const std::string& text);

 private:
  struct Waiting {
    std::uint64_t number;
    std::size_t held_bytes;
    Job job;
  };
  void run();
  void drop_waiting_locked();

  std::mutex mutex_;
  std::condition_variable work_;  // for the thread: jobs wait, or it is to stop
  std::condition_variable done_;  // for the caller: a job has run, or room was made
  std::deque<Waiting> waiting_;
  std::size_t held_bytes_ = 0;
  bool running_job_ = false;  // a batch is being run
  bool sleeping_ = false;  // the thread waits for work_
  bool stopping_ = false;
  std::atomic<bool> dropping_ = false;  // drop_waiting: the batch running is given up
  bool output_failed_ = false;  // the thread's own
  std::vector<Outcome> outcomes_;
  std::vector<Job> dropped_;  // jobs dropped unrun, freed by the caller
  std::thread thread_;
};

}  // namespace ravelin
