/*
 * Checks the type of an already parsed value before taking it out, and answers a mismatch with an
 * error that describes the value found and what was expected. The unsigned readers share one
 * helper that takes the largest value allowed, so they differ only in limit and name.
 */
#include "platform/json/value_reader.h"

#include <limits>

namespace corvane::json {
namespace {

// For u16, 70000 is over 65535 and gives an invalid value, while 500.0 or "500" gives an invalid
// type.
Result<std::uint64_t> read_unsigned(const nlohmann::json& v, std::uint64_t max, const char* what) {
  // Must come first: is_number_integer() is true for unsigned values too, and those above the
  // signed range would not survive the signed read.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return invalid_value(describe_unsigned(n), what);
    return n;
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    // The sign is tested before the cast, which would turn -1 into 18446744073709551615.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return invalid_value(describe_signed(n), what);
    return static_cast<std::uint64_t>(n);
  }
  return invalid_type(describe_value(v), what);
}

}  // namespace

Result<bool> read_bool(const nlohmann::json& v) {
  if (!v.is_boolean()) return invalid_type(describe_value(v), "a boolean");
  return v.get<bool>();
}

Result<std::string> read_string(const nlohmann::json& v) {
  if (!v.is_string()) return invalid_type(describe_value(v), "a string");
  return v.get<std::string>();
}

Result<std::optional<std::string>> read_optional_string(const nlohmann::json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  if (!v.is_string()) return invalid_type(describe_value(v), "a string");
  return std::optional<std::string>{v.get<std::string>()};
}

Result<std::uint16_t> read_u16(const nlohmann::json& v) {
  auto r = read_unsigned(v, std::numeric_limits<std::uint16_t>::max(), "u16");
  if (!r) return r.failure();
  return static_cast<std::uint16_t>(*r);
}

Result<std::uint32_t> read_u32(const nlohmann::json& v) {
  auto r = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!r) return r.failure();
  return static_cast<std::uint32_t>(*r);
}

Result<std::uint64_t> read_u64(const nlohmann::json& v) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

// The first element that is not a string ends the read with its error, and no partial list is
// returned.
Result<std::vector<std::string>> read_string_list(const nlohmann::json& v) {
  if (!v.is_array()) return invalid_type(describe_value(v), "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto s = read_string(element);
    if (!s) return s.failure();
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace corvane::json
