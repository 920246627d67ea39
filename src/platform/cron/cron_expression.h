#pragma once
// Cron expressions of six or seven fields, seconds first:
//
//   second minute hour day-of-month month day-of-week [year]
//
// Each field is "*", a value, a range "a-b", a step "x/n" (x being "*", a
// value or a range; a single value steps up to the field's maximum), or a
// comma-separated list of these. Day of month and day of week also take "?"
// (any). Months and days of the week take English names, matched after
// lower-casing; days of the week are numbered 1 (Sunday) to 7 (Saturday).
// Instead of the fields one of "@yearly", "@monthly", "@weekly", "@daily"
// or "@hourly" (lower case only). Anything else fails with "ParseSchedule".
#include <bitset>
#include <string_view>

#include "platform/result.h"

namespace corvane::cron {

inline constexpr int kFirstYear = 1970;
inline constexpr int kLastYear = 2100;

struct CronSchedule {
  std::bitset<60> seconds;
  std::bitset<60> minutes;
  std::bitset<24> hours;
  std::bitset<32> days_of_month;  // bits 1..31
  std::bitset<13> months;         // bits 1..12
  std::bitset<8> days_of_week;    // bits 1..7, 1 = Sunday
  std::bitset<kLastYear - kFirstYear + 1> years;  // bit 0 = 1970
  // When both day fields are restricted a day must match both.

  // The hour field is "*" or a step: the job runs through the hours, so it
  // fires in every real hour, also in the hour that the change back from
  // summer time repeats. A job at fixed hours fires once per wall-clock time
  // (see next_fire.h).
  bool repeating_hours = false;

  bool operator==(const CronSchedule&) const = default;
};

Result<CronSchedule> parse_cron_expression(std::string_view text);

}  // namespace corvane::cron
