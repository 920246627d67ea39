#pragma once
// The account of a stored connection object (source_config, target_config):
// each key of the kind it should be, else its default (server, user and
// pass empty, port 993, TLS on, the optional texts absent).
#include <string>

#include <nlohmann/json.hpp>

#include "imap_service/session/account_config.h"

namespace corvane {

session::AccountConfig account_from_connection(const nlohmann::json& connection);

// The account named in notifications: the source's `user` when it is a
// text (also an empty one), else "account".
std::string account_label(const nlohmann::json& source_connection);

}  // namespace corvane
