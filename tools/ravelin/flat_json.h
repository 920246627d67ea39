#pragma once
// Reads one JSON object whose members the converter cares about are flat
// (texts, booleans, integers), in place: texts are unescaped inside the
// line's own buffer, so an item of any size is never copied. Nested values
// are skipped; anything that is not one JSON object is refused.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ravelin {

struct FlatValue {
  enum class Kind { Text, True, False, Null, Number, Nested };
  Kind kind = Kind::Null;
  std::string_view text;  // unescaped text, the number's digits, or a nested value as written
};

using FlatObject = std::vector<std::pair<std::string_view, FlatValue>>;

// The views point into data, which the call rewrites.
std::optional<FlatObject> parse_flat_object(char* data, std::size_t size);

// An array of flat values (a nested value in it counts as written, as in an
// object), read in place like an object.
std::optional<std::vector<FlatValue>> parse_flat_array(char* data, std::size_t size);

const FlatValue* find_member(const FlatObject& object, std::string_view key);

}  // namespace ravelin
