/*
 * Feeds chunks of text to a LineSplitter and compares the lines it hands to a callback, with cuts
 * at any place between chunks and a limit on line length.
 */
#include "platform/process/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::process {
namespace {

// finish must come after the last chunk, as it hands out a line that has no line end.
std::vector<std::string> split(const std::vector<std::string>& chunks, std::size_t max = 8) {
  LineSplitter splitter(max);
  std::vector<std::string> lines;
  const auto sink = [&](std::string line) { lines.push_back(std::move(line)); };
  for (const auto& c : chunks) splitter.feed(c, sink);
  splitter.finish(sink);
  return lines;
}

TEST(LineSplitter, CutsAtLineFeedsAndBoundsLongLines) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  // With the limit of 8, "123456789abc" gives "12345678" and the rest is dropped up to the LF, so
  // "ok" starts afresh. The limit counts across chunks. Nothing is added after a final line end.
  const Case cases[] = {
      {"plain and CR LF ends", {"a\nb\r\nc"}, {"a", "b", "c"}},
      {"a line across chunks", {"ab", "c\nd", "e\n"}, {"abc", "de"}},
      {"empty lines are lines", {"\n\r\n"}, {"", ""}},
      {"a CR inside a line stays", {"a\rb\n"}, {"a\rb"}},
      {"exactly the limit", {"12345678\n"}, {"12345678"}},
      {"too long: cut, rest dropped", {"123456789abc\nok\n"}, {"12345678", "ok"}},
      {"too long across chunks", {"1234", "56789", "abc", "\nok"}, {"12345678", "ok"}},
      {"too long without an end", {"123456789abc"}, {"12345678"}},
      {"nothing at all", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.lines) << c.what;
}

}  // namespace
}  // namespace corvane::process
