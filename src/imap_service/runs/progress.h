#pragma once
// The progress record of the current run, shared by interactive migrations,
// exports and scheduled runs, and the progress step that updates it and
// tells the pages ("migration-progress").
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "imap_service/runs/run_control.h"
#include "platform/shell/shell_interface.h"
#include "records/result_records.h"

namespace corvane {

using records::MigrationProgress;

inline constexpr std::string_view kMigrationProgressEvent = "migration-progress";
// A side of the run is being opened again: {"side":"target","try":2,"of":6},
// and {"side":"target","try":0,"of":6} when the tries are over.
inline constexpr std::string_view kRunReconnectEvent = "run-reconnect";

// The shared holder of the one MigrationProgress. The lock is held only to
// copy the record in or out.
class ProgressManager {
 public:
  // Empty folder, zero counts, not running.
  ProgressManager() = default;

  MigrationProgress snapshot() const;
  void set(MigrationProgress progress);
  // How many times set() was called: a run's progress steps.
  std::uint64_t steps() const;
  // A run starts (true) or ends (false); each start is matched by one end.
  // Runs are counted: is_running is true from the first start and becomes
  // false only when the last run under way ends. Folder and counts keep the
  // previous run's values until the next progress step.
  void set_running(bool running);
  // Returns once no run is under way (at once when none is).
  void wait_until_not_running() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  MigrationProgress progress_;
  std::size_t runs_ = 0;
  std::uint64_t steps_ = 0;
};

// One run counted in the progress record while the object lives:
// set_running(true), then set_running(false) when it goes, also when the
// run ends by an exception.
class RunInProgress {
 public:
  explicit RunInProgress(ProgressManager& progress) : progress_(progress) { progress_.set_running(true); }
  ~RunInProgress() { progress_.set_running(false); }
  RunInProgress(const RunInProgress&) = delete;
  RunInProgress& operator=(const RunInProgress&) = delete;

 private:
  ProgressManager& progress_;
};

// The progress step of a migration: stores folder, current and total with
// is_running true, then emits "migration-progress" with a copy of the
// record. Never fails; an event that cannot be delivered is dropped.
void emit_migration_progress(Shell& shell, ProgressManager& progress, std::uint32_t current, std::uint32_t total,
                             std::string_view folder);

// The "run-reconnect" event of a notice.
void emit_run_reconnect(Shell& shell, const ReconnectNotice& notice);

}  // namespace corvane
