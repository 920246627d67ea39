/*
 * Runs one stored job from its start notification to its stamp. run_scheduled_job builds the
 * source account, opens the run's records and its watchdog, and hands over to the export or the
 * migration road; each road calls out through JobRoads, passes the result through
 * WatchedRun::outcome and notifies. Only a bool comes back, which becomes the stored status. App
 * state supplies the progress and control records, and both must be registered before a job can
 * run.
 */
#include "schedule_manager/job_runner.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "imap_service/export/run_export.h"
#include "imap_service/migration/migrate_account.h"
#include "app_context/command_args.h"
#include "imap_service/runs/progress.h"
#include "imap_service/runs/run_control.h"
#include "imap_service/session/oauth_tokens.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"
#include "platform/net/stream_group.h"
#include "records/state_files.h"
#include "schedule_manager/job_account.h"
#include "schedule_manager/schedule_manager.h"
#include "schedule_manager/stall_watchdog.h"

namespace corvane {
namespace {

using records::ScheduledJob;
using session::AccountConfig;

// Flushed at once, since stdout into a pipe or a file is otherwise buffered and the line could
// appear long after the run began.
void write_stdout_line(const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Writes the outcome into the first stored job with the id and tells the
// pages. A job no longer stored, or no registered record yet, gets nothing.
void stamp(App& app, const std::string& id, std::string_view status) {
  // Read before the wait for the file's lock, so the stamp tells when the run ended and not when
  // the file became free.
  const std::string when = local_stamp_now();
  auto manager = app.state().find<ScheduleManager>();
  if (!manager) return;
  bool found = false;
  Status saved = records::update_schedule_config(manager->data_dir, [&](records::ScheduleConfig& config) {
    for (ScheduledJob& stored : config.jobs) {
      if (stored.id != id) continue;
      stored.last_run = when;
      stored.last_status = std::string(status);
      found = true;
      return true;
    }
    return false;
  });
  // `found` tells a missing job apart from a failed save: the first ends silently, the second is
  // logged and the pages are still told.
  if (!found) return;
  if (!saved) log::warn("The outcome of scheduled job {} could not be stored: {}", id, saved.error());
  app.shell().emit(kSchedulesUpdatedEvent, kJsonNull);
}

// A failed road ("Export" or "Migration"): the pages' error event, then the
// notification. A cause the pages heard as it happened (the converter's own
// error) is not told them a second time.
void report_failure(App& app, std::string_view road, const std::string& label, const Error& error) {
  // For the road "Export" and the text "disk full" the event carries "Scheduled Export Failed:
  // disk full" as a JSON string, while the notification gets the same title and puts the account
  // and the error in its body.
  const std::string title = "Scheduled " + std::string(road) + " Failed";
  if (!error.shown) app.shell().emit(kExportErrorEvent, json::quoted(title + ": " + error.text));
  app.shell().notify(title, "Account: " + label + "\nError: " + error.text);
}

// The run's own settings and the watchdog that ends its connections when
// it makes no progress; a road's failure after that is the watchdog's.
struct WatchedRun {
  // The watchdog's callback uses `settings`, so that member must stay declared before `watchdog`:
  // it is then built first and destroyed last.
  WatchedRun(App& app, const ProgressManager& progress)
      : settings(with_own_streams(app.settings())),
        watchdog(progress, std::chrono::seconds(app.settings().scheduled_run_stall_s), [this] {
          const std::string text = stalled_run_text(settings.scheduled_run_stall_s);
          log::warn("{}", text);
          // Ending the group makes the run's connections fail with this text, which is how a road
          // blocked on the network gets to return.
          settings.run_streams->end(make_error(text));
        }) {}

  // Once the watchdog has fired, its text replaces whatever the road returned, a success included.
  Status outcome(Status road) const {
    if (!watchdog.fired()) return road;
    return make_error(stalled_run_text(settings.scheduled_run_stall_s));
  }

  // The copy gets a stream group of its own, so ending this run's connections leaves those of
  // other runs alone.
  static Settings with_own_streams(Settings s) {
    s.run_streams = std::make_shared<net::StreamGroup>();
    return s;
  }

  const Settings settings;
  StallWatchdog watchdog;
};

// The export road; true on success.
bool run_export_road(App& app, const ScheduledJob& job, AccountConfig source, const std::string& label,
                     const JobRoads& roads, const WatchedRun& watched) {
  // The road is an argument of outcome, so it has run to its end before outcome asks whether the
  // watchdog fired.
  Status run = watched.outcome(roads.export_run(app, watched.settings, std::move(source), job));
  if (!run) {
    report_failure(app, "Export", label, run.failure());
    return false;
  }
  app.shell().notify("Scheduled Export Completed", "Backup for " + label + " finished successfully.");
  return true;
}

// The migration road; true on success.
bool run_migration_road(App& app, const ScheduledJob& job, const AccountConfig& source, const std::string& label,
                        ProgressManager& progress, const JobRoads& roads, const WatchedRun& watched) {
  // Without a target there is nothing to run: a failure, announced only by
  // its stamp.
  if (!job.target_config || job.target_config->is_null()) return false;
  AccountConfig target = account_from_connection(*job.target_config);
  // The source was refreshed by the caller; the target is known only here. This happens with the
  // watchdog already set up, unlike the source's refresh.
  if (target.refresh_token) roads.refresh(app, target);
  const migration::ProgressCallback on_progress = [&app, &progress](std::uint32_t current, std::uint32_t total,
                                                                    const std::string& folder) {
    emit_migration_progress(app.shell(), progress, current, total, folder);
  };
  // The lambda bounds the life of in_progress, so the run no longer counts as in progress when its
  // end is announced below.
  Status run = [&] {
    // Counted while it runs, so a run that ends beside it leaves the record
    // marked running.
    const RunInProgress in_progress(progress);
    return watched.outcome(
        roads.migrate(app, watched.settings, source, target, job, on_progress, app.resolve_data_dir()));
  }();
  if (!run) {
    report_failure(app, "Migration", label, run.failure());
    return false;
  }
  app.shell().notify("Scheduled Migration Completed", "Migration for " + label + " finished successfully.");
  return true;
}

}  // namespace

std::string stalled_run_text(unsigned stall_seconds) {
  return "The run made no progress (no message copied or written) for " + std::to_string(stall_seconds) +
         " seconds and was ended";
}

// localtime_r fills the caller's own tm, where localtime would share one buffer between threads.
// The text is 19 characters long, well within the 32 of `out`.
std::string local_stamp_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &local);
  return out;
}

