/*
 * Turns chunks that may break anywhere into whole lines: pending_ carries the unfinished line from
 * one feed to the next and never exceeds max_.
 */
#include "platform/process/line_splitter.h"

namespace corvane::process {

void LineSplitter::emit(const LineSink& sink) {
  if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
  sink(std::move(pending_));
  pending_.clear();
}

void LineSplitter::feed(std::string_view bytes, const LineSink& sink) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    if (dropping_) {
      if (lf == std::string_view::npos) return;
      dropping_ = false;
    } else if (pending_.size() + piece.size() > max_) {
      // With max_ 4, "abcdef\n" yields "abcd"; if the chunk has no line feed, later bytes are
      // dropped up to the next one.
      pending_.append(piece.substr(0, max_ - pending_.size()));
      emit(sink);
      if (lf == std::string_view::npos) {
        dropping_ = true;
        return;
      }
    } else {
      pending_.append(piece);
      if (lf == std::string_view::npos) return;
      emit(sink);
    }
    // Without a line feed the loop has returned above, so lf + 1 cannot wrap to 0.
    bytes.remove_prefix(lf + 1);
  }
}

void LineSplitter::finish(const LineSink& sink) {
  if (!pending_.empty() && !dropping_) emit(sink);
  pending_.clear();
  dropping_ = false;
}

}  // namespace corvane::process
