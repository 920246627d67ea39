/*
 * Turns each browsing command's arguments into a call of the session functions and its result into
 * JSON text. The connection block becomes an AccountConfig, and the settings come from the App.
 * Sign-in, message lists and details also get the table of roads, while the two attachment
 * commands do without it because they work over IMAP alone. Failures are passed on unchanged, so
 * only a success is written as JSON.
 */
#include "imap_service/session/browse_commands.h"

#include "imap_service/session/attachments.h"
#include "imap_service/session/folder_list.h"
#include "imap_service/session/message_details.h"
#include "imap_service/session/message_page.h"
#include "imap_service/virtual/virtual_roads.h"
#include "platform/json/writer.h"

namespace corvane::session {
namespace {

// The browsing commands' account: the connection block without a refresh token.
AccountConfig account_of(const ConnectionBlock& c) {
  // The refresh token is left unset, so it reads as absent rather than as an empty text.
  AccountConfig a;
  a.server = c.server;
  a.port = c.port;
  a.user = c.user;
  a.pass = c.pass;
  a.use_ssl = c.use_ssl;
  a.tenant_id = c.tenant_id;
  a.client_id = c.client_id;
  a.client_secret = c.client_secret;
  return a;
}

// The browsing roads with the virtual folders' added (once).
const BrowseRoads& roads() {
  // The static's initializer runs once, even when several threads arrive together, and the comma
  // expression turns the registration into a value it can hold. It changes the shared table, so
  // the reference returned below already includes the virtual roads.
  static const bool added = (virtual_folders::add_virtual_roads(browse_roads()), true);
  (void)added;
  return browse_roads();
}

}  // namespace

Result<std::string> login_imap_command(App& app, const LoginImapArgs& args) {
  auto folders = login_imap(account_of(args.connection), app.settings(), roads());
  if (!folders.ok()) return folders.failure();
  return records::to_compact_json(*folders);
}

Result<std::string> fetch_emails_command(App& app, const FetchEmailsArgs& args) {
  auto page = fetch_emails(account_of(args.connection), app.settings(), roads(), args.folder, args.offset,
                           args.limit);
  if (!page.ok()) return page.failure();
  return records::to_compact_json(*page);
}

Result<std::string> fetch_email_details_command(App& app, const FetchEmailDetailsArgs& args) {
  auto details = fetch_email_details(account_of(args.connection), app.settings(), roads(), args.folder,
                                     args.uid);
  if (!details.ok()) return details.failure();
  return records::to_compact_json(*details);
}

Result<std::string> get_attachment_preview_command(App& app, const AttachmentArgs& args) {
  auto text = get_attachment_preview(account_of(args.connection), app.settings(), args.folder, args.uid,
                                     args.filename);
  if (!text.ok()) return text.failure();
  // The Base64 text goes out as one JSON string, not as an object.
  return json::quoted(*text);
}

Result<std::string> download_attachment_command(App& app, const AttachmentArgs& args) {
  auto path = download_attachment(account_of(args.connection), app.settings(), args.folder, args.uid,
                                  args.filename);
  if (!path.ok()) return path.failure();
  // The path can differ from the requested name, for instance "report (1).pdf" when "report.pdf"
  // was taken.
  return json::quoted(path->string());
}

}  // namespace corvane::session
