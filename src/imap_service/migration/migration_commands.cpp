/*
 * Connects the run-control and migration commands to the records they share. For each command a
 * reader turns named arguments into a typed struct, and a handler works on that struct. The
 * MigrationManager that pause, resume and stop act on is of the same registered type that
 * run_migration is given, which is how a separate command reaches a run under way.
 */
#include "imap_service/migration/migration_commands.h"

#include "imap_service/runs/progress.h"
#include "imap_service/runs/run_control.h"
#include "imap_service/migration/run_migration_command.h"

namespace corvane::migration {
namespace {

// The shared pointer keeps the manager alive for as long as the command holds its arguments.
struct RunControlArgs {
  std::shared_ptr<MigrationManager> state;
};

struct ProgressArgs {
  std::shared_ptr<ProgressManager> state;
};

Result<RunControlArgs> read_run_control(const ArgumentReader& in, const CommandCall&) {
  RunControlArgs a;
  CORVANE_READ(a.state, in.shared<MigrationManager>("state"));
  return a;
}

Result<ProgressArgs> read_progress(const ArgumentReader& in, const CommandCall&) {
  ProgressArgs a;
  CORVANE_READ(a.state, in.shared<ProgressManager>("state"));
  return a;
}

// The quoted names are what the caller sends, so they must stay as they are, mixed case included:
// "targetLabel" fills target_label.
Result<RunMigrationArgs> read_run_migration(const ArgumentReader& in, const CommandCall&) {
  RunMigrationArgs a;
  CORVANE_READ(a.source, in.run_account_block("source"));
  CORVANE_READ(a.target, in.run_account_block("target"));
  CORVANE_READ(a.folders, in.text_list("folders"));
  CORVANE_READ(a.target_label, in.text("targetLabel"));
  CORVANE_READ(a.filters, in.record<records::FilterSettings>("filters", records::filter_settings_from_value));
  CORVANE_READ(a.state, in.shared<MigrationManager>("state"));
  CORVANE_READ(a.progress_manager, in.shared<ProgressManager>("progressManager"));
  return a;
}

// A run-control step on the shared state, answered with null.
template <void (MigrationManager::*Step)()>
Result<std::string> run_control_command(App&, const RunControlArgs& a) {
  ((*a.state).*Step)();
  return std::string(kJsonNull);
}

// Answers with the record as it stood at the call; a caller that wants to follow a run has to ask
// again.
Result<std::string> get_current_progress(App&, const ProgressArgs& a) {
  return records::to_compact_json(a.state->snapshot());
}

}  // namespace

void register_run_control_commands(CommandTable& table) {
  using enum RunMode;
  // The step is a template argument, so pause, resume and stop share one handler and differ only
  // in the member function named here.
  table.add<RunControlArgs>("pause_migration", Inline, read_run_control, run_control_command<&MigrationManager::pause>);
  table.add<RunControlArgs>("resume_migration", Inline, read_run_control,
                            run_control_command<&MigrationManager::resume>);
  table.add<ProgressArgs>("get_current_progress", Inline, read_progress, get_current_progress);
  table.add<RunControlArgs>("stop_migration", Task, read_run_control, run_control_command<&MigrationManager::stop>);
}

void register_migration_commands(CommandTable& table) {
  table.add<RunMigrationArgs>("run_migration", RunMode::Task, read_run_migration, run_migration_command);
}

// The readers ask for both records by type: run_migration needs the two of them,
// get_current_progress only the second. A new record type read through in.shared has to be added
// here as well.
void manage_run_records(StateRegistry& state) {
  state.manage(std::make_shared<MigrationManager>(RunControl::Running));
  state.manage(std::make_shared<ProgressManager>());
}

}  // namespace corvane::migration
