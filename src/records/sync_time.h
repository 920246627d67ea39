#pragma once
// The UTC instants of the sync history and their RFC 3339 texts.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace corvane::records {

using SyncTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]Z": the fraction left out when
// zero, else 3, 6 or 9 digits, whichever holds it exactly.
std::string format_rfc3339_utc(SyncTime t);

// An RFC 3339 date and time with "Z" or a numeric offset (a space or a lower
// case "t" as separator and a lower case "z" are read too), converted to UTC.
Result<SyncTime> parse_rfc3339(std::string_view text);

}  // namespace corvane::records
