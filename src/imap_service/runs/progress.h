#pragma once
// The progress record of the current run, shared by interactive migrations,
// exports and scheduled runs, and the progress step that updates it and
// tells the pages ("migration-progress").
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/shell/shell_interface.h"
#include "records/result_records.h"

namespace corvane {

using records::MigrationProgress;

inline constexpr std::string_view kMigrationProgressEvent = "migration-progress";

// The shared holder of the one MigrationProgress. The lock is held only to
// copy the record in or out.
class ProgressManager {
 public:
  // Empty folder, zero counts, not running.
  ProgressManager() = default;

  MigrationProgress snapshot() const;
  void set(MigrationProgress progress);
  // A run starts or ends: only is_running changes; folder and counts keep
  // the previous run's values until the next progress step.
  void set_running(bool running);
  // Returns once the record is not marked running (at once when it is not).
  void wait_until_not_running() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  MigrationProgress progress_;
};

// The progress step of a migration: stores folder, current and total with
// is_running true, then emits "migration-progress" with a copy of the
// record. Never fails; an event that cannot be delivered is dropped.
void emit_migration_progress(Shell& shell, ProgressManager& progress, std::uint32_t current, std::uint32_t total,
                             std::string_view folder);

}  // namespace corvane
