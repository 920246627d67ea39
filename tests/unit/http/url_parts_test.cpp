/*
 * Runs tables of paths and links through the two functions that decide where a URL really leads.
 * remove_dot_segments works on a bare path, while link_under_root gives back a link with its path
 * resolved, or nullopt when it does not stay under the root. A failed row prints its input and the
 * loop goes on to the next.
 */
#include "platform/http/url_parts.h"

#include <gtest/gtest.h>

namespace corvane::http {
namespace {

TEST(DotSegments, ResolveAsTheServerWould) {
  // Percent-encoded dots count as dots: in "/v1.0/%2E./%2e/x" the first pair removes v1.0 and the
  // single one removes itself, leaving "/x". A ".." at the top has nothing to remove and is
  // dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b/c/./../../g", "/a/g"},  // RFC 3986 5.2.4
      {"mid/content=5/../6", "mid/6"},
      {"/v1.0/../../outside/me", "/outside/me"},
      {"/v1.0/%2e%2e/outside", "/outside"},
      {"/v1.0/%2E./%2e/x", "/x"},
      {"/a/b/..", "/a/"},
      {"/a/.", "/a/"},
      {"/..", "/"},
      {"/", "/"},
      {"", ""},
      {"/a/...b/..c/%2e%2e%2e", "/a/...b/..c/%2e%2e%2e"},  // not dot segments
      {"/a//b/../c", "/a//c"},
  };
  for (const auto& [path, resolved] : cases) EXPECT_EQ(remove_dot_segments(path), resolved) << path;
}

TEST(DotSegments, ALinkUnderTheRootComesBackResolved) {
  const std::string root = "https://graph.example/v1.0";
  // The root must end at a segment boundary, so "/v1.0x" fails despite the shared prefix. The
  // query is neither resolved nor searched for refused characters.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://graph.example/v1.0/me/events?$skip=10", "https://graph.example/v1.0/me/events?$skip=10"},
      {"https://graph.example/v1.0/me/../me/events?a=/../..", "https://graph.example/v1.0/me/events?a=/../.."},
      {"https://graph.example/v1.0", "https://graph.example/v1.0"},
      {"https://graph.example/v1.0?x", "https://graph.example/v1.0?x"},
      {"https://graph.example/v1.0/../outside", std::nullopt},
      {"https://graph.example/v1.0/%2e%2e/outside", std::nullopt},
      {"https://graph.example/v1.0x/me", std::nullopt},
      {"https://graph.example.evil/v1.0/me", std::nullopt},
      {"https://graph.example:444/v1.0/me", std::nullopt},
      {"https://graph.example/v1.0/me\\..\\..\\x", std::nullopt},
      // Under the root by RFC 3986, elsewhere to a server that decodes or
      // drops segment parameters before it routes.
      {"https://graph.example/v1.0/me%5c..%5c..%5cx", std::nullopt},
      {"https://graph.example/v1.0/me%2F..%2F..%2Fx", std::nullopt},
      {"https://graph.example/v1.0/me/..;/..;/x", std::nullopt},
      {"https://graph.example/v1.0/me;v=1/events", std::nullopt},
      {"https://graph.example/v1.0/me/events?$filter=a;b%2Fc", "https://graph.example/v1.0/me/events?$filter=a;b%2Fc"},
      {"http://graph.example/v1.0/me", std::nullopt},
      {"/v1.0/me", std::nullopt},
  };
  for (const auto& [link, expected] : cases) EXPECT_EQ(link_under_root(link, root), expected) << link;
}

}  // namespace
}  // namespace corvane::http
