// libFuzzer target: the response parser fed arbitrary bytes whole and in
// pieces cut where the input's first bytes say. The answers must agree, and
// every list it returns is handed to the body-structure reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/imap/body_structure.h"
#include "platform/imap/response_parser.h"
#include "platform/imap/response_parser_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Two bytes choose the cuts, the rest is the server's answer.
  const std::size_t step = 1 + data[0] % 64;
  const std::size_t first = data[1];
  std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  corvane::imap::ParserLimits limits;
  limits.max_line_bytes = 1 << 16;
  limits.max_literal_bytes = 1 << 16;

  std::vector<std::size_t> cuts;
  for (std::size_t at = first % (bytes.size() + 1); at < bytes.size(); at += step) cuts.push_back(at);
  if (auto fault = corvane::imap::split_fault(bytes, cuts, limits)) {
    std::fprintf(stderr, "the parser's answers depend on how the bytes were cut\n%s", fault->c_str());
    std::abort();
  }

  corvane::imap::ResponseParser parser(limits);
  parser.feed(bytes);
  for (;;) {
    auto r = parser.next();
    if (!r.ok() || !*r) break;
    for (const auto& v : (*r)->args)
      if (v.is_list()) (void)corvane::imap::parse_body_structure(v);
  }
  return 0;
}
