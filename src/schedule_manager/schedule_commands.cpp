/*
 * Adds the scheduled-job commands to the command table, pairing a reader with the function that
 * carries the command out. A reader turns the call's named arguments into the struct that its
 * command works on, and takes the shared ScheduleManager from the argument "state".
 */
#include "schedule_manager/schedule_commands.h"

#include "schedule_manager/job_commands.h"
#include "schedule_manager/schedule_manager.h"

namespace corvane {
namespace {

Result<AddScheduledJobArgs> read_add_scheduled_job(const ArgumentReader& in, const CommandCall&) {
  AddScheduledJobArgs a;
  CORVANE_READ(a.job, in.record<records::ScheduledJob>("job", records::scheduled_job_from_value));
  CORVANE_READ(a.state, in.shared<ScheduleManager>("state"));
  return a;
}

Result<RemoveScheduledJobArgs> read_remove_scheduled_job(const ArgumentReader& in, const CommandCall&) {
  RemoveScheduledJobArgs a;
  CORVANE_READ(a.id, in.text("id"));
  CORVANE_READ(a.state, in.shared<ScheduleManager>("state"));
  return a;
}

Result<ScheduledJobsArgs> read_scheduled_jobs(const ArgumentReader& in, const CommandCall&) {
  ScheduledJobsArgs a;
  CORVANE_READ(a.state, in.shared<ScheduleManager>("state"));
  return a;
}

}  // namespace

void register_schedule_commands(CommandTable& table) {
  using enum RunMode;
  // The type argument names the struct this row's reader returns, so reader, type and command
  // function have to change together.
  table.add<AddScheduledJobArgs>("add_scheduled_job", Task, read_add_scheduled_job, add_scheduled_job);
  table.add<RemoveScheduledJobArgs>("remove_scheduled_job", Task, read_remove_scheduled_job, remove_scheduled_job);
  table.add<ScheduledJobsArgs>("get_scheduled_jobs", Task, read_scheduled_jobs, get_scheduled_jobs);
}

}  // namespace corvane
