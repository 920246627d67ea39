/*
 * Words a JSON value for use in error messages. describe_value selects by the stored type and
 * passes the content to the matching function, which can also be called without a JSON value.
 * Scalars show their value, arrays and objects only their kind.
 */
#include "platform/json/describe.h"

#include <cstdio>

#include "platform/json/number_text.h"

namespace corvane::json {

std::string describe_null() { return "null"; }
std::string describe_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }
std::string describe_unsigned(std::uint64_t n) { return "integer `" + std::to_string(n) + "`"; }
std::string describe_signed(std::int64_t n) { return "integer `" + std::to_string(n) + "`"; }
std::string describe_float(double d) { return "floating point `" + plain_number_text(d) + "`"; }
std::string describe_sequence() { return "sequence"; }
std::string describe_map() { return "map"; }

std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  // Read as unsigned so that the bytes of multi-byte UTF-8 characters are copied unchanged; as
  // negative numbers they would fall below 0x20 and be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null: return describe_null();
    case T::boolean: return describe_bool(v.get<bool>());
    // Unsigned and signed integers are read separately, so values above the signed 64-bit maximum
    // keep their number.
    case T::number_unsigned: return describe_unsigned(v.get<std::uint64_t>());
    case T::number_integer: return describe_signed(v.get<std::int64_t>());
    case T::number_float: return describe_float(v.get<double>());
    case T::string: return describe_string(v.get_ref<const std::string&>());
    case T::array: return describe_sequence();
    default: return describe_map();
  }
}

}  // namespace corvane::json
