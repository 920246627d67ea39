#include "platform/net/tcp_stream.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/net/tcp_connect.h"

namespace corvane::net {

Result<std::size_t> TcpStream::read_some(char* buf, std::size_t len) {
  if (!fd_.valid()) return stream_error(EBADF);
  for (;;) {
    ssize_t n = ::recv(fd_.get(), buf, len, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return stream_error(errno);
  }
}

Result<std::size_t> TcpStream::read_arrived(char* buf, std::size_t len) {
  if (!fd_.valid()) return stream_error(EBADF);
  for (;;) {
    ssize_t n = ::recv(fd_.get(), buf, len, MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    if (errno != EINTR) return stream_error(errno);
  }
}

Status TcpStream::write_all(std::string_view bytes) {
  if (!fd_.valid()) return stream_error(EBADF);
  Pace pace(write_floor_);
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return stream_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    // A send that took only part returned at the inactivity bound or when
    // the peer made a little room: the floor decides whether to go on.
    if (!bytes.empty() && pace.moved(static_cast<std::size_t>(n))) return below_floor_error(write_floor_, false);
  }
  return {};
}

}  // namespace corvane::net
