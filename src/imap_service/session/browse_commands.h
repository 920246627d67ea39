#pragma once
// The command bodies of the browsing commands for the dispatcher.
#include <string>

#include "lib/app.h"
#include "lib/command_args.h"
#include "platform/result.h"

namespace corvane::session {

Result<std::string> login_imap_command(App& app, const LoginImapArgs& args);
Result<std::string> fetch_emails_command(App& app, const FetchEmailsArgs& args);
Result<std::string> fetch_email_details_command(App& app, const FetchEmailDetailsArgs& args);
Result<std::string> get_attachment_preview_command(App& app, const AttachmentArgs& args);
Result<std::string> download_attachment_command(App& app, const AttachmentArgs& args);

}  // namespace corvane::session
