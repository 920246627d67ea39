#pragma once
// The three REST roads of the virtual folders, one file each: Microsoft
// Graph (graph_road.cpp), Google Calendar, People and Tasks
// (google_road.cpp), Zoho Calendar and Contacts (zoho_road.cpp). Each lists a
// folder's items following the provider's paging, fetches one item's values
// (an answer outside 2xx or a missing item fails the call), and reduces one
// item to the preview's display fields.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "imap_service/virtual/item_texts.h"
#include "imap_service/virtual/rest_access.h"
#include "imap_service/virtual/virtual_kinds.h"
#include "records/result_records.h"

namespace corvane::virtual_folders {

using ItemList = std::vector<records::EmailSummary>;

namespace graph {
Result<ItemList> list_items(RestCall& call, FolderKind kind);
Result<EventValues> event(RestCall& call, std::string_view id);
Result<ContactFields> contact(RestCall& call, std::string_view id);
Result<TaskValues> task(RestCall& call, std::string_view id);
Result<std::string> note_page(RestCall& call, std::string_view id);
// The preview's fields; an answer outside 2xx is reduced like an item.
Result<nlohmann::json> details(RestCall& call, FolderKind kind, std::string_view id);
}  // namespace graph

namespace google {
Result<ItemList> list_items(RestCall& call, FolderKind kind);
Result<EventValues> event(RestCall& call, std::string_view id);
Result<ContactFields> contact(RestCall& call, std::string_view id);
Result<TaskValues> task(RestCall& call, std::string_view id);
Result<nlohmann::json> details(RestCall& call, FolderKind kind, std::string_view id);
}  // namespace google

namespace zoho {
Result<ItemList> list_items(RestCall& call, std::string_view region, FolderKind kind);
Result<EventValues> event(RestCall& call, std::string_view region, std::string_view id);
Result<ContactFields> contact(RestCall& call, std::string_view region, std::string_view id);
Result<nlohmann::json> details(RestCall& call, std::string_view region, FolderKind kind, std::string_view id);
}  // namespace zoho

// The text of a note page in its declared charset as UTF-8.
std::string page_text(http::Response&& answer);

}  // namespace corvane::virtual_folders