JobRoads default_job_roads() {
  JobRoads roads;
  roads.migrate = [](App& app, const Settings& settings, const AccountConfig& source, const AccountConfig& target,
                     const ScheduledJob& job, const migration::ProgressCallback& progress,
                     const std::filesystem::path& history) -> Status {
    // Looked up at each run, not when the roads are made, so the roads can be built before the
    // record is registered; a run without it fails with an error.
    auto control = app.state().find<MigrationManager>();
    if (!control) return make_error("run control not available");
    return migration::migrate_account(settings, source, target, job.folders, job.filters, job.target_label,
                                      *control, progress, history);
  };
  roads.export_run = [](App& app, const Settings& settings, AccountConfig source, const ScheduledJob& job) -> Status {
    auto control = app.state().find<MigrationManager>();
    auto progress = app.state().find<ProgressManager>();
    if (!control || !progress) return make_error("run control not available");
    exporting::ExportRunOptions options;
    // Only a pointer is handed on, so the run's settings must outlive the call; WatchedRun holds
    // them until the road has returned.
    options.settings = &settings;
    return exporting::run_export_with_sidecar(app, std::move(source), job.folders, job.format, job.output_path,
                                              job.filters, *control, *progress, options);
  };
  roads.refresh = [](App& app, AccountConfig& account) {
    // A refresh that fails leaves the stored pass; the sign-in then tells.
    (void)session::refresh_oauth_token(app.settings(), account);
  };
  return roads;
}

void run_scheduled_job(App& app, const ScheduledJob& job, const JobRoads& roads) {
  auto progress = app.state().find<ProgressManager>();
  auto control = app.state().find<MigrationManager>();
  // Checked before anything is announced: such a run gets neither a notification nor a stamp, only
  // this log line.
  if (!progress || !control) {
    log::error("Scheduled job {} cannot run: the run records are not registered", job.id);
    return;
  }

  write_stdout_line("Running scheduled job: " + job.id);
  const std::string label = account_label(job.source_config);
  app.shell().notify("Scheduled Task Started", std::string("Background ") + (job.is_export ? "export" : "migration") +
                                                   " for " + label + " has begun.");
  AccountConfig source = account_from_connection(job.source_config);
  // Must come before the road starts, which signs in with the pass as it stands then.
  if (source.refresh_token) roads.refresh(app, source);

  bool succeeded = false;
  {
    // The block ends both objects before the stamp, the watchdog first, so it cannot fire while
    // the outcome is being stored, and the run is no longer under way when the pages hear of the
    // update.
    const RunUnderWay under_way(*control);
    const WatchedRun watched(app, *progress);
    // Only the export road takes the source by move; nothing below this block may use it.
    succeeded = job.is_export ? run_export_road(app, job, std::move(source), label, roads, watched)
                              : run_migration_road(app, job, source, label, *progress, roads, watched);
  }
  stamp(app, job.id, succeeded ? kStatusSuccess : kStatusFailed);
}

}  // namespace corvane
