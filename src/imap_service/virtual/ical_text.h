#pragma once
// Text helpers for iCalendar and vCard lines.
#include <chrono>
#include <string>
#include <string_view>

namespace corvane::virtual_folders {

// A TEXT property value: backslash, ";" and "," gain a backslash, a line
// feed becomes backslash and "n", a carriage return and every other control
// character but the tab is dropped (no content line may hold one).
std::string ical_escape(std::string_view text);

// A value written without escaping (an id, an address): carriage returns,
// line feeds and the other control characters but the tab are dropped, so
// the value cannot start a line of its own.
std::string single_line(std::string_view text);

// The text's CR LF lines folded as RFC 5545 and RFC 2425 ask: a line longer
// than 75 octets goes on after CR LF and a space, never inside a UTF-8
// sequence.
std::string folded_lines(std::string_view text);

// A provider's date or date-time text in the UTC basic form
// "YYYYMMDDTHHMMSSZ". Its digits are read in order: 14 or more give date and
// time (fractions ignored), 12 or 13 date, hours and minutes, 8 to 11 the
// date at midnight; a trailing "Z", "+hh:mm", "-hh:mm", "+hhmm" or "-hhmm"
// after the time is applied. Fewer than 8 digits give `now`.
std::string ical_datetime(std::string_view text, std::chrono::system_clock::time_point now);
std::string ical_datetime(std::string_view text);

// The date of a provider's date or date-time text as "YYYYMMDD": its first
// eight digits as written (no offset applied: an all-day event keeps its
// day), or the UTC date of `now` when it has fewer.
std::string ical_date(std::string_view text, std::chrono::system_clock::time_point now);
// The day after a "YYYYMMDD" date; the date itself when it is no calendar
// date.
std::string next_day(std::string_view date);

// A time in the UTC basic form, to the second.
std::string utc_basic(std::chrono::system_clock::time_point t);

}  // namespace corvane::virtual_folders
