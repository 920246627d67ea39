#pragma once
// The shared run records that the application registers before any command
// can run: MigrationManager (Running, its reconnects told to the pages as
// "run-reconnect"), then ProgressManager (empty record).
#include "app_context/app.h"

namespace corvane {

void manage_run_records(App& app);

}  // namespace corvane
