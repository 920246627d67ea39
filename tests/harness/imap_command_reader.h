#pragma once
// Splits one direction of an IMAP connection into its commands (what a
// client sends) or its responses (what a server sends), as the bytes come,
// in pieces of any size. A unit is a line, or several lines joined by the
// literals that end them: "{n}" (synchronising: the client waits for the
// server's "+" before the n bytes), "{n+}" and "{n-}" (sent at once), with
// an optional "~" (BINARY) before the brace. So a MULTIAPPEND with one
// literal per message is one command.
//
// A unit's tag is its first word and its name the word after it, in upper
// case; a name "UID" takes the next word too ("UID FETCH"). For a server's
// response that gives "*" or "+" or the tag, and "OK", "NO", "BAD", "BYE",
// a number... The DONE that ends an IDLE is read as a unit whose tag is
// "DONE" and whose name is empty.
//
// Offsets count the bytes of the direction from 0, so the caller can hold
// or pass bytes up to the point an event names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

struct ImapLiteral {
  std::uint64_t size = 0;
  bool synchronising = false;
};

struct ImapUnit {
  std::string tag, name;
  std::vector<ImapLiteral> literal_list;  // so far, in order
  std::uint64_t begin = 0;    // its first byte
  std::uint64_t end = 0;      // just past its last line end, once it ended
  std::size_t literals = 0;   // literals so far
  std::size_t synchronising = 0;  // of them, the synchronising ones
};

struct ImapUnitEvent {
  enum class Kind {
    Named,           // its first line has come: tag and name are known
    AwaitsServer,    // a synchronising literal's "{n}\r\n" has come
    Ended,           // its last line end has come
  };
  Kind kind;
  std::uint64_t at;  // just past the bytes that made it happen
  ImapUnit unit;
};

class ImapCommandReader {
 public:
  // Takes the next bytes; the events they complete, in order.
  std::vector<ImapUnitEvent> read(std::string_view bytes);

  // Every byte before this offset belongs to a unit whose name is known
  // (the first line of the unit under way has not come whole yet, or it
  // is the offset of all bytes read).
  std::uint64_t named_through() const { return in_first_line_ ? unit_.begin : offset_; }
  std::uint64_t offset() const { return offset_; }
  // The server refused the unit under way at its synchronising literal
  // (a tagged NO instead of "+"): the client sends no literal, and its next
  // bytes begin a new unit.
  void literal_refused();

 private:
  void line_ended(std::vector<ImapUnitEvent>& out);

  std::uint64_t offset_ = 0;
  bool in_first_line_ = true;
  std::uint64_t literal_left_ = 0;
  std::string line_;  // the line under way, without its line end
  ImapUnit unit_;
};

// Reads bytes that came in the given pieces and returns the units that
// ended in them (for tests of the reader).
std::vector<ImapUnit> units_in(const std::vector<std::string>& pieces);

}  // namespace corvane::testing
