#include "imap_service/session/oauth_tokens.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "https/https_stand_in.h"

namespace corvane::session {
namespace {

using testing::HttpsStandIn;
using testing::ScriptedAnswer;

// Holds no refresh token and no expiry, so a success with this answer shows that neither is
// needed.
const char kTokenAnswer[] = R"({"access_token":"new-access","token_type":"Bearer"})";

// Settings whose endpoints all lead to the stand-in, each under its own path.
Settings settings_for(const HttpsStandIn& server) {
  Settings s;
  s.extra_ca_file = HttpsStandIn::ca_file();
  s.microsoft_identity_root = server.root();
  s.google_token_root = server.root() + "/google";
  // {region} is a placeholder that the code under test fills in: region eu leads to
  // /zoho-eu/oauth/v2/token. The distinct prefixes let a test tell the chosen provider from the
  // path alone.
  s.zoho_accounts_root = server.root() + "/zoho-{region}";
  s.graph_root = server.root() + "/v1.0";
  return s;
}

AccountConfig app_account() {
  AccountConfig a;
  a.server = "outlook.office365.com";
  a.tenant_id = "tenant-1";
  a.client_id = "client-1";
  a.client_secret = "s3cret";
  return a;
}

// pass starts as old-access so that a test can tell a replaced token from an untouched one. Tenant
// and client secret stay unset, as a refresh can do without both.
AccountConfig refresh_account(std::string server) {
  AccountConfig a;
  a.server = std::move(server);
  a.pass = "old-access";
  a.client_id = "client-1";
  a.refresh_token = "refresh-1";
  return a;
}

// Works on its own copy, so that two field lists compare equal whatever order they were sent in.
// Duplicates stay in, so a field sent twice still fails the comparison.
http::FormFields sorted(http::FormFields fields) {
  std::sort(fields.begin(), fields.end());
  return fields;
}

// The fields are compared unsorted, unlike in the refresh and exchange tests, so a change of order
// fails here. The credentials travel in the form body, hence no Authorization header.
TEST(GraphAppToken, SendsTheClientCredentialsGrantInFieldOrder) {
  HttpsStandIn server;
  server.on("POST", "/tenant-1/oauth2/v2.0/token", ScriptedAnswer{200, kTokenAnswer});
  auto token = get_graph_app_token(settings_for(server), app_account());
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(token.value(), "new-access");

  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/tenant-1/oauth2/v2.0/token");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(sent[0].header("Authorization"));
  http::FormFields expected = {{"client_id", "client-1"},
                               {"scope", "https://outlook.office365.com/.default"},
                               {"client_secret", "s3cret"},
                               {"grant_type", "client_credentials"}};
  EXPECT_EQ(sent[0].form(), expected);
}

// An empty secret counts as given; only an unset one is refused. Index 2 is its place in the fixed
// order client_id, scope, client_secret, grant_type.
TEST(GraphAppToken, AnEmptySecretIsSentAsAnEmptyField) {
  HttpsStandIn server;
  server.on("POST", "/tenant-1/oauth2/v2.0/token", ScriptedAnswer{200, kTokenAnswer});
  AccountConfig account = app_account();
  account.client_secret = "";
  ASSERT_TRUE(get_graph_app_token(settings_for(server), account).ok());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].form()[2], (http::FormField{"client_secret", ""}));
}

// The checks run tenant, client ID, secret, and the first unset value names the error. tenant_only
// has an empty but set tenant, so it passes the first check and fails at the client ID.
TEST(GraphAppToken, MissingValuesFailInOrderAndSendNothing) {
  HttpsStandIn server;
  AccountConfig none;
  AccountConfig tenant_only;
  tenant_only.tenant_id = "";
  AccountConfig no_secret = app_account();
  no_secret.client_secret.reset();
  AccountConfig client_only = app_account();
  client_only.tenant_id.reset();

  EXPECT_EQ(get_graph_app_token(settings_for(server), none).error(), "Tenant ID missing");
  EXPECT_EQ(get_graph_app_token(settings_for(server), client_only).error(), "Tenant ID missing");
  EXPECT_EQ(get_graph_app_token(settings_for(server), tenant_only).error(), "Client ID missing");
  EXPECT_EQ(get_graph_app_token(settings_for(server), no_secret).error(), "Client Secret missing");
  EXPECT_TRUE(server.requests().empty());
}

