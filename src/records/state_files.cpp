#include "records/state_files.h"

#include <map>
#include <mutex>
#include <optional>

#include <unistd.h>

#include "platform/json/writer.h"
#include "platform/log/log.h"
#include "records/connection_protection.h"
#include "records/state_file_io.h"

namespace corvane::records {
namespace fs = std::filesystem;
namespace {

// What one state file needs: its name, how its text is read, how written.
template <typename Record>
struct StateFile {
  const char* name;
  Result<Record> (*parse)(std::string_view);
};

const StateFile<ScheduleConfig> kSchedules{kScheduleFileName, &parse_schedule_config_text};
const StateFile<MigrationState> kHistory{kHistoryFileName, &parse_migration_state_text};

// A state file whose place holds something else (a folder, a named pipe) or
// that is larger than any this program writes reads as empty; the warning
// names it once, until that changes.
void note_unusable(const fs::path& file, const std::optional<std::string>& why) {
  static std::mutex mutex;
  static std::map<fs::path, std::string> warned;
  std::lock_guard lock(mutex);
  if (!why) {
    warned.erase(file);
    return;
  }
  auto [it, fresh] = warned.try_emplace(file, *why);
  if (!fresh && it->second == *why) return;
  it->second = *why;
  log::warn("{} is {}; it is read as empty", file.string(), *why);
}

// What a load found at the file's path: its text, and whether anything is
// there at all.
struct LoadedText {
  std::optional<std::string> text;
  bool present = false;
};

LoadedText read_state_text(const fs::path& file) {
  StateFileRead read = read_state_file(file);
  note_unusable(file, read.unusable);
  const bool present = read.text || read.unusable || ::access(file.c_str(), F_OK) == 0;
  return {std::move(read.text), present};
}

// Whether what a load found may be saved over without keeping it first.
enum class Found { unknown, fit_to_replace };

template <typename Record>
Record load_unlocked(const fs::path& folder, const StateFile<Record>& f, Found* found = nullptr) {
  create_private_folder(folder);
  auto loaded = read_state_text(folder / f.name);
  if (!loaded.text) {
    if (found && !loaded.present) *found = Found::fit_to_replace;
    return Record{};
  }
  auto rec = f.parse(*loaded.text);
  if (found && rec) *found = Found::fit_to_replace;
  return rec ? std::move(*rec) : Record{};
}

// Before the first save over a file that exists but is not a valid record,
// keep it aside. When that fails the save is refused: the old content is
// never lost to a save.
template <typename Record>
Status keep_unusable_file(const fs::path& file, const StateFile<Record>& f) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return {};
  const StateFileRead read = read_state_file(file);
  if (read.text && f.parse(*read.text)) return {};
  const std::string why = read.unusable ? "is " + *read.unusable : std::string("could not be read as a valid file");
  auto bad = keep_as_bad(file);
  if (!bad) {
    log::warn("{} {} and could not be kept aside: {}", f.name, why, bad.error());
    return make_error(std::string(f.name) + " could not be read and could not be kept aside: " + bad.error());
  }
  log::warn("{} {}; it is kept as {} and a new one is saved", f.name, why, bad->filename().string());
  return {};
}

// Where a save writes: the file itself, or the end of its chain of links, so
// that a link stays a link. Something else in the file's own place (a
// folder, a named pipe) is kept aside first; a link that leads to such a
// thing is not followed into it, and the save says why.
Result<fs::path> save_place(const fs::path& file, const char* name) {
  auto target = link_target(file);
  if (!target) return make_error(std::string(name) + " is a symbolic link that cannot be followed: " + target.error());
  const auto kind = not_regular_file(*target);
  if (!kind) return *target;
  if (*target != file) {
    return make_error(std::string(name) + " is a symbolic link to " + target->string() + ", which is " + *kind +
                      ", not a regular file; nothing is saved");
  }
  auto bad = keep_as_bad(file);
  if (!bad) {
    log::warn("{} is {}, not a regular file, and could not be kept aside: {}", file.string(), *kind, bad.error());
    return make_error(file.string() + " is " + *kind + ", not a regular file, and could not be kept aside: " +
                      bad.error());
  }
  log::warn("{} was {}, not a regular file; it is kept as {} and a new file is saved", file.string(), *kind,
            bad->filename().string());
  return file;
}

// found: what the load just before found there, under the same lock; a file
// it read as a valid record (or found missing) is not read again.
template <typename Record>
Status save_text_unlocked(const fs::path& folder, const StateFile<Record>& f, std::string_view text,
                          Found found = Found::unknown) {
  create_private_folder(folder);
  const fs::path file = folder / f.name;
  auto place = save_place(file, f.name);
  if (!place) return place.failure();
  if (found != Found::fit_to_replace)
    if (auto s = keep_unusable_file(*place, f); !s) return s;
  Status written = replace_file(*place, text);
  if (!written && *place != file) {
    return make_error(std::string(f.name) + " is a symbolic link to " + place->string() +
                      ", which cannot be written: " + written.error());
  }
  return written;
}

Status save_schedules_unlocked(const fs::path& folder, const ScheduleConfig& config, secret::Protector& protector,
                               Found found = Found::unknown) {
  // Before protecting: a key file may have to be made in the folder.
  create_private_folder(folder);
  auto text = stored_schedule_text(config, protector);
  if (!text) return text.failure();
  return save_text_unlocked(folder, kSchedules, *text, found);
}

ScheduleConfig load_schedules_unlocked(const fs::path& folder, secret::Protector& protector,
                                       Found* found = nullptr) {
  create_private_folder(folder);
  auto loaded = read_state_text(folder / kScheduleFileName);
  if (!loaded.text) {
    if (found && !loaded.present) *found = Found::fit_to_replace;
    return {};
  }
  auto config = parse_schedule_config(*loaded.text, protector);
  // parse_schedule_config fails just where the plain reading of the text does.
  if (found && config) *found = Found::fit_to_replace;
  return config ? std::move(*config) : ScheduleConfig{};
}

// schedules.json is changed by the job commands and the scheduled runs of
// every process on the data folder: its lock holds across processes.
class ScheduleFileLock {
 public:
  explicit ScheduleFileLock(const fs::path& folder)
      : in_process_(state_file_lock(folder / kScheduleFileName)), across_processes_(folder / kScheduleFileName) {}

