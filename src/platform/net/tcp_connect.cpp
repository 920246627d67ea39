/*
 * Takes a host and port to a connected, blocking socket in two steps: the resolver's first address
 * is copied out, then a non-blocking connect is waited for with a time limit. The socket is then
 * switched to blocking mode with inactivity time-outs. The error helpers here also serve later
 * reads and writes, where an expired time-out shows up as EAGAIN.
 */
#include "platform/net/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <spdlog/fmt/fmt.h>

namespace corvane::net {

std::string os_error_text(int err) {
  // A blocking socket whose time-out expires reports EAGAIN, whose own text would not mention a
  // time-out.
  if (err == EAGAIN || err == EWOULDBLOCK) err = ETIMEDOUT;
  char buf[256];
  return std::string(strerror_r(err, buf, sizeof buf));
}

Error stream_error(int err) {
  ConnectionLoss loss = ConnectionLoss::Failed;
  if (err == ECONNRESET || err == EPIPE || err == ECONNABORTED) loss = ConnectionLoss::Reset;
  if (err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT) loss = ConnectionLoss::TimedOut;
  return make_error(os_error_text(err), ErrorKind::Account).with_loss(loss);
}

Result<ResolvedAddress> resolve_first(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc == EAI_NONAME && host.find(':') != std::string::npos) {
    // AI_ADDRCONFIG hides ::1 where only loopback has IPv6; ask again without it.
    hints.ai_flags = 0;
    rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  }
  if (rc != 0) {
    // errno holds the cause only for EAI_SYSTEM; other codes have their text in gai_strerror.
    std::string cause = rc == EAI_SYSTEM ? os_error_text(errno) : gai_strerror(rc);
    return make_error(fmt::format("Failed to resolve address {}:{}: {}", host, port, cause));
  }
  if (found == nullptr) return make_error(fmt::format("Could not resolve address {}:{}", host, port));
  ResolvedAddress first;
  first.family = found->ai_family;
  // Copied because the sockaddr belongs to the list freed below.
  first.bytes.assign(reinterpret_cast<const char*>(found->ai_addr), found->ai_addrlen);
  ::freeaddrinfo(found);
  return first;
}

void set_io_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  // Split into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 us. Zero in both
  // fields means no time-out at all.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<SocketFd> connect_tcp(const ResolvedAddress& address, const std::string& host,
                             std::uint16_t port, const ConnectOptions& options) {
  auto fail = [&](int err) {
    return make_error(fmt::format("Failed to connect to {}:{}: {}", host, port, os_error_text(err)));
  };
  // Non-blocking, so that connect returns at once with EINPROGRESS and poll can bound the wait.
  // Each early return closes the descriptor through its owner.
  SocketFd fd(::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return fail(errno);
  const auto* sa = reinterpret_cast<const sockaddr*>(address.bytes.data());
  if (::connect(fd.get(), sa, static_cast<socklen_t>(address.bytes.size())) != 0) {
    if (errno != EINPROGRESS) return fail(errno);
    pollfd p{fd.get(), POLLOUT, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(options.connect_timeout.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return fail(ETIMEDOUT);
    if (rc < 0) return fail(errno);
    // Poll also wakes when the connect has failed, so SO_ERROR is what tells success (0) from,
    // say, a refused connection.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return fail(err);
  }
  // Back to blocking mode: otherwise a read with no data would fail at once instead of waiting up
  // to io_timeout.
  int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  set_io_timeout(fd.get(), options.io_timeout);
  return fd;
}

}  // namespace corvane::net
