/*
 * Parses JSON text with a bound on how deeply containers may nest. parse_bounded runs nlohmann's
 * event parser on a BoundedBuilder, which counts the open containers, forwards events to the
 * library's document builder and stops the parse by returning false. nests_deeper_than applies a
 * level limit to a finished value instead. The two public parse functions differ in the document
 * type: ordered_json keeps object members in the order of the text.
 */
#include "platform/json/nesting.h"

#include <vector>

namespace corvane::json {
namespace {

// Builds the value as nlohmann's own document builder does, and stops the
// parse at the first container that would stand one level too deep.
template <typename Json>
class BoundedBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  explicit BoundedBuilder(Json& root) : builder_(root, /*allow_exceptions=*/false) {}

  bool null() { return builder_.null(); }
  bool boolean(bool b) { return builder_.boolean(b); }
  bool number_integer(number_integer_t n) { return builder_.number_integer(n); }
  bool number_unsigned(number_unsigned_t n) { return builder_.number_unsigned(n); }
  bool number_float(number_float_t d, const string_t& s) { return builder_.number_float(d, s); }
  bool string(string_t& s) { return builder_.string(s); }
  bool binary(binary_t& b) { return builder_.binary(b); }
  bool key(string_t& k) { return builder_.key(k); }

  bool start_object(std::size_t n) { return enter() && builder_.start_object(n); }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && builder_.start_array(n); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }

  // Keeps the parser's message, because sax_parse itself returns only a bool.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    syntax_error_ = e.what();
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& syntax_error() const { return syntax_error_; }

 private:
  bool enter() {
    // depth_ counts the containers now open, the outermost being level 1. With a bound of 2, [[1]]
    // would pass and [[[1]]] would stop at its third bracket, before the builder creates that
    // array. Scalars do not count.
    if (depth_ >= kMaxNesting) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> builder_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string syntax_error_;
};

template <typename Json>
ParsedDocument<Json> parse_bounded(std::string_view text) {
  Json root;
  BoundedBuilder<Json> builder(root);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                  /*strict=*/true);
  // Tested before ok, since a stop at the bound also makes sax_parse return false and would
  // otherwise be reported as "not a JSON text".
  if (builder.too_deep()) return {make_error(nesting_too_deep_text()), /*too_deep=*/true};
  if (!ok) {
    return {make_error(builder.syntax_error().empty() ? "not a JSON text" : builder.syntax_error()),
            /*too_deep=*/false};
  }
  return root;
}

}  // namespace

std::string nesting_too_deep_text() {
  return "JSON nesting deeper than " + std::to_string(kMaxNesting) + " levels";
}

bool nests_deeper_than(const nlohmann::json& v, std::size_t levels) {
  // Depth-first with an explicit stack of the containers still to look into.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending;
  // A scalar has no level, so it gives false whatever the limit. An empty container does count as
  // a level.
  if (v.is_structured()) pending.emplace_back(&v, 1);
  while (!pending.empty()) {
    // Copied, not bound by reference, because pop_back destroys the entry. With a limit of 1,
    // [[1]] passes at depth 1, then its inner array is taken at depth 2 and gives true.
    auto [container, depth] = pending.back();
    pending.pop_back();
    if (depth > levels) return true;
    for (const auto& member : *container) {
      if (member.is_structured()) pending.emplace_back(&member, depth + 1);
    }
  }
  return false;
}

ParsedDocument<nlohmann::json> parse_document(std::string_view text) { return parse_bounded<nlohmann::json>(text); }

ParsedDocument<nlohmann::ordered_json> parse_ordered_document(std::string_view text) {
  return parse_bounded<nlohmann::ordered_json>(text);
}

}  // namespace corvane::json
