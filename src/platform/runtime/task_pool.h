#pragma once
// The asynchronous runtime: worker threads that run spawned tasks. The pool
// grows whenever a task arrives and no worker is idle, so tasks that block for
// a long time (an IMAP read, a paused run) never keep a short task such as
// stop_migration waiting. Workers idle for longer than the idle time-out end.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::runtime {

class TaskPool {
 public:
  using Task = std::function<void()>;

  explicit TaskPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
  // Waits until every spawned task has finished.
  ~TaskPool();

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the task on a worker thread; never waits for other tasks. An
  // exception that escapes a task is logged and dropped.
  void spawn(Task task);

  // Threads alive now (busy or idle).
  std::size_t thread_count() const;

 private:
  void work();
  std::vector<std::thread> take_finished_threads();

  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
  std::size_t idle_ = 0;
  std::size_t alive_ = 0;
  bool stopping_ = false;
};

}  // namespace corvane::runtime
