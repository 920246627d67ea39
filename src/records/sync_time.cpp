/*
 * Converts instants to RFC 3339 text and back. Formatting splits an instant into its day and the
 * time within it. Parsing moves a Cursor once through the text from left to right, and checks the
 * date and clock ranges only when the whole text has the right shape, so a malformed text is
 * reported as such first.
 */
#include "records/sync_time.h"

#include <cstdio>
#include <limits>

namespace corvane::records {

using namespace std::chrono;

std::string format_rfc3339_utc(SyncTime t) {
  // floor rounds towards the past before 1970 too, so t - day is never negative: one nanosecond
  // before the epoch gives 1969-12-31 and 23:59:59.999999999.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> hms{t - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  std::string out = buf;
  const long long ns = hms.subseconds().count();
  if (ns != 0) {
    // The shortest exact form is tried first: 500000000 gives ".500", 1000 gives ".000001" and
    // 1500 needs all nine digits, ".000001500".
    if (ns % 1000000 == 0) std::snprintf(buf, sizeof buf, ".%03lld", ns / 1000000);
    else if (ns % 1000 == 0) std::snprintf(buf, sizeof buf, ".%06lld", ns / 1000);
    else std::snprintf(buf, sizeof buf, ".%09lld", ns);
    out += buf;
  }
  out += 'Z';
  return out;
}

namespace {

// peek does not check for the end, so done has to be asked first. A failed digits or expect stops
// at the character that did not fit, or at the end, and by that the parser tells invalid input
// from premature end.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool done() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  void skip() { ++i_; }
  // Exactly n digits.
  bool digits(int n, int& out) {
    out = 0;
    for (int k = 0; k < n; ++k) {
      if (done() || peek() < '0' || peek() > '9') return false;
      out = out * 10 + (peek() - '0');
      ++i_;
    }
    return true;
  }
  bool expect(char c) {
    if (done() || peek() != c) return false;
    ++i_;
    return true;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

Error premature() { return make_error("premature end of input"); }
Error invalid() { return make_error("input contains invalid characters"); }
Error out_of_range() { return make_error("input is out of range"); }

}  // namespace

Result<SyncTime> parse_rfc3339(std::string_view text) {
  Cursor c(text);
  int y, mo, d, h, mi, sec;
  if (!c.digits(4, y)) return c.done() ? premature() : invalid();
  if (!c.expect('-') || !c.digits(2, mo) || !c.expect('-') || !c.digits(2, d)) return c.done() ? premature() : invalid();
  if (c.done()) return premature();
  if (c.peek() != 'T' && c.peek() != 't' && c.peek() != ' ') return invalid();
  c.skip();
  if (!c.digits(2, h) || !c.expect(':') || !c.digits(2, mi) || !c.expect(':') || !c.digits(2, sec))
    return c.done() ? premature() : invalid();
  long long ns = 0;
  if (!c.done() && c.peek() == '.') {
    c.skip();
    int n = 0;
    // The first digit counts tenths of a second: ".25" adds 200000000 and 50000000. After nine
    // digits scale is 0, so further digits are read but add nothing.
    long long scale = 100000000;
    while (!c.done() && c.peek() >= '0' && c.peek() <= '9') {
      ns += (c.peek() - '0') * scale;
      scale /= 10;
      c.skip();
      ++n;
    }
    if (n == 0) return c.done() ? premature() : invalid();
  }
  if (c.done()) return premature();
  int offset_minutes = 0;
  if (c.peek() == 'Z' || c.peek() == 'z') {
    c.skip();
  } else if (c.peek() == '+' || c.peek() == '-') {
    const int sign = c.peek() == '-' ? -1 : 1;
    c.skip();
    int oh, om;
    if (!c.digits(2, oh) || !c.expect(':') || !c.digits(2, om)) return c.done() ? premature() : invalid();
    if (oh > 23 || om > 59) return out_of_range();
    // The sign covers hours and minutes alike. "+02:30" gives 150, which is subtracted below:
    // 12:00 at that offset is 09:30 UTC.
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return invalid();
  }
  if (!c.done()) return make_error("trailing input");
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return out_of_range();
  // Whole seconds first: nanoseconds since 1970 hold only about 292 years either way.
  const sys_seconds whole = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} - minutes{offset_minutes};
  // One second is held back from the largest whole count, 9223372036, so that adding a fraction of
  // up to 999999999 nanoseconds cannot overflow.
  constexpr long long kLimit = std::numeric_limits<long long>::max() / 1000000000 - 1;
  const long long count = whole.time_since_epoch().count();
  if (count > kLimit || count < -kLimit) return out_of_range();
  return SyncTime{duration_cast<nanoseconds>(whole.time_since_epoch()) + nanoseconds{ns}};
}

}  // namespace corvane::records
