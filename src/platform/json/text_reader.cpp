/*
 * Reads JSON by moving one position forward through the text, with a stack of flags, one per open
 * container, that tells whether a comma is due. Callers either pull members and elements one at a
 * time or have a whole value built, and both ways go through the same begin and next calls, so the
 * comma and nesting rules are the same. Scalars are parsed into a JSON value first and then handed
 * to the value readers, whose error texts get the position added here. A failed read does not
 * rewind the position or the stack.
 */
#include "platform/json/text_reader.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/json/describe.h"
#include "platform/json/error_texts.h"
#include "platform/json/value_reader.h"
#include "platform/utf8/utf8.h"

namespace corvane::json {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void TextReader::skip_ws() {
  while (!at_end() && is_ws(peek())) ++pos_;
}

// Judges by the first byte alone: "tx" counts as Bool here and is refused only when the literal is
// parsed.
TextReader::Kind TextReader::peek_kind() {
  skip_ws();
  if (at_end()) return Kind::End;
  switch (peek()) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Bool;
    case 'n': return Kind::Null;
    default: return (peek() == '-' || is_digit(peek())) ? Kind::Number : Kind::Other;
  }
}

// Line and column are counted afresh from the start of the text, so the cost falls on errors only.
// The column is the number of bytes since the last newline, so it is 0 right after one.
Error TextReader::fail(std::string_view text) const {
  std::size_t line = 1, line_start = 0;
  const std::size_t end = pos_ < text_.size() ? pos_ : text_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return make_error(std::string(text) + " at line " + std::to_string(line) + " column " +
                    std::to_string(end - line_start));
}

// Steps over the next byte just to have it counted, then steps back. In "[1 2]" the unexpected 2
// has offset 3 and is reported as column 4. At the end of the text there is no byte to count.
Error TextReader::fail_at_next(std::string_view text) {
  if (at_end()) return fail(text);
  ++pos_;
  Error e = fail(text);
  --pos_;
  return e;
}

// The size is tested before the push, so 512 open containers are allowed and the 513th is refused.
// The callers consume the bracket only afterwards, so the error points at it.
Status TextReader::enter() {
  if (static_cast<int>(first_.size()) >= kMaxDepth) return fail_at_next(nesting_too_deep_text());
  first_.push_back(true);
  return {};
}

Status TextReader::begin_object() {
  skip_ws();
  if (at_end()) return fail("EOF while parsing a value");
  if (peek() != '{') return fail_at_next("expected `{`");
  if (auto s = enter(); !s) return s;
  ++pos_;
  return {};
}

// Needs an open object. The closing brace pops its flag, which makes the enclosing container
// current again; skipping this last call would leave the enclosing container's commas checked
// against the wrong flag.
Result<std::optional<std::string>> TextReader::next_key() {
  skip_ws();
  if (at_end()) return fail("EOF while parsing an object");
  if (peek() == '}') {
    ++pos_;
    first_.pop_back();
    return std::optional<std::string>{};
  }
  // The first member takes no comma, so "{,": fails below as a key that is not a string. From the
  // second on, the comma is required, and a brace right after it is an error.
  if (!first_.back()) {
    if (peek() != ',') return fail_at_next("expected `,` or `}`");
    ++pos_;
    skip_ws();
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() == '}') return fail_at_next("trailing comma");
  }
  first_.back() = false;
  if (peek() != '"') return fail_at_next("key must be a string");
  auto key = parse_string();
  if (!key) return key.failure();
  skip_ws();
  if (at_end()) return fail("EOF while parsing an object");
  if (peek() != ':') return fail_at_next("expected `:`");
  ++pos_;
  return std::optional<std::string>{std::move(*key)};
}

Status TextReader::begin_array() {
  skip_ws();
  if (at_end()) return fail("EOF while parsing a value");
  if (peek() != '[') return fail_at_next("expected `[`");
  if (auto s = enter(); !s) return s;
  ++pos_;
  return {};
}

// Only finds where an element starts; the caller must read that element before calling again, or
// the next call will look for a comma at its first byte.
Result<bool> TextReader::next_element() {
  skip_ws();
  if (at_end()) return fail("EOF while parsing a list");
  if (peek() == ']') {
    ++pos_;
    first_.pop_back();
    return false;
  }
  if (!first_.back()) {
    if (peek() != ',') return fail_at_next("expected `,` or `]`");
    ++pos_;
    skip_ws();
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() == ']') return fail_at_next("trailing comma");
  }
  first_.back() = false;
  return true;
}

