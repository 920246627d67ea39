#pragma once
// Descriptions of a value found where another was expected, as the reading
// error texts show them: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"993\"", "sequence", "map".
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::json {

std::string describe_value(const nlohmann::json& v);

std::string describe_null();
std::string describe_bool(bool b);
std::string describe_unsigned(std::uint64_t n);
std::string describe_signed(std::int64_t n);
std::string describe_float(double d);
std::string describe_string(std::string_view s);
std::string describe_sequence();
std::string describe_map();

}  // namespace corvane::json
