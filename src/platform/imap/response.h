#pragma once
// The parsed form of one IMAP server response.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::imap {

// One argument of a data response: an atom, a string (quoted or literal), a
// parenthesised list, or NIL.
struct Value {
  enum class Kind { Atom, String, List, Nil };
  Kind kind = Kind::Nil;
  std::string text;           // atom or string contents
  std::vector<Value> items;   // list members
  bool literal = false;       // a string sent as a literal

  bool is_atom() const { return kind == Kind::Atom; }
  bool is_string() const { return kind == Kind::String; }
  bool is_list() const { return kind == Kind::List; }
  bool is_nil() const { return kind == Kind::Nil; }
  // An atom or a string: its text; NIL and lists: nothing.
  std::optional<std::string> as_text() const {
    if (kind == Kind::Atom || kind == Kind::String) return text;
    return std::nullopt;
  }
  // An atom made of digits only, as a number that fits 64 bits.
  std::optional<std::uint64_t> as_number() const;
};

struct Response {
  enum class Kind { Untagged, Tagged, Continuation };
  Kind kind = Kind::Untagged;
  std::string tag;  // tagged responses

  // Status responses (OK, NO, BAD, BYE, PREAUTH), tagged or untagged.
  std::string status;  // upper case; empty for data responses
  std::string code;    // the response code without its brackets, e.g. "UIDNEXT 5"
  std::string text;    // the explanatory text after the code

  // Data responses: "* 3 FETCH (...)" gives number 3 and name "FETCH";
  // "* LIST (...) "/" INBOX" gives name "LIST" and three arguments.
  std::optional<std::uint32_t> number;
  std::string name;  // upper case
  std::vector<Value> args;

  // Continuation requests: the text after "+ ".
  std::string continuation;

  bool is_status() const { return !status.empty(); }
};

}  // namespace corvane::imap
