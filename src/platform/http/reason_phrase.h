#pragma once
// Reason phrases of HTTP status codes.
#include <string>
#include <string_view>

namespace corvane::http {

// The standard reason phrase of a status code ("Unauthorized" for 401), or an
// empty view for a code that has none.
std::string_view reason_phrase(int status);

// The status as its number, a space and its reason phrase ("401 Unauthorized");
// "<unknown status code>" stands in for a missing phrase.
std::string status_with_reason(int status);

}  // namespace corvane::http
