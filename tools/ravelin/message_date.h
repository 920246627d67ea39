#pragma once
// A message's Date written out in the forms the export files use.
#include <cstdint>
#include <string>

#include "platform/mime/mime_message.h"

namespace ravelin {

using MessageDate = corvane::mime::MessageDate;

// The date's wall-clock time in the zone it was written in, in strftime's
// format.
std::string own_zone_time(const MessageDate& d, const char* format);
// The date's zone as "+hh", separator, "mm"; "-" west of UTC.
std::string zone_offset(const MessageDate& d, const char* separator);

// "YYYY-MM-DD" in the date's own zone.
std::string calendar_date(const MessageDate& d);
// "Www Mmm dd hh:mm:ss yyyy" in UTC, as mbox From_ lines have it.
std::string asctime_utc(std::int64_t unix_seconds);

}  // namespace ravelin
