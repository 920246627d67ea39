#include "platform/cron/next_fire.h"

namespace corvane::cron {
namespace {

struct WallClock {
  int year, month, day, hour, minute, second;

  bool operator==(const WallClock&) const = default;
};

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// 1 = Sunday ... 7 = Saturday, for a date of the proleptic Gregorian calendar.
int day_of_week(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = static_cast<long>(era) * 146097 + doe - 719468;  // since 1970-01-01, a Thursday
  return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

WallClock wall_clock_of(const std::tm& t) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// The earliest instant after `after` whose local wall-clock time is w; none
// when w does not exist in the zone (skipped by a change to summer time) or
// its only occurrences are not after `after`.
std::optional<std::time_t> instant_of(const WallClock& w, std::time_t after) {
  std::optional<std::time_t> best;
  for (int dst : {1, 0}) {
    std::tm t{};
    t.tm_year = w.year - 1900;
    t.tm_mon = w.month - 1;
    t.tm_mday = w.day;
    t.tm_hour = w.hour;
    t.tm_min = w.minute;
    t.tm_sec = w.second;
    t.tm_isdst = dst;
    const std::time_t r = std::mktime(&t);
    if (r == static_cast<std::time_t>(-1)) continue;
    std::tm check{};
    if (localtime_r(&r, &check) == nullptr || wall_clock_of(check) != w) continue;
    if (r > after && (!best || r < *best)) best = r;
  }
  return best;
}

enum class Unit { Year, Month, Day, Hour, Minute, Second };

// Moves w to the start of the next unit (the smaller units at their first
// value), carrying into the larger units.
void advance(WallClock& w, Unit unit) {
  switch (unit) {
    case Unit::Second:
      if (++w.second < 60) return;
      [[fallthrough]];
    case Unit::Minute:
      w.second = 0;
      if (++w.minute < 60) return;
      [[fallthrough]];
    case Unit::Hour:
      w.second = w.minute = 0;
      if (++w.hour < 24) return;
      [[fallthrough]];
    case Unit::Day:
      w.second = w.minute = w.hour = 0;
      if (++w.day <= days_in_month(w.year, w.month)) return;
      [[fallthrough]];
    case Unit::Month:
      w.second = w.minute = w.hour = 0;
      w.day = 1;
      if (++w.month <= 12) return;
      [[fallthrough]];
    case Unit::Year:
      w.second = w.minute = w.hour = 0;
      w.day = w.month = 1;
      ++w.year;
  }
}

}  // namespace

std::optional<std::time_t> next_fire_after(const CronSchedule& s, std::time_t after) {
  std::tm now{};
  if (localtime_r(&after, &now) == nullptr) return std::nullopt;
  WallClock w = wall_clock_of(now);
  if (w.year < kFirstYear) w = {kFirstYear, 1, 1, 0, 0, 0};
  else advance(w, Unit::Second);

  while (w.year <= kLastYear) {
    if (!s.years[w.year - kFirstYear]) {
      advance(w, Unit::Year);
    } else if (!s.months[w.month]) {
      advance(w, Unit::Month);
    } else if (!s.days_of_month[w.day] || !s.days_of_week[day_of_week(w.year, w.month, w.day)]) {
      advance(w, Unit::Day);
    } else if (!s.hours[w.hour]) {
      advance(w, Unit::Hour);
    } else if (!s.minutes[w.minute]) {
      advance(w, Unit::Minute);
    } else if (!s.seconds[w.second]) {
      advance(w, Unit::Second);
    } else {
      if (auto t = instant_of(w, after)) return t;
      advance(w, Unit::Second);
    }
  }
  return std::nullopt;
}

}  // namespace corvane::cron
