#pragma once
// The three steps of an IMAP connection's life: connect_imap (resolve, TCP,
// TLS when asked), imap_authenticate (LOGIN or AUTHENTICATE XOAUTH2), and
// LOGOUT. Every operation opens its own connection and ends it.
#include <memory>

#include "imap_service/session/account_config.h"
#include "app_context/settings.h"
#include "platform/imap/client.h"
#include "platform/imap/session.h"
#include "platform/result.h"

namespace corvane::session {

// An IMAP client over the connected stream, before sign-in. The greeting is
// still unread.
using ImapConnection = std::unique_ptr<imap::ImapClient>;
using ImapSessionPtr = std::unique_ptr<imap::ImapSession>;

// Resolves server:port (first address only), builds the TLS connector when
// useSsl is set, connects within 15 seconds and runs the handshake. The
// texts name the failed step (Failed to resolve address, Could not resolve
// address, Failed to build TLS connector, Failed to connect to, TLS handshake
// failed for). With settings.run_streams the connection joins that group,
// and once the group has ended the connect fails with its reason.
Result<ImapConnection> connect_imap(const AccountConfig& account, const Settings& settings);

// LOGIN when tenantId and clientId are both absent, else AUTHENTICATE
// XOAUTH2 with pass as the access token. Texts: "Login failed: {}",
// "OAuth2 Login failed: {}" (with ". Token might be expired." when the
// account carries a refresh token). On failure the connection is closed.
Result<ImapSessionPtr> imap_authenticate(ImapConnection connection, const AccountConfig& account);

// connect_imap and imap_authenticate in one.
Result<ImapSessionPtr> open_session(const AccountConfig& account, const Settings& settings);

// open_session for a side of a run that lost its connection: a server not
// reached (name, connect, TLS) is Transient, worth another try, while a
// refused sign-in stays the account's, which ends the run, and so does the
// end of the run's group of connections.
Result<ImapSessionPtr> reopen_session(const AccountConfig& account, const Settings& settings);

// LOGOUT: success on OK and on BYE; the session is closed in both cases.
Status logout(imap::ImapSession& session);

}  // namespace corvane::session
