#pragma once
// UTF-8 sequences: decoding one, encoding one, and checking or mending a text
// so that whatever the system writes is valid UTF-8.
//
// Mending follows the rule Unicode recommends and browsers use: a maximal
// ill-formed subsequence (the longest run of bytes that starts a well-formed
// sequence and then breaks off, or else the one stray byte) becomes one
// U+FFFD. Every text the system mends is mended this way, so the same bytes
// read the same wherever they are shown or written. U+0000 is a character
// like any other and is kept.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Sequence {
  std::uint32_t code_point;
  std::size_t length;
};

// What stands at s[i] (i < s.size()): a well-formed sequence, or the maximal
// ill-formed subsequence that one U+FFFD replaces. length is at least 1.
struct Span {
  bool well_formed;
  std::size_t length;
};

inline Span span_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {true, 1};
  // The second byte's range leaves out overlong forms (after E0, F0),
  // surrogates (after ED) and code points past U+10FFFF (after F4); every
  // later byte is a plain continuation byte.
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {false, 1};  // a continuation byte, C0, C1 or F5..FF: starts nothing
  }
  std::size_t good = 1;
  while (good < len && i + good < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + good]);
    if (b < (good == 1 ? lo : 0x80) || b > (good == 1 ? hi : 0xBF)) break;
    ++good;
  }
  return {good == len, good};
}

// The well-formed sequence at s[i] (no overlong form, no surrogate, nothing
// above U+10FFFF), or nothing.
inline std::optional<Sequence> decode_at(std::string_view s, std::size_t i) {
  const Span span = span_at(s, i);
  if (!span.well_formed) return std::nullopt;
  const auto c = static_cast<unsigned char>(s[i]);
  if (span.length == 1) return Sequence{c, 1};
  std::uint32_t cp = c & (0x7F >> span.length);
  for (std::size_t k = 1; k < span.length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return Sequence{cp, span.length};
}

// The character at s[i] as mend reads it: the code point of a well-formed
// sequence, or U+FFFD for the maximal ill-formed subsequence there.
inline Sequence read_at(std::string_view s, std::size_t i) {
  if (auto seq = decode_at(s, i)) return *seq;
  return Sequence{0xFFFD, span_at(s, i).length};
}

inline void append(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

inline bool is_valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Span span = span_at(s, i);
    if (!span.well_formed) return false;
    i += span.length;
  }
  return true;
}

// The text with every maximal ill-formed subsequence replaced by U+FFFD; a
// valid text comes back as it is.
inline std::string mend(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Span span = span_at(s, i);
    if (span.well_formed) out.append(s.substr(i, span.length));
    else out += kReplacement;
    i += span.length;
  }
  return out;
}

}  // namespace corvane::utf8
