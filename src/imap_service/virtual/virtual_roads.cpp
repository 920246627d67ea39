/*
 * Fills two callbacks of BrowseRoads with forwarding lambdas, so that code holding the struct
 * reaches the virtual folders' listing and previews without naming these functions. The lambdas
 * capture nothing.
 */
#include "imap_service/virtual/virtual_roads.h"

#include "imap_service/virtual/virtual_items.h"

namespace corvane::virtual_folders {

void add_virtual_roads(session::BrowseRoads& roads) {
  roads.virtual_items = [](const Settings& s, const session::AccountConfig& a, const std::string& folder) {
    return list_virtual_items(s, a, folder);
  };
  roads.virtual_item_details = [](const Settings& s, const session::AccountConfig& a, const std::string& folder,
                                  const std::string& uid) { return fetch_virtual_item_details(s, a, folder, uid); };
}

}  // namespace corvane::virtual_folders
