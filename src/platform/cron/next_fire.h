#pragma once
// When a cron schedule fires next, matched against the local wall-clock time
// of the process's time zone (TZ decides it, as for localtime_r).
//
// A wall-clock time that a change to summer time skips does not exist and
// never fires; a wall-clock time that the change back repeats fires once,
// at its first occurrence (at its second only when the first lies before
// the instant given).
#include <ctime>
#include <optional>

#include "platform/cron/cron_expression.h"

namespace corvane::cron {

// The first firing strictly after the instant, or none when the schedule
// never fires again (a year range that has passed, a 30 February).
std::optional<std::time_t> next_fire_after(const CronSchedule& schedule, std::time_t after);

}  // namespace corvane::cron
