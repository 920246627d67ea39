#pragma once
// When a cron schedule fires next, matched against the local wall-clock time
// of the process's time zone (TZ decides it, as for localtime_r).
//
// The two nights a year when the clocks change follow common cron practice:
// - Change to summer time: a wall-clock time that the change skips does not
//   exist. A job at fixed hours (02:30 every night) fires once, right after
//   the change, instead; a job whose hour field is "*" or a step fires in
//   the real hours only (nothing is made up for the skipped hour).
// - Change back: a wall-clock time that the change repeats fires once for a
//   job at fixed hours, at its first occurrence; an entry made after that
//   first occurrence (a process started inside the repeated hour) fires it
//   at the second instead, so the night's run is not lost. A job whose hour
//   field is "*" or a step fires in both passes of the hour, as in every
//   other real hour.
#include <ctime>
#include <optional>
#include <string>

#include "platform/cron/cron_expression.h"

namespace corvane::cron {

// The first firing strictly after the instant `after` of an entry made at
// `made` (made <= after), or none when the schedule never fires again (a
// year range that has passed, a 30 February).
std::optional<std::time_t> next_fire_after(const CronSchedule& schedule, std::time_t after, std::time_t made);

// The name of a due time, the same in every process of the zone: its local
// wall-clock time ("2026-10-25T02:30:00") for a job at fixed hours, which
// fires once per wall-clock time, and that time with its UTC offset
// ("2026-10-25T02:30:00+0100") for one that runs through the hours and so
// fires in both passes of a repeated hour.
std::string due_time_name(const CronSchedule& schedule, std::time_t due);

}  // namespace corvane::cron
