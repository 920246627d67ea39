/*
 * Runs queued tasks on threads started on demand. spawn queues a task and either wakes an idle
 * worker or starts a new one; work takes tasks in order until it idles out or the pool stops. One
 * mutex guards the queue, the counters and the thread lists. A worker cannot join itself, so it
 * leaves its id in finished_ for a later spawn to join, or the destructor joins it.
 */
#include "platform/runtime/task_pool.h"

#include <exception>

#include "platform/log/log.h"

namespace corvane::runtime {

TaskPool::TaskPool(std::chrono::milliseconds idle_timeout) : idle_timeout_(idle_timeout) {}

TaskPool::~TaskPool() {
  std::map<std::thread::id, std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Workers drain the queue before they end; a task may still spawn more,
  // so keep joining until no thread is left.
  for (;;) {
    {
      // The threads are moved out so that the joins run without the mutex, which workers need in
      // order to finish.
      std::lock_guard lock(mutex_);
      if (threads_.empty()) break;
      threads.swap(threads_);
      finished_.clear();
    }
    for (auto& [id, thread] : threads) thread.join();
    threads.clear();
  }
}

void TaskPool::spawn(Task task) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    finished = take_finished_threads();
    // The queue still counts tasks that woken workers have not taken: with one idle worker, a
    // second quick spawn sees idle_ 1 against two queued tasks and starts a thread.
    if (idle_ >= queue_.size()) {
      wake_.notify_one();
    } else {
      ++alive_;
      // Started under the lock, the worker cannot report itself finished before threads_ holds it.
      std::thread thread([this] { work(); });
      auto id = thread.get_id();
      threads_.emplace(id, std::move(thread));
    }
  }
  for (auto& thread : finished) thread.join();
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

std::vector<std::thread> TaskPool::take_finished_threads() {
  std::vector<std::thread> out;
  for (auto id : finished_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    out.push_back(std::move(it->second));
    threads_.erase(it);
  }
  finished_.clear();
  return out;
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woken = wake_.wait_for(lock, idle_timeout_, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woken) break;  // idle for too long
      continue;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      log::error("task ended with an exception: {}", e.what());
    } catch (...) {
      log::error("task ended with an unknown exception");
    }
    task = nullptr;  // release what the task captured before taking the lock
    lock.lock();
  }
  --alive_;
  finished_.push_back(std::this_thread::get_id());
}

}  // namespace corvane::runtime
