/*
 * Turns a cron text into the bit sets of a CronSchedule. The text is cut at white space, a lone
 * word is replaced by its shorthand's fields, and each field is parsed against a form with its
 * range and names. The result is a vector of flags indexed by value, which is then copied into the
 * schedule's fixed-size sets. Helpers report bad input as an empty optional or false, and the
 * parser turns each of these into one and the same error.
 */
#include "platform/ascii_case.h"
#include "platform/cron/cron_expression.h"

#include <array>
#include <cctype>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/cron/errors.h"

namespace corvane::cron {
namespace {

struct Name {
  // Must be lower case: the input is lowered before the comparison, the table is not.
  std::string_view text;
  int value;
};

constexpr std::array kMonthNames{
    Name{"jan", 1},      Name{"feb", 2},       Name{"mar", 3},       Name{"apr", 4},      Name{"may", 5},
    Name{"jun", 6},      Name{"jul", 7},       Name{"aug", 8},       Name{"sep", 9},      Name{"oct", 10},
    Name{"nov", 11},     Name{"dec", 12},      Name{"january", 1},   Name{"february", 2}, Name{"march", 3},
    Name{"april", 4},    Name{"june", 6},      Name{"july", 7},      Name{"august", 8},   Name{"september", 9},
    Name{"october", 10}, Name{"november", 11}, Name{"december", 12},
};

constexpr std::array kDayNames{
    Name{"sun", 1},    Name{"mon", 2},    Name{"tue", 3},     Name{"tues", 3},      Name{"wed", 4},
    Name{"thu", 5},    Name{"thurs", 5},  Name{"fri", 6},     Name{"sat", 7},       Name{"sunday", 1},
    Name{"monday", 2}, Name{"tuesday", 3}, Name{"wednesday", 4}, Name{"thursday", 5}, Name{"friday", 6},
    Name{"saturday", 7},
};

struct FieldForm {
  int min;
  int max;
  std::span<const Name> names;  // empty: numbers only
  bool any_mark;                // "?" accepted
};

// Bits min..max of the field that match; index = value.
using Values = std::vector<bool>;

// Digits only, without a sign. The limit of four characters is enough for a year and keeps n from
// overflowing; leading zeros pass, so "05" is 5.
std::optional<int> number(std::string_view s) {
  if (s.empty() || s.size() > 4) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::optional<int> value_of(std::string_view s, const FieldForm& form) {
  if (auto n = number(s)) {
    // A number out of range fails here. Names are not checked against the range, so their tables
    // must hold only values within it.
    if (*n < form.min || *n > form.max) return std::nullopt;
    return n;
  }
  std::string lower = ascii::lower(s);
  for (const Name& name : form.names)
    if (name.text == lower) return name.value;
  return std::nullopt;
}

// One item of a list: "*", "v", "a-b", each optionally followed by "/n".
bool add_item(std::string_view item, const FieldForm& form, Values& out) {
  std::optional<int> step;
  if (auto slash = item.find('/'); slash != std::string_view::npos) {
    step = number(item.substr(slash + 1));
    // A step of 0 would keep the loop at the end from ever advancing.
    if (!step || *step < 1) return false;
    item = item.substr(0, slash);
  }
  int first = 0, last = 0;
  if (item == "*") {
    first = form.min;
    last = form.max;
  } else if (auto dash = item.find('-'); dash != std::string_view::npos) {
    auto a = value_of(item.substr(0, dash), form);
    auto b = value_of(item.substr(dash + 1), form);
    // Ranges do not wrap around: "fri-mon" is 6 to 2 and is refused.
    if (!a || !b || *a > *b) return false;
    first = *a;
    last = *b;
  } else {
    auto v = value_of(item, form);
    if (!v) return false;
    first = *v;
    // With a step, a single value is a starting point: "5/20" in the seconds gives 5, 25 and 45,
    // while "5" gives just 5.
    last = step ? form.max : *v;
  }
  // Bits are only ever set, so the items of a list add up and may overlap.
  for (int v = first; v <= last; v += step.value_or(1)) out[v] = true;
  return true;
}

std::optional<Values> parse_field(std::string_view text, const FieldForm& form) {
  // One more than max, so that a value is its own index; the flags below min stay false.
  Values out(form.max + 1, false);
  // "?" counts only as the whole field; inside a list it reaches add_item and fails.
  if (form.any_mark && text == "?") {
    for (int v = form.min; v <= form.max; ++v) out[v] = true;
    return out;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    // A doubled or trailing comma leaves an empty item, which fails the whole field.
    if (item.empty() || !add_item(item, form, out)) return std::nullopt;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

template <std::size_t N>
void copy_bits(const Values& values, int offset, std::bitset<N>& bits) {
  // Bit v - offset stands for value v: with offset 1970 the year 2024 becomes bit 54. No value
  // below the offset may be set, as the subtraction would wrap and bitset::set would throw.
  for (std::size_t v = 0; v < values.size(); ++v)
    if (values[v]) bits.set(v - offset);
}

// The fields are views into text, which must outlive them; the shorthands' expansions are literals
// and do.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

std::optional<std::string_view> shorthand(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kShorthands{{
      {"@yearly", "0 0 0 1 1 *"},
      {"@monthly", "0 0 0 1 * *"},
      {"@weekly", "0 0 0 * * 1"},
      {"@daily", "0 0 0 * * *"},
      {"@hourly", "0 0 * * * *"},
  }};
  for (const auto& [name, fields] : kShorthands)
    if (name == text) return fields;
  return std::nullopt;
}

}  // namespace

Result<CronSchedule> parse_cron_expression(std::string_view text) {
  const Error rejected = make_error(std::string(kParseSchedule));
  auto fields = split_fields(text);
  if (fields.size() == 1) {
    auto expanded = shorthand(fields[0]);
    if (!expanded) return rejected;
    fields = split_fields(*expanded);
  }
  // Also refuses an empty or blank text, which has no fields.
  if (fields.size() != 6 && fields.size() != 7) return rejected;

  // In the order of the fields, since one index serves the text, the forms and the values.
  const FieldForm forms[7] = {
      {0, 59, {}, false},          {0, 59, {}, false}, {0, 23, {}, false},
      {1, 31, {}, true},           {1, 12, kMonthNames, false},
      {1, 7, kDayNames, true},     {kFirstYear, kLastYear, {}, false},
  };
  std::array<Values, 7> values;
  for (std::size_t i = 0; i < 7; ++i) {
    // A missing year field means every year in the range.
    std::string_view field = i < fields.size() ? fields[i] : std::string_view("*");
    auto parsed = parse_field(field, forms[i]);
    if (!parsed) return rejected;
    values[i] = std::move(*parsed);
  }
  CronSchedule s;
  copy_bits(values[0], 0, s.seconds);
  copy_bits(values[1], 0, s.minutes);
  copy_bits(values[2], 0, s.hours);
  copy_bits(values[3], 0, s.days_of_month);
  copy_bits(values[4], 0, s.months);
  copy_bits(values[5], 0, s.days_of_week);
  copy_bits(values[6], kFirstYear, s.years);
  // Read from the text because the bits cannot tell: "0-23" and "*" set the same hours, but only
  // "*" counts as repeating. After a shorthand these are the expanded fields, so "@hourly" repeats
  // and "@daily" does not.
  s.repeating_hours = fields[2].find_first_of("*/") != std::string_view::npos;
  return s;
}

}  // namespace corvane::cron
