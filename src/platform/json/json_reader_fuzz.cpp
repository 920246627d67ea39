// libFuzzer target: arbitrary bytes through both JSON readers (the bounded
// parse of pages, peers and answers; the positioned reader of the state
// files) and back through the writer. Whatever a reader accepts stays within
// the nesting bound, is written as valid UTF-8, and reads back as the same
// value; any bytes quoted as a JSON string read back as the mended text. The
// state files' record readers have a target of their own beside them
// (src/records/schedule_list_fuzz.cpp).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json/nesting.h"
#include "platform/json/text_reader.h"
#include "platform/json/writer.h"
#include "platform/utf8/utf8.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void require_round_trip(const nlohmann::json& v) {
  if (corvane::json::nests_deeper_than(v)) fault("a value read nests past the bound");
  for (const std::string& text : {corvane::json::to_compact(v), corvane::json::to_pretty(v)}) {
    if (!corvane::utf8::is_valid(text)) fault("the writer wrote text that is not valid UTF-8");
    auto again = corvane::json::parse_document(text);
    if (!again) fault("the writer wrote text that does not read back");
    if (*again != v) fault("the writer's text reads back as another value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto v = corvane::json::parse_document(text)) require_round_trip(*v);

  // Any bytes written as a JSON string read back as the mended text.
  {
    const std::string quoted = corvane::json::quoted(text);
    if (!corvane::utf8::is_valid(quoted)) fault("a quoted text is not valid UTF-8");
    auto back = corvane::json::parse_document(quoted);
    if (!back || !back->is_string() || back->get<std::string>() != corvane::utf8::mend(text))
      fault("a quoted text does not read back as the mended text");
  }

  corvane::json::TextReader reader(text);
  if (auto v = reader.read_value(); v && reader.finish()) require_round_trip(*v);
  return 0;
}
