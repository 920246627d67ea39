#pragma once
// The migration loop: the walk over the source (its first pass counts the
// matching messages of every selected folder, its second hands them on with
// screening, pause and stop, and records every folder it finished) with the
// target store as its sink, which creates each target folder (named by
// target_naming.h after both accounts' folder layouts) and copies message
// by message, with progress. Both sides are opened again when their
// connection drops; a run that gives up on one says which, and how far it
// got.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imap_service/migration/target_store.h"
#include "imap_service/runs/message_source.h"
#include "imap_service/runs/reconnect_policy.h"
#include "imap_service/runs/passed_over_messages.h"
#include "imap_service/runs/run_control.h"
#include "records/filter_settings.h"

namespace corvane::migration {

using records::FilterSettings;

// Called after every copied message with current, total and the entry name.
using ProgressCallback = std::function<void(std::uint32_t current, std::uint32_t total, const std::string& folder)>;

// The virtual folders of the source (calendar, contacts, tasks, note pages),
// served outside IMAP.
struct VirtualItemSource {
  // The virtual folder ids a migration copies from this source, in the
  // order they are copied; none for a source without virtual folders.
  std::vector<std::string> folders;
  // The ids of a folder's items, in list order.
  std::function<Result<std::vector<std::string>>(const std::string& folder)> list_items;
  // The message that carries one item; a failure (an empty item among
  // them) passes the item over.
  std::function<Result<std::string>(const std::string& folder, const std::string& id)> item_message;
};

struct MigrationStores {
  runs::SourceOpener open_source;
  // Opens the run's signed-in target, which creates the target folders and
  // takes the APPENDs.
  TargetOpener open_target;
  VirtualItemSource virtual_items;
  // Sign in to a side again after its connection was lost; none: the
  // openers above.
  runs::SourceOpener reopen_source = nullptr;
  TargetOpener reopen_target = nullptr;
  runs::ReconnectPolicy reconnect = {};
  // The servers, named by the text of a run that gives up on one.
  std::string source_server = {};
  std::string target_server = {};
};

struct MigrationRequest {
  std::vector<std::string> folders;
  FilterSettings filters;
  std::string target_label;
  std::optional<std::filesystem::path> history_folder;
};

// The FETCH items of the migration.
inline constexpr const char* kScreeningItems = "(RFC822.HEADER BODYSTRUCTURE)";
inline constexpr const char* kMessageItems = "(FLAGS INTERNALDATE BODY.PEEK[])";

// A run that went through every folder tells passed_over, when given, the
// messages it passed over (those the source sent no body for).
Status run_migration_loop(const MigrationStores& stores, const MigrationRequest& request,
                          const MigrationManager& run_control, const ProgressCallback& progress,
                          runs::PassedOverMessages* passed_over = nullptr);

// Flags a copy carries: the source's, without \Recent (which only the server sets).
std::vector<std::string> flags_for_copy(const std::vector<std::string>& source_flags);

}  // namespace corvane::migration
