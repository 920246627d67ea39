#pragma once
// The scheduled jobs' rows of the command table: add_scheduled_job,
// remove_scheduled_job, get_scheduled_jobs.
#include "app_context/command_table.h"

namespace corvane {

void register_schedule_commands(CommandTable& table);

}  // namespace corvane
