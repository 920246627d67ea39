#pragma once
// The virtual folders' operations: list a folder's items, fetch one item as
// its text (iCalendar event or task, vCard, note page), fetch one item's
// preview fields. Every call makes its own HTTP client and sends the
// account's pass as the bearer token; only server and pass are read.
#include <string>
#include <string_view>
#include <vector>

#include "imap_service/session/account_config.h"
#include "app_context/settings.h"
#include "platform/result.h"
#include "records/result_records.h"

namespace corvane::virtual_folders {

// The items of a virtual folder, all pages, and what the listing passed
// over: each sub-list (a To Do task list, a Zoho calendar) that its
// provider refused, as a text that names it and says why.
struct VirtualListing {
  std::vector<records::EmailSummary> items;
  std::vector<std::string> passed_over;
};

// A pair of provider and folder that has no items (Zoho tasks, Google and
// Zoho note pages, any text that is not a folder id) gives an empty listing
// without a request.
Result<VirtualListing> list_virtual_folder(const Settings& settings, const session::AccountConfig& account,
                                           std::string_view folder);

// The items alone, for callers that show a list rather than copy it.
Result<std::vector<records::EmailSummary>> list_virtual_items(const Settings& settings,
                                                              const session::AccountConfig& account,
                                                              std::string_view folder);

Result<std::string> fetch_virtual_event(const Settings& settings, const session::AccountConfig& account,
                                        std::string_view id);
Result<std::string> fetch_virtual_contact(const Settings& settings, const session::AccountConfig& account,
                                          std::string_view id);
Result<std::string> fetch_virtual_task(const Settings& settings, const session::AccountConfig& account,
                                       std::string_view id);
Result<std::string> fetch_onenote_page(const Settings& settings, const session::AccountConfig& account,
                                       std::string_view id);

// The item text of the folder's kind, by the fetcher of that kind.
Result<std::string> fetch_virtual_item(const Settings& settings, const session::AccountConfig& account,
                                       std::string_view folder, std::string_view id);

// The preview of an item: body_text is the compact JSON of its display
// fields (a JSON string for a note page, "{}" where the provider has none).
Result<records::EmailDetails> fetch_virtual_item_details(const Settings& settings,
                                                         const session::AccountConfig& account,
                                                         std::string_view folder, std::string_view uid);

}  // namespace corvane::virtual_folders
