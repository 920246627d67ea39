#pragma once
// The sync history: per account pair and source folder, when that folder was
// last copied completely. Lives in migration_history.json in the history
// folder; every operation loads the whole file, and a record changes it
// under the file's lock, so two runs that record at once lose nothing.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"
#include "records/filter_settings.h"
#include "records/sync_time.h"

namespace corvane::runs {

// The key parts are the run's sourceUser, targetUser and targetPath, absent
// ones already given as the empty text.
struct SyncAccount {
  std::string source_user;
  std::string target_user;
  std::string target_path;
};

// The key parts of a run's filters (absent ones as the empty text).
SyncAccount sync_account_of(const records::FilterSettings& filters);

// The folder's stored last sync time, or nothing. Never fails.
std::optional<records::SyncTime> lookup_folder_sync(const std::filesystem::path& history_folder,
                                                    const SyncAccount& account, const std::string& folder);

// Stores now (UTC) as the folder's last sync time; returns the save's outcome.
Status record_folder_sync(const std::filesystem::path& history_folder, const SyncAccount& account,
                          const std::string& folder);

}  // namespace corvane::runs
