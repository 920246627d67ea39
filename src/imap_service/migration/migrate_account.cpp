#include "imap_service/migration/migrate_account.h"

#include "imap_service/migration/imap_mail_session.h"
#include "imap_service/session/imap_connect.h"

namespace corvane::migration {

SessionOpener imap_session_opener(const Settings& settings, const session::AccountConfig& account) {
  return [&settings, &account]() -> Result<std::unique_ptr<MailSession>> {
    auto signed_in = session::open_session(account, settings);
    if (!signed_in) return make_error(signed_in.error());
    return make_imap_mail_session(std::move(signed_in.value()));
  };
}

Status migrate_account(const Settings& settings, const session::AccountConfig& source,
                       const session::AccountConfig& target, const std::vector<std::string>& folders,
                       const records::FilterSettings& filters, const std::string& target_label,
                       const MigrationManager& run_control, const ProgressCallback& progress,
                       const std::optional<std::filesystem::path>& history_folder) {
  const MigrationStores stores{imap_session_opener(settings, source), imap_session_opener(settings, target)};
  const MigrationRequest request{folders, filters, target_label, history_folder};
  return run_migration_loop(stores, request, run_control, progress);
}

Status create_target_folder(const Settings& settings, const session::AccountConfig& target,
                            const std::string& name) {
  return create_target_folder(imap_session_opener(settings, target), name);
}

}  // namespace corvane::migration
