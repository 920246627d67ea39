#pragma once
// Folder ids that begin with "virtual_" (the provider's calendar, contacts,
// tasks and journals) are served by the virtual folders, never by IMAP; the
// comparison is byte for byte.
#include <array>
#include <string_view>

namespace corvane::records {

inline constexpr std::string_view kVirtualFolderPrefix = "virtual_";

constexpr bool is_virtual_folder(std::string_view id) { return id.starts_with(kVirtualFolderPrefix); }

inline constexpr std::string_view kVirtualCalendar = "virtual_calendar";
inline constexpr std::string_view kVirtualContacts = "virtual_contacts";
inline constexpr std::string_view kVirtualTasks = "virtual_tasks";
inline constexpr std::string_view kVirtualJournals = "virtual_journals";

struct VirtualFolderName {
  std::string_view id;
  std::string_view display_name;
};

// The four virtual folders in the order the folder list shows them.
inline constexpr std::array<VirtualFolderName, 4> kVirtualFolders{{{kVirtualCalendar, "Calendar"},
                                                                   {kVirtualContacts, "Contacts"},
                                                                   {kVirtualTasks, "Tasks"},
                                                                   {kVirtualJournals, "Journals"}}};

static_assert(is_virtual_folder(kVirtualCalendar) && is_virtual_folder(kVirtualContacts) &&
              is_virtual_folder(kVirtualTasks) && is_virtual_folder(kVirtualJournals));

}  // namespace corvane::records
