#pragma once
// The search that chooses a run's messages: one criteria text per run, built
// from its filters, and the per-folder delta clause that narrows a folder's
// search to mail dated on or after the day of its last sync.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/imap/search_criteria.h"
#include "records/filter_settings.h"
#include "records/sync_time.h"

namespace corvane::runs {

using records::FilterSettings;

// "ALL", then SINCE / BEFORE (when the date filter is on and the date parses),
// then FROM / TO / SUBJECT, each with the trimmed search text as a string
// value (CR, LF and NUL removed).
imap::SearchCriteria build_search_criteria(const FilterSettings& filters);

// "SINCE " and the UTC calendar day of the last sync in the IMAP date form.
std::string delta_clause(records::SyncTime last_sync);

// The IMAP date form "%d-%b-%Y" with English month names, e.g. "05-Jan-2024".
std::string imap_date(std::chrono::year_month_day day);

// Parses a "%Y-%m-%d" date; nothing for another layout or an impossible day.
std::optional<std::chrono::year_month_day> parse_filter_date(std::string_view text);

// Removes leading and trailing Unicode white space from UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);


}  // namespace corvane::runs
