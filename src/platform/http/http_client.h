#pragma once
// HTTPS client over libcurl: form POST and bearer-token GET, JSON bodies.
//
// Every request is HTTPS with certificate and host-name verification (TLS 1.2
// or newer). Proxies come from the environment (https_proxy, no_proxy, ...).
// Redirects are followed by the client itself: only to https URLs, at most
// ten in a row, and the Authorization header is dropped as soon as a redirect
// leads to another origin (scheme, host, port), or, for a token given with
// its service root, the redirect is refused when it leaves that root. Error texts name the failed
// step and the URL; they never carry a header or a body that was sent.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/url_encoding.h"
#include "platform/result.h"

namespace corvane::http {

struct ClientOptions {
  // Extra PEM file of trusted roots, added to the system's; empty: none.
  std::string extra_ca_file;
  // Reaching the server, TLS included, may take this long.
  long connect_timeout_seconds = 30;
  // A transfer slower than low_speed_bytes per second for this long ends: a
  // server that goes silent or trickles is a stall, not a slow answer.
  long low_speed_seconds = 30;
  long low_speed_bytes = 64;
  // One request and its whole answer (every redirect counted on its own)
  // may take this long, whatever pace the server keeps.
  long answer_timeout_seconds = 900;
  int max_redirects = 10;
  // What one answer may bring: a larger body or header block ends the
  // transfer with an error instead of growing memory without end.
  std::size_t max_body_bytes = std::size_t{256} << 20;
  std::size_t max_header_bytes = std::size_t{256} << 10;
  // When given, a request under way ends as soon as this answers true (the
  // run it serves was ended), whatever pace the server keeps.
  std::function<bool()> abandoned;
};

struct Header {
  std::string name;
  std::string value;
};

struct Response {
  int status = 0;
  std::string url;  // the URL that gave this answer (after redirects)
  std::vector<Header> headers;
  std::string body;
  // Set when the status and headers arrived but the body could not be read.
  std::optional<std::string> body_error;

  bool is_success() const { return status >= 200 && status <= 299; }
  // The error of an answer outside 2xx, with the text given: its status, and
  // what it was about (401 and 403 the account; 408, 429 and 5xx transient).
  Error status_error(std::string text) const;
  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;

  // The body as UTF-8 text (mended as utf8::mend does), or the body error.
  Result<std::string> text() const;
  // The body as bytes, or the body error.
  Result<std::string> bytes() const;
  // The error of a body that should have been JSON and is not, in words a
  // person can act on: "{who} answered text/html instead of JSON (Status 200
  // OK): <first line of the body>" ("an empty body" when there is none).
  Error not_json_error(std::string_view who) const;
  // The body parsed as JSON, a string that is not valid text (a lone
  // surrogate escape, bytes that are not UTF-8) read with U+FFFD in its
  // place; "error decoding response body" when the body is no JSON.
  Result<nlohmann::json> json() const;
  // The same with object members kept in the order of the body.
  Result<nlohmann::ordered_json> ordered_json() const;
};

// Fixed parts of the client's error texts.
inline constexpr std::string_view kDecodeError = "error decoding response body";
// A request that got no answer in time says which bound it met:
//   "timed out connecting (no connection within 30 seconds) for url (...)"
//   "timed out waiting for the answer (under 64 bytes a second for 30
//    seconds) for url (...)"
//   "timed out waiting for the answer (not whole within 900 seconds) for
//    url (...)"
inline constexpr std::string_view kTimedOutConnecting = "timed out connecting";
inline constexpr std::string_view kTimedOutAnswering = "timed out waiting for the answer";

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // GET with the header "Authorization: Bearer {token}".
  Result<Response> get_with_bearer(const std::string& url, std::string_view token);
  // The same for a token meant for the service root that url lies under: a
  // redirect that leads outside the root (link_under_root) on the same
  // origin is not followed ("error following redirect (it leads outside
  // the service root)"); on another origin the token is dropped as for any
  // redirect.
  Result<Response> get_with_bearer(const std::string& url, std::string_view token, std::string_view root);
  // GET with the given headers.
  Result<Response> get(const std::string& url, const std::vector<Header>& headers = {});
  // POST of a form body (application/x-www-form-urlencoded), fields in order.
  Result<Response> post_form(const std::string& url, const FormFields& fields);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The first line of a body that is not text the program reads (an HTML
// error page, a proxy's answer), for an error text: white space trimmed, at
// most max_bytes of valid UTF-8, cut short with "..."; empty for a body with
// no text.
std::string first_line(std::string_view body, std::size_t max_bytes = 200);

}  // namespace corvane::http
