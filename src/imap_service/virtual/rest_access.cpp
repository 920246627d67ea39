/*
 * Sends the virtual folders' authenticated GET requests and turns the answers into JSON, list
 * pages or errors in the provider's words. Every request passes through RestCall::get, which first
 * finds the service root that the URL lies under and sends nothing when there is none. The methods
 * above it differ in how they treat the status and read the body. The JSON readers at the end
 * accept null pointers and return null or none, so lookups can be chained without checks in
 * between.
 */
#include "imap_service/virtual/rest_access.h"

#include <array>

#include "imap_service/session/graph_requests.h"
#include "imap_service/session/oauth_endpoints.h"
#include "imap_service/session/service_http.h"
#include "platform/http/reason_phrase.h"
#include "platform/http/url_encoding.h"
#include "platform/utf8/utf8.h"

namespace corvane::virtual_folders {
namespace {

// Google words its errors in "message"; Zoho puts its code there
// ("INVALID_OAUTHTOKEN") and the words in "description".
std::optional<std::string> error_message(RestService service, const nlohmann::json* body) {
  static constexpr std::array<const char*, 2> kZohoKeys{"description", "message"};
  static constexpr std::array<const char*, 2> kOtherKeys{"message", "description"};
  // The order matters where both keys are filled: Zoho's "description" has to win over the code in
  // its "message".
  const auto& keys = service == RestService::Zoho ? kZohoKeys : kOtherKeys;
  const nlohmann::json* error = member(body, "error");
  // Zoho Calendar lists its errors: the first one tells.
  if (const nlohmann::json* first = first_element(error)) error = first;
  // An empty text is passed over so that the second key still gets its turn.
  for (const char* key : keys) {
    if (auto m = text_of(member(error, key)); m && !m->empty()) return m;
  }
  // Some answers carry the error as plain text, as in {"error":"invalid_grant"}; the keys at the
  // top level of the body are tried only after that.
  if (auto m = text_of(error)) return m;
  for (const char* key : keys) {
    if (auto m = text_of(member(body, key)); m && !m->empty()) return m;
  }
  return std::nullopt;
}

// Percent-encoding leaves dots as they are, so "." and ".." would still act as path steps and lead
// the URL to another resource; an empty part would leave a gap in the path.
Status check_id_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") {
    return make_error("Invalid item id \"" + utf8::mend(part) + "\"");
  }
  return {};
}

}  // namespace

// The body may be null: the lookups then find nothing and the text ends in "Unknown error".
std::string provider_error_text(RestService service, int status, const nlohmann::json* body) {
  if (service == RestService::Graph) return session::graph_error_text(status, body);
  const char* name = service == RestService::Google ? "Google API" : "Zoho API";
  return std::string(name) + " error (Status " + http::status_with_reason(status) +
         "): " + error_message(service, body).value_or("Unknown error");
}

Error provider_status_error(RestService service, const http::Response& answer) {
  if (service == RestService::Graph) return session::graph_status_error(answer);
  auto body = answer.json();
  // A JSON body counts only if it holds a message; otherwise the first line of the raw body is
  // tried, and after that the text with "Unknown error".
  if (body.ok() && error_message(service, &body.value())) {
    return answer.status_error(provider_error_text(service, answer.status, &body.value()));
  }
  // With a body_error set, the body is not quoted.
  std::string line = answer.body_error ? std::string() : http::first_line(answer.body);
  if (line.empty()) return answer.status_error(provider_error_text(service, answer.status, nullptr));
  const char* name = service == RestService::Google ? "Google API" : "Zoho API";
  return answer.status_error(std::string(name) + " error (Status " + http::status_with_reason(answer.status) +
                             "): " + line);
}

// The settings are kept by reference and must outlive the call object, while the token is its own.
// One client serves all requests made through the object.
RestCall::RestCall(const Settings& settings, std::string token, std::size_t max_body_bytes)
    : settings_(settings),
      token_(std::move(token)),
      client_(session::service_http_options(settings, max_body_bytes)) {}

// The root is worked out anew for each URL and handed to the client with the token, as the bound
// for where the token may go.
Result<http::Response> RestCall::get(const std::string& url) {
  auto root = service_root(settings_, url);
  if (!root) return make_error("builder error (outside the service roots) for url (" + utf8::mend(url) + ")");
  return client_.get_with_bearer(url, token_, *root);
}

