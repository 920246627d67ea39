/*
 * Makes one file name component out of arbitrary text. sanitize_component first replaces unwanted
 * bytes, then mends the UTF-8, trims, applies the fallback and the device name check, and cuts the
 * length last through cut_utf8. The order matters, since later steps rely on valid UTF-8 and the
 * cut must also count an added "_".
 */
#include "file_names.h"

#include <array>
#include <cctype>

#include "platform/ascii_case.h"
#include "platform/utf8/utf8.h"

namespace ravelin {
namespace {

bool is_reserved_device_name(std::string_view name) {
  // The part before the first dot counts: "nul.txt" is as reserved as "NUL".
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = corvane::ascii::upper(base);
  static const std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
  for (auto p : plain)
    if (base == p) return true;
  // "com1.log" is caught through its base COM1, while COM0 and COM10 pass.
  if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9')
    return true;
  return false;
}

}  // namespace

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out. For "aé" (61 C3 A9) and a limit of 2 it is A9, a
  // continuation byte, so end steps back to 1 and only "a" remains.
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of a character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string sanitize_component(std::string_view raw, std::string_view fallback, std::size_t max_bytes) {
  std::string bytes(raw);
  for (auto& ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '/') ch = '_';
  }
  const std::string valid = corvane::utf8::mend(bytes);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    // In valid UTF-8, C2 followed by 80 to 9F is exactly U+0080 to U+009F, so this test has to
    // come after mend. Both bytes become a single "_".
    if (static_cast<unsigned char>(valid[i]) == 0xC2 && i + 1 < valid.size() &&
        static_cast<unsigned char>(valid[i + 1]) >= 0x80 && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      out.push_back('_');  // a C1 control character
      ++i;
    } else {
      out.push_back(valid[i]);
    }
  }
  // With "/" already replaced, "../x" has become ".._x" and ends up as "_x".
  std::size_t begin = 0;
  while (begin < out.size() && (out[begin] == '.' || out[begin] == ' ' || out[begin] == '\t')) ++begin;
  std::size_t end = out.size();
  while (end > begin && out[end - 1] == ' ') --end;
  out = out.substr(begin, end - begin);
  // The fallback joins after the replacements, so it must already be free of separators and
  // control characters.
  if (out.empty()) out = std::string(fallback);
  if (is_reserved_device_name(out)) out.insert(0, "_");
  out = std::string(cut_utf8(out, max_bytes));
  // Cutting can leave white space at the end.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Reached with an empty fallback or when the cut leaves nothing; the result is never empty.
  if (out.empty()) out = "_";
  return out;
}

}  // namespace ravelin
