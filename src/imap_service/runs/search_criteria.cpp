/*
 * Turns a run's filters into IMAP search keys. Dates pass through a strict parser and are printed
 * again in IMAP form, while free text is trimmed of Unicode white space and handed over as a
 * separate value. A date that doesn't parse, or text that is blank after trimming, adds no key, so
 * the search gets wider instead of failing. Nothing here keeps state between calls.
 */
#include "imap_service/runs/search_criteria.h"

#include <array>
#include <cstdio>
#include <cstdint>

namespace corvane::runs {

namespace {

// Fixed English names, because IMAP dates demand them and a locale-dependent formatter could print
// others.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads 1..max_digits decimal digits at text[pos]; advances pos.
std::optional<int> read_number(std::string_view text, std::size_t& pos, std::size_t min_digits,
                               std::size_t max_digits) {
  // On failure pos stays after the digits already read, so callers must give up and not retry from
  // it. At most four digits are asked for, which keeps value far from overflow.
  std::size_t start = pos;
  int value = 0;
  while (pos < text.size() && pos - start < max_digits && is_digit(text[pos])) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos - start < min_digits) return std::nullopt;
  return value;
}

// Decodes one UTF-8 code point at text[pos]; returns its length (0 if invalid).
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& cp) {
  auto b = static_cast<unsigned char>(text[pos]);
  // The lead byte gives the length: 0xC2 >> 5 is 6, so two bytes. A continuation byte such as 0x80
  // matches no case and gives 0.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || pos + len > text.size()) return 0;
  cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    auto c = static_cast<unsigned char>(text[pos + i]);
    if ((c >> 6) != 0x2) return 0;
    // Each continuation byte adds six bits: for C2 A0, (0x02 << 6) | 0x20 gives 0xA0, the no-break
    // space.
    cp = (cp << 6) | (c & 0x3F);
  }
  return len;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length of the white-space code point that ends at text[end-1], or 0.
std::size_t trailing_space_length(std::string_view text, std::size_t end) {
  std::size_t start = end;
  // Steps back over continuation bytes to a lead byte, at most four bytes, the longest UTF-8
  // sequence.
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) >> 6) != 0x2) break;
  }
  char32_t cp = 0;
  std::size_t len = decode_utf8(text, start, cp);
  // The code point must end exactly at end: in a space followed by a stray 0x80, the space decodes
  // but stops one byte short, so nothing is trimmed.
  return (len != 0 && start + len == end && is_unicode_space(cp)) ? len : 0;
}

void add_date_clause(imap::SearchCriteria& out, const char* keyword, const std::optional<std::string>& date) {
  if (!date) return;
  if (auto day = parse_filter_date(*date)) out.add_keys(keyword + imap_date(*day));
}

// The trimmed text without its CR, LF and NUL characters, which no IMAP
// string may carry; the value then goes out by the client's string rule.
void add_search_clause(imap::SearchCriteria& out, const char* keyword, std::string_view value) {
  std::string_view rest = trim_unicode_space(value);
  if (rest.empty()) return;
  std::string text;
  for (char c : rest)
    if (c != '\r' && c != '\n' && c != '\0') text.push_back(c);
  out.add_keys(keyword);
  out.add_value(std::move(text));
}

}  // namespace

std::string imap_date(std::chrono::year_month_day day) {
  char buf[32];
  // The day must be valid, since month() - 1 indexes the table; both callers here ensure that.
  std::snprintf(buf, sizeof buf, "%02u-%s-%04d", static_cast<unsigned>(day.day()),
                kMonths[static_cast<unsigned>(day.month()) - 1], static_cast<int>(day.year()));
  return buf;
}

std::optional<std::chrono::year_month_day> parse_filter_date(std::string_view text) {
  std::size_t pos = 0;
  auto year = read_number(text, pos, 4, 4);
  if (!year || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  auto month = read_number(text, pos, 1, 2);
  if (!month || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  auto day = read_number(text, pos, 1, 2);
  // One-digit months and days pass, so "2024-1-5" is accepted, but leftover text as in
  // "2024-01-05T10" is refused.
  if (!day || pos != text.size()) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{*year},
                                  std::chrono::month{static_cast<unsigned>(*month)},
                                  std::chrono::day{static_cast<unsigned>(*day)}};
  // Catches days the calendar lacks, such as 2023-02-29.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    std::size_t len = decode_utf8(text, begin, cp);
    if (len == 0 || !is_unicode_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t len = trailing_space_length(text, end);
    if (len == 0) break;
    end -= len;
  }
  // The result is a view into the caller's text and must not outlive it.
  return text.substr(begin, end - begin);
}

imap::SearchCriteria build_search_criteria(const FilterSettings& filters) {
  imap::SearchCriteria criteria("ALL");
  if (filters.is_date_filter_enabled) {
    add_date_clause(criteria, "SINCE ", filters.date_from);
    // IMAP's BEFORE excludes its own day: 2024-01-05 finds mail up to 4 January.
    add_date_clause(criteria, "BEFORE ", filters.date_to);
  }
  add_search_clause(criteria, "FROM", filters.search_from);
  add_search_clause(criteria, "TO", filters.search_to);
  add_search_clause(criteria, "SUBJECT", filters.search_subject);
  return criteria;
}

std::string delta_clause(records::SyncTime last_sync) {
  // SINCE has no time of day, so a sync at 17:30 searches from that day's start and finds its
  // earlier mail again.
  auto day = std::chrono::floor<std::chrono::days>(last_sync);
  return "SINCE " + imap_date(std::chrono::year_month_day{day});
}

}  // namespace corvane::runs
