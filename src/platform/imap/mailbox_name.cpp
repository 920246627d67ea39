/*
 * Converts mailbox names in two independent ways. The wire pair maps arbitrary bytes to UTF-8 and
 * back through a block of escape characters, and shares is_escape so that both directions agree on
 * what an escape is. The typed and readable pair encodes and decodes modified UTF-7, gathering
 * UTF-16 units into Base64 runs between "&" and "-". No state is kept between calls.
 */
#include "platform/imap/mailbox_name.h"

#include <cstdint>
#include <optional>

#include "platform/utf8/utf8.h"

namespace corvane::imap {
namespace {

constexpr std::uint32_t kEscapeBase = 0x10FF00;  // + byte 0x80..0xFF

// Covers the 128 characters U+10FF80 to U+10FFFF, one for each byte with its high bit set.
bool is_escape(std::uint32_t cp) { return cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF; }

// Modified Base64 of UTF-16 code units: "+" and "," as the last two digits, no padding.
void append_modified_base64(std::string& out, const std::u16string& units) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
  // Just the low count bits are still to be written; older ones shift out at the top. U+00E9 gives
  // 000000, 001110 and a rest of 1001, so the digits are A, O and then k.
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
  // The last bits are filled with zeros on the right: 1001 becomes 100100, which is 36 or "k".
  if (count > 0) out.push_back(digits[(bits << (6 - count)) & 0x3F]);
}

// The value of a modified Base64 digit, or -1.
int modified_base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

// Decodes the digits of one "&...-" run into UTF-8, or nothing when the run
// is not what RFC 3501 allows: leftover bits that are not zero, a lone
// surrogate, or a character that had to be written as itself.
std::optional<std::string> decode_shifted_run(std::string_view digits) {
  std::u16string units;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : digits) {
    const int v = modified_base64_value(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 16) {
      count -= 16;
      units.push_back(static_cast<char16_t>((bits >> count) & 0xFFFF));
    }
  }
  // Six or more bits left mean a digit that adds nothing. "AOk" has 18 bits: one unit, 0x00E9, and
  // two zero bits that pass.
  if (count >= 6 || (bits & ((1u << count) - 1)) != 0 || units.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      // Joins the two halves and steps over the second: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    } else if (cp >= 0x20 && cp <= 0x7E) {
      return std::nullopt;
    }
    utf8::append(out, cp);
  }
  return out;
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
    // A decoded character that gets here is itself in the escape range, so its bytes are escaped
    // one by one. Copied as it is, it would turn into a single byte on the way back. A stray byte
    // 0xE9 becomes U+10FFE9.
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
    // Anything that is no escape goes out unchanged, bytes that do not decode included.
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
  // Neighbouring characters share one run, so this must run before any character written directly
  // and once more at the end. "Aé&" becomes "A&AOk-&-".
  auto flush = [&] {
    if (pending.empty()) return;
    out.push_back('&');
    append_modified_base64(out, pending);
    out.push_back('-');
    pending.clear();
  };
  for (std::size_t i = 0; i < typed.size();) {
    const utf8::Sequence ch = utf8::read_at(typed, i);
    const std::uint32_t cp = ch.code_point;
    i += ch.length;
    if (cp >= 0x20 && cp <= 0x7E) {
      flush();
      out += cp == '&' ? std::string("&-") : std::string(1, static_cast<char>(cp));
    } else if (cp >= 0x10000) {
      // UTF-16 needs two units here: U+1F600 less 0x10000 is 0xF600, giving D83D and DE00. Control
      // characters take the branch below and are encoded as well.
      pending.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      pending.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      pending.push_back(static_cast<char16_t>(cp));
    }
  }
  flush();
  return out;
}

std::string readable_mailbox_name(std::string_view held) {
  std::string out;
  out.reserve(held.size());
  for (std::size_t i = 0; i < held.size();) {
    const char c = held[i];
    // The held name is returned whole on any failure, so no half-decoded name gets out.
    if (static_cast<unsigned char>(c) >= 0x80 || (c < 0x20 || c == 0x7F)) {
      return std::string(held);  // not a modified UTF-7 name at all
    }
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    // "-" is no Base64 digit, so the first one ends the run; directly after "&" it stands for a
    // plain "&".
    const std::size_t end = held.find('-', i + 1);
    if (end == std::string_view::npos) return std::string(held);
    if (end == i + 1) {
      out.push_back('&');
    } else {
      auto run = decode_shifted_run(held.substr(i + 1, end - i - 1));
      if (!run) return std::string(held);
      out += *run;
    }
    i = end + 1;
  }
  return out;
}

}  // namespace corvane::imap
