#pragma once
// What a run command takes from its call and the application before it
// starts: the arguments every run reads, the account of a source or target
// block, and the history folder.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imap_service/session/account_config.h"
#include "app_context/app.h"
#include "app_context/command_args.h"
#include "records/filter_settings.h"

namespace corvane {
class MigrationManager;
class ProgressManager;
}  // namespace corvane

namespace corvane::runs {

// The arguments of every run command: the source account, the folders, the
// filters and the application's shared run records.
struct RunArgs {
  RunAccountBlock source;
  std::vector<std::string> folders;
  records::FilterSettings filters;
  std::shared_ptr<MigrationManager> state;
  std::shared_ptr<ProgressManager> progress_manager;
};

session::AccountConfig account_of(const RunAccountBlock& block);

// Where migration_history.json lives: the application data folder, else the
// working directory, else an empty path (relative to the working directory).
std::filesystem::path history_folder_of(const App& app);

}  // namespace corvane::runs
