/*
 * Checks next_fire_after and due_time_name across daylight saving changes and calendar edge cases.
 * Rows give their instants in UTC, while the schedule is read in local time, so the process-wide
 * zone must be set with use_zone before anything is computed. firings() then walks forward,
 * feeding each result back in as the next start and keeping the original start as the time the job
 * was made. Zone rows run once with the POSIX rule and, where the zone database has it, again by
 * name.
 */
#include "platform/cron/next_fire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::cron {
namespace {

// POSIX zone rules, so the tests need no zone database.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";  // 2026: Mar 29 and Oct 25, at 01:00 UTC
// The sign in a POSIX rule is the reverse of the usual one: EST5 is five hours behind UTC and
// CET-1 one hour ahead. M3.2.0 is the second Sunday in March and M11.1.0 the first in November,
// both at 02:00 local time as no hour is given; Berlin's "/3" sets 03:00 instead.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";     // 2026: Mar 8 (07:00 UTC), Nov 1 (06:00 UTC)
constexpr const char* kUtc = "UTC0";

// The setting holds for the whole process until the next call, so each test picks its zone itself
// and does not rely on the one before.
void use_zone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

std::time_t utc(const std::string& text) {  // "2026-03-28 12:00:00"
  std::tm t{};
  ::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &t);
  // timegm reads the fields as UTC whatever TZ says; mktime would shift them by the zone under
  // test.
  return ::timegm(&t);
}

std::string utc_text(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  // The text takes 19 characters and its terminator, so it fits with room to spare.
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
  return out;
}

// The next firings after `from`, as UTC texts.
std::vector<std::string> firings(const char* expression, const std::string& from, std::size_t count) {
  auto schedule = parse_cron_expression(expression);
  // Not fatal, since gtest's ASSERT macros need a function that returns void; the check below
  // keeps a failed parse from being read.
  EXPECT_TRUE(schedule.ok()) << expression;
  std::vector<std::string> out;
  if (!schedule) return out;
  // Stays fixed while t moves on, because the result depends on both. In Berlin on 25 October a
  // job made at 00:10 UTC fires at 00:30 and then not again until the next day, but one made at
  // 00:40 fires at 01:30, the second 02:30 of that night.
  const std::time_t made = utc(from);
  std::time_t t = made;
  while (out.size() < count) {
    auto next = next_fire_after(*schedule, t, made);
    // The schedule has no further time, so the list stays shorter than count.
    if (!next) break;
    out.push_back(utc_text(*next));
    t = *next;
  }
  return out;
}

// The length of expected_utc also decides how many firings are asked for, so a row says nothing
// about what follows its last time.
struct Case {
  const char* zone;
  const char* expression;
  const char* from_utc;
  std::vector<std::string> expected_utc;
  const char* why;
};

// A zone as a POSIX rule and, where the zone database is installed, by name.
struct Zone {
  const char* rule;
  const char* name;
};
constexpr Zone kZones[] = {{kBerlin, "Europe/Berlin"}, {kNewYork, "America/New_York"}};

// Compares the pointers, not the text, so the caller has to pass the very constant that kZones
// holds. The rule always comes first. The name is added only if its file exists, as a C library
// may quietly treat an unknown zone as UTC and the row would then fail for the wrong reason.
std::vector<const char*> spellings_of(const char* rule) {
  std::vector<const char*> out{rule};
  for (const Zone& z : kZones)
    if (z.rule == rule && std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / z.name))
      out.push_back(z.name);
  return out;
}

