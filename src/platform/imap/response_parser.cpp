/*
 * Cuts a stream of server bytes into responses and parses each one. feed() adds bytes, and next()
 * asks frame() whether a whole response is there; frame() moves each literal out of buf_ into
 * literals_, leaving just the lines behind. A Cursor then walks those lines and takes the literals
 * back in the same order, so framing and parsing must agree on where literals stand. Limits are
 * checked while framing, before room for a literal is made. Once parsed, the response is removed
 * from the buffer and the counters start again.
 */
#include "platform/imap/response_parser.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "platform/ascii_case.h"
#include "platform/runtime/large_allocations.h"
#include "platform/utf8/utf8.h"

namespace corvane::imap {
namespace {

bool is_status_word(std::string_view w) {
  const std::string up = ascii::upper(w);
  return up == "OK" || up == "NO" || up == "BAD" || up == "BYE" || up == "PREAUTH";
}

// A literal this large (a message body) is filled faster in huge pages.
constexpr std::size_t kHugePagesFrom = 4u << 20;
// Room the line buffer keeps between responses.
constexpr std::size_t kKeptCapacity = 1u << 20;

Error parse_error(std::string_view what) { return make_error("Unable to parse response: " + std::string(what)); }

// "1 GiB", "64 MiB", or the bytes when the bound is no whole unit.
std::string bound_text(std::uint64_t bytes) {
  // The largest unit comes first and must divide the bound evenly: 1610612736 bytes is no whole
  // GiB and is shown as "1536 MiB".
  for (auto [shift, unit] : {std::pair{30, "GiB"}, std::pair{20, "MiB"}, std::pair{10, "KiB"}}) {
    const std::uint64_t size = std::uint64_t{1} << shift;
    if (bytes >= size && bytes % size == 0) return std::to_string(bytes / size) + " " + unit;
  }
  return std::to_string(bytes) + " bytes";
}

Error message_too_large(std::uint64_t announced, std::uint64_t bound) {
  return make_error("Message too large: the server announced " + std::to_string(announced) +
                    " bytes, more than the " + bound_text(bound) + " a message may have");
}

// Reads a literal marker "{N}" or "{N+}" (optionally "~{N}") that ends a line
// content; gives N and where the marker starts, nullopt for none, or an error
// for a number that is too large.
struct LiteralMarker {
  std::uint64_t size = 0;
  std::size_t start = 0;
};
// Has three outcomes: a marker, no marker, or an error. For a line ending in "BODY[] {310}" the
// size is 310 and start points at the brace. Braces around anything but digits are plain text and
// no error.
Result<std::optional<LiteralMarker>> literal_marker(std::string_view content) {
  if (content.empty() || content.back() != '}') return std::optional<LiteralMarker>{};
  std::size_t open = content.rfind('{');
  if (open == std::string_view::npos) return std::optional<LiteralMarker>{};
  std::string_view digits = content.substr(open + 1, content.size() - open - 2);
  if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
  // Nineteen digits stay below 2^64, so the sum below cannot overflow. A longer run of digits is
  // an error, since taking it for text would leave the literal's bytes to be read as lines.
  if (digits.empty() || digits.size() > 19) {
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), ::isdigit)) return parse_error("literal too large");
    return std::optional<LiteralMarker>{};
  }
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::optional<LiteralMarker>{};
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // The "~" belongs to the marker, so start moves back over it and the text before ends with the
  // item's name.
  if (open > 0 && content[open - 1] == '~') --open;
  return std::optional<LiteralMarker>{LiteralMarker{n, open}};
}

// Room for the items of a list that is an argument of its own: a FETCH
// answer has a few pairs (UID, FLAGS, INTERNALDATE, the body).
constexpr std::size_t kTopListRoom = 8;

// A cursor over a framed response.
class Cursor {
 public:
  // Without a list of literals their bytes are read from s itself; with one, s holds just the
  // lines. The Cursor keeps views, so both must outlive it.
  Cursor(std::string_view s, int max_depth, std::vector<std::string>* literals = nullptr)
      : s_(s), max_depth_(max_depth), literals_(literals) {}

