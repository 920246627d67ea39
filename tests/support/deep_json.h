#pragma once
// JSON values and texts nested as deeply as a hostile page, file or peer may
// send them, built without recursion.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane::testing {

// `levels` arrays, one inside the other, around the string "core".
inline nlohmann::json nested_arrays(std::size_t levels) {
  nlohmann::json v = "core";
  for (std::size_t i = 0; i < levels; ++i) {
    nlohmann::json outer = nlohmann::json::array();
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

// The text of nested_arrays(levels).
inline std::string nested_arrays_text(std::size_t levels) {
  return std::string(levels, '[') + "\"core\"" + std::string(levels, ']');
}

}  // namespace corvane::testing
