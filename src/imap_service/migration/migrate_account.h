#pragma once
// migrate_account: copies the selected folders of a source account into a
// target account over IMAP (the loop of migration_loop.h over real sessions).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imap_service/migration/migration_loop.h"
#include "imap_service/session/account_config.h"
#include "imap_service/virtual/passed_over.h"
#include "app_context/settings.h"

namespace corvane::migration {

// A run that passed messages (the source sent no body for them) or virtual
// items over ends with a failure that says how many messages of how many
// and names the items (PassedOver::outcome), after everything else was
// copied.
Status migrate_account(const Settings& settings, const session::AccountConfig& source,
                       const session::AccountConfig& target, const std::vector<std::string>& folders,
                       const records::FilterSettings& filters, const std::string& target_label,
                       const MigrationManager& run_control, const ProgressCallback& progress,
                       const std::optional<std::filesystem::path>& history_folder);

// The virtual folders of a source account: calendar, contacts, tasks and
// note pages of Microsoft 365, the first three of Google; each item wrapped
// into a message that carries it as an attachment. What the run passes over
// (a folder that cannot be listed, a refused sub-list, an item that cannot
// be had) is noted in passed_over when it is given.
VirtualItemSource virtual_item_source(const Settings& settings, const session::AccountConfig& account,
                                      virtual_folders::PassedOver* passed_over = nullptr);

// Connects and signs in to the account: the source, or the target, as the
// loop sees it.
runs::SourceOpener imap_source_opener(const Settings& settings, const session::AccountConfig& account);
TargetOpener imap_target_opener(const Settings& settings, const session::AccountConfig& account);

// How a run opens a side again after a lost connection, by the settings.
runs::ReconnectPolicy reconnect_policy_of(const Settings& settings);

}  // namespace corvane::migration
