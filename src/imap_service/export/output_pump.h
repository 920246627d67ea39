#pragma once
// The output pump: once the converter has said ready, everything it reports
// is read here until its output ends, and its errors, warnings, alarming
// standard-error lines and an unclean end become "export-error" events. The
// end it saw is kept in a ConverterExit, where the export run waits for it
// after the done line.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/shell_interface.h"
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
  // The converter ended (the first report counts).
  void record(ExitStatus status);
  // Its events ended; an end not reported by then is unknown (no code, no signal).
  void stream_ended();
  // The end, waiting at most until the deadline.
  std::optional<ExitStatus> wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable known_;
  std::optional<ExitStatus> status_;
};

// The text of one standard-error line that is relayed, or nothing.
std::optional<std::string> relayed_stderr_line(std::string_view line);

// The text of the "export-error" event for one event of the converter, or nothing.
std::optional<std::string> export_error_for(const process::ProcessEvent& event);

void run_export_output_pump(process::EventStream events, Shell& shell, std::shared_ptr<ConverterExit> exit);

}  // namespace corvane::exporting