  bool at_line_end() const { return i_ >= s_.size() || s_[i_] == '\r' || s_[i_] == '\n'; }
  // Gives NUL at the end of the text, so eat() and the comparisons below need no bounds check of
  // their own.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void skip_spaces() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  std::string_view word() {
    std::size_t b = i_;
    while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != '\r' && s_[i_] != '\n') ++i_;
    return s_.substr(b, i_ - b);
  }
  std::string_view rest_of_line() {
    std::size_t b = i_;
    while (i_ < s_.size() && s_[i_] != '\r' && s_[i_] != '\n') ++i_;
    return s_.substr(b, i_ - b);
  }

  // The reference to the new element stays valid because out does not grow again until value()
  // returns; nested members go into the element's own items.
  Status values_to_line_end(std::vector<Value>& out) {
    for (;;) {
      skip_spaces();
      if (at_line_end()) return end_of_response();
      // Each value is parsed where it will stay, never moved after.
      if (auto s = value(out.emplace_back(), 0); !s.ok()) return s;
    }
  }

  // After the last line: its line end, then nothing.
  Status end_of_response() {
    // The CR is optional, but the LF must be the last byte of the text.
    eat('\r');
    if (!eat('\n') || i_ != s_.size()) return parse_error("unexpected data after the response");
    return {};
  }

  Status value(Value& v, int depth) {
    // Bounds the recursion. Arguments have depth 0, so with a maximum of 1 the text "((a))" fails
    // at "a", which has depth 2.
    if (depth > max_depth_) return parse_error("lists nested too deeply");
    char c = peek();
    if (c == '(') {
      ++i_;
      v.kind = Value::Kind::List;
      // A FETCH answer's list of items takes its room once.
      if (depth == 0) v.items.reserve(kTopListRoom);
      // Spaces between members are optional, so "((a)(b))" reads as two lists. "()" leaves an
      // empty list, which stays distinct from NIL.
      for (;;) {
        skip_spaces();
        if (eat(')')) return {};
        // A list can still go on over several lines, because literal() takes the line end after
        // its marker itself. A line end met here belongs to no literal.
        if (at_line_end()) return parse_error("unterminated list");
        if (auto s = value(v.items.emplace_back(), depth + 1); !s.ok()) return s;
      }
    }
    if (c == '"') return quoted(v);
    // "~" starts a literal just when a brace follows; otherwise it is the first character of an
    // atom.
    if (c == '{' || (c == '~' && i_ + 1 < s_.size() && s_[i_ + 1] == '{')) return literal(v);
    return atom(v);
  }

 private:
  Status quoted(Value& v) {
    ++i_;
    v.kind = Value::Kind::String;
    // A string without escapes (nearly every one) is taken in one piece.
    std::size_t end = i_;
    while (end < s_.size() && s_[end] != '"' && s_[end] != '\\' && s_[end] != '\r' && s_[end] != '\n') ++end;
    if (end < s_.size() && s_[end] == '"') {
      v.text.assign(s_.substr(i_, end - i_));
      i_ = end + 1;
      return {};
    }
    // An escape or a missing quote leads here. The quick scan stored nothing and did not move i_,
    // so the string is read again from its first character.
    for (;;) {
      if (i_ >= s_.size() || s_[i_] == '\r' || s_[i_] == '\n') return parse_error("unterminated quoted string");
      char c = s_[i_++];
      if (c == '"') return {};
      // The character after a backslash is taken as it is, so an escaped quote does not end the
      // string.
      if (c == '\\') {
        if (i_ >= s_.size()) return parse_error("unterminated quoted string");
        c = s_[i_++];
      }
      v.text.push_back(c);
    }
  }

  Status literal(Value& v) {
    if (peek() == '~') ++i_;
    ++i_;  // '{'
    std::uint64_t n = 0;
    std::size_t digits = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      // The limit is the same as in literal_marker and keeps n from overflowing.
      if (++digits > 19) return parse_error("literal too large");
      n = n * 10 + static_cast<std::uint64_t>(s_[i_++] - '0');
    }
    eat('+');
    if (digits == 0 || !eat('}')) return parse_error("malformed literal");
    eat('\r');
    if (!eat('\n')) return parse_error("malformed literal");
    v.kind = Value::Kind::String;
    v.literal = true;
    if (literals_) {
      // The literal's bytes were kept apart by the framer, in order.
      if (next_literal_ >= literals_->size() || (*literals_)[next_literal_].size() != n)
        return parse_error("literal shorter than announced");
      // Moved and not copied, so a large body is held once. The caller's list keeps its length,
      // but its strings are used up.
      v.text = std::move((*literals_)[next_literal_++]);
      return {};
    }
    // Compares with what is left instead of adding to i_, which could wrap for a huge n.
    if (n > s_.size() - i_) return parse_error("literal shorter than announced");
    v.text.assign(s_.substr(i_, static_cast<std::size_t>(n)));
    i_ += static_cast<std::size_t>(n);
    return {};
  }

  Status atom(Value& v) {
    std::size_t b = i_;
    int bracket = 0;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\r' || c == '\n') break;
      // Separators end an atom just outside brackets, so BODY[HEADER.FIELDS (FROM)] stays one atom
      // in spite of its space and parentheses.
      if (bracket == 0 && (c == ' ' || c == '(' || c == ')' || c == '"' || c == '{')) break;
      if (c == '[') ++bracket;
      if (c == ']' && bracket > 0) --bracket;
      ++i_;
    }
    // Guards against a value that takes no character, which would keep the callers' loops from
    // moving on. A ")" without an open list ends here.
    if (i_ == b) return parse_error(std::string("unexpected character '") + peek() + "'");
    v.text.assign(s_.substr(b, i_ - b));
    // Holds for bare text in any case; a quoted "NIL" goes through quoted() and stays a string.
    if (ascii::iequals(v.text, "NIL")) {
      v.kind = Value::Kind::Nil;
      v.text.clear();
    } else {
      v.kind = Value::Kind::Atom;
    }
    return {};
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int max_depth_;
  std::vector<std::string>* literals_;
  std::size_t next_literal_ = 0;
};

