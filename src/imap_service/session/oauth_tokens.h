#pragma once
// OAuth 2.0 token requests: an application token (client-credentials grant,
// Microsoft), a refreshed access token (refresh-token grant) and the
// redemption of an authorization code (the command exchange_oauth_token).
//
// Each call makes exactly one request with a fresh HTTP client; nothing is
// cached and nothing is logged. Error texts never carry a token, code or
// secret that was sent.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "imap_service/session/account_config.h"
#include "app_context/settings.h"
#include "platform/result.h"

namespace corvane::session {

// An application token for the account's tenant. Needs tenant_id, client_id
// and client_secret (tested in that order: "Tenant ID missing", "Client ID
// missing", "Client Secret missing"); sends nothing when one is absent.
Result<std::string> get_graph_app_token(const Settings& settings, const AccountConfig& account);

// Redeems the account's refresh token at the endpoint of its provider (by
// the server text). On success the account's pass holds the new access
// token, which is also returned; on failure the account is left unchanged.
// The runs call it before they sign in when the account has a refresh token.
Result<std::string> refresh_oauth_token(const Settings& settings, AccountConfig& account);

// The arguments of exchange_oauth_token.
struct OAuthCodeExchange {
  std::string provider;  // "office365", "zoho:{region}", anything else: Google
  std::string code;
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string redirect_uri;
  std::optional<std::string> tenant_id;
  std::optional<std::string> code_verifier;  // sent as code_verifier (PKCE) when present
};

// Redeems an authorization code and answers the endpoint's JSON body as it
// came (token object or OAuth error object, whatever the status).
Result<nlohmann::ordered_json> exchange_oauth_token(const Settings& settings,
                                                    const OAuthCodeExchange& request);

}  // namespace corvane::session
