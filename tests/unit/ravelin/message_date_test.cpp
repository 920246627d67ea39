// A Date written out in its own zone, as the file names, records and pages
// of the export show it.
#include <gtest/gtest.h>

#include "message_date.h"

namespace ravelin {
namespace {

TEST(RavelinMessageDate, WrittenInTheZoneItCameIn) {
  struct Case {
    MessageDate date;
    const char* calendar;
    const char* minute;  // "%Y-%m-%d %H:%M"
    const char* zone;    // with ":" between hours and minutes
    const char* bare_zone;
  };
  const Case cases[] = {
      // 2024-01-03 04:30 UTC, written west of UTC on the day before.
      {{1704256200, -300}, "2024-01-02", "2024-01-02 23:30", "-05:00", "-0500"},
      // 2024-01-02 18:00 UTC, a half-hour zone east.
      {{1704218400, 330}, "2024-01-02", "2024-01-02 23:30", "+05:30", "+0530"},
      // Half an hour west, across the new year.
      {{1704068100, -210}, "2023-12-31", "2023-12-31 20:45", "-03:30", "-0330"},
      {{0, 0}, "1970-01-01", "1970-01-01 00:00", "+00:00", "+0000"},
      {{-86400, 840}, "1969-12-31", "1969-12-31 14:00", "+14:00", "+1400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minute);
    EXPECT_EQ(calendar_date(c.date), c.calendar);
    EXPECT_EQ(own_zone_time(c.date, "%Y-%m-%d %H:%M"), c.minute);
    EXPECT_EQ(zone_offset(c.date, ":"), c.zone);
    EXPECT_EQ(zone_offset(c.date, ""), c.bare_zone);
  }
}

TEST(RavelinMessageDate, MboxTimeIsUtcWhateverTheZone) {
  EXPECT_EQ(asctime_utc(1704256200), "Wed Jan  3 04:30:00 2024");
  EXPECT_EQ(asctime_utc(0), "Thu Jan  1 00:00:00 1970");
}

}  // namespace
}  // namespace ravelin
