#include "imap_service/export/export_roads.h"

#include "imap_service/export/graph_export.h"
#include "imap_service/runs/imap_message_source.h"
#include "imap_service/session/imap_connect.h"
#include "imap_service/virtual/virtual_items.h"

namespace corvane::exporting {

VirtualFolderSteps virtual_folder_steps(const Settings& settings) {
  VirtualFolderSteps steps;
  steps.list_items = [&settings](const session::AccountConfig& account,
                                 const std::string& folder) -> Result<std::vector<std::string>> {
    auto listed = virtual_folders::list_virtual_items(settings, account, folder);
    if (!listed) return listed.failure();
    std::vector<std::string> ids;
    ids.reserve(listed->size());
    for (auto& summary : *listed) ids.push_back(std::move(summary.id));
    return ids;
  };
  steps.fetch_item = [&settings](const session::AccountConfig& account, const std::string& folder,
                                 const std::string& item_id) {
    return virtual_folders::fetch_virtual_item(settings, account, folder, item_id);
  };
  return steps;
}

ExportRoads application_export_roads(const Settings& settings) {
  ExportRoads roads;
  roads.open_source = [&settings](const session::AccountConfig& account)
      -> Result<std::unique_ptr<runs::MessageSource>> {
    auto signed_in = session::open_session(account, settings);
    if (!signed_in) return signed_in.failure();
    return runs::make_imap_message_source(std::move(signed_in.value()));
  };
  roads.virtual_folders = virtual_folder_steps(settings);
  // The filters take no effect over Graph: the whole of every chosen folder
  // is exported.
  roads.graph = [&settings](const session::AccountConfig& account, const std::vector<std::string>& folders,
                            const records::FilterSettings&, const MigrationManager& run_control,
                            const ExportProgress& progress) {
    return export_via_graph(settings, account, folders, run_control, progress);
  };
  return roads;
}

}  // namespace corvane::exporting
