#pragma once
// The text of a run that ends on a lost connection: the failed step's own
// text, then which side dropped and how far the run got, for example
// "Failed to append message to target: Connection Lost (target
// imap.example.org; 1480 of 3000 copied)".
#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace corvane::runs {

enum class RunSide { Source, Target };

// Where a run stood when it gave up: the side's server and the messages
// confirmed of the total; `done_word` is what a confirmed message is
// ("copied" for a migration, "exported" for an export).
struct RunPosition {
  RunSide side = RunSide::Target;
  std::string_view server;
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  std::string_view done_word = "copied";
  // False while the first pass counts the messages: no count to give yet.
  bool counted = true;
};

// The failure with the position after its text, when it ended a connection
// or when a connection of the run was lost before it (`after_drop`: the
// run went on and then met it); any other failure as it is.
Error with_run_position(Error failure, const RunPosition& position, bool after_drop = false);

}  // namespace corvane::runs
