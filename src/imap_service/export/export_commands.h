#pragma once
// The export commands' rows of the command table.
#include "app_context/command_table.h"

namespace corvane::exporting {

// run_export and detect_thunderbird_path (tasks).
void register_export_commands(CommandTable& table);

}  // namespace corvane::exporting
