#pragma once
// The four virtual folders (calendar, contacts, tasks, note pages), what an
// item of each carries when it travels as a message, and the provider whose
// REST interfaces serve an account's virtual folders.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/virtual_folder_id.h"

namespace corvane::virtual_folders {

inline constexpr std::string_view kCalendar = records::kVirtualCalendar;
inline constexpr std::string_view kContacts = records::kVirtualContacts;
inline constexpr std::string_view kTasks = records::kVirtualTasks;
inline constexpr std::string_view kJournals = records::kVirtualJournals;

enum class FolderKind { Calendar, Contacts, Tasks, Journals };

struct VirtualItemKind {
  FolderKind kind;
  std::string_view folder_id;
  std::string_view display_name;
  std::string_view migration_label;  // subject of the wrapping message
  std::string_view file_name;        // name of the attachment holding the item
};

// The row of a folder id (compared whole, case-sensitively); none for any
// other text, "virtual_" alone included.
std::optional<VirtualItemKind> virtual_item_kind(std::string_view folder_id);

enum class RestProviderKind { Microsoft, Zoho, Google };

struct RestProvider {
  RestProviderKind kind;
  std::string zoho_region;  // only for Zoho
};

// "outlook" or "office365" is Microsoft, else "zoho" is Zoho (with its
// region), else Google; case-sensitive substrings of the server text.
RestProvider rest_provider(std::string_view server);

// The text after the last "zoho." (empty when nothing follows it), "com"
// when there is none.
std::string zoho_region(std::string_view server);

// The virtual folders a migration copies from a source, in the order they
// are copied: Microsoft all four, Google calendar, contacts and tasks.
std::vector<std::string_view> migration_virtual_folders(std::string_view server);

}  // namespace corvane::virtual_folders
