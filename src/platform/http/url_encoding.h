#pragma once
// Percent-encoding of URL parts and form bodies.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::http {

// One form field; a form keeps its fields in the order they were added.
using FormField = std::pair<std::string, std::string>;
using FormFields = std::vector<FormField>;

// Encodes text as one path segment: A-Z, a-z, 0-9 and "-._~" stay, every
// other byte becomes "%" and two upper-case hex digits ("/" included). The
// whole texts "." and ".." are escaped too, so they stay one segment.
std::string percent_encode_segment(std::string_view text);

// application/x-www-form-urlencoded: "key=value" pairs joined by "&", with
// A-Z, a-z, 0-9 and "*-._" kept, a space as "+", every other byte as %XX.
std::string form_urlencode(const FormFields& fields);

// Reverses form_urlencode ("+" is a space); a malformed "%" stays as it is.
FormFields form_urldecode(std::string_view body);

// The URL followed by "?" (or "&" when it already has a query) and the
// form-encoded fields; the URL alone when there are none.
std::string with_query(std::string url, const FormFields& fields);

}  // namespace corvane::http
