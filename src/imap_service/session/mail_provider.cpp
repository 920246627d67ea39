/*
 * Sets the provider flags by separate substring searches of the server text, so an unknown server
 * leaves them all false.
 */
#include "imap_service/session/mail_provider.h"

namespace corvane::session {

MailProvider MailProvider::of(std::string_view server) {
  auto has = [&](std::string_view word) { return server.find(word) != std::string_view::npos; };
  MailProvider p;
  p.microsoft = has("outlook") || has("office365");
  p.google = has("google") || has("gmail");
  p.zoho = has("zoho");
  return p;
}

}  // namespace corvane::session
