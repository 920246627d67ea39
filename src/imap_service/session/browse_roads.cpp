/*
 * Holds the one table of roads that the browsing commands share. The first call builds it with the
 * three Graph functions; the virtual entries stay empty until they are set through the returned
 * reference, which later callers then see.
 */
#include "imap_service/session/browse_roads.h"

#include "imap_service/session/graph_mail.h"

namespace corvane::session {

BrowseRoads& browse_roads() {
  static BrowseRoads roads = [] {
    BrowseRoads r;
    r.graph_folders = [](const Settings& s, const AccountConfig& a) { return list_graph_folders(s, a); };
    r.graph_messages = [](const Settings& s, const AccountConfig& a, const std::string& folder, std::uint32_t offset,
                          std::uint32_t limit) { return list_graph_messages(s, a, folder, offset, limit); };
    r.graph_raw_message = [](const Settings& s, const AccountConfig& a, const std::string& id) {
      return fetch_graph_raw_message(s, a, id);
    };
    return r;
  }();
  return roads;
}

}  // namespace corvane::session
