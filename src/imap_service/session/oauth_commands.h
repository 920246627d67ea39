#pragma once
// The arguments and body of exchange_oauth_token.
#include <optional>
#include <string>

#include "app_context/app.h"
#include "platform/result.h"

namespace corvane::session {

struct ExchangeOAuthTokenArgs {
  std::string provider;
  std::string code;
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string redirect_uri;
  std::optional<std::string> tenant_id;
  std::optional<std::string> code_verifier;  // PKCE, when the request sent a challenge
};

// Redeems the authorization code and replies with the token endpoint's JSON
// body as it came.
Result<std::string> exchange_oauth_token_command(App& app, const ExchangeOAuthTokenArgs& args);

}  // namespace corvane::session
