#pragma once
// Rows of the commands whose subsystems are not built yet: their arguments
// are read as the table says, then they answer "{name} is not available in
// this build". A subsystem that builds them deletes its function here and
// registers the rows in its own folder instead.
#include "lib/command_table.h"

namespace corvane {

// add_scheduled_job, remove_scheduled_job, get_scheduled_jobs.
void register_pending_schedule_commands(CommandTable& table);

}  // namespace corvane
