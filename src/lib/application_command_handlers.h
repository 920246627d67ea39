#pragma once
// Every command body of the application, as the shell and corvane-cli
// install them in the dispatcher.
#include "lib/command_handlers.h"

namespace corvane {

CommandHandlers application_command_handlers();

}  // namespace corvane