// OK, NO, BAD, BYE, PREAUTH with their optional [code] and text.
Status status_text(Cursor& c, Response& r) {
  // "[UIDNEXT 5] Next" gives the code "UIDNEXT 5" and the text "Next". The first "]" closes the
  // code, and without one the whole line, bracket included, becomes the text.
  c.eat(' ');
  if (c.peek() == '[') {
    std::string_view rest = c.rest_of_line();
    std::size_t close = rest.find(']');
    if (close != std::string_view::npos) {
      r.code.assign(rest.substr(1, close - 1));
      rest.remove_prefix(close + 1);
      if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    r.text.assign(rest);
  } else {
    r.text.assign(c.rest_of_line());
  }
  return c.end_of_response();
}

Result<Response> parse_with(Cursor& c);

}  // namespace

// Takes the text in front of a literal marker and tells whether the literal is message content. "*
// 1 FETCH (UID 5 BODY[]<0> " gives true, while a header or MIME section gives false. frame() uses
// the answer to choose which limit the literal counts against. Trailing spaces, the partial origin
// and the section are stripped from the right in that order, until the item's name is last.
bool message_item_before(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.back() == '>') {  // a partial fetch: BODY[]<0>
    std::size_t open = text.rfind('<');
    if (open == std::string_view::npos) return false;
    text = text.substr(0, open);
  }
  std::string section;
  bool has_section = !text.empty() && text.back() == ']';
  if (has_section) {
    std::size_t open = text.rfind('[');
    if (open == std::string_view::npos) return false;
    section = ascii::upper(text.substr(open + 1, text.size() - open - 2));
    text = text.substr(0, open);
  }
  std::size_t start = text.find_last_of(" (");
  std::string name = ascii::upper(start == std::string_view::npos ? text : text.substr(start + 1));
  if (has_section) {
    if (name != "BODY" && name != "BINARY") return false;
    return section.find("HEADER") == std::string::npos && section.find("MIME") == std::string::npos;
  }
  return name == "RFC822" || name == "RFC822.TEXT";
}

