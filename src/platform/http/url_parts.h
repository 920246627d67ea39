#pragma once
// URL parsing for the HTTP client: normal form, origin, redirect targets.
#include <optional>
#include <string>
#include <string_view>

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

// RFC 3986 5.2.4: the path with its "." and ".." segments resolved. A
// segment written with percent-encoded dots ("%2e", "%2E") counts as a dot
// segment too, since servers decode it before they resolve the path.
std::string remove_dot_segments(std::string_view path);

// The link, its path's dot segments removed, when it lies under root: the
// same scheme and authority, byte for byte, and a path that is root's path or
// continues it with "/". None when the link leads anywhere else, so that a
// token meant for root is never sent outside it, and none for a path that
// some server could read as another one: a backslash, an encoded "/" or
// "\" ("%2F", "%5C"), or a ";" parameter (as in "..;/").
std::optional<std::string> link_under_root(std::string_view link, std::string_view root);

// The URL as error texts show it: any user name or password is left out.
std::string url_for_display(const ParsedUrl& url);

}  // namespace corvane::http
