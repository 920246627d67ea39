#pragma once
// Folder ids that begin with "virtual_" (the provider's calendar, contacts,
// tasks and journals) are served by the virtual folders, never by IMAP; the
// comparison is byte for byte.
#include <string_view>

namespace corvane::records {

inline constexpr std::string_view kVirtualFolderPrefix = "virtual_";

constexpr bool is_virtual_folder(std::string_view id) { return id.starts_with(kVirtualFolderPrefix); }

}  // namespace corvane::records