// Two kinds of job are told apart. One with fixed hours fires once for each local time: a time
// skipped in spring moves to the instant of the change, and a time repeated in autumn is not run
// twice. One that runs through all hours follows real time, so it makes up nothing in spring and
// fires in both passes in autumn. The start matters too: a time whose first pass was over when the
// job was made still gets its second pass.
TEST(NextFire, LocalTimeAcrossBothDaylightSavingChangesInTwoZones) {
  const Case cases[] = {
      // Berlin, change to summer time: 02:00-02:59 does not exist on 29 March
      // (01:00 UTC is 03:00 CEST).
      {kBerlin, "0 30 2 * * *", "2026-03-28 12:00:00", {"2026-03-29 01:00:00", "2026-03-30 00:30:00"},
       "a skipped fixed time fires right after the change"},
      {kBerlin, "0 0,30 2 * * *", "2026-03-28 12:00:00", {"2026-03-29 01:00:00", "2026-03-30 00:00:00"},
       "two skipped times of one job fire once"},
      {kBerlin, "0 30 2 * * *", "2026-03-29 01:10:00", {"2026-03-30 00:30:00"},
       "started after the change: nothing is made up"},
      {kBerlin, "0 0 * * * *", "2026-03-28 23:30:00",
       {"2026-03-29 00:00:00", "2026-03-29 01:00:00", "2026-03-29 02:00:00"}, "hourly: 01:00 CET, then 03:00 CEST"},
      {kBerlin, "0 */30 * * * *", "2026-03-29 00:00:00",
       {"2026-03-29 00:30:00", "2026-03-29 01:00:00", "2026-03-29 01:30:00"},
       "a step through the hours keeps its real interval and makes nothing up"},
      {kBerlin, "0 30 14 * * *", "2026-03-28 00:00:00", {"2026-03-28 13:30:00", "2026-03-29 12:30:00"},
       "the same wall-clock time, one hour earlier in UTC"},
      // Berlin, change back: 02:00-02:59 happens twice on 25 October (00:00
      // UTC is 02:00 CEST, 01:00 UTC is 02:00 CET).
      {kBerlin, "0 30 2 * * *", "2026-10-24 12:00:00", {"2026-10-25 00:30:00", "2026-10-26 01:30:00"},
       "a repeated fixed time fires once, at its first occurrence"},
      {kBerlin, "0 30 2 * * *", "2026-10-25 00:10:00", {"2026-10-25 00:30:00", "2026-10-26 01:30:00"},
       "started in the first pass before the time: once, at its first occurrence"},
      {kBerlin, "0 30 2 * * *", "2026-10-25 00:40:00", {"2026-10-25 01:30:00", "2026-10-26 01:30:00"},
       "started in the first pass after the time: it fires once, in the second pass"},
      {kBerlin, "0 30 2 * * *", "2026-10-25 01:10:00", {"2026-10-25 01:30:00", "2026-10-26 01:30:00"},
       "started in the second pass before the time: the missed first pass is made up once"},
      {kBerlin, "0 30 2 * * *", "2026-10-25 01:40:00", {"2026-10-26 01:30:00"},
       "started after both passes of the time: nothing is made up"},
      {kBerlin, "0 0,45 2 * * *", "2026-10-25 00:50:00",
       {"2026-10-25 01:00:00", "2026-10-25 01:45:00", "2026-10-26 01:00:00"},
       "started after both first-pass times: each fires once, in the second pass"},
      {kBerlin, "0 0 * * * *", "2026-10-24 23:30:00",
       {"2026-10-25 00:00:00", "2026-10-25 01:00:00", "2026-10-25 02:00:00", "2026-10-25 03:00:00"},
       "hourly: 02:00 CEST and 02:00 CET, every real hour"},
      {kBerlin, "0 */20 * * * *", "2026-10-25 00:30:00",
       {"2026-10-25 00:40:00", "2026-10-25 01:00:00", "2026-10-25 01:20:00", "2026-10-25 01:40:00",
        "2026-10-25 02:00:00"},
       "a step through the hours keeps its real interval through the repeated hour"},
      {kBerlin, "0 0 9 * * MON", "2026-10-18 00:00:00", {"2026-10-19 07:00:00", "2026-10-26 08:00:00"},
       "weekly across the change back"},
      // New York, change to summer time on 8 March (07:00 UTC is 03:00 EDT).
      {kNewYork, "0 30 2 * * *", "2026-03-07 12:00:00", {"2026-03-08 07:00:00", "2026-03-09 06:30:00"},
       "a skipped fixed time fires right after the change"},
      {kNewYork, "0 */30 1-3 8 3 *", "2026-03-08 05:00:00",
       {"2026-03-08 06:00:00", "2026-03-08 06:30:00", "2026-03-08 07:00:00", "2026-03-08 07:30:00"},
       "01:00, 01:30 EST; the skipped 02:00 and 02:30 once with 03:00 EDT; 03:30"},
      {kNewYork, "0 30 * * * *", "2026-03-08 06:00:00", {"2026-03-08 06:30:00", "2026-03-08 07:30:00"},
       "hourly at half past: 01:30 EST, then 03:30 EDT"},
      {kNewYork, "0 0 9 * * 2", "2026-03-01 00:00:00", {"2026-03-02 14:00:00", "2026-03-09 13:00:00"},
       "Mondays at 09:00 local time"},
      // New York, change back on 1 November: 01:00-01:59 happens twice
      // (05:00 UTC is 01:00 EDT, 06:00 UTC is 01:00 EST).
      {kNewYork, "0 30 1 * * *", "2026-10-31 12:00:00", {"2026-11-01 05:30:00", "2026-11-02 06:30:00"},
       "a repeated fixed time fires once"},
      {kNewYork, "0 30 1 * * *", "2026-11-01 06:10:00", {"2026-11-01 06:30:00", "2026-11-02 06:30:00"},
       "started in the second pass before the time: the missed first pass is made up once"},
      {kNewYork, "0 */20 1 * * *", "2026-11-01 06:10:00",
       {"2026-11-01 06:20:00", "2026-11-01 06:40:00", "2026-11-02 06:00:00"},
       "started in the second pass: only the times still ahead in it are made up"},
      {kNewYork, "0 */20 1 * * *", "2026-11-01 04:50:00",
       {"2026-11-01 05:00:00", "2026-11-01 05:20:00", "2026-11-01 05:40:00", "2026-11-02 06:00:00"},
       "a fixed hour's minutes fire once each"},
      {kNewYork, "0 30 * * * *", "2026-11-01 04:00:00",
       {"2026-11-01 04:30:00", "2026-11-01 05:30:00", "2026-11-01 06:30:00", "2026-11-01 07:30:00"},
       "hourly at half past: 01:30 EDT and 01:30 EST"},
      {kNewYork, "0 30 * * * *", "2026-11-01 06:10:00", {"2026-11-01 06:30:00", "2026-11-01 07:30:00"},
       "started inside the repeated hour: the hourly job fires in it"},
      {kNewYork, "@hourly", "2026-11-01 04:30:00",
       {"2026-11-01 05:00:00", "2026-11-01 06:00:00", "2026-11-01 07:00:00"}, "@hourly: 01:00 twice"},
      {kNewYork, "@daily", "2026-10-31 12:00:00", {"2026-11-01 04:00:00", "2026-11-02 05:00:00"},
       "midnight, EDT then EST"},
  };
  for (const auto& c : cases) {
    for (const char* zone : spellings_of(c.zone)) {
      // Must come before firings(), which works in whatever zone is set at that moment.
      use_zone(zone);
      EXPECT_EQ(firings(c.expression, c.from_utc, c.expected_utc.size()), c.expected_utc)
          << zone << " " << c.expression << " from " << c.from_utc << ": " << c.why;
    }
  }
}

