#include "platform/base64/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::base64 {
namespace {

TEST(Base64, RoundTripsAndRejectsBrokenText) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},    {"fo", "Zm8="},
               {"foo", "Zm9v"},  {"\x01\xff\x10", "Af8Q"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.plain), c.encoded);
    EXPECT_EQ(decode(c.encoded), c.plain);
  }
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!", "Zm9v!A==", "Zm 9v", "=Zm9", "=Zg="})
    EXPECT_FALSE(decode(bad)) << bad;
}

}  // namespace
}  // namespace corvane::base64
