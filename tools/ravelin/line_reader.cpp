/*
 * Hands out lines as pointers into one growing buffer. next() searches only bytes it has not
 * searched yet; when they hold no line feed, fill() moves the unread tail to the front, grows a
 * full buffer and reads more.
 */
#include "line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ravelin {

LineReader::~LineReader() { std::free(buf_); }

bool LineReader::fill() {
  if (start_ > 0) {
    std::memmove(buf_, buf_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  // Still full after the move: one unfinished line takes the whole buffer. Sizes go 65536, 98304,
  // 147456. When realloc fails, buf_ still owns the old block.
  if (end_ == cap_) {
    std::size_t grown = cap_ == 0 ? 1 << 16 : cap_ + cap_ / 2;
    void* p = std::realloc(buf_, grown);
    if (p == nullptr) return false;
    buf_ = static_cast<char*>(p);
    cap_ = grown;
  }
  for (;;) {
    ssize_t n = ::read(fd_, buf_ + end_, cap_ - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    end_ += static_cast<std::size_t>(n);
    return true;
  }
}

std::optional<LineReader::Line> LineReader::next() {
  for (;;) {
    char* from = buf_ + start_ + scanned_;
    std::size_t avail = end_ - start_ - scanned_;
    if (avail > 0) {
      if (auto* nl = static_cast<char*>(std::memchr(from, '\n', avail))) {
        Line line{buf_ + start_, static_cast<std::size_t>(nl - (buf_ + start_))};
        start_ += line.size + 1;
        scanned_ = 0;
        return line;
      }
      scanned_ += avail;
    }
    if (!fill()) return std::nullopt;
  }
}

}  // namespace ravelin
