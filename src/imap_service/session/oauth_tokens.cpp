/*
 * Sends three kinds of OAuth token request along one path: required fields are checked, the form
 * is filled, the endpoint is chosen and post_token_form sends it. The endpoint is settled before
 * the post, so an unsupported Zoho region fails without a request. The application and refresh
 * grants demand a 2xx answer and take the access token out of it, while the code exchange hands on
 * the decoded body whatever the status. A successful refresh also writes into the caller's
 * account.
 */
#include "imap_service/session/oauth_tokens.h"

#include "imap_service/session/oauth_endpoints.h"
#include "imap_service/session/service_http.h"
#include "platform/http/http_client.h"

namespace corvane::session {
namespace {

bool contains(const std::string& text, std::string_view word) {
  return text.find(word) != std::string::npos;
}

Result<http::Response> post_token_form(const Settings& settings, const std::string& url,
                                       const http::FormFields& fields) {
  http::Client client(service_http_options(settings, kListPageBytes));
  return client.post_form(url, fields);
}

constexpr std::string_view kTokenEndpoint = "The token endpoint";

// A body that is no JSON at all (an HTML page of a proxy or a sign-in
// portal) says what came instead of the bare decoding error.
Error undecodable(const http::Response& answer, Error decoding) {
  // A body that could not be read whole keeps its own error; only the plain decoding error is
  // swapped for one that describes the answer.
  if (answer.body_error || decoding.text != http::kDecodeError) return decoding;
  return answer.not_json_error(kTokenEndpoint);
}

// The "access_token" of a 2xx answer; missing_text when it is not a string.
Result<std::string> access_token_of(const http::Response& answer, std::string missing_text) {
  auto body = answer.json();
  if (!body.ok()) return undecodable(answer, body.failure());
  const auto& value = body.value();
  // Valid JSON may still be an array or hold a token that is null or a number. Testing is_string
  // first matters because get<std::string>() throws on another type.
  if (value.is_object()) {
    auto it = value.find("access_token");
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return make_error(std::move(missing_text));
}

// "{prefix}{body}" for an answer outside 2xx.
Error failed_answer(const http::Response& answer, std::string prefix) {
  // The endpoint's own words become part of the error, such as "Failed to refresh token: "
  // followed by the JSON that explains the refusal.
  auto text = answer.text();
  if (!text.ok()) return text.failure();
  return answer.status_error(std::move(prefix) + text.value());
}

Result<std::string> refresh_token_url(const Settings& settings, const AccountConfig& account) {
  // The tests are case-sensitive substring searches and their order decides: a server text with
  // both "outlook" and "zoho" goes to Microsoft. Any text that matches none of them falls to
  // Google. An account without a tenant uses Microsoft's shared "common" tenant.
  const std::string& server = account.server;
  if (contains(server, "office365") || contains(server, "outlook")) {
    return microsoft_token_url(settings, account.tenant_id.value_or("common"));
  }
  if (contains(server, "zoho")) return zoho_token_url(settings, zoho_region_of_server(server));
  return google_token_url(settings);
}

Result<std::string> exchange_token_url(const Settings& settings,
                                       const OAuthCodeExchange& request) {
  if (request.provider == "office365") {
    return microsoft_token_url(settings, request.tenant_id.value_or("common"));
  }
  // rfind with position 0 can match only at the start, which makes it a prefix test. Plain "zoho"
  // without the colon does not match and goes to Google.
  if (request.provider.rfind("zoho:", 0) == 0) {
    return zoho_token_url(settings, zoho_region_of_provider(request.provider));
  }
  return google_token_url(settings);
}

}  // namespace

Result<std::string> get_graph_app_token(const Settings& settings, const AccountConfig& account) {
  // Unlike the refresh, there is no fallback to "common" here: an application token is issued for
  // one specific tenant. These tests also make the dereferences below valid.
  if (!account.tenant_id) return make_error("Tenant ID missing");
  if (!account.client_id) return make_error("Client ID missing");
  if (!account.client_secret) return make_error("Client Secret missing");

  // The endpoint expects exactly these four fields, in this order.
  http::FormFields fields = {
      {"client_id", *account.client_id},
      {"scope", settings.office365_app_scope},
      {"client_secret", *account.client_secret},
      {"grant_type", "client_credentials"},
  };
  auto answer = post_token_form(settings, microsoft_token_url(settings, *account.tenant_id), fields);
  if (!answer.ok()) return answer.failure();
  if (!answer->is_success()) return failed_answer(answer.value(), "Failed to fetch token: ");
  return access_token_of(answer.value(), "No access_token in response");
}

Result<std::string> refresh_oauth_token(const Settings& settings, AccountConfig& account) {
  if (!account.client_id) return make_error("Client ID missing");
  if (!account.refresh_token) return make_error("Refresh Token missing");

  http::FormFields fields = {
      {"client_id", *account.client_id},
      {"refresh_token", *account.refresh_token},
      {"grant_type", "refresh_token"},
  };
  // Public clients have no secret, so the field is left out rather than sent empty.
  if (account.client_secret) fields.emplace_back("client_secret", *account.client_secret);

  auto url = refresh_token_url(settings, account);
  if (!url.ok()) return url.failure();
  auto answer = post_token_form(settings, url.value(), fields);
  if (!answer.ok()) return answer.failure();
  if (!answer->is_success()) return failed_answer(answer.value(), "Failed to refresh token: ");
  auto token = access_token_of(answer.value(), "No access_token in refresh response");
  // Set only once a token has been read, so a refused or unreadable answer keeps the old pass.
  if (token.ok()) account.pass = token.value();
  return token;
}

Result<nlohmann::ordered_json> exchange_oauth_token(const Settings& settings,
                                                    const OAuthCodeExchange& request) {
  http::FormFields fields = {
      {"client_id", request.client_id},
      {"code", request.code},
      {"redirect_uri", request.redirect_uri},
      {"grant_type", "authorization_code"},
  };
  if (request.client_secret) fields.emplace_back("client_secret", *request.client_secret);
  if (request.code_verifier) fields.emplace_back("code_verifier", *request.code_verifier);

  auto url = exchange_token_url(settings, request);
  if (!url.ok()) return url.failure();
  auto answer = post_token_form(settings, url.value(), fields);
  if (!answer.ok()) return answer.failure();
  // The status is not looked at: an OAuth error object is an answer too.
  auto body = answer->ordered_json();
  if (!body.ok()) return undecodable(answer.value(), body.failure());
  return body;
}

}  // namespace corvane::session
