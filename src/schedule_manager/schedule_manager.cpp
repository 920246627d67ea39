#include "schedule_manager/schedule_manager.h"
#include "schedule_manager/schedule_startup.h"

#include <cstdio>

#include "imap_service/runs/progress.h"
#include "imap_service/runs/run_control.h"
#include "records/state_files.h"
#include "schedule_manager/firing_turn.h"

namespace corvane {
namespace {

// The queue may run a firing later, on another task: it holds its own copies.
FiringContext firing_context(App& app, const ScheduleManager& manager) {
  return {&app, manager.data_dir, manager.run_queue, manager.env.roads};
}

}  // namespace

SchedulerEnv app_scheduler_env(App& app) {
  SchedulerEnv env;
  env.clock = std::make_shared<cron::SystemClock>();
  env.run_task = [&app](std::function<void()> task) { app.tasks().spawn(std::move(task)); };
  return env;
}

Result<std::unique_ptr<cron::Scheduler>> create_scheduler(const SchedulerEnv& env) {
  auto scheduler = cron::Scheduler::create(env.clock, env.run_task);
  if (!scheduler) return scheduler.failure();
  if (auto started = (*scheduler)->start(); !started) return started.failure();
  return std::move(*scheduler);
}

Result<std::shared_ptr<ScheduleManager>> init_scheduler(App& app, std::filesystem::path data_dir, SchedulerEnv env) {
  auto instance = create_scheduler(env);
  if (!instance) return instance.failure();
  auto manager = std::make_shared<ScheduleManager>();
  manager->data_dir = std::move(data_dir);
  manager->scheduler = std::make_shared<SchedulerSlot>();
  manager->scheduler->instance = std::move(*instance);
  manager->env = std::move(env);
  // A firing waits while any run is under way: one the progress record
  // counts, and one the run control counts, which a run leaves last.
  manager->run_queue = std::make_shared<ScheduledRunQueue>([&app] {
    if (auto progress = app.state().find<ProgressManager>()) progress->wait_until_not_running();
    if (auto control = app.state().find<MigrationManager>()) control->wait_until_no_runs();
  });
  manager->claim_watch = std::make_unique<ClaimWatch>(firing_context(app, *manager), manager->env.run_task,
                                                      manager->env.claim_watch_interval);
  for (const records::ScheduledJob& job : records::load_schedule_config(manager->data_dir).jobs) {
    if (auto scheduled = schedule_cron_job(app, job, *manager); !scheduled) {
      std::string line = "Failed to schedule job " + job.id + ": " + scheduled.error() + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
  }
  return manager;
}

Status schedule_cron_job(App& app, const records::ScheduledJob& job, ScheduleManager& manager) {
  // The entry knows its job by id: at its turn a firing runs the job as
  // schedules.json holds it then.
  auto entry = cron::make_cron_entry(job.cron_expression,
                                     [context = firing_context(app, manager), id = job.id](const cron::Firing& firing) {
                                       on_firing_due(context, id, firing);
                                     });
  SchedulerSlot& slot = *manager.scheduler;
  std::lock_guard lock(slot.mutex);
  // A job replaced under its id stops firing on its old time, also when its
  // new time cannot be scheduled.
  if (auto earlier = slot.entry_of_job.find(job.id); earlier != slot.entry_of_job.end()) {
    slot.instance->remove(earlier->second);
    slot.entry_of_job.erase(earlier);
  }
  if (!entry) return entry.failure();
  auto added = slot.instance->add(std::move(*entry));
  if (!added) return added.failure();
  slot.entry_of_job.emplace(job.id, *added);
  return {};
}

Status rebuild_scheduler(App& app, ScheduleManager& manager) {
  {
    SchedulerSlot& slot = *manager.scheduler;
    std::lock_guard lock(slot.mutex);
    slot.instance->shutdown();
    slot.entry_of_job.clear();
    auto fresh = create_scheduler(manager.env);
    if (!fresh) return fresh.failure();
    slot.instance = std::move(*fresh);
  }
  for (const records::ScheduledJob& job : records::load_schedule_config(manager.data_dir).jobs)
    (void)schedule_cron_job(app, job, manager);
  return {};
}

Status start_scheduled_jobs(App& app, SchedulerEnv env) {
  auto manager = init_scheduler(app, app.resolve_data_dir(), std::move(env));
  if (!manager) return manager.failure();
  app.state().manage(std::move(*manager));
  return {};
}

Status start_app_scheduled_jobs(App& app) { return start_scheduled_jobs(app, app_scheduler_env(app)); }

}  // namespace corvane
