#include "imap_service/virtual/virtual_items.h"

#include <cctype>
#include <chrono>
#include <optional>
#include <type_traits>

#include "imap_service/session/graph_requests.h"
#include "imap_service/session/service_http.h"
#include "platform/ascii_case.h"

#include "imap_service/virtual/provider_roads.h"

namespace corvane::virtual_folders {
namespace {

// Google's interfaces are the road of every account that is neither
// Microsoft nor Zoho, and they receive the account's secret as a bearer
// token. A server that does not name Google (a plain IMAP host, whose secret
// is a password, or a Zoho account's token) never has it sent there.
Status google_account_check(const session::AccountConfig& account) {
  std::string server = ascii::lower(account.server);
  if (server.find("google") != std::string::npos || server.find("gmail") != std::string::npos) return {};
  return make_error("Virtual folders are not available for the server " + account.server +
                    ": only Microsoft 365, Google and Zoho accounts have them");
}

// The bearer token of the REST requests: pass, or for a Microsoft account
// signed in with its application's credentials and no pass, the application
// token that its mail road uses too.
Result<std::string> bearer_token(const Settings& settings, const session::AccountConfig& account) {
  if (account.pass.empty() && account.tenant_id && rest_provider(account.server).kind == RestProviderKind::Microsoft) {
    return session::graph_bearer_token(settings, account);
  }
  return account.pass;
}

enum class Road { Graph, Google, Zoho };

// One kind of item: the road each provider's accounts take (none where the
// provider has no such items, which the refusal then says), the bound of
// every answer, and what each road does for it.
template <typename T, typename... Args>
struct ItemRoads {
  std::optional<Road> for_microsoft = {};
  std::optional<Road> for_google = {};
  std::optional<Road> for_zoho = {};
  std::size_t max_body_bytes = 0;
  std::string_view refusal = {};
  Result<T> (*graph)(RestCall&, Args...) = nullptr;
  Result<T> (*google)(RestCall&, Args...) = nullptr;
  Result<T> (*zoho)(RestCall&, std::string_view region, Args...) = nullptr;
};

// The kinds that every provider serves, each by its own road.
template <typename T, typename... Args>
constexpr ItemRoads<T, Args...> own_roads(std::size_t max_body_bytes, Result<T> (*graph)(RestCall&, Args...),
                                          Result<T> (*google)(RestCall&, Args...),
                                          Result<T> (*zoho)(RestCall&, std::string_view, Args...)) {
  return {Road::Graph, Road::Google, Road::Zoho, max_body_bytes, {}, graph, google, zoho};
}

constexpr auto kListRoads = own_roads(session::kListPageBytes, graph::list_items, google::list_items, zoho::list_items);
constexpr auto kEventRoads = own_roads(session::kItemBytes, graph::event, google::event, zoho::event);
constexpr auto kContactRoads = own_roads(session::kItemBytes, graph::contact, google::contact, zoho::contact);
// The preview fields; a note page's preview reads the page, with its bound.
constexpr auto kDetailsRoads = own_roads(session::kItemBytes, graph::details, google::details, zoho::details);
constexpr auto kNotePageDetailsRoads =
    own_roads(session::kNotePageBytes, graph::details, google::details, zoho::details);

// Tasks live in Microsoft To Do or Google Tasks; every account that is not
// Microsoft takes the Google road.
constexpr ItemRoads<TaskValues, std::string_view> kTaskRoads{.for_microsoft = Road::Graph,
                                                             .for_google = Road::Google,
                                                             .for_zoho = Road::Google,
                                                             .max_body_bytes = session::kItemBytes,
                                                             .graph = graph::task,
                                                             .google = google::task};

constexpr ItemRoads<std::string, std::string_view> kNotePageRoads{
    .for_microsoft = Road::Graph,
    .max_body_bytes = session::kNotePageBytes,
    .refusal = "Note pages exist only in Microsoft 365 accounts",
    .graph = graph::note_page};

// The steps every virtual-folder operation shares: the account's road, the
// Google check before the Google road, the bearer token, one bounded call.
template <typename T, typename... Args>
Result<T> by_road(const Settings& settings, const session::AccountConfig& account, const ItemRoads<T, Args...>& roads,
                  std::type_identity_t<Args>... args) {
  const RestProvider provider = rest_provider(account.server);
  const std::optional<Road> road = provider.kind == RestProviderKind::Microsoft ? roads.for_microsoft
                                   : provider.kind == RestProviderKind::Google  ? roads.for_google
                                                                                : roads.for_zoho;
  if (!road) return make_error(std::string(roads.refusal));
  if (*road == Road::Google)
    if (auto allowed = google_account_check(account); !allowed.ok()) return allowed.failure();
  auto token = bearer_token(settings, account);
  if (!token.ok()) return token.failure();
  RestCall call(settings, std::move(token.value()), roads.max_body_bytes);
  if (*road == Road::Graph) return roads.graph(call, args...);
  if (*road == Road::Google) return roads.google(call, args...);
  return roads.zoho(call, provider.zoho_region, args...);
}

// A preview shows at most this much of each field of an event, contact or
// task (an event's description): the rest is cut at a character, with "..."
// after it, so that a huge item costs its answer and not its answer again
// in the reply. A note page is the preview's whole text and stays whole.
constexpr std::size_t kPreviewTextBytes = std::size_t{1} << 20;

void cut_for_preview(nlohmann::json& fields) {
  if (!fields.is_object()) return;
  for (auto& value : fields) {
    if (!value.is_string()) continue;
    auto& text = value.get_ref<std::string&>();
    if (text.size() <= kPreviewTextBytes) continue;
    std::size_t keep = kPreviewTextBytes - 3;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    text.resize(keep);
    text += "...";
    text.shrink_to_fit();
  }
}

}  // namespace

Result<VirtualListing> list_virtual_folder(const Settings& settings, const session::AccountConfig& account,
                                           std::string_view folder) {
  auto kind = virtual_item_kind(folder);
  if (!kind) return VirtualListing{};
  auto listed = by_road(settings, account, kListRoads, kind->kind);
  if (!listed) return listed.failure();
  return VirtualListing{std::move(listed->items), std::move(listed->passed_over)};
}

Result<std::vector<records::EmailSummary>> list_virtual_items(const Settings& settings,
                                                              const session::AccountConfig& account,
                                                              std::string_view folder) {
  auto listed = list_virtual_folder(settings, account, folder);
  if (!listed) return listed.failure();
  return std::move(listed->items);
}

Result<std::string> fetch_virtual_event(const Settings& settings, const session::AccountConfig& account,
                                        std::string_view id) {
  auto values = by_road(settings, account, kEventRoads, id);
  if (!values.ok()) return values.failure();
  return event_text(id, values.value(), std::chrono::system_clock::now());
}

Result<std::string> fetch_virtual_contact(const Settings& settings, const session::AccountConfig& account,
                                          std::string_view id) {
  auto fields = by_road(settings, account, kContactRoads, id);
  if (!fields.ok()) return fields.failure();
  // Address books find a card again by its UID: the provider's contact id.
  fields->uid = std::string(id);
  return contact_text(fields.value());
}

Result<std::string> fetch_virtual_task(const Settings& settings, const session::AccountConfig& account,
                                       std::string_view id) {
  auto values = by_road(settings, account, kTaskRoads, id);
  if (!values.ok()) return values.failure();
  return task_text(id, values.value(), std::chrono::system_clock::now());
}

Result<std::string> fetch_onenote_page(const Settings& settings, const session::AccountConfig& account,
                                       std::string_view id) {
  return by_road(settings, account, kNotePageRoads, id);
}

Result<std::string> fetch_virtual_item(const Settings& settings, const session::AccountConfig& account,
                                       std::string_view folder, std::string_view id) {
  auto kind = virtual_item_kind(folder);
  if (!kind) return make_error("\"" + std::string(folder) + "\" is no virtual folder");
  switch (kind->kind) {
    case FolderKind::Calendar: return fetch_virtual_event(settings, account, id);
    case FolderKind::Contacts: return fetch_virtual_contact(settings, account, id);
    case FolderKind::Tasks: return fetch_virtual_task(settings, account, id);
    case FolderKind::Journals: return fetch_onenote_page(settings, account, id);
  }
  return make_error("\"" + std::string(folder) + "\" is no virtual folder");
}

Result<records::EmailDetails> fetch_virtual_item_details(const Settings& settings,
                                                         const session::AccountConfig& account,
                                                         std::string_view folder, std::string_view uid) {
  auto kind = virtual_item_kind(folder);
  Result<nlohmann::json> fields = nlohmann::json::object();
  if (kind) {
    fields = by_road(settings, account, kind->kind == FolderKind::Journals ? kNotePageDetailsRoads : kDetailsRoads,
                     kind->kind, uid);
  }
  if (!fields.ok()) return fields.failure();
  cut_for_preview(fields.value());
  records::EmailDetails details;
  details.body_text = fields->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return details;
}

}  // namespace corvane::virtual_folders
