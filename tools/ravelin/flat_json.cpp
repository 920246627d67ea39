/*
 * Parses one JSON object or array in place, one level deep, without copying any text. The entry
 * points run a Parser over the caller's buffer; member_value picks the kind of each value, text
 * unescapes strings where they stand, and skip_nested passes over inner objects and arrays, which
 * are returned as raw JSON. Keys and values are views into that buffer, so it must outlive them
 * and stay unchanged. Unescaping overwrites the buffer, so the same bytes should not be parsed a
 * second time.
 */
#include "flat_json.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ravelin {
namespace {

// The first byte from p on that a plain run of JSON text cannot hold: a
// quote, a backslash or a control character; end when there is none.
// Sixteen bytes at a time where SSE2 is at hand (exact), then eight: the
// word tests never miss such a byte (they may flag a word that has none,
// which the byte loop after them then passes).
char* plain_run_end(char* p, char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  // The load needs no alignment, and the length test keeps it from reading past end.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes 0x00-0x1F are exactly those whose minimum with 0x1F is themselves.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v);
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    const int mask = _mm_movemask_epi8(stop);
    // Bit i of the mask belongs to byte i, so the lowest set bit is the first stop byte: with a
    // quote at byte 5 and another at byte 9, the result is p + 5.
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // Sets the high bit of a zero byte: 00 - 01 borrows and gives FF, and ~w keeps that bit. XOR
  // with a repeated character beforehand turns each byte equal to that character into zero.
  const auto has_zero = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  while (end - p >= 8) {
    std::uint64_t w;
    // memcpy reads the word at any alignment without breaking the aliasing rules.
    std::memcpy(&w, p, sizeof w);
    // 1F - 20 borrows and sets the high bit, while 20 - 20 gives 0. Without ~w, a UTF-8 byte such
    // as C3 would be flagged too, since C3 - 20 = A3 has its high bit set.
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
    // The word test only says that a stop byte may be in these eight; the byte loop below finds
    // its place, and also handles a tail shorter than eight bytes.
    if (has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\')) | below_space) break;
    p += 8;
  }
  while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  return p;
}

// A cursor over [p_, end_), where p_ is the next unread byte. A failed method may leave p_
// anywhere, so a failure has to end the whole parse, and one Parser serves for one call of object
// or array.
class Parser {
 public:
  Parser(char* data, std::size_t size) : p_(data), end_(data + size) {}

  std::optional<FlatObject> object() {
    FlatObject members;
    skip_space();
    if (!take('{')) return std::nullopt;
    skip_space();
    // The empty object is taken here because the loop demands a key; for the same reason a
    // trailing comma, as in {"a":1,}, fails at the next text call.
    if (take('}')) return finish(std::move(members));
    for (;;) {
      skip_space();
      auto key = text();
      if (!key) return std::nullopt;
      skip_space();
      if (!take(':')) return std::nullopt;
      skip_space();
      auto value = member_value();
      if (!value) return std::nullopt;
      // Members keep the order of the text and repeated keys are all stored; find_member settles
      // which one counts.
      members.emplace_back(*key, *value);
      skip_space();
      if (take(',')) continue;
      if (take('}')) return finish(std::move(members));
      return std::nullopt;
    }
  }

 std::optional<std::vector<FlatValue>> array() {
    std::vector<FlatValue> values;
    skip_space();
    if (!take('[')) return std::nullopt;
    skip_space();
    // As in object, "[]" is handled apart from the loop, so "[1,]" fails when member_value meets
    // the bracket.
    if (!take(']')) {
      for (;;) {
        skip_space();
        auto value = member_value();
        if (!value) return std::nullopt;
        values.push_back(*value);
        skip_space();
        if (take(',')) continue;
        if (take(']')) break;
        return std::nullopt;
      }
    }
    skip_space();
    if (p_ != end_) return std::nullopt;
    return values;
  }

 private:
  std::optional<FlatObject> finish(FlatObject members) {
    skip_space();
    // Anything but white space after the closing brace makes the whole text invalid.
    if (p_ != end_) return std::nullopt;
    return members;
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // Only the letters are compared. "truex" passes here, but then fails in the caller, which finds
  // neither a comma nor a closing bracket.
  bool take_word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  std::optional<unsigned> hex4() {
    if (end_ - p_ < 4) return std::nullopt;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex(p_[i]);
      if (h < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(h);
    }
    // The cursor moves only once all four digits are good; "20AC" gives 0x20AC.
    p_ += 4;
    return v;
  }
  // Writes 1 to 4 bytes and returns the position after them; U+20AC becomes E2 82 AC, three bytes
  // in place of a six-character escape.
  static char* put_utf8(char* out, unsigned cp) {
    if (cp < 0x80) {
      *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out++ = static_cast<char>(0xC0 | (cp >> 6));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (cp >> 12));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
  }

  // A JSON text, unescaped where it stands; every escape is at least as long
  // as the bytes it stands for, so the writer never overtakes the reader.
  std::optional<std::string_view> text() {
    if (!take('"')) return std::nullopt;
    char* start = p_;
    // Up to the first escape nothing moves, so a text without escapes (a
    // Base64 item) is only scanned.
    p_ = plain_run_end(p_, end_);
    if (p_ != end_ && *p_ == '"') {
      const std::string_view plain(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return plain;
    }
    // From the first escape on, out trails p_: after "\n" is read, p_ has moved two bytes and out
    // one. If the plain run stopped at a control character or the end instead, the loop below
    // rejects the text.
    char* out = p_;
    while (p_ != end_) {
      char c = *p_++;
      // The view ends at out, not at the quote; the bytes between them are leftovers of the
      // unescaping.
      if (c == '"') return std::string_view(start, static_cast<std::size_t>(out - start));
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        *out++ = c;
        continue;
      }
      if (p_ == end_) return std::nullopt;
      char e = *p_++;
      switch (e) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case '/': *out++ = '/'; break;
        case 'b': *out++ = '\b'; break;
        case 'f': *out++ = '\f'; break;
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 't': *out++ = '\t'; break;
        case 'u': {
          auto cp = hex4();
          if (!cp) return std::nullopt;
          unsigned code = *cp;
          if (code >= 0xD800 && code < 0xDC00) {
            // A high surrogate pairs with a following low one; alone it
            // stands for nothing and becomes U+FFFD.
            char* save = p_;
            if (take('\\') && take('u')) {
              auto low = hex4();
              if (low && *low >= 0xDC00 && *low < 0xE000) {
                // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. Its four bytes replace twelve characters.
                code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
              } else {
                p_ = save;
                code = 0xFFFD;
              }
            } else {
              p_ = save;
              code = 0xFFFD;
            }
          } else if (code >= 0xDC00 && code < 0xE000) {
            // A low surrogate with no high one before it has no character of its own either.
            code = 0xFFFD;
          }
          out = put_utf8(out, code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<FlatValue> member_value() {
    if (p_ == end_) return std::nullopt;
    FlatValue v;
    char c = *p_;
    if (c == '"') {
      auto t = text();
      if (!t) return std::nullopt;
      v.kind = FlatValue::Kind::Text;
      v.text = *t;
    } else if (take_word("true")) {
      v.kind = FlatValue::Kind::True;
    } else if (take_word("false")) {
      v.kind = FlatValue::Kind::False;
    } else if (take_word("null")) {
      v.kind = FlatValue::Kind::Null;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // Only the character set is tested, not the form: "1-2" also comes out as a Number with that
      // text, so whoever converts it must be ready for a failure.
      char* start = p_;
      while (p_ != end_ && (std::string_view("+-.eE").find(*p_) != std::string_view::npos || (*p_ >= '0' && *p_ <= '9'))) ++p_;
      v.kind = FlatValue::Kind::Number;
      v.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    } else if (c == '{' || c == '[') {
      char* start = p_;
      // The cursor still stands on the opening bracket, which skip_nested needs to see first. The
      // text includes both outer brackets and keeps its escapes.
      if (!skip_nested()) return std::nullopt;
      v.kind = FlatValue::Kind::Nested;
      v.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    } else {
      return std::nullopt;
    }
    return v;
  }

  // Skips a nested object or array, brackets balanced outside texts.
  bool skip_nested() {
    // Holds the closing brackets still expected, innermost last: {"a":[1]} pushes "}" and "]",
    // then pops both and stops just after the last brace. Deep nesting uses heap memory rather
    // than call stack. Commas, colons and plain values inside are not checked.
    std::vector<char> open;
    while (p_ != end_) {
      char c = *p_++;
      if (c == '{' || c == '[') {
        open.push_back(c == '{' ? '}' : ']');
      } else if (c == '}' || c == ']') {
        if (open.empty() || open.back() != c) return false;
        open.pop_back();
        if (open.empty()) return true;
      } else if (c == '"') {
        while (p_ != end_ && *p_ != '"') {
          // Steps over the escaped character, so that \" does not end the text and brackets inside
          // a text are never counted.
          if (*p_ == '\\' && p_ + 1 != end_) ++p_;
          ++p_;
        }
        if (p_ == end_) return false;
        ++p_;
      }
    }
    return false;
  }

  char* p_;
  char* end_;
};

}  // namespace

std::optional<FlatObject> parse_flat_object(char* data, std::size_t size) {
  return Parser(data, size).object();
}

std::optional<std::vector<FlatValue>> parse_flat_array(char* data, std::size_t size) {
  return Parser(data, size).array();
}

// Returns a pointer into object, valid only while object lives unchanged, or null when the key is
// absent. Keys are compared in their unescaped form.
const FlatValue* find_member(const FlatObject& object, std::string_view key) {
  // A key given twice: the last one counts, as in most JSON readers.
  const FlatValue* found = nullptr;
  for (const auto& [k, v] : object)
    if (k == key) found = &v;
  return found;
}

}  // namespace ravelin
