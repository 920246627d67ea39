#include "lib/application_command_handlers.h"

#include "imap_service/session/oauth_commands.h"

namespace corvane {

CommandHandlers application_command_handlers() {
  CommandHandlers h = built_in_command_handlers();
  // Each subsystem wires its command bodies in here, one line per command,
  // and links its library to corvane_command_handlers.
  h.exchange_oauth_token = session::exchange_oauth_token_command;
  return h;
}

}  // namespace corvane