Status TextReader::end_array() {
  skip_ws();
  if (at_end()) return fail("EOF while parsing a list");
  if (peek() == ']') {
    ++pos_;
    first_.pop_back();
    return {};
  }
  // The comma is consumed first so that the error points at the surplus element: in "[1,2]" with
  // one element read, column 4 is the 2.
  if (peek() == ',') {
    ++pos_;
    skip_ws();
    if (!at_end() && peek() == ']') return fail_at_next("trailing comma");
  }
  return fail_at_next("trailing characters");
}

// A scalar is consumed before the reader judges it, so a type or range error names the value's
// last byte. A container is left unread, and its error names the opening bracket.
template <typename T>
Result<T> TextReader::read_scalar(Result<T> (*reader)(const nlohmann::json&)) {
  const Kind kind = peek_kind();
  if (kind == Kind::Object || kind == Kind::Array) {
    // The container is not read: its description is all the error needs.
    // Run the reader on an empty container of that kind for its exact text.
    auto r = reader(kind == Kind::Object ? nlohmann::json::object() : nlohmann::json::array());
    if (r) return r;
    return fail_at_next(r.error());
  }
  auto v = parse_scalar();
  if (!v) return v.failure();
  auto r = reader(*v);
  if (!r) return fail(r.error());
  return r;
}

// The json:: qualifier picks the free function from the value readers over the member of the same
// name.
Result<bool> TextReader::read_bool() { return read_scalar<bool>(&json::read_bool); }
Result<std::string> TextReader::read_string() { return read_scalar<std::string>(&json::read_string); }
Result<std::optional<std::string>> TextReader::read_optional_string() {
  return read_scalar<std::optional<std::string>>(&json::read_optional_string);
}
Result<std::uint16_t> TextReader::read_u16() { return read_scalar<std::uint16_t>(&json::read_u16); }
Result<std::uint32_t> TextReader::read_u32() { return read_scalar<std::uint32_t>(&json::read_u32); }
Result<std::uint64_t> TextReader::read_u64() { return read_scalar<std::uint64_t>(&json::read_u64); }

// Elements are read one by one from the text rather than from a finished array, so an error
// carries the position of the element that caused it.
Result<std::vector<std::string>> TextReader::read_string_list() {
  if (peek_kind() != Kind::Array) {
    if (peek_kind() == Kind::Object) return fail_at_next(invalid_type(describe_map(), "a sequence").text);
    auto v = parse_scalar();
    if (!v) return v.failure();
    return fail(invalid_type(describe_value(*v), "a sequence").text);
  }
  if (auto s = begin_array(); !s) return s.failure();
  std::vector<std::string> out;
  for (;;) {
    auto more = next_element();
    if (!more) return more.failure();
    if (!*more) break;
    auto s = read_string();
    if (!s) return s.failure();
    out.push_back(std::move(*s));
  }
  return out;
}

Result<nlohmann::json> TextReader::read_value() { return parse_value(); }

// The value is fully parsed and then dropped, so bad grammar or too deep nesting is reported in
// skipped values too.
Status TextReader::skip_value() {
  auto v = parse_value();
  if (!v) return v.failure();
  return {};
}

Status TextReader::finish() {
  skip_ws();
  if (!at_end()) return fail_at_next("trailing characters");
  return {};
}

// Calls itself once per nested container; the depth check in enter() is what bounds this
// recursion.
Result<nlohmann::json> TextReader::parse_value() {
  const Kind kind = peek_kind();
  if (kind == Kind::Object) {
    if (auto s = begin_object(); !s) return s.failure();
    nlohmann::json obj = nlohmann::json::object();
    for (;;) {
      auto key = next_key();
      if (!key) return key.failure();
      if (!*key) break;
      auto v = parse_value();
      if (!v) return v;
      // Assigning through the index, unlike an insert, lets a later duplicate key replace the
      // earlier value.
      obj[**key] = std::move(*v);
    }
    return obj;
  }
  if (kind == Kind::Array) {
    if (auto s = begin_array(); !s) return s.failure();
    nlohmann::json arr = nlohmann::json::array();
    for (;;) {
      auto more = next_element();
      if (!more) return more.failure();
      if (!*more) break;
      auto v = parse_value();
      if (!v) return v;
      arr.push_back(std::move(*v));
    }
    return arr;
  }
  return parse_scalar();
}

