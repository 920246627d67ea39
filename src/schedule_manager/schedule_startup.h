#pragma once
// What the application's start-up needs of the scheduled jobs: one call that
// puts the stored jobs on the system clock, with firings on the task pool.
#include "app_context/app.h"
#include "platform/result.h"

namespace corvane {

// start_scheduled_jobs with the application's own clock and task pool.
Status start_app_scheduled_jobs(App& app);

}  // namespace corvane
