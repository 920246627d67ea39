/*
 * Builds the folder list that answers a sign-in, either through the Graph road or over IMAP. The
 * IMAP way lists the mailboxes, asks for each one's message count, and appends the virtual folders
 * that the provider offers.
 */
#include "imap_service/session/folder_list.h"

#include "imap_service/session/graph_requests.h"
#include "imap_service/session/mail_provider.h"
#include "platform/imap/mailbox_name.h"
#include "platform/imap/special_use.h"
#include "records/virtual_folder_id.h"

namespace corvane::session {
// The order is that of kVirtualFolders, and virtual_folder_entries picks from it by position, so
// reordering that table would change which provider gets which folder.
std::vector<records::FolderInfo> all_virtual_folder_entries() {
  std::vector<records::FolderInfo> out;
  for (const auto& f : records::kVirtualFolders)
    out.push_back(records::FolderInfo{std::string(f.id), std::string(f.display_name), 0, std::nullopt});
  return out;
}

std::vector<records::FolderInfo> virtual_folder_entries(const MailProvider& p) {
  auto all = all_virtual_folder_entries();
  std::vector<records::FolderInfo> out;
  // Google ends up with the first three entries, Zoho with two, Microsoft with four and other
  // providers with none.
  if (p.microsoft || p.google || p.zoho) {
    out.push_back(all[0]);
    out.push_back(all[1]);
  }
  if (p.microsoft || p.google) out.push_back(all[2]);
  if (p.microsoft) out.push_back(all[3]);
  return out;
}

Result<std::vector<records::FolderInfo>> list_imap_folders(const AccountConfig& account, const Settings& settings) {
  auto session = open_session(account, settings);
  if (!session.ok()) return session.failure();
  auto& s = **session;
  auto mailboxes = s.list("", "*");
  if (!mailboxes.ok()) return mailboxes.failure();
  std::vector<records::FolderInfo> folders;
  for (const auto& m : *mailboxes) {
    std::uint32_t count = 0;
    auto status = s.status(m.name, "(MESSAGES)");
    // A mailbox that refuses STATUS, as one that cannot be selected may, stays in the list with
    // count 0 instead of failing the sign-in.
    if (status.ok()) {
      auto it = status->items.find("MESSAGES");
      // A count beyond 32 bits is held at 4294967295, as a plain cast would wrap 4294967296 to 0.
      if (it != status->items.end()) count = it->second > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(it->second);
    }
    // The id travels back to the server exactly as listed; the name is what
    // the tree shows ("Entw&APw-rfe" reads "Entwürfe"); the attributes say
    // which folder holds all mail, which is a bare level.
    folders.push_back(records::FolderInfo{m.name, imap::readable_mailbox_name(m.name), count, m.delimiter,
                                          imap::folder_roles(m.flags)});
  }
  for (auto& v : virtual_folder_entries(MailProvider::of(account.server))) folders.push_back(std::move(v));
  if (auto out = logout(s); !out.ok()) return out.failure();
  return folders;
}

Result<std::vector<records::FolderInfo>> login_imap(const AccountConfig& account, const Settings& settings,
                                                    const BrowseRoads& roads) {
  if (uses_graph_road(account)) {
    // An empty std::function throws when called, so a missing road is answered with an error
    // first.
    if (!roads.graph_folders) return make_error("Microsoft Graph mail is not available in this build");
    return roads.graph_folders(settings, account);
  }
  return list_imap_folders(account, settings);
}

}  // namespace corvane::session
