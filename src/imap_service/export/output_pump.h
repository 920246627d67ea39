#pragma once
// The output pump: once the converter has said ready, everything it reports
// is read here until its output ends, and its errors, warnings, alarming
// standard-error lines and an unclean end become "export-error" events. The
// end it saw, and the last error the converter reported, are kept in a
// ConverterExit, where the export run waits for them: a converter that
// stopped on an error of its own ends the run with that error's text, and
// its end after that error raises no event of its own.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell_interface.h"
#include "platform/process/child_process.h"

namespace corvane::exporting {

inline constexpr std::string_view kExportErrorEvent = "export-error";

struct ExitStatus {
  std::optional<int> exit_code;
  std::optional<int> signal;
  bool clean() const { return exit_code == 0 && !signal; }
};

// "exit code 1, signal none", "exit code none, signal 9".
std::string describe_exit(const ExitStatus& status);

class ConverterExit {
 public:
  // How long, once the end is known, the reports still on their way are
  // waited for.
  static constexpr std::chrono::milliseconds kDrainWait{1000};

  // The converter reported an error (the last one counts).
  void error_reported(std::string text);
  // The converter ended (the first report counts).
  void record(ExitStatus status);
  // Its events ended; an end not reported by then is unknown (no code, no signal).
  void stream_ended();
  // The end, waiting at most until the deadline, and once it is known until
  // the events have ended (every report relayed) or kDrainWait has passed.
  std::optional<ExitStatus> wait_until(std::chrono::steady_clock::time_point deadline);
  // When the converter ended with an exit code other than 0 after it reported
  // an error: that error, its own account of why it stopped.
  std::optional<std::string> reason() const;
  // Whether the converter has reported an error so far.
  bool has_reported_error() const;
  // The converter reported work done.
  void progressed();
  // The end, as wait_until, waiting as long as the converter reports work
  // done: nothing when it has reported none for `quiet` (counted from this
  // call at the earliest) and has not ended.
  std::optional<ExitStatus> wait_while_progressing(std::chrono::milliseconds quiet);

 private:
  mutable std::mutex mutex_;
  std::condition_variable known_;
  std::optional<ExitStatus> status_;
  std::chrono::steady_clock::time_point known_at_;
  bool drained_ = false;
  std::optional<std::string> last_error_;
  std::chrono::steady_clock::time_point progressed_at_{};
};

// The text of one standard-error line that is relayed, or nothing.
std::optional<std::string> relayed_stderr_line(std::string_view line);

// The text of the "export-error" event for one event of the converter, or nothing.
std::optional<std::string> export_error_for(const process::ProcessEvent& event);

void run_export_output_pump(process::EventStream events, Shell& shell, std::shared_ptr<ConverterExit> exit);

}  // namespace corvane::exporting
