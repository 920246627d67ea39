#pragma once
// The roads of the browsing commands that are served outside IMAP: the
// Microsoft Graph mail road (a Microsoft account with a tenant) and the
// virtual folders. Their subsystems fill these in; a road left empty answers
// "{road} is not available in this build".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imap_service/session/account_config.h"
#include "app_context/settings.h"
#include "platform/result.h"
#include "records/result_records.h"

namespace corvane::session {

struct BrowseRoads {
  // login_imap on the Graph road: the whole folder list, virtual entries first.
  std::function<Result<std::vector<records::FolderInfo>>(const Settings&, const AccountConfig&)> graph_folders;
  // fetch_emails on the Graph road.
  std::function<Result<std::vector<records::EmailSummary>>(const Settings&, const AccountConfig&,
                                                           const std::string& folder, std::uint32_t offset,
                                                           std::uint32_t limit)>
      graph_messages;
  // fetch_email_details on the Graph road: the raw MIME source of the message.
  std::function<Result<std::string>(const Settings&, const AccountConfig&, const std::string& id)> graph_raw_message;
  // fetch_emails for a virtual folder: its whole item list.
  std::function<Result<std::vector<records::EmailSummary>>(const Settings&, const AccountConfig&,
                                                           const std::string& folder)>
      virtual_items;
  // fetch_email_details for a virtual item.
  std::function<Result<records::EmailDetails>(const Settings&, const AccountConfig&, const std::string& folder,
                                              const std::string& uid)>
      virtual_item_details;
};

// The roads the application uses: the Graph road of this folder, and the
// virtual folders once their subsystem registers them at start-up.
BrowseRoads& browse_roads();

}  // namespace corvane::session
