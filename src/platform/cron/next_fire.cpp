#include "platform/cron/next_fire.h"

#include <algorithm>
#include <vector>

namespace corvane::cron {
namespace {

struct WallClock {
  int year, month, day, hour, minute, second;

  auto operator<=>(const WallClock&) const = default;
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

std::optional<WallClock> wall_clock_at(std::time_t t) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return wall_clock_of(local);
}

// The zone's offset from UTC at the instant, in seconds.
std::optional<long> utc_offset_at(std::time_t t) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return local.tm_gmtoff;
}

std::tm tm_of(const WallClock& w, int dst) {
  std::tm t{};
  t.tm_year = w.year - 1900;
  t.tm_mon = w.month - 1;
  t.tm_mday = w.day;
  t.tm_hour = w.hour;
  t.tm_min = w.minute;
  t.tm_sec = w.second;
  t.tm_isdst = dst;
  return t;
}

// Every instant whose local wall-clock time is w, earliest first: none for
// a time that a change to summer time skips, two for one that the change
// back repeats.
std::vector<std::time_t> occurrences_of(const WallClock& w) {
  std::vector<std::time_t> out;
  for (int dst : {1, 0, -1}) {
    std::tm t = tm_of(w, dst);
    const std::time_t r = std::mktime(&t);
    if (r == static_cast<std::time_t>(-1) || wall_clock_at(r) != w) continue;
    if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  }
  std::sort(out.begin(), out.end());
  return out;
}

constexpr std::time_t kDay = 24 * 60 * 60;

// For a wall-clock time that a change to summer time skips: the instant of
// the change, the first whose wall-clock time is later than w.
std::optional<std::time_t> change_past(const WallClock& w) {
  std::tm t = tm_of(w, -1);
  const std::time_t guess = std::mktime(&t);
  if (guess == static_cast<std::time_t>(-1)) return std::nullopt;
  const auto later = [&w](std::time_t x) {
    auto c = wall_clock_at(x);
    return c && *c > w;
  };
  std::time_t before = guess - 2 * kDay, past = guess + 2 * kDay;
  if (later(before) || !later(past)) return std::nullopt;
  while (past - before > 1) {
    const std::time_t mid = before + (past - before) / 2;
    (later(mid) ? past : before) = mid;
  }
  return past;
}

// The instant within a day after `after` at which the wall clock turns back
// (the change from summer time), if there is one.
std::optional<std::time_t> turn_back_after(std::time_t after) {
  const auto offset = utc_offset_at(after);
  const auto day_later = utc_offset_at(after + kDay);
  if (!offset || !day_later || *day_later >= *offset) return std::nullopt;
  std::time_t before = after, past = after + kDay;
  while (past - before > 1) {
    const std::time_t mid = before + (past - before) / 2;
    const auto o = utc_offset_at(mid);
    (o && *o >= *offset ? before : past) = mid;
  }
  return past;
}

// The firing, after `after`, that the matching wall-clock time w gives an
// entry made at `made`.
std::optional<std::time_t> firing_at(const CronSchedule& s, const WallClock& w, std::time_t after, std::time_t made) {
  const std::vector<std::time_t> times = occurrences_of(w);
  if (times.empty()) {
    // Skipped by the change to summer time: a job at fixed hours is made up
    // right after the change; one that runs through the hours is not.
    if (s.repeating_hours) return std::nullopt;
    auto change = change_past(w);
    return change && *change > after ? change : std::nullopt;
  }
  // A time the change back repeats fires at each occurrence for a job that
  // runs through the hours. A job at fixed hours fires once per wall-clock
  // time: at the first occurrence, or at the second when the entry was made
  // only after the first had passed.
  for (std::time_t t : times) {
    if (t > after) return t;
    if (!s.repeating_hours && t > made) return std::nullopt;
  }
  return std::nullopt;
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

// The first firing after `after` among the wall-clock times from w on,
// taken in wall-clock order.
std::optional<std::time_t> first_in_wall_order(const CronSchedule& s, WallClock w, std::time_t after,
                                               std::time_t made) {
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
      if (auto t = firing_at(s, w, after, made)) return t;
      advance(w, Unit::Second);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::time_t> next_fire_after(const CronSchedule& s, std::time_t after, std::time_t made) {
  auto now = wall_clock_at(after);
  if (!now) return std::nullopt;
  WallClock w = *now;
  if (w.year < kFirstYear) w = {kFirstYear, 1, 1, 0, 0, 0};
  else advance(w, Unit::Second);
  const auto next = first_in_wall_order(s, w, after, made);
  // Once the wall clock turns back, the repeated hour's times come again,
  // although in wall-clock order they lie behind the instant: for a job
  // that runs through the hours, and for one at fixed hours whose entry
  // was made after their first pass.
  const auto back = turn_back_after(after);
  if (!back || (next && *next < *back)) return next;
  if (!s.repeating_hours && made < *back - kDay) return next;
  const auto from = wall_clock_at(*back);
  const auto again = from ? first_in_wall_order(s, *from, *back - 1, made) : std::nullopt;
  if (!again) return next;
  return next ? std::min(*next, *again) : *again;
}

std::string due_time_name(const CronSchedule& s, std::time_t due) {
  std::tm local{};
  if (localtime_r(&due, &local) == nullptr) return std::to_string(due);
  char out[40];
  std::strftime(out, sizeof out, s.repeating_hours ? "%Y-%m-%dT%H:%M:%S%z" : "%Y-%m-%dT%H:%M:%S", &local);
  return out;
}

}  // namespace corvane::cron
