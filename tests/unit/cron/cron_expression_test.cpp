/*
 * Checks parse_cron_expression by table: the values each accepted form gives, the equality of
 * different spellings and the refusal of malformed text. values() turns one field of a parsed
 * schedule from bits into a sorted list of numbers, and span() builds the long expected lists. The
 * tables fix the form as six fields from seconds to day of week, an optional seventh for the year,
 * or one of a few shorthands.
 */
#include "platform/cron/cron_expression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::cron {
namespace {

// Listed in the order the fields have in an expression, so the number printed on a failure is the
// field's position counted from 0.
enum Field { Second, Minute, Hour, DayOfMonth, Month, DayOfWeek, Year };

std::vector<int> values(const CronSchedule& s, Field f) {
  std::vector<int> out;
  // Takes any of the field bit sets, since they may differ in size. Bits are visited from low to
  // high, which is why an expected list must be in rising order whatever order the expression
  // used.
  auto collect = [&out](const auto& bits, int offset) {
    for (std::size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) out.push_back(static_cast<int>(i) + offset);
  };
  switch (f) {
    case Second: collect(s.seconds, 0); break;
    case Minute: collect(s.minutes, 0); break;
    case Hour: collect(s.hours, 0); break;
    // Days and months count from 1 but are stored at their own number, so the offset stays 0 and
    // bit 0 stays clear.
    case DayOfMonth: collect(s.days_of_month, 0); break;
    case Month: collect(s.months, 0); break;
    case DayOfWeek: collect(s.days_of_week, 0); break;
    // Years are stored relative to kFirstYear, so it is added back: 2030 is the bit at 2030 -
    // kFirstYear.
    case Year: collect(s.years, kFirstYear); break;
  }
  return out;
}

// Both ends are included when the step lands on them. The step must be positive, or the loop would
// not end; a start past the end gives an empty list.
std::vector<int> span(int from, int to, int step = 1) {
  std::vector<int> out;
  for (int v = from; v <= to; v += step) out.push_back(v);
  return out;
}

// Looks at one field of one expression, so an expression is repeated in the table to check several
// of its fields.
struct FieldCase {
  const char* expression;
  Field field;
  std::vector<int> expected;
};

TEST(CronExpression, EveryFieldFormGivesItsValues) {
  const FieldCase cases[] = {
      {"0 30 14 * * *", Second, {0}},
      {"0 30 14 * * *", Minute, {30}},
      {"0 30 14 * * *", Hour, {14}},
      {"0 30 14 * * *", DayOfMonth, span(1, 31)},
      {"0 30 14 * * *", DayOfWeek, span(1, 7)},
      {"0 30 14 * * *", Year, span(1970, 2100)},
      {"0 0 9-17 * * *", Hour, span(9, 17)},
      {"0 0,15,45 * * * *", Minute, {0, 15, 45}},
      {"*/15 * * * * *", Second, {0, 15, 30, 45}},
      {"5/20 * * * * *", Second, {5, 25, 45}},
      {"0 10-40/10 * * * *", Minute, {10, 20, 30, 40}},
      {"0 1,10-12,*/30 * * * *", Minute, {0, 1, 10, 11, 12, 30}},
      {"0 0 0 */10 * *", DayOfMonth, {1, 11, 21, 31}},
      {"0 0 0 ? * 2", DayOfMonth, span(1, 31)},
      {"0 0 0 * * ?", DayOfWeek, span(1, 7)},
      {"0 0 0 1 */4 *", Month, {1, 5, 9}},
      {"0 0 0 1 1 * 2030", Year, {2030}},
      {"0 0 0 1 1 * 2030-2032,2100", Year, {2030, 2031, 2032, 2100}},
      {"0 0 0 1 1 * 1970/50", Year, {1970, 2020, 2070}},
      {"59 59 23 31 12 7", Second, {59}},
      {"0 0 0 * * */2", DayOfWeek, {1, 3, 5, 7}},
      {"0 0 0 * * 05", DayOfWeek, {5}},
      {"  0\t30 14 * *   *  ", Minute, {30}},  // any white space separates
      // Names, matched after lower-casing.
      {"0 0 9 * * MON", DayOfWeek, {2}},
      {"0 0 9 * * monday", DayOfWeek, {2}},
      {"0 0 9 * * Sun,sat", DayOfWeek, {1, 7}},
      {"0 0 9 * * tues,THURS", DayOfWeek, {3, 5}},
      {"0 0 9 * * mon-fri", DayOfWeek, span(2, 6)},
      {"0 0 9 * * sunday-Wednesday", DayOfWeek, span(1, 4)},
      {"0 0 9 * JAN *", Month, {1}},
      {"0 0 9 * may,june,September *", Month, {5, 6, 9}},
      {"0 0 9 * mar-may *", Month, {3, 4, 5}},
      {"0 0 9 * jan/3 *", Month, {1, 4, 7, 10}},
      // Shorthands.
      {"@yearly", Month, {1}},
      {"@yearly", DayOfMonth, {1}},
      {"@monthly", DayOfMonth, {1}},
      {"@monthly", Month, span(1, 12)},
      {"@weekly", DayOfWeek, {1}},
      {"@daily", Hour, {0}},
      {"@daily", DayOfWeek, span(1, 7)},
      {"@hourly", Hour, span(0, 23)},
      {"@hourly", Minute, {0}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_cron_expression(c.expression);
    // Fatal, because the next line reads the parsed value.
    ASSERT_TRUE(parsed.ok()) << c.expression;
    EXPECT_EQ(values(*parsed, c.field), c.expected) << c.expression << " field " << c.field;
  }
}

TEST(CronExpression, SpellingsOfOneScheduleAreEqual) {
  const std::vector<std::vector<const char*>> groups = {
      {"0 0 9 * * 2", "0 0 9 * * MON", "0 0 9 * * monday", "0 0 9 ? * Mon"},
      {"@daily", "0 0 0 * * *", "0 0 0 * * * *", "0 0 0 ? * ?"},
      {"@weekly", "0 0 0 * * 1", "0 0 0 * * sun"},
      {"0 0 0 1 1 *", "@yearly", "0 0 0 1 jan *", "0 0 0 1 January *"},
      {"*/30 * * * * *", "0,30 * * * * *", "0-59/30 * * * * *", "0/30 * * * * *"},
  };
  for (const auto& group : groups) {
    auto first = parse_cron_expression(group[0]);
    ASSERT_TRUE(first.ok()) << group[0];
    for (const char* other : group) {
      auto parsed = parse_cron_expression(other);
      ASSERT_TRUE(parsed.ok()) << other;
      EXPECT_EQ(*parsed, *first) << group[0] << " vs " << other;
    }
  }
}

TEST(CronExpression, RejectsEverythingOutsideTheFormWithParseSchedule) {
  // Ranges are probed one step outside their ends, such as 60 for seconds, 24 for hours and 1969
  // or 2101 for years. The last text has the value 1, which is in range, so it is refused for its
  // length; the accepted "05" above shows that a leading zero alone is no error. A single bad item
  // spoils a whole list, as in "1,".
  const char* rejected[] = {
      "",
      "   ",
      "30 14 * * *",            // five fields
      "0 0 0 1 1 * 2030 x",     // eight fields
      "0 0 0 * * 0",            // Sunday is 1, not 0
      "0 0 0 0 * *",            // no day 0
      "0 0 0 * 0 *",            // no month 0
      "60 * * * * *",
      "* 60 * * * *",
      "* * 24 * * *",
      "* * * 32 * *",
      "* * * * 13 *",
      "* * * * * 8",
      "0 0 0 1 1 * 1969",
      "0 0 0 1 1 * 2101",
      "*/0 * * * * *",          // step 0
      "0/0 * * * * *",
      "*/ * * * * *",
      "/5 * * * * *",
      "10-5 * * * * *",         // backwards range
      "1-2-3 * * * * *",
      "- * * * * *",
      "1, * * * * *",           // empty list item
      ",1 * * * * *",
      "a * * * * *",
      "-1 * * * * *",
      "+1 * * * * *",
      "1.5 * * * * *",
      "0 0 9 * * mo",           // unknown names
      "0 0 9 * * mondays",
      "0 0 9 * * monday-",
      "0 0 9 * mon *",          // a day name in the month field
      "0 0 9 * * jan",          // a month name in the day field
      "0 0 9 mon * *",          // names only where the field has them
      "? * * * * *",            // "?" only in the day fields
      "0 0 0 ?/2 * *",
      "0 0 0 ?,1 * *",
      "0 0 0 1 ? *",
      "@DAILY",                 // shorthands in lower case only
      "@Daily",
      "@annually",
      "@reboot",
      "@daily 0",
      "L * * * * *",
      "0 0 0 L * *",
      "0 0 0 * * 2#1",
      "00000000001 * * * * *",  // no endless numbers
  };
  for (const char* text : rejected) {
    auto parsed = parse_cron_expression(text);
    ASSERT_FALSE(parsed.ok()) << "accepted: '" << text << "'";
    EXPECT_EQ(parsed.error(), "ParseSchedule") << text;
  }
}

}  // namespace
}  // namespace corvane::cron