// A job with fixed hours gets the same name for both passes, so its one firing that night is
// called 02:30 whichever pass it falls in. A job through the hours fires in both, and the offset
// keeps its two names distinct.
TEST(NextFire, DueTimeNamesTellTheTwoPassesOfTheRepeatedHourApartOnlyForJobsThroughTheHours) {
  struct NameCase {
    const char* expression;
    const char* due_utc;
    const char* name;
  };
  // 00:30 UTC is 02:30 CEST, two hours ahead, and 01:30 UTC is 02:30 CET, one hour ahead; the
  // local clock reads the same in both.
  const NameCase cases[] = {
      {"0 30 2 * * *", "2026-10-25 00:30:00", "2026-10-25T02:30:00"},
      {"0 30 2 * * *", "2026-10-25 01:30:00", "2026-10-25T02:30:00"},
      {"0 30 * * * *", "2026-10-25 00:30:00", "2026-10-25T02:30:00+0200"},
      {"0 30 * * * *", "2026-10-25 01:30:00", "2026-10-25T02:30:00+0100"},
  };
  for (const char* zone : spellings_of(kBerlin)) {
    use_zone(zone);
    for (const auto& c : cases) {
      auto schedule = parse_cron_expression(c.expression);
      ASSERT_TRUE(schedule.ok());
      EXPECT_EQ(due_time_name(*schedule, utc(c.due_utc)), c.name) << zone << " " << c.expression << " " << c.due_utc;
    }
  }
}

