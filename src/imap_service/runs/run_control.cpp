/*
 * Holds the run state and the count of runs under one mutex, with a condition variable for those
 * waiting on either. Copying loops poll the state before each item, so a pause or stop takes
 * effect between items. Starting a run may block, and may reset the state.
 */
#include "imap_service/runs/run_control.h"

#include <thread>

namespace corvane {

void MigrationManager::set_reconnect_listener(ReconnectListener listener) {
  std::lock_guard lock(mutex_);
  reconnect_listener_ = std::move(listener);
}

void MigrationManager::announce_reconnect(const ReconnectNotice& notice) const {
  ReconnectListener listener;
  {
    std::lock_guard lock(mutex_);
    listener = reconnect_listener_;
  }
  // Called on a copy after unlocking, so a listener may call back into this manager without
  // deadlocking on the non-recursive mutex.
  if (listener) listener(notice);
}

RunControl MigrationManager::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void MigrationManager::set(RunControl value) {
  {
    std::lock_guard lock(mutex_);
    value_ = value;
  }
  ended_.notify_all();
}

void MigrationManager::start_run() {
  std::unique_lock lock(mutex_);
  // With two runs being stopped, a new start sleeps until both have ended, then finds zero runs
  // and resets the state to Running. An idle manager left Stopped passes at once.
  ended_.wait(lock, [this] { return runs_ == 0 || value_ != RunControl::Stopped; });
  if (runs_ == 0) value_ = RunControl::Running;
  ++runs_;
}

void MigrationManager::end_run() {
  {
    std::lock_guard lock(mutex_);
    if (runs_ > 0) --runs_;
  }
  ended_.notify_all();
}

std::size_t MigrationManager::runs_under_way() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

void MigrationManager::wait_until_no_runs() const {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return runs_ == 0; });
}

void MigrationManager::pause() {
  std::lock_guard lock(mutex_);
  if (value_ == RunControl::Running) value_ = RunControl::Paused;
}

void MigrationManager::resume() {
  std::lock_guard lock(mutex_);
  if (value_ == RunControl::Paused) value_ = RunControl::Running;
}

RunCheck check_run_control(const MigrationManager& manager) {
  for (;;) {
    switch (manager.get()) {
      case RunControl::Running: return RunCheck::Proceed;
      case RunControl::Stopped: return RunCheck::Stop;
      case RunControl::Paused: std::this_thread::sleep_for(manager.pause_poll_interval()); break;
    }
  }
}

}  // namespace corvane
