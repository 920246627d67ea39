#include "schedule_manager/firing_turn.h"

#include <optional>

#include "platform/log/log.h"
#include "records/state_files.h"
#include "schedule_manager/due_time_claims.h"

namespace corvane {
namespace {

// The first stored job of the id, as the stamp finds it.
std::optional<records::ScheduledJob> stored_job(const std::filesystem::path& data_dir, const std::string& id) {
  for (records::ScheduledJob& job : records::load_schedule_config(data_dir).jobs)
    if (job.id == id) return std::move(job);
  return std::nullopt;
}

}  // namespace

void take_firing_turn(App& app, const std::filesystem::path& data_dir, const std::string& job_id,
                      const cron::Firing& firing, const JobRoads& roads) {
  auto job = stored_job(data_dir, job_id);
  if (!job) {
    log::info("Scheduled job {} is no longer stored; its firing for {} is not run", job_id, firing.name);
    return;
  }
  if (!claim_due_time(data_dir, job_id, firing)) {
    log::info("Scheduled job {} has already been run for {}; this firing is not run again", job_id, firing.name);
    return;
  }
  log::info("Scheduled job {} runs for {}", job_id, firing.name);
  run_scheduled_job(app, *job, roads);
}

}  // namespace corvane