  // A save without the lock could lose another process's change: none is made.
  Status refusal() const {
    if (across_processes_.held()) return {};
    return make_error(across_processes_.failure() + "; nothing is saved");
  }

 private:
  std::lock_guard<std::mutex> in_process_;
  CrossProcessFileLock across_processes_;
};

}  // namespace

Result<std::string> stored_schedule_text(const ScheduleConfig& config, secret::Protector& protector) {
  auto stored = protect_connection_values(config, protector);
  if (!stored) return stored.failure();
  std::string out;
  json::Writer w(out, json::Form::Pretty);
  write_schedule_config(*stored, w);
  return out;
}

std::string stored_history_text(const MigrationState& state) {
  std::string out;
  json::Writer w(out, json::Form::Pretty);
  write_migration_state(state, w);
  return out;
}

ScheduleConfig load_schedule_config(const fs::path& folder) {
  return load_schedule_config(folder, secret::user_protector(folder));
}

ScheduleConfig load_schedule_config(const fs::path& folder, secret::Protector& protector) {
  // Every save renames a whole file into place, so a reader in another
  // process needs no lock; a load leaves no file behind.
  std::lock_guard lock(state_file_lock(folder / kScheduleFileName));
  return load_schedules_unlocked(folder, protector);
}

Status save_schedule_config(const fs::path& folder, const ScheduleConfig& config) {
  return save_schedule_config(folder, config, secret::user_protector(folder));
}

Status save_schedule_config(const fs::path& folder, const ScheduleConfig& config, secret::Protector& protector) {
  ScheduleFileLock lock(folder);
  if (Status refused = lock.refusal(); !refused) return refused;
  return save_schedules_unlocked(folder, config, protector);
}

MigrationState load_migration_state(const fs::path& folder) {
  std::lock_guard lock(state_file_lock(folder / kHistoryFileName));
  return load_unlocked(folder, kHistory);
}

Status save_migration_state(const fs::path& folder, const MigrationState& state) {
  std::lock_guard lock(state_file_lock(folder / kHistoryFileName));
  return save_text_unlocked(folder, kHistory, stored_history_text(state));
}

Status update_schedule_config(const fs::path& folder, const ScheduleChange& change) {
  return update_schedule_config(folder, secret::user_protector(folder), change);
}

Status update_schedule_config(const fs::path& folder, secret::Protector& protector, const ScheduleChange& change) {
  ScheduleFileLock lock(folder);
  if (Status refused = lock.refusal(); !refused) return refused;
  Found found = Found::unknown;
  ScheduleConfig config = load_schedules_unlocked(folder, protector, &found);
  if (!change(config)) return {};
  return save_schedules_unlocked(folder, config, protector, found);
}

Status update_migration_state(const fs::path& folder, const HistoryChange& change) {
  std::lock_guard lock(state_file_lock(folder / kHistoryFileName));
  Found found = Found::unknown;
  MigrationState state = load_unlocked(folder, kHistory, &found);
  if (!change(state)) return {};
  return save_text_unlocked(folder, kHistory, stored_history_text(state), found);
}

}  // namespace corvane::records
