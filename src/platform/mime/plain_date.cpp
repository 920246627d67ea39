/*
 * Reads a mail date in one strict left-to-right pass and turns it into Unix seconds plus a zone
 * offset. A small cursor over the text hands out names, digits and single characters; the parser
 * takes them in the order of the form and gives up at the first mismatch, so the cursor never
 * needs to step back. Ranges are checked once everything is read, and only then is the day count
 * worked out.
 */
#include "platform/mime/plain_date.h"

#include <array>
#include <cstdint>

namespace corvane::mime {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return at_ == text_.size(); }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // One of the names, as written: its index.
  template <std::size_t N>
  std::optional<int> name(const std::array<std::string_view, N>& names) {
    // A remainder shorter than the name compares unequal, and without a match the position stays
    // put, which lets the weekday be optional.
    for (std::size_t i = 0; i < N; ++i)
      if (text_.substr(at_, names[i].size()) == names[i]) {
        at_ += names[i].size();
        return static_cast<int>(i);
      }
    return std::nullopt;
  }
  // Between fewest and most digits, as a number.
  std::optional<int> digits(std::size_t fewest, std::size_t most) {
    int n = 0;
    std::size_t count = 0;
    // Stops after `most` digits and leaves any further one unread, so a five-digit year fails at
    // the blank expected next.
    while (count < most && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      n = n * 10 + (text_[at_++] - '0');
      ++count;
    }
    if (count < fewest) return std::nullopt;
    return n;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

constexpr std::array<std::string_view, 7> kWeekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Takes the month as the index into kMonths, 0 to 11, unlike days_from_epoch.
int days_in_month(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && leap(year) ? 29 : kDays[month];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar
// (month 1 to 12).
std::int64_t days_from_epoch(int year, int month, int day) {
  // Counts years from March, so a leap day falls at the end of its year. For 1970-01-01 the year
  // becomes 1969: era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 584388 + 135080
  // - 719468 = 0.
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return std::int64_t{era} * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<MessageDate> plain_date(std::string_view value) {
  Reader r(value);
  // Monday's index 0 still counts as found, since the optional is tested and not its value. The
  // weekday is not compared with the date.
  if (r.name(kWeekdays) && !(r.take(',') && r.take(' '))) return std::nullopt;
  const auto day = r.digits(1, 2);
  if (!day || !r.take(' ')) return std::nullopt;
  const auto month = r.name(kMonths);
  if (!month || !r.take(' ')) return std::nullopt;
  const auto year = r.digits(4, 4);
  if (!year || *year < 1970 || !r.take(' ')) return std::nullopt;
  const auto hour = r.digits(2, 2);
  if (!hour || !r.take(':')) return std::nullopt;
  const auto minute = r.digits(2, 2);
  if (!minute) return std::nullopt;
  std::optional<int> second = 0;
  // Without a second colon the seconds stay 0; with one, two digits must follow.
  if (r.take(':')) second = r.digits(2, 2);
  if (!second || !r.take(' ')) return std::nullopt;
  const bool west = r.take('-');
  if (!west && !r.take('+')) return std::nullopt;
  const auto zone = r.digits(4, 4);
  if (!zone || !r.done()) return std::nullopt;
  const int zone_hours = *zone / 100, zone_minutes = *zone % 100;
  if (*day < 1 || *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59 || *second > 59 ||
      zone_hours > 14 || zone_minutes > 59)
    return std::nullopt;
  const int offset = (west ? -1 : 1) * (zone_hours * 60 + zone_minutes);
  // The local time is counted as if it were UTC, then the offset is taken off: 1 Jan 1970 02:00
  // +0200 gives 7200 - 120 * 60 = 0.
  const std::int64_t local =
      days_from_epoch(*year, *month + 1, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
  return MessageDate{local - std::int64_t{offset} * 60, offset};
}

}  // namespace corvane::mime
