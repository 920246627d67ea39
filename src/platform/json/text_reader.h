#pragma once
// A reader over JSON text that keeps its position: every error it gives ends
// with " at line L column C". It does no I/O of its own and keeps members in
// the order of the text, so record readers can report the first bad member
// met and detect a key that occurs twice.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/nesting.h"
#include "platform/result.h"

namespace corvane::json {

class TextReader {
 public:
  // Containers nested deeper than the bound of every JSON text we read fail
  // with "JSON nesting deeper than 512 levels".
  static constexpr int kMaxDepth = static_cast<int>(kMaxNesting);

  explicit TextReader(std::string_view text) : text_(text) {}

  enum class Kind { Object, Array, String, Number, Bool, Null, End, Other };
  // The kind of the next value, after skipping white space.
  Kind peek_kind();

  // The text followed by the position of the last byte read.
  Error fail(std::string_view text) const;
  // The text followed by the position of the next byte.
  Error fail_at_next(std::string_view text);

  // Objects: begin_object, then next_key until it gives none (the closing
  // brace is then read). next_key also reads the colon after the key.
  Status begin_object();
  Result<std::optional<std::string>> next_key();

  // Arrays: begin_array, then next_element until it gives false (the closing
  // bracket is then read), or end_array once a fixed number was read.
  Status begin_array();
  Result<bool> next_element();
  // Expects the closing bracket; a surplus element fails with "trailing
  // characters", or "trailing comma" when only a comma precedes the bracket.
  Status end_array();

  // Typed values, with the texts of the value readers plus the position.
  Result<bool> read_bool();
  Result<std::string> read_string();
  Result<std::optional<std::string>> read_optional_string();
  Result<std::uint16_t> read_u16();
  Result<std::uint32_t> read_u32();
  Result<std::uint64_t> read_u64();
  Result<std::vector<std::string>> read_string_list();
  // Any value, held whole (a key given twice keeps its last value).
  Result<nlohmann::json> read_value();
  Status skip_value();

  // Only white space may follow; anything else is "trailing characters".
  Status finish();

 private:
  void skip_ws();
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  Status enter();
  Result<nlohmann::json> parse_value();
  Result<nlohmann::json> parse_scalar();
  Result<std::string> parse_string();
  Result<nlohmann::json> parse_number();
  Status parse_literal(std::string_view word);
  Result<std::uint32_t> parse_hex4();
  // The invalid-type error for an expectation, describing the value found.
  template <typename T>
  Result<T> read_scalar(Result<T> (*reader)(const nlohmann::json&));

  std::string_view text_;
  std::size_t pos_ = 0;
  // One entry per open container: whether its next member is its first.
  std::vector<bool> first_;
};

}  // namespace corvane::json
