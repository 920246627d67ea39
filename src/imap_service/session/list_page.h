#pragma once
// One page of a provider's list answer (Graph "value", Google "items" or
// "connections", Zoho "data" or "events"), read without holding the page as
// one JSON value: each element of the item array is handed on as soon as it
// is parsed and dropped after, and of the other top-level members only the
// named ones (next-page links and tokens, page information, error members)
// are kept. A page's memory is its text plus one element, whatever its size.
#include <nlohmann/json.hpp>

#include <functional>
#include <initializer_list>
#include <string_view>

#include "platform/result.h"

namespace corvane::session {

struct ListPage {
  bool is_object = false;       // the answer is a JSON object
  bool has_item_array = false;  // its item member is an array
  nlohmann::json members = nlohmann::json::object();  // the kept members
};

// Elements, and the values in them, nested deeper than this fail the page.
inline constexpr int kMaxListNesting = 128;

// A text that is not JSON, or nests deeper than the bound, fails with
// "error decoding response body".
Result<ListPage> read_list_page(std::string_view text, std::string_view item_key,
                                std::initializer_list<std::string_view> kept_members,
                                const std::function<void(nlohmann::json&&)>& on_item);

}  // namespace corvane::session
