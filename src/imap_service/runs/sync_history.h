#pragma once
// The sync history: per account pair and source folder, when that folder was
// last copied completely, and for a folder a run left part-way (its
// connection lost for good) the last UID it confirmed there, with the
// folder's UIDVALIDITY, so a delta run takes only what that run did not. Lives in migration_history.json in the history
// folder; every operation loads the whole file, and a record changes it
// under the file's lock, so two runs that record at once lose nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "records/filter_settings.h"
#include "records/sync_history.h"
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

// Stores now (UTC) as the folder's last sync time, the folder finished
// whole, with the last UID the run took there and the folder's UIDVALIDITY
// when given (a delta run on the same day then takes none of those again);
// returns the save's outcome.
Status record_folder_sync(const std::filesystem::path& history_folder, const SyncAccount& account,
                          const std::string& folder, std::optional<std::uint32_t> last_uid = std::nullopt,
                          std::optional<std::uint32_t> uid_validity = std::nullopt);

// The whole stored entry of the folder, or nothing. Never fails.
std::optional<records::FolderSyncState> lookup_folder_state(const std::filesystem::path& history_folder,
                                                            const SyncAccount& account, const std::string& folder);

// A folder left part-way: stores the last UID the run confirmed there with
// the folder's UIDVALIDITY and keeps the folder's sync time (a folder with
// none gets the start of 1970, which asks a delta run for everything). The
// stored last UID under the same UIDVALIDITY is never lowered: a run that
// went on after it and confirmed nothing (`last_uid` none) keeps it, or 0.
Status record_folder_progress(const std::filesystem::path& history_folder, const SyncAccount& account,
                              const std::string& folder, std::optional<std::uint32_t> last_uid,
                              std::uint32_t uid_validity);

// The UID after which a delta run goes on in the folder: the stored last UID
// when the folder's UIDVALIDITY is still the one stored with it (another
// one means the UIDs name other messages now); else nothing. Whether the
// messages after it may be in the target already says `part_way`.
std::optional<std::uint32_t> resume_after(const std::optional<records::FolderSyncState>& stored,
                                          std::optional<std::uint32_t> uid_validity);

// Whether a run left the folder part-way under a UIDVALIDITY other than the
// folder's now: the messages it took may be anywhere among the folder's.
bool left_under_other_validity(const std::optional<records::FolderSyncState>& stored,
                               std::optional<std::uint32_t> uid_validity);

// Leaves out the UIDs up to and including `last_uid` (nothing: keeps all).
void drop_confirmed_uids(std::vector<std::uint32_t>& uids, std::optional<std::uint32_t> last_uid);

}  // namespace corvane::runs
