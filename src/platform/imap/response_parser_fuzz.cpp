// libFuzzer target: the response parser fed arbitrary bytes in two pieces.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/imap/body_structure.h"
#include "platform/imap/response_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  corvane::imap::ParserLimits limits;
  limits.max_line_bytes = 1 << 16;
  limits.max_literal_bytes = 1 << 16;
  corvane::imap::ResponseParser parser(limits);
  std::size_t half = size / 2;
  parser.feed(bytes.substr(0, half));
  for (int round = 0; round < 2; ++round) {
    for (;;) {
      auto r = parser.next();
      if (!r.ok()) return 0;
      if (!*r) break;
      for (const auto& v : (*r)->args)
        if (v.is_list()) (void)corvane::imap::parse_body_structure(v);
    }
    if (round == 0) parser.feed(bytes.substr(half));
  }
  return 0;
}
