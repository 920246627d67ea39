#pragma once
// Typed readers over parsed JSON values (command arguments). Nothing is
// converted: a number in quotes is a text, 1 is no flag, 500.0 no integer.
// Errors carry no position.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/describe.h"
#include "platform/json/error_texts.h"
#include "platform/result.h"

namespace corvane::json {

Result<bool> read_bool(const nlohmann::json& v);                                  // "a boolean"
Result<std::string> read_string(const nlohmann::json& v);                         // "a string"
Result<std::optional<std::string>> read_optional_string(const nlohmann::json& v); // null gives none
Result<std::uint16_t> read_u16(const nlohmann::json& v);                          // "u16"
Result<std::uint32_t> read_u32(const nlohmann::json& v);                          // "u32"
Result<std::uint64_t> read_u64(const nlohmann::json& v);                          // "u64"
// "a sequence", then each element as a string.
Result<std::vector<std::string>> read_string_list(const nlohmann::json& v);

}  // namespace corvane::json
