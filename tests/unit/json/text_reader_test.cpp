/*
 * Exercises a pull reader over JSON text, both reading whole values and stepping through objects
 * and arrays one member at a time. A caller reads a value, or begins a container and consumes each
 * member before asking for the next, then calls finish to make sure nothing but white space is
 * left. Failures come back as results whose text ends in a line and column, and the tests compare
 * that text exactly, so wording and position are both part of the contract.
 */
#include "platform/json/text_reader.h"

#include <gtest/gtest.h>

using corvane::json::TextReader;
using nlohmann::json;

namespace {

// Folds success and failure into one string so that a table can hold either. finish must follow
// read_value, because read_value alone accepts "{} x" and leaves the x unread.
std::string error_or_dump(std::string_view text) {
  TextReader r(text);
  auto v = r.read_value();
  if (!v) return v.error();
  if (auto s = r.finish(); !s) return s.error();
  return v->dump();
}

}  // namespace

TEST(TextReader, ReadsWellFormedValues) {
  // 18446744073709551615 is the largest 64-bit unsigned integer and must come back digit for
  // digit, while 1.5e3 is held as floating point and so dumps as 1500.0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" {\"b\":1,\"a\":[true,false,null]} ", "{\"a\":[true,false,null],\"b\":1}"},
      {"\"\\u00e9\\ud83d\\ude00\\n\\/\"", "\"é😀\\n/\""},
      {"-12", "-12"},
      {"18446744073709551615", "18446744073709551615"},
      {"1.5e3", "1500.0"},
      {"{\"k\":1,\"k\":2}", "{\"k\":2}"},  // a held value keeps the last of a repeated key
      {"[]", "[]"},
      {"\"Grüße\"", "\"Grüße\""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(error_or_dump(text), want) << text;
}

TEST(TextReader, MalformedTextFailsWithItsPosition) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  {}", "trailing characters at line 3 column 3"},
      {"[1,2,]", "trailing comma at line 1 column 6"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul!", "expected ident at line 1 column 4"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(error_or_dump(text), want) << text;
}

TEST(TextReader, DeepNestingStopsAtTheLimit) {
  // None of the 513 brackets is closed, so without the limit this would fail as an unexpected end
  // of text instead.
  const std::string deep(TextReader::kMaxDepth + 1, '[');
  EXPECT_NE(error_or_dump(deep).find("JSON nesting deeper than 512 levels at line 1 column"), std::string::npos);
  const std::string ok = std::string(TextReader::kMaxDepth, '[') + std::string(TextReader::kMaxDepth, ']');
  // Two characters are enough here, since an error text would not begin with brackets.
  EXPECT_EQ(error_or_dump(ok).substr(0, 2), "[[");
}

TEST(TextReader, TypedValuesGiveTheValueTextsWithPosition) {
  struct Case {
    std::string text;
    std::string want;
  };
  // These helpers do not call finish, so they show the outcome of the typed read alone.
  auto bool_of = [](std::string_view t) {
    TextReader r(t);
    auto v = r.read_bool();
    return v ? std::string(*v ? "true" : "false") : v.error();
  };
  auto u64_of = [](std::string_view t) {
    TextReader r(t);
    auto v = r.read_u64();
    return v ? std::to_string(*v) : v.error();
  };
  auto u32_of = [](std::string_view t) {
    TextReader r(t);
    auto v = r.read_u32();
    return v ? std::to_string(*v) : v.error();
  };
  // A scalar of the wrong kind is placed at its last character, so "true" in quotes gives column
  // 6, but a list or map at its opening bracket, column 3 after two spaces. "Invalid value" means
  // an integer out of range, "invalid type" another kind altogether. One past the largest u64 no
  // longer fits an integer and is reported as floating point, as is -0.
  EXPECT_EQ(bool_of(" true"), "true");
  EXPECT_EQ(bool_of("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1");
  EXPECT_EQ(bool_of("\"true\""), "invalid type: string \"true\", expected a boolean at line 1 column 6");
  EXPECT_EQ(bool_of("  [1, 2]"), "invalid type: sequence, expected a boolean at line 1 column 3");
  EXPECT_EQ(bool_of("{\"a\":1}"), "invalid type: map, expected a boolean at line 1 column 1");
  EXPECT_EQ(u64_of("18446744073709551615"), "18446744073709551615");
  EXPECT_EQ(u64_of("-1"), "invalid value: integer `-1`, expected u64 at line 1 column 2");
  EXPECT_EQ(u64_of("18446744073709551616"),
            "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20");
  EXPECT_EQ(u64_of("500.0"), "invalid type: floating point `500.0`, expected u64 at line 1 column 5");
  EXPECT_EQ(u64_of("5e2"), "invalid type: floating point `500.0`, expected u64 at line 1 column 3");
  EXPECT_EQ(u64_of("-0"), "invalid type: floating point `-0.0`, expected u64 at line 1 column 2");
  EXPECT_EQ(u32_of("4294967295"), "4294967295");
  EXPECT_EQ(u32_of("4294967296"), "invalid value: integer `4294967296`, expected u32 at line 1 column 10");

  TextReader list("[\"a\", 2]");
  EXPECT_EQ(list.read_string_list().error(), "invalid type: integer `2`, expected a string at line 1 column 7");
  TextReader not_list("\"a\"");
  EXPECT_EQ(not_list.read_string_list().error(), "invalid type: string \"a\", expected a sequence at line 1 column 3");
}

TEST(TextReader, ObjectMembersComeInTextOrder) {
  TextReader r("{ \"z\": 1,\n \"a\": {\"x\": [1]}, \"m\": \"t\" }");
  ASSERT_TRUE(r.begin_object());
  std::vector<std::string> keys;
  for (;;) {
    auto k = r.next_key();
    ASSERT_TRUE(k) << k.error();
    // next_key has three outcomes: a failure, a key, or an empty optional once the closing brace
    // has been read.
    if (!*k) break;
    keys.push_back(**k);
    // The value has to be consumed before the next next_key call, even when it is not wanted;
    // skip_value passes over the nested {"x": [1]} as a whole.
    ASSERT_TRUE(r.skip_value());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_TRUE(r.finish());
}

TEST(TextReader, FixedArraysReportSurplusElements) {
  auto read_two = [](std::string_view t) -> std::string {
    TextReader r(t);
    if (auto s = r.begin_array(); !s) return s.error();
    for (int i = 0; i < 2; ++i) {
      auto more = r.next_element();
      if (!more) return more.error();
      if (!*more) return "short";
      if (auto s = r.skip_value(); !s) return s.error();
    }
    // end_array looks past a comma to choose its error: in "[1, 2, 3]" it finds the 3 at column 8
    // and reports trailing characters, in "[1, 2,]" it finds the bracket at column 7 and reports a
    // trailing comma.
    if (auto s = r.end_array(); !s) return s.error();
    return "ok";
  };
  EXPECT_EQ(read_two("[1, 2]"), "ok");
  EXPECT_EQ(read_two("[1]"), "short");
  EXPECT_EQ(read_two("[1, 2, 3]"), "trailing characters at line 1 column 8");
  EXPECT_EQ(read_two("[1, 2,]"), "trailing comma at line 1 column 7");
  EXPECT_EQ(read_two("[1, 2 3]"), "trailing characters at line 1 column 7");
}
