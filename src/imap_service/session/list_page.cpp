#include "imap_service/session/list_page.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/json/peer_text.h"

namespace corvane::session {
namespace {

using json = nlohmann::json;

struct TooDeep {};

}  // namespace

Result<ListPage> read_list_page(std::string_view text, std::string_view item_key,
                                std::initializer_list<std::string_view> kept_members,
                                const std::function<void(json&&)>& on_item) {
  const std::vector<std::string_view> kept(kept_members);
  ListPage page;
  // Depths as the parser counts them: the page object is at 0, its members
  // at 1, the elements of the item array at 2.
  bool in_items = false;
  bool items_are_array = false;
  auto on_event = [&](int depth, json::parse_event_t event, json& parsed) -> bool {
    using E = json::parse_event_t;
    if ((event == E::object_start || event == E::array_start) && depth >= kMaxListNesting) throw TooDeep{};
    if (depth == 0) {
      if (event == E::array_start) return false;  // a page that is no object keeps nothing
      if (event == E::object_start) page.is_object = true;
      return true;
    }
    if (depth == 1) {
      if (event == E::key) {
        const auto& key = parsed.get_ref<const std::string&>();
        in_items = key == item_key;
        items_are_array = false;
        return in_items || std::find(kept.begin(), kept.end(), key) != kept.end();
      }
      if (in_items && event == E::array_start) {
        items_are_array = true;
        page.has_item_array = true;
        return true;
      }
      if (in_items && (event == E::object_start || event == E::value)) return false;
      return true;
    }
    if (depth == 2 && in_items && items_are_array &&
        (event == E::object_end || event == E::array_end || event == E::value)) {
      on_item(std::move(parsed));
      return false;  // handed on: the page does not keep it
    }
    return true;
  };
  // A string that is not valid text costs that text, not its item or page.
  const auto mended = corvane::json::mended_peer_text(text);
  if (mended) text = *mended;
  json parsed;
  try {
    parsed = json::parse(text.begin(), text.end(), on_event, /*allow_exceptions=*/false);
  } catch (const TooDeep&) {
    return make_error(std::string(http::kDecodeError) + " (nested deeper than " +
                      std::to_string(kMaxListNesting) + " levels)");
  }
  if (parsed.is_discarded()) return make_error(std::string(http::kDecodeError));
  if (page.is_object && parsed.is_object()) page.members = std::move(parsed);
  page.members.erase(std::string(item_key));
  return page;
}

}  // namespace corvane::session
