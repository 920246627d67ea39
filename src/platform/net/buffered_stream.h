#pragma once
// A stream with a 64 KiB read buffer (a bulk answer arrives in few reads)
// and an 8192-byte write buffer.
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/stream.h"

namespace corvane::net {

class BufferedStream {
 public:
  static constexpr std::size_t kReadBufferSize = 64 * 1024;
  static constexpr std::size_t kBufferSize = 8192;  // the write buffer
  explicit BufferedStream(std::unique_ptr<Stream> inner);
  ~BufferedStream();
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  // Reads what is buffered, or waits for more: a view of at least one byte,
  // valid until the next call; empty when the peer closed the stream.
  Result<std::string_view> read_available();

  // What has arrived already, without waiting; empty when nothing has.
  Result<std::string_view> read_arrived();

  // Waits as read_available does and reads straight into `buf`, at most
  // `len` bytes: how many (0 when the peer closed the stream).
  Result<std::size_t> read_into(char* buf, std::size_t len);

  // Queues bytes; full buffers are written out at once.
  Status write(std::string_view bytes);
  // Writes out what is queued.
  Status flush();
  // Flushes (ignoring a failure) and closes the stream.
  void close();
  // See Stream::interrupt.
  void interrupt() {
    if (inner_) inner_->interrupt();
  }

 private:
  std::unique_ptr<Stream> inner_;
  std::unique_ptr<char[]> in_;
  std::string out_;
};

}  // namespace corvane::net
