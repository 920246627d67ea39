/*
 * Turns the providers' JSON about repeating events into iCalendar recurrence lines and days,
 * passing over values of the wrong type instead of failing. Graph's structured pattern is rebuilt
 * as a single RRULE from small helpers, each of which translates one field and reports what it
 * cannot translate as none or an empty text. The functions share no state and can be called in any
 * order; an empty result means there is nothing to write for the event.
 */
#include "imap_service/virtual/recurrence.h"

#include <array>
#include <string_view>

#include "imap_service/virtual/ical_text.h"
#include "imap_service/virtual/item_texts.h"
#include "imap_service/virtual/rest_access.h"
#include "platform/ascii_case.h"

namespace corvane::virtual_folders {
namespace {

using json = nlohmann::json;

// Only JSON integers count: 2 gives 2, while 2.0, "2", a null pointer and a missing member give
// none, so callers can tell "absent" from zero.
std::optional<long long> whole_number(const json* value) {
  if (!value || !value->is_number_integer()) return std::nullopt;
  return value->get<long long>();
}

// "monday" to "MO"; none for any other text.
std::optional<std::string_view> weekday_code(std::string_view day) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kDays{{{"monday", "MO"},
                                                                                       {"tuesday", "TU"},
                                                                                       {"wednesday", "WE"},
                                                                                       {"thursday", "TH"},
                                                                                       {"friday", "FR"},
                                                                                       {"saturday", "SA"},
                                                                                       {"sunday", "SU"}}};
  for (const auto& [name, code] : kDays) {
    if (ascii::iequals(day, name)) return code;
  }
  return std::nullopt;
}

// ["monday","friday"] becomes "MO,FR" in the order given. Entries that are not text or not a
// weekday are skipped; if nothing is left, the empty result makes graph_recurrence refuse the
// patterns that need days.
std::string weekdays(const json* days) {
  std::string out;
  if (!days || !days->is_array()) return out;
  for (const json& day : *days) {
    if (!day.is_string()) continue;
    if (auto code = weekday_code(day.get_ref<const std::string&>())) {
      if (!out.empty()) out += ',';
      out += *code;
    }
  }
  return out;
}

// Graph's week of the month: first to fourth, or last.
std::optional<int> set_position(const json* index) {
  // A missing index means the first week, but a text that is not recognised gives none, which
  // makes the relative patterns fail rather than land in a wrong week.
  auto text = text_of(index);
  if (!text) return 1;  // Graph's default
  static constexpr std::array<std::string_view, 4> kOrdinals{"first", "second", "third", "fourth"};
  for (std::size_t i = 0; i < kOrdinals.size(); ++i) {
    if (ascii::iequals(*text, kOrdinals[i])) return static_cast<int>(i) + 1;
  }
  // BYSETPOS counts from the end for negative numbers, so -1 picks the last match in the month.
  if (ascii::iequals(*text, "last")) return -1;
  return std::nullopt;
}

// The part of the rule that says when it ends: COUNT, UNTIL, or nothing.
std::string range_part(const json* range, bool all_day) {
  const std::string type = text_or(range, "type", "noEnd");
  if (ascii::iequals(type, "numbered")) {
    // A count that is missing, zero or negative adds no COUNT, and the rule then has no end.
    if (auto count = whole_number(member(range, "numberOfOccurrences")); count && *count > 0) {
      return ";COUNT=" + std::to_string(*count);
    }
    return {};
  }
  if (ascii::iequals(type, "endDate")) {
    const std::string end = text_or(range, "endDate", "");
    std::string digits;
    // Keeping only the digits turns "2024-03-12" into "20240312", the basic form that UNTIL needs.
    for (char c : end) {
      if (c >= '0' && c <= '9') digits += c;
    }
    if (digits.size() < 8) return {};
    // The cut to eight digits drops a time of day that follows the date: "2024-03-12T08:00:00"
    // gives UNTIL=20240312T235959Z for a timed event and UNTIL=20240312 for an all-day one.
    return ";UNTIL=" + digits.substr(0, 8) + (all_day ? "" : "T235959Z");
  }
  return {};
}

}  // namespace

std::vector<std::string> google_recurrence(const json* lines) {
  std::vector<std::string> out;
  if (!lines || !lines->is_array()) return out;
  for (const json& line : *lines) {
    if (line.is_string() && is_recurrence_line(line.get_ref<const std::string&>())) {
      out.push_back(single_line(line.get_ref<const std::string&>()));
    }
  }
  return out;
}

