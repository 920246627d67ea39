#include "platform/net/tcp_stream.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/net/tcp_connect.h"

namespace corvane::net {

Result<std::size_t> TcpStream::read_some(char* buf, std::size_t len) {
  if (!fd_.valid()) return make_error(os_error_text(EBADF));
  for (;;) {
    ssize_t n = ::recv(fd_.get(), buf, len, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return make_error(os_error_text(errno));
  }
}

Status TcpStream::write_all(std::string_view bytes) {
  if (!fd_.valid()) return make_error(os_error_text(EBADF));
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace corvane::net
