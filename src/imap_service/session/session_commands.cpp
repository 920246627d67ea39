/*
 * Connects the mail access commands to the command table. Each entry pairs a reader, which turns
 * the raw arguments into a typed struct, with the function that runs on that struct. The readers
 * have no failure branch of their own outside CORVANE_READ, and they ignore the CommandCall that
 * their signature carries.
 */
#include "imap_service/session/session_commands.h"

#include "imap_service/session/browse_commands.h"
#include "imap_service/session/oauth_commands.h"

namespace corvane::session {
namespace {

Result<LoginImapArgs> read_login_imap(const ArgumentReader& in, const CommandCall&) {
  LoginImapArgs a;
  CORVANE_READ(a.connection, in.connection_block());
  return a;
}

// offset and limit are read as counts, not as text; whether the folder exists is not looked at
// here.
Result<FetchEmailsArgs> read_fetch_emails(const ArgumentReader& in, const CommandCall&) {
  FetchEmailsArgs a;
  CORVANE_READ(a.connection, in.connection_block());
  CORVANE_READ(a.folder, in.text("folder"));
  CORVANE_READ(a.offset, in.count("offset"));
  CORVANE_READ(a.limit, in.count("limit"));
  return a;
}

Result<FetchEmailDetailsArgs> read_fetch_email_details(const ArgumentReader& in, const CommandCall&) {
  FetchEmailDetailsArgs a;
  CORVANE_READ(a.connection, in.connection_block());
  CORVANE_READ(a.folder, in.text("folder"));
  CORVANE_READ(a.uid, in.text("uid"));
  return a;
}

// Shared by the preview and the download, which name an attachment by the same folder, uid and
// filename. A change to these arguments affects both commands.
Result<AttachmentArgs> read_attachment(const ArgumentReader& in, const CommandCall&) {
  AttachmentArgs a;
  CORVANE_READ(a.connection, in.connection_block());
  CORVANE_READ(a.folder, in.text("folder"));
  CORVANE_READ(a.uid, in.text("uid"));
  CORVANE_READ(a.filename, in.text("filename"));
  return a;
}

// The argument names are camelCase while the struct's fields use underscores, so "clientId" fills
// client_id. The three fields read with optional_text are std::optional in the struct.
Result<ExchangeOAuthTokenArgs> read_exchange_oauth_token(const ArgumentReader& in, const CommandCall&) {
  ExchangeOAuthTokenArgs a;
  CORVANE_READ(a.provider, in.text("provider"));
  CORVANE_READ(a.code, in.text("code"));
  CORVANE_READ(a.client_id, in.text("clientId"));
  CORVANE_READ(a.client_secret, in.optional_text("clientSecret"));
  CORVANE_READ(a.redirect_uri, in.text("redirectUri"));
  CORVANE_READ(a.tenant_id, in.optional_text("tenantId"));
  CORVANE_READ(a.code_verifier, in.optional_text("codeVerifier"));
  return a;
}

}  // namespace

void register_session_commands(CommandTable& table) {
  using enum RunMode;
  // The template argument must match the struct that the reader returns and the command function
  // takes. The quoted name is the one the command is registered under, so renaming it changes the
  // interface for callers.
  table.add<LoginImapArgs>("login_imap", Task, read_login_imap, login_imap_command);
  table.add<FetchEmailsArgs>("fetch_emails", Task, read_fetch_emails, fetch_emails_command);
  table.add<FetchEmailDetailsArgs>("fetch_email_details", Task, read_fetch_email_details,
                                   fetch_email_details_command);
  table.add<AttachmentArgs>("get_attachment_preview", Task, read_attachment, get_attachment_preview_command);
  table.add<AttachmentArgs>("download_attachment", Task, read_attachment, download_attachment_command);
  table.add<ExchangeOAuthTokenArgs>("exchange_oauth_token", Task, read_exchange_oauth_token,
                                    exchange_oauth_token_command);
}

}  // namespace corvane::session
