#pragma once
// What a run command takes from its call and the application before it
// starts: the account of a source or target block, and the history folder.
#include <filesystem>

#include "imap_service/session/account_config.h"
#include "app_context/command_args.h"

namespace corvane::migration {

session::AccountConfig account_of(const RunAccountBlock& block);

// Where migration_history.json lives: the application data folder, else the
// working directory, else an empty path (relative to the working directory).
std::filesystem::path history_folder_of(const App& app);

}  // namespace corvane::migration
