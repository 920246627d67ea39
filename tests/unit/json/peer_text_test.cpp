/*
 * Checks that mended_peer_text puts U+FFFD in place of a lone surrogate escape or a byte that is
 * not UTF-8, and answers nullopt when nothing needs mending.
 */
#include "platform/json/peer_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane::json {
namespace {

TEST(PeerText, OnlyTheBrokenPieceOfAStringBecomesTheReplacementCharacter) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> mended;
  } cases[] = {
      {"valid text is not copied", R"({"t":"Caf\u00e9 \ud83d\ude00 \\ud83d"})", std::nullopt},
      {"lone high surrogate", R"({"t":"Party \ud83d","u":"ok"})", R"({"t":"Party \ufffd","u":"ok"})"},
      {"lone low surrogate", R"(["\uDE00x"])", R"(["\ufffdx"])"},
      {"high then high", R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
      {"at the end of the text", R"(["\ud83d)", R"(["\ufffd)"},
      {"escaped backslash before u", R"(["\\ud83d"])", std::nullopt},
      {"bytes that are not UTF-8", "[\"caf\xE9\"]", "[\"caf\xEF\xBF\xBD\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(mended_peer_text(c.text), c.mended) << c.name;

  const auto page = mended_peer_text(R"({"value":[{"subject":"Launch \ud83d"},{"subject":"Next"}]})");
  ASSERT_TRUE(page);
  // The parser throws on a lone surrogate escape, so one cut subject would otherwise cost the
  // whole page.
  EXPECT_EQ(nlohmann::json::parse(*page)["value"][0]["subject"], "Launch \xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvane::json
