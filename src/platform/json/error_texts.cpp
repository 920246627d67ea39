/*
 * Builds the messages for input that does not match what a reader expects. The parts are inserted
 * as given, with no escaping or shortening.
 */
#include "platform/json/error_texts.h"

namespace corvane::json {

Error invalid_type(std::string_view found, std::string_view what) {
  return make_error("invalid type: " + std::string(found) + ", expected " + std::string(what));
}

Error invalid_value(std::string_view found, std::string_view what) {
  return make_error("invalid value: " + std::string(found) + ", expected " + std::string(what));
}

// With a count of 3 and kFewerElements this gives "invalid length 3, expected fewer elements in
// array".
Error invalid_length(std::size_t count, std::string_view what) {
  return make_error("invalid length " + std::to_string(count) + ", expected " + std::string(what));
}

Error missing_field(std::string_view key) { return make_error("missing field `" + std::string(key) + "`"); }

Error duplicate_field(std::string_view key) { return make_error("duplicate field `" + std::string(key) + "`"); }

}  // namespace corvane::json
