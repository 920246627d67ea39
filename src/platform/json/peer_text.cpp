#include "platform/json/peer_text.h"

#include "platform/utf8/utf8.h"

namespace corvane::json {
namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";

// The value of the \u escape at i (text[i] is the backslash), or -1.
long escape_value(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  long value = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const char c = text[k];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(long v) { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low_surrogate(long v) { return v >= 0xDC00 && v <= 0xDFFF; }

}  // namespace

std::optional<std::string> mended_peer_text(std::string_view text) {
  std::optional<std::string> out;
  if (!utf8::is_valid(text)) out = utf8::mend(text);
  std::string_view scanned = out ? std::string_view(*out) : text;
  // Backslashes stand only in strings (anywhere else the text is no JSON),
  // so every escape is found by stepping over escapes from the start.
  for (std::size_t i = scanned.find('\\'); i != std::string_view::npos; i = scanned.find('\\', i)) {
    const long value = escape_value(scanned, i);
    if (value < 0) {
      i += 2;
      continue;
    }
    if (is_high_surrogate(value) && is_low_surrogate(escape_value(scanned, i + 6))) {
      i += 12;
      continue;
    }
    if (is_high_surrogate(value) || is_low_surrogate(value)) {
      if (!out) {
        out = std::string(text);
        scanned = *out;
      }
      out->replace(i, kReplacementEscape.size(), kReplacementEscape);
    }
    i += 6;
  }
  return out;
}

}  // namespace corvane::json
