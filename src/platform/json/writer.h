#pragma once
// Writes JSON text in the compact form (no white space at all) or the pretty
// form (each member or element on a line of its own, two spaces of indent per
// level, ": " after a key, "{}" and "[]" for empty containers, no line break
// after the last bracket). Texts escape only quotation marks, backslashes and
// control characters; every other character is written as UTF-8, and each
// maximal ill-formed UTF-8 subsequence is written as one U+FFFD (utf8::mend),
// so the text is valid JSON in valid UTF-8 whatever the input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::json {

enum class Form { Compact, Pretty };

class Writer {
 public:
  // Appends to out. depth is the nesting depth of the enclosing document at
  // which the first value is written (its members then stand one level deeper).
  Writer(std::string& out, Form form, int depth = 0) : out_(out), form_(form), base_depth_(depth) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member, with its separator.
  void key(std::string_view k);

  void boolean(bool b);
  void string(std::string_view s);
  void optional_string(const std::optional<std::string>& s);
  void unsigned_number(std::uint64_t n);
  void optional_unsigned(const std::optional<std::uint64_t>& n);
  void null();
  void string_list(const std::vector<std::string>& list);
  // Any held value; object keys in ascending byte order at every level.
  // Written without recursion, whatever its depth.
  void value(const nlohmann::json& v);
  // Raw JSON text written as one value (it must itself be well-formed).
  void raw_value(std::string_view text);

  Form form() const { return form_; }

 private:
  void before_value();
  void scalar(const nlohmann::json& v);
  void open(char bracket);
  void close(char bracket);
  void newline_indent(std::size_t level);

  std::string& out_;
  Form form_;
  int base_depth_;
  // One entry per open container: members or elements written so far.
  std::vector<std::size_t> counts_;
  bool after_key_ = false;
};

// A JSON string with the escapes of the writer, quotes included.
void append_quoted(std::string& out, std::string_view s);
// The same as a text of its own (a reply or an event that is one string).
std::string quoted(std::string_view s);

// Whole documents.
std::string to_compact(const nlohmann::json& v);
std::string to_pretty(const nlohmann::json& v);

}  // namespace corvane::json
