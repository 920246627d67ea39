#include "imap_service/session/imap_connect.h"

#include <optional>

#include "platform/net/stream_group.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tcp_stream.h"
#include "platform/net/tls_stream.h"

namespace corvane::session {

Result<ImapConnection> connect_imap(const AccountConfig& account, const Settings& settings) {
  // A run that was ended makes no new connection.
  if (settings.run_streams)
    if (auto ended = settings.run_streams->ended()) return *ended;
  auto address = net::resolve_first(account.server, account.port);
  if (!address.ok()) return address.failure();
  std::optional<net::TlsConnector> connector;
  if (account.use_ssl) {
    auto built = net::TlsConnector::create(settings.extra_ca_file);
    if (!built.ok()) return built.failure();
    connector = std::move(*built);
  }
  net::ConnectOptions options;
  options.io_timeout = std::chrono::milliseconds(settings.imap_io_timeout_ms);
  auto fd = net::connect_tcp(*address, account.server, account.port, options);
  if (!fd.ok()) return fd.failure();
  // A peer that trickles is a stall: within any stretch of the read and
  // write bound, an answer begun and a write under way must move 1 KiB.
  const net::RateFloor floor{1024, options.io_timeout};
  std::unique_ptr<net::Stream> stream;
  if (connector) {
    auto tls = connector->handshake(std::move(*fd), account.server, floor);
    if (!tls.ok()) return tls.failure();
    stream = std::move(*tls);
  } else {
    stream = std::make_unique<net::TcpStream>(std::move(*fd), floor);
  }
  if (settings.run_streams) stream = std::make_unique<net::GroupedStream>(std::move(stream), settings.run_streams);
  imap::CommandLimits limits;
  limits.answer_floor = floor;
  return std::make_unique<imap::ImapClient>(std::make_unique<net::BufferedStream>(std::move(stream)),
                                            imap::ParserLimits{}, limits);
}

Result<ImapSessionPtr> imap_authenticate(ImapConnection connection, const AccountConfig& account) {
  const bool oauth = account.tenant_id.has_value() || account.client_id.has_value();
  if (!oauth) {
    auto s = connection->login(account.user, account.pass);
    if (!s.ok()) return s.failure().prefixed("Login failed: ").otherwise(ErrorKind::Account);
    return ImapSessionPtr(std::move(connection));
  }
  auto s = connection->authenticate_xoauth2(account.user, account.pass);
  if (!s.ok()) {
    Error e = s.failure().prefixed("OAuth2 Login failed: ").otherwise(ErrorKind::Account);
    if (account.refresh_token) e.text += ". Token might be expired.";
    return e;
  }
  return ImapSessionPtr(std::move(connection));
}

Result<ImapSessionPtr> open_session(const AccountConfig& account, const Settings& settings) {
  auto connection = connect_imap(account, settings);
  // A server that cannot be reached or fails its TLS checks is the account's.
  if (!connection.ok()) return Error(connection.failure()).otherwise(ErrorKind::Account);
  return imap_authenticate(std::move(*connection), account);
}

Result<ImapSessionPtr> reopen_session(const AccountConfig& account, const Settings& settings) {
  auto connection = connect_imap(account, settings);
  if (!connection.ok()) {
    // The end of the run is no server that may answer at the next try.
    if (settings.run_streams && settings.run_streams->ended()) return connection.failure();
    return Error(connection.failure()).with_kind(ErrorKind::Transient);
  }
  return imap_authenticate(std::move(*connection), account);
}

Status logout(imap::ImapSession& session) {
  auto out = session.logout();
  if (!out.ok()) return out.failure();
  return {};
}

}  // namespace corvane::session
