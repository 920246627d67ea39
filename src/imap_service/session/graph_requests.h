#pragma once
// Requests to Microsoft Graph: the road rule of the browsing commands, the
// bearer token, the error text of a failed answer, and reading a list that
// may span several pages.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "imap_service/session/account_config.h"
#include "app_context/settings.h"
#include "platform/http/http_client.h"
#include "platform/result.h"

namespace corvane::session {

// The Microsoft Graph road: the server text contains "outlook" or "office365"
// (case-sensitive) and a tenant is given (an empty one counts).
bool uses_graph_road(const AccountConfig& account);

// The bearer token of the Graph requests: pass when it is not empty, else an
// application token for the account (get_graph_app_token).
Result<std::string> graph_bearer_token(const Settings& settings, const AccountConfig& account);

// "Microsoft Graph error (Status 401 Unauthorized): {message}", the message
// being the body's "error" then "message" when that is a JSON string, else
// "Unknown Graph Error".
std::string graph_error_text(int status, const nlohmann::json* body);

// The error of a Graph answer outside 2xx: "Microsoft Graph error (Status
// 404 Not Found): {message}", the message being the body's error message, or
// the first line of a body that is not JSON.
Error graph_status_error(const http::Response& answer);

// Graph lists are cut off after this many pages.
inline constexpr std::size_t kMaxGraphPages = 10000;

// Reads a Graph list: GETs first_url and then every "@odata.nextLink" of the
// answers, handing each element of "value" to on_item, until an answer gives
// no next link, max_items elements were handed over, or more_wanted (when
// given) says no after an element. A next link must lie
// under Settings::graph_root once its dot segments are resolved (the token
// goes only there); any other link, one already read, or more pages than
// kMaxGraphPages fail the list. Each page is bounded (kListPageBytes) and
// read element by element.
Status read_graph_list(const Settings& settings, const std::string& token,
                       const std::string& first_url, std::optional<std::size_t> max_items,
                       const std::function<void(const nlohmann::json&)>& on_item,
                       const std::function<bool()>& more_wanted = {});

}  // namespace corvane::session
