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

// Reads a Graph list: GETs first_url and then every "@odata.nextLink" of the
// answers, handing each element of "value" to on_item, until an answer gives
// no next link or max_items elements were handed over. A next link must lie
// under Settings::graph_root (the token goes only there); any other link, or
// one already read, fails the list. A body that is not JSON fails with the
// client's decoding text, whatever the status.
Status read_graph_list(const Settings& settings, const std::string& token,
                       const std::string& first_url, std::optional<std::size_t> max_items,
                       const std::function<void(const nlohmann::json&)>& on_item);

}  // namespace corvane::session
