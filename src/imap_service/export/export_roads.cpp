#include "imap_service/export/export_roads.h"

#include "imap_service/session/imap_connect.h"

namespace corvane::exporting {

ExportRoads application_export_roads(const Settings& settings) {
  ExportRoads roads;
  roads.open_imap = [&settings](const session::AccountConfig& account) { return session::open_session(account, settings); };
  // The virtual folders and the Graph export are served by their own
  // subsystems; until they are, both fail with a text that says so.
  roads.virtual_folders.list_items = [](const session::AccountConfig&,
                                        const std::string&) -> Result<std::vector<std::string>> {
    return make_error("virtual folders are not available in this build");
  };
  roads.virtual_folders.fetch_item = [](const session::AccountConfig&, const std::string&,
                                        const std::string&) -> Result<std::string> {
    return make_error("virtual folders are not available in this build");
  };
  roads.graph = [](const session::AccountConfig&, const std::vector<std::string>&, const records::FilterSettings&,
                   const MigrationManager&, const ExportProgress&) -> Status {
    return make_error("Export over Microsoft Graph is not available in this build");
  };
  return roads;
}

}  // namespace corvane::exporting