// A failed status outranks the form of the body: the 500 answer gives its raw HTML after the
// prefix and no complaint about JSON. With status 200 the body must be a JSON object whose
// access_token is a string, so the number 42 and the array both count as no token. The message for
// a body that is not JSON names the media type without its charset and quotes the first line only.
TEST(GraphAppToken, AnswersWithoutATokenFailWithTheirTexts) {
  struct Case {
    ScriptedAnswer answer;
    std::string error;
  } cases[] = {
      {{400, R"({"error":"invalid_client"})"}, R"(Failed to fetch token: {"error":"invalid_client"})"},
      {{500, "<html>down</html>", "text/html"}, "Failed to fetch token: <html>down</html>"},
      {{200, R"({"token_type":"Bearer"})"}, "No access_token in response"},
      {{200, R"({"access_token":42})"}, "No access_token in response"},
      {{200, R"(["access_token"])"}, "No access_token in response"},
      {{200, "not json", "text/plain"}, "The token endpoint answered text/plain instead of JSON (Status 200 OK): not json"},
      {{200, "<!DOCTYPE html>\n<html><title>Sign in</title>", "text/html; charset=utf-8"},
       "The token endpoint answered text/html instead of JSON (Status 200 OK): <!DOCTYPE html>"},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    server.on("POST", "/tenant-1/oauth2/v2.0/token", c.answer);
    EXPECT_EQ(get_graph_app_token(settings_for(server), app_account()).error(), c.error);
  }
}

// A slash, question mark or equals sign in the tenant is escaped, so it cannot end the segment:
// x?y= becomes x%3Fy%3D. The dots of a domain name stay, but a tenant of just two dots becomes
// %2E%2E, because URL rules would resolve a plain one away.
TEST(GraphAppToken, TheTenantIsOnePercentEncodedPathSegment) {
  struct Case {
    std::string tenant, path;
  } cases[] = {
      {"contoso.onmicrosoft.com", "/contoso.onmicrosoft.com/oauth2/v2.0/token"},
      {"evil.example/x?y=", "/evil.example%2Fx%3Fy%3D/oauth2/v2.0/token"},
      {"..", "/%2E%2E/oauth2/v2.0/token"},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    AccountConfig account = app_account();
    account.tenant_id = c.tenant;
    (void)get_graph_app_token(settings_for(server), account);
    // No answer is scripted and the result is dropped, because only the request path matters. The
    // count is asserted first so that index 0 exists.
    ASSERT_EQ(server.requests().size(), 1u) << c.tenant;
    EXPECT_EQ(server.requests()[0].path, c.path);
  }
}

// A name with outlook in it wins over zoho, so outlook.zoho.eu goes to Microsoft, and names that
// match neither go to Google. Case matters, which sends IMAP.OUTLOOK.COM to Google too. The Zoho
// region is the text after the last "zoho.": zoho.in.zoho.jp gives jp and imap.zoho.com.au gives
// com.au. With nothing after it, or no dot as in zohomail, the region is com.
TEST(RefreshOAuthToken, ChoosesTheEndpointByTheServerText) {
  struct Case {
    std::string server;
    std::optional<std::string> tenant;
    std::string path;
  } cases[] = {
      {"outlook.office365.com", std::nullopt, "/common/oauth2/v2.0/token"},
      {"outlook.office365.com", "tenant-9", "/tenant-9/oauth2/v2.0/token"},
      {"imap-mail.outlook.com", std::nullopt, "/common/oauth2/v2.0/token"},
      {"outlook.zoho.eu", std::nullopt, "/common/oauth2/v2.0/token"},
      {"imap.zoho.com", std::nullopt, "/zoho-com/oauth/v2/token"},
      {"imappro.zoho.eu", std::nullopt, "/zoho-eu/oauth/v2/token"},
      {"imap.zoho.com.au", std::nullopt, "/zoho-com.au/oauth/v2/token"},
      {"zoho.in.zoho.jp", std::nullopt, "/zoho-jp/oauth/v2/token"},
      {"imap.zoho.", std::nullopt, "/zoho-com/oauth/v2/token"},
      {"zohomail", std::nullopt, "/zoho-com/oauth/v2/token"},
      {"imap.gmail.com", std::nullopt, "/google/token"},
      {"IMAP.OUTLOOK.COM", std::nullopt, "/google/token"},
      {"mail.example.org", std::nullopt, "/google/token"},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    server.on("POST", c.path, ScriptedAnswer{200, kTokenAnswer});
    AccountConfig account = refresh_account(c.server);
    account.tenant_id = c.tenant;
    auto token = refresh_oauth_token(settings_for(server), account);
    EXPECT_TRUE(token.ok()) << c.server << ": " << token.error();
    ASSERT_EQ(server.requests().size(), 1u) << c.server;
    EXPECT_EQ(server.requests()[0].path, c.path) << c.server;
  }
}

