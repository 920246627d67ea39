#pragma once
// One unattended run of a stored job when its entry fires: the start
// notification, the accounts from the stored connection objects (refresh
// tokens redeemed), the same migration loop or export path as the commands,
// the end notification and events, and the stamp of last_run and
// last_status into schedules.json ("schedules-updated" once stamped).
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "imap_service/migration/migration_loop.h"
#include "imap_service/session/account_config.h"
#include "app_context/app.h"
#include "records/scheduled_job.h"

namespace corvane {

inline constexpr std::string_view kSchedulesUpdatedEvent = "schedules-updated";
inline constexpr std::string_view kExportErrorEvent = "export-error";
inline constexpr std::string_view kStatusSuccess = "Success";
inline constexpr std::string_view kStatusFailed = "Failed";
// Stamped instead of running when a firing comes while a run is under way.
inline constexpr std::string_view kStatusSkipped = "Skipped";

// Scheduled runs share the one run-control state and progress record with
// every other run, so only one runs at a time: a firing that comes while a
// scheduled or interactive run is under way is skipped.
class ScheduledRunGate {
 public:
  bool try_enter() { return !busy_.exchange(true); }
  void leave() { busy_.store(false); }

 private:
  std::atomic<bool> busy_{false};
};

// The roads a run takes; tests hand in stand-ins.
struct JobRoads {
  std::function<Status(App&, const session::AccountConfig& source, const session::AccountConfig& target,
                       const records::ScheduledJob& job, const migration::ProgressCallback& progress,
                       const std::filesystem::path& history_folder)>
      migrate;
  std::function<Status(App&, session::AccountConfig source, const records::ScheduledJob& job)> export_run;
  // Redeems the account's refresh token; on success the pass is replaced.
  std::function<void(App&, session::AccountConfig&)> refresh;
};

// migrate_account, the export path and the OAuth refresh.
JobRoads default_job_roads();

void run_scheduled_job(App& app, const records::ScheduledJob& job, ScheduledRunGate& gate,
                       const JobRoads& roads = default_job_roads());

// The local time now as "%Y-%m-%d %H:%M:%S".
std::string local_stamp_now();

}  // namespace corvane
