#pragma once
// What every virtual-folder request shares: one HTTP client per operation,
// a GET with the account's access token as bearer, the provider's error
// text for an answer outside 2xx, item ids as percent-encoded path segments,
// the Zoho roots of an allowed region, and reading values out of the JSON
// answers by key.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "imap_service/session/list_page.h"
#include "app_context/settings.h"
#include "platform/http/http_client.h"
#include "platform/result.h"

namespace corvane::virtual_folders {

enum class RestService { Graph, Google, Zoho };

// "Google API error (Status 404 Not Found): {message}", the message being the
// body's error message where it has one (Graph: as Graph mail words it).
std::string provider_error_text(RestService service, int status, const nlohmann::json* body);

// The error of an answer outside 2xx with the provider's words: its status
// and the body's error message, or the first line of a body that is not
// JSON (an HTML error page, a proxy's answer).
Error provider_status_error(RestService service, const http::Response& answer);

class RestCall {
 public:
  // max_body_bytes bounds every answer of the call (service_http.h).
  RestCall(const Settings& settings, std::string token, std::size_t max_body_bytes);

  const Settings& settings() const { return settings_; }
  const std::string& token() const { return token_; }

  // The answer whatever its status; the client's text when it cannot be had.
  // The token goes only under the service root the URL lies under
  // (service_root), redirects included.
  Result<http::Response> get(const std::string& url);
  // The JSON body of a 2xx answer; any other status fails with the
  // provider's error text, a body that is not JSON with the client's.
  Result<nlohmann::json> get_json(const std::string& url, RestService service);
  // The JSON body whatever the status.
  Result<nlohmann::json> get_json_any_status(const std::string& url);
  // One page of a list from a 2xx answer, read element by element
  // (session::read_list_page); any other status fails as get_json does.
  Result<session::ListPage> get_list_page(const std::string& url, RestService service, std::string_view item_key,
                                          std::initializer_list<std::string_view> kept_members,
                                          const std::function<void(nlohmann::json&&)>& on_item);

 private:
  const Settings& settings_;
  std::string token_;
  http::Client client_;
};

// The root of the provider's interface that the URL lies under, the one
// its token is for: the Graph root; the Google Calendar, People and Tasks
// roots with "/calendar/v3", "/v1" and "/tasks/v1"; the Zoho Calendar and
// Contacts roots of an allowed region with "/api/v1". None for any other URL.
std::optional<std::string> service_root(const Settings& settings, std::string_view url);

// An item id as one path segment ("/" encoded too).
Result<std::string> id_segment(std::string_view id);
// A composite id (a Google resource name): its "/"-separated parts encoded
// one by one, the "/" between them kept.
Result<std::string> id_path(std::string_view id);

// The Zoho Calendar and Zoho Contacts roots of a region of the allowed list.
Result<std::string> zoho_calendar_root(const Settings& settings, std::string_view region);
Result<std::string> zoho_contacts_root(const Settings& settings, std::string_view region);

// Values in a JSON answer: a member of an object, the first element of an
// array, a string; nullptr or none where the value is missing or of another
// type.
const nlohmann::json* member(const nlohmann::json* value, std::string_view key);
const nlohmann::json* first_element(const nlohmann::json* value);
std::optional<std::string> text_of(const nlohmann::json* value);
// The string at key, else the fallback.
std::string text_or(const nlohmann::json* value, std::string_view key, std::string_view fallback);

}  // namespace corvane::virtual_folders
