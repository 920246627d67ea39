/*
 * Turns text into URL and form syntax and back, one byte at a time, so multi-byte UTF-8 characters
 * become several escapes. Path segments and form text keep different sets of characters, and a
 * space is "%20" in the first and "+" in the second.
 */
#include "platform/http/url_encoding.h"

#include "platform/ascii_case.h"

namespace corvane::http {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The byte must be unsigned: 0xE9 gives the indices 14 and 9, hence "%E9", where a negative char
// would index outside the table.
void append_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

void append_form_text(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escaped(out, c);
    }
  }
}

using ascii::hex_value;

std::string form_text_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, the slash. A "%" with fewer than two characters after it
      // fails the length test and is copied.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string percent_encode_segment(std::string_view text) {
  // "." and ".." would be taken as dot segments and change the path.
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string form_urlencode(const FormFields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    // Even a field with an empty key and value leaves "=", so out is empty only before the first
    // field.
    if (!out.empty()) out += '&';
    append_form_text(out, key);
    out += '=';
    append_form_text(out, value);
  }
  return out;
}

FormFields form_urldecode(std::string_view body) {
  FormFields fields;
  while (!body.empty()) {
    std::size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    // "a=1&&b=2" yields two fields.
    if (pair.empty()) continue;
    // Only the first "=" splits: "a=b=c" is key "a" with value "b=c", and "a" alone has an empty
    // value.
    std::size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    fields.emplace_back(form_text_decode(key), form_text_decode(value));
  }
  return fields;
}

std::string with_query(std::string url, const FormFields& fields) {
  if (fields.empty()) return url;
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += form_urlencode(fields);
  return url;
}

}  // namespace corvane::http
