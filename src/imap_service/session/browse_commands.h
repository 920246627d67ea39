/*
 * Declares one argument struct per kind of browsing command and the functions that run them. Each
 * struct carries its own connection block, so a call needs no earlier sign-in, and each function
 * returns JSON text or a failure.
 */
#pragma once
// The browsing commands' arguments and bodies.
#include <cstdint>
#include <string>

#include "app_context/app.h"
#include "app_context/command_args.h"
#include "platform/result.h"

namespace corvane::session {

struct LoginImapArgs {
  ConnectionBlock connection;
};

struct FetchEmailsArgs {
  ConnectionBlock connection;
  std::string folder;
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;
};

struct FetchEmailDetailsArgs {
  ConnectionBlock connection;
  std::string folder;
  // Kept as text, since the roads outside IMAP also identify their messages by strings.
  std::string uid;
};

// get_attachment_preview and download_attachment.
struct AttachmentArgs {
  ConnectionBlock connection;
  std::string folder;
  std::string uid;
  // Compared byte for byte with the names in the message, so it must be passed back unaltered.
  std::string filename;
};

Result<std::string> login_imap_command(App& app, const LoginImapArgs& args);
Result<std::string> fetch_emails_command(App& app, const FetchEmailsArgs& args);
Result<std::string> fetch_email_details_command(App& app, const FetchEmailDetailsArgs& args);
Result<std::string> get_attachment_preview_command(App& app, const AttachmentArgs& args);
Result<std::string> download_attachment_command(App& app, const AttachmentArgs& args);

}  // namespace corvane::session
