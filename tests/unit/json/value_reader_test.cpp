/*
 * Checks typed reads from JSON values already held in memory, and the descriptions their errors
 * are built from. Each reader accepts one kind of value without converting: a number in a string
 * is not a number, and 500.0 is not an integer. A mismatch yields a result whose error joins the
 * description of the value found to what was expected. There is no line or column in it, as a held
 * value no longer knows its place in a text.
 */
#include "platform/json/value_reader.h"

#include <gtest/gtest.h>

using nlohmann::json;
namespace cj = corvane::json;

namespace {

// Success maps to a fixed marker, so a reader that wrongly accepts a value shows up as a plain
// mismatch in the table.
template <typename T>
std::string error_of(const corvane::Result<T>& r) {
  return r.ok() ? std::string("<ok>") : r.error();
}

}  // namespace

TEST(DescribeValue, ShowsEachKindOfValue) {
  const std::vector<std::pair<json, std::string>> cases = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {json(70000), "integer `70000`"},
      {json(-1), "integer `-1`"},
      {json(1.5), "floating point `1.5`"},
      {json(3.0), "floating point `3.0`"},
      {json(18446744073709551616.0), "floating point `18446744073709552000.0`"},
      {json(1e-7), "floating point `0.0000001`"},
      {json(-2.25), "floating point `-2.25`"},
      {json("993"), "string \"993\""},
      {json("a\"b\\c\td\ne\x01"), "string \"a\\\"b\\\\c\\td\\ne\\u{1}\""},
      {json("Grüße"), "string \"Grüße\""},
      {json::array({1}), "sequence"},
      {json::object({{"a", 1}}), "map"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(cj::describe_value(v), text) << v.dump();
}

TEST(ValueReaders, AcceptOnlyTheirOwnKind) {
  EXPECT_TRUE(*cj::read_bool(json(true)));
  EXPECT_EQ(*cj::read_string(json("x")), "x");
  // The outer result tells whether the read worked, the inner optional whether there was a string.
  // Null gives an empty optional, but "" is a string that is present and must not turn into null.
  EXPECT_EQ(*cj::read_optional_string(json(nullptr)), std::nullopt);
  EXPECT_EQ(*cj::read_optional_string(json("")), std::optional<std::string>(""));
  EXPECT_EQ(*cj::read_u16(json(65535)), 65535);
  EXPECT_EQ(*cj::read_u32(json(4294967295u)), 4294967295u);
  EXPECT_EQ(*cj::read_u64(json(18446744073709551615u)), 18446744073709551615u);
  EXPECT_EQ(*cj::read_u64(json(0)), 0u);

  struct Case {
    std::string got;
    std::string want;
  };
  // An integer outside the range is an invalid value, as with 70000 for u16 or -5 for u32; any
  // other kind is an invalid type. A list fails as a whole on its first bad element and reports
  // that element's error, so ["INBOX", 3] complains about the 3.
  const std::vector<Case> cases = {
      {error_of(cj::read_bool(json(1))), "invalid type: integer `1`, expected a boolean"},
      {error_of(cj::read_bool(json("true"))), "invalid type: string \"true\", expected a boolean"},
      {error_of(cj::read_string(json(993))), "invalid type: integer `993`, expected a string"},
      {error_of(cj::read_string(json(nullptr))), "invalid type: null, expected a string"},
      {error_of(cj::read_optional_string(json(false))), "invalid type: boolean `false`, expected a string"},
      {error_of(cj::read_u16(json(70000))), "invalid value: integer `70000`, expected u16"},
      {error_of(cj::read_u16(json("993"))), "invalid type: string \"993\", expected u16"},
      {error_of(cj::read_u32(json(4294967296u))), "invalid value: integer `4294967296`, expected u32"},
      {error_of(cj::read_u32(json(-5))), "invalid value: integer `-5`, expected u32"},
      {error_of(cj::read_u64(json(-1))), "invalid value: integer `-1`, expected u64"},
      {error_of(cj::read_u64(json(500.0))), "invalid type: floating point `500.0`, expected u64"},
      {error_of(cj::read_u64(json::parse("18446744073709551616"))),
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {error_of(cj::read_u64(json("524288000"))), "invalid type: string \"524288000\", expected u64"},
      {error_of(cj::read_u64(json::array())), "invalid type: sequence, expected u64"},
      {error_of(cj::read_string_list(json("INBOX"))), "invalid type: string \"INBOX\", expected a sequence"},
      {error_of(cj::read_string_list(json::object())), "invalid type: map, expected a sequence"},
      {error_of(cj::read_string_list(json::array({"INBOX", 3}))), "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(*cj::read_string_list(json::array({"INBOX", "Sent"})), (std::vector<std::string>{"INBOX", "Sent"}));
}
