#pragma once
// The command run_migration: starts an interactive migration in the shared
// records, redeems the source's refresh token, runs migrate_account to its
// end and answers null, or the run's error text.
#include <memory>
#include <string>
#include <vector>

#include "app_context/app.h"
#include "app_context/command_args.h"
#include "records/filter_settings.h"

namespace corvane {
class MigrationManager;
class ProgressManager;
}  // namespace corvane

namespace corvane::migration {

struct RunMigrationArgs {
  RunAccountBlock source;
  RunAccountBlock target;
  std::vector<std::string> folders;
  std::string target_label;
  records::FilterSettings filters;
  std::shared_ptr<MigrationManager> state;
  std::shared_ptr<ProgressManager> progress_manager;
};

Result<std::string> run_migration_command(App& app, const RunMigrationArgs& args);

}  // namespace corvane::migration
