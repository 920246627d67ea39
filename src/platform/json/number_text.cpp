/*
 * Turns a double into text in two steps: one helper gets its shortest digits and decimal exponent,
 * the other places the decimal point among them. Both public functions handle non-finite values
 * and zero first, since the helpers expect neither, and add the sign themselves, since the digits
 * come from the absolute value.
 */
#include "platform/json/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace corvane::json {
namespace {

// The shortest round-trip digits of a finite, non-zero |d| and the decimal
// exponent of the first digit: d = 0.d1d2d3... * 10^(exp+1).
struct Digits {
  std::string digits;
  int exponent = 0;
};

// 1500 prints as "1.5e+03", which gives digits "15" and exponent 3.
Digits shortest_digits(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  Digits out;
  auto e = s.find('e');
  for (char c : s.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  out.exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

// Exponent -4 with "15" puts three zeros after "0.", giving 0.00015; exponent 3 appends two zeros,
// giving 1500.0; exponent 1 with "125" splits the digits into 12.5.
std::string plain_layout(const Digits& dg) {
  const int n = static_cast<int>(dg.digits.size());
  std::string out;
  if (dg.exponent < 0) {
    out = "0.";
    out.append(static_cast<std::size_t>(-dg.exponent - 1), '0');
    out += dg.digits;
  } else if (dg.exponent + 1 >= n) {
    out = dg.digits;
    out.append(static_cast<std::size_t>(dg.exponent + 1 - n), '0');
    out += ".0";
  } else {
    out = dg.digits.substr(0, static_cast<std::size_t>(dg.exponent + 1));
    out += '.';
    out += dg.digits.substr(static_cast<std::size_t>(dg.exponent + 1));
  }
  return out;
}

}  // namespace

std::string json_number_text(double d) {
  if (!std::isfinite(d)) return "null";
  // -0.0 compares equal to 0, so only the sign bit tells them apart.
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  const Digits dg = shortest_digits(d);
  const std::string sign = d < 0 ? "-" : "";
  const int n = static_cast<int>(dg.digits.size());
  // Plain decimal for exponents from -5 to 15, the exponent form beyond.
  if (dg.exponent >= -5 && dg.exponent < 16) return sign + plain_layout(dg);
  std::string out = sign + dg.digits.substr(0, 1);
  if (n > 1) out += "." + dg.digits.substr(1);
  return out + "e" + std::to_string(dg.exponent);
}

std::string plain_number_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  return (d < 0 ? "-" : "") + plain_layout(shortest_digits(d));
}

}  // namespace corvane::json
