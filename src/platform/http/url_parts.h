#pragma once
// URL parsing for the HTTP client: normal form, origin, redirect targets.
#include <optional>
#include <string>

namespace corvane::http {

struct ParsedUrl {
  std::string url;     // normal form, as sent
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string port;    // explicit or the scheme's default
  bool has_userinfo = false;

  // Scheme, host and port are the same.
  bool same_origin(const ParsedUrl& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
};

// Parses an absolute URL; nullopt when it is not one.
std::optional<ParsedUrl> parse_url(const std::string& url);

// Resolves a Location value (absolute or relative) against the URL that
// answered with it; nullopt when the result is not a URL.
std::optional<ParsedUrl> resolve_reference(const ParsedUrl& base, const std::string& reference);

// The URL as error texts show it: any user name or password is left out.
std::string url_for_display(const ParsedUrl& url);

}  // namespace corvane::http
