/*
 * Turns the JSON arguments of one command call into typed values or rejection texts. The
 * single-value readers pass a JSON reader to record(), which finds the key, runs the reader and
 * wraps its error with the key and command; the block readers combine them and stop at the first
 * failure. The reader keeps references to the command name and arguments, so both must outlive it.
 */
#include "app_context/argument_reader.h"

#include "platform/json/value_reader.h"

namespace corvane {

const nlohmann::json* ArgumentReader::find(std::string_view key) const {
  // Arguments that are not an object count as having no keys: required reads then report a missing
  // key and optional ones give none.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Error ArgumentReader::invalid(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
  return make_error(std::move(text));
}

Error ArgumentReader::missing(std::string_view key) const {
  // The reason is wrapped by invalid(), so the command is named twice: "invalid args `port` for
  // command `login_imap`: command login_imap missing required key port".
  std::string reason = "command " + command_ + " missing required key ";
  reason.append(key);
  return invalid(key, reason);
}

Error ArgumentReader::not_managed(std::string_view key) const {
  std::string text = "state not managed for field `";
  text.append(key).append("` on command `").append(command_).append(
      "`. You must call `.manage()` before using this command");
  return make_error(std::move(text));
}

Result<std::string> ArgumentReader::text(std::string_view key) const {
  return record<std::string>(key, json::read_string);
}

Result<std::optional<std::string>> ArgumentReader::optional_text(std::string_view key) const {
  // Does its own lookup because record() would reject an absent key.
  const nlohmann::json* v = find(key);
  if (v == nullptr) return std::optional<std::string>{};
  auto r = json::read_optional_string(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

Result<std::uint16_t> ArgumentReader::port(std::string_view key) const {
  return record<std::uint16_t>(key, json::read_u16);
}

Result<std::uint32_t> ArgumentReader::count(std::string_view key) const {
  return record<std::uint32_t>(key, json::read_u32);
}

Result<bool> ArgumentReader::flag(std::string_view key) const { return record<bool>(key, json::read_bool); }

Result<std::vector<std::string>> ArgumentReader::text_list(std::string_view key) const {
  return record<std::vector<std::string>>(key, json::read_string_list);
}

// The order of the reads decides which key is reported when several are bad. CORVANE_READ expands
// to several statements and names its temporary by line, so each use needs its own line and cannot
// be the body of an if without braces.
Result<ConnectionBlock> ArgumentReader::connection_block() const {
  ConnectionBlock b;
  CORVANE_READ(b.server, text("server"));
  CORVANE_READ(b.port, port("port"));
  CORVANE_READ(b.user, text("user"));
  CORVANE_READ(b.pass, text("pass"));
  CORVANE_READ(b.use_ssl, flag("useSsl"));
  CORVANE_READ(b.tenant_id, optional_text("tenantId"));
  CORVANE_READ(b.client_id, optional_text("clientId"));
  CORVANE_READ(b.client_secret, optional_text("clientSecret"));
  return b;
}

Result<RunAccountBlock> ArgumentReader::run_account_block(std::string_view prefix) const {
  // Copied into a std::string so that the key suffixes can be appended with +; the prefix "source"
  // gives "sourceServer", "sourcePort" and so on.
  const std::string p(prefix);
  RunAccountBlock b;
  ConnectionBlock& c = b.connection;
  CORVANE_READ(c.server, text(p + "Server"));
  CORVANE_READ(c.port, port(p + "Port"));
  CORVANE_READ(c.user, text(p + "User"));
  CORVANE_READ(c.pass, text(p + "Pass"));
  CORVANE_READ(c.use_ssl, flag(p + "Ssl"));
  CORVANE_READ(c.tenant_id, optional_text(p + "TenantId"));
  CORVANE_READ(c.client_id, optional_text(p + "ClientId"));
  CORVANE_READ(c.client_secret, optional_text(p + "ClientSecret"));
  CORVANE_READ(b.refresh_token, optional_text(p + "RefreshToken"));
  return b;
}

}  // namespace corvane