Result<nlohmann::json> TextReader::parse_scalar() {
  switch (peek_kind()) {
    case Kind::End: return fail("EOF while parsing a value");
    case Kind::String: {
      auto s = parse_string();
      if (!s) return s.failure();
      return nlohmann::json(std::move(*s));
    }
    case Kind::Number: return parse_number();
    case Kind::Bool: {
      const bool b = peek() == 't';
      if (auto s = parse_literal(b ? "true" : "false"); !s) return s.failure();
      return nlohmann::json(b);
    }
    case Kind::Null: {
      if (auto s = parse_literal("null"); !s) return s.failure();
      return nlohmann::json(nullptr);
    }
    default: return fail_at_next("expected value");
  }
}

// What follows the word is not looked at: after "nullx" the x is left for the next call to refuse.
Status TextReader::parse_literal(std::string_view word) {
  for (char c : word) {
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() != c) return fail_at_next("expected ident");
    ++pos_;
  }
  return {};
}

// The grammar is walked by hand before any conversion, because std::from_chars also takes forms
// that JSON forbids, such as "01" or "1.".
Result<nlohmann::json> TextReader::parse_number() {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) ++pos_;
  if (at_end()) return fail("EOF while parsing a value");
  if (peek() == '0') {
    ++pos_;
    // A leading zero must stand alone before a point or exponent: 0.5 passes, 01 fails at the 1.
    if (!at_end() && is_digit(peek())) return fail_at_next("invalid number");
  } else if (is_digit(peek())) {
    while (!at_end() && is_digit(peek())) ++pos_;
  } else {
    return fail_at_next("invalid number");
  }
  bool is_float = false;
  if (!at_end() && peek() == '.') {
    is_float = true;
    ++pos_;
    if (at_end() || !is_digit(peek())) return fail_at_next("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    is_float = true;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (at_end() || !is_digit(peek())) return fail_at_next("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  // Non-negative integers are held unsigned and negative ones signed. One that fits neither, such
  // as 18446744073709551616, falls through to a double, and the integer readers then refuse it by
  // type.
  if (!is_float) {
    if (!negative) {
      std::uint64_t u = 0;
      auto r = std::from_chars(first, last, u);
      if (r.ec == std::errc()) return nlohmann::json(u);
    } else {
      std::int64_t i = 0;
      auto r = std::from_chars(first, last, i);
      // Minus zero is no integer: it is kept as the double -0.0.
      if (r.ec == std::errc() && i != 0) return nlohmann::json(i);
    }
  }
  double d = 0;
  auto r = std::from_chars(first, last, d);
  // A number such as 1e400 ends here instead of becoming infinity.
  if (r.ec != std::errc() || !std::isfinite(d)) return fail("number out of range");
  return nlohmann::json(d);
}

Result<std::uint32_t> TextReader::parse_hex4() {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return fail("EOF while parsing a string");
    const char c = peek();
    std::uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
    else return fail_at_next("invalid escape");
    v = v * 16 + d;
    ++pos_;
  }
  return v;
}

// The caller must have seen the opening quote, which is stepped over unchecked.
Result<std::string> TextReader::parse_string() {
  ++pos_;  // opening quote
  std::string out;
  for (;;) {
    if (at_end()) return fail("EOF while parsing a string");
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters
    // where char is signed.
    const unsigned char c = static_cast<unsigned char>(peek());
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c < 0x20) return fail_at_next("control character (\\u0000-\\u001F) found while parsing a string");
    if (c == '\\') {
      ++pos_;
      if (at_end()) return fail("EOF while parsing a string");
      const char e = peek();
      ++pos_;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          auto hi = parse_hex4();
          if (!hi) return hi.failure();
          std::uint32_t cp = *hi;
          // A trailing surrogate is valid only as the second half of a pair, which is read below,
          // so one met here has no partner.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
            pos_ += 2;
            auto lo = parse_hex4();
            if (!lo) return lo.failure();
            if (*lo < 0xDC00 || *lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
          }
          utf8::append(out, cp);
          break;
        }
        default: return fail("invalid escape");
      }
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++pos_;
      continue;
    }
    // The whole sequence is checked and copied at once, so the loop never starts in the middle of
    // a character.
    const auto seq = utf8::decode_at(text_, pos_);
    if (!seq) return fail_at_next("invalid unicode code point");
    out.append(text_.substr(pos_, seq->length));
    pos_ += seq->length;
  }
}

}  // namespace corvane::json
