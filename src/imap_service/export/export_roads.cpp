/*
 * Builds the callbacks through which an export reaches its source: opening and reopening an IMAP
 * session, listing and fetching virtual items, and running a whole export over Graph. Building
 * them contacts no server; that happens when export_fetch picks a road and calls them. The
 * callbacks keep settings by reference and passed_over as a raw pointer, so both must outlive the
 * returned object and its copies.
 */
#include "imap_service/export/export_roads.h"

#include "imap_service/export/graph_export.h"
#include "imap_service/runs/imap_message_source.h"
#include "imap_service/session/imap_connect.h"
#include "imap_service/virtual/virtual_items.h"

namespace corvane::exporting {

VirtualFolderSteps virtual_folder_steps(const Settings& settings, virtual_folders::PassedOver* passed_over) {
  VirtualFolderSteps steps;
  steps.list_items = [&settings, passed_over](const session::AccountConfig& account,
                                              const std::string& folder) -> Result<std::vector<std::string>> {
    auto listed = virtual_folders::list_virtual_folder(settings, account, folder);
    // A failed listing is noted and still returned as a failure, so it is the caller that decides
    // whether the export ends.
    if (passed_over && !listed) passed_over->folder(folder, listed.error());
    if (!listed) return listed.failure();
    if (passed_over) passed_over->sub_lists(folder, listed->passed_over);
    // This has to come before the loop below, which moves the ids out of the summaries.
    if (passed_over) passed_over->titles(folder, listed->items);
    std::vector<std::string> ids;
    ids.reserve(listed->items.size());
    for (auto& summary : listed->items) ids.push_back(std::move(summary.id));
    return ids;
  };
  steps.fetch_item = [&settings, passed_over](const session::AccountConfig& account, const std::string& folder,
                                              const std::string& item_id) {
    auto text = virtual_folders::fetch_virtual_item(settings, account, folder, item_id);
    // An empty item is passed over with a word, as the migration passes it over.
    if (text && text->empty()) text = Result<std::string>(make_error("The item is empty"));
    // Placed after the empty check, so that an empty text is noted in the same way as a failed
    // fetch.
    if (passed_over && !text) passed_over->item(folder, item_id, text.error());
    return text;
  };
  return steps;
}

namespace {

using SessionOpener = Result<session::ImapSessionPtr> (*)(const session::AccountConfig&, const Settings&);

// Opening and reopening differ only in the session function, which is passed as a plain pointer
// and copied into the callback.
SourceOpener imap_source(const Settings& settings, SessionOpener open) {
  return [&settings, open](const session::AccountConfig& account) -> Result<std::unique_ptr<runs::MessageSource>> {
    auto signed_in = open(account, settings);
    if (!signed_in) return signed_in.failure();
    return runs::make_imap_message_source(std::move(signed_in.value()));
  };
}

}  // namespace

ExportRoads application_export_roads(const Settings& settings, virtual_folders::PassedOver* passed_over) {
  ExportRoads roads;
  roads.open_source = imap_source(settings, session::open_session);
  roads.reopen_source = imap_source(settings, session::reopen_session);
  // Only the first pause is taken from the settings; the rest of the policy keeps its defaults.
  roads.reconnect.first_pause = std::chrono::milliseconds(settings.reconnect_first_pause_ms);
  roads.virtual_folders = virtual_folder_steps(settings, passed_over);
  // The filters take no effect over Graph: the whole of every chosen folder
  // is exported.
  roads.graph = [&settings, passed_over](const session::AccountConfig& account, const std::vector<std::string>& folders,
                                         const records::FilterSettings&, const MigrationManager& run_control,
                                         const ExportProgress& progress) {
    return export_via_graph(settings, account, folders, run_control, progress, passed_over);
  };
  return roads;
}

}  // namespace corvane::exporting
