#pragma once
// A firing from its due time to its end. When it comes due, the job is read
// from schedules.json and this process claims its due time
// (due_time_claims.h); only a claimed firing is queued (run_queue.h). At its
// turn the job runs as schedules.json holds it then: a job removed while its
// firing waited is not run, and one edited meanwhile runs with its new
// settings (the file is read again only when it changed since the firing
// came due). The claim is marked finished when the turn ends. Each firing
// not run leaves a log line.
#include <filesystem>
#include <memory>
#include <string>

#include "app_context/app.h"
#include "platform/cron/scheduler.h"
#include "schedule_manager/job_runner.h"
#include "schedule_manager/run_queue.h"

namespace corvane {

// What a firing needs of its process.
struct FiringContext {
  App* app = nullptr;
  std::filesystem::path data_dir;
  std::shared_ptr<ScheduledRunQueue> queue;
  std::shared_ptr<const JobRoads> roads;
};

// The firing of the job's entry for a due time, or the takeover of a due
// time whose claimant ended before finishing it (claim_watch.h): claims it
// and, when claimed, queues its turn.
void on_firing_due(const FiringContext& context, const std::string& job_id, const cron::Firing& firing);

}  // namespace corvane
