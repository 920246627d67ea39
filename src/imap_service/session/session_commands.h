#pragma once
// The mail access commands' entry in the command table.
#include "app_context/command_table.h"

namespace corvane::session {

// login_imap, fetch_emails, fetch_email_details, get_attachment_preview,
// download_attachment and exchange_oauth_token, all tasks.
void register_session_commands(CommandTable& table);

}  // namespace corvane::session
