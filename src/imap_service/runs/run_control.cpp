#include "imap_service/runs/run_control.h"

#include <thread>

namespace corvane {

RunControl MigrationManager::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void MigrationManager::set(RunControl value) {
  std::lock_guard lock(mutex_);
  value_ = value;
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
