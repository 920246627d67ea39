#include "platform/mime/message_id.h"

#include "platform/ascii_case.h"

namespace corvane::mime {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The line that starts at `pos`, without its line end; `pos` moves to the
// start of the next one.
std::string_view next_line(std::string_view text, std::size_t& pos) {
  std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = end + 1;
  return line;
}

bool continues(std::string_view text, std::size_t pos) {
  return pos < text.size() && (text[pos] == ' ' || text[pos] == '\t');
}

}  // namespace

std::optional<std::string> header_message_id(std::string_view message) {
  std::size_t pos = 0;
  while (pos < message.size()) {
    const std::string_view line = next_line(message, pos);
    if (line.empty()) return std::nullopt;  // the end of the header section
    // A continuation line belongs to the field before; a line without a
    // colon is no field.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || is_blank(line.front())) continue;
    if (!ascii::iequals(trimmed(line.substr(0, colon)), "message-id")) continue;
    // Unfolding takes out the line ends before the continuation lines.
    std::string value(line.substr(colon + 1));
    while (continues(message, pos)) value += next_line(message, pos);
    const std::string_view id = trimmed(value);
    if (id.empty()) return std::nullopt;
    return std::string(id);
  }
  return std::nullopt;
}

}  // namespace corvane::mime
