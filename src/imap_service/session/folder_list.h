#pragma once
// login_imap: sign-in and folder list in one call.
#include <string_view>
#include <vector>

#include "imap_service/session/account_config.h"
#include "imap_service/session/browse_roads.h"
#include "imap_service/session/imap_connect.h"
#include "imap_service/session/mail_provider.h"
#include "records/result_records.h"

namespace corvane::session {

// The virtual folder entries a provider offers after its mail folders:
// Calendar and Contacts for Microsoft, Google and Zoho, Tasks for Microsoft
// and Google, Journals for Microsoft.
std::vector<records::FolderInfo> virtual_folder_entries(const MailProvider& provider);
// All four, in order (the Graph road lists them first).
std::vector<records::FolderInfo> all_virtual_folder_entries();

// The IMAP road: LIST "" *, then STATUS (MESSAGES) for each mailbox in
// order (a failure gives count 0), then the provider's virtual entries, then
// LOGOUT. Each entry's id is the mailbox name as listed, its name the
// readable form of it, its attributes the roles LIST gave it (\All, \Sent,
// \Noselect, ...; imap::folder_roles).
Result<std::vector<records::FolderInfo>> list_imap_folders(const AccountConfig& account, const Settings& settings);

// The whole command: the Graph road for a Microsoft account with a tenant,
// else the IMAP road.
Result<std::vector<records::FolderInfo>> login_imap(const AccountConfig& account, const Settings& settings,
                                                    const BrowseRoads& roads);

}  // namespace corvane::session
