#pragma once
// The sync history of migration_history.json: for every account key (source
// user, target user and target path joined with ":") and source folder, when
// that folder was last read whole, and for a folder a run left part-way the
// last UID it confirmed with the folder's UIDVALIDITY, which says whether
// that UID still names the same message; for a folder read whole, its last
// UID too. `uid_validity` and `part_way` are keys that readers without them
// pass over; they are written only when known (`part_way` when true).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/text_reader.h"
#include "platform/json/writer.h"
#include "platform/result.h"
#include "records/sync_time.h"

namespace corvane::records {

struct FolderSyncState {
  SyncTime last_sync_date{};
  std::optional<std::uint32_t> last_uid;
  std::optional<std::uint32_t> uid_validity;
  // The run left the folder part-way: the messages after last_uid it had
  // under way may be in the target already.
  bool part_way = false;

  bool operator==(const FolderSyncState&) const = default;
};

// Folder name to its state. The order of entries carries no meaning; they are
// kept and written in key order so that saves of one content are equal.
using FolderSyncMap = std::map<std::string, FolderSyncState>;

struct MigrationState {
  std::map<std::string, FolderSyncMap> history;

  bool operator==(const MigrationState&) const = default;
};

// The account key of the history: the three texts joined with ":", each
// absent one as the empty text. Nothing is escaped.
std::string sync_account_key(std::string_view source_user, std::string_view target_user,
                             std::string_view target_path);

Result<FolderSyncState> read_folder_sync_state(json::TextReader& reader);
Result<MigrationState> read_migration_state(json::TextReader& reader);
// A whole JSON text: one MigrationState and only white space after it.
Result<MigrationState> parse_migration_state_text(std::string_view text);

void write_folder_sync_state(const FolderSyncState& s, json::Writer& w);
void write_migration_state(const MigrationState& m, json::Writer& w);

}  // namespace corvane::records
