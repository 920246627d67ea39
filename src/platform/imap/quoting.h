#pragma once
// Arguments of IMAP commands: strings (quoted or literal) and sequence sets.
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace corvane::imap {

// The argument between double quotes with every backslash doubled and a
// backslash before every double quote. A carriage return or line feed fails
// with "Invalid character '\r' in argument 'password' of command 'LOGIN'"
// (the character as an escape, the argument's and the command's names).
Result<std::string> quote_argument(std::string_view value, std::string_view argument, std::string_view command);

// A piece of a command line: text as it stands, or a literal.
struct Piece {
  std::string text;
  bool literal = false;
};

// The one rule for a string argument: 7-bit text goes quoted (as above), a
// value with 8-bit bytes goes as a literal, and NUL, CR or LF are refused
// with the text above ('\0', '\r' or '\n'), since neither form may carry
// them to every server.
Result<Piece> string_argument(std::string_view value, std::string_view argument, std::string_view command);

// A message-number or UID set as the client sends it: digits, ":", "," and
// "*" only, no empty member. Text: "Invalid sequence set '{}' of command '{}'".
Status check_sequence_set(std::string_view set, std::string_view command);

// UIDs as a set to send: decimal numbers joined by "," in the order given
// (17,4,23).
std::string uid_set(std::span<const std::uint32_t> uids);
// The same with every run of consecutive UIDs written as a range
// (1:4,7,9:10), so a long run of a folder costs a few bytes.
std::string uid_ranges(std::span<const std::uint32_t> uids);

// A UID set that came from a page: digits, ":" and "," only.
// Text: "Invalid UID set '{}'".
Status check_page_uid_set(std::string_view set);

}  // namespace corvane::imap
