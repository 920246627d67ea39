/*
 * Turns free provider text into values and dates that fit iCalendar and vCard content lines, and
 * folds finished lines. ical_datetime and ical_date collect the digits of a text in order and cut
 * the fields out by position, so the separators between them do not matter. utc_basic gives the
 * common output form, whose fixed layout for four-digit years lets callers slice off the date or
 * the time. Values are escaped before folding, since folded_lines takes each CR LF it meets as a
 * real line end.
 */
#include "imap_service/virtual/ical_text.h"

#include <cstdio>
#include <ctime>
#include <optional>

namespace corvane::virtual_folders {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The control characters that no content line may hold (all of them but
// the horizontal tab, DEL included).
bool is_control(char c) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
  // count as below 0x20 and be dropped.
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7F;
}

// The offset from UTC in minutes named at the end of a date-time text, and
// where it starts; none when the text has no time or ends without one.
struct Offset {
  std::size_t at;
  int minutes;
};

std::optional<Offset> trailing_offset(std::string_view text) {
  std::size_t t = text.find_first_of("Tt ");
  if (t == std::string_view::npos) return std::nullopt;
  std::size_t end = text.find_last_not_of(" \t");
  if (end == std::string_view::npos || end <= t) return std::nullopt;
  if (text[end] == 'Z' || text[end] == 'z') return Offset{end, 0};
  // Only a sign after the start of the time counts, or the hyphens of "2024-05-01T10:00" would
  // pass for an offset. "+05:30" leaves the digits 0530, so 5 * 60 + 30 = 330 minutes.
  std::size_t sign = text.find_last_of("+-");
  if (sign == std::string_view::npos || sign <= t) return std::nullopt;
  std::string digits;
  for (char c : text.substr(sign + 1, end - sign)) {
    if (is_digit(c)) {
      digits += c;
    } else if (c != ':') {
      return std::nullopt;
    }
  }
  if (digits.size() != 4) return std::nullopt;
  int minutes = ((digits[0] - '0') * 10 + (digits[1] - '0')) * 60 + (digits[2] - '0') * 10 + (digits[3] - '0');
  return Offset{sign, text[sign] == '-' ? -minutes : minutes};
}

int number(const std::string& digits, std::size_t from, std::size_t count) {
  return std::stoi(digits.substr(from, count));
}

}  // namespace

std::string ical_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ';': out += "\\;"; break;
      case ',': out += "\\,"; break;
      // Handled here because the default case would drop it as a control character. A CR LF in the
      // value leaves one backslash and "n", as its CR is dropped.
      case '\n': out += "\\n"; break;
      default:
        if (!is_control(c)) out += c;
    }
  }
  return out;
}

std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!is_control(c)) out += c;
  }
  return out;
}

std::string folded_lines(std::string_view text) {
  constexpr std::size_t kMaxOctets = 75;
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  std::size_t in_line = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "\r\n") == 0) {
      out += "\r\n";
      in_line = 0;
      i += 2;
      continue;
    }
    // A character is never cut in two: the fold goes before its first byte.
    std::size_t length = 1;
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
    if (in_line + length > kMaxOctets) {
      out += "\r\n ";
      // The space that opens a continuation counts as an octet and leaves room for 74 more: a line
      // of 160 ASCII characters becomes 75, 74 and 11, the last two each behind a space.
      in_line = 1;
    }
    out.append(text.substr(i, length));
    in_line += length;
    i += length;
  }
  return out;
}

std::string utc_basic(std::chrono::system_clock::time_point t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

std::string ical_datetime(std::string_view text, std::chrono::system_clock::time_point now) {
  auto offset = trailing_offset(text);
  // The offset is cut off before digits are counted: in "2024-03-10T23:30-05:00" its 05 would
  // otherwise be read as the seconds.
  std::string_view stamp = offset ? text.substr(0, offset->at) : text;
  std::string digits;
  for (char c : stamp) {
    if (is_digit(c)) digits += c;
  }
  if (digits.size() < 8) return utc_basic(now);
  if (digits.size() < 12) return digits.substr(0, 8) + "T000000Z";

  std::string time = digits.size() >= 14 ? digits.substr(8, 6) : digits.substr(8, 4) + "00";
  if (!offset || offset->minutes == 0) return digits.substr(0, 8) + "T" + time + "Z";

  using namespace std::chrono;
  year_month_day date{year(number(digits, 0, 4)), month(number(digits, 4, 2)), day(number(digits, 6, 2))};
  int h = number(time, 0, 2), m = number(time, 2, 2), s = number(time, 4, 2);
  // Values out of range are passed on as the provider wrote them.
  if (!date.ok() || h > 23 || m > 59 || s > 60) return digits.substr(0, 8) + "T" + time + "Z";
  auto local = sys_days(date) + hours(h) + minutes(m) + seconds(s);
  // Local time is UTC plus the offset, so the offset is subtracted: 23:30 on 10 March 2024 at
  // -05:00 (-300 minutes) becomes 20240311T043000Z.
  return utc_basic(time_point_cast<system_clock::duration>(local - minutes(offset->minutes)));
}

std::string ical_date(std::string_view text, std::chrono::system_clock::time_point now) {
  std::string digits;
  for (char c : text) {
    if (is_digit(c)) digits += c;
    if (digits.size() == 8) return digits;
  }
  return utc_basic(now).substr(0, 8);
}

std::string next_day(std::string_view date) {
  using namespace std::chrono;
  if (date.size() != 8) return std::string(date);
  const std::string digits(date);
  year_month_day day{year(number(digits, 0, 4)), month(number(digits, 4, 2)), std::chrono::day(number(digits, 6, 2))};
  if (!day.ok()) return digits;
  // Day arithmetic carries over months and years: 20240228 gives 20240229, and 20241231 gives
  // 20250101.
  return utc_basic(sys_days(day) + days(1)).substr(0, 8);
}

std::string ical_datetime(std::string_view text) { return ical_datetime(text, std::chrono::system_clock::now()); }

}  // namespace corvane::virtual_folders
