/*
 * Renders one list of search terms two ways: as a single line of text, and as the pieces a command
 * is sent in. Both keep the order the terms were added, so a key such as FROM must be added just
 * before its value.
 */
#include "platform/imap/search_criteria.h"

namespace corvane::imap {

SearchCriteria& SearchCriteria::add_keys(std::string keys) {
  terms.push_back(Term{std::move(keys), false});
  return *this;
}

SearchCriteria& SearchCriteria::add_value(std::string value) {
  terms.push_back(Term{std::move(value), true});
  return *this;
}

std::string SearchCriteria::text() const {
  std::string out;
  for (const Term& t : terms) {
    if (!out.empty()) out += ' ';
    if (!t.value) {
      out += t.text;
      continue;
    }
    out += '"';
    for (char c : t.text) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

Result<std::vector<Piece>> search_pieces(const SearchCriteria& criteria, std::string_view command) {
  std::vector<Piece> pieces;
  bool eight_bit = false;
  for (const auto& t : criteria.terms) {
    if (!pieces.empty()) pieces.push_back(Piece{" "});
    // Keys are our own text: only a line break or NUL is refused in them.
    auto argument = string_argument(t.text, "criteria", command);
    if (!argument.ok()) return argument.failure();
    if (!t.value) {
      pieces.push_back(Piece{t.text});
      continue;
    }
    // Read before the move below; one literal value is enough, and keys never set it.
    eight_bit = eight_bit || argument->literal;
    pieces.push_back(std::move(*argument));
  }
  // Known only after the last term, so it is put in front afterwards, with its own trailing space
  // since the loop separates only terms.
  if (eight_bit) pieces.insert(pieces.begin(), Piece{"CHARSET UTF-8 "});
  return pieces;
}

}  // namespace corvane::imap