// Runs in UTC, where no clock change can blur the date arithmetic.
TEST(NextFire, CalendarRules) {
  use_zone(kUtc);
  // Several starts match their own schedule, such as 31 January at midnight, and must not be
  // returned, since the search is strictly after the start. With Sunday as 1, the 6 in the day of
  // week means Friday, and 13 February and 13 March 2026 are both Fridays. The rows with no
  // expected time also show that the search ends: 30 February matches no date in any year, and
  // 2100 is the last year a schedule can name.
  const Case cases[] = {
      {kUtc, "0 59 23 15 * *", "2026-01-20 00:00:00", {"2026-02-15 23:59:00", "2026-03-15 23:59:00"}, "monthly"},
      {kUtc, "0 0 0 31 * *", "2026-01-31 00:00:00", {"2026-03-31 00:00:00", "2026-05-31 00:00:00"},
       "months without a 31st are passed over"},
      {kUtc, "0 0 0 29 2 *", "2026-01-01 00:00:00", {"2028-02-29 00:00:00", "2032-02-29 00:00:00"}, "leap days"},
      {kUtc, "0 0 0 29 2 * 2100", "2026-01-01 00:00:00", {}, "2100 is no leap year"},
      {kUtc, "0 0 0 30 2 *", "2026-01-01 00:00:00", {}, "30 February never comes"},
      {kUtc, "0 0 12 1 1 * 2030", "2026-06-01 00:00:00", {"2030-01-01 12:00:00"}, "not before its year"},
      {kUtc, "0 0 0 1 1 * 2020", "2026-06-01 00:00:00", {}, "a year that has passed"},
      {kUtc, "0 0 0 13 * 6", "2026-01-01 00:00:00", {"2026-02-13 00:00:00", "2026-03-13 00:00:00"},
       "both day fields must match: Friday the 13th"},
      {kUtc, "*/20 * * * * *", "2026-01-01 00:00:00", {"2026-01-01 00:00:20", "2026-01-01 00:00:40"},
       "strictly after the instant"},
      {kUtc, "0 0 0 * * *", "2026-12-31 23:59:59", {"2027-01-01 00:00:00"}, "over the end of a year"},
      {kUtc, "@yearly", "2026-01-01 00:00:00", {"2027-01-01 00:00:00"}, "yearly"},
      {kUtc, "@weekly", "2026-03-01 00:00:00", {"2026-03-08 00:00:00"}, "Sundays"},
  };
  for (const auto& c : cases) {
    // One more than expected when none is: a schedule that never fires gives none.
    std::size_t count = c.expected_utc.empty() ? 1 : c.expected_utc.size();
    EXPECT_EQ(firings(c.expression, c.from_utc, count), c.expected_utc) << c.expression << " from " << c.from_utc << ": " << c.why;
  }
}

}  // namespace
}  // namespace corvane::cron
