#pragma once
// The three REST roads of the virtual folders, one file each: Microsoft
// Graph (graph_road.cpp), Google Calendar, People and Tasks
// (google_road.cpp), Zoho Calendar and Contacts (zoho_road.cpp). Each lists a
// folder's items following the provider's paging (a refused sub-list is
// passed over and named), fetches one item's values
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

// A listing holds at most this many items, and reads at most this many
// sub-lists (To Do task lists, Zoho calendars): past either it fails with a
// clear text instead of growing without end.
inline constexpr std::size_t kMaxListedItems = 500000;
inline constexpr std::size_t kMaxSubLists = 10000;
// What a listing holds is bounded by bytes too, whatever the items' sizes:
// each summary text but the id is cut at kMaxSummaryTextBytes (at a
// character, "..." after it); an item whose id is longer than kMaxIdBytes
// is passed over and named by its title; and the texts of all summaries
// together stay under kMaxListedBytes, past which the listing fails.
inline constexpr std::size_t kMaxSummaryTextBytes = 1024;
inline constexpr std::size_t kMaxIdBytes = 4096;
inline constexpr std::size_t kMaxListedBytes = std::size_t{64} << 20;

// A folder's items and the sub-lists (a task list, a calendar) its provider
// refused and the listing passed over, each as a text that names it and
// says why.
struct Listing {
  ItemList items;
  std::vector<std::string> passed_over;
  bool too_long = false;  // an item came past kMaxListedItems or kMaxListedBytes
  bool too_large = false;  // it was kMaxListedBytes
  std::size_t bytes = 0;  // the texts of the summaries held

  // Keeps the item, its texts cut to their bound, while there is room for
  // it.
  void add(records::EmailSummary item);
  // The text that a listing past its bound fails with.
  std::string stop_text() const;
};

// A summary text read from an item: the string at key (else the fallback),
// of which only the first kMaxSummaryTextBytes are copied and kept.
std::string listed_text(const nlohmann::json* value, std::string_view key, std::string_view fallback);

// "The folder has more than 500000 items; the listing stops there"
inline std::string too_many_items_text() {
  return "The folder has more than " + std::to_string(kMaxListedItems) + " items; the listing stops there";
}
// "Microsoft To Do answered with more than 10000 task lists"
inline std::string too_many_sub_lists_text(std::string_view service, std::string_view what) {
  return std::string(service) + " answered with more than " + std::to_string(kMaxSubLists) + " " + std::string(what);
}

namespace graph {
Result<Listing> list_items(RestCall& call, FolderKind kind);
Result<EventValues> event(RestCall& call, std::string_view id);
Result<ContactFields> contact(RestCall& call, std::string_view id);
Result<TaskValues> task(RestCall& call, std::string_view id);
Result<std::string> note_page(RestCall& call, std::string_view id);
// The preview's fields; an answer outside 2xx is reduced like an item.
Result<nlohmann::json> details(RestCall& call, FolderKind kind, std::string_view id);
}  // namespace graph

namespace google {
Result<Listing> list_items(RestCall& call, FolderKind kind);
Result<EventValues> event(RestCall& call, std::string_view id);
Result<ContactFields> contact(RestCall& call, std::string_view id);
Result<TaskValues> task(RestCall& call, std::string_view id);
Result<nlohmann::json> details(RestCall& call, FolderKind kind, std::string_view id);
}  // namespace google

namespace zoho {
Result<Listing> list_items(RestCall& call, std::string_view region, FolderKind kind);
Result<EventValues> event(RestCall& call, std::string_view region, std::string_view id);
Result<ContactFields> contact(RestCall& call, std::string_view region, std::string_view id);
Result<nlohmann::json> details(RestCall& call, std::string_view region, FolderKind kind, std::string_view id);
}  // namespace zoho

// The text of a note page in its declared charset as UTF-8.
std::string page_text(http::Response&& answer);

}  // namespace corvane::virtual_folders
