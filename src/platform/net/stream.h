#pragma once
// One read-and-write interface over a connected byte stream: plain TCP or TLS
// over TCP. Reads and writes block, bounded by the socket's inactivity
// time-out.
#include <cstddef>
#include <string_view>

#include "platform/result.h"

namespace corvane::net {

class Stream {
 public:
  virtual ~Stream() = default;
  // Reads at least one byte into buf; 0 means the peer closed the stream.
  virtual Result<std::size_t> read_some(char* buf, std::size_t len) = 0;
  // Writes every byte or fails.
  virtual Status write_all(std::string_view bytes) = 0;
  // Reads what has arrived already, without waiting: 0 when nothing has
  // (or the peer closed the stream). For the answers a peer sent before a
  // write to it failed. This form reads nothing.
  virtual Result<std::size_t> read_arrived(char* /*buf*/, std::size_t /*len*/) { return std::size_t{0}; }
  // Closes the stream; further calls fail. Safe to call twice.
  virtual void close() = 0;
  // Shuts the connection both ways, so a read or write that waits in another
  // thread returns at once; the stream is closed later as usual. May be
  // called from another thread, but not at the same time as close().
  virtual void interrupt() {}
};

}  // namespace corvane::net
