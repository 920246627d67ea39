#pragma once
// TLS over a connected TCP socket through OpenSSL: the system's trusted roots
// (plus an optional extra bundle), host-name check, SNI, TLS 1.2 or newer, no
// client certificate, no ALPN.
#include <memory>
#include <string>

#include "platform/net/socket_fd.h"
#include "platform/net/stream.h"

namespace corvane::net {

class TlsConnector {
 public:
  // Text on failure: "Failed to build TLS connector: {}".
  static Result<TlsConnector> create(const std::string& extra_ca_file);

  // Runs the handshake with host as the name to verify (and as SNI when it
  // is a name, not an address). Text: "TLS handshake failed for {}: {}".
  Result<std::unique_ptr<Stream>> handshake(SocketFd fd, const std::string& host) const;

  struct CtxFree {
    void operator()(void* ctx) const;
  };

 private:
  std::shared_ptr<void> ctx_;
};

}  // namespace corvane::net