TEST(RefreshOAuthToken, SendsTheRefreshGrantWithTheSecretOnlyWhenPresent) {
  HttpsStandIn server;
  server.on("POST", "/google/token", ScriptedAnswer{200, kTokenAnswer});
  AccountConfig with_secret = refresh_account("imap.gmail.com");
  with_secret.client_secret = "s3cret";
  AccountConfig without_secret = refresh_account("imap.gmail.com");
  ASSERT_TRUE(refresh_oauth_token(settings_for(server), with_secret).ok());
  ASSERT_TRUE(refresh_oauth_token(settings_for(server), without_secret).ok());

  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& r : sent) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  }
  EXPECT_EQ(sorted(sent[0].form()), sorted({{"client_id", "client-1"},
                                            {"refresh_token", "refresh-1"},
                                            {"grant_type", "refresh_token"},
                                            {"client_secret", "s3cret"}}));
  EXPECT_EQ(sorted(sent[1].form()), sorted({{"client_id", "client-1"},
                                            {"refresh_token", "refresh-1"},
                                            {"grant_type", "refresh_token"}}));
}

// The refresh changes the account it is given as well as returning the token. The new refresh
// token in the answer is not taken over, so the account still holds refresh-1.
TEST(RefreshOAuthToken, ABeforeRunRefreshReplacesPassOnly) {
  HttpsStandIn server;
  server.on("POST", "/google/token",
            ScriptedAnswer{200, R"({"access_token":"new-access","refresh_token":"new-refresh"})"});
  AccountConfig account = refresh_account("imap.gmail.com");
  auto token = refresh_oauth_token(settings_for(server), account);
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(token.value(), "new-access");
  EXPECT_EQ(account.pass, "new-access");
  EXPECT_EQ(account.refresh_token, "refresh-1");
}

// pass changes only when the answer yields a token. An empty body has its own wording, which
// leaves out the media type although the answer carried text/plain.
TEST(RefreshOAuthToken, FailuresLeaveTheAccountAsItWas) {
  struct Case {
    ScriptedAnswer answer;
    std::string error;
  } cases[] = {
      {{400, R"({"error":"invalid_grant"})"}, R"(Failed to refresh token: {"error":"invalid_grant"})"},
      {{200, R"({"token_type":"Bearer"})"}, "No access_token in refresh response"},
      {{200, "", "text/plain"}, "The token endpoint answered an empty body instead of JSON (Status 200 OK)"},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    server.on("POST", "/google/token", c.answer);
    AccountConfig account = refresh_account("imap.gmail.com");
    EXPECT_EQ(refresh_oauth_token(settings_for(server), account).error(), c.error);
    EXPECT_EQ(account.pass, "old-access");
  }
}

TEST(RefreshOAuthToken, MissingValuesFailInOrderAndSendNothing) {
  HttpsStandIn server;
  AccountConfig no_client = refresh_account("imap.gmail.com");
  no_client.client_id.reset();
  no_client.refresh_token.reset();
  AccountConfig no_refresh = refresh_account("imap.gmail.com");
  no_refresh.refresh_token.reset();
  EXPECT_EQ(refresh_oauth_token(settings_for(server), no_client).error(), "Client ID missing");
  EXPECT_EQ(refresh_oauth_token(settings_for(server), no_refresh).error(), "Refresh Token missing");
  EXPECT_TRUE(server.requests().empty());
}

