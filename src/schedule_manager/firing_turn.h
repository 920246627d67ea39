#pragma once
// A firing's turn in the run queue. The job is read from schedules.json as
// it stands now: a job removed while its firing waited is not run, and one
// edited meanwhile runs with its new settings. It runs only when this
// process claims the job's due time (due_time_claims.h). Each passed-over
// firing leaves a log line.
#include <filesystem>
#include <string>

#include "app_context/app.h"
#include "platform/cron/scheduler.h"
#include "schedule_manager/job_runner.h"

namespace corvane {

void take_firing_turn(App& app, const std::filesystem::path& data_dir, const std::string& job_id,
                      const cron::Firing& firing, const JobRoads& roads);

}  // namespace corvane
