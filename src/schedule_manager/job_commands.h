#pragma once
// The commands of the stored jobs: add_scheduled_job (store and schedule),
// remove_scheduled_job (delete and rebuild the scheduler) and
// get_scheduled_jobs (the stored list). Each change of schedules.json is one
// load-change-save under the file's lock, and the job commands are ordered
// against each other, so no change is lost.
#include <memory>
#include <string>

#include "app_context/command_args.h"
#include "records/scheduled_job.h"

namespace corvane {

struct ScheduleManager;

struct AddScheduledJobArgs {
  records::ScheduledJob job;
  std::shared_ptr<ScheduleManager> state;
};

struct RemoveScheduledJobArgs {
  std::string id;
  std::shared_ptr<ScheduleManager> state;
};

struct ScheduledJobsArgs {
  std::shared_ptr<ScheduleManager> state;
};

Result<std::string> add_scheduled_job(App& app, const AddScheduledJobArgs& args);
Result<std::string> remove_scheduled_job(App& app, const RemoveScheduledJobArgs& args);
Result<std::string> get_scheduled_jobs(App& app, const ScheduledJobsArgs& args);

}  // namespace corvane
