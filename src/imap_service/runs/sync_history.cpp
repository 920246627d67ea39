#include "imap_service/runs/sync_history.h"

#include <chrono>

#include "records/state_files.h"

namespace corvane::runs {

namespace {
std::string key_of(const SyncAccount& a) {
  return records::sync_account_key(a.source_user, a.target_user, a.target_path);
}
}  // namespace

std::optional<records::SyncTime> lookup_folder_sync(const std::filesystem::path& history_folder,
                                                    const SyncAccount& account, const std::string& folder) {
  const records::MigrationState state = records::load_migration_state(history_folder);
  auto folders = state.history.find(key_of(account));
  if (folders == state.history.end()) return std::nullopt;
  auto entry = folders->second.find(folder);
  if (entry == folders->second.end()) return std::nullopt;
  return entry->second.last_sync_date;
}

Status record_folder_sync(const std::filesystem::path& history_folder, const SyncAccount& account,
                          const std::string& folder) {
  const records::SyncTime now = std::chrono::system_clock::now();
  return records::update_migration_state(history_folder, [&](records::MigrationState& state) {
    state.history[key_of(account)][folder] = records::FolderSyncState{now, std::nullopt};
    return true;
  });
}

SyncAccount sync_account_of(const records::FilterSettings& filters) {
  return SyncAccount{filters.source_user.value_or(""), filters.target_user.value_or(""),
                     filters.target_path.value_or("")};
}

}  // namespace corvane::runs
