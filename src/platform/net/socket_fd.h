#pragma once
// Owner of one socket file descriptor.
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace corvane::net {

class SocketFd {
 public:
  SocketFd() = default;
  explicit SocketFd(int fd) : fd_(fd) {}
  SocketFd(SocketFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  SocketFd& operator=(SocketFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;
  ~SocketFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Ends the connection both ways without closing the descriptor.
inline void shut_both_ways(const SocketFd& fd) {
  if (fd.valid()) ::shutdown(fd.get(), SHUT_RDWR);
}

}  // namespace corvane::net
