#pragma once
// Text helpers for iCalendar and vCard lines. No line is folded.
#include <chrono>
#include <string>
#include <string_view>

namespace corvane::virtual_folders {

// A TEXT property value: backslash, ";" and "," gain a backslash, a line
// feed becomes backslash and "n", a carriage return is dropped.
std::string ical_escape(std::string_view text);

// A value written without escaping (an id, an address): carriage returns and
// line feeds are dropped, so the value cannot start a line of its own.
std::string single_line(std::string_view text);

// A provider's date or date-time text in the UTC basic form
// "YYYYMMDDTHHMMSSZ". Its digits are read in order: 14 or more give date and
// time (fractions ignored), 12 or 13 date, hours and minutes, 8 to 11 the
// date at midnight; a trailing "Z", "+hh:mm", "-hh:mm", "+hhmm" or "-hhmm"
// after the time is applied. Fewer than 8 digits give `now`.
std::string ical_datetime(std::string_view text, std::chrono::system_clock::time_point now);
std::string ical_datetime(std::string_view text);

// A time in the UTC basic form, to the second.
std::string utc_basic(std::chrono::system_clock::time_point t);

}  // namespace corvane::virtual_folders
