#pragma once
// The two state files in the application data folder: schedules.json (the
// stored jobs) and migration_history.json (the sync history).
//
// Loading never fails: a missing, unreadable or invalid file gives the empty
// record. Something in a file's place that is no regular file (a folder, a
// named pipe) also reads as empty, without blocking, and a warning names
// it; so does a file larger than kStateFileSizeLimit (state_file_io.h),
// which is not read at all. Saving writes the whole pretty-printed record through a temporary
// file and a rename, so the old file stays whole until the new one is on
// disk. A file that exists but could not be used is never saved over: it is
// first kept beside itself as "<name>.bad-<UTC time>" (a warning is logged,
// never its content); so is a folder, a named pipe or a file above the bound
// in its place. An update reads the file once: what its load found decides. A file
// that is a symbolic link stays one: the save writes where the link leads,
// or fails saying why (a link to a folder, a chain that does not end).
// Each file has one lock in the process, and schedules.json also an
// advisory lock on "schedules.json.lock" beside it that holds across
// processes; the update functions hold them across load, change and save so
// no saver loses another's change. Where no lock across processes can be
// taken (CrossProcessFileLock), a save or update of schedules.json changes
// nothing and fails with the text that names the lock file.
#include <filesystem>
#include <functional>

#include "platform/result.h"
#include "platform/secret/protector.h"
#include "records/scheduled_job.h"
#include "records/sync_history.h"

namespace corvane::records {

inline constexpr const char* kScheduleFileName = "schedules.json";
inline constexpr const char* kHistoryFileName = "migration_history.json";

// With the user's protector for the folder (the Secret Service, else a key
// file in the folder) ...
ScheduleConfig load_schedule_config(const std::filesystem::path& folder);
Status save_schedule_config(const std::filesystem::path& folder, const ScheduleConfig& config);
// ... or a given one (tests, tools).
ScheduleConfig load_schedule_config(const std::filesystem::path& folder, secret::Protector& protector);
Status save_schedule_config(const std::filesystem::path& folder, const ScheduleConfig& config,
                            secret::Protector& protector);

MigrationState load_migration_state(const std::filesystem::path& folder);
Status save_migration_state(const std::filesystem::path& folder, const MigrationState& state);

// Loads the file, runs change on the record and, when change returns true,
// saves it, all under the file's lock. Returns the save's error, if any.
using ScheduleChange = std::function<bool(ScheduleConfig&)>;
using HistoryChange = std::function<bool(MigrationState&)>;
Status update_schedule_config(const std::filesystem::path& folder, const ScheduleChange& change);
Status update_schedule_config(const std::filesystem::path& folder, secret::Protector& protector,
                              const ScheduleChange& change);
Status update_migration_state(const std::filesystem::path& folder, const HistoryChange& change);

// The stored texts, exactly as the saves write them.
Result<std::string> stored_schedule_text(const ScheduleConfig& config, secret::Protector& protector);
std::string stored_history_text(const MigrationState& state);

}  // namespace corvane::records
