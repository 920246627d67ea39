#pragma once
// Search criteria as the client sends them: keys as they stand ("ALL",
// "SINCE 05-Jan-2024", "FROM") and string values, which go out by the one
// rule for strings (quoted, or as a literal when they hold 8-bit bytes).
#include <string>
#include <vector>

#include "platform/imap/quoting.h"
#include "platform/result.h"

namespace corvane::imap {

struct SearchCriteria {
  struct Term {
    std::string text;
    bool value = false;  // a string value rather than keys
    bool operator==(const Term&) const = default;
  };
  std::vector<Term> terms;

  SearchCriteria() = default;
  // Keys alone, as in uid_search("ALL").
  SearchCriteria(std::string keys) { add_keys(std::move(keys)); }
  SearchCriteria(const char* keys) : SearchCriteria(std::string(keys)) {}

  SearchCriteria& add_keys(std::string keys);
  SearchCriteria& add_value(std::string value);
  // The criteria on one line, every value between double quotes with its
  // backslashes and double quotes escaped: for logs and stand-ins.
  std::string text() const;

  bool operator==(const SearchCriteria&) const = default;
};

// What follows "UID SEARCH ": "CHARSET UTF-8 " first when a value holds 8-bit
// bytes (it then goes as a literal), the keys as they stand, each value by
// string_argument. Keys with a line break and values with NUL, CR or LF are
// refused with the texts of string_argument (argument "criteria").
Result<std::vector<Piece>> search_pieces(const SearchCriteria& criteria, std::string_view command);

}  // namespace corvane::imap
