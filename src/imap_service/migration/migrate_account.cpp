/*
 * Wires the migration loop to real IMAP sessions and to the virtual folders of the source account.
 * Openers sign in only when the loop calls them, and so do the listing and fetching of virtual
 * items. These closures share the settings and accounts by reference and note what they pass over
 * in a record that migrate_account reads once the loop has returned.
 */
#include "imap_service/migration/migrate_account.h"

#include "imap_service/migration/imap_target_store.h"
#include "imap_service/runs/imap_message_source.h"
#include "imap_service/session/imap_connect.h"
#include "imap_service/virtual/item_message.h"
#include "imap_service/virtual/virtual_items.h"
#include "imap_service/virtual/virtual_kinds.h"
#include "platform/imap/mailbox_name.h"

namespace corvane::migration {

namespace {

using SessionOpener = Result<session::ImapSessionPtr> (*)(const session::AccountConfig&, const Settings&);

// The returned closure keeps references to settings and account, so both must outlive it, on
// whichever thread it is called. open is a plain function pointer and is copied; it alone decides
// between a first sign-in and a reopening.
runs::SourceOpener source_opener(const Settings& settings, const session::AccountConfig& account,
                                 SessionOpener open) {
  return [&settings, &account, open]() -> Result<std::unique_ptr<runs::MessageSource>> {
    auto signed_in = open(account, settings);
    if (!signed_in) return signed_in.failure();
    return runs::make_imap_message_source(std::move(signed_in.value()));
  };
}

TargetOpener target_opener(const Settings& settings, const session::AccountConfig& account, SessionOpener open) {
  return [&settings, &account, open]() -> Result<std::unique_ptr<TargetStore>> {
    auto signed_in = open(account, settings);
    if (!signed_in) return signed_in.failure();
    return make_imap_target_store(std::move(signed_in.value()));
  };
}

}  // namespace

runs::SourceOpener imap_source_opener(const Settings& settings, const session::AccountConfig& account) {
  return source_opener(settings, account, session::open_session);
}

TargetOpener imap_target_opener(const Settings& settings, const session::AccountConfig& account) {
  return target_opener(settings, account, session::open_session);
}

// Only the first pause comes from the settings; the other fields keep the defaults of
// ReconnectPolicy.
runs::ReconnectPolicy reconnect_policy_of(const Settings& settings) {
  runs::ReconnectPolicy policy;
  policy.first_pause = std::chrono::milliseconds(settings.reconnect_first_pause_ms);
  return policy;
}

// The closures in the result hold settings and account by reference and passed_over as a bare
// pointer: all three must live as long as the result is used. With a null passed_over failures are
// still returned, just not noted.
VirtualItemSource virtual_item_source(const Settings& settings, const session::AccountConfig& account,
                                      virtual_folders::PassedOver* passed_over) {
  VirtualItemSource source;
  for (auto folder : virtual_folders::migration_virtual_folders(account.server)) source.folders.emplace_back(folder);
  source.list_items = [&settings, &account, passed_over](const std::string& folder) -> Result<std::vector<std::string>> {
    auto listed = virtual_folders::list_virtual_folder(settings, account, folder);
    if (passed_over && !listed) passed_over->folder(folder, listed.error());
    if (!listed) return listed.failure();
    if (passed_over) passed_over->sub_lists(folder, listed->passed_over);
    // Must come before the loop below, which moves the ids out of the same items.
    if (passed_over) passed_over->titles(folder, listed->items);
    std::vector<std::string> ids;
    for (auto& item : listed->items) ids.push_back(std::move(item.id));
    return ids;
  };
  // Builds one message in steps, each of which can end it with a failure: the folder's kind, the
  // item's text, then the wrapping. The kind is looked up first, so an unknown folder costs no
  // fetch.
  auto message = [&settings, &account](const std::string& folder, const std::string& id) -> Result<std::string> {
    auto kind = virtual_folders::virtual_item_kind(folder);
    if (!kind) return make_error("\"" + folder + "\" is no virtual folder");
    auto text = virtual_folders::fetch_virtual_item(settings, account, folder, id);
    if (!text) return text;
    // An empty text is turned into a failure, so the item is noted as passed over instead of being
    // copied as a message with nothing in it.
    if (text->empty()) return make_error("The item is empty");
    return virtual_folders::build_virtual_item_message(kind->migration_label, std::move(text.value()), kind->file_name,
                                                       folder);
  };
  // Wraps the builder so that each of its failure exits is noted in this one place; the failure
  // still goes back to the loop, which logs it.
  source.item_message = [message, passed_over](const std::string& folder, const std::string& id) {
    auto built = message(folder, id);
    if (passed_over && !built) passed_over->item(folder, id, built.error());
    return built;
  };
  return source;
}

Status migrate_account(const Settings& settings, const session::AccountConfig& source,
                       const session::AccountConfig& target, const std::vector<std::string>& folders,
                       const records::FilterSettings& filters, const std::string& target_label,
                       const MigrationManager& run_control, const ProgressCallback& progress,
                       const std::optional<std::filesystem::path>& history_folder) {
  // Declared before the stores, whose closures write into it through a pointer during the run.
  virtual_folders::PassedOver passed_over;
  runs::PassedOverMessages passed_over_messages;
  // Filled by position. The openers for the first sign-in and those for reopening have the same
  // types, so swapping them would still compile.
  const MigrationStores stores{imap_source_opener(settings, source),
                               imap_target_opener(settings, target),
                               virtual_item_source(settings, source, &passed_over),
                               source_opener(settings, source, session::reopen_session),
                               target_opener(settings, target, session::reopen_session),
                               reconnect_policy_of(settings),
                               source.server,
                               target.server};
  // The label is typed by the user: it goes out in modified UTF-7 (our client
  // never enables UTF8=ACCEPT); the source folder names joined to it came from
  // LIST and travel as they came.
  const MigrationRequest request{folders, filters, imap::typed_mailbox_name(target_label, false), history_folder};
  const Status run = run_migration_loop(stores, request, run_control, progress, &passed_over_messages);
  // Both records are read only now, when the loop has returned and nothing adds to them; the run's
  // own status goes in too, so a failed run is not hidden by the notes.
  return passed_over.outcome(run, "Migration", passed_over_messages.summary());
}

}  // namespace corvane::migration
