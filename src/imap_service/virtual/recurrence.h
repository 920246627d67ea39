#pragma once
// How the providers say that an event recurs, as RFC 5545 content lines:
// Google's recurrence lines as it gives them, Graph's pattern and range and
// Zoho's rule as an RRULE, and the days of the occurrences Graph lists as
// cancelled.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace corvane::virtual_folders {

// Google's "recurrence": its RRULE, EXRULE, RDATE and EXDATE lines.
std::vector<std::string> google_recurrence(const nlohmann::json* lines);

// Graph's "recurrence" ({"pattern":…,"range":…}) as an RRULE line; none for
// an event without one or of a pattern type it does not know. An end date
// is the last day: UNTIL that date for an all-day event, else its last
// second in UTC.
std::vector<std::string> graph_recurrence(const nlohmann::json* recurrence, bool all_day);

// The days of Graph's "cancelledOccurrences" ("OID.{series}.2024-03-12").
std::vector<std::string> graph_cancelled_days(const nlohmann::json* occurrences);

// Zoho's "rrule" as an RRULE line (with or without its "RRULE:"), and its
// "exdate" (a list or a comma-separated text of dates or date-times) as
// EXDATE lines in the UTC form.
std::vector<std::string> zoho_recurrence(const nlohmann::json* event, bool all_day);

}  // namespace corvane::virtual_folders
