/*
 * Sorts addresses by their text alone and keeps no state. A page address is reduced to the decoded
 * path of an embedded file, while the other tests pick out links for the system and a deep link
 * among the start arguments.
 */
#include "platform/shell/link_rules.h"

#include <regex>

#include "platform/ascii_case.h"

namespace corvane::shell {

bool is_app_uri(std::string_view uri) {
  std::string prefix = std::string(kAppOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

bool is_page_written_frame(std::string_view uri) { return uri == "about:srcdoc"; }

using ascii::hex_value;

std::string app_request_path(std::string_view uri) {
  if (!is_app_uri(uri)) return {};
  std::string_view rest = uri.substr(kAppOrigin.size());
  auto end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  // The page asks for names with spaces or "&" in escaped form.
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    int high = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
    int low = high >= 0 ? hex_value(rest[i + 2]) : -1;
    // A cut-off escape such as "%2" and the zero byte "%00" both void the whole address.
    if (low < 0 || (high == 0 && low == 0)) return {};
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

bool is_external_link_allowed(std::string_view url) {
  static const std::regex kAllowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(url.begin(), url.end(), kAllowed);
}

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args) {
  if (args.size() != 2) return std::nullopt;
  const std::string& arg = args[1];
  std::string prefix = std::string(kDeepLinkScheme) + ":";
  // The bare scheme with nothing after the colon is refused too.
  if (arg.size() <= prefix.size() || arg.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return arg;
}

}  // namespace corvane::shell
