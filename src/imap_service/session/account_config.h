#pragma once
// One account as the mail service uses it.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::session {

struct AccountConfig {
  std::string server;  // host name or address; also the text the provider tests read
  std::uint16_t port = 993;
  std::string user;
  std::string pass;  // a password or an OAuth access token; may be empty
  bool use_ssl = true;
  // Optional texts: absent or a text; an empty text counts as present.
  std::optional<std::string> tenant_id;
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
  std::optional<std::string> refresh_token;  // only runs carry one
};

}  // namespace corvane::session
