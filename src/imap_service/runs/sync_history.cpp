/*
 * Reads and writes the per-folder entries of the stored migration state, found by account key and
 * then by folder name. Lookups load the state and give back a copy of the entry, while both record
 * functions change it inside the callback of update_migration_state. A finished folder's record
 * replaces the entry whole; a part-way record first carries over what the old entry still proves.
 * The remaining functions touch no file and decide from an entry looked up before where a run goes
 * on.
 */
#include "imap_service/runs/sync_history.h"

#include <algorithm>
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
  // A folder known only from a part-way record has an entry too, so this answers its default time,
  // not nothing.
  auto entry = lookup_folder_state(history_folder, account, folder);
  if (!entry) return std::nullopt;
  return entry->last_sync_date;
}

Status record_folder_sync(const std::filesystem::path& history_folder, const SyncAccount& account,
                          const std::string& folder, std::optional<std::uint32_t> last_uid,
                          std::optional<std::uint32_t> uid_validity) {
  const records::SyncTime now = std::chrono::system_clock::now();
  // A UID has meaning only under its UIDVALIDITY; without one the entry keeps just the time, and
  // resume_after finds no point in it.
  if (!uid_validity) last_uid.reset();
  return records::update_migration_state(history_folder, [&](records::MigrationState& state) {
    state.history[key_of(account)][folder] = records::FolderSyncState{now, last_uid, uid_validity, false};
    return true;
  });
}

std::optional<records::FolderSyncState> lookup_folder_state(const std::filesystem::path& history_folder,
                                                            const SyncAccount& account, const std::string& folder) {
  const records::MigrationState state = records::load_migration_state(history_folder);
  auto folders = state.history.find(key_of(account));
  if (folders == state.history.end()) return std::nullopt;
  auto entry = folders->second.find(folder);
  if (entry == folders->second.end()) return std::nullopt;
  return entry->second;
}

Status record_folder_progress(const std::filesystem::path& history_folder, const SyncAccount& account,
                              const std::string& folder, std::optional<std::uint32_t> last_uid,
                              std::uint32_t uid_validity) {
  return records::update_migration_state(history_folder, [&](records::MigrationState& state) {
    auto& folders = state.history[key_of(account)];
    auto entry = folders.find(folder);
    const records::SyncTime kept = entry == folders.end() ? records::SyncTime{} : entry->second.last_sync_date;
    std::uint32_t point = last_uid.value_or(0);
    // With 120 stored under UIDVALIDITY 7, a call with 90 and 7 keeps 120, while 90 and 8 stores
    // 90, since the old UIDs no longer count.
    if (entry != folders.end() && entry->second.uid_validity == uid_validity && entry->second.last_uid) {
      point = std::max(point, *entry->second.last_uid);
    }
    folders[folder] = records::FolderSyncState{kept, point, uid_validity, true};
    return true;
  });
}

std::optional<std::uint32_t> resume_after(const std::optional<records::FolderSyncState>& stored,
                                          std::optional<std::uint32_t> uid_validity) {
  if (!stored || !stored->last_uid || !stored->uid_validity || !uid_validity) return std::nullopt;
  if (*stored->uid_validity != *uid_validity) return std::nullopt;
  return stored->last_uid;
}

bool left_under_other_validity(const std::optional<records::FolderSyncState>& stored,
                               std::optional<std::uint32_t> uid_validity) {
  // With either side missing there is nothing to compare, so this answers false where resume_after
  // answers nothing; the two never both say yes.
  if (!stored || !stored->last_uid || !stored->uid_validity || !uid_validity) return false;
  return *stored->uid_validity != *uid_validity;
}

void drop_confirmed_uids(std::vector<std::uint32_t>& uids, std::optional<std::uint32_t> last_uid) {
  if (!last_uid) return;
  // A point of 0 removes nothing, as IMAP UIDs start at 1.
  std::erase_if(uids, [&](std::uint32_t uid) { return uid <= *last_uid; });
}

SyncAccount sync_account_of(const records::FilterSettings& filters) {
  return SyncAccount{filters.source_user.value_or(""), filters.target_user.value_or(""),
                     filters.target_path.value_or("")};
}

}  // namespace corvane::runs
