/*
 * Runs one migration from start to end inside a single call: the call's blocks become account
 * configs, and migrate_account works on them while a callback passes its progress to the shell.
 */
#include "imap_service/migration/run_migration_command.h"

#include "imap_service/migration/migrate_account.h"
#include "imap_service/runs/progress.h"
#include "imap_service/runs/run_inputs.h"
#include "imap_service/session/oauth_tokens.h"
#include "platform/log/log.h"

namespace corvane::migration {

Result<std::string> run_migration_command(App& app, const RunMigrationArgs& args) {
  // Both objects last until the function returns, by failure or success, and are destroyed in
  // reverse order.
  const RunUnderWay under_way(*args.state);
  const RunInProgress in_progress(*args.progress_manager);
  log::info("Starting Migration from {} to {}. Folders selected: {}", args.source.connection.user,
            args.target.connection.user, args.folders.size());

  // Not const, unlike the target: the token refresh below may change it, so it has to come before
  // migrate_account reads it.
  session::AccountConfig source = runs::account_of(args.source);
  const session::AccountConfig target = runs::account_of(args.target);
  // A refresh that fails leaves the pass as it was; the sign-in then tells.
  if (source.refresh_token) (void)session::refresh_oauth_token(app.settings(), source);

  ProgressManager& progress_manager = *args.progress_manager;
  // Holds references, not copies, so it must not outlive the app or the progress manager.
  const ProgressCallback progress = [&app, &progress_manager](std::uint32_t current, std::uint32_t total,
                                                              const std::string& folder) {
    emit_migration_progress(app.shell(), progress_manager, current, total, folder);
  };
  const Status run = migrate_account(app.settings(), source, target, args.folders, args.filters, args.target_label,
                                     *args.state, progress, runs::history_folder_of(app));
  if (!run) return run.failure();
  return std::string(kJsonNull);
}

}  // namespace corvane::migration
