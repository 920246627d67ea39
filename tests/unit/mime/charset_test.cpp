// Body texts turned into UTF-8 from the charset their part declares: the
// result is valid UTF-8 whatever the label and the bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/mime/mime_message.h"
#include "platform/utf8/utf8.h"

namespace corvane::mime {
namespace {

struct Case {
  const char* what;
  std::string bytes;
  std::optional<std::string> charset;
  std::string expected;
};

TEST(BodyCharset, EveryConversionIsValidUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"Latin-1 declared", "caf\xE9", "iso-8859-1", "caf\xC3\xA9"},
      {"no label, not UTF-8: read as Latin-1", "caf\xE9", std::nullopt, "caf\xC3\xA9"},
      {"no label, UTF-8", "caf\xC3\xA9", std::nullopt, "caf\xC3\xA9"},
      {"UTF-8 with a stray byte", "a\xFFz", "utf-8", "a" + fffd + "z"},
      // iconv folds "utf=8" to its UTF-8, which lets these through as they
      // came: five-byte forms and code points past U+10FFFF.
      {"a label iconv folds to UTF-8, five-byte form", "a\xF8\x88\x80\x80\x80z", "utf=8",
       "a" + fffd + fffd + fffd + fffd + fffd + "z"},
      {"a label iconv folds to UTF-8, past U+10FFFF", "a\xF4\x90\x80\x80z", "utf=8", "a" + fffd + fffd + fffd + fffd + "z"},
      {"a label nobody knows", "caf\xE9", "x-no-such-charset", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto text = to_utf8(std::string_view(c.bytes), c.charset);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(utf8::is_valid(*text));
    EXPECT_EQ(*text, c.expected);
  }
}

}  // namespace
}  // namespace corvane::mime
