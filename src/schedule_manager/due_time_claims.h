#pragma once
// Which process runs a due time of a job. Every process on one data folder
// (the application, and a second one that its single-instance guard did
// not see) holds an entry for each stored job, so each of them fires every
// due time; the first to claim the job's due time in "schedules.json.claims"
// beside schedules.json runs it, and the others pass it over. A due time is
// known by its name (cron::Firing), so a job at fixed hours that fired in
// the first pass of the autumn's repeated hour is not run again in the
// second.
//
// A claim belongs to the process that made it (claim_owner.h) until that
// process marks it finished. A claim whose process has ended before that (a
// kill, a crash, a power cut) is taken over by the next process that claims
// the due time or looks for such claims (forsaken_claims), which then runs
// it, late.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/cron/scheduler.h"
#include "schedule_manager/claim_owner.h"

namespace corvane {

inline constexpr const char* kDueClaimsFileName = "schedules.json.claims";

enum class ClaimOutcome {
  Taken,                // this process runs the due time
  TakenOver,            // ... which a process that has ended claimed and did not finish
  AlreadyRun,           // finished, or in hand in this process
  HeldByLivingProcess,  // claimed by another process that still lives
  NoLock,               // the claims could not be locked: nothing is claimed
};

struct DueTimeClaim {
  ClaimOutcome outcome = ClaimOutcome::Taken;
  // The process that held the claim (TakenOver, HeldByLivingProcess).
  std::optional<ClaimOwner> holder;
  bool runs() const { return outcome == ClaimOutcome::Taken || outcome == ClaimOutcome::TakenOver; }
};

// Claims the job's due time for this process. The claims of each job are
// kept for two days around the due time, its latest 64 finished ones at the
// most; an unfinished claim of a living process is always kept. With
// `stored_jobs`, the claims of jobs not among them are dropped. Where the
// claim cannot be recorded (a data folder that cannot be written) the firing
// runs all the same, with a warning; where the claims cannot be locked
// (CrossProcessFileLock) nothing is claimed and the firing does not run, with
// a warning that names the lock file. The file is read once per claim; what
// cannot be read as one (no regular file, or larger than the state files'
// bound of 8 MiB) is kept aside as "<name>.bad-<UTC time>" and the claims
// start anew.
DueTimeClaim claim_due_time(const std::filesystem::path& data_dir, const std::string& job_id,
                            const cron::Firing& firing, const std::set<std::string>* stored_jobs = nullptr);

// Marks this process's claim of the due time finished: no process takes it
// over after this one has ended.
void finish_due_time(const std::filesystem::path& data_dir, const std::string& job_id, const cron::Firing& firing);

// The unfinished claims whose process has ended, oldest first.
struct ForsakenClaim {
  std::string job_id;
  cron::Firing firing;
  ClaimOwner holder;
};
std::vector<ForsakenClaim> forsaken_claims(const std::filesystem::path& data_dir);

// Drops every claim of a job that is not among the stored ones.
void drop_claims_of_removed_jobs(const std::filesystem::path& data_dir, const std::set<std::string>& stored_jobs);

}  // namespace corvane
