#pragma once
// The scheduled jobs' shared record and the wiring of stored jobs into the
// cron scheduler: one entry per stored job, matched in local time, whose
// firing claims its due time and queues a turn of the job (firing_turn.h,
// run_queue.h), and the look-out for due times left unfinished by a process
// that ended (claim_watch.h).
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app_context/app.h"
#include "platform/cron/scheduler.h"
#include "platform/result.h"
#include "records/scheduled_job.h"
#include "schedule_manager/claim_watch.h"
#include "schedule_manager/job_runner.h"
#include "schedule_manager/run_queue.h"

namespace corvane {

// What new scheduler instances are made with: their clock, the runner of
// their firings, and the roads the fired jobs take.
struct SchedulerEnv {
  std::shared_ptr<cron::Clock> clock;
  cron::TaskRunner run_task;
  std::shared_ptr<const JobRoads> roads = std::make_shared<const JobRoads>(default_job_roads());
  // How often the claims are looked at for due times whose claimant ended
  // before finishing them (claim_watch.h).
  std::chrono::milliseconds claim_watch_interval = kClaimWatchInterval;
};

// The system clock, with firings run on the application's task pool.
SchedulerEnv app_scheduler_env(App& app);

// The running scheduler instance, replaced in place by a rebuild; holders
// of the slot always see the current one. The mutex is held only to add an
// entry or to swap the instance.
struct SchedulerSlot {
  std::mutex mutex;
  std::unique_ptr<cron::Scheduler> instance;
  // The current instance's entry of each job id: scheduling a job again
  // withdraws the earlier one, so a job fires once per due time.
  std::map<std::string, std::string> entry_of_job;
};

struct ScheduleManager {
  std::filesystem::path data_dir;
  std::shared_ptr<SchedulerSlot> scheduler;
  SchedulerEnv env;
  // Every firing of every entry, of this and of later instances, goes
  // through the one queue.
  std::shared_ptr<ScheduledRunQueue> run_queue;
  // Orders the job commands (add, remove) against each other, so a removal's
  // rebuild never loses an add's entry or doubles it.
  std::mutex commands;
  // Last: it ends first, while what its firings use still lives.
  std::unique_ptr<ClaimWatch> claim_watch;
};

// A new, started scheduler; "CantInit" or "StartScheduler".
Result<std::unique_ptr<cron::Scheduler>> create_scheduler(const SchedulerEnv& env);

// Creates and starts the scheduler and schedules every stored job in file
// order; a job that cannot be scheduled is reported on standard error
// ("Failed to schedule job {id}: {error}") and skipped.
Result<std::shared_ptr<ScheduleManager>> init_scheduler(App& app, std::filesystem::path data_dir, SchedulerEnv env);

// Withdraws the entry made earlier for the job's id, whatever comes next,
// then adds an entry for the job to the running instance; "ParseSchedule"
// for an expression outside the cron form (nothing is added), "CantAdd"
// when the instance refuses it.
Status schedule_cron_job(App& app, const records::ScheduledJob& job, ScheduleManager& manager);

// Replaces the running instance by a new one holding one entry per job now
// stored (jobs that cannot be scheduled are skipped silently). When the new
// instance cannot be made the shut-down one stays and the error is returned.
Status rebuild_scheduler(App& app, ScheduleManager& manager);

// The start-up step: init_scheduler on the application's data folder and,
// on success, registration of the record as shared state. Returns the
// scheduler's error, which the caller may log.
Status start_scheduled_jobs(App& app, SchedulerEnv env);

}  // namespace corvane
