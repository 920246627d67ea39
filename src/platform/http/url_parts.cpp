#include "platform/http/url_parts.h"

#include <algorithm>
#include <cctype>
#include <vector>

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

namespace corvane::http {
namespace {

bool is_dot_segment(std::string_view segment, std::size_t dots) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < segment.size(); ++seen) {
    if (segment[i] == '.') {
      ++i;
    } else if (segment.size() - i >= 3 && segment[i] == '%' && segment[i + 1] == '2' &&
               (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
      i += 3;
    } else {
      return false;
    }
  }
  return seen == dots;
}

}  // namespace

std::string remove_dot_segments(std::string_view path) {
  // The output as a list of segments; a path that ends in a dot segment ends
  // in "/" (the empty last segment).
  std::vector<std::string_view> out;
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute) path.remove_prefix(1);
  bool trailing_slash = false;
  while (true) {
    std::size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (is_dot_segment(segment, 1)) {
      trailing_slash = last;
    } else if (is_dot_segment(segment, 2)) {
      if (!out.empty()) out.pop_back();
      trailing_slash = last;
    } else {
      out.push_back(segment);
      trailing_slash = false;
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  std::string result;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0 || absolute) result += '/';
    result += out[i];
  }
  if (trailing_slash || (absolute && result.empty())) result += '/';
  return result;
}

std::optional<std::string> link_under_root(std::string_view link, std::string_view root) {
  // Scheme and authority: everything before the first "/" after "//".
  std::size_t authority = root.find("//");
  if (authority == std::string_view::npos) return std::nullopt;
  std::size_t root_path_at = root.find('/', authority + 2);
  std::string_view origin = root.substr(0, root_path_at);
  std::string_view root_path = root_path_at == std::string_view::npos ? "" : root.substr(root_path_at);
  while (!root_path.empty() && root_path.back() == '/') root_path.remove_suffix(1);

  if (link.substr(0, origin.size()) != origin) return std::nullopt;
  std::string_view rest = link.substr(origin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?') return std::nullopt;  // another port or host
  std::size_t path_end = rest.find_first_of("?#");
  std::string_view path = rest.substr(0, path_end);
  // A server that decodes its path before it routes it, or takes a
  // backslash for a separator, or drops ";" parameters from segments
  // ("..;/"), may serve such a path from outside root: no link whose path
  // holds a backslash, an encoded slash or backslash, or a ";" is followed.
  if (path.find_first_of("\\;") != std::string_view::npos) return std::nullopt;
  const std::string folded = ascii::lower(path);
  if (folded.find("%2f") != std::string::npos || folded.find("%5c") != std::string::npos) return std::nullopt;
  std::string normal = remove_dot_segments(path);
  if (normal.empty() && !root_path.empty()) return std::nullopt;
  if (normal.compare(0, root_path.size(), root_path) != 0) return std::nullopt;
  if (normal.size() > root_path.size() && normal[root_path.size()] != '/') return std::nullopt;
  std::string out(origin);
  out += normal;
  if (path_end != std::string_view::npos) out += rest.substr(path_end);
  return out;
}

}  // namespace corvane::http
