#pragma once
// The listening socket of a test peer on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvane::testing {

struct LoopbackListener {
  int fd = -1;
  std::uint16_t port = 0;
};

// Listens on 127.0.0.1:port (0: a free port). receive_buffer, when not 0,
// is the SO_RCVBUF of every connection it accepts. Throws
// std::runtime_error naming `who` when it cannot.
inline LoopbackListener listen_on_loopback(const std::string& who, std::uint16_t port = 0, int backlog = 16,
                                           int receive_buffer = 0) {
  LoopbackListener l;
  l.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(l.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (receive_buffer > 0) ::setsockopt(l.fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l.fd, backlog) != 0) {
    ::close(l.fd);
    throw std::runtime_error(who + " cannot listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&a), &len);
  l.port = ntohs(a.sin_port);
  return l;
}

}  // namespace corvane::testing
