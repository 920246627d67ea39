// The HTTP client trusts what OpenSSL's default locations hold, and
// SSL_CERT_FILE adds a bundle to them: the way a user with a private
// certificate authority gets in. Its own program, because the client builds
// its store of roots once per process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "https/https_stand_in.h"
#include "platform/http/http_client.h"

namespace corvane::http {
namespace {

TEST(HttpSystemRoots, SslCertFileNamesAnExtraBundle) {
  ::setenv("SSL_CERT_FILE", testing::HttpsStandIn::ca_file().c_str(), 1);
  testing::HttpsStandIn server;
  server.on("GET", "/x", testing::ScriptedAnswer{200, "{}"});
  auto answer = Client().get(server.root() + "/x");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 200);
}

}  // namespace
}  // namespace corvane::http
