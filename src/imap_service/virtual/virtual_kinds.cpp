/*
 * Matches folder ids and server texts against fixed values to tell which virtual folder or which
 * REST provider is meant. Folder ids are looked up in a constant table, while servers are
 * recognised by substrings, with the Microsoft test first. Nothing here keeps state or makes a
 * request.
 */
#include "imap_service/virtual/virtual_kinds.h"

namespace corvane::virtual_folders {
namespace {

// The display names are taken by index, so records::kVirtualFolders has to keep the order
// calendar, contacts, tasks, journals.
constexpr VirtualItemKind kKinds[] = {
    {FolderKind::Calendar, kCalendar, records::kVirtualFolders[0].display_name, "Calendar Appointment", "event.ics"},
    {FolderKind::Contacts, kContacts, records::kVirtualFolders[1].display_name, "Contact Info", "contact.vcf"},
    {FolderKind::Tasks, kTasks, records::kVirtualFolders[2].display_name, "Task Item", "task.ics"},
    {FolderKind::Journals, kJournals, records::kVirtualFolders[3].display_name, "Journal Entry", "note.txt"},
};

bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool is_microsoft(std::string_view server) { return has(server, "outlook") || has(server, "office365"); }

}  // namespace

std::optional<VirtualItemKind> virtual_item_kind(std::string_view folder_id) {
  for (const auto& k : kKinds) {
    if (k.folder_id == folder_id) return k;
  }
  return std::nullopt;
}

std::string zoho_region(std::string_view server) {
  constexpr std::string_view kStem = "zoho.";
  // "imap.zoho.eu" gives "eu" and "imap.zoho.com.au" gives "com.au", since all text after the stem
  // is kept.
  std::size_t at = server.rfind(kStem);
  if (at == std::string_view::npos) return "com";
  return std::string(server.substr(at + kStem.size()));
}

RestProvider rest_provider(std::string_view server) {
  if (is_microsoft(server)) return {RestProviderKind::Microsoft, {}};
  if (has(server, "zoho")) return {RestProviderKind::Zoho, zoho_region(server)};
  return {RestProviderKind::Google, {}};
}

std::vector<std::string_view> migration_virtual_folders(std::string_view server) {
  // Unlike rest_provider, a server that matches nothing gets no folders here instead of counting
  // as Google.
  if (is_microsoft(server)) return {kCalendar, kContacts, kTasks, kJournals};
  if (has(server, "google") || has(server, "gmail")) return {kCalendar, kContacts, kTasks};
  return {};
}

}  // namespace corvane::virtual_folders
