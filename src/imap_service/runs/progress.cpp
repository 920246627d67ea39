/*
 * Keeps one progress record behind a mutex and passes run events to the shell as JSON. A progress
 * step replaces the whole record before its event goes out, while run starts and ends change only
 * a counter and the flag derived from it. Waiters sleep until that counter is zero.
 */
#include "imap_service/runs/progress.h"

#include <nlohmann/json.hpp>

namespace corvane {

MigrationProgress ProgressManager::snapshot() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

void ProgressManager::set(MigrationProgress progress) {
  {
    std::lock_guard lock(mutex_);
    progress_ = std::move(progress);
    ++steps_;
  }
  changed_.notify_all();
}

std::uint64_t ProgressManager::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

void ProgressManager::set_running(bool running) {
  {
    std::lock_guard lock(mutex_);
    // The zero check keeps an unmatched end from wrapping the unsigned count.
    if (running) ++runs_;
    else if (runs_ > 0) --runs_;
    progress_.is_running = runs_ > 0;
  }
  changed_.notify_all();
}

void ProgressManager::wait_until_not_running() const {
  std::unique_lock lock(mutex_);
  // Tests the count, not is_running, because set() overwrites that flag with its caller's value.
  changed_.wait(lock, [this] { return runs_ == 0; });
}

void emit_migration_progress(Shell& shell, ProgressManager& progress, std::uint32_t current, std::uint32_t total,
                             std::string_view folder) {
  MigrationProgress record{current, total, std::string(folder), true};
  // Serialised first, since the next step moves the record away.
  std::string payload = records::to_compact_json(record);
  progress.set(std::move(record));
  shell.emit(kMigrationProgressEvent, payload);
}

void emit_run_reconnect(Shell& shell, const ReconnectNotice& notice) {
  const nlohmann::ordered_json payload = {
      {"side", notice.side}, {"try", notice.try_number}, {"of", notice.tries_allowed}};
  shell.emit(kRunReconnectEvent, payload.dump());
}

}  // namespace corvane
