#pragma once
// The command run_migration: starts an interactive migration in the shared
// records, redeems the source's refresh token, runs migrate_account to its
// end and answers null, or the run's error text.
#include "lib/command_args.h"

namespace corvane::migration {

Result<std::string> run_migration_command(App& app, const RunMigrationArgs& args);

}  // namespace corvane::migration
