#pragma once
// The application's one command table, assembled from every subsystem's
// registration entry point, as the shell and corvane-cli install it in the
// dispatcher.
#include "app_context/command_table.h"

namespace corvane {

CommandTable application_command_table();

}  // namespace corvane
