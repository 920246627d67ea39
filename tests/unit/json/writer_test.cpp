/*
 * Checks the JSON writer in its compact and indented forms, both for whole values and driven step
 * by step. A Writer appends to a string owned by its caller, and the text must be valid JSON
 * whatever bytes the input strings hold, which is why broken UTF-8 is replaced rather than
 * refused. The library's own dump serves as the reference for quoted strings.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <random>

using nlohmann::json;
namespace cj = corvane::json;

TEST(Writer, CompactAndPrettyForms) {
  const json v = json::parse(R"({"b":[1,"x",{}],"a":{"k":null,"e":[]},"c":-3,"d":2.5})");
  EXPECT_EQ(cj::to_compact(v), R"({"a":{"e":[],"k":null},"b":[1,"x",{}],"c":-3,"d":2.5})");
  EXPECT_EQ(cj::to_pretty(v),
            "{\n"
            "  \"a\": {\n"
            "    \"e\": [],\n"
            "    \"k\": null\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    \"x\",\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": -3,\n"
            "  \"d\": 2.5\n"
            "}");
  // Empty containers stay on one line even in the indented form.
  EXPECT_EQ(cj::to_pretty(json::object()), "{}");
  EXPECT_EQ(cj::to_pretty(json::array()), "[]");
}

TEST(Writer, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(cj::to_compact(json("a\"b\\c\td\ne\x01\x1f/é😀")), "\"a\\\"b\\\\c\\td\\ne\\u0001\\u001f/é😀\"");
}

TEST(Writer, TextsThatAreNotUtf8AreWrittenValid) {
  // How many replacements appear depends on where a sequence stops being possible. E2 82 is a
  // sound start cut short, so it gives one. ED may not be followed by A0, nor F4 by 90, so there
  // each byte stands alone, giving three and four.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Caf\xe9", "\"Caf\xef\xbf\xbd\""},                        // Latin-1 from a server
      {"\xc3", "\"\xef\xbf\xbd\""},                              // cut short
      {"\xed\xa0\x80x", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx\""},  // an encoded surrogate
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // overlong "/"
      // One U+FFFD for each run that begins a sequence and then breaks off.
      {"\xe2\x82", "\"\xef\xbf\xbd\""},
      {"\xf0\x9f\x98\"", "\"\xef\xbf\xbd\\\"\""},
      {"\xe2\x82\xe2\x82\xac", "\"\xef\xbf\xbd\xe2\x82\xac\""},
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // past U+10FFFF
      {"ok \xc3\xa9", "\"ok \xc3\xa9\""},
  };
  for (const auto& c : cases) {
    std::string out;
    cj::Writer w(out, cj::Form::Compact);
    w.string(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(json::accept(out));
  }
}

// A text on its own writes as nlohmann's writer writes it with its replacing
// error handler, whatever the bytes: escapes and mended sequences alike.
TEST(Quoted, WritesAsNlohmannReplacingDoes) {
  // The bytes are picked from the edges of the rules: characters with short escapes, the limits of
  // the control range, continuation bytes, and lead bytes both valid and never valid.
  static const unsigned char alphabet[] = {'a', '"', '\\', '/', 0x00, 0x01, '\b', '\t', '\n', '\f', '\r', 0x1F, 0x7F,
                                           0x80, 0xA0, 0xBF, 0xC0, 0xC3, 0xE0, 0xE2, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1), length(0, 10);
  for (int round = 0; round < 20000; ++round) {
    std::string in;
    for (std::size_t n = length(random); n > 0; --n) in.push_back(static_cast<char>(alphabet[pick(random)]));
    const std::string text = cj::quoted(in);
    // The arguments ask for no indentation and for non-ASCII text to be left unescaped, which is
    // the form quoted writes.
    ASSERT_EQ(text, json(in).dump(-1, ' ', false, json::error_handler_t::replace));
    ASSERT_TRUE(json::accept(text));
  }
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  EXPECT_EQ(cj::quoted(std::string("a\0\xff\"", 4)), "\"a\\u0000\xef\xbf\xbd\\\"\"");
}

TEST(Writer, NumbersKeepTheirKind) {
  // A whole double keeps its .0 and negative zero its sign, so each reads back as floating point.
  // The smallest 64-bit integer is built by subtraction because its digits without the minus sign
  // do not fit the signed type.
  const std::vector<std::pair<json, std::string>> cases = {
      {json(3.0), "3.0"},          {json(0.1), "0.1"},       {json(1e20), "1e20"},
      {json(1.5e-7), "1.5e-7"},    {json(-0.0), "-0.0"},     {json(123456789012345.0), "123456789012345.0"},
      {json(18446744073709551615u), "18446744073709551615"}, {json(-9223372036854775807 - 1), "-9223372036854775808"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(cj::to_compact(v), want);
}

TEST(Writer, NestedWriterStartsAtTheGivenDepth) {
  std::string out = "{\n  \"filters\": ";
  // Depth 1 says the caller is already inside one object. Members are therefore indented by four
  // spaces and the closing brace by two, while the opening brace follows the caller's key
  // directly.
  cj::Writer w(out, cj::Form::Pretty, 1);
  w.begin_object();
  w.key("a");
  w.boolean(true);
  w.key("b");
  w.optional_string(std::nullopt);
  w.end_object();
  EXPECT_EQ(out, "{\n  \"filters\": {\n    \"a\": true,\n    \"b\": null\n  }");
}
