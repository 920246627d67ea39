#include "imap_service/migration/in_flight_check.h"

#include "platform/ascii_case.h"

namespace corvane::migration {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> header_message_id(std::string_view message) {
  std::size_t pos = 0;
  while (pos < message.size()) {
    std::size_t end = message.find('\n', pos);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return std::nullopt;  // the end of the header section
    pos = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || is_blank(line.front())) continue;
    if (!ascii::iequals(trimmed(line.substr(0, colon)), "message-id")) continue;
    // The value and its continuation lines, unfolded.
    std::string value(line.substr(colon + 1));
    while (pos < message.size() && (message[pos] == ' ' || message[pos] == '\t')) {
      std::size_t next = message.find('\n', pos);
      if (next == std::string_view::npos) next = message.size();
      std::string_view more = message.substr(pos, next - pos);
      if (!more.empty() && more.back() == '\r') more.remove_suffix(1);
      value += more;
      pos = next + 1;
    }
    const std::string_view id = trimmed(value);
    if (id.empty()) return std::nullopt;
    return std::string(id);
  }
  return std::nullopt;
}

}  // namespace corvane::migration
