#pragma once
// The scheduler's error names. They travel unchanged as error texts to the
// callers (the job commands answer them to the pages).
#include <string_view>

namespace corvane::cron {

// An expression outside the accepted form.
inline constexpr std::string_view kParseSchedule = "ParseSchedule";
// An entry the scheduler refuses (it has been shut down).
inline constexpr std::string_view kCantAdd = "CantAdd";
// A scheduler that cannot be created.
inline constexpr std::string_view kCantInit = "CantInit";
// A scheduler that cannot be started (its clock thread does not start, or
// it was shut down already).
inline constexpr std::string_view kStartScheduler = "StartScheduler";

}  // namespace corvane::cron
