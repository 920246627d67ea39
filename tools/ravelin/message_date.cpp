/*
 * Formats Unix times through gmtime_r and strftime, so the machine's own time zone plays no part.
 */
#include "message_date.h"

#include <cstdio>
#include <ctime>

namespace ravelin {
namespace {

std::string utc_time(std::int64_t unix_seconds, const char* format) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace

std::string own_zone_time(const MessageDate& d, const char* format) {
  // Shifting first makes the UTC breakdown show local time: 23:30 UTC at +60 minutes becomes 00:30
  // the next day.
  return utc_time(d.unix_seconds + std::int64_t{d.offset_minutes} * 60, format);
}

std::string zone_offset(const MessageDate& d, const char* separator) {
  // The sign is printed separately: -330 gives 5 and 30, so "-05:30" with a colon.
  int off = d.offset_minutes < 0 ? -d.offset_minutes : d.offset_minutes;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02d%s%02d", d.offset_minutes < 0 ? '-' : '+', off / 60, separator, off % 60);
  return zone;
}

std::string calendar_date(const MessageDate& d) { return own_zone_time(d, "%Y-%m-%d"); }

std::string asctime_utc(std::int64_t unix_seconds) { return utc_time(unix_seconds, "%a %b %e %H:%M:%S %Y"); }

}  // namespace ravelin