OAuthCodeExchange code_exchange(std::string provider) {
  OAuthCodeExchange e;
  e.provider = std::move(provider);
  e.code = "auth-code-1";
  e.client_id = "client-1";
  e.redirect_uri = "zentaro-corvane://auth";
  return e;
}

// The provider is compared exactly, so Office365 with a capital falls through to Google and its
// tenant goes unused. A Zoho region stands between the first and second colon: zoho:eu:more gives
// eu, and an empty region gives com.
TEST(ExchangeOAuthToken, ChoosesTheEndpointByTheProvider) {
  struct Case {
    std::string provider;
    std::optional<std::string> tenant;
    std::string path;
  } cases[] = {
      {"office365", std::nullopt, "/common/oauth2/v2.0/token"},
      {"office365", "contoso", "/contoso/oauth2/v2.0/token"},
      {"Office365", "contoso", "/google/token"},
      {"zoho:eu", std::nullopt, "/zoho-eu/oauth/v2/token"},
      {"zoho:eu:more", std::nullopt, "/zoho-eu/oauth/v2/token"},
      {"zoho:com.cn", std::nullopt, "/zoho-com.cn/oauth/v2/token"},
      {"zoho:", std::nullopt, "/zoho-com/oauth/v2/token"},
      {"gmail", std::nullopt, "/google/token"},
  };
  for (const auto& c : cases) {
    HttpsStandIn server;
    server.on("POST", c.path, ScriptedAnswer{200, kTokenAnswer});
    OAuthCodeExchange e = code_exchange(c.provider);
    e.tenant_id = c.tenant;
    auto answer = exchange_oauth_token(settings_for(server), e);
    EXPECT_TRUE(answer.ok()) << c.provider << ": " << answer.error();
    ASSERT_EQ(server.requests().size(), 1u) << c.provider;
    EXPECT_EQ(server.requests()[0].path, c.path) << c.provider;
  }
}

// A secret that is set but empty is still sent, as an empty field. base describes the first
// request and then gains that field for the second.
TEST(ExchangeOAuthToken, SendsTheCodeGrantWithTheSecretOnlyWhenGiven) {
  HttpsStandIn server;
  server.on("POST", "/google/token", ScriptedAnswer{200, kTokenAnswer});
  OAuthCodeExchange without = code_exchange("gmail");
  OAuthCodeExchange empty_secret = code_exchange("gmail");
  empty_secret.client_secret = "";
  ASSERT_TRUE(exchange_oauth_token(settings_for(server), without).ok());
  ASSERT_TRUE(exchange_oauth_token(settings_for(server), empty_secret).ok());

  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  http::FormFields base = {{"client_id", "client-1"},
                           {"code", "auth-code-1"},
                           {"redirect_uri", "zentaro-corvane://auth"},
                           {"grant_type", "authorization_code"}};
  EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sorted(sent[0].form()), sorted(base));
  base.emplace_back("client_secret", "");
  EXPECT_EQ(sorted(sent[1].form()), sorted(base));
}

// An error object with status 400 still makes ok() true, so a caller has to look inside the JSON
// for the error. Neither body has its keys in alphabetical order, so the comparison also shows
// that the parsed answer keeps the order in which they came.
TEST(ExchangeOAuthToken, PassesTheAnswerOnUnchangedWhateverTheStatus) {
  const std::string error_object =
      R"({"error":"invalid_grant","error_description":"AADSTS70008: expired","error_codes":[70008]})";
  const std::string token_object =
      R"({"token_type":"Bearer","scope":"IMAP","expires_in":3599,"access_token":"a","refresh_token":"r"})";
  for (const auto& [status, body] : {std::pair{400, error_object}, std::pair{200, token_object}}) {
    HttpsStandIn server;
    server.on("POST", "/common/oauth2/v2.0/token", ScriptedAnswer{status, body});
    auto answer = exchange_oauth_token(settings_for(server), code_exchange("office365"));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value().dump(), body);
  }
}

