#pragma once
// Cuts a byte stream into lines at line feeds. The line feed and a carriage
// return just before it are not part of the line. A line longer than the
// limit is cut at the limit: its first part is a line, the rest of it up to
// the next line feed is dropped, so a peer that never ends a line cannot
// make us hold more than the limit.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::process {

class LineSplitter {
 public:
  using LineSink = std::function<void(std::string line)>;

  explicit LineSplitter(std::size_t max_line_bytes) : max_(max_line_bytes) {}

  // Feeds bytes; every complete line goes to the sink.
  void feed(std::string_view bytes, const LineSink& sink);
  // End of the stream: a last line without a line feed goes to the sink.
  void finish(const LineSink& sink);

 private:
  void emit(const LineSink& sink);

  const std::size_t max_;
  std::string pending_;
  bool dropping_ = false;  // inside the dropped rest of an over-long line
};

}  // namespace corvane::process
