/*
 * Extends a failure's text with the side, the server and, once the messages are counted, the
 * progress at which the run stopped; only the text changes, so callers can still test the error's
 * kind.
 */
#include "imap_service/runs/give_up_text.h"

#include <spdlog/fmt/fmt.h>

namespace corvane::runs {

Error with_run_position(Error failure, const RunPosition& position, bool after_drop) {
  if (!failure.connection_lost() && !after_drop) return failure;
  const char* side = position.side == RunSide::Source ? "source" : "target";
  if (!position.counted) {
    failure.text += fmt::format(" ({} {}; before the messages were counted)", side, position.server);
    return failure;
  }
  failure.text += fmt::format(" ({} {}; {} of {} {})", side, position.server, position.done, position.total,
                              position.done_word);
  return failure;
}

}  // namespace corvane::runs