// Here the body is judged before the status: a 502 page fails for not being JSON, whereas
// get_graph_app_token reports the raw body of a failed status.
TEST(ExchangeOAuthToken, ABodyThatIsNotJsonIsRejected) {
  HttpsStandIn server;
  server.on("POST", "/google/token", ScriptedAnswer{502, "<html>Bad gateway</html>", "text/html"});
  EXPECT_EQ(exchange_oauth_token(settings_for(server), code_exchange("gmail")).error(),
            "The token endpoint answered text/html instead of JSON (Status 502 Bad Gateway): <html>Bad gateway</html>");
}

// For an account, all the text after "zoho." is the region, so imap.zoho.eu:993 asks for eu:993
// and is refused although eu is listed. The provider form differs, as its region stops at the next
// colon.
TEST(ZohoRegion, OnlyTheSettingsRegionsAreUsedAndOthersSendNothing) {
  HttpsStandIn server;
  const std::string refused =
      "Unsupported Zoho region \"evil.example\" (supported: com, eu, in, com.au, jp, com.cn, ca, "
      "sa, uk)";
  EXPECT_EQ(exchange_oauth_token(settings_for(server), code_exchange("zoho:evil.example")).error(),
            refused);
  AccountConfig account = refresh_account("imap.zoho.evil.example");
  EXPECT_EQ(refresh_oauth_token(settings_for(server), account).error(), refused);
  EXPECT_EQ(account.pass, "old-access");
  AccountConfig with_port = refresh_account("imap.zoho.eu:993");
  EXPECT_FALSE(refresh_oauth_token(settings_for(server), with_port).ok());
  EXPECT_TRUE(server.requests().empty());
}

TEST(TokenRequests, TransportErrorsNameTheUrlButNoSecret) {
  Settings settings;
  {
    HttpsStandIn gone;
    settings = settings_for(gone);
  }
  OAuthCodeExchange e = code_exchange("office365");
  e.client_secret = "s3cret";
  std::string error = exchange_oauth_token(settings, e).error();
  EXPECT_EQ(error, "error sending request for url (" + settings.microsoft_identity_root +
                       "/common/oauth2/v2.0/token)");
  AccountConfig account = app_account();
  error = get_graph_app_token(settings, account).error();
  EXPECT_EQ(error.find("s3cret"), std::string::npos);
  EXPECT_EQ(error.find("client-1"), std::string::npos);
}

TEST(TokenRequests, ATokenEndpointThatIsSilentOrSendsTooMuchFailsClearly) {
  HttpsStandIn server;
  Settings settings = settings_for(server);
  // One second keeps the wait for the silent answer short, and the message must repeat this limit.
  settings.http_stall_timeout_s = 1;
  const std::string url = server.root() + "/tenant-1/oauth2/v2.0/token";

  ScriptedAnswer silent{200, kTokenAnswer};
  silent.silent = true;
  server.on("POST", "/tenant-1/oauth2/v2.0/token", silent);
  AccountConfig account = app_account();
  EXPECT_EQ(get_graph_app_token(settings, account).error(),
            "timed out waiting for the answer (under 64 bytes a second for 1 second) for url (" + url + ")");

  // A token answer is bounded like a list page. The stall bound goes back
  // to its own value: a busy machine may pause the sender of 32 MiB longer
  // than a second.
  settings.http_stall_timeout_s = Settings{}.http_stall_timeout_s;
  // (32u << 20) + 1 is 33554433 bytes, one more than the bound. The body is all spaces and so not
  // JSON, which shows that the size error comes before any complaint about the format.
  server.on("POST", "/tenant-1/oauth2/v2.0/token", ScriptedAnswer{200, std::string((32u << 20) + 1, ' ')});
  EXPECT_EQ(get_graph_app_token(settings, account).error(),
            "response body too large (over 32 MiB) for url (" + url + ")");
}

}  // namespace
}  // namespace corvane::session
