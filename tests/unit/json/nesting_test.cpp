// The nesting bound of every JSON text read, and values of any depth written
// without running out of stack.
#include "platform/json/nesting.h"

#include <gtest/gtest.h>

#include "platform/json/writer.h"
#include "support/deep_json.h"

namespace corvane::json {
namespace {

using corvane::testing::nested_arrays;
using corvane::testing::nested_arrays_text;
using nlohmann::json;

// Each text goes through both parsers, which must agree on whether it reads, on the error text and
// on too_deep().
TEST(JsonNesting, DocumentsNestAsDeepAsTheBoundAndNoDeeper) {
  // The message is spelled out with its number, so a change to either in nesting_too_deep_text()
  // has to be made here as well.
  const std::string too_deep = "JSON nesting deeper than 512 levels";
  EXPECT_EQ(nesting_too_deep_text(), too_deep);
  struct Case {
    std::string what, text, error;  // no error: reads
  };
  // 511 wrapping objects plus the innermost {} make 512 levels: an empty container counts as a
  // level of its own.
  const std::string objects_512 = [] {
    std::string t;
    for (int i = 0; i < 511; ++i) t += "{\"k\":";
    t += "{}";
    for (int i = 0; i < 511; ++i) t += "}";
    return t;
  }();
  // The run of 1 << 20 opening brackets has no closing one, yet it must be reported as too deep
  // and not as cut short, so the bound has to act before the end of the text is reached. In the
  // case with two siblings each one reaches 1 + 511 = 512 levels; a count that did not fall again
  // at closing brackets would climb to 1023 and refuse it.
  const Case cases[] = {
      {"arrays at the bound", nested_arrays_text(kMaxNesting), ""},
      {"objects at the bound", objects_512, ""},
      {"one level more", nested_arrays_text(kMaxNesting + 1), too_deep},
      {"an object one level more", "{\"a\":" + nested_arrays_text(kMaxNesting) + "}", too_deep},
      {"a hundred thousand levels", nested_arrays_text(100000), too_deep},
      {"only opening brackets", std::string(1 << 20, '['), too_deep},
      {"deep but shallow again later", "[" + nested_arrays_text(kMaxNesting - 1) + "," +
                                           nested_arrays_text(kMaxNesting - 1) + "]",
       ""},
      {"brackets inside a string do not count", "[\"" + std::string(5000, '[') + "\"]", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_document(c.text);
    auto ordered = parse_ordered_document(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed) << c.what << ": " << parsed.error();
      ASSERT_TRUE(ordered) << c.what << ": " << ordered.error();
      EXPECT_FALSE(nests_deeper_than(*parsed)) << c.what;
      // The library's own parse of the same text is the reference, so the depth check may not
      // alter a value it lets through.
      EXPECT_EQ(to_compact(*parsed), to_compact(json::parse(c.text))) << c.what;
    } else {
      ASSERT_FALSE(parsed) << c.what;
      EXPECT_EQ(parsed.error(), c.error) << c.what;
      EXPECT_TRUE(parsed.too_deep()) << c.what;
      ASSERT_FALSE(ordered) << c.what;
      EXPECT_EQ(ordered.error(), c.error) << c.what;
      EXPECT_TRUE(ordered.too_deep()) << c.what;
    }
  }
}

TEST(JsonNesting, TextsThatAreNotJsonFailWithTheParsersWords) {
  for (const std::string text : {"", "[1,", "{\"a\" 1}", "[1] x", "nul", "\"\xff\""}) {
    auto parsed = parse_document(text);
    ASSERT_FALSE(parsed) << text;
    // too_deep() stays false for a syntax error, which lets a caller tell the two failures apart
    // without comparing messages.
    EXPECT_FALSE(parsed.too_deep()) << text;
    EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
    EXPECT_FALSE(parse_ordered_document(text).too_deep()) << text;
  }
  // White space around the one value is allowed.
  auto spaced = parse_document(" \n{\"b\":1,\"a\":2}\t");
  ASSERT_TRUE(spaced);
  // A json object sorts its keys, so a comes first here; the ordered parser below keeps b before a
  // as in its text.
  EXPECT_EQ(spaced->dump(), R"({"a":2,"b":1})");
  auto ordered = parse_ordered_document(R"({"b":1,"a":2})");
  ASSERT_TRUE(ordered);
  EXPECT_EQ(ordered->dump(), R"({"b":1,"a":2})");
}

TEST(JsonNesting, HeldValuesOfAnyDepthAreMeasuredAndWrittenWithoutRecursion) {
  // Far deeper than a thread's stack would take one frame per level.
  const std::size_t levels = 300000;
  json deep = nested_arrays(levels);
  EXPECT_TRUE(nests_deeper_than(deep));
  // These two calls pin the exact depth: more than 299999 levels, but not more than 300000.
  EXPECT_TRUE(nests_deeper_than(deep, levels - 1));
  EXPECT_FALSE(nests_deeper_than(deep, levels));
  EXPECT_EQ(to_compact(deep), nested_arrays_text(levels));

  // Objects and mixed levels keep their keys in order on the way out.
  json mixed = {{"b", {{"y", json::array({1, {{"z", nullptr}}})}, {"x", 2}}}, {"a", json::object()}};
  EXPECT_EQ(to_compact(mixed), R"({"a":{},"b":{"x":2,"y":[1,{"z":null}]}})");
  EXPECT_EQ(to_pretty(mixed),
            "{\n  \"a\": {},\n  \"b\": {\n    \"x\": 2,\n    \"y\": [\n      1,\n      {\n        \"z\": null\n"
            "      }\n    ]\n  }\n}");
  // The root, the object at b, the array at y and the object inside it make four levels. A scalar
  // adds none, so json(5) is not deeper than 0.
  EXPECT_FALSE(nests_deeper_than(mixed, 4));
  EXPECT_TRUE(nests_deeper_than(mixed, 3));
  EXPECT_FALSE(nests_deeper_than(json(5), 0));
}

}  // namespace
}  // namespace corvane::json
