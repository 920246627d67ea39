#pragma once
// The converter's side of the exchange: after the ready line, one init
// line, convert lines, and the done line. Errors of one item are reported as
// status lines and the export goes on; an error that ends the conversion (a
// folder that cannot be made, a folder file that cannot be written) is
// reported and ends the session, and the file it spoilt is not kept.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "format_writer.h"

namespace ravelin {

// Exit codes of the program.
inline constexpr int kExitDone = 0;            // the done line came; every file is complete, or named
                                               // incomplete after a stop
inline constexpr int kExitInputCutOff = 1;     // input ended without the done line
inline constexpr int kExitConversionFailed = 2;  // an error ended the conversion

class Session {
 public:
  // status receives each status line, line feed included.
  explicit Session(std::function<void(const std::string&)> status)
      : status_(std::move(status)), reported_(std::chrono::steady_clock::now()) {}

  // Handles one input line; an exit code once the session has ended.
  std::optional<int> handle_line(char* data, std::size_t size);
  // The input ended before the done line: files already finished stay,
  // the one being written is named as incomplete.
  int end_of_input();

 private:
  std::optional<int> handle_init(const ExportSettings& settings);
  std::optional<int> handle_item(std::string_view folder, std::string_view item, const MessageState& state);
  std::optional<int> fail(const std::string& text);
  // Ends the folder being written; an exit code when that ends the session.
  std::optional<int> close_folder();
  // Reports the failures of items of folder that the writer found late; an
  // exit code when one of them ends the session.
  std::optional<int> report_late_failures(const std::string& folder);
  // The folder being written is given up as cut short (a stop, or the end
  // of the input): the writer's finish_cut_off.
  std::optional<int> finish_cut_off();
  // Reports the items written, at most once in kProgressEvery.
  void report_progress();
  static constexpr std::chrono::seconds kProgressEvery{1};

  std::function<void(const std::string&)> status_;
  std::unique_ptr<FormatWriter> writer_;
  bool initialised_ = false;
  std::optional<std::string> folder_;  // the folder being written
  std::optional<std::string> lacking_folder_;  // lacks a message, no item of it written yet
  // Items handed to the writer, and when that was last reported (the
  // first report comes once the session has worked for kProgressEvery).
  std::uint64_t items_ = 0;
  std::chrono::steady_clock::time_point reported_;
  std::uint64_t items_in_folder_ = 0;
};

}  // namespace ravelin
