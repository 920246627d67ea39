#pragma once
// One unattended run of a stored job when its entry fires: the start
// notification, the accounts from the stored connection objects (refresh
// tokens redeemed), the same migration loop or export path as the commands,
// the end notification and events, and the stamp of last_run and
// last_status into schedules.json ("schedules-updated" once stamped).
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
// The roads a run takes; tests hand in stand-ins. `settings` are the run's
// own: the application's, with the run's group of connections, which the
// run's watchdog ends (Settings::scheduled_run_stall_s).
struct JobRoads {
  std::function<Status(App&, const Settings& settings, const session::AccountConfig& source,
                       const session::AccountConfig& target, const records::ScheduledJob& job,
                       const migration::ProgressCallback& progress, const std::filesystem::path& history_folder)>
      migrate;
  std::function<Status(App&, const Settings& settings, session::AccountConfig source, const records::ScheduledJob& job)>
      export_run;
  // Redeems the account's refresh token; on success the pass is replaced.
  std::function<void(App&, session::AccountConfig&)> refresh;
};

// migrate_account, the export path and the OAuth refresh.
JobRoads default_job_roads();

// The text a run ends with when its watchdog ended it.
std::string stalled_run_text(unsigned stall_seconds);

// One run, whole; the caller orders runs (run_queue.h). A run that makes no
// progress step for Settings::scheduled_run_stall_s ends, failed, with
// stalled_run_text.
void run_scheduled_job(App& app, const records::ScheduledJob& job, const JobRoads& roads = default_job_roads());

// The local time now as "%Y-%m-%d %H:%M:%S", read from the real-time clock
// (the coarse clock behind time() can lag it into the second before).
std::string local_stamp_now();

}  // namespace corvane
