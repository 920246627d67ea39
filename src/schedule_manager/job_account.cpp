/*
 * Reads a stored connection object leniently, key by key, through two small lookups. A missing key
 * or a value of the wrong kind is no error: the field keeps its default, so a damaged entry still
 * yields an account.
 */
#include "schedule_manager/job_account.h"

#include <limits>
#include <optional>

namespace corvane {
namespace {

// The pointer leads into `object` and is valid only as long as that stays alive and unchanged;
// null when the key is missing or `object` is no JSON object.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

session::AccountConfig account_from_connection(const nlohmann::json& c) {
  session::AccountConfig a;
  a.server = text_member(c, "server").value_or("");
  a.user = text_member(c, "user").value_or("");
  a.pass = text_member(c, "pass").value_or("");
  // A whole, non-negative number that fits a port; anything else is 993.
  if (const nlohmann::json* port = member(c, "port"); port != nullptr && port->is_number_unsigned() &&
                                                       port->get<std::uint64_t>() <= std::numeric_limits<std::uint16_t>::max())
    a.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  if (const nlohmann::json* ssl = member(c, "useSsl"); ssl != nullptr && ssl->is_boolean()) a.use_ssl = ssl->get<bool>();
  a.tenant_id = text_member(c, "tenantId");
  a.client_id = text_member(c, "clientId");
  a.client_secret = text_member(c, "clientSecret");
  a.refresh_token = text_member(c, "refreshToken");
  return a;
}

std::string account_label(const nlohmann::json& source_connection) {
  return text_member(source_connection, "user").value_or("account");
}

}  // namespace corvane