// The candidates are rebuilt from the settings on each call, and the first that fits is returned
// without trailing slashes. The comparison is exact, letter case included.
std::optional<std::string> service_root(const Settings& settings, std::string_view url) {
  std::vector<std::string> roots{settings.graph_root, settings.google_calendar_root + "/calendar/v3",
                                 settings.google_people_root + "/v1", settings.google_tasks_root + "/tasks/v1"};
  for (const auto& region : settings.zoho_regions) {
    for (const std::string* stem : {&settings.zoho_calendar_root, &settings.zoho_contacts_root}) {
      // A region for which no root can be made is left out, and the others still count.
      if (auto root = session::zoho_region_root(settings, *stem, region)) roots.push_back(*root + "/api/v1");
    }
  }
  // Our own URLs: the root as written, then the rest of the path or the
  // query (an item id may hold an encoded "/", which next links may not).
  for (auto& root : roots) {
    while (!root.empty() && root.back() == '/') root.pop_back();
    if (url.substr(0, root.size()) != root) continue;
    // The root has to end where a path segment ends: ".../calendar/v3", ".../calendar/v3/x" and
    // ".../calendar/v3?x" fit, but ".../calendar/v30" does not, though it starts with the same
    // text.
    if (url.size() == root.size() || url[root.size()] == '/' || url[root.size()] == '?') return std::move(root);
  }
  return std::nullopt;
}

// Status comes before parsing, so an error answer that happens to be JSON is never returned as
// data.
Result<nlohmann::json> RestCall::get_json(const std::string& url, RestService service) {
  auto answer = get(url);
  if (!answer.ok()) return answer.failure();
  if (!answer->is_success()) return provider_status_error(service, answer.value());
  return answer->json();
}

Result<session::ListPage> RestCall::get_list_page(const std::string& url, RestService service,
                                                  std::string_view item_key,
                                                  std::initializer_list<std::string_view> kept_members,
                                                  const std::function<void(nlohmann::json&&)>& on_item) {
  auto answer = get(url);
  if (!answer.ok()) return answer.failure();
  if (!answer->is_success()) return provider_status_error(service, answer.value());
  // The raw body goes to the page reader, so a body error has to be reported here before any
  // element reaches on_item.
  if (answer->body_error) return make_error(*answer->body_error);
  return session::read_list_page(answer->body, item_key, kept_members, on_item);
}

// Only a request that gets no answer, or a body that is not JSON, fails here; judging the status
// is left to the caller.
Result<nlohmann::json> RestCall::get_json_any_status(const std::string& url) {
  auto answer = get(url);
  if (!answer.ok()) return answer.failure();
  return answer->json();
}

Result<std::string> id_segment(std::string_view id) {
  if (auto s = check_id_part(id); !s) return s.failure();
  return http::percent_encode_segment(id);
}

// Each part is checked before it is encoded. "people/c12" passes as "people" and "c12", while
// "people/", "/c12" and "a//b" fail because one part is empty.
Result<std::string> id_path(std::string_view id) {
  std::string out;
  for (std::size_t from = 0;;) {
    std::size_t slash = id.find('/', from);
    std::string_view part = id.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    if (auto s = check_id_part(part); !s) return s.failure();
    out += http::percent_encode_segment(part);
    if (slash == std::string_view::npos) return out;
    out += '/';
    from = slash + 1;
  }
}

Result<std::string> zoho_calendar_root(const Settings& settings, std::string_view region) {
  return session::zoho_region_root(settings, settings.zoho_calendar_root, region);
}

Result<std::string> zoho_contacts_root(const Settings& settings, std::string_view region) {
  return session::zoho_region_root(settings, settings.zoho_contacts_root, region);
}

// The pointer leads into the given value and is good only while that value lives unchanged. A
// member holding JSON null is found and returned, not reported as missing.
const nlohmann::json* member(const nlohmann::json* value, std::string_view key) {
  if (!value || !value->is_object()) return nullptr;
  auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

// The check for an empty array has to come first, as indexing a const array out of range is
// undefined.
const nlohmann::json* first_element(const nlohmann::json* value) {
  if (!value || !value->is_array() || value->empty()) return nullptr;
  return &(*value)[0];
}

// Numbers and booleans are not converted. An empty string is returned as a value, so callers that
// need words must test for it.
std::optional<std::string> text_of(const nlohmann::json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The fallback replaces a value that is missing or not text, but not an empty string.
std::string text_or(const nlohmann::json* value, std::string_view key, std::string_view fallback) {
  return text_of(member(value, key)).value_or(std::string(fallback));
}

}  // namespace corvane::virtual_folders
