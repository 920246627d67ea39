#pragma once
// The migration loop over the store interface: a first pass counts the
// matching messages of every selected folder, a second creates each target
// folder and copies message by message, with screening, progress, pause and
// stop, and the sync record of every folder it finished.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imap_service/migration/mail_session.h"
#include "imap_service/migration/run_control.h"
#include "imap_service/migration/search_criteria.h"

namespace corvane::migration {

// Called after every copied message with current, total and the entry name.
using ProgressCallback = std::function<void(std::uint32_t current, std::uint32_t total, const std::string& folder)>;

struct MigrationStores {
  SessionOpener open_source;
  // Opens a new signed-in target session (the APPEND session, and one short
  // session per target folder).
  SessionOpener open_target;
};

struct MigrationRequest {
  std::vector<std::string> folders;
  FilterSettings filters;
  std::string target_label;
  std::optional<std::filesystem::path> history_folder;
};

Status run_migration_loop(const MigrationStores& stores, const MigrationRequest& request,
                          const MigrationManager& run_control, const ProgressCallback& progress);

// Connects a short target session, sends CREATE (its failure is ignored) and
// logs out.
Status create_target_folder(const SessionOpener& open_target, const std::string& name);

// The target folder of an entry: label "/" name with the tree kept (the bare
// name under an empty label), else the label alone.
std::string target_folder_name(bool maintain_folder_tree, const std::string& label, const std::string& entry);

// Flags a copy carries: the source's, without \Recent (which only the server sets).
std::vector<std::string> flags_for_copy(const std::vector<std::string>& source_flags);

// Folder names and labels go out as IMAP strings: CR, LF and NUL cannot be
// carried and are refused before anything is sent.
Status check_mailbox_name(const std::string& name);

}  // namespace corvane::migration
