/*
 * Builds the token endpoint URLs from configured roots and works out which Zoho region a server or
 * provider text means. Zoho URLs go through zoho_region_root, which checks the region against the
 * settings before putting it into the root. The two region readers only cut text and leave that
 * check to it.
 */
#include "imap_service/session/oauth_endpoints.h"

#include <algorithm>

#include "platform/http/url_encoding.h"

namespace corvane::session {

std::string microsoft_token_url(const Settings& settings, std::string_view tenant) {
  return settings.microsoft_identity_root + "/" + http::percent_encode_segment(tenant) +
         "/oauth2/v2.0/token";
}

std::string google_token_url(const Settings& settings) {
  return settings.google_token_root + "/token";
}

Result<std::string> zoho_region_root(const Settings& settings, std::string root, std::string_view region) {
  const auto& allowed = settings.zoho_regions;
  if (std::find(allowed.begin(), allowed.end(), region) == allowed.end()) {
    std::string list;
    for (const auto& r : allowed) {
      if (!list.empty()) list += ", ";
      list += r;
    }
    return make_error("Unsupported Zoho region \"" + std::string(region) + "\" (supported: " +
                      list + ")");
  }
  constexpr std::string_view kPlace = "{region}";
  // Only the first placeholder is filled: "a.{region}/b" with region "eu" becomes "a.eu/b". A root
  // without one comes back unchanged.
  if (auto at = root.find(kPlace); at != std::string::npos) {
    root.replace(at, kPlace.size(), region);
  }
  return root;
}

Result<std::string> zoho_token_url(const Settings& settings, std::string_view region) {
  auto root = zoho_region_root(settings, settings.zoho_accounts_root, region);
  if (!root.ok()) return root;
  return root.value() + "/oauth/v2/token";
}

std::string zoho_region_of_server(std::string_view server) {
  constexpr std::string_view kStem = "zoho.";
  // The last stem counts: "x.zoho.com.au" has it at 2, so the region starts at 7 and is "com.au".
  std::size_t at = server.rfind(kStem);
  if (at == std::string_view::npos || at + kStem.size() == server.size()) return "com";
  return std::string(server.substr(at + kStem.size()));
}

std::string zoho_region_of_provider(std::string_view provider) {
  constexpr std::string_view kPrefix = "zoho:";
  // substr throws when its start lies past the end, so min caps it for a provider shorter than the
  // prefix. "zoho:eu:x" leaves "eu:x" and then "eu".
  std::string_view rest = provider.substr(std::min(provider.size(), kPrefix.size()));
  std::string_view region = rest.substr(0, rest.find(':'));
  if (region.empty()) return "com";
  return std::string(region);
}

}  // namespace corvane::session
