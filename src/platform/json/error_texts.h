#pragma once
// The reading error texts shared by every record reader.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace corvane::json {

// "invalid type: {found}, expected {what}"
Error invalid_type(std::string_view found, std::string_view what);
// "invalid value: {found}, expected {what}"
Error invalid_value(std::string_view found, std::string_view what);
// "invalid length {count}, expected {what}"
Error invalid_length(std::size_t count, std::string_view what);
// "missing field `{key}`"
Error missing_field(std::string_view key);
// "duplicate field `{key}`"
Error duplicate_field(std::string_view key);

// Expectation of a surplus array element read from a parsed value.
inline constexpr std::string_view kFewerElements = "fewer elements in array";

}  // namespace corvane::json
