/*
 * Registers scheduled-job commands that have argument readers but no bodies. A call runs as a
 * task: its reader fills the argument struct field by field, and only when that succeeds does the
 * table's runner find the empty body and answer with a rejection.
 */
#include "lib/pending_commands.h"

#include <memory>
#include <string>
#include <vector>

#include "records/filter_settings.h"
#include "records/scheduled_job.h"

namespace corvane {

// The scheduled-jobs service's shared record (defined by that subsystem).
struct ScheduleManager;

namespace {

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

Result<AddScheduledJobArgs> read_add_scheduled_job(const ArgumentReader& in, const CommandCall&) {
  AddScheduledJobArgs a;
  // The job is read before the state, so a call that fails on both is rejected for its job.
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

void register_pending_schedule_commands(CommandTable& table) {
  using enum RunMode;
  // The null body becomes an empty CommandBody, which the runner tests only after the read; a bad
  // argument is therefore reported first.
  table.add<AddScheduledJobArgs>("add_scheduled_job", Task, read_add_scheduled_job, nullptr);
  table.add<RemoveScheduledJobArgs>("remove_scheduled_job", Task, read_remove_scheduled_job, nullptr);
  table.add<ScheduledJobsArgs>("get_scheduled_jobs", Task, read_scheduled_jobs, nullptr);
}

}  // namespace corvane
