#pragma once
// The command body of exchange_oauth_token.
#include <string>

#include "lib/app.h"
#include "lib/command_args.h"
#include "platform/result.h"

namespace corvane::session {

// Redeems the authorization code and replies with the token endpoint's JSON
// body as it came.
Result<std::string> exchange_oauth_token_command(App& app, const ExchangeOAuthTokenArgs& args);

}  // namespace corvane::session
