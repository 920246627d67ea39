#pragma once
// Name resolution and the TCP connect of a mail connection.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/net/socket_fd.h"
#include "platform/result.h"

namespace corvane::net {

struct ConnectOptions {
  std::chrono::milliseconds connect_timeout{15000};
  // Inactivity bound on every read and write of the connected socket, so a
  // server that stops answering fails the operation instead of hanging it.
  std::chrono::milliseconds io_timeout{120000};
};

// Resolves "host:port" and gives the first address only; the others are
// never tried. Texts: "Failed to resolve address {}:{}: {}" and
// "Could not resolve address {}:{}".
struct ResolvedAddress {
  int family = 0;
  std::string bytes;  // the sockaddr, as the resolver gave it
};
Result<ResolvedAddress> resolve_first(const std::string& host, std::uint16_t port);

// Connects to the address within options.connect_timeout, sets TCP_NODELAY
// and the inactivity time-outs. Text: "Failed to connect to {}:{}: {}".
Result<SocketFd> connect_tcp(const ResolvedAddress& address, const std::string& host,
                             std::uint16_t port, const ConnectOptions& options);

// Sets SO_RCVTIMEO and SO_SNDTIMEO of a socket.
void set_io_timeout(int fd, std::chrono::milliseconds timeout);

// The operating system's text for an errno value; a time-out of a read or a
// write reads "Connection timed out".
std::string os_error_text(int err);

// The failure of a read or write on a connected socket: the operating
// system's text, the account's connection as what it was about, and how the
// connection was lost (reset, timed out, or another error).
Error stream_error(int err);

}  // namespace corvane::net
