#pragma once
// A plain TCP stream over a connected socket.
#include "platform/net/rate_floor.h"
#include "platform/net/socket_fd.h"
#include "platform/net/stream.h"

namespace corvane::net {

class TcpStream : public Stream {
 public:
  // A write that goes on while the peer takes fewer bytes than the floor in
  // a whole window fails.
  explicit TcpStream(SocketFd fd, RateFloor write_floor = {}) : fd_(std::move(fd)), write_floor_(write_floor) {}
  Result<std::size_t> read_some(char* buf, std::size_t len) override;
  Status write_all(std::string_view bytes) override;
  Result<std::size_t> read_arrived(char* buf, std::size_t len) override;
  void close() override { fd_.reset(); }
  void interrupt() override { shut_both_ways(fd_); }

 private:
  SocketFd fd_;
  RateFloor write_floor_;
};

}  // namespace corvane::net
