// exchange_oauth_token as the pages call it: through the dispatcher.
#include <gtest/gtest.h>

#include <future>

#include "https/https_stand_in.h"
#include "lib/application_commands.h"
#include "lib/dispatcher.h"
#include "support/recording_shell.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Sends a single command, exchange_oauth_token, through the real dispatcher. As app takes its
// settings from server.root() while it is built, server has to be declared before it.
class ExchangeCommand : public ::testing::Test {
 protected:
  Settings settings_for_stand_in() {
    Settings s;
    s.extra_ca_file = testing::HttpsStandIn::ca_file();
    s.microsoft_identity_root = server.root();
    s.google_token_root = server.root() + "/google";
    s.zoho_accounts_root = server.root() + "/zoho-{region}";
    return s;
  }

  // Waits for the callback at most ten seconds and reports silence as a rejected reply, so a lost
  // answer fails the test instead of blocking it.
  CommandReply call(json args) {
    std::promise<CommandReply> answered;
    auto reply = answered.get_future();
    dispatcher.handle_call({"exchange_oauth_token", std::move(args), "main",
                            [&](CommandReply r) { answered.set_value(std::move(r)); }});
    if (reply.wait_for(10s) != std::future_status::ready) return CommandReply::rejection("no answer");
    return reply.get();
  }

  testing::HttpsStandIn server;
  testing::RecordingShell shell;
  App app{shell, settings_for_stand_in(), std::filesystem::path("/nonexistent/corvane-test")};
  Dispatcher dispatcher{app, application_command_table()};
};

// The body must pass through as text. Parsing and writing it again with nlohmann::json would sort
// the keys and put access_token first, which the comparison would catch.
TEST_F(ExchangeCommand, RepliesWithTheEndpointsBodyUnchanged) {
  const std::string body =
      R"({"token_type":"Bearer","expires_in":3599,"access_token":"at","refresh_token":"rt"})";
  server.on("POST", "/contoso/oauth2/v2.0/token", testing::ScriptedAnswer{200, body});
  auto reply = call({{"provider", "office365"},
                     {"code", "c0de"},
                     {"clientId", "cid"},
                     {"clientSecret", nullptr},
                     {"redirectUri", "zentaro-corvane://auth"},
                     {"tenantId", "contoso"}});
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.text, body);
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/contoso/oauth2/v2.0/token");
  // A null clientSecret leaves the field out of the form altogether, not sent as an empty value.
  for (const auto& [key, value] : sent[0].form()) EXPECT_NE(key, "client_secret");
}

// The same arguments are sent twice, first without and then with codeVerifier, so the two recorded
// forms differ by that one input.
TEST_F(ExchangeCommand, APkceVerifierTravelsAsCodeVerifierOnlyWhenGiven) {
  server.on("POST", "/contoso/oauth2/v2.0/token", testing::ScriptedAnswer{200, R"({"access_token":"at"})"});
  json args = {{"provider", "office365"}, {"code", "c0de"}, {"clientId", "cid"}, {"clientSecret", "s"},
               {"redirectUri", "https://example.com/cb"}, {"tenantId", "contoso"}};
  ASSERT_TRUE(call(args).ok);
  args["codeVerifier"] = "verifier-43-characters-long-abcdefghijklmnop";
  ASSERT_TRUE(call(args).ok);
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  // The "(none)" result keeps an absent field distinct from one sent empty.
  auto verifier_of = [](const auto& request) -> std::string {
    for (const auto& [key, value] : request.form()) if (key == "code_verifier") return value;
    return "(none)";
  };
  EXPECT_EQ(verifier_of(sent[0]), "(none)");
  EXPECT_EQ(verifier_of(sent[1]), "verifier-43-characters-long-abcdefghijklmnop");
}

// A 400 with an OAuth error object still counts as a successful command, leaving the caller to
// read the error from the body. A region outside the supported ones is rejected before any
// request, since it would otherwise become part of the address that receives the secret.
TEST_F(ExchangeCommand, AnOAuthErrorObjectIsAnAnswerAndAForeignZohoRegionSendsNothing) {
  const std::string error = R"({"error":"invalid_code","error_description":"expired"})";
  server.on("POST", "/zoho-eu/oauth/v2/token", testing::ScriptedAnswer{400, error});
  json args = {{"provider", "zoho:eu"}, {"code", "c"}, {"clientId", "cid"},
               {"clientSecret", "s3cr3t-value"}, {"redirectUri", "r"}};
  auto reply = call(args);
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.text, error);

  // Drops the request of the first half; otherwise the final check for an empty record would fail.
  server.clear_requests();
  args["provider"] = "zoho:evil.example";
  reply = call(args);
  EXPECT_FALSE(reply.ok);
  // Only the start of the text is fixed, so the wording after the region may change. The next
  // check keeps the client secret out of it.
  EXPECT_EQ(reply.text.rfind("Unsupported Zoho region \"evil.example\"", 0), 0u) << reply.text;
  EXPECT_EQ(reply.text.find("s3cr3t-value"), std::string::npos);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace corvane
