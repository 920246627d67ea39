/*
 * Puts buffers in front of a stream it owns. Reads fill one fixed buffer and return a view into
 * it, while writes gather in a string that goes out when full, on a flush or at close. Once
 * closed, the inner stream is gone, and later reads, writes and flushes fail with "stream closed".
 */
#include "platform/net/buffered_stream.h"

namespace corvane::net {
namespace {

Error stream_closed() {
  return make_error("stream closed", ErrorKind::Account).with_loss(ConnectionLoss::Failed);
}

}  // namespace

BufferedStream::BufferedStream(std::unique_ptr<Stream> inner)
    : inner_(std::move(inner)), in_(new char[kReadBufferSize]) {
  out_.reserve(kBufferSize);
}

BufferedStream::~BufferedStream() { close(); }

Result<std::string_view> BufferedStream::read_available() {
  if (!inner_) return stream_closed();
  auto n = inner_->read_some(in_.get(), kReadBufferSize);
  if (!n.ok()) return n.failure();
  return std::string_view(in_.get(), *n);
}

Result<std::size_t> BufferedStream::read_into(char* buf, std::size_t len) {
  if (!inner_) return stream_closed();
  return inner_->read_some(buf, len);
}

Result<std::string_view> BufferedStream::read_arrived() {
  if (!inner_) return stream_closed();
  auto n = inner_->read_arrived(in_.get(), kReadBufferSize);
  if (!n.ok()) return n.failure();
  return std::string_view(in_.get(), *n);
}

Status BufferedStream::write(std::string_view bytes) {
  if (!inner_) return stream_closed();
  while (!bytes.empty()) {
    std::size_t room = kBufferSize - out_.size();
    // Only with nothing queued may bytes skip the buffer, or they would overtake earlier ones.
    // 20000 bytes send 16384 directly and queue 3616.
    if (out_.empty() && bytes.size() >= kBufferSize) {
      // A large piece goes out directly in buffer-sized writes.
      std::string_view chunk = bytes.substr(0, bytes.size() - bytes.size() % kBufferSize);
      if (auto s = inner_->write_all(chunk); !s.ok()) return s;
      bytes.remove_prefix(chunk.size());
      continue;
    }
    std::size_t take = std::min(room, bytes.size());
    out_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (out_.size() == kBufferSize) {
      if (auto s = flush(); !s.ok()) return s;
    }
  }
  return {};
}

Status BufferedStream::flush() {
  if (!inner_) return stream_closed();
  if (out_.empty()) return {};
  auto s = inner_->write_all(out_);
  // Cleared after a failure too: part of the bytes may have gone out, so a later flush must not
  // send them again.
  out_.clear();
  return s;
}

void BufferedStream::close() {
  if (!inner_) return;
  (void)flush();
  inner_->close();
  inner_.reset();
}

}  // namespace corvane::net
