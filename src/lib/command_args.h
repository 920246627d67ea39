#pragma once
// The argument blocks that several subsystems' commands share, and the
// signature of a command body. Each subsystem declares the argument struct
// of its own commands beside their bodies. The application handle (`app`) is
// passed to every body; the calling window (`window`) and the shared records
// (`state`, `progressManager`) are filled in by the reader, never by the page.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app_context/app.h"
#include "platform/result.h"

namespace corvane {

// The connection block of the browsing commands: server, port, user, pass,
// useSsl, tenantId, clientId, clientSecret.
struct ConnectionBlock {
  std::string server;
  std::uint16_t port = 0;
  std::string user;
  std::string pass;
  bool use_ssl = false;
  std::optional<std::string> tenant_id;
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
};

// The source or target block of a run: the connection block under the prefix
// `source` or `target` (flag key `sourceSsl` / `targetSsl`) plus the refresh
// token.
struct RunAccountBlock {
  ConnectionBlock connection;
  std::optional<std::string> refresh_token;
};

struct WindowArgs {
  std::string window;  // label of the calling window
};

struct NoArgs {};

// A command body: the reply as compact JSON text ("null" for none), or the
// error text that rejects the call unchanged.
template <typename Args>
using CommandBody = std::function<Result<std::string>(App&, const Args&)>;

inline constexpr const char* kJsonNull = "null";

}  // namespace corvane
