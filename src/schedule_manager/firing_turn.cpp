/*
 * Takes a firing from its due time to the end of its run. on_firing_due hands the queue two
 * callables: admit, which reads the stored job and claims the due time, and the turn itself, which
 * runs the job. Both share one StoredJob, so the turn can reuse what admit read as long as
 * schedules.json is still the same file. The claim is made before the turn and marked finished as
 * the turn ends, whether or not the job ran.
 */
#include "schedule_manager/firing_turn.h"

#include <sys/stat.h>

#include <optional>
#include <set>

#include "platform/log/log.h"
#include "records/state_files.h"
#include "schedule_manager/due_time_claims.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Which file stands at the path: every save renames a new one into place.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  // An inode number can be given out again once the old file is gone, so size and modification
  // time, down to the nanosecond, must agree too.
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

// Nullopt when stat fails for whatever reason; callers then count the file as changed and read it
// again.
std::optional<FileIdentity> identity_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The job as one read of schedules.json found it, with the ids of every
// stored job, and the file it was read from when that stayed in place while
// it was read.
struct StoredJob {
  std::optional<records::ScheduledJob> job;
  std::set<std::string> ids;
  std::optional<FileIdentity> read_from;
};

StoredJob read_stored_job(const fs::path& data_dir, const std::string& id) {
  const fs::path file = data_dir / records::kScheduleFileName;
  StoredJob out;
  // Taken before the read and compared after it: a save that lands in between leaves read_from
  // empty, so the turn reads the file again instead of relying on a job of uncertain age.
  const auto before = identity_of(file);
  for (records::ScheduledJob& job : records::load_schedule_config(data_dir).jobs) {
    // The id is copied before the job may be moved from below.
    out.ids.insert(job.id);
    // The first stored job of the id, as the stamp finds it.
    if (job.id == id && !out.job) out.job = std::move(job);
  }
  if (before && identity_of(file) == before) out.read_from = before;
  return out;
}

// The turn of a claimed firing in the queue.
void take_turn(const FiringContext& context, const std::string& job_id, const cron::Firing& firing,
               const StoredJob& at_due) {
  // A destructor marks the claim finished on each way out, the early return for a removed job and
  // an exception included; otherwise the claim would stay open and could be taken over once this
  // process ends.
  struct FinishClaim {
    const FiringContext& context;
    const std::string& job_id;
    const cron::Firing& firing;
    ~FinishClaim() { finish_due_time(context.data_dir, job_id, firing); }
  } finish{context, job_id, firing};
  // An empty read_from makes this false, so two failed stats never pass for the same file.
  const bool unchanged =
      at_due.read_from && identity_of(context.data_dir / records::kScheduleFileName) == at_due.read_from;
  const std::optional<records::ScheduledJob> job = unchanged ? at_due.job : read_stored_job(context.data_dir, job_id).job;
  if (!job) {
    log::info("Scheduled job {} is no longer stored; its firing for {} is not run", job_id, firing.name);
    return;
  }
  log::info("Scheduled job {} runs for {}", job_id, firing.name);
  run_scheduled_job(*context.app, *job, *context.roads);
}

}  // namespace

void on_firing_due(const FiringContext& context, const std::string& job_id, const cron::Firing& firing) {
  // Shared because the queued turn outlives this call. admit itself holds references to this
  // call's locals, so it must not be called after submit returns.
  auto at_due = std::make_shared<StoredJob>();
  const auto admit = [&] {
    *at_due = read_stored_job(context.data_dir, job_id);
    if (!at_due->job) {
      log::info("Scheduled job {} is no longer stored; its firing for {} is not run", job_id, firing.name);
      return false;
    }
    const DueTimeClaim claim = claim_due_time(context.data_dir, job_id, firing, &at_due->ids);
    switch (claim.outcome) {
      case ClaimOutcome::Taken: return true;
      case ClaimOutcome::TakenOver:
        // The holder is set with this outcome and with HeldByLivingProcess, so it can be
        // dereferenced in both.
        log::warn("The run of scheduled job {} for {} by {} ended before it finished; it runs again here, late",
                  job_id, firing.name, owner_text(*claim.holder));
        return true;
      case ClaimOutcome::AlreadyRun:
        log::info("Scheduled job {} has already been run for {}; this firing is not run again", job_id, firing.name);
        return false;
      case ClaimOutcome::HeldByLivingProcess:
        log::info("Scheduled job {} is being run for {} by {}; should that process end before finishing it, it "
                  "runs here",
                  job_id, firing.name, owner_text(*claim.holder));
        return false;
      case ClaimOutcome::NoLock: return false;  // the claim warned
    }
    return false;
  };
  context.queue->submit(
      job_id, firing.name, [context, job_id, firing, at_due] { take_turn(context, job_id, firing, *at_due); }, admit);
}

}  // namespace corvane
