#include "platform/http/url_parts.h"

#include <algorithm>
#include <cctype>

#include "platform/ascii_case.h"
#include "platform/http/curl_handles.h"

namespace corvane::http {
namespace {

std::optional<std::string> get_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(h, part, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
  CurlText owned(raw);
  return std::string(owned.get());
}

std::optional<ParsedUrl> describe(CURLU* h) {
  auto url = get_part(h, CURLUPART_URL);
  auto scheme = get_part(h, CURLUPART_SCHEME);
  auto host = get_part(h, CURLUPART_HOST);
  auto port = get_part(h, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!url || !scheme || !host || host->empty()) return std::nullopt;
  ParsedUrl parsed;
  parsed.url = *url;
  parsed.scheme = ascii::lower(*scheme);
  parsed.host = ascii::lower(*host);
  parsed.port = port.value_or("");
  parsed.has_userinfo = get_part(h, CURLUPART_USER).has_value() ||
                        get_part(h, CURLUPART_PASSWORD).has_value();
  return parsed;
}

// Schemes other than libcurl's own (for example a "mailto:" redirect) are
// parsed too, so that they can be refused by name rather than as garbage.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

}  // namespace

std::optional<ParsedUrl> parse_url(const std::string& url) {
  ensure_curl_initialised();
  CurlUrl h(curl_url());
  if (!h || curl_url_set(h.get(), CURLUPART_URL, url.c_str(), kParseFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  return describe(h.get());
}

std::optional<ParsedUrl> resolve_reference(const ParsedUrl& base, const std::string& reference) {
  ensure_curl_initialised();
  CurlUrl h(curl_url());
  if (!h || curl_url_set(h.get(), CURLUPART_URL, base.url.c_str(), kParseFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  // Setting a URL on a handle that holds one resolves a relative reference.
  if (curl_url_set(h.get(), CURLUPART_URL, reference.c_str(), kParseFlags | CURLU_URLENCODE) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  return describe(h.get());
}

std::string url_for_display(const ParsedUrl& url) {
  if (!url.has_userinfo) return url.url;
  CurlUrl h(curl_url());
  if (!h || curl_url_set(h.get(), CURLUPART_URL, url.url.c_str(), kParseFlags) != CURLUE_OK) {
    return url.scheme + "://" + url.host;
  }
  curl_url_set(h.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(h.get(), CURLUPART_PASSWORD, nullptr, 0);
  return get_part(h.get(), CURLUPART_URL).value_or(url.scheme + "://" + url.host);
}

}  // namespace corvane::http
