/*
 * Carries an authorization code from the command's arguments to exchange_oauth_token and hands its
 * JSON answer back as text; a failure there passes through unchanged.
 */
#include "imap_service/session/oauth_commands.h"

#include "imap_service/session/oauth_tokens.h"

namespace corvane::session {

Result<std::string> exchange_oauth_token_command(App& app, const ExchangeOAuthTokenArgs& args) {
  OAuthCodeExchange request;
  request.provider = args.provider;
  request.code = args.code;
  request.client_id = args.client_id;
  request.client_secret = args.client_secret;
  request.redirect_uri = args.redirect_uri;
  request.tenant_id = args.tenant_id;
  request.code_verifier = args.code_verifier;
  auto answer = exchange_oauth_token(app.settings(), request);
  if (!answer.ok()) return answer.failure();
  // dump() without an indent gives compact JSON on one line.
  return answer.value().dump();
}

}  // namespace corvane::session
