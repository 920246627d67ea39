/*
 * Turns a date-time of fixed width into UTC seconds. The fields are read at their fixed columns,
 * then separators and ranges are checked together, and the calendar types of std::chrono count the
 * days; a part that does not fit gives nothing.
 */
#include "imap_service/export/message_state.h"

#include <array>
#include <chrono>

namespace corvane::exporting {
namespace {

std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> parse_internal_date(std::string_view text) {
  // dd-Mon-yyyy hh:mm:ss +zzzz, 26 characters.
  if (text.size() != 26) return std::nullopt;
  // The blank is cut off because digits refuses anything but 0 to 9: " 7-Jul-1996" gives the day
  // text "7".
  const std::string_view day_text = text[0] == ' ' ? text.substr(1, 1) : text.substr(0, 2);
  auto day = digits(day_text, 0, day_text.size());
  static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  unsigned month = 0;
  while (month < months.size() && months[month] != text.substr(3, 3)) ++month;
  auto year = digits(text, 7, 4), hour = digits(text, 12, 2), minute = digits(text, 15, 2),
       second = digits(text, 18, 2), zone_hours = digits(text, 22, 2), zone_minutes = digits(text, 24, 2);
  // A second of 60 passes, as in a leap second, and counts on into the next minute.
  if (!day || month == months.size() || !year || !hour || !minute || !second || !zone_hours || !zone_minutes ||
      text[2] != '-' || text[6] != '-' || text[11] != ' ' || text[14] != ':' || text[17] != ':' || text[20] != ' ' ||
      (text[21] != '+' && text[21] != '-') || *hour > 23 || *minute > 59 || *second > 60 || *zone_minutes > 59)
    return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(month + 1), std::chrono::day(*day)};
  // Catches a day the month does not have, such as 31-Feb.
  if (!date.ok()) return std::nullopt;
  // The offset is signed and then subtracted: 02:44:25 -0700 gives -25200, so 7 hours are added
  // and the result is 09:44:25 UTC.
  const std::int64_t offset = (*zone_hours * 60 + *zone_minutes) * 60 * (text[21] == '-' ? -1 : 1);
  return sys_days(date).time_since_epoch().count() * 86400LL + *hour * 3600 + *minute * 60 + *second - offset;
}

}  // namespace corvane::exporting
