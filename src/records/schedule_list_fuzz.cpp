// libFuzzer target: arbitrary bytes through the schedules.json record
// reader. A schedule list it accepts is written, read again and written the
// same way, and what it writes is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json/writer.h"
#include "platform/utf8/utf8.h"
#include "records/scheduled_job.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::string written(const corvane::records::ScheduleConfig& config) {
  std::string out;
  corvane::json::Writer w(out, corvane::json::Form::Pretty);
  corvane::records::write_schedule_config(config, w);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto config = corvane::records::parse_schedule_config_text(text)) {
    const std::string first = written(*config);
    if (!corvane::utf8::is_valid(first)) fault("a schedule list was written as text that is not valid UTF-8");
    auto again = corvane::records::parse_schedule_config_text(first);
    if (!again) fault("a written schedule list does not read back");
    if (written(*again) != first) fault("a schedule list read back is written otherwise");
  }
  return 0;
}
