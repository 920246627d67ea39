#pragma once
// Decimal texts of doubles: the shortest digits that read back as the same
// double, laid out for JSON output or for an error description.
#include <string>

namespace corvane::json {

// JSON output form: plain decimal or exponent form ("1.5", "3.0", "1e20",
// "1.5e-7"); a value that is not finite is written as null.
std::string json_number_text(double d);

// Description form, never with an exponent and always with a decimal point
// ("1.5", "3.0", "18446744073709552000.0", "0.0000001").
std::string plain_number_text(double d);

}  // namespace corvane::json
