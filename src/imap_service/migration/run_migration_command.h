#pragma once
// The command run_migration: starts an interactive migration in the shared
// records, redeems the source's refresh token, runs migrate_account to its
// end and answers null, or the run's error text.
#include <string>

#include "app_context/app.h"
#include "imap_service/runs/run_inputs.h"

namespace corvane::migration {

struct RunMigrationArgs : runs::RunArgs {
  RunAccountBlock target;
  std::string target_label;
};

Result<std::string> run_migration_command(App& app, const RunMigrationArgs& args);

}  // namespace corvane::migration
