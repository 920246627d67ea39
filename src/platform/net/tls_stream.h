#pragma once
// TLS over a connected TCP socket through OpenSSL: the system's trusted roots
// (plus an optional extra bundle), host-name check, SNI, TLS 1.2 or newer, no
// client certificate, no ALPN.
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/rate_floor.h"
#include "platform/net/socket_fd.h"
#include "platform/net/stream.h"

namespace corvane::net {

// Appended to the reason of a certificate that chains to no trusted root.
inline constexpr std::string_view kPrivateRootHint =
    " (a server with its own certificate authority: add that authority's certificate to the system's trusted "
    "certificates with update-ca-certificates, or start the program with SSL_CERT_FILE naming a PEM bundle "
    "that holds it)";

class TlsConnector {
 public:
  // Text on failure: "Failed to build TLS connector: {}".
  static Result<TlsConnector> create(const std::string& extra_ca_file);

  // Runs the handshake with host as the name to verify (and as SNI when it
  // is a name, not an address). Text: "TLS handshake failed for {}: {}".
  // A write of the stream that goes on while the peer takes fewer bytes
  // than the floor in a whole window fails.
  Result<std::unique_ptr<Stream>> handshake(SocketFd fd, const std::string& host, RateFloor write_floor = {}) const;

  struct CtxFree {
    void operator()(void* ctx) const;
  };

 private:
  std::shared_ptr<void> ctx_;
};

}  // namespace corvane::net
