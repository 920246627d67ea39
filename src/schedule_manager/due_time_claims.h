#pragma once
// Which process runs a due time of a job. Every process on one data folder
// (the application, and a second one that its single-instance guard did
// not see) holds an entry for each stored job, so each of them fires every
// due time; the first to claim the job's due time in "schedules.json.claims"
// beside schedules.json runs it, and the others pass it over. A due time is
// known by its name (cron::Firing), so a job at fixed hours that fired in
// the first pass of the autumn's repeated hour is not run again in the
// second.
#include <filesystem>
#include <string>

#include "platform/cron/scheduler.h"

namespace corvane {

inline constexpr const char* kDueClaimsFileName = "schedules.json.claims";

// True when this call took the job's due time; false when it was taken
// before, here or in another process. The claims of each job are kept for
// two days around the due time, its latest 64 at the most. Where the claim
// cannot be recorded (a data folder that cannot be written) the firing runs
// all the same, with a warning. The file is read once per claim; what cannot
// be read as one (no regular file, or larger than the state files' bound)
// is kept aside as "<name>.bad-<UTC time>" and the claims start anew.
bool claim_due_time(const std::filesystem::path& data_dir, const std::string& job_id, const cron::Firing& firing);

}  // namespace corvane
