/*
 * Pins exact output for two escaping styles: a path segment turns a space into %20 and keeps ~,
 * while a form body writes + and %7E.
 */
#include "platform/http/url_encoding.h"

#include <gtest/gtest.h>

namespace corvane::http {
namespace {

// Only a segment that is exactly . or .. has its dots escaped, since URL resolution would
// otherwise drop it or climb a level.
TEST(PercentEncodeSegment, KeepsUnreservedAndEscapesEverythingElse) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"AAMkAD=", "AAMkAD%3D"},
      {"a/b", "a%2Fb"},
      {"a b+c", "a%20b%2Bc"},
      {"ü", "%C3%BC"},
      {"../", "..%2F"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_segment(c.in), c.out) << c.in;
}

TEST(FormEncoding, EncodesInOrderAndRoundTrips) {
  FormFields fields = {{"client_id", "id 1"},
                       {"scope", "https://outlook.office365.com/.default"},
                       {"client_secret", "s&e=c+r*t~"},
                       {"empty", ""}};
  std::string body = form_urlencode(fields);
  EXPECT_EQ(body,
            "client_id=id+1&scope=https%3A%2F%2Foutlook.office365.com%2F.default"
            "&client_secret=s%26e%3Dc%2Br*t%7E&empty=");
  // Decoding must tell + (a space) from %2B (a plus) and keep the empty field.
  EXPECT_EQ(form_urldecode(body), fields);
}

TEST(FormEncoding, QueryIsAppendedWithTheRightSeparator) {
  EXPECT_EQ(with_query("https://h/p", {{"range", R"({"start":"1"})"}}),
            "https://h/p?range=%7B%22start%22%3A%221%22%7D");
  EXPECT_EQ(with_query("https://h/p?a=1", {{"b", "2"}}), "https://h/p?a=1&b=2");
  // With no fields, no ? is added.
  EXPECT_EQ(with_query("https://h/p", {}), "https://h/p");
}

}  // namespace
}  // namespace corvane::http
