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

#include "app_context/settings.h"
#include "platform/http/http_client.h"
#include "platform/result.h"

namespace corvane::virtual_folders {

enum class RestService { Graph, Google, Zoho };

// "Google API error (Status 404 Not Found): {message}", the message being the
// body's error message where it has one (Graph: as Graph mail words it).
std::string provider_error_text(RestService service, int status, const nlohmann::json* body);

class RestCall {
 public:
  RestCall(const Settings& settings, std::string token);

  const Settings& settings() const { return settings_; }
  const std::string& token() const { return token_; }

  // The answer whatever its status; the client's text when it cannot be had.
  Result<http::Response> get(const std::string& url);
  // The JSON body of a 2xx answer; any other status fails with the
  // provider's error text, a body that is not JSON with the client's.
  Result<nlohmann::json> get_json(const std::string& url, RestService service);
  // The JSON body whatever the status.
  Result<nlohmann::json> get_json_any_status(const std::string& url);

 private:
  const Settings& settings_;
  std::string token_;
  http::Client client_;
};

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
