/*
 * Builds and checks the arguments of IMAP commands. string_argument chooses between a literal and
 * the quoted form made by quote_argument, and both report refused characters through
 * invalid_character. Both set checks rest on one grammar test and differ in whether "*" may
 * appear, while the two set writers produce text from numbers in the order given.
 */
#include "platform/imap/quoting.h"

#include <spdlog/fmt/fmt.h>

namespace corvane::imap {

namespace {

Error invalid_character(char c, std::string_view argument, std::string_view command) {
  // Whatever is neither CR nor LF is shown as \0, so callers may pass just those three characters.
  const char* shown = c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\0";
  return make_error(fmt::format("Invalid character '{}' in argument '{}' of command '{}'", shown, argument, command));
}

}  // namespace

Result<Piece> string_argument(std::string_view value, std::string_view argument, std::string_view command) {
  bool eight_bit = false;
  for (char c : value) {
    // NUL has to be caught here, since quote_argument does not test for it. The whole value is
    // scanned before a form is chosen, so a bad character after 8-bit text is still refused.
    if (c == '\r' || c == '\n' || c == '\0') return invalid_character(c, argument, command);
    if (static_cast<unsigned char>(c) >= 0x80) eight_bit = true;
  }
  // The literal's text is the raw value, without quotes or backslashes.
  if (eight_bit) return Piece{std::string(value), true};
  auto quoted = quote_argument(value, argument, command);
  if (!quoted.ok()) return quoted.failure();
  return Piece{std::move(*quoted), false};
}

Result<std::string> quote_argument(std::string_view value, std::string_view argument, std::string_view command) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (char c : value) {
    if (c == '\r' || c == '\n') return invalid_character(c, argument, command);
    // The backslash goes in front of the character it protects: a"b turns into "a\"b" with its
    // outer quotes.
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

namespace {

// Members separated by ",", each a number, "*" or a range of two of them.
bool well_formed_set(std::string_view set, bool allow_star) {
  if (set.empty()) return false;
  std::size_t start = 0;
  // start may equal the size after a trailing comma. "1," then yields an empty member, which is
  // refused.
  while (start <= set.size()) {
    std::size_t comma = set.find(',', start);
    std::string_view member = set.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::size_t colon = member.find(':');
    // A member without a colon is checked whole, with "1" standing in for the absent second half.
    // In "1:2:3" the second half is "2:3", whose colon is no digit.
    for (std::string_view part : {member.substr(0, colon),
                                  colon == std::string_view::npos ? std::string_view("1") : member.substr(colon + 1)}) {
      if (part.empty()) return false;
      if (part == "*" && allow_star) continue;
      for (char c : part)
        if (c < '0' || c > '9') return false;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

Status check_sequence_set(std::string_view set, std::string_view command) {
  if (!well_formed_set(set, true)) return make_error(fmt::format("Invalid sequence set '{}' of command '{}'", set, command));
  return {};
}

Status check_page_uid_set(std::string_view set) {
  if (!well_formed_set(set, false)) return make_error(fmt::format("Invalid UID set '{}'", set));
  return {};
}

std::string uid_set(std::span<const std::uint32_t> uids) {
  std::string set;
  set.reserve(uids.size() * 6);
  for (auto u : uids) {
    if (!set.empty()) set += ',';
    set += std::to_string(u);
  }
  return set;
}

std::string uid_ranges(std::span<const std::uint32_t> uids) {
  std::string set;
  for (std::size_t i = 0; i < uids.size();) {
    // A run grows while each UID is one above the last: 4,5,6,2 gives "4:6,2". The test against
    // UINT32_MAX stops 4294967295 followed by 0 from passing as a run, because the sum wraps.
    std::size_t end = i + 1;
    while (end < uids.size() && uids[end - 1] != UINT32_MAX && uids[end] == uids[end - 1] + 1) ++end;
    if (!set.empty()) set += ',';
    set += std::to_string(uids[i]);
    if (end - i > 1) set += ':' + std::to_string(uids[end - 1]);
    i = end;
  }
  return set;
}

}  // namespace corvane::imap
