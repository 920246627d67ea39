#pragma once
// Mail through Microsoft Graph, for Microsoft 365 accounts with a tenant:
// the folder list, message pages and a message's raw MIME source. Each call
// resolves its bearer token (pass, or an application token when pass is
// empty) and uses a fresh HTTP client.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imap_service/session/account_config.h"
#include "app_context/settings.h"
#include "platform/result.h"
#include "records/result_records.h"

namespace corvane::session {

// The four virtual folders, then every mail folder of the account's top
// level (all pages), delimiter "/".
Result<std::vector<records::FolderInfo>> list_graph_folders(const Settings& settings,
                                                             const AccountConfig& account);

// Up to `top` messages of a folder after skipping `skip`; further pages are
// followed until `top` messages are read. Sizes read "0 B" unless Graph sends
// a size.
Result<std::vector<records::EmailSummary>> list_graph_messages(const Settings& settings,
                                                                const AccountConfig& account,
                                                                std::string_view folder,
                                                                std::uint32_t skip,
                                                                std::uint32_t top);

// Every message of a folder, all pages (for exports).
Result<std::vector<records::EmailSummary>> list_all_graph_messages(const Settings& settings,
                                                                    const AccountConfig& account,
                                                                    std::string_view folder);

// The raw MIME source of a message.
Result<std::string> fetch_graph_raw_message(const Settings& settings,
                                            const AccountConfig& account,
                                            std::string_view message_id);

}  // namespace corvane::session
