#pragma once
// The entries of run control and migrations in the command table, and the
// shared run records those commands read.
#include "app_context/command_table.h"
#include "app_context/state_registry.h"

namespace corvane::migration {

// pause_migration, resume_migration and get_current_progress (inline), then
// stop_migration (task).
void register_run_control_commands(CommandTable& table);

// run_migration (task).
void register_migration_commands(CommandTable& table);

// Registers the records before any command can run: MigrationManager
// (Running), then ProgressManager (empty record).
void manage_run_records(StateRegistry& state);

}  // namespace corvane::migration
