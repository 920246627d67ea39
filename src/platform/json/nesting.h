#pragma once
// The one bound on how deeply a JSON text read from a page, a file or a peer
// may nest, and the readers that keep to it. Every container of a value
// counts as one level: `[]` is one level deep, `{"a":[1]}` two. A value
// within the bound can be written, copied and compared without a thread's
// stack running out; anything deeper is refused when it is read.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace corvane::json {

inline constexpr std::size_t kMaxNesting = 512;

// "JSON nesting deeper than 512 levels"
std::string nesting_too_deep_text();

// Whether a held value nests deeper than the given number of levels (by
// default the bound); walks it without recursion, so any value may be asked
// about.
bool nests_deeper_than(const nlohmann::json& v, std::size_t levels = kMaxNesting);

// A document read, or why not: a text nested too deeply, or one that is no
// JSON.
template <typename Json>
class ParsedDocument : public Result<Json> {
 public:
  ParsedDocument(Json value) : Result<Json>(std::move(value)) {}
  ParsedDocument(Error error, bool too_deep) : Result<Json>(std::move(error)), too_deep_(too_deep) {}

  // Whether the text failed the nesting bound (and not the grammar).
  bool too_deep() const { return too_deep_; }

 private:
  bool too_deep_ = false;
};

// One whole JSON document (white space may surround it). The error is the
// nesting text for a text nested too deeply, otherwise the parser's own
// description of where the text stops being JSON.
ParsedDocument<nlohmann::json> parse_document(std::string_view text);
// The same, keeping object members in the order of the text.
ParsedDocument<nlohmann::ordered_json> parse_ordered_document(std::string_view text);

}  // namespace corvane::json
