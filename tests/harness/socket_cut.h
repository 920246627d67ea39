#pragma once
// What the test relays do to a relayed TCP socket: send small writes at once,
// and end a connection with a reset instead of an orderly close.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace corvane::testing {

inline void no_delay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Sends a reset now, without closing the descriptor (a TCP socket
// disconnected by connect(AF_UNSPEC) aborts its connection).
inline void reset_now(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(fd, &unspecified, sizeof unspecified);
}

}  // namespace corvane::testing
