#pragma once
// A plain TCP stream over a connected socket.
#include "platform/net/socket_fd.h"
#include "platform/net/stream.h"

namespace corvane::net {

class TcpStream : public Stream {
 public:
  explicit TcpStream(SocketFd fd) : fd_(std::move(fd)) {}
  Result<std::size_t> read_some(char* buf, std::size_t len) override;
  Status write_all(std::string_view bytes) override;
  void close() override { fd_.reset(); }
  void interrupt() override { shut_both_ways(fd_); }

 private:
  SocketFd fd_;
};

}  // namespace corvane::net
