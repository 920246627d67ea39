#include "lib/application_command_handlers.h"

#include "imap_service/migration/run_migration_command.h"
#include "imap_service/session/browse_commands.h"
#include "imap_service/session/oauth_commands.h"

namespace corvane {

CommandHandlers application_command_handlers() {
  CommandHandlers h = built_in_command_handlers();
  // Each subsystem wires its command bodies in here, one line per command,
  // and links its library to corvane_command_handlers.
  h.exchange_oauth_token = session::exchange_oauth_token_command;
  h.login_imap = session::login_imap_command;
  h.fetch_emails = session::fetch_emails_command;
  h.fetch_email_details = session::fetch_email_details_command;
  h.get_attachment_preview = session::get_attachment_preview_command;
  h.download_attachment = session::download_attachment_command;
  h.run_migration = migration::run_migration_command;
  return h;
}

}  // namespace corvane
