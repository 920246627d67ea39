#include "imap_service/migration/run_migration_command.h"

#include <system_error>

#include "imap_service/migration/migrate_account.h"
#include "imap_service/migration/progress.h"
#include "imap_service/session/oauth_tokens.h"
#include "platform/log/log.h"

namespace corvane::migration {

namespace {

session::AccountConfig account_of(const RunAccountBlock& block) {
  const ConnectionBlock& c = block.connection;
  return session::AccountConfig{c.server,    c.port,      c.user,          c.pass,           c.use_ssl,
                                c.tenant_id, c.client_id, c.client_secret, block.refresh_token};
}

// Where migration_history.json lives: the application data folder, else the
// working directory, else an empty path (relative to the working directory).
std::filesystem::path history_folder_of(const App& app) {
  if (auto data = app.data_folder()) return *data;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : cwd;
}

}  // namespace

Result<std::string> run_migration_command(App& app, const RunMigrationArgs& args) {
  args.state->start_run();
  args.progress_manager->set_running(true);
  log::info("Starting Migration from {} to {}. Folders selected: {}", args.source.connection.user,
            args.target.connection.user, args.folders.size());

  session::AccountConfig source = account_of(args.source);
  const session::AccountConfig target = account_of(args.target);
  // A refresh that fails leaves the pass as it was; the sign-in then tells.
  if (source.refresh_token) (void)session::refresh_oauth_token(app.settings(), source);

  ProgressManager& progress_manager = *args.progress_manager;
  const ProgressCallback progress = [&app, &progress_manager](std::uint32_t current, std::uint32_t total,
                                                              const std::string& folder) {
    emit_migration_progress(app.shell(), progress_manager, current, total, folder);
  };
  const Status run = migrate_account(app.settings(), source, target, args.folders, args.filters, args.target_label,
                                     *args.state, progress, history_folder_of(app));
  args.progress_manager->set_running(false);
  if (!run) return make_error(run.error());
  return std::string(kJsonNull);
}

}  // namespace corvane::migration
