#pragma once
// Base64 with the standard alphabet and "=" padding, without line breaks.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::base64 {

std::string encode(std::string_view bytes);
// Strict: only the alphabet, correct padding, length a multiple of four.
std::optional<std::string> decode(std::string_view text);

}  // namespace corvane::base64
