/*
 * Changes schedules.json first and the scheduler second, under one mutex held across both steps,
 * so two commands cannot leave them in different orders. A failed save returns before the
 * scheduler is touched; a failed scheduling step leaves the file as already saved.
 */
#include "schedule_manager/job_commands.h"

#include "records/state_files.h"
#include "schedule_manager/schedule_manager.h"

namespace corvane {
namespace {

using records::ScheduleConfig;
using records::ScheduledJob;

void take_out(ScheduleConfig& config, const std::string& id) {
  std::erase_if(config.jobs, [&id](const ScheduledJob& j) { return j.id == id; });
}

}  // namespace

Result<std::string> add_scheduled_job(App& app, const AddScheduledJobArgs& args) {
  ScheduleManager& manager = *args.state;
  std::lock_guard order(manager.commands);
  Status saved = records::update_schedule_config(manager.data_dir, [&](ScheduleConfig& config) {
    // Adding a job under a stored id replaces it, and the new one moves to the end of the list.
    take_out(config, args.job.id);
    config.jobs.push_back(args.job);
    return true;
  });
  if (!saved) return saved.failure();
  // An entry made for an earlier job of this id is withdrawn here.
  if (Status scheduled = schedule_cron_job(app, args.job, manager); !scheduled) return scheduled.failure();
  return std::string(kJsonNull);
}

Result<std::string> remove_scheduled_job(App& app, const RemoveScheduledJobArgs& args) {
  ScheduleManager& manager = *args.state;
  std::lock_guard order(manager.commands);
  Status saved = records::update_schedule_config(manager.data_dir, [&](ScheduleConfig& config) {
    take_out(config, args.id);
    // True even when no job had the id: the file is saved and the scheduler rebuilt regardless.
    return true;
  });
  if (!saved) return saved.failure();
  if (Status rebuilt = rebuild_scheduler(app, manager); !rebuilt) return rebuilt.failure();
  return std::string(kJsonNull);
}

Result<std::string> get_scheduled_jobs(App&, const ScheduledJobsArgs& args) {
  return records::scheduled_jobs_to_compact(records::load_schedule_config(args.state->data_dir).jobs);
}

}  // namespace corvane
