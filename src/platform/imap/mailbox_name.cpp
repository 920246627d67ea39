#include "platform/imap/mailbox_name.h"

#include <cstdint>

#include "platform/utf8/utf8.h"

namespace corvane::imap {
namespace {

constexpr std::uint32_t kEscapeBase = 0x10FF00;  // + byte 0x80..0xFF

bool is_escape(std::uint32_t cp) { return cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF; }

// Modified Base64 of UTF-16 code units: "+" and "," as the last two digits, no padding.
void append_modified_base64(std::string& out, const std::u16string& units) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
  std::uint32_t bits = 0;
  int count = 0;
  for (char16_t u : units) {
    for (int shift = 8; shift >= 0; shift -= 8) {
      bits = (bits << 8) | ((u >> shift) & 0xFF);
      count += 8;
      while (count >= 6) {
        count -= 6;
        out.push_back(digits[(bits >> count) & 0x3F]);
      }
    }
  }
  if (count > 0) out.push_back(digits[(bits << (6 - count)) & 0x3F]);
}

}  // namespace

std::string mailbox_name_from_wire(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto d = utf8::decode_at(bytes, i);
    if (d && !is_escape(d->code_point)) {
      out.append(bytes.substr(i, d->length));
      i += d->length;
      continue;
    }
    const std::size_t n = d ? d->length : 1;
    for (std::size_t k = 0; k < n; ++k) utf8::append(out, kEscapeBase + static_cast<unsigned char>(bytes[i + k]));
    i += n;
  }
  return out;
}

std::string mailbox_name_to_wire(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    auto d = utf8::decode_at(name, i);
    if (d && is_escape(d->code_point)) {
      out.push_back(static_cast<char>(d->code_point - kEscapeBase));
      i += d->length;
      continue;
    }
    const std::size_t n = d ? d->length : 1;
    out.append(name.substr(i, n));
    i += n;
  }
  return out;
}

std::string typed_mailbox_name(std::string_view typed, bool utf8_accepted) {
  if (utf8_accepted) return std::string(typed);
  std::string out;
  std::u16string pending;  // characters outside printable ASCII, not yet written
  auto flush = [&] {
    if (pending.empty()) return;
    out.push_back('&');
    append_modified_base64(out, pending);
    out.push_back('-');
    pending.clear();
  };
  for (std::size_t i = 0; i < typed.size();) {
    auto d = utf8::decode_at(typed, i);
    const std::uint32_t cp = d ? d->code_point : 0xFFFD;
    i += d ? d->length : 1;
    if (cp >= 0x20 && cp <= 0x7E) {
      flush();
      out += cp == '&' ? std::string("&-") : std::string(1, static_cast<char>(cp));
    } else if (cp >= 0x10000) {
      pending.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      pending.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      pending.push_back(static_cast<char16_t>(cp));
    }
  }
  flush();
  return out;
}

}  // namespace corvane::imap
