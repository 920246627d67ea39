#pragma once
// Reads lines of any length from a file descriptor. The buffer grows with
// realloc, which the C library serves by remapping for large blocks, so a
// line of hundreds of megabytes costs about its own size, not twice that.
#include <cstddef>
#include <optional>

namespace ravelin {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  struct Line {
    char* data;  // writable until the next call
    std::size_t size;  // without the line feed
  };
  // The next whole line; none at the end of input (a last line without its
  // line feed was cut off and is not returned) or on a read error.
  std::optional<Line> next();
  // Bytes of a line that was still incomplete at the end of input.
  std::size_t unfinished_bytes() const { return end_ - start_; }

 private:
  bool fill();

  int fd_;
  char* buf_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t start_ = 0;  // first byte not yet returned
  std::size_t end_ = 0;    // end of the bytes read
  std::size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
};

}  // namespace ravelin
