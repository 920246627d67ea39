#include "imap_service/export/export_roads.h"

#include "imap_service/export/graph_export.h"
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
  roads.open_imap = [&settings](const session::AccountConfig& account) { return session::open_session(account, settings); };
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