std::optional<std::uint64_t> Value::as_number() const {
  // Nineteen digits fit 64 bits, so the sum needs no overflow check. A quoted "5" is no number, as
  // just atoms qualify.
  if (kind != Kind::Atom || text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

bool is_valid_utf8(std::string_view s) { return utf8::is_valid(s); }

// Keeps two results apart: nullopt when the code is another one or malformed, and an empty list
// for "PERMANENTFLAGS ()".
std::optional<std::vector<std::string>> permanent_flags_of(std::string_view code) {
  constexpr std::string_view kName = "PERMANENTFLAGS";
  if (code.size() < kName.size() || !ascii::iequals(code.substr(0, kName.size()), kName)) return std::nullopt;
  std::string_view rest = code.substr(kName.size());
  // The space must follow directly, so a longer word that merely begins with the name does not
  // match.
  if (rest.empty() || rest.front() != ' ') return std::nullopt;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return std::nullopt;
  rest = rest.substr(1, rest.size() - 2);
  std::vector<std::string> flags;
  while (!rest.empty()) {
    // find gives npos for the last flag, which min turns into the rest of the text. Two spaces in
    // a row yield an empty piece that is left out.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view flag = rest.substr(0, end);
    // A flag is an atom: a nested list or a string is no list of flags.
    if (flag.find_first_of("()\"") != std::string_view::npos) return std::nullopt;
    if (!flag.empty()) flags.emplace_back(flag);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return flags;
}

// For a response in one text, with the bytes of each literal standing right after its marker.
Result<Response> parse_response(std::string_view framed, int max_depth) {
  Cursor c(framed, max_depth);
  return parse_with(c);
}

// For lines whose literals were taken out, one entry per marker in order of appearance. The
// strings are moved into the result, so the caller should count them as spent.
Result<Response> parse_response(std::string_view lines, std::vector<std::string>& literals, int max_depth) {
  Cursor c(lines, max_depth, &literals);
  return parse_with(c);
}

namespace {

// The first character decides: "+" is a continuation, "*" an untagged response, and anything else
// begins a tag. Each way ends by checking that nothing follows the response.
Result<Response> parse_with(Cursor& c) {
  Response r;
  if (c.eat('+')) {
    r.kind = Response::Kind::Continuation;
    c.eat(' ');
    r.continuation.assign(c.rest_of_line());
    if (auto s = c.end_of_response(); !s.ok()) return s.failure();
    return r;
  }
  if (c.eat('*')) {
    r.kind = Response::Kind::Untagged;
    if (!c.eat(' ')) return parse_error("missing space after '*'");
    std::string_view first = c.word();
    if (first.empty()) return parse_error("empty untagged response");
    if (std::all_of(first.begin(), first.end(), ::isdigit)) {
      // Ten digits hold every 32-bit number and keep stoull from throwing; the test after it
      // refuses values such as 4294967296.
      if (first.size() > 10) return parse_error("message number too large");
      std::uint64_t n = std::stoull(std::string(first));
      if (n > 0xFFFFFFFFu) return parse_error("message number too large");
      r.number = static_cast<std::uint32_t>(n);
      c.skip_spaces();
      std::string_view name = c.word();
      if (name.empty()) return parse_error("missing response name");
      r.name = ascii::upper(name);
    } else {
      r.name = ascii::upper(first);
      // Tested just when no number came first. Status text is free-form and must not go through
      // the value parser, which would fail on an unpaired parenthesis or quote.
      if (is_status_word(first)) {
        r.status = r.name;
        if (auto s = status_text(c, r); !s.ok()) return s.failure();
        return r;
      }
    }
    if (auto s = c.values_to_line_end(r.args); !s.ok()) return s.failure();
    return r;
  }
  r.kind = Response::Kind::Tagged;
  r.tag.assign(c.word());
  if (r.tag.empty()) return parse_error("empty tag");
  if (!c.eat(' ')) return parse_error("missing status after the tag");
  std::string_view st = c.word();
  if (!is_status_word(st)) return parse_error("unknown completion '" + std::string(st) + "'");
  r.status = ascii::upper(st);
  if (auto s = status_text(c, r); !s.ok()) return s.failure();
  return r;
}

}  // namespace

// Clears what belongs to one response. literal_left_ needs no reset, since frame() reports a whole
// response just when it is 0; literals_ is cleared by next().
void ResponseParser::reset_frame() {
  scan_ = 0;
  text_bytes_ = 0;
  message_bytes_ = 0;
  first_line_seen_ = false;
  literals_allowed_ = true;
  fetch_ = false;
  frame_end_ = 0;
}

void ResponseParser::feed(std::string_view bytes) {
  // Bytes owed to an open literal go there first and just the remainder is line text. A further
  // literal in the same bytes stays in buf_ until frame() finds its marker.
  if (literal_left_ > 0) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(literal_left_, bytes.size()));
    std::copy_n(bytes.data(), take, literal_room().data());
    literal_filled(take);
    bytes.remove_prefix(take);
  }
  buf_.append(bytes);
}

// The part of the open literal still to be filled, for reading straight into. After writing, the
// caller must report the count through literal_filled(), or the same room is handed out again. The
// span is empty when no literal is open.
std::span<char> ResponseParser::literal_room() {
  if (literal_left_ == 0) return {};
  std::string& literal = literals_.back();
  const std::size_t left = static_cast<std::size_t>(literal_left_);
  return std::span<char>(literal.data() + (literal.size() - left), left);
}

// A count above what is owed is cut to it, so the unsigned counter cannot wrap.
void ResponseParser::literal_filled(std::size_t n) { literal_left_ -= std::min<std::uint64_t>(n, literal_left_); }

std::size_t ResponseParser::pending() const {
  std::size_t n = buf_.size();
  for (const auto& l : literals_) n += l.size();
  // A literal has its full announced size from the start, so the bytes yet to come are taken off
  // again.
  return n - static_cast<std::size_t>(literal_left_);
}

// Gives true when buf_ holds a whole response up to frame_end_, and false when more bytes are
// needed. Progress stays in the members, so a later call goes on at scan_ and does not read
// finished lines again.
Result<bool> ResponseParser::frame() {
  for (;;) {
    if (literal_left_ > 0) return false;  // inside a literal
    std::size_t nl = buf_.find('\n', scan_);
    if (nl == std::string::npos) {
      // Checks an unfinished line too, so text without a line end cannot grow past the limit. It
      // is not added to text_bytes_ yet, because it is counted once its LF arrives.
      if (text_bytes_ + (buf_.size() - scan_) > limits_.max_line_bytes) return parse_error("line too long");
      return false;
    }
    std::size_t line_start = scan_;
    text_bytes_ += nl + 1 - line_start;
    if (text_bytes_ > limits_.max_line_bytes) return parse_error("line too long");
    std::size_t content_end = nl;
    if (content_end > line_start && buf_[content_end - 1] == '\r') --content_end;
    std::string_view content(buf_.data() + line_start, content_end - line_start);
    if (!first_line_seen_) {
      // The kind of response is settled by its first line and kept for the lines after its
      // literals, which carry no name of their own.
      first_line_seen_ = true;
      if (!content.empty() && content[0] == '+') {
        // Continuation and status lines end in free text, where a closing "{5}" is part of the
        // message. Read as a marker, it would make the parser wait for bytes that do not come.
        literals_allowed_ = false;
      } else {
        std::size_t sp = content.find(' ');
        std::string_view rest = sp == std::string_view::npos ? std::string_view{} : content.substr(sp + 1);
        std::string_view second = rest.substr(0, rest.find(' '));
        if (is_status_word(second)) literals_allowed_ = false;
        // "* 12 FETCH (...": the only response that carries messages.
        std::string_view third = second.size() < rest.size() ? rest.substr(second.size() + 1) : std::string_view{};
        third = third.substr(0, third.find(' '));
        fetch_ = content.substr(0, 2) == "* " && !second.empty() &&
                 std::all_of(second.begin(), second.end(), ::isdigit) && ascii::upper(third) == "FETCH";
      }
    }
    if (literals_allowed_) {
      auto marker = literal_marker(content);
      if (!marker.ok()) return marker.failure();
      if (*marker) {
        const std::uint64_t size = (*marker)->size;
        const bool message = fetch_ && message_item_before(content.substr(0, (*marker)->start));
        // message_bytes_ stays within the limit, so the subtraction below cannot wrap. With a
        // limit of 100 and 60 already counted, a part of 41 is refused and one of 40 passes.
        if (message) {
          // The parts of one message in one answer share the message's bound.
          if (size > limits_.max_literal_bytes - message_bytes_)
            return message_too_large(message_bytes_ + size, limits_.max_literal_bytes);
          message_bytes_ += size;
        } else {
          // Any other literal is text of the response and shares its bound.
          if (size > limits_.max_line_bytes - std::min(text_bytes_, limits_.max_line_bytes))
            return parse_error("literal too large");
          text_bytes_ += static_cast<std::size_t>(size);
        }
        // The literal moves out of buf_ into a text of its own; what of it
        // has not arrived yet goes there straight from feed().
        const std::size_t start = nl + 1;
        // What has arrived may be less than the literal, or more when later text came along; just
        // the literal's own share is taken.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, buf_.size() - start));
        // The text is made the announced size at once (it is bounded above),
        // so it never grows by copying and what is still to come is read
        // straight into it (literal_room): a message is held once while it
        // arrives.
        std::string literal;
        try {
          literal.reserve(static_cast<std::size_t>(size));
          // The advice comes between reserve and resize because resize writes every byte, and the
          // pages should be chosen before they are first touched.
          if (literal.capacity() >= kHugePagesFrom) runtime::prefer_huge_pages(literal.data(), literal.capacity());
          literal.resize(static_cast<std::size_t>(size));
        } catch (const std::exception&) {
          // A failed allocation becomes an ordinary error for the caller and does not escape as an
          // exception.
          return parse_error("literal too large");
        }
        std::copy_n(buf_.data() + start, take, literal.data());
        // For "* 1 FETCH (BODY[] {3}", CR LF, "abc)", CR LF, start is 23. Erasing "abc" puts ")"
        // there, so the next turn reads on from 23 and the frame ends at 26. The view content
        // points into buf_ and must not be used after this.
        buf_.erase(start, take);
        literals_.push_back(std::move(literal));
        literal_left_ = size - take;
        scan_ = start;
        continue;
      }
    }
    frame_end_ = nl + 1;
    return true;
  }
}

// Gives one response, an empty optional when more bytes are needed, or an error. One feed() may
// bring several responses, so a caller has to repeat the call until nothing comes back.
Result<std::optional<Response>> ResponseParser::next() {
  auto framed = frame();
  if (!framed.ok()) return framed.failure();
  if (!*framed) return std::optional<Response>{};
  auto parsed = parse_response(std::string_view(buf_.data(), frame_end_), literals_, limits_.max_depth);
  // The parsed response owns its strings, so the lines can go. This happens before the result is
  // tested, so a response that fails to parse is dropped as well and the next call starts behind
  // it.
  buf_.erase(0, frame_end_);
  literals_.clear();
  // Must be saved before reset_frame() sets the counter to zero.
  last_text_bytes_ = text_bytes_;
  reset_frame();
  // After a long response the buffer gives its room back.
  if (buf_.capacity() > kKeptCapacity && buf_.size() < kKeptCapacity / 2) std::string(buf_).swap(buf_);
  if (!parsed.ok()) return parsed.failure();
  return std::optional<Response>(std::move(*parsed));
}

}  // namespace corvane::imap
