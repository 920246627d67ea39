/*
 * Runs status_with_reason over a table of codes and compares the whole string, number and phrase
 * together.
 */
#include "platform/http/reason_phrase.h"

#include <gtest/gtest.h>

namespace corvane::http {
namespace {

// 299 and 599 sit in familiar ranges, yet an unlisted code gets the marker, not a phrase borrowed
// from its class.
TEST(StatusWithReason, NamesKnownCodesAndMarksUnknownOnes) {
  struct Case {
    int status;
    std::string text;
  } cases[] = {
      {200, "200 OK"},
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_with_reason(c.status), c.text);
}

}  // namespace
}  // namespace corvane::http
