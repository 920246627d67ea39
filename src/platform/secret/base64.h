#pragma once
// Standard base64 with padding.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::secret {

std::string base64_encode(std::string_view bytes);
// None when the text is not well-formed base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace corvane::secret