// The fields are read first, and each branch then asks for those its type needs; a known type that
// lacks one ends in the last branch like an unknown type. A relativeMonthly pattern on tuesday
// with index second, interval 2 and a numbered range of 10 gives
// "RRULE:FREQ=MONTHLY;BYDAY=TU;BYSETPOS=2;INTERVAL=2;COUNT=10".
std::vector<std::string> graph_recurrence(const json* recurrence, bool all_day) {
  const json* pattern = member(recurrence, "pattern");
  if (!pattern) return {};
  const std::string type = text_or(pattern, "type", "");
  // A missing, zero or negative interval counts as 1, which is left out below because RRULE
  // assumes it.
  const long long interval = std::max(1LL, whole_number(member(pattern, "interval")).value_or(1));
  const auto month = whole_number(member(pattern, "month"));
  const auto day_of_month = whole_number(member(pattern, "dayOfMonth"));
  const std::string days = weekdays(member(pattern, "daysOfWeek"));
  const auto position = set_position(member(pattern, "index"));

  std::string rule;
  if (ascii::iequals(type, "daily")) {
    rule = "FREQ=DAILY";
  } else if (ascii::iequals(type, "weekly") && !days.empty()) {
    rule = "FREQ=WEEKLY;BYDAY=" + days;
    // The first day of the week decides which days share a week once the interval is above 1.
    // Without a known day WKST is left out, and RFC 5545 then assumes Monday.
    if (auto first = weekday_code(text_or(pattern, "firstDayOfWeek", ""))) rule += ";WKST=" + std::string(*first);
  } else if (ascii::iequals(type, "absoluteMonthly") && day_of_month) {
    rule = "FREQ=MONTHLY;BYMONTHDAY=" + std::to_string(*day_of_month);
  } else if (ascii::iequals(type, "relativeMonthly") && !days.empty() && position) {
    // BYSETPOS chooses from the whole set of days: MO,TU,WE,TH,FR with -1 is the last working day
    // of the month, not the last of each weekday.
    rule = "FREQ=MONTHLY;BYDAY=" + days + ";BYSETPOS=" + std::to_string(*position);
  } else if (ascii::iequals(type, "absoluteYearly") && month && day_of_month) {
    rule = "FREQ=YEARLY;BYMONTH=" + std::to_string(*month) + ";BYMONTHDAY=" + std::to_string(*day_of_month);
  } else if (ascii::iequals(type, "relativeYearly") && month && !days.empty() && position) {
    rule = "FREQ=YEARLY;BYMONTH=" + std::to_string(*month) + ";BYDAY=" + days + ";BYSETPOS=" +
           std::to_string(*position);
  } else {
    return {};
  }
  if (interval > 1) rule += ";INTERVAL=" + std::to_string(interval);
  rule += range_part(member(recurrence, "range"), all_day);
  return {"RRULE:" + rule};
}

std::vector<std::string> graph_cancelled_days(const json* occurrences) {
  std::vector<std::string> out;
  if (!occurrences || !occurrences->is_array()) return out;
  for (const json& occurrence : *occurrences) {
    if (!occurrence.is_string()) continue;
    const std::string& text = occurrence.get_ref<const std::string&>();
    // The day is what follows the last dot, so dots earlier in the id do no harm; a text without a
    // dot is taken whole.
    const std::size_t dot = text.rfind('.');
    std::string_view day = std::string_view(text).substr(dot == std::string::npos ? 0 : dot + 1);
    std::size_t digits = 0;
    for (char c : day) digits += c >= '0' && c <= '9';
    // Exactly eight digits are needed, so an entry with a time of day after the date is left out.
    // The day keeps its dashes, as in "2024-03-12".
    if (digits == 8) out.emplace_back(day);
  }
  return out;
}

std::vector<std::string> zoho_recurrence(const json* event, bool all_day) {
  std::vector<std::string> out;
  if (auto rule = text_of(member(event, "rrule")); rule && !rule->empty()) {
    std::string_view value = *rule;
    // Dropping a prefix that is already there, in any letter case, keeps "rrule:FREQ=DAILY" from
    // getting a second one.
    if (value.size() > 6 && ascii::iequals(value.substr(0, 6), "RRULE:")) value.remove_prefix(6);
    if (!value.empty()) out.push_back("RRULE:" + single_line(value));
  }
  // Excluded dates mean nothing without a rule to exclude them from, so they are not read.
  if (out.empty()) return out;
  std::vector<std::string> dates;
  const json* exdate = member(event, "exdate");
  if (auto text = text_of(exdate)) {
    // The end is included so that the piece after the last comma is taken too: for "a,b" the start
    // goes 0, 2, 4 and stops beyond the size of 3. Empty pieces are dropped by the digit check
    // below.
    for (std::size_t from = 0; from <= text->size();) {
      std::size_t comma = text->find(',', from);
      if (comma == std::string::npos) comma = text->size();
      dates.push_back(text->substr(from, comma - from));
      from = comma + 1;
    }
  } else if (exdate && exdate->is_array()) {
    for (const json& d : *exdate) {
      if (d.is_string()) dates.push_back(d.get<std::string>());
    }
  }
  const auto now = std::chrono::system_clock::now();
  for (const std::string& d : dates) {
    std::size_t digits = 0;
    for (char c : d) digits += c >= '0' && c <= '9';
    // Fewer than eight digits cannot hold a year, month and day.
    if (digits < 8) continue;
    // EXDATE holds date-times unless told otherwise, so plain dates need VALUE=DATE.
    out.push_back(all_day ? "EXDATE;VALUE=DATE:" + ical_date(d, now) : "EXDATE:" + ical_datetime(d, now));
  }
  return out;
}

}  // namespace corvane::virtual_folders
